// The main window on the demo pickup point's database: from the start of its hidden build to the
// first frame on screen, and a section switch from the click to the end of its reveal. Each is
// printed beside the same steps of bare parts measured in the same run: a plain frameless window
// of the same size, and the kit's stage veil with the 320 ms reveal motion alone (a switch's
// fixed motion). The longest time the interface thread spent on one event during the switches is
// printed beside the same figure for the bare motion.
#include "app/config/config.h"
#include "app/services/background/worker_loop.h"
#include "app/services/crash_handler.h"
#include "app/services/performance/background_process.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "bench/bench_report.h"
#include "tests/support/demo_db.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace velkano;

namespace {

// Measures how long each event takes to be handled at the outermost level.
class TimingApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool handled = QApplication::notify(receiver, event);
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    if (recording) longest_ms = std::max(longest_ms, spent.count());
    --depth_;
    return handled;
  }
  bool recording = false;
  double longest_ms = 0;

 private:
  int depth_ = 0;
};

TimingApplication* timing() { return static_cast<TimingApplication*>(QCoreApplication::instance()); }

void spin_until(const std::function<bool()>& done, int timeout_ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeout_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Flags the first paint of a widget.
class FirstPaint final : public QObject {
 public:
  explicit FirstPaint(QWidget* widget) { widget->installEventFilter(this); }
  bool painted = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

double ms_since(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void bench_first_frame() {
  constexpr int kRuns = 7;
  std::vector<double> ours;
  std::vector<double> bare;
  for (int run = 0; run < kRuns; ++run) {
    {
      const auto start = std::chrono::steady_clock::now();
      auto window = std::make_unique<shell::MaterialDesignApp>(true);
      window->set_skip_next_startup_fade(true);
      FirstPaint paint(window->central_widget());
      window->stage_loading_overlay()->stop_immediately();
      window->prepare_open_fade();
      window->show();
      spin_until([&] { return paint.painted; });
      QCoreApplication::processEvents();
      ours.push_back(ms_since(start));
    }
    {
      const auto start = std::chrono::steady_clock::now();
      QMainWindow window;
      window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
      window.setAttribute(Qt::WA_TranslucentBackground, true);
      window.setFixedSize(shell::MaterialDesignApp::kWidth, shell::MaterialDesignApp::kHeight);
      auto* central = new QWidget(&window);
      central->setObjectName(QStringLiteral("MainContainer"));
      window.setCentralWidget(central);
      window.setStyleSheet(ui::get_app_stylesheet(config::CURRENT_THEME()));
      FirstPaint paint(central);
      window.show();
      spin_until([&] { return paint.painted; });
      QCoreApplication::processEvents();
      bare.push_back(ms_since(start));
    }
  }
  bench::print({"start-up: hidden build to first frame", median(ours), "bare frameless window", median(bare)});
}

void bench_section_switch() {
  shell::MaterialDesignApp window(false);
  window.show();
  const auto settled = [&] {
    return !window.stage_loading_overlay()->isVisible() && window.navigation().stage_reveal_animation == nullptr;
  };
  spin_until([&] { return window.navigation().current_action == QLatin1String(shell::ACTION_CELL_PRINT); });
  spin_until(settled);

  const char* keys[] = {shell::ACTION_QR_GENERATOR, shell::ACTION_PRINT_MATERIALS, shell::ACTION_DB_SELECTOR,
                        shell::ACTION_PVZ_STATS,    shell::ACTION_REVIEWS,         shell::ACTION_CELL_PRINT};
  std::vector<double> ours;
  timing()->longest_ms = 0;
  timing()->recording = true;
  for (int round = 0; round < 2; ++round) {
    for (const char* key : keys) {
      const auto start = std::chrono::steady_clock::now();
      window.handle_nav_action(QString::fromLatin1(key));
      spin_until([&] { return window.stage_loading_overlay()->isVisible(); }, 100);
      spin_until(settled);
      ours.push_back(ms_since(start));
    }
  }
  timing()->recording = false;
  const double ours_stall = timing()->longest_ms;

  // The bare motion: the same veil episode on a plain widget, then the reveal's animation.
  QWidget surface;
  surface.resize(1232, 650);
  auto* veil = new ui::MaterialLoadingOverlay(&surface);
  surface.show();
  std::vector<double> bare;
  timing()->longest_ms = 0;
  timing()->recording = true;
  for (size_t i = 0; i < ours.size(); ++i) {
    bool revealed = false;
    QVariantAnimation reveal;
    reveal.setStartValue(0.0);
    reveal.setEndValue(1.0);
    reveal.setDuration(shell::MaterialDesignApp::kRevealMs);
    const auto connection = QObject::connect(veil, &ui::MaterialLoadingOverlay::ready_to_reveal, [&] {
      QTimer::singleShot(0, [&] { reveal.start(); });
    });
    QObject::connect(&reveal, &QVariantAnimation::finished, [&] { revealed = true; });
    const auto start = std::chrono::steady_clock::now();
    veil->show_loading(false, true);
    QTimer::singleShot(shell::MaterialDesignApp::kSectionWorkDelayMs + 90, veil, [veil] { veil->hide_loading(); });
    spin_until([&] { return revealed && !veil->isVisible(); });
    bare.push_back(ms_since(start));
    QObject::disconnect(connection);
  }
  timing()->recording = false;
  bench::print({"section switch: click to end of reveal", median(ours), "veil episode + reveal motion alone",
                median(bare)});
  bench::print({"section switch: longest interface-thread event", ours_stall, "the same, motion alone",
                timing()->longest_ms});
}

}  // namespace

int main(int argc, char** argv) {
  // The window's worker-process pool starts its workers from this executable.
  if (background::is_pool_worker_start(argc, argv)) {
    config::mark_worker_process();
    crash::install_process_exception_hook();
    performance::configure_background_process();
    return background::run_worker_loop(argc, argv);
  }
  QTemporaryDir dir;
  // A home of its own (the settings store) and the demo pickup point's database.
  qputenv("HOME", dir.filePath(QStringLiteral("home")).toUtf8());
  qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("home/.config")).toUtf8());
  const QString database = dir.filePath(QStringLiteral("wb_dudov_db.sqlite"));
  test_support::write_demo_database(database, QDateTime::currentDateTime());
  qputenv(config::DB_PATH_ENV, database.toUtf8());
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  TimingApplication app(argc, argv);
  ui::install_material_typography(&app);
  ui::apply_text_selection_palette(&app, config::CURRENT_THEME());
  bench_first_frame();
  bench_section_switch();
  return 0;
}
