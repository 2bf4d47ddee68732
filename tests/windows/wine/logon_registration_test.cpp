// Start at logon on the system: the Run value in the registry, and the task scheduler's command
// lines as the child process receives them.
#include "app/platform/logon_registration.h"
#include "app/platform/windows_command_line.h"

#include "tests/support/windows_command_line_cases.h"
#include "wine_support.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <tlhelp32.h>

namespace velkano::wine_test {
namespace {

using platform::LogonRegistration;
using platform::system_logon_registration;

constexpr char kTaskName[] = "Velkano - Dralvo";
// A value of the tests' own, so that a run on a real account leaves the program's alone.
constexpr char kValueName[] = "Velkano_Dralvo_wine_test";
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The arguments of the task scheduler as start at logon builds them.
std::vector<std::string> create_args(const std::string& logon_command) {
  // The command after /TR is itself a command line, so its quotes must survive a second round of
  // quoting. /F replaces an existing task without asking. CreateAtLogon overwrites the name at
  // index 2, so the order matters.
  return {"/Create", "/TN", kTaskName, "/SC", "ONLOGON", "/RL", "HIGHEST", "/TR", logon_command, "/F"};
}
std::vector<std::string> query_args() { return {"/Query", "/TN", kTaskName}; }
std::vector<std::string> delete_args() { return {"/Delete", "/TN", kTaskName, "/F"}; }

std::vector<std::string> split_by_system(const std::string& command_line) {
  int argc = 0;
  // The array and its strings are one block, released by a single LocalFree. A null result yields
  // an empty list, and the loop starts at 1 to leave out the program name.
  wchar_t** argv = ::CommandLineToArgvW(wide(command_line).c_str(), &argc);
  std::vector<std::string> out;
  for (int i = 1; argv != nullptr && i < argc; ++i) out.push_back(utf8(argv[i]));
  if (argv != nullptr) ::LocalFree(argv);
  return out;
}

TEST(WineWindowsCommandLine, TheSystemReadsBackEveryQuotedArgument) {
  for (const auto& c : test::windows_quoted_argument_cases()) {
    EXPECT_EQ(split_by_system("velkano.exe " + platform::join_windows_command_line({c.arg, "next"})),
              (std::vector<std::string>{c.arg, "next"}))
        << c.quoted;
  }
  const std::string logon_command = platform::quote_windows_argument("C:\\Program Files\\Velkano\\velkano.exe");
  EXPECT_EQ(split_by_system("schtasks.exe " + platform::join_windows_command_line(create_args(logon_command))),
            create_args(logon_command));
}

// The Run value, with every test's value removed again.
class WineRunValue : public ::testing::Test {
 protected:
  // Runs after a failed assertion too. The result is ignored because the test may already have
  // removed the value.
  void TearDown() override { system_logon_registration().delete_run_value(kValueName); }

  // The size counts bytes and is stored as given, so a caller can leave out the terminating zero
  // or store a type other than text.
  static bool write_raw(DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      return false;
    }
    const bool ok =
        ::RegSetValueExW(key, wide(kValueName).c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return ok;
  }
};

TEST_F(WineRunValue, WrittenReadBackAndRemoved) {
  LogonRegistration& system = system_logon_registration();
  ASSERT_TRUE(system.supported());
  // Besides quotes and Cyrillic letters, the texts cover blanks that must not be trimmed and a
  // length well beyond MAX_PATH. Each write after the first also replaces an existing value.
  const std::vector<std::string> texts = {
      "\"C:\\Program Files\\Velkano\\velkano.exe\"",
      "\"C:\\Users\\Оператор\\AppData\\Local\\Python\\pythonw.exe\" \"C:\\src\\velkano\\main.pyw\"",
      "   ",
      std::string(2000, 'v'),
  };
  for (const auto& text : texts) {
    ASSERT_TRUE(system.write_run_value(kValueName, text));
    EXPECT_EQ(system.read_run_value(kValueName), text);
  }
  EXPECT_TRUE(system.delete_run_value(kValueName));
  EXPECT_EQ(system.read_run_value(kValueName), std::nullopt);
  EXPECT_FALSE(system.delete_run_value(kValueName)) << "a missing value cannot be deleted";
}

TEST_F(WineRunValue, ValuesWrittenByOthers) {
  LogonRegistration& system = system_logon_registration();
  const std::wstring unterminated = L"C:\\v.exe";  // stored without its terminating zero
  // Eight characters make 16 bytes with no zero after them, so the reader has to take the end of
  // the text from the stored size.
  ASSERT_TRUE(write_raw(REG_SZ, unterminated.data(), static_cast<DWORD>(unterminated.size() * sizeof(wchar_t))));
  EXPECT_EQ(system.read_run_value(kValueName), "C:\\v.exe");

  const std::wstring expandable = L"%LOCALAPPDATA%\\Velkano\\velkano.exe";
  ASSERT_TRUE(
      write_raw(REG_EXPAND_SZ, expandable.c_str(), static_cast<DWORD>((expandable.size() + 1) * sizeof(wchar_t))));
  // The variable comes back unexpanded, as the text that was stored.
  EXPECT_EQ(system.read_run_value(kValueName), "%LOCALAPPDATA%\\Velkano\\velkano.exe");

  const DWORD number = 1;
  ASSERT_TRUE(write_raw(REG_DWORD, &number, sizeof number));
  EXPECT_EQ(system.read_run_value(kValueName), std::nullopt) << "a value that is no text counts as none";
}

TEST(WineLogonRegistration, ExecutablePath) {
  const std::string path = system_logon_registration().executable_path();
  EXPECT_EQ(path, program_folder() + "\\velkano_windows_tests.exe");
}

// The task scheduler is the stand-in of the stand_in folder, made the working folder: it records
// how it was called.
class WineTaskScheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    // Saved before the assertion below, since TearDown runs even when SetUp fails and needs a
    // folder to return to.
    previous_folder_ = current;
    ASSERT_TRUE(::SetCurrentDirectoryW(wide(program_folder() + "\\stand_in").c_str()));
    record_ = folder_.file("record.bin");
    ::SetEnvironmentVariableW(L"VELKANO_STAND_IN_RECORD", wide(record_).c_str());
  }
  void TearDown() override {
    ::SetCurrentDirectoryW(previous_folder_.c_str());
    // The environment belongs to the whole test process. A hang or exit code left set would reach
    // the children of later tests.
    for (const wchar_t* name : {L"VELKANO_STAND_IN_RECORD", L"VELKANO_STAND_IN_EXIT", L"VELKANO_STAND_IN_HANG"}) {
      ::SetEnvironmentVariableW(name, nullptr);
    }
  }

  // The stand-in's record: its process id, its command line, then its arguments.
  std::vector<std::string> record() const {
    std::vector<std::string> fields;
    const std::string bytes = read_file(record_);
    std::size_t start = 0;
    // Each field ends with a zero byte, so an empty argument still counts as a field, while bytes
    // after the last zero are dropped.
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
      fields.push_back(bytes.substr(start, end - start));
    }
    return fields;
  }

  TempFolder folder_;
  std::string record_;
  std::wstring previous_folder_;
};

TEST_F(WineTaskScheduler, RunsTheArgumentsAndPassesTheExitCodeOn) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
  };
  // The refused case uses a code above the range of int: 0x80041318 becomes -2147216616, which
  // must come back with all its 32 bits.
  const std::vector<Case> cases = {
      {"query, task present", query_args(), 0},
      {"query, no task", query_args(), 1},
      {"create", create_args(platform::quote_windows_argument("C:\\Program Files\\Velkano\\velkano.exe")), 0},
      {"create refused", create_args("C:\\Velkano\\velkano.exe"), static_cast<int>(0x80041318u)},
      {"create for a profile with Cyrillic letters",
       create_args(platform::quote_windows_argument("C:\\Users\\Оператор ПВЗ\\Velkano\\velkano.exe")), 0},
      {"delete", delete_args(), 0},
  };
  // The old record is deleted first, so a child that never ran cannot pass on the record of the
  // round before.
  for (const auto& c : cases) {
    ::DeleteFileW(wide(record_).c_str());
    ::SetEnvironmentVariableW(L"VELKANO_STAND_IN_EXIT", std::to_wstring(c.exit_code).c_str());
    const auto result = system_logon_registration().run_task_scheduler(c.args, 60000);
    EXPECT_TRUE(result.started) << c.name;
    EXPECT_FALSE(result.timed_out) << c.name << ": output captured and not read must not stall the child";
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
    const std::vector<std::string> fields = record();
    // Guards the accesses below, which skip the process id and the command line to reach the
    // arguments.
    ASSERT_GE(fields.size(), 2u) << c.name << ": the stand-in did not run";
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 2, fields.end()), c.args) << c.name << ": " << fields[1];
    EXPECT_EQ(fields[1].rfind("schtasks.exe ", 0), 0u) << fields[1];
  }
}

// Whether a process runs from this program file (compared without regard to case).
bool process_of_image_runs(const std::wstring& image) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is filled in first.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !found; more = ::Process32NextW(snapshot, &entry)) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    // Processes that this account may not open are passed over.
    if (process == nullptr) continue;
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    if (::QueryFullProcessImageNameW(process, 0, path, &size) && ::lstrcmpiW(path, image.c_str()) == 0) {
      DWORD code = 0;
      // A process that has ended can still be opened while someone holds a handle to it, so only
      // one without an exit code counts as running.
      found = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    }
    ::CloseHandle(process);
  }
  ::CloseHandle(snapshot);
  return found;
}

TEST_F(WineTaskScheduler, AChildThatDoesNotEndIsKilledAtTheTimeOut) {
  ::SetEnvironmentVariableW(L"VELKANO_STAND_IN_HANG", L"1");
  const auto result = system_logon_registration().run_task_scheduler(query_args(), 300);
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.exit_code, -1);
  // The full path keeps the system's own schtasks.exe from being mistaken for the child.
  const std::wstring image = wide(program_folder() + "\\stand_in\\schtasks.exe");
  // Termination completes asynchronously, so the check is repeated until the process is gone.
  EXPECT_TRUE(wait_until([&] { return !process_of_image_runs(image); })) << "the child was terminated";
}

// The system's own task scheduler with the same command lines.
TEST(WineSystemTaskScheduler, QueryOfAMissingTask) {
  const auto result =
      system_logon_registration().run_task_scheduler({"/Query", "/TN", "Velkano - no such task (wine test)"}, 60000);
  ASSERT_TRUE(result.started);
  ASSERT_FALSE(result.timed_out);
  // Exit code 0 means the task was found, which cannot be right for this name. Outside Wine it
  // goes on to the check below and fails there.
  if (result.exit_code == 0) {
    VELKANO_SKIP_UNDER_WINE("schtasks.exe /Query", "not implemented: answers 0 (\"task exists\") for any name");
  }
  EXPECT_NE(result.exit_code, 0);
}

TEST(WineSystemTaskScheduler, CreateAtLogon) {
  const std::string name = "Velkano - Dralvo (wine test)";
  // The blank in the file name makes the inner quotes necessary.
  std::vector<std::string> args = create_args(platform::quote_windows_argument(program_folder() + "\\v e.exe"));
  args[2] = name;
  const auto created = system_logon_registration().run_task_scheduler(args, 60000);
  ASSERT_TRUE(created.started);
  if (created.exit_code != 0) {
    VELKANO_SKIP_UNDER_WINE("schtasks.exe /Create /SC ONLOGON",
                            "only task XML (/XML) is implemented, exit code " << created.exit_code);
    GTEST_SKIP() << "the run level HIGHEST needs an elevated account, exit code " << created.exit_code;
  }
  // These are expectations, not assertions, so the task is deleted even if the query before it
  // fails. The last query confirms that it is gone.
  EXPECT_EQ(system_logon_registration().run_task_scheduler({"/Query", "/TN", name}, 60000).exit_code, 0);
  EXPECT_EQ(system_logon_registration().run_task_scheduler({"/Delete", "/TN", name, "/F"}, 60000).exit_code, 0);
  EXPECT_NE(system_logon_registration().run_task_scheduler({"/Query", "/TN", name}, 60000).exit_code, 0);
}

}  // namespace
}  // namespace velkano::wine_test
