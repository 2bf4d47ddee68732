#pragma once

#include <functional>
#include <memory>

// A single-shot time-out, as a seam. The program's own (`make_timer_timeout`) waits on a precise
// timer; a test hands in one that expires only when the test says so, so that a time-out road
// neither fires early nor late on a loaded machine and no test waits out the program's real time.
// Thread rule: the thread of its owner; `expired` runs there.
namespace velkano::runtime {

class Timeout {
 public:
  Timeout() = default;
  virtual ~Timeout() = default;
  Timeout(const Timeout&) = delete;
  Timeout& operator=(const Timeout&) = delete;

  // Starts the wait again from now; `expired` runs once when it has passed, unless the wait was
  // stopped or started again first. A new start replaces the callback of the earlier one.
  virtual void start(std::function<void()> expired) = 0;
  virtual void stop() = 0;
  virtual bool active() const = 0;
  // The length of the wait, in milliseconds.
  virtual int interval_ms() const = 0;
};

// The real wait of `interval_ms`, on a precise timer: a coarse one may end up to 5 % early.
std::unique_ptr<Timeout> make_timer_timeout(int interval_ms);

}  // namespace velkano::runtime
