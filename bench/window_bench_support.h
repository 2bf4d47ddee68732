#pragma once

#include "app/config/config.h"
#include "app/services/background/worker_loop.h"
#include "app/services/crash_handler.h"
#include "app/services/performance/background_process.h"

#include "app/shell/main_window.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "bench/bench_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// What the benchmarks of the main window share: an application that times every event the
// interface thread handles, waiting on the event loop, and the worker-process start.
namespace velkano::bench {

// Measures how long each event of the interface thread takes to be handled at the outermost level. While recording it
// keeps the longest, the sum, and the longest of the events during which no table model reset
// took place (mark_model_reset() is called from the model's signal).
class TimingApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    // Other threads (the worker pool's I/O thread, the global pool) deliver their events here too.
    if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    reset_in_event_ = false;
    // The event may delete its receiver (a deferred delete): its names are read before.
    const char* class_name = recording ? receiver->metaObject()->className() : "";
    const QByteArray object_name = recording ? receiver->objectName().toUtf8() : QByteArray();
    const int type = static_cast<int>(event->type());
    const auto start = std::chrono::steady_clock::now();
    const bool handled = QApplication::notify(receiver, event);
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    if (recording) {
      longest_ms = std::max(longest_ms, spent.count());
      total_ms += spent.count();
      if (reset_in_event_) {
        longest_reset_ms = std::max(longest_reset_ms, spent.count());
      } else if (spent.count() > longest_without_reset_ms) {
        longest_without_reset_ms = spent.count();
        longest_what = QByteArray(class_name) + " " + object_name + " event " + QByteArray::number(type);
      }
    }
    --depth_;
    return handled;
  }
  void start_recording() {
    longest_ms = total_ms = longest_reset_ms = longest_without_reset_ms = 0;
    longest_what.clear();
    recording = true;
  }
  void mark_model_reset() { reset_in_event_ = true; }

  bool recording = false;
  double longest_ms = 0;
  double total_ms = 0;
  double longest_reset_ms = 0;          // the longest event that held a model reset
  double longest_without_reset_ms = 0;  // the longest of all others
  QByteArray longest_what;              // its receiver and event type

 private:
  int depth_ = 0;
  bool reset_in_event_ = false;
};

inline TimingApplication* timing() { return static_cast<TimingApplication*>(QCoreApplication::instance()); }

inline void spin_until(const std::function<bool()>& done, int timeout_ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeout_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

inline double ms_since(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The window's worker-process pool starts its workers from the benchmark's own executable: true
// (and the worker has run) when this process is one of them.
inline bool run_as_pool_worker(int argc, char** argv, int& exit_code) {
  if (!background::is_pool_worker_start(argc, argv)) return false;
  config::mark_worker_process();
  crash::install_process_exception_hook();
  performance::configure_background_process();
  exit_code = background::run_worker_loop(argc, argv);
  return true;
}

// A home of its own in `dir` (the settings store), the live database's path there (set for the
// program; the caller writes the file), and the offscreen platform when there is no display.
inline QString use_private_home(const QTemporaryDir& dir) {
  qputenv("HOME", dir.filePath(QStringLiteral("home")).toUtf8());
  qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("home/.config")).toUtf8());
  const QString database = dir.filePath(QStringLiteral("wb_dudov_db.sqlite"));
  qputenv(config::DB_PATH_ENV, database.toUtf8());
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  return database;
}

// The program's type scale and selection colours, as the entry sets them.
inline void style_application(QApplication& app) {
  ui::install_material_typography(&app);
  ui::apply_text_selection_palette(&app, config::CURRENT_THEME());
}

// The stage veil's episode and the reveal's motion alone, as a switch runs them.
inline double bare_switch_motion(int runs, double& longest) {
  QWidget surface;
  surface.resize(1232, 650);
  auto* veil = new ui::MaterialLoadingOverlay(&surface);
  surface.show();
  std::vector<double> times;
  timing()->start_recording();
  for (int i = 0; i < runs; ++i) {
    bool revealed = false;
    QVariantAnimation reveal;
    reveal.setStartValue(0.0);
    reveal.setEndValue(1.0);
    reveal.setDuration(shell::MaterialDesignApp::kRevealMs);
    const auto connection = QObject::connect(veil, &ui::MaterialLoadingOverlay::ready_to_reveal,
                                             [&] { QTimer::singleShot(0, [&] { reveal.start(); }); });
    QObject::connect(&reveal, &QVariantAnimation::finished, [&] { revealed = true; });
    const auto start = std::chrono::steady_clock::now();
    veil->show_loading(false, true);
    QTimer::singleShot(shell::MaterialDesignApp::kSectionWorkDelayMs + 90, veil, [veil] { veil->hide_loading(); });
    spin_until([&] { return revealed && !veil->isVisible(); });
    times.push_back(ms_since(start));
    QObject::disconnect(connection);
  }
  timing()->recording = false;
  longest = timing()->longest_ms;
  return median(times);
}

}  // namespace velkano::bench
