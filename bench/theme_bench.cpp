// The theme switch of the main window with every page built: the stall between its two fades
// (the restyle of everything long-lived and the first paint of the restyled window, while the
// window is invisible), beside the same restyle and paint of a bare window holding as many plain
// widgets under the application style sheet. The longest event the interface thread handled
// during whole switches is printed beside the same figure for the bare restyle.
#include "app/config/config.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/styles.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "bench/bench_report.h"
#include "bench/window_bench_support.h"
#include "tests/support/demo_db.h"

#include <QDateTime>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <chrono>
#include <vector>

using namespace velkano;

namespace {

using bench::median;
using bench::ms_since;
using bench::spin_until;
using bench::timing;

QString other_theme() {
  return ui::is_dark_theme(config::CURRENT_THEME()) ? QStringLiteral("light") : QStringLiteral("dark");
}

// A frameless window of the main window's size with `count` plain widgets, half of them labels.
std::unique_ptr<QMainWindow> bare_window(int count) {
  auto window = std::make_unique<QMainWindow>();
  window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  window->setAttribute(Qt::WA_TranslucentBackground, true);
  window->setFixedSize(shell::MaterialDesignApp::kWidth, shell::MaterialDesignApp::kHeight);
  auto* central = new QWidget(window.get());
  central->setObjectName(QStringLiteral("MainContainer"));
  auto* layout = new QVBoxLayout(central);
  QWidget* parent = central;
  for (int i = 0; i < count; ++i) {
    // Nested a few deep, as pages are: every eighth widget opens a new level.
    QWidget* widget =
        i % 2 == 0 ? static_cast<QWidget*>(new QLabel(QStringLiteral("Текст %1").arg(i), parent)) : new QWidget(parent);
    if (parent == central) layout->addWidget(widget);
    if (i % 8 == 7) parent = widget;
  }
  window->setCentralWidget(central);
  return window;
}

void bench_theme_switch() {
  constexpr int kRuns = 9;
  config::set_current_theme(QStringLiteral("dark"));
  shell::MaterialDesignApp window(false);
  window.mark_session_unlocked();
  window.show();
  spin_until([&] { return window.navigation().current_action == QLatin1String(shell::ACTION_CELL_PRINT); });
  spin_until([&] {
    return !window.stage_loading_overlay()->isVisible() && window.navigation().stage_reveal_animation == nullptr;
  });
  const int widgets = static_cast<int>(window.findChildren<QWidget*>().size());

  // The stall between the fades: the restyle and the first paint after it.
  // Between two switches the program's loop runs for the fades (600 ms) and ends what the last
  // switch left to it, such as the replaced prebuilt dialogs, so each run starts from that state.
  const auto settle = [] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  };
  std::vector<double> ours;
  for (int run = 0; run < kRuns; ++run) {
    settle();
    config::set_current_theme(other_theme());
    const auto start = std::chrono::steady_clock::now();
    window.apply_theme();
    window.repaint();
    ours.push_back(ms_since(start));
  }
  auto bare = bare_window(widgets);
  bare->show();
  spin_until([&] { return bare->isVisible(); });
  QCoreApplication::processEvents();
  std::vector<double> reference;
  for (int run = 0; run < kRuns; ++run) {
    settle();
    config::set_current_theme(other_theme());
    const auto start = std::chrono::steady_clock::now();
    bare->setStyleSheet(ui::get_app_stylesheet(config::CURRENT_THEME()));
    bare->repaint();
    reference.push_back(ms_since(start));
  }
  bench::print({"theme switch: stall between the fades (" + std::to_string(widgets) + " widgets)", median(ours),
                "bare window restyled, same widget count", median(reference)});

  // Whole switches with their fades: the longest event of the interface thread.
  bare->hide();
  config::set_current_theme(QStringLiteral("dark"));
  window.apply_theme();
  timing()->start_recording();
  for (int run = 0; run < 4; ++run) {
    window.toggle_theme();
    spin_until([&] { return !window.theme_state().switching; });
  }
  timing()->recording = false;
  const double ours_longest = timing()->longest_ms;
  bare->show();
  QCoreApplication::processEvents();
  timing()->start_recording();
  for (int run = 0; run < 4; ++run) {
    config::set_current_theme(other_theme());
    bare->setStyleSheet(ui::get_app_stylesheet(config::CURRENT_THEME()));
    bare->update();
    QCoreApplication::processEvents();
  }
  timing()->recording = false;
  bench::print({"theme switch: longest interface-thread event", ours_longest, "the same, bare window restyled",
                timing()->longest_ms});
  window._shutdown_background_services();
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = 0; bench::run_as_pool_worker(argc, argv, code)) return code;
  QTemporaryDir dir;
  const QString database = bench::use_private_home(dir);
  test_support::write_demo_database(database, QDateTime::currentDateTime());
  bench::TimingApplication app(argc, argv);
  bench::style_application(app);
  bench_theme_switch();
  return 0;
}
