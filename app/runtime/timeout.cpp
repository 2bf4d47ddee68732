#include "app/runtime/timeout.h"

#include <QTimer>

namespace velkano::runtime {

namespace {

class TimerTimeout final : public Timeout {
 public:
  explicit TimerTimeout(int interval_ms) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval_ms);
    // The callback is taken out before it runs: it may start the wait again or end its owner.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      std::function<void()> expired = std::move(expired_);
      expired_ = nullptr;
      if (expired) expired();
    });
  }

  void start(std::function<void()> expired) override {
    expired_ = std::move(expired);
    timer_.start();
  }
  void stop() override {
    timer_.stop();
    expired_ = nullptr;
  }
  bool active() const override { return timer_.isActive(); }
  int interval_ms() const override { return timer_.interval(); }

 private:
  QTimer timer_;
  std::function<void()> expired_;
};

}  // namespace

std::unique_ptr<Timeout> make_timer_timeout(int interval_ms) { return std::make_unique<TimerTimeout>(interval_ms); }

}  // namespace velkano::runtime
