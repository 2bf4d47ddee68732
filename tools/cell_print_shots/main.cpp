// Screenshots of the cell printing page in its states, dark and light:
//   cell_print_shots DIR   writes DIR/cell-<state>-<theme>.png
// The page runs over a small demo database (one item with its cell); the states come from the
// page's own engine: switched off (idle), a scan waiting for its cell, a printed label and a
// failed one (the print road here stands in for the printer). Needs a display with a compositor.
#include "app/config/config.h"
#include "app/features/printing/cell_autoprint.h"
#include "app/features/printing/cell_print.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/controls/toggle.h"
#include "tests/support/fixture_db.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <stdexcept>

namespace {

using velkano::printing::CellPrintPage;
using velkano::printing::CellPrintPageOptions;
using velkano::printing::PrintTarget;

void wait_ms(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool wait_for(const std::function<bool()>& condition, int timeout_ms = 10000) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (condition()) return true;
    wait_ms(20);
  }
  return condition();
}

bool shoot(QWidget& window, const QDir& out, const QString& name) {
  const QRect area = window.frameGeometry();
  const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  const QString file = out.filePath(name + QStringLiteral(".png"));
  const bool ok = shot.save(file);
  std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cell_print_shots DIR\n");
    return 2;
  }
  QTemporaryDir folder;
  const QString db_path = folder.filePath(QStringLiteral("wb_dudov_db.sqlite"));
  {
    velkano::test_support::FixtureDb db(db_path);
    db.insert("goods_in_pick_dudov", {{"cell", QStringLiteral("A-17")},
                                      {"scanned_code", QStringLiteral("AEmWAtIV")},
                                      {"status", QStringLiteral("GOODS_READY")}});
    db.insert("goods_in_pick_dudov", {{"cell", QStringLiteral("13")},
                                      {"scanned_code", QStringLiteral("JAMMED-1")},
                                      {"status", QStringLiteral("GOODS_READY")}});
  }
  qputenv(velkano::config::DB_PATH_ENV, db_path.toUtf8());
  qputenv("HOME", folder.path().toUtf8());
  QApplication app(argc, argv);
  velkano::ui::install_material_typography(&app);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(out.path());

  bool ok = true;
  for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
    velkano::config::set_current_theme(theme);
    velkano::ui::apply_text_selection_palette(&app, theme);
    QWidget window;
    window.setWindowTitle(QStringLiteral("cell print"));
    window.resize(1240, 640);
    CellPrintPageOptions options;
    options.print_cell = [](const QString& cell, const PrintTarget&) {
      QThread::msleep(150);
      if (cell == QLatin1String("13")) throw std::runtime_error("printer offline");
    };
    auto* page = new CellPrintPage(&window, options);
    page->setGeometry(0, 0, 1240, 640);
    window.move(40, 40);
    window.show();
    wait_ms(700);
    ok &= shoot(window, out, QStringLiteral("cell-idle-") + theme);

    page->toggle()->setChecked(true);
    wait_for([&] { return page->engine()->monitor_ready(); });
    wait_ms(600);
    ok &= shoot(window, out, QStringLiteral("cell-ready-") + theme);

    page->engine()->_on_scanner_code(QStringLiteral("NOT-YET-ASSIGNED"));
    wait_ms(600);
    ok &= shoot(window, out, QStringLiteral("cell-waiting-") + theme);

    page->engine()->_on_scanner_code(QStringLiteral("AEmWAtIV"));
    wait_for([&] { return page->engine()->outstanding_prints() == 0; });
    wait_ms(600);
    ok &= shoot(window, out, QStringLiteral("cell-printed-") + theme);

    page->engine()->_on_scanner_code(QStringLiteral("JAMMED-1"));
    wait_for([&] { return page->engine()->outstanding_prints() == 0; });
    wait_ms(600);
    ok &= shoot(window, out, QStringLiteral("cell-failed-") + theme);
    page->shutdown();
  }
  return ok ? 0 : 1;
}
