// Screenshots of the cell printing page in its states, dark and light:
//   cell_print_shots DIR   writes DIR/cell-<state>-<theme>.png and DIR/settings-test-failed-<theme>.png
// The page runs over a small demo database (one item with its cell); the states come from the
// page's own engine: switched off (idle), a scan waiting for its cell, a printed label and a
// failed one (the print road here stands in for the printer), random bytes over the live file for
// a moment just after the failed label, the live file removed while the page watches and a live
// file of random bytes when printing is switched on, each of the last two once its reads have
// failed long enough (the page's clock is moved on for it). Last, the main
// window with its settings dialog after a test label for a printer the system does not have.
// Needs a display with a compositor.
#include "app/config/config.h"
#include "app/features/printing/cell_autoprint.h"
#include "app/features/printing/cell_print.h"
#include "app/features/printing/scanner_logic.h"
#include "app/features/printing/status_card.h"
#include "app/features/settings/print_settings_dialog.h"
#include "app/features/settings/settings_page.h"
#include "app/services/background/in_process_pool.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/controls/toggle.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "tests/support/fixture_db.h"
#include "tools/shot_support.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <stdexcept>

namespace {

using shots::shoot;
using shots::wait_for;
using shots::wait_ms;

using velkano::printing::CellPrintPage;
using velkano::printing::CellPrintPageOptions;
using velkano::printing::PrintTarget;

// The demo pickup point's live file: one item with its cell, one whose label fails.
void write_demo_file(const QString& path) {
  QFile::remove(path);
  velkano::test_support::FixtureDb db(path);
  db.insert("goods_in_pick_dudov", {{"cell", QStringLiteral("A-17")},
                                    {"scanned_code", QStringLiteral("AEmWAtIV")},
                                    {"status", QStringLiteral("GOODS_READY")}});
  db.insert("goods_in_pick_dudov", {{"cell", QStringLiteral("13")},
                                    {"scanned_code", QStringLiteral("JAMMED-1")},
                                    {"status", QStringLiteral("GOODS_READY")}});
}

// A live file that no reader can take for RU Zadar's: random bytes.
void write_noise_file(const QString& path) {
  QFile::remove(path);
  QByteArray noise(16384, '\0');
  QRandomGenerator generator(44);
  for (char& byte : noise) byte = static_cast<char>(generator.bounded(256));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(noise);
}

// The main window with its settings dialog open after a test label that could not be printed:
// the stored printer is one the system does not have, so the real print road fails it.
bool shoot_settings_after_failed_test_label(const QDir& out, const QString& theme) {
  velkano::config::settings().setValue(QString::fromLatin1(velkano::print_settings::PRINTER_SETTINGS_KEY),
                                       QStringLiteral("Нет_такого_принтера"));
  velkano::config::settings().sync();
  velkano::shell::MaterialDesignApp window(
      false, [] { return std::make_unique<velkano::background::InProcessWorkerPool>(1); });
  window.move(40, 40);
  window.show();
  wait_for([&] {
    return window.navigation().current_action == QLatin1String(velkano::shell::ACTION_CELL_PRINT) &&
           !window.stage_loading_overlay()->isVisible();
  });
  wait_ms(800);
  bool ok = false;
  const QString failure = QStringLiteral("Не удалось напечатать 123. Проверьте принтер.");
  QTimer::singleShot(0, &window, [&] {
    QPointer<velkano::print_settings::PrintSettingsDialog> dialog = window.settings_page()->shown_dialog();
    if (!dialog) return;
    wait_ms(600);  // the card has opened
    if (dialog) dialog->test_print_button()->click();
    wait_for([&] { return !dialog || dialog->status_label()->text() == failure; }, 30000);
    // Past the time the line's confirmations take: the failure still stands.
    wait_ms(3000);
    if (dialog) ok = shoot(window, out, QStringLiteral("settings-test-failed-") + theme);
    if (dialog) dialog->close_animated();
  });
  window.open_settings();
  window.close();
  velkano::config::settings().remove(QString::fromLatin1(velkano::print_settings::PRINTER_SETTINGS_KEY));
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
  write_demo_file(db_path);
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
    // The page's clock runs with the steady clock, moved on when a state needs time to pass.
    double clock_ahead = 0;
    CellPrintPageOptions options;
    options.clock = [&clock_ahead] { return velkano::printing::monotonic_seconds() + clock_ahead; };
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

    // RU Zadar's file reads as damaged for a moment, well within the bound: the failed label's
    // outcome stands until its restore time, then the card says once that WB updates its data
    // (or keeps the listener's notice) and stays still while every poll fails again.
    write_noise_file(db_path);
    wait_ms(400);
    ok &= shoot(window, out, QStringLiteral("cell-failed-then-damaged-") + theme);
    wait_for([&] { return !page->engine()->status_restore_pending(); });
    wait_ms(1500);
    ok &= shoot(window, out, QStringLiteral("cell-damaged-briefly-") + theme);
    write_demo_file(db_path);
    wait_for([&] { return page->status_card()->title() != QStringLiteral("WB обновляет данные"); });

    // RU Zadar's file is removed while the page watches: once every read has failed for the
    // bound, the card says that nothing prints, and why.
    QFile::remove(db_path);
    // A scan still waits, so the poll's reads are targeted ones.
    const auto reads = [&] {
      return page->engine()->full_lookups_started() + page->engine()->targeted_lookups_started();
    };
    const int reads_before = reads();
    wait_for([&] { return reads() >= reads_before + 3; });
    clock_ahead += velkano::printing::CellAutoprintEngine::UNREADABLE_AFTER_SECONDS;
    wait_for([&] { return page->status_card()->title() == velkano::printing::CellAutoprintEngine::UNREADABLE_TITLE; });
    wait_ms(600);
    ok &= shoot(window, out, QStringLiteral("cell-removed-while-watching-") + theme);
    write_demo_file(db_path);

    // RU Zadar's file turns to random bytes and stays so: after the bound of failed reads the
    // card says that its data cannot be read, and why.
    page->toggle()->setChecked(false);
    write_noise_file(db_path);
    page->toggle()->setChecked(true);
    wait_for([&] { return page->status_card()->title() == QStringLiteral("Синхронизация с WB"); });
    clock_ahead += velkano::printing::CellAutoprintEngine::UNREADABLE_AFTER_SECONDS;
    wait_for([&] { return page->status_card()->title() == velkano::printing::CellAutoprintEngine::UNREADABLE_TITLE; });
    wait_ms(600);
    ok &= shoot(window, out, QStringLiteral("cell-unreadable-") + theme);
    page->shutdown();
    write_demo_file(db_path);

    ok &= shoot_settings_after_failed_test_label(out, theme);
  }
  return ok ? 0 : 1;
}
