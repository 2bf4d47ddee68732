#pragma once

#include "app/platform/foreground_window.h"
#include "app/platform/keyboard_input.h"

#include <QImage>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

// Doubles of the two desktop interfaces: a keyboard whose keys the test types (every reader the
// program starts gets them on its own thread, as Raw Input delivers them), and the window in
// front, with RU Zadar's title, class and a client area of pixels the test paints.
namespace velkano::test_support {

class SimulatedKeyboard final {
 public:
  // Installs itself as the process's keyboard (every new reader reads from it) until destroyed.
  SimulatedKeyboard();
  ~SimulatedKeyboard();
  SimulatedKeyboard(const SimulatedKeyboard&) = delete;
  SimulatedKeyboard& operator=(const SimulatedKeyboard&) = delete;

  // One key transition to every running reader.
  void key(std::uint16_t virtual_key, bool down);
  // Down and up of the key.
  void tap(std::uint16_t virtual_key);
  // Types the text (digits, letters, "*+-./" and their shifted forms) with Shift where needed.
  void type(const QString& text);
  // Types the text and Enter.
  void scan(const QString& text);

  // Readers running now.
  int running_readers() const;
  // Set-up of the next readers fails like this (no value: they run).
  void fail_next_runs(std::optional<platform::KeyboardFailure> failure);
  // While held, a starting reader waits before its set-up succeeds or fails (an interrupt ends
  // the wait), so a test decides when the program learns the outcome.
  void hold_set_up(bool hold);
  // Readers waiting in a held set-up now.
  int held_set_ups() const;

 private:
  std::shared_ptr<struct KeyboardHub> hub_;
};

// The window in front. Thread safe; the program's listener thread reads it.
class SimulatedWindows final : public platform::ForegroundWindows {
 public:
  std::optional<platform::ForegroundWindowInfo> foreground_root() override;
  std::optional<std::vector<std::uint8_t>> capture_client(std::uint64_t root, int x, int y, int width,
                                                          int height) override;

  // Nothing in front.
  void clear();
  // A window with this title, class, client size, DPI and client pixels (converted to 32-bit).
  void show(const platform::ForegroundWindowInfo& info, const QImage& client);
  void set_last_input_tick(std::uint32_t tick);
  // Every capture fails from now on (true) or works again (false).
  void fail_captures(bool fail);
  int captures() const;

 private:
  mutable std::mutex mutex_;
  std::optional<platform::ForegroundWindowInfo> info_;
  QImage client_;
  bool fail_captures_ = false;
  int captures_ = 0;
};

// Installs a SimulatedWindows as the process's windows for the object's life and gives it out.
class SimulatedWindowsScope final {
 public:
  SimulatedWindowsScope();
  ~SimulatedWindowsScope();
  SimulatedWindowsScope(const SimulatedWindowsScope&) = delete;
  SimulatedWindowsScope& operator=(const SimulatedWindowsScope&) = delete;
  SimulatedWindows& windows() { return *windows_; }

 private:
  SimulatedWindows* windows_;
};

// RU Zadar's main window: title "WB PVZ", its class, the size at `dpi`.
platform::ForegroundWindowInfo ru_zadar_window(int width = 1280, int height = 800, int dpi = 96,
                                               std::uint64_t root = 0x1234);
// Its client area, white, with RU Zadar's purple underline under the acceptance tab when
// `underline_px` > 0: a stroke of that many pixels (scaled by dpi / 96 from the caller's view,
// i.e. given in physical pixels) starting at the left end of the capture strip, 3 rows high, on
// the strip's middle row.
QImage ru_zadar_client(int width, int height, int dpi, int underline_px, QColor purple = QColor(0x9B, 0x4D, 0xFF));

}  // namespace velkano::test_support
