// The listener's plain logic: characters of keys, the assembly of codes, the capture strip, the
// purple-underline test and the acceptance test on simulated RU Zadar windows.
#include "app/features/printing/scanner_logic.h"
#include "tests/support/simulated_desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkano::printing {
namespace {

using test_support::ru_zadar_client;
using test_support::ru_zadar_window;
using test_support::SimulatedWindows;

// Checks the scanner's decision logic without a listener thread, mostly with tables of cases whose
// times and pixels are passed in by hand. Key codes become characters, and KeyAssembler gathers
// these into a code that Enter completes. On the window side, the geometry picks a strip of the
// client area, the marker test looks for a purple run in it, and the foreground test joins both
// with the window's identity and a short-lived cache. Small helpers build key sequences and pixel
// strips, and stateful objects are made anew for each case so that nothing leaks between them.
TEST(KeyToChar, FollowsUsKeyboardPositions) {
  struct Case {
    int vk;
    bool shift;
    std::optional<char> expected;
  };
  // The pairs sit on the edges of the accepted ranges: 48 to 57 for digits, 65 to 90 for letters
  // and 96 to 105 for the keypad. The codes 47, 58, 91 and 95 lie just outside them and must give
  // no character.
  const std::vector<Case> cases = {
      {48, false, '0'},          {57, false, '9'},
      {48, true, ')'},           {49, true, '!'},
      {50, true, '@'},           {57, true, '('},
      {96, false, '0'},          {105, true, '9'},  // keypad digits ignore Shift
      {65, false, 'a'},          {90, false, 'z'},
      {65, true, 'A'},           {90, true, 'Z'},
      {106, false, '*'},         {107, false, '+'},
      {187, false, '+'},         {109, false, '-'},
      {189, false, '-'},         {110, false, '.'},
      {111, false, '/'},         {191, false, '/'},
      {13, false, std::nullopt}, {32, false, std::nullopt},
      {20, false, std::nullopt}, {112, false, std::nullopt},
      {47, false, std::nullopt}, {58, false, std::nullopt},
      {91, false, std::nullopt}, {95, false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(key_to_char(c.vk, c.shift), c.expected) << c.vk << " shift " << c.shift;
}

// One key of a typed sequence: the virtual key, Shift held, and the time it went down.
struct Stroke {
  int vk;
  bool shift;
  double at;
};

// Makes one stroke per character, the first at the start time and each next one a step later: "12"
// from 10 gives key 49 at 10.00 and key 50 at 10.01. It knows digits, lower-case letters, newline
// and backspace; another character becomes key 0. Shift applies to every stroke, Enter included,
// so upper case is asked for with the flag and not in the text.
std::vector<Stroke> typed(const std::string& text, double start, double step = 0.01, bool shift = false) {
  std::vector<Stroke> out;
  double t = start;
  for (char c : text) {
    int vk = 0;
    if (c >= '0' && c <= '9')
      vk = 48 + (c - '0');
    else if (c >= 'a' && c <= 'z')
      vk = 65 + (c - 'a');
    else if (c == '\n')
      vk = kVkEnter;
    else if (c == '\b')
      vk = kVkBackspace;
    out.push_back({vk, shift, t});
    t += step;
  }
  return out;
}

std::vector<Stroke> operator+(std::vector<Stroke> a, const std::vector<Stroke>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(KeyAssembler, ReportsEnterTerminatedCodes) {
  struct Case {
    const char* name;
    std::vector<Stroke> strokes;
    std::vector<std::string> reported;
  };
  const std::string long_code(KeyAssembler::kMaxCodeLength, '7');
  const std::string too_long(KeyAssembler::kMaxCodeLength + 1, '7');
  // The pause is measured from the previous key, not from the first one: with steps of 0.69 s the
  // six strokes run from 10 to 13.45, and the code still survives. The two length cases pin the
  // upper limit, with kMaxCodeLength characters accepted and one more refused.
  const std::vector<Case> cases = {
      {"five characters", typed("12345\n", 10), {"12345"}},
      {"four characters are no code", typed("1234\n", 10), {}},
      {"the short buffer is emptied by its Enter", typed("1234\n", 10) + typed("5\n", 10.1), {}},
      {"Enter alone", typed("\n", 10), {}},
      {"two codes in a row", typed("11111\n22222\n", 10), {"11111", "22222"}},
      {"a pause over 0.7 s drops what came before", typed("12", 10) + typed("34567\n", 10.8), {"34567"}},
      {"pauses just under 0.7 s keep it", typed("12", 10, 0.69) + typed("345\n", 11.38, 0.69), {"12345"}},
      {"a pause before Enter empties the buffer", typed("12345", 10) + typed("\n", 11), {}},
      {"Backspace removes the last character", typed("123456\b\n", 10), {"12345"}},
      {"Backspace on an empty buffer does nothing", typed("\b\b12345\n", 10), {"12345"}},
      {"Backspace can make a code too short", typed("12345\b\n", 10), {}},
      {"letters with Shift are upper case", typed("abcde\n", 10, 0.01, true), {"ABCDE"}},
      {"digits with Shift are the signs above them", typed("12345", 10, 0.01, true) + typed("\n", 10.1), {"!@#$%"}},
      {"the longest code", typed(long_code + "\n", 10, 0.001), {long_code}},
      {"a longer input is no code", typed(too_long + "\n", 10, 0.001), {}},
      {"after an over-long input the next code counts",
       typed(too_long + "\n", 10, 0.001) + typed("55555\n", 11),
       {"55555"}},
  };
  for (const Case& c : cases) {
    // A new assembler for each case, as both the buffer and the last key's time would carry over.
    KeyAssembler assembler;
    std::vector<std::string> reported;
    for (const Stroke& s : c.strokes) {
      // Every result is collected, not just the last, so a report too many fails the case as well.
      if (auto code = assembler.record_key(s.vk, s.shift, s.at)) reported.push_back(*code);
    }
    EXPECT_EQ(reported, c.reported) << c.name;
  }
}

TEST(KeyAssembler, KeypadAndSignKeysTypeTheirCharacters) {
  KeyAssembler assembler;
  std::optional<std::string> code;
  double t = 5;
  // In this order the keys type * 0 1 9 + - . / / + -, with Shift held throughout to show that it
  // changes none of them. None of these keys may complete a code, and the 0.01 s steps stay well
  // below the pause that would empty the buffer.
  for (int vk : {106, 96, 97, 105, 107, 109, 110, 111, 191, 187, 189}) {
    EXPECT_FALSE(assembler.record_key(vk, true, t += 0.01));
  }
  code = assembler.record_key(kVkEnter, false, t += 0.01);
  EXPECT_EQ(code, std::optional<std::string>("*019+-.//+-"));
}

TEST(KeyAssembler, EveryKeyDownMovesTheLastKeyTime) {
  KeyAssembler assembler;
  EXPECT_EQ(assembler.last_key_at(), 0);
  // One key for each path: a character, a key without one, Backspace, and an Enter that completes
  // nothing. The time must move even when no code results.
  for (const auto& [vk, at] :
       std::vector<std::pair<int, double>>{{49, 1.0}, {112, 2.0}, {kVkBackspace, 3.0}, {kVkEnter, 4.0}}) {
    assembler.record_key(vk, false, at);
    EXPECT_EQ(assembler.last_key_at(), at) << vk;
  }
}

TEST(CaptureGeometry, FollowsClientSizeAndDpi) {
  struct Case {
    int width, height, dpi;
    std::optional<CaptureGeometry> expected;
  };
  // The expected values are left, top, width, height and minimum run. At 96 dpi the centre is
  // (1280 + 100) / 2 - 160 = 530 and the half width 78, so columns 452 to 608 make 157, and rows
  // 52 to 76 make 25. A client 600 wide has its centre at 190 and still holds all 157 columns from
  // 112. At 10 wide the strip would end left of column 0, and at 50 high it would start below the
  // last row, so neither has a geometry.
  const std::vector<Case> cases = {
      {1280, 800, 96, CaptureGeometry{452, 52, 157, 25, 48}},
      {1280, 800, 0, CaptureGeometry{452, 52, 157, 25, 48}},   // unknown counts as 96
      {1280, 800, 72, CaptureGeometry{452, 52, 157, 25, 48}},  // below 96 counts as 96
      // 144 dpi: centre (1280 + 150) / 2 - 240 = 475, half width 117, rows 78 to 114, run 72.
      {1280, 800, 144, CaptureGeometry{358, 78, 235, 37, 72}},
      // 120 dpi: centre (1280 + 125) / 2 - 200 = 502 (cut towards 0), half 97, rows 65 to 95, run 60.
      {1280, 800, 120, CaptureGeometry{405, 65, 195, 31, 60}},
      // A narrow client cuts the strip at its right edge.
      {600, 300, 96, CaptureGeometry{112, 52, 157, 25, 48}},
      // The strip reaches 78 px right of a centre far left of a narrow client: 19 columns.
      {100, 300, 96, CaptureGeometry{0, 52, 19, 25, 48}},
      {10, 300, 96, std::nullopt},
      {1280, 50, 96, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(acceptance_capture_geometry(c.width, c.height, c.dpi), c.expected)
        << c.width << "x" << c.height << "@" << c.dpi;
  }
}

// Builds a white BGRA image, four bytes a pixel and row after row, and paints one horizontal run
// into it. The run is cut at the right edge, so it can't spill into the next row, and the alpha
// byte stays 255. The row must be below the height, as it isn't checked here.
std::vector<std::uint8_t> strip_with_run(int width, int height, int start, int run, std::array<std::uint8_t, 3> bgr,
                                         int row = 0) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4), 255);
  for (int x = start; x < start + run && x < width; ++x) {
    std::uint8_t* p = pixels.data() + (row * width + x) * 4;
    p[0] = bgr[0];
    p[1] = bgr[1];
    p[2] = bgr[2];
  }
  return pixels;
}

TEST(AcceptanceMarker, NeedsARunOfWbPurple) {
  constexpr std::array<std::uint8_t, 3> kPurple{0xFF, 0x4D, 0x9B};  // blue, green, red
  struct Case {
    const char* name;
    std::vector<std::uint8_t> pixels;
    int width, height, min_run;
    bool expected;
  };
  // Colour cases use runs of 60 pixels, 30 samples where 24 are enough, so the colour alone
  // decides. Each breaks one limit: red may reach 225 but not 226, and blue must exceed red by at
  // least 18, so 200 passes against 182 and fails against 183. With blue at 169 and red at 128 the
  // distance is ample, which leaves the floor for blue as the reason to refuse.
  const std::vector<Case> cases = {
      {"48 pixels at 96 dpi", strip_with_run(157, 25, 0, 48, kPurple, 12), 157, 25, 48, true},
      {"46 pixels at 96 dpi", strip_with_run(157, 25, 0, 46, kPurple, 12), 157, 25, 48, false},
      // Only even columns are looked at: 47 pixels give 24 samples from an even column, 23 from
      // an odd one.
      {"47 pixels from an even column", strip_with_run(157, 25, 0, 47, kPurple, 12), 157, 25, 48, true},
      {"47 pixels from an odd column", strip_with_run(157, 25, 1, 47, kPurple, 12), 157, 25, 48, false},
      {"72 pixels at 144 dpi", strip_with_run(235, 37, 100, 72, kPurple, 30), 235, 37, 72, true},
      {"70 pixels at 144 dpi", strip_with_run(235, 37, 100, 70, kPurple, 30), 235, 37, 72, false},
      {"red too low", strip_with_run(157, 25, 0, 60, {0xFF, 0x4D, 119}), 157, 25, 48, false},
      {"red too high", strip_with_run(157, 25, 0, 60, {0xFF, 0x4D, 226}), 157, 25, 48, false},
      {"red at the top of its band", strip_with_run(157, 25, 0, 60, {0xFF, 0x4D, 225}), 157, 25, 48, true},
      {"green too high", strip_with_run(157, 25, 0, 60, {0xFF, 145, 0x9B}), 157, 25, 48, false},
      {"blue too low", strip_with_run(157, 25, 0, 60, {169, 0x4D, 0x80}), 157, 25, 48, false},
      {"blue not far enough above red", strip_with_run(157, 25, 0, 60, {200, 0x4D, 183}), 157, 25, 48, false},
      {"blue just far enough above red", strip_with_run(157, 25, 0, 60, {200, 0x4D, 182}), 157, 25, 48, true},
      {"no pixels", {}, 157, 25, 48, false},
      {"too few bytes", std::vector<std::uint8_t>(157 * 25 * 4 - 1, 0), 157, 25, 48, false},
      {"zero width", strip_with_run(157, 25, 0, 60, kPurple), 0, 25, 48, false},
  };
  for (const Case& c : cases) {
    // The byte count goes in beside the dimensions: 157 x 25 pixels need 15700 bytes, and one case
    // hands over 15699. The zero-width case does contain a purple run, so its refusal comes from
    // the width.
    EXPECT_EQ(contains_wb_acceptance_marker_bgra(c.pixels.data(), c.pixels.size(), c.width, c.height, c.min_run),
              c.expected)
        << c.name;
  }
}

TEST(AcceptanceMarker, RunsDoNotCarryAcrossRows) {
  constexpr std::array<std::uint8_t, 3> kPurple{0xFF, 0x4D, 0x9B};
  // 30 purple pixels at the end of row 3 and 30 at the start of row 4: never 48 in one row.
  std::vector<std::uint8_t> pixels = strip_with_run(157, 25, 127, 30, kPurple, 3);
  const std::vector<std::uint8_t> next = strip_with_run(157, 25, 0, 30, kPurple, 4);
  // Taking the smaller byte merges the two images, since white is 255 in every channel and so
  // gives way to purple. The two runs are now 60 adjacent pixels in memory, with 15 samples in
  // each row; a count that ran on across the row end would reach 30 and wrongly pass 24.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::min(pixels[i], next[i]);
  EXPECT_FALSE(contains_wb_acceptance_marker_bgra(pixels.data(), pixels.size(), 157, 25, 48));
}

TEST(AcceptanceForeground, ReadsRuZadarsWindowInFront) {
  struct Case {
    const char* name;
    platform::ForegroundWindowInfo window;
    int underline_px;
    bool expected;
  };
  // Starts from a matching window and applies one change, so a refusal can be traced to that
  // property.
  auto window = [](auto change) {
    platform::ForegroundWindowInfo info = ru_zadar_window();
    change(info);
    return info;
  };
  // The title is compared without outer blanks and without regard to case, whereas the class name
  // must match exactly. The needed stroke grows with the dpi: 48 pixels are enough at 96 but not
  // at 144, where it takes 72.
  const std::vector<Case> cases = {
      {"acceptance tab at 96 dpi", ru_zadar_window(1280, 800, 96), 48, true},
      {"another tab at 96 dpi", ru_zadar_window(1280, 800, 96), 0, false},
      {"a short stroke at 96 dpi", ru_zadar_window(1280, 800, 96), 46, false},
      {"acceptance tab at 144 dpi", ru_zadar_window(1920, 1200, 144), 72, true},
      {"the 96 dpi stroke is too short at 144 dpi", ru_zadar_window(1920, 1200, 144), 48, false},
      {"another tab at 144 dpi", ru_zadar_window(1920, 1200, 144), 0, false},
      {"title with blanks and in upper case", window([](auto& w) { w.title = " WB PVZ "; }), 48, true},
      {"another title", window([](auto& w) { w.title = "WB PVZ 2"; }), 48, false},
      {"another class", window([](auto& w) { w.class_name = "Chrome_WidgetWin_1"; }), 48, false},
      {"the class in lower case", window([](auto& w) { w.class_name = "flutter_runner_win32_window"; }), 48, false},
      {"client 599 wide", window([](auto& w) { w.client_width = 599; }), 48, false},
      {"client 299 high", window([](auto& w) { w.client_height = 299; }), 48, false},
      {"client rectangle unknown", window([](auto& w) { w.client_known = false; }), 48, false},
  };
  for (const Case& c : cases) {
    SimulatedWindows windows;
    // Some cases share the same window and differ only in the underline, and all of them ask at
    // time 100.0, so a shared cache could answer with an earlier case's result.
    AcceptanceCache cache;
    // Keeps the drawn image at least one pixel on each side, whatever size the case's window
    // reports.
    const int width = std::max(c.window.client_width, 1);
    const int height = std::max(c.window.client_height, 1);
    windows.show(c.window, ru_zadar_client(width, height, c.window.dpi, c.underline_px));
    EXPECT_EQ(is_wb_acceptance_foreground(windows, cache, 100.0), c.expected) << c.name;
  }
}

TEST(AcceptanceForeground, NothingInFrontOrAFailedCaptureAnswersFalse) {
  SimulatedWindows windows;
  AcceptanceCache cache;
  EXPECT_FALSE(is_wb_acceptance_foreground(windows, cache, 1.0));
  windows.show(ru_zadar_window(), ru_zadar_client(1280, 800, 96, 60));
  windows.fail_captures(true);
  EXPECT_FALSE(is_wb_acceptance_foreground(windows, cache, 2.0));
  // A failed capture is not remembered: the next test captures again.
  windows.fail_captures(false);
  // Only 0.01 s has passed and the window is the same, so a remembered false would still be
  // returned here.
  EXPECT_TRUE(is_wb_acceptance_foreground(windows, cache, 2.01));
}

TEST(AcceptanceForeground, ReusesItsAnswerForAnEqualKeyWithinTheCacheTime) {
  SimulatedWindows windows;
  AcceptanceCache cache;
  windows.show(ru_zadar_window(), ru_zadar_client(1280, 800, 96, 60));
  EXPECT_TRUE(is_wb_acceptance_foreground(windows, cache, 10.0));
  EXPECT_EQ(windows.captures(), 1);

  // The operator leaves the tab; within 0.2 s and with the same last input the answer stands.
  windows.show(ru_zadar_window(), ru_zadar_client(1280, 800, 96, 0));
  // The picture no longer has an underline, so this true can only come from the cache; the
  // unchanged capture count confirms it.
  EXPECT_TRUE(is_wb_acceptance_foreground(windows, cache, 10.2));
  EXPECT_EQ(windows.captures(), 1);
  // After 0.2 s it is captured again.
  EXPECT_FALSE(is_wb_acceptance_foreground(windows, cache, 10.41));
  EXPECT_EQ(windows.captures(), 2);

  // A new input (the click on the tab) changes the key at once.
  windows.show(ru_zadar_window(), ru_zadar_client(1280, 800, 96, 60));
  // The last capture is just 0.01 s old by the next call, so it is the changed tick, not age, that
  // forces a new one.
  windows.set_last_input_tick(99);
  EXPECT_TRUE(is_wb_acceptance_foreground(windows, cache, 10.42));
  EXPECT_EQ(windows.captures(), 3);
  // So does another window of the same look.
  windows.show(ru_zadar_window(1280, 800, 96, 0x9999), ru_zadar_client(1280, 800, 96, 0));
  // The previous answer was true 0.01 s ago, and this window has no underline, so false shows that
  // the window is part of the key.
  EXPECT_FALSE(is_wb_acceptance_foreground(windows, cache, 10.43));
}

TEST(AcceptanceForeground, OnThisSystemNoWindowIsInFront) {
  // Removes any simulated desktop, so the overload without arguments has no window to look at and
  // must answer false.
  platform::set_foreground_windows(nullptr);
  EXPECT_FALSE(is_wb_acceptance_foreground());
}

}  // namespace
}  // namespace velkano::printing
