#pragma once

#include "app/services/background/work_future.h"

#include <QString>

// Work functions and helpers for the worker-pool tests. The same functions are registered in
// the test process and in the test worker host, so both sides of a pool know them.
namespace velkano::test_support {

inline constexpr char TEST_ECHO[] = "test.echo";    // answers its arguments
inline constexpr char TEST_SLEEP[] = "test.sleep";  // (ms[, marker path]) creates the marker file, sleeps, answers true
inline constexpr char TEST_FAIL[] = "test.fail";    // (message) raises it
inline constexpr char TEST_EXIT[] = "test.exit";    // (code) ends the process at once
inline constexpr char TEST_PID[] = "test.pid";      // answers the worker's process id
inline constexpr char TEST_STRAY_OUTPUT[] = "test.stray_output";  // prints to stdout, answers true
// (marker path) a stuck worker: ignores termination, then turns into a 30 s sleep that never
// reads its input (so a closed input does not end it either) and creates the marker once it is
// that; only a kill ends it sooner.
inline constexpr char TEST_STUCK[] = "test.stuck";

// Arguments of the worker host: run as the parent of a one-worker pool, print the worker's pid
// on a line of its own, then wait to be killed.
inline constexpr char ORPHAN_PARENT_ARG[] = "--orphan-parent";

void register_test_work_functions();

// Path of the test worker host executable.
QString test_worker_host_path();

// A path in a fresh temporary folder for TEST_SLEEP's marker: the file exists once the item runs.
class StartMarker final {
 public:
  StartMarker();
  ~StartMarker();
  StartMarker(const StartMarker&) = delete;
  StartMarker& operator=(const StartMarker&) = delete;
  const QString& path() const { return path_; }
  // Spins the event loop until the item has started; false on time-out.
  bool wait(int timeout_ms = 20000) const;

 private:
  QString dir_;
  QString path_;
};

// Spins the calling thread's event loop until the future is done; false on time-out.
bool wait_for(const background::WorkFuture& future, int timeout_ms = 20000);

// True while a process of that id exists and has not ended (a zombie counts as ended).
bool process_alive(qint64 pid);

}  // namespace velkano::test_support
