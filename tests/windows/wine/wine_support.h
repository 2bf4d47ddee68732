#pragma once

// What the tests of the platform layer's Windows side share: telling Wine from Windows, private
// temporary folders, the programs beside the test program, and child processes on pipes.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace velkano::wine_test {

// True when the program runs under Wine rather than on Windows.
bool running_under_wine();

// Where Wine lacks a call or implements it less strictly than Windows, the test ends here as
// skipped, naming the call and what Wine does; on Windows the check runs.
#define VELKANO_SKIP_UNDER_WINE(call, what)                                                           \
  do {                                                                                                \
    if (::velkano::wine_test::running_under_wine()) GTEST_SKIP() << "Wine: " << call << ": " << what; \
  } while (false)

// A new empty folder under the temporary folder, removed with everything in it on destruction.
class TempFolder final {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }  // UTF-8, no trailing separator
  std::string file(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

// The folder of the running test program (UTF-8, no trailing separator).
std::string program_folder();

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& text);

bool write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);  // empty when missing

// Polls `done` until it holds or `timeout` passed; the answer of the last poll.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A child process with its standard input, output and error on pipes of the test. A child that
// still runs after `hang_limit` is ended, so that a test whose streams went out of step fails
// instead of waiting for good.
class ChildProcess final {
 public:
  // Starts `command_line`; started() is false when it could not be started.
  explicit ChildProcess(const std::wstring& command_line,
                        std::chrono::milliseconds hang_limit = std::chrono::minutes(2));
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  bool write(const std::string& bytes);
  // Reads exactly `size` bytes of the child's output; false when it ended before.
  bool read_exact(std::size_t size, std::string& out);
  void close_input();
  void close_output();
  // Reads the child's error stream to its end (after the child ended or closed it).
  std::string read_all_errors();
  // The exit code after the child ended within the time-out; -1 otherwise.
  int wait_for_exit(DWORD timeout_ms = 60000);

 private:
  HANDLE process_ = nullptr;
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  HANDLE errors_ = nullptr;
  HANDLE finished_ = nullptr;  // set when the test is done with the child
  std::thread watchdog_;
};

}  // namespace velkano::wine_test
