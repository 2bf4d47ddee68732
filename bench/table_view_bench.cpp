// The data table view over 50k rows: the first paint of a shown view and one wheel notch of
// scrolling (96 px, then the repaint), beside a plain QTableView with the default delegate over
// the same model, with the same style sheet and scroll mode.
//
// The model is a plain table model standing in for the program's own table model, so the figure
// is the view's and its delegate's cost; rerun it with the real model once that model exists.
#include "app/ui/styles.h"
#include "app/ui/widgets/views/table_view.h"
#include "bench/bench_report.h"
#include "tests/support/plain_table_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

#include <memory>

using namespace velkano;

namespace {

constexpr int kRows = 50000;
constexpr int kColumns = 8;
const QSize kViewSize(1200, 700);

QString cell_text(int row, int column) {
  switch (column) {
    case 0:
      return QStringLiteral("%1-%2").arg(100 + row % 400).arg(row % 7);
    case 1:
      return QString::number(10000000 + row * 37);
    case 2:
      return QStringLiteral("+7999*****%1").arg(1000 + row % 9000);
    case 3:
      return QStringLiteral("%1 ₽").arg(row % 90000);
    default:
      return QStringLiteral("Товар %1, размер %2").arg(row).arg(column);
  }
}

void prepare(QTableView& view, QAbstractItemModel& model) {
  view.setStyleSheet(ui::get_app_stylesheet(QStringLiteral("dark")));
  view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  view.verticalHeader()->setDefaultSectionSize(36);
  view.setModel(&model);
  view.resize(kViewSize);
}

// Paints the viewport as the window system would ask it to.
void paint(QTableView& view) {
  QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  view.viewport()->render(&target);
}

template <typename View>
double first_paint_ms(QAbstractItemModel& model) {
  return bench::median_ms(
      [&] {
        View view;
        prepare(view, model);
        view.show();
        paint(view);
      },
      9);
}

template <typename View>
double scroll_step_ms(QAbstractItemModel& model) {
  View view;
  prepare(view, model);
  view.show();
  paint(view);
  QScrollBar* bar = view.verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  return bench::median_ms(
      [&] {
        bar->setValue(bar->value() + 96);
        paint(view);
      },
      15, 20);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  test_support::PlainTableModel model(kRows, kColumns, &cell_text);
  bench::print({"table view 50k rows: first paint", first_paint_ms<ui::RippledTableView>(model),
                "plain QTableView first paint", first_paint_ms<QTableView>(model)});
  bench::print({"table view 50k rows: scroll step", scroll_step_ms<ui::RippledTableView>(model),
                "plain QTableView scroll step", scroll_step_ms<QTableView>(model)});
  return 0;
}
