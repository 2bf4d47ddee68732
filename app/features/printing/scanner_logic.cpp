/*
 * Turns key-downs into Enter-terminated codes and decides from a small screen capture whether the
 * acceptance tab is in front. record_key maps each key through key_to_char into one buffer, which
 * a pause or an Enter empties. The screen test goes from cheap to costly: window title, class and
 * size, then strip geometry, then the cache, and only on a miss a capture and a pixel scan. The
 * times passed in must come from one monotonic clock, because the pause and the cache lifetime are
 * differences between them.
 */
#include "app/features/printing/scanner_logic.h"

#include <QString>

#include <algorithm>
#include <chrono>

namespace velkano::printing {

std::optional<char> key_to_char(int virtual_key, bool shifted) {
  // Indexed by the digit on the key: virtual key 50 is digit 2, which gives '@' when shifted.
  static constexpr char kShiftedDigits[] = ")!@#$%^&*(";
  if (virtual_key >= 48 && virtual_key <= 57) {
    const int digit = virtual_key - 48;
    return shifted ? kShiftedDigits[digit] : static_cast<char>('0' + digit);
  }
  if (virtual_key >= 96 && virtual_key <= 105) return static_cast<char>('0' + (virtual_key - 96));
  if (virtual_key >= 65 && virtual_key <= 90) {
    return static_cast<char>((shifted ? 'A' : 'a') + (virtual_key - 65));
  }
  // Shift plays no part in these cases, so 187 gives '+' with or without it.
  switch (virtual_key) {
    case 106:
      return '*';
    case 107:
    case 187:
      return '+';
    case 109:
    case 189:
      return '-';
    case 110:
      return '.';
    case 111:
    case 191:
      return '/';
    default:
      return std::nullopt;
  }
}

bool is_shift_key(int virtual_key) { return virtual_key == 16 || virtual_key == 160 || virtual_key == 161; }

void KeyAssembler::clear() noexcept {
  // The string's own clear() only resets the length and would leave the characters in its storage.
  std::fill(buffer_.begin(), buffer_.end(), '\0');
  buffer_.clear();
  overflowed_ = false;
}

std::optional<std::string> KeyAssembler::record_key(int virtual_key, bool shifted, double now) {
  // Checked before the key is handled, so an Enter that comes more than 0.7 s after the last
  // character finds an empty buffer and reports nothing.
  if (now - last_key_at_ > kPauseSeconds) clear();
  last_key_at_ = now;
  if (virtual_key == kVkEnter) {
    // Without the overflow flag, the first 128 characters of a longer input would pass as a code.
    if (overflowed_ || buffer_.size() < kMinCodeLength) {
      clear();
      return std::nullopt;
    }
    std::string code = buffer_;
    clear();
    return code;
  }
  if (virtual_key == kVkBackspace) {
    if (!buffer_.empty()) {
      buffer_.back() = '\0';
      buffer_.pop_back();
    }
    return std::nullopt;
  }
  // A key without a character adds nothing, but it has already renewed last_key_at_ and so
  // postpones the pause.
  if (const std::optional<char> c = key_to_char(virtual_key, shifted)) {
    if (buffer_.size() < kMaxCodeLength) {
      // The buffer is reserved once, so appending never moves (and leaves behind) a code.
      if (buffer_.capacity() < kMaxCodeLength) buffer_.reserve(kMaxCodeLength);
      buffer_.push_back(*c);
    } else {
      overflowed_ = true;
    }
  }
  return std::nullopt;
}

// ---- Acceptance-screen test ---------------------------------------------------------------------

std::optional<CaptureGeometry> acceptance_capture_geometry(int width, int height, int dpi) {
  const double scale = std::max(96, dpi) / 96.0;
  // At 96 dpi and a client width of 1200 the centre is 1300 / 2 - 160 = 490, and the strip runs
  // from x 412 to 568 and from y 52 to 76.
  const int centre = static_cast<int>((width + 100 * scale) / 2 - 160 * scale);
  const int half = std::max(55, static_cast<int>(78 * scale));
  const int x0 = std::max(0, centre - half);
  const int x1 = std::min(width - 1, centre + half);
  const int y0 = std::max(0, static_cast<int>(52 * scale));
  const int y1 = std::min(height - 1, static_cast<int>(76 * scale));
  // Both ends are inclusive, hence the + 1: the example above is 157 by 25 pixels with a run of
  // 48.
  CaptureGeometry g{x0, y0, x1 - x0 + 1, y1 - y0 + 1, std::max(34, static_cast<int>(48 * scale))};
  if (g.width <= 0 || g.height <= 0) return std::nullopt;
  return g;
}

bool is_wb_main_window(const platform::ForegroundWindowInfo& window) {
  const QString title = QString::fromStdString(window.title).trimmed().toCaseFolded();
  if (title != QLatin1String(kWbWindowTitle) || window.class_name != kWbWindowClass) return false;
  return window.client_known && window.client_width >= kMinClientWidth && window.client_height >= kMinClientHeight;
}

bool contains_wb_acceptance_marker_bgra(const std::uint8_t* pixels, std::size_t size, int width, int height,
                                        int min_run) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  // Every read below stays inside stride * height, so a shorter buffer is refused here; surplus
  // bytes are ignored.
  if (size < stride * static_cast<std::size_t>(height)) return false;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + stride * static_cast<std::size_t>(y);
    int run = 0;
    for (int x = 0; x < width; x += 2) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      const int blue = p[0];
      const int green = p[1];
      const int red = p[2];
      // Blue must lead red by 18: with red at 200, blue has to reach 218.
      const bool purple = red >= 120 && red <= 225 && green < 145 && blue >= 170 && blue >= red + 18;
      if (!purple) {
        run = 0;
        continue;
      }
      // A min_run of 48 therefore takes 24 purple samples in a row; one other sample starts the
      // count again.
      run += 2;
      if (run >= min_run) return true;
    }
  }
  return false;
}

std::optional<bool> AcceptanceCache::find(const Key& key, double now) const {
  std::lock_guard lock(mutex_);
  if (key_ && *key_ == key && now - tested_at_ <= kTtlSeconds) return result_;
  return std::nullopt;
}

void AcceptanceCache::store(const Key& key, double now, bool result) {
  std::lock_guard lock(mutex_);
  key_ = key;
  tested_at_ = now;
  result_ = result;
}

void AcceptanceCache::clear() {
  std::lock_guard lock(mutex_);
  // Dropping the key is enough, since find() reads the result only when a key is present.
  key_.reset();
}

bool is_wb_acceptance_foreground(platform::ForegroundWindows& windows, AcceptanceCache& cache, double now) {
  const std::optional<platform::ForegroundWindowInfo> window = windows.foreground_root();
  if (!window || !is_wb_main_window(*window)) return false;
  const std::optional<CaptureGeometry> strip =
      acceptance_capture_geometry(window->client_width, window->client_height, window->dpi);
  if (!strip) return false;
  // The input tick is part of the key, so a changed tick forces a new capture even within the
  // lifetime.
  const AcceptanceCache::Key key{window->root, window->client_width, window->client_height, *strip,
                                 window->last_input_tick};
  if (const std::optional<bool> cached = cache.find(key, now)) return *cached;
  const std::optional<std::vector<std::uint8_t>> pixels =
      windows.capture_client(window->root, strip->x, strip->y, strip->width, strip->height);
  // A failed capture is not stored, so the next call tries again instead of reusing a false
  // answer.
  if (!pixels) return false;
  const bool result =
      contains_wb_acceptance_marker_bgra(pixels->data(), pixels->size(), strip->width, strip->height, strip->min_run);
  cache.store(key, now, result);
  return result;
}

AcceptanceCache& process_acceptance_cache() {
  static AcceptanceCache cache;
  return cache;
}

bool is_wb_acceptance_foreground() {
  return is_wb_acceptance_foreground(platform::foreground_windows(), process_acceptance_cache(), monotonic_seconds());
}

double monotonic_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace velkano::printing
