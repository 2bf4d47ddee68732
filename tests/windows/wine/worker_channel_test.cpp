// The worker channel's framed bytes across real pipes to a child process on its standard streams.
#include "wine_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkano::wine_test {
namespace {

std::wstring child_command(const char* mode) {
  // The quotes keep a program folder with spaces in one argument.
  return L"\"" + wide(program_folder()) + L"\\velkano_wine_child.exe\" " + wide(mode);
}

std::string frame(const std::string& payload) {
  const auto size = static_cast<std::uint32_t>(payload.size());
  std::string out;
  // The length goes first as four bytes, lowest byte first: a payload of 258 bytes starts with 02
  // 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((size >> shift) & 0xFF));
  return out + payload;
}

std::string every_byte_value() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

TEST(WineWorkerChannel, FramesCrossThePipesUnchanged) {
  struct Case {
    const char* name;
    std::string payload;
  };
  std::string large(3 * 1024 * 1024 + 17, '\0');
  // i * 131 alone repeats every 256 bytes. The shifted term changes every 512, so byte 0 is 0 but
  // byte 512 is 1, and a lost or doubled block shows up.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 131) ^ (i >> 9));
  const std::vector<Case> cases = {
      {"empty", ""},
      {"line feed alone", "\n"},
      {"carriage return and line feed", "a\r\nb\r\n"},
      {"0x1A, the text end of file", std::string("\x1A", 1)},
      {"0x1A before more bytes", std::string("\x1A\x00\x1A\r\n", 5)},
      {"every byte value", every_byte_value()},
      {"larger than a pipe's buffer", large},
  };
  // One child serves all cases, so a byte too many or too few in one echo also upsets the frames
  // after it.
  ChildProcess child(child_command("echo"));
  ASSERT_TRUE(child.started());
  for (const auto& c : cases) {
    // The whole frame is written before any echo is read. The child must therefore take in a large
    // frame before answering, or both sides would block on full pipes until the watchdog steps in.
    ASSERT_TRUE(child.write(frame(c.payload))) << c.name;
    std::string echoed;
    ASSERT_TRUE(child.read_exact(4 + c.payload.size(), echoed)) << c.name << ": the child ended";
    // A plain comparison keeps a mismatch from printing megabytes.
    EXPECT_TRUE(echoed == frame(c.payload)) << c.name << ": the bytes changed on the way";
  }
  child.close_input();
  EXPECT_EQ(child.wait_for_exit(), 0) << "the worker ends when its input closes";
  std::string rest;
  EXPECT_FALSE(child.read_exact(1, rest)) << "nothing but frames on the channel, got: " << rest;
  const std::string errors = child.read_all_errors();
  EXPECT_NE(errors.find("stray printf"), std::string::npos) << "stray output goes to the error stream";
  EXPECT_NE(errors.find("stray cout"), std::string::npos) << "stray output goes to the error stream";
}

TEST(WineWorkerChannel, WritingAfterTheReaderIsGoneFails) {
  ChildProcess child(child_command("write-until-closed"));
  ASSERT_TRUE(child.started());
  std::string first;
  // Getting the first 4096 bytes proves the child was writing successfully before the pipe closes.
  ASSERT_TRUE(child.read_exact(4096, first));
  EXPECT_EQ(first, std::string(4096, '\x1A'));
  // This is the only read end, since make_pipe keeps the child from inheriting it, so closing it
  // makes the child's writes fail.
  child.close_output();
  EXPECT_EQ(child.wait_for_exit(), 7) << "write_all answers false once the reader closed the pipe";
}

}  // namespace
}  // namespace velkano::wine_test
