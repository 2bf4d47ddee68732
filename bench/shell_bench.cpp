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
#include "bench/window_bench_support.h"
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

using bench::median;
using bench::ms_since;
using bench::spin_until;
using bench::timing;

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
  window.mark_session_unlocked();
  window.show();
  const auto settled = [&] {
    return !window.stage_loading_overlay()->isVisible() && window.navigation().stage_reveal_animation == nullptr;
  };
  spin_until([&] { return window.navigation().current_action == QLatin1String(shell::ACTION_CELL_PRINT); });
  spin_until(settled);

  const char* keys[] = {shell::ACTION_QR_GENERATOR, shell::ACTION_PRINT_MATERIALS, shell::ACTION_DB_SELECTOR,
                        shell::ACTION_PVZ_STATS,    shell::ACTION_REVIEWS,         shell::ACTION_CELL_PRINT};
  std::vector<double> ours;
  timing()->start_recording();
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
  double motion_stall = 0;
  const double motion = bench::bare_switch_motion(static_cast<int>(ours.size()), motion_stall);
  bench::print({"section switch: click to end of reveal", median(ours), "veil episode + reveal motion alone", motion});
  bench::print({"section switch: longest interface-thread event", ours_stall, "the same, motion alone", motion_stall});
}

}  // namespace

int main(int argc, char** argv) {
  // The window's worker-process pool starts its workers from this executable.
  if (int code = 0; bench::run_as_pool_worker(argc, argv, code)) return code;
  QTemporaryDir dir;
  // A home of its own (the settings store) and the demo pickup point's database.
  const QString database = bench::use_private_home(dir);
  test_support::write_demo_database(database, QDateTime::currentDateTime());
  bench::TimingApplication app(argc, argv);
  bench::style_application(app);
  bench_first_frame();
  bench_section_switch();
  return 0;
}
