#pragma once

#include "app/services/isolated_print.h"
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QFrame;
class QLabel;

namespace velkano::ui {
class RippleButton;
}

namespace velkano::printing {

class PrintLoader;

// One fixed set of packaging labels: each file is the artwork of one label, printed in order.
struct MaterialSet {
  QString title;
  QString description;
  QString button;
  QStringList files;
};

// The page's two sets: issue bags (three labels) and safe bags (four).
const std::vector<MaterialSet>& MATERIALS();

// " отдельных этикетки" for a set of 3 or 4 files, " отдельных этикеток" otherwise, after the count.
QString material_count_text(int count);

// Seams of the page for tests and tools.
struct PrintMaterialsPageOptions {
  // The folder of the label files; default: print_materials in the program's asset folder.
  QString materials_folder;
  // The print worker's executable; default: the program's own.
  QString worker_program;
};

// The packaging materials page: two cards, each with its labels' previews and one button that
// prints the whole set through the isolated print worker, one label per thermal label, on the
// printer and size chosen in the settings. While a set prints, both buttons are disabled and
// the window's veil with an indicator takes every click.
// Thread rule: interface thread only.
class PrintMaterialsPage final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PrintMaterialsPage)

 public:
  using Options = PrintMaterialsPageOptions;

  explicit PrintMaterialsPage(QWidget* main_window, Options options = {});
  ~PrintMaterialsPage() override;

  void update_style();
  // Once, when the program ends: a running job is cancelled (its child ended, its folder
  // removed, no toast), a start not yet made is dropped, and the loader goes at once.
  void shutdown();

  // A click on a set's button: prints those files of the materials folder.
  void _print_material_set(const QStringList& files);

  // ---- Parts, read by tests ------------------------------------------------------------------
  struct Card {
    QFrame* frame = nullptr;
    QLabel* title = nullptr;
    QLabel* description = nullptr;
    std::vector<QLabel*> previews;
    QLabel* count = nullptr;
    ui::RippleButton* button = nullptr;
  };
  const std::vector<Card>& cards() const { return cards_; }
  QLabel* intro() const { return intro_; }
  isolated_print::IsolatedLabelPrintJob* print_job() const { return print_task_; }
  bool print_pending() const { return start_pending_ || print_task_ != nullptr; }
  PrintLoader* print_loader() const { return loader_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  QFrame* build_card(const MaterialSet& set);
  QString material_path(const QString& file) const;
  void set_buttons_enabled(bool enabled);
  void _start_isolated_material_print(const QStringList& paths, const QString& printer, double width, double height);
  void _material_print_finished(isolated_print::IsolatedLabelPrintJob* job, const QString& error);

  QPointer<QWidget> main_window_;
  Options options_;
  QLabel* intro_ = nullptr;
  std::vector<Card> cards_;
  QPointer<isolated_print::IsolatedLabelPrintJob> print_task_;
  int print_count_ = 0;
  bool start_pending_ = false;
  bool shut_down_ = false;
  PrintLoader* loader_ = nullptr;
};

}  // namespace velkano::printing
