/*
 * Simulates the desktop's keyboard and foreground window so that a test can drive the code that
 * reads them. A key event from the test is queued for each running reader, whose own thread passes
 * it to its sink. Readers and the keyboard object share one KeyboardHub, with one mutex for its
 * state and one condition variable to wake waiting readers. The window side keeps a description
 * and a client image under a separate mutex and cuts captures out of that image. The keyboard and
 * the window scope install themselves in the platform layer when constructed and withdraw when
 * destroyed.
 */
#include "tests/support/simulated_desktop.h"

#include "app/features/printing/scanner_logic.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace velkano::test_support {

// The readers of the simulated keyboard. Each running reader has its own queue, filled by the
// test's thread and emptied on the reader's thread.
struct KeyboardHub {
  std::mutex mutex;
  std::condition_variable wake;
  struct Queue {
    std::deque<platform::RawKey> keys;
    bool interrupted = false;
  };
  // Borrowed pointers to the readers' own queue_ members; run() inserts its queue after set-up and
  // erases it before returning from the loop.
  std::set<Queue*> readers;
  std::optional<platform::KeyboardFailure> failure;
  bool hold_set_up = false;
  int waiting_set_ups = 0;
};

namespace {

// An interrupted reader stays interrupted, since nothing resets its flags; reading again takes a
// new one from the factory.
class SimulatedReader final : public platform::KeyboardInput {
 public:
  explicit SimulatedReader(std::shared_ptr<KeyboardHub> hub) : hub_(std::move(hub)) {}

  std::optional<platform::KeyboardFailure> run(std::uint64_t, const std::atomic<bool>& keep_running,
                                               const KeySink& sink, const ReadySink& ready) override {
    std::unique_lock lock(hub_->mutex);
    ++hub_->waiting_set_ups;
    // Either hold_set_up(false) or interrupt() ends this wait, so a reader can be stopped while
    // its set-up is held. The count around it is what held_set_ups() reports.
    hub_->wake.wait(lock, [&] { return !hub_->hold_set_up || queue_.interrupted; });
    --hub_->waiting_set_ups;
    // The failure is not used up: later runs fail too until fail_next_runs() is given an empty
    // value. It also takes precedence over an earlier interrupt.
    if (hub_->failure) return hub_->failure;
    if (interrupted_before_) return std::nullopt;
    // The queue is registered before ready() is called, so a key sent as soon as readiness is
    // known is queued and not lost.
    hub_->readers.insert(&queue_);
    if (ready) {
      // The mutex is not recursive, so callbacks run without it; one that called key() or
      // running_readers() would otherwise deadlock.
      lock.unlock();
      ready();
      lock.lock();
    }
    // An interrupt ends the loop even with keys still queued, and those are dropped. Clearing
    // keep_running alone does not wake a reader waiting on an empty queue; interrupt() does.
    while (keep_running.load() && !queue_.interrupted) {
      if (queue_.keys.empty()) {
        hub_->wake.wait(lock);
        continue;
      }
      const platform::RawKey key = queue_.keys.front();
      queue_.keys.pop_front();
      lock.unlock();
      sink(key);
      lock.lock();
    }
    hub_->readers.erase(&queue_);
    return std::nullopt;
  }

  void interrupt() override {
    std::lock_guard lock(hub_->mutex);
    queue_.interrupted = true;
    interrupted_before_ = true;
    // All readers wait on the same condition variable, so waking just one could miss the reader
    // being interrupted.
    hub_->wake.notify_all();
  }

 private:
  std::shared_ptr<KeyboardHub> hub_;
  KeyboardHub::Queue queue_;
  bool interrupted_before_ = false;
};

struct KeyStroke {
  std::uint16_t vk;
  bool shift;
};

// Gives the key and shift state that type a character: 'C' is 65 + 2 = 67 with shift, and '%', at
// index 5 of the shifted digits, is 48 + 5 = 53 with shift, the key of '5'. Characters outside the
// table have no stroke, and type() skips them.
std::optional<KeyStroke> stroke_of(QChar c) {
  static const QString kShiftedDigits = QStringLiteral(")!@#$%^&*(");
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return KeyStroke{static_cast<std::uint16_t>(48 + (u - '0')), false};
  if (u >= 'a' && u <= 'z') return KeyStroke{static_cast<std::uint16_t>(65 + (u - 'a')), false};
  if (u >= 'A' && u <= 'Z') return KeyStroke{static_cast<std::uint16_t>(65 + (u - 'A')), true};
  const qsizetype shifted = kShiftedDigits.indexOf(c);
  if (shifted >= 0) return KeyStroke{static_cast<std::uint16_t>(48 + shifted), true};
  switch (u) {
    case '+':
      return KeyStroke{187, false};
    case '-':
      return KeyStroke{189, false};
    case '.':
      return KeyStroke{110, false};
    case '/':
      return KeyStroke{191, false};
    default:
      return std::nullopt;
  }
}

}  // namespace

SimulatedKeyboard::SimulatedKeyboard() : hub_(std::make_shared<KeyboardHub>()) {
  // The factory holds its own share of the hub, as does each reader, so a reader that outlives
  // this object still has a valid mutex and queue set.
  platform::set_keyboard_input_factory([hub = hub_] { return std::make_unique<SimulatedReader>(hub); });
}

SimulatedKeyboard::~SimulatedKeyboard() { platform::set_keyboard_input_factory({}); }

void SimulatedKeyboard::key(std::uint16_t virtual_key, bool down) {
  std::lock_guard lock(hub_->mutex);
  // Each running reader gets its own copy. With none running the event is gone, so a test should
  // see running_readers() rise before it types.
  for (KeyboardHub::Queue* queue : hub_->readers) queue->keys.push_back({virtual_key, down});
  hub_->wake.notify_all();
}

void SimulatedKeyboard::tap(std::uint16_t virtual_key) {
  key(virtual_key, true);
  key(virtual_key, false);
}

void SimulatedKeyboard::type(const QString& text) {
  for (const QChar c : text) {
    const std::optional<KeyStroke> stroke = stroke_of(c);
    if (!stroke) continue;
    // Shift is pressed and released around each character that needs it: "Ab" sends 160 down, 65
    // down, 65 up, 160 up, 66 down, 66 up.
    if (stroke->shift) key(160, true);
    tap(stroke->vk);
    if (stroke->shift) key(160, false);
  }
}

void SimulatedKeyboard::scan(const QString& text) {
  type(text);
  tap(13);
}

int SimulatedKeyboard::running_readers() const {
  std::lock_guard lock(hub_->mutex);
  return static_cast<int>(hub_->readers.size());
}

void SimulatedKeyboard::fail_next_runs(std::optional<platform::KeyboardFailure> failure) {
  std::lock_guard lock(hub_->mutex);
  hub_->failure = failure;
}

void SimulatedKeyboard::hold_set_up(bool hold) {
  std::lock_guard lock(hub_->mutex);
  hub_->hold_set_up = hold;
  hub_->wake.notify_all();
}

int SimulatedKeyboard::held_set_ups() const {
  std::lock_guard lock(hub_->mutex);
  return hub_->waiting_set_ups;
}

// ---- Windows ------------------------------------------------------------------------------------

std::optional<platform::ForegroundWindowInfo> SimulatedWindows::foreground_root() {
  std::lock_guard lock(mutex_);
  return info_;
}

std::optional<std::vector<std::uint8_t>> SimulatedWindows::capture_client(std::uint64_t root, int x, int y, int width,
                                                                          int height) {
  std::lock_guard lock(mutex_);
  // Counted before the checks, so refused captures are included.
  ++captures_;
  if (fail_captures_ || !info_ || info_->root != root || width <= 0 || height <= 0) return std::nullopt;
  // The limits come from the image, not from the sizes in info_. A region that sticks out is
  // refused whole: x 90 with width 20 fails on an image 100 wide.
  if (x < 0 || y < 0 || x + width > client_.width() || y + height > client_.height()) return std::nullopt;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int row = 0; row < height; ++row) {
    // Format_RGB32 is 0xffRRGGBB a pixel: blue, green, red, unused in memory on this machine.
    std::memcpy(pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width) * 4,
                client_.constScanLine(y + row) + static_cast<std::size_t>(x) * 4, static_cast<std::size_t>(width) * 4);
  }
  return pixels;
}

void SimulatedWindows::clear() {
  std::lock_guard lock(mutex_);
  info_.reset();
  client_ = {};
}

void SimulatedWindows::show(const platform::ForegroundWindowInfo& info, const QImage& client) {
  std::lock_guard lock(mutex_);
  info_ = info;
  // capture_client() copies four bytes a pixel, which holds only because the image is converted to
  // this format here.
  client_ = client.convertToFormat(QImage::Format_RGB32);
}

void SimulatedWindows::set_last_input_tick(std::uint32_t tick) {
  std::lock_guard lock(mutex_);
  if (info_) info_->last_input_tick = tick;
}

void SimulatedWindows::fail_captures(bool fail) {
  std::lock_guard lock(mutex_);
  fail_captures_ = fail;
}

int SimulatedWindows::captures() const {
  std::lock_guard lock(mutex_);
  return captures_;
}

SimulatedWindowsScope::SimulatedWindowsScope() {
  auto windows = std::make_unique<SimulatedWindows>();
  // Ownership moves to the platform layer on the next line; windows_ is only a borrowed pointer
  // for the test.
  windows_ = windows.get();
  platform::set_foreground_windows(std::move(windows));
  // The cache is process-wide, so it is emptied at both ends of the scope to keep one test's
  // results from reaching another.
  printing::process_acceptance_cache().clear();
}

SimulatedWindowsScope::~SimulatedWindowsScope() {
  platform::set_foreground_windows(nullptr);
  printing::process_acceptance_cache().clear();
}

platform::ForegroundWindowInfo ru_zadar_window(int width, int height, int dpi, std::uint64_t root) {
  platform::ForegroundWindowInfo info;
  info.root = root;
  info.title = "WB PVZ";
  info.class_name = "FLUTTER_RUNNER_WIN32_WINDOW";
  info.client_known = true;
  info.client_width = width;
  info.client_height = height;
  info.dpi = dpi;
  info.last_input_tick = 1;
  return info;
}

QImage ru_zadar_client(int width, int height, int dpi, int underline_px, QColor purple) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  // The position comes from the same geometry function as the printing code. For a strip at y 40
  // and height 10, mid is 45 and rows 44 to 46 are painted. Without a strip, or with a width of 0,
  // the image stays white.
  const std::optional<printing::CaptureGeometry> strip = printing::acceptance_capture_geometry(width, height, dpi);
  if (underline_px > 0 && strip) {
    QPainter painter(&image);
    const int mid = strip->y + strip->height / 2;
    painter.fillRect(QRect(strip->x, mid - 1, underline_px, 3), purple);
  }
  return image;
}

}  // namespace velkano::test_support
