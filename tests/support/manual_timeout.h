#pragma once

#include "app/runtime/timeout.h"

#include <functional>
#include <utility>

// A time-out that expires only when the test calls expire(): the part's time-out road runs at
// the moment the test chooses, neither early nor late however slowly a loaded machine runs, and
// the test never waits out the part's real time.
namespace velkano::test_support {

class ManualTimeout final : public runtime::Timeout {
 public:
  explicit ManualTimeout(int interval_ms) : interval_ms_(interval_ms) {}

  void start(std::function<void()> expired) override {
    expired_ = std::move(expired);
    active_ = true;
    ++starts_;
  }
  void stop() override {
    active_ = false;
    expired_ = nullptr;
  }
  bool active() const override { return active_; }
  int interval_ms() const override { return interval_ms_; }

  // The wait has passed now, as the real timer would tell; false (and nothing runs) when no wait
  // was running.
  bool expire() {
    if (!active_) return false;
    active_ = false;
    std::function<void()> expired = std::move(expired_);
    expired_ = nullptr;
    if (expired) expired();
    return true;
  }
  int starts() const { return starts_; }

 private:
  int interval_ms_;
  bool active_ = false;
  int starts_ = 0;
  std::function<void()> expired_;
};

}  // namespace velkano::test_support
