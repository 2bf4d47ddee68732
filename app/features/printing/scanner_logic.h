#pragma once

#include "app/platform/foreground_window.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// The plain logic of the global scanner listener: the character of a key, the assembly of
// Enter-terminated codes, and the acceptance-screen test (the capture strip of RU Zadar's tab
// bar, the purple-underline pixel test and its short-lived cache).
//
// Safety: the key buffer and the codes it makes are operator data (item codes); nothing here
// logs, journals or shows them, and the buffer is wiped whenever it is emptied.
namespace velkano::printing {

// The character a key types, fixed to the positions of a US keyboard (Caps Lock not taken into
// account); no value for a key without one.
std::optional<char> key_to_char(int virtual_key, bool shifted);

// Virtual-key codes the listener treats apart.
inline constexpr int kVkBackspace = 8;
inline constexpr int kVkEnter = 13;
bool is_shift_key(int virtual_key);

// Collects the characters typed since the last Enter or the last pause. Thread rule: one thread
// (the listener's).
class KeyAssembler final {
 public:
  static constexpr double kPauseSeconds = 0.7;  // a longer gap starts a new code
  static constexpr std::size_t kMinCodeLength = 5;
  // A WB code is a few dozen characters at most. Longer input (a key held down, a pasted text)
  // is no code: the buffer stops growing and its Enter reports nothing.
  static constexpr std::size_t kMaxCodeLength = 128;

  KeyAssembler() = default;
  ~KeyAssembler() { clear(); }
  KeyAssembler(const KeyAssembler&) = delete;
  KeyAssembler& operator=(const KeyAssembler&) = delete;

  // One key-down that is not a Shift key, at the monotonic time `now` (seconds). Answers the
  // code when the key is Enter and ends at least kMinCodeLength characters (the caller still
  // runs the acceptance test); otherwise no value.
  std::optional<std::string> record_key(int virtual_key, bool shifted, double now);

  // Monotonic time of the last key-down that reached record_key; 0 before the first.
  double last_key_at() const noexcept { return last_key_at_; }
  std::size_t buffered() const noexcept { return buffer_.size(); }
  // Empties (and wipes) the buffer.
  void clear() noexcept;

 private:
  std::string buffer_;
  bool overflowed_ = false;
  double last_key_at_ = 0;
};

// ---- Acceptance-screen test ---------------------------------------------------------------------

inline constexpr char kWbWindowTitle[] = "wb pvz";  // trimmed and case-folded
inline constexpr char kWbWindowClass[] = "FLUTTER_RUNNER_WIN32_WINDOW";
inline constexpr int kMinClientWidth = 600;
inline constexpr int kMinClientHeight = 300;

// The strip under RU Zadar's acceptance tab, in client coordinates, and the run of purple it
// must hold.
struct CaptureGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int min_run = 0;
  friend bool operator==(const CaptureGeometry&, const CaptureGeometry&) = default;
};

// The strip for a client area at `dpi` (below 96 or unknown counts as 96); no value when the
// strip is empty.
std::optional<CaptureGeometry> acceptance_capture_geometry(int client_width, int client_height, int dpi);

// True when the window is RU Zadar's main window large enough to show its tab bar.
bool is_wb_main_window(const platform::ForegroundWindowInfo& window);

// True when some row of the top-down BGRA pixels holds a run of WB purple of at least `min_run`
// pixels, looking at every second pixel (each purple sample counts 2).
bool contains_wb_acceptance_marker_bgra(const std::uint8_t* pixels, std::size_t size, int width, int height,
                                        int min_run);

// The last answer of the test, reused for an equal key within kTtlSeconds. Thread rule: any
// thread; the lock is held only while the entry is read or written.
class AcceptanceCache final {
 public:
  static constexpr double kTtlSeconds = 0.2;
  struct Key {
    std::uint64_t root = 0;
    int client_width = 0;
    int client_height = 0;
    CaptureGeometry strip;
    std::uint32_t last_input_tick = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  std::optional<bool> find(const Key& key, double now) const;
  void store(const Key& key, double now, bool result);
  void clear();

 private:
  mutable std::mutex mutex_;
  std::optional<Key> key_;
  double tested_at_ = 0;
  bool result_ = false;
};

// The acceptance-screen test: RU Zadar is in front and shows its acceptance tab. `now` is the
// monotonic time in seconds.
bool is_wb_acceptance_foreground(platform::ForegroundWindows& windows, AcceptanceCache& cache, double now);
// The same on the process's windows, with the process-wide cache and the steady clock.
bool is_wb_acceptance_foreground();
AcceptanceCache& process_acceptance_cache();

// Seconds of the steady clock, the monotonic time of the listener and the cell page.
double monotonic_seconds();

}  // namespace velkano::printing
