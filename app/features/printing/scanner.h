#pragma once

#include "app/features/printing/scanner_logic.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace velkano::platform {
class KeyboardInput;
struct KeyboardFailure;
}  // namespace velkano::platform

namespace velkano::printing {

// The global scanner listener: a thread that sees the keys of every keyboard (a barcode scanner
// that types like one included) while another program has the focus, without hooking or
// consuming them, assembles Enter-terminated codes and reports a code only while RU Zadar is in
// front and shows its acceptance tab.
//
// Thread rule: start(), stop() and seconds_since_last_key() on the interface thread; the key
// assembly, the acceptance test and every signal on the listener's own thread (the signals reach
// receivers on other threads queued). The running flag and the time of the last key are atomic.
class GlobalScannerListener final : public QThread {
  Q_OBJECT
 public:
  using Clock = std::function<double()>;         // monotonic seconds, any thread
  using AcceptanceTest = std::function<bool()>;  // called on the listener's thread

  static constexpr int kStopWaitMs = 1000;

  // `clock` defaults to the steady clock, `acceptance_test` to is_wb_acceptance_foreground().
  explicit GlobalScannerListener(QObject* parent = nullptr, Clock clock = {}, AcceptanceTest acceptance_test = {});
  ~GlobalScannerListener() override;
  Q_DISABLE_COPY_MOVE(GlobalScannerListener)

  // Starts reading; only when not running (the caller checks isRunning()).
  void start();
  // Ends reading and waits up to kStopWaitMs for the thread.
  void stop();
  // Seconds since the last key-down of any keyboard (at least 0); infinity before the first.
  double seconds_since_last_key() const;

  // The text of a failure as the operator sees it.
  static QString failure_message(const platform::KeyboardFailure& failure);

 signals:
  void scanned(const QString& code);
  // Why this start cannot read the keyboards; the thread ends after it.
  void failed(const QString& message);
  // This start reads the keyboards: emitted once, before any `scanned` of the start.
  void listening();

 protected:
  void run() override;

 private:
  void on_key(std::uint16_t virtual_key, bool down);

  Clock clock_;
  AcceptanceTest acceptance_test_;
  std::atomic<bool> running_{false};
  std::atomic<double> last_key_at_{0.0};
  std::unique_ptr<platform::KeyboardInput> reader_;  // replaced only while the thread is stopped
  // Listener thread only.
  KeyAssembler assembler_;
  bool shift_down_ = false;
};

}  // namespace velkano::printing
