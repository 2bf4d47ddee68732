/*
 * Gives the Windows tests UTF-8 strings on top of the wide system calls, scratch folders and
 * files, and child processes on pipes. Paths stay UTF-8 in the tests and pass through wide() just
 * before a system or file call. A ChildProcess owns the test's pipe ends, the process handle and a
 * watchdog thread that ends a hung child. The watchdog uses the process and event handles, so it
 * must be joined before they are closed.
 */
#include "wine_support.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace velkano::wine_test {

// Wine's ntdll exports wine_get_version and the one of Windows does not, so the export's presence
// tells them apart.
bool running_under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring wide(const std::string& text) {
  // The system call fails on a length of 0, so empty text returns early. Otherwise the first call
  // measures and the second fills; passing the length keeps zero bytes inside the text. The 8
  // UTF-8 bytes of "ключ" become 4 wide characters.
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  wchar_t base[MAX_PATH + 1] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
  std::wstring folder(base, n);
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  // The process id separates test programs running at once, and the counter separates folders
  // within one of them. Process ids are reused, so a folder left by an earlier run is removed
  // first.
  folder += L"\\velkano_wine_" + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(counter++);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  path_ = utf8(folder);
}

TempFolder::~TempFolder() {
  // Read-only files left by a test would stop the removal.
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(wide(path_), ec)) {
    ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  // The error_code form reports a failed removal in ec; the throwing form would end the program
  // from a destructor.
  std::filesystem::remove_all(wide(path_), ec);
}

std::string program_folder() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  // Cuts at the last separator and drops it too: "C:\t\tests.exe" gives "C:\t".
  return utf8(buffer.substr(0, buffer.find_last_of(L"\\/")));
}

bool write_file(const std::string& path, const std::string& bytes) {
  // Binary mode keeps a line feed from being written as a carriage return and line feed.
  std::ofstream out(std::filesystem::path(wide(path)), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string read_file(const std::string& path) {
  std::ifstream in(std::filesystem::path(wide(path)), std::ios::binary);
  std::ostringstream text;
  // A missing file inserts nothing, so the caller cannot tell it from an empty one.
  text << in.rdbuf();
  return text.str();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // One last poll counts a condition that came true during the final sleep.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

namespace {

// A pipe whose child end is inheritable and whose test end is not.
bool make_pipe(HANDLE& child_end, HANDLE& test_end, bool child_reads) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &sa, 0)) return false;
  child_end = child_reads ? read_end : write_end;
  // If the child inherited the write end of its own input, it would keep that pipe open itself and
  // never see the end of input after close_input().
  test_end = child_reads ? write_end : read_end;
  ::SetHandleInformation(test_end, HANDLE_FLAG_INHERIT, 0);
  return true;
}

void close_handle(HANDLE& handle) {
  if (handle != nullptr) ::CloseHandle(handle);
  // Clearing the handle makes a second close harmless, as when the destructor follows
  // close_input().
  handle = nullptr;
}

}  // namespace

ChildProcess::ChildProcess(const std::wstring& command_line, std::chrono::milliseconds hang_limit) {
  HANDLE child_in = nullptr;
  HANDLE child_out = nullptr;
  HANDLE child_err = nullptr;
  if (!make_pipe(child_in, input_, true) || !make_pipe(child_out, output_, false) ||
      !make_pipe(child_err, errors_, false)) {
    return;
  }
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = child_in;
  si.hStdOutput = child_out;
  si.hStdError = child_err;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  std::wstring line = command_line;
  if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
    process_ = pi.hProcess;
    ::CloseHandle(pi.hThread);
    finished_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const auto limit = static_cast<DWORD>(hang_limit.count());
    // Ending the child also closes its pipe ends, which frees a test blocked in a read or write.
    // Exit code 99 marks this case.
    watchdog_ = std::thread([this, limit] {
      if (::WaitForSingleObject(finished_, limit) == WAIT_TIMEOUT) ::TerminateProcess(process_, 99);
    });
  }
  // The test's copies must go, or its own open write ends would keep reads from ever seeing the
  // end of the child's output.
  close_handle(child_in);
  close_handle(child_out);
  close_handle(child_err);
}

ChildProcess::~ChildProcess() {
  if (watchdog_.joinable()) {
    ::SetEvent(finished_);
    watchdog_.join();
  }
  close_handle(finished_);
  close_input();
  close_output();
  // A child still running at this point gets no grace period: the wait of 0 only asks, and the
  // child is ended with code 1.
  if (process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) ::TerminateProcess(process_, 1);
  close_handle(errors_);
  close_handle(process_);
}

bool ChildProcess::write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!::WriteFile(input_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr)) {
      return false;
    }
    done += written;
  }
  return true;
}

bool ChildProcess::read_exact(std::size_t size, std::string& out) {
  out.assign(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    DWORD got = 0;
    // A pipe read returns whatever has arrived, so the loop gathers the pieces. On an early end,
    // out keeps only the bytes received.
    if (!::ReadFile(output_, out.data() + done, static_cast<DWORD>(size - done), &got, nullptr) || got == 0) {
      out.resize(done);
      return false;
    }
    done += got;
  }
  return true;
}

void ChildProcess::close_input() { close_handle(input_); }
void ChildProcess::close_output() { close_handle(output_); }

std::string ChildProcess::read_all_errors() {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (errors_ != nullptr && ::ReadFile(errors_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    text.append(buffer, got);
  }
  return text;
}

int ChildProcess::wait_for_exit(DWORD timeout_ms) {
  if (process_ == nullptr || ::WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  ::GetExitCodeProcess(process_, &code);
  return static_cast<int>(code);
}

}  // namespace velkano::wine_test
