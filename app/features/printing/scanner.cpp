/*
 * Runs a keyboard reader on a thread of its own and turns raw key events into scanned codes.
 * start() creates the reader and launches the thread; run() stays inside the reader, which passes
 * keys to on_key(), where the assembler gathers them into codes. stop() clears the running flag
 * shared with the reader and interrupts it.
 */
#include "app/features/printing/scanner.h"

#include "app/platform/keyboard_input.h"

#include <limits>

namespace velkano::printing {

GlobalScannerListener::GlobalScannerListener(QObject* parent, Clock clock, AcceptanceTest acceptance_test)
    : QThread(parent),
      clock_(clock ? std::move(clock) : Clock(&monotonic_seconds)),
      acceptance_test_(acceptance_test ? std::move(acceptance_test)
                                       : AcceptanceTest([] { return is_wb_acceptance_foreground(); })) {}

GlobalScannerListener::~GlobalScannerListener() {
  stop();
  // A thread that did not end within the stop's wait still uses this object.
  QThread::wait();
}

void GlobalScannerListener::start() {
  if (isRunning()) return;
  reader_ = platform::create_keyboard_input();
  // Set before the thread starts, since the reader is handed this flag and could otherwise find it
  // cleared.
  running_.store(true);
  QThread::start();
}

void GlobalScannerListener::stop() {
  running_.store(false);
  if (reader_) reader_->interrupt();
  // The wait is bounded, so the thread may outlive it; a start() during that time returns without
  // effect.
  if (isRunning()) wait(kStopWaitMs);
}

double GlobalScannerListener::seconds_since_last_key() const {
  const double last = last_key_at_.load();
  // A time of zero or less means no key yet, so the silence is endless. A last key at 100.0 and a
  // clock of 100.25 give 0.25.
  if (last <= 0) return std::numeric_limits<double>::infinity();
  return std::max(0.0, clock_() - last);
}

QString GlobalScannerListener::failure_message(const platform::KeyboardFailure& failure) {
  using Stage = platform::KeyboardFailure::Stage;
  const QString error = QString::number(failure.error);
  switch (failure.stage) {
    case Stage::Unsupported:
      return QStringLiteral("Глобальное считывание доступно только в Windows");
    case Stage::ClassRegistration:
      return QStringLiteral("Не удалось зарегистрировать приём сканера (Windows: %1)").arg(error);
    case Stage::WindowCreation:
      return QStringLiteral("Не удалось открыть канал сканера (Windows: %1)").arg(error);
    case Stage::DeviceRegistration:
      return QStringLiteral("Не удалось подключиться к сканеру (Windows: %1)").arg(error);
  }
  return QStringLiteral("Глобальное считывание доступно только в Windows");
}

void GlobalScannerListener::run() {
  std::optional<platform::KeyboardFailure> failure;
  if (reader_) {
    const auto owner = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    failure = reader_->run(
        owner, running_, [this](const platform::RawKey& key) { on_key(key.virtual_key, key.down); },
        [this] { emit listening(); });
  } else {
    failure = platform::KeyboardFailure{};
  }
  // Half a code or a held Shift from this run must not leak into the next run's first scan.
  assembler_.clear();
  shift_down_ = false;
  running_.store(false);
  if (failure) emit failed(failure_message(*failure));
}

void GlobalScannerListener::on_key(std::uint16_t virtual_key, bool down) {
  if (is_shift_key(virtual_key)) {
    shift_down_ = down;
    return;
  }
  if (!down) return;
  const double now = clock_();
  const std::optional<std::string> code = assembler_.record_key(virtual_key, shift_down_, now);
  last_key_at_.store(now);
  // The acceptance test is asked only once a code is complete. If it refuses, the code is dropped,
  // but its keys have still updated the last key time.
  if (code && acceptance_test_()) emit scanned(QString::fromLatin1(code->data(), static_cast<qsizetype>(code->size())));
}

}  // namespace velkano::printing
