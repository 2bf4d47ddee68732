// The keyboard layer's message-only window and the queries of the window in front.
#include "app/platform/desktop_input_win.h"
#include "app/platform/foreground_window.h"
#include "app/platform/keyboard_input.h"

#include "wine_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace velkano::wine_test {
namespace {

using namespace velkano::platform;

// Rebuilds the class name under which a reader registers its window: the owner in hexadecimal,
// then the thread id in decimal. Owner 0x51 on thread 1234 gives VelkanoScannerRawInput_51_1234.
// The tests find the window only by this name, so it has to change together with the reader's. The
// longest result takes 23 + 16 + 1 + 10 characters and a zero, which fits the buffer.
std::wstring reader_class(std::uint64_t owner, DWORD thread_id) {
  char name[96];
  std::snprintf(name, sizeof name, "VelkanoScannerRawInput_%llx_%lu", static_cast<unsigned long long>(owner),
                static_cast<unsigned long>(thread_id));
  return wide(name);
}

// One reader on a thread of its own, stopped and joined on destruction.
class RunningReader final {
 public:
  // The thread starts in the constructor's body, when the members it uses are already built. The
  // reader is created on the test's thread but runs, and owns its window, on the new one.
  explicit RunningReader(std::uint64_t owner) : owner_(owner), reader_(create_system_keyboard_input()) {
    thread_ = std::thread([this] {
      // Stored before run is entered, because window() needs the id to build the class name.
      thread_id_.store(::GetCurrentThreadId());
      // Blocks until the reader is stopped or fails. The result is written without the lock, so it
      // may be read only after stop() has joined the thread.
      failure_ = reader_->run(
          owner_, keep_running_,
          [this](const RawKey& key) {
            // Keys are added on the reader's thread while the test polls keys() from its own.
            std::lock_guard lock(mutex_);
            keys_.push_back(key);
          },
          [this] {
            // Told on the reader's thread: its window must already be there, and no key yet.
            window_at_ready_.store(::FindWindowExW(HWND_MESSAGE, nullptr,
                                                   reader_class(owner_, ::GetCurrentThreadId()).c_str(),
                                                   nullptr) != nullptr);
            std::lock_guard lock(mutex_);
            keys_at_ready_ = keys_.size();
            // Raised last: a test that sees the count at 1 can rely on the two values recorded
            // above being set.
            ready_calls_.fetch_add(1);
          });
      ended_.store(true);
    });
  }
  ~RunningReader() { stop(); }

  HWND window() const {
    const DWORD id = thread_id_.load();
    // Zero means that the thread has not got as far as storing its id, so there is no class name
    // to look for yet.
    if (id == 0) return nullptr;
    // Message-only windows are left out of a search among the top-level windows; they are found
    // only below HWND_MESSAGE.
    return ::FindWindowExW(HWND_MESSAGE, nullptr, reader_class(owner_, id).c_str(), nullptr);
  }
  // The flag is cleared before the interrupt. The other way round, the reader could wake up, find
  // the flag still set and go back to waiting, and the join would never end. A second call finds
  // nothing left to join, so a test may stop the reader itself and leave the destructor to call
  // this again.
  void stop() {
    keep_running_.store(false);
    reader_->interrupt();
    if (thread_.joinable()) thread_.join();
  }
  bool ended() const { return ended_.load(); }
  int ready_calls() const { return ready_calls_.load(); }
  bool window_at_ready() const { return window_at_ready_.load(); }
  std::size_t keys_at_ready() {
    std::lock_guard lock(mutex_);
    return keys_at_ready_;
  }
  DWORD thread_id() const { return thread_id_.load(); }
  // Returns a reference without taking the lock, so it is for use after stop().
  const std::optional<KeyboardFailure>& failure() const { return failure_; }
  // Hands out a copy made under the lock, so the caller can go through it while further keys
  // arrive.
  std::vector<RawKey> keys() {
    std::lock_guard lock(mutex_);
    return keys_;
  }

 private:
  std::uint64_t owner_;
  std::unique_ptr<KeyboardInput> reader_;
  std::atomic<bool> keep_running_{true};
  std::atomic<bool> ended_{false};
  std::atomic<DWORD> thread_id_{0};
  std::atomic<int> ready_calls_{0};
  std::atomic<bool> window_at_ready_{false};
  std::size_t keys_at_ready_ = 0;
  std::optional<KeyboardFailure> failure_;
  std::mutex mutex_;
  std::vector<RawKey> keys_;
  std::thread thread_;
};

TEST(WineKeyboardInput, AMessageOnlyWindowPerReaderUntilInterrupted) {
  RunningReader first(0x51);
  RunningReader second(0x52);
  ASSERT_TRUE(wait_until([&] { return first.ready_calls() == 1 && second.ready_calls() == 1; }))
      << "each reader tells once that it listens";
  EXPECT_TRUE(first.window_at_ready() && second.window_at_ready()) << "after its window is there";
  EXPECT_NE(first.window(), nullptr);
  EXPECT_NE(first.window(), second.window()) << "each reader has its own message-only window";
  EXPECT_FALSE(first.ended());

  const DWORD thread_id = first.thread_id();
  first.stop();
  EXPECT_EQ(first.failure(), std::nullopt) << "an interrupted reader ends without a failure";
  WNDCLASSEXW info{};
  // The structure's size must be filled in before the call, which uses it to recognise the
  // structure.
  info.cbSize = sizeof info;
  // The lookup must fail. A class left behind would make a later registration fail once the system
  // gives the same thread id to a reader with the same owner.
  EXPECT_FALSE(::GetClassInfoExW(::GetModuleHandleW(nullptr), reader_class(0x51, thread_id).c_str(), &info))
      << "the window class is unregistered again";
  EXPECT_FALSE(second.ended()) << "the other reader goes on";
  second.stop();
  EXPECT_EQ(second.failure(), std::nullopt);
  // Counted again after both threads have ended, so a second report during the shutdown would show
  // as well.
  EXPECT_EQ(first.ready_calls(), 1);
  EXPECT_EQ(second.ready_calls(), 1);
}

TEST(WineKeyboardInput, AFailedSetUpNeverTellsThatItListens) {
  // The reader's window class is taken already: its set-up fails at the first step.
  const std::uint64_t owner = 0x54;
  // The reader runs on the test's own thread here, so the current thread id is the one that will
  // be in its class name.
  const std::wstring name = reader_class(owner, ::GetCurrentThreadId());
  WNDCLASSW taken{};
  taken.lpfnWndProc = &::DefWindowProcW;
  taken.hInstance = ::GetModuleHandleW(nullptr);
  taken.lpszClassName = name.c_str();
  ASSERT_NE(::RegisterClassW(&taken), 0);
  auto reader = create_system_keyboard_input();
  // The flag stays true throughout, so run cannot return because it was stopped; only the failed
  // registration ends it.
  const std::atomic<bool> running{true};
  int ready_calls = 0;
  const std::optional<KeyboardFailure> failure = reader->run(
      owner, running, [](const RawKey&) {}, [&] { ++ready_calls; });
  ::UnregisterClassW(name.c_str(), ::GetModuleHandleW(nullptr));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->stage, KeyboardFailure::Stage::ClassRegistration);
  EXPECT_EQ(ready_calls, 0);
}

TEST(WineKeyboardInput, InterruptBeforeAndAfterARun) {
  auto reader = create_system_keyboard_input();
  reader->interrupt();  // not started yet: nothing happens
  const std::atomic<bool> stopped{false};
  // The flag is already false on entry. The callback that reports readiness is left out, which run
  // allows.
  EXPECT_EQ(reader->run(7, stopped, [](const RawKey&) {}), std::nullopt) << "a stopped reader ends at once";
  reader->interrupt();  // returned already: nothing happens
}

// A top-level window of the test painted in one colour, brought to the front.
class WineForegroundWindow : public ::testing::Test {
 protected:
  // Three different bytes, so that swapped colour channels cannot go unnoticed.
  static constexpr COLORREF kColour = RGB(0x12, 0x34, 0x56);

  void SetUp() override {
    brush_ = ::CreateSolidBrush(kColour);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    // DefWindowProcW erases the client area with the class's brush, which is what paints the
    // window without any drawing code here.
    window_class.hbrBackground = brush_;
    window_class.lpszClassName = L"FLUTTER_RUNNER_WIN32_WINDOW";
    ASSERT_NE(::RegisterClassW(&window_class), 0);
    // Starts as the wanted client area and is widened by the borders and the title bar. Its left
    // and top become negative, so the outer size is right minus left and bottom minus top, and the
    // client area ends up at 640 by 360.
    RECT frame{0, 0, 640, 360};
    ::AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    window_ = ::CreateWindowExW(0, window_class.lpszClassName, L"wb pvz — Приёмка", WS_OVERLAPPEDWINDOW, 40, 40,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                window_class.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    ::UpdateWindow(window_);
    // Handles the messages that showing the window has queued, so it is drawn before a test looks
    // at it.
    pump();
  }
  // Runs even when an assertion in SetUp failed, hence the null checks. The window goes first,
  // because a class cannot be unregistered while a window of it exists.
  void TearDown() override {
    if (window_ != nullptr) ::DestroyWindow(window_);
    ::UnregisterClassW(L"FLUTTER_RUNNER_WIN32_WINDOW", ::GetModuleHandleW(nullptr));
    if (brush_ != nullptr) ::DeleteObject(brush_);
  }
  static void pump() {
    // PeekMessageW returns at once when the queue is empty, where GetMessageW would block the
    // test.
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }

  HWND window_ = nullptr;
  HBRUSH brush_ = nullptr;
};

TEST_F(WineForegroundWindow, TheRootsTitleClassSizeAndDpi) {
  if (::GetForegroundWindow() != window_) {
    VELKANO_SKIP_UNDER_WINE("SetForegroundWindow", "does not bring the window to the front headless");
  }
  auto windows = create_system_foreground_windows();
  const auto info = windows->foreground_root();
  ASSERT_TRUE(info.has_value());
  // The platform layer passes window handles as 64-bit integers, so the test's handle is converted
  // the same way.
  EXPECT_EQ(info->root, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window_)));
  EXPECT_EQ(info->title, "wb pvz — Приёмка");
  EXPECT_EQ(info->class_name, "FLUTTER_RUNNER_WIN32_WINDOW");
  EXPECT_TRUE(info->client_known);
  // The client size is reported, without the frame that was added when the window was created.
  EXPECT_EQ(info->client_width, 640);
  EXPECT_EQ(info->client_height, 360);
  EXPECT_GT(info->dpi, 0);
  // The first field is the structure's size, which GetLastInputInfo requires.
  LASTINPUTINFO last{sizeof(LASTINPUTINFO), 0};
  ASSERT_TRUE(::GetLastInputInfo(&last));
  EXPECT_LE(info->last_input_tick, ::GetTickCount());
}

TEST_F(WineForegroundWindow, ATitleLongerThanTheBufferIsCut) {
  // This letter takes one UTF-16 unit, so 300 letters pass the limit and the cut falls between two
  // letters.
  const std::wstring long_title(300, L'ж');
  ASSERT_TRUE(::SetWindowTextW(window_, long_title.c_str()));
  if (::GetForegroundWindow() != window_) {
    VELKANO_SKIP_UNDER_WINE("SetForegroundWindow", "does not bring the window to the front headless");
  }
  const auto info = create_system_foreground_windows()->foreground_root();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->title, utf8(std::wstring(127, L'ж'))) << "128 UTF-16 units with the terminating zero";
}

TEST_F(WineForegroundWindow, CapturesAStripOfTheClientArea) {
  auto windows = create_system_foreground_windows();
  const auto root = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window_));
  const auto pixels = windows->capture_client(root, 5, 7, 10, 4);
  ASSERT_TRUE(pixels.has_value());
  ASSERT_EQ(pixels->size(), 10u * 4u * 4u) << "exactly width × height × 4 bytes";
  // The pixels are stored blue first, so the colour with red 0x12, green 0x34 and blue 0x56 reads
  // as 0x56, 0x34, 0x12. The first pixel decides whether this environment keeps window pixels at
  // all; once it matches, the rest of the strip has to match too.
  const bool painted = (*pixels)[0] == 0x56 && (*pixels)[1] == 0x34 && (*pixels)[2] == 0x12;
  if (!painted) {
    VELKANO_SKIP_UNDER_WINE("BitBlt from a window's DC", "the null display driver keeps no window pixels (got "
                                                             << int((*pixels)[0]) << "," << int((*pixels)[1]) << ","
                                                             << int((*pixels)[2]) << ")");
  }
  for (std::size_t i = 0; i < pixels->size(); i += 4) {
    ASSERT_EQ((*pixels)[i], 0x56) << "blue at byte " << i;
    ASSERT_EQ((*pixels)[i + 1], 0x34) << "green at byte " << i;
    ASSERT_EQ((*pixels)[i + 2], 0x12) << "red at byte " << i;
  }
  // A size of zero or below gives no value at all, not an empty buffer.
  EXPECT_EQ(windows->capture_client(root, 0, 0, 0, 4), std::nullopt);
  EXPECT_EQ(windows->capture_client(root, 0, 0, 4, -1), std::nullopt);
}

// GDI as Windows runs it: a copy into a bitmap may wait in the thread's batch until the batch is
// flushed (Wine runs every call at once). The stand-in holds the capture's copy back until
// GdiFlush.
struct BatchingGdi {
  // The arguments of one postponed copy. It holds the device contexts and not their pixels, so
  // both must still exist when the batch is flushed.
  struct Copy {
    HDC target;
    int x, y, width, height;
    HDC source;
    int source_x, source_y;
    DWORD operation;
  };
  // Static, because the replaced functions are plain function pointers and have no object to find
  // the batch through.
  static inline std::vector<Copy> batch;

  static BOOL WINAPI bit_blt(HDC target, int x, int y, int width, int height, HDC source, int source_x, int source_y,
                             DWORD operation) {
    batch.push_back({target, x, y, width, height, source, source_x, source_y, operation});
    // Reports success although nothing was copied yet, as a batching GDI does: the return value
    // does not tell that the pixels have arrived.
    return TRUE;
  }
  static BOOL WINAPI flush() {
    BOOL all = TRUE;
    for (const Copy& c : batch) {
      // The copy stands before the && so that it runs even after an earlier one failed, while the
      // result still turns false.
      all = ::BitBlt(c.target, c.x, c.y, c.width, c.height, c.source, c.source_x, c.source_y, c.operation) && all;
    }
    batch.clear();
    return all;
  }

  // Redirects the capture's calls for the whole process, so only one such object may be alive at a
  // time. The batch is emptied first, because leftover copies would name device contexts of an
  // earlier capture.
  BatchingGdi() {
    batch.clear();
    gdi::capture_calls().bit_blt = &bit_blt;
    gdi::capture_calls().flush = &flush;
  }
  // Puts back the pointers of a default-built CaptureCalls, so that captures after this object's
  // life no longer land in the batch.
  ~BatchingGdi() { gdi::capture_calls() = gdi::CaptureCalls{}; }
};

// A capture right after a paint sees the paint, also where GDI batches the copy: the capture
// reads the bitmap's bits directly, and a stale strip would make the acceptance test miss the
// tab and drop the scan.
TEST_F(WineForegroundWindow, ACaptureSeesWhatWasPaintedJustBefore) {
  auto windows = create_system_foreground_windows();
  const auto root = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window_));
  for (const bool batching : {false, true}) {
    SCOPED_TRACE(batching ? "GDI batches the copy" : "Wine's GDI");
    // Filled only in the second pass. It is destroyed at the end of that pass, which also undoes
    // the redirection if an assertion leaves the test early.
    std::optional<BatchingGdi> stand_in;
    if (batching) stand_in.emplace();
    // RU Zadar's tab underline, then another colour over it: each capture sees the newest.
    for (const COLORREF colour : {RGB(0xA0, 0x40, 0xE0), RGB(0x20, 0xA0, 0x30)}) {
      HDC dc = ::GetDC(window_);
      ASSERT_NE(dc, nullptr);
      HBRUSH brush = ::CreateSolidBrush(colour);
      // The painted strip covers the captured part, which spans x from 10 to 167 and y from 10 to
      // 35.
      const RECT strip{0, 0, 320, 40};
      ::FillRect(dc, &strip, brush);
      ::ReleaseDC(window_, dc);
      ::DeleteObject(brush);
      const auto pixels = windows->capture_client(root, 10, 10, 157, 25);
      ASSERT_TRUE(pixels.has_value());
      ASSERT_EQ(pixels->size(), 157u * 25u * 4u);
      if (!batching && (*pixels)[2] == 0x12) {
        VELKANO_SKIP_UNDER_WINE("BitBlt from a window's DC", "the null display driver keeps no painted pixels");
      }
      for (std::size_t i = 0; i < pixels->size(); i += 4) {
        ASSERT_EQ((*pixels)[i], GetBValue(colour)) << "blue at byte " << i;
        ASSERT_EQ((*pixels)[i + 1], GetGValue(colour)) << "green at byte " << i;
        ASSERT_EQ((*pixels)[i + 2], GetRValue(colour)) << "red at byte " << i;
      }
    }
  }
}

// Keys typed into another program's window in front reach the reader in the background.
TEST_F(WineForegroundWindow, KeysOfTheKeyboardArriveInTheBackground) {
  // The keys must not be sent before the reader listens, or the first of them would be lost.
  RunningReader reader(0x53);
  ASSERT_TRUE(wait_until([&] { return reader.ready_calls() == 1; }));
  // A scanner types a code with its shifted letters and ends it with Enter.
  const std::vector<RawKey> typed = {
      {VK_SHIFT, true}, {'W', true},  {'W', false},      {VK_SHIFT, false},
      {'7', true},      {'7', false}, {VK_RETURN, true}, {VK_RETURN, false},
  };
  // Collected first and sent in one call, since SendInput keeps the events of one call together,
  // with no other input between them.
  std::vector<INPUT> inputs;
  for (const RawKey& key : typed) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key.virtual_key;
    // Without the key-up flag an event is a press, so the shift key stays down around the letter
    // until its own release is sent.
    input.ki.dwFlags = key.down ? 0 : KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  ASSERT_EQ(::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
  // The window in front belongs to this thread and gets the same keys as messages, so its queue is
  // emptied while waiting. The wait ends at eight keys or more, and the exact count that follows
  // catches a key reported twice.
  ASSERT_TRUE(wait_until([&] {
    pump();
    return reader.keys().size() >= typed.size();
  })) << "keys typed into the window in front reach the reader";
  const auto keys = reader.keys();
  ASSERT_EQ(keys.size(), typed.size());
  for (std::size_t i = 0; i < typed.size(); ++i) {
    EXPECT_EQ(keys[i].virtual_key, typed[i].virtual_key) << i;
    EXPECT_EQ(keys[i].down, typed[i].down) << i;
  }
  EXPECT_EQ(reader.keys_at_ready(), 0u) << "no key came before the reader told that it listens";
}

}  // namespace
}  // namespace velkano::wine_test
