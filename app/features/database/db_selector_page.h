#pragma once

#include "app/data/db/signature.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <tuple>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace velkano::ui {
class MinimalToast;
}

namespace velkano::archive {

// One entry of the list signature: (label, path, (modification time in ns, size) of the file or
// (0, 0) when it cannot be read).
using DbListEntry = std::tuple<QString, QString, std::int64_t, std::int64_t>;

// The archive page (stage 4): one card per database the table sections and the statistics can
// read (the live data and the newest daily copy made before today), the active one marked; a
// click on "Открыть" makes that file active and emits db_switched, after which the window drops
// its caches. load_dbs() is synchronous and rebuilds the cards only when the list, the active
// file or the theme changed since the last build.
// Thread rule: interface thread only.
class DbSelectorPage final : public QWidget {
  Q_OBJECT
 public:
  // `main_window`'s toast (a direct child MinimalToast) is looked up once, here.
  explicit DbSelectorPage(QWidget* main_window);
  Q_DISABLE_COPY_MOVE(DbSelectorPage)

  void load_dbs();
  // The toast text for a switch to `path` (the live file or a daily copy).
  static QString switch_notice(const QString& path);

  // For tests.
  int card_count() const;
  QWidget* card(int index) const;
  int builds() const { return builds_; }
  QLabel* status_label() const { return status_label_; }
  void _switch(const QString& path);

 signals:
  void db_switched();

 private:
  QWidget* make_card(const QString& label, const QString& path, bool active, std::int64_t modified_ns, bool readable);

  QPointer<ui::MinimalToast> toast_;
  std::vector<DbListEntry> rendered_signature_;
  QString rendered_active_db_;
  QString rendered_theme_;
  bool rendered_once_ = false;
  int builds_ = 0;
  QVBoxLayout* cards_layout_ = nullptr;
  QLabel* status_label_ = nullptr;
  std::vector<QPointer<QWidget>> cards_;
};

}  // namespace velkano::archive
