// Stands in for schtasks.exe where a test makes its folder the working folder: records its
// process id, its command line and the arguments the system's parser reads from it (UTF-8, each
// ended by a NUL byte) to the file named by VELKANO_STAND_IN_RECORD, writes a screenful to its
// output streams, then ends with the code in VELKANO_STAND_IN_EXIT, or waits for good when
// VELKANO_STAND_IN_HANG is set.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  const wchar_t* line = ::GetCommandLineW();
  std::string record = std::to_string(::GetCurrentProcessId());
  record.push_back('\0');
  record += utf8(line);
  record.push_back('\0');
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(line, &argc);
  for (int i = 1; argv != nullptr && i < argc; ++i) {
    record += utf8(argv[i]);
    record.push_back('\0');
  }
  if (argv != nullptr) ::LocalFree(argv);

  if (const wchar_t* path = ::_wgetenv(L"VELKANO_STAND_IN_RECORD"); path != nullptr) {
    // Written whole under a temporary name and renamed, so that a reader never sees half of it.
    const std::wstring partial = std::wstring(path) + L".partial";
    if (FILE* out = ::_wfopen(partial.c_str(), L"wb")) {
      std::fwrite(record.data(), 1, record.size(), out);
      std::fclose(out);
      ::MoveFileExW(partial.c_str(), path, MOVEFILE_REPLACE_EXISTING);
    }
  }
  // More than a pipe holds: a caller that captured the output in a pipe without reading it
  // would stall here.
  const std::string screenful(256 * 1024, 'x');
  std::fwrite(screenful.data(), 1, screenful.size(), stdout);
  std::fwrite(screenful.data(), 1, screenful.size(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  if (::_wgetenv(L"VELKANO_STAND_IN_HANG") != nullptr) ::Sleep(INFINITE);
  const wchar_t* code = ::_wgetenv(L"VELKANO_STAND_IN_EXIT");
  return code != nullptr ? ::_wtoi(code) : 0;
}
