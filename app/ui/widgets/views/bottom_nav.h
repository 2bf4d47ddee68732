#pragma once

#include "app/ui/widgets/ripple/ripple_engine.h"

#include <QColor>

#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>
#include <vector>

class QHBoxLayout;
class QVariantAnimation;

namespace velkano::ui {

// One entry of the bottom navigation as its owner hands it over: the caption, the section key
// the entry reports and the key of its draw_nav_icon drawing.
struct NavMenuItem {
  QString label;
  QString action;
  QString icon_key;
};

// One entry of the bar: an icon above a caption, the selected entry marked by a pill behind its
// icon. All selection painting follows one progress (0 unselected .. 1 selected), animated over
// 280 ms (OutCubic); the hover tint follows a second one (180 ms, linear). A left press and
// release inside the entry is a click and emits clicked(action).
// Thread rule: interface thread only.
class NavBarItem final : public QWidget {
  Q_OBJECT
 public:
  NavBarItem(const QString& label, const QString& action, const QString& icon_key, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(NavBarItem)

  // Animates toward the state from the progress reached; nothing when the entry is there already.
  void set_selected(bool selected);
  // Reads the theme's colours; the bar's update_style() calls it.
  void update_style();

  const QString& label() const { return label_; }
  const QString& action() const { return action_; }
  const QString& icon_key() const { return icon_key_; }
  bool is_selected() const { return selected_; }
  qreal selection_progress() const { return selection_progress_; }
  qreal hover_progress() const { return hover_progress_; }
  bool pressed_inside() const { return pressed_inside_; }
  QVariantAnimation* selection_animation() const { return selection_animation_; }
  QVariantAnimation* hover_animation() const { return hover_animation_; }
  const RippleMixin& ripple() const { return ripple_; }

  // The pill's rectangle at a selection progress, for an entry of the given width.
  static QRectF pill_rect(qreal width, qreal progress);

  static constexpr std::chrono::milliseconds kSelection{280};
  static constexpr std::chrono::milliseconds kHover{180};

 signals:
  void clicked(const QString& action);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void animate_hover_to(qreal target);

  QString label_;
  QString action_;
  QString icon_key_;
  bool selected_ = false;
  qreal selection_progress_ = 0;
  qreal hover_progress_ = 0;
  bool pressed_inside_ = false;
  QVariantAnimation* selection_animation_ = nullptr;
  QVariantAnimation* hover_animation_ = nullptr;
  RippleMixin ripple_;
  QColor pill_, active_, dim_, hover_tint_;
};

// The 84 px bar along the bottom of the main window, one entry per section sharing the width
// equally. A click on an entry other than the current one selects it first and then emits
// itemSelected(section key), so the listener finds the new entry already selected; a click on
// the current entry emits nothing. select() marks an entry without a signal.
// Thread rule: interface thread only.
class MaterialBottomNav final : public QWidget {
  Q_OBJECT
 public:
  explicit MaterialBottomNav(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(MaterialBottomNav)

  // Replaces every entry; the current key stays, but no entry shows a selection until select().
  void set_items(const std::vector<NavMenuItem>& items);
  // Selects every entry with this key and unselects the others; the key becomes current.
  void select(const QString& key);
  // Repaints the bar and its entries in the current theme; progress values keep their state.
  void update_style();

  const std::optional<QString>& current_key() const { return current_key_; }
  const std::vector<NavBarItem*>& entries() const { return entries_; }
  NavBarItem* entry(const QString& key) const;

  // The bar's outline: square top corners, bottom corners rounded with radius 18.
  static QPainterPath outline(const QRectF& rect);

  static constexpr int kHeight = 84;

 signals:
  void itemSelected(const QString& key);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void on_entry_clicked(const QString& action);

  QHBoxLayout* layout_ = nullptr;
  std::vector<NavBarItem*> entries_;
  std::optional<QString> current_key_;
  QColor background_, top_line_;
};

}  // namespace velkano::ui
