// File times to the nanosecond, the copy of a file's status, and the replace-file road.
#include "app/platform/file_status.h"

#include "wine_support.h"

#include <gtest/gtest.h>

namespace velkano::wine_test {
namespace {

using platform::copy_file_status;
using platform::file_status;
using platform::replace_file;

// Checks file status and file replacement against the real file system. Each test works in its own
// temporary folder, brings files into a known state with Win32 calls and the shared helpers, and
// then compares what file_status reports afterwards. Times travel as nanoseconds since 1970 but
// are stored as FILETIME ticks of 100 ns, so a test value must be a multiple of 100 to come back
// equal.
constexpr std::int64_t kEpochTicks = 116444736000000000LL;  // 1970-01-01 in FILETIME ticks

FILETIME filetime_of_unix_ns(std::int64_t ns) {
  // Adding the epoch before the cast keeps dates before 1970 positive: -86399999999500 ns gives
  // -863999999995 ticks and ends as 116443872000000005.
  const auto ticks = static_cast<std::uint64_t>(ns / 100 + kEpochTicks);
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

bool set_times(const std::string& path, std::int64_t accessed_ns, std::int64_t modified_ns) {
  HANDLE h = ::CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const FILETIME a = filetime_of_unix_ns(accessed_ns);
  const FILETIME m = filetime_of_unix_ns(modified_ns);
  // The null creation time leaves that time unchanged. The result is kept in a variable so that
  // the handle is closed on failure too.
  const bool ok = ::SetFileTime(h, nullptr, &a, &m) != 0;
  ::CloseHandle(h);
  return ok;
}

TEST(WineFileStatus, TimesInNanosecondsSinceTheUnixEpoch) {
  struct Case {
    const char* name;
    std::int64_t modified_ns;
  };
  // The first two cases lie a single tick apart. A double near 1.7e18 moves in steps of 256, so a
  // detour through floating point would show here.
  const std::vector<Case> cases = {
      {"a write within the same second", 1700000000123456700LL},
      {"the next 100 ns tick", 1700000000123456800LL},
      {"a whole second", 1700000000000000000LL},
      {"the epoch itself", 0},
      {"before the epoch", -86400LL * 1000000000LL + 500},
  };
  TempFolder folder;
  const std::string path = folder.file("Данные ПВЗ.sqlite");
  ASSERT_TRUE(write_file(path, std::string(1234, 'x')));
  for (const auto& c : cases) {
    // The access time is set two seconds after the modification time, so mixing up the two fields
    // cannot pass.
    ASSERT_TRUE(set_times(path, c.modified_ns + 2000000000LL, c.modified_ns)) << c.name;
    const auto status = file_status(path);
    ASSERT_TRUE(status.has_value()) << c.name;
    EXPECT_EQ(status->modified_ns, c.modified_ns) << c.name;
    EXPECT_EQ(status->accessed_ns, c.modified_ns + 2000000000LL) << c.name;
    EXPECT_EQ(status->size, 1234) << c.name;
    EXPECT_TRUE(status->regular_file) << c.name;
  }
}

TEST(WineFileStatus, KindsAndTheReadOnlyFlag) {
  TempFolder folder;
  const std::string path = folder.file("file.bin");
  ASSERT_TRUE(write_file(path, "x"));
  EXPECT_EQ(file_status(path)->mode, 0666u);
  ASSERT_TRUE(::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(file_status(path)->mode, 0444u);

  // A folder does have a status and is told apart only by regular_file, whereas a missing file or
  // an empty path gives no status at all.
  const auto dir = file_status(folder.path());
  ASSERT_TRUE(dir.has_value());
  EXPECT_FALSE(dir->regular_file);
  EXPECT_FALSE(file_status(folder.file("missing.sqlite")).has_value());
  EXPECT_FALSE(file_status("").has_value());
}

TEST(WineFileStatus, CopiesTimesAndTheReadOnlyFlag) {
  TempFolder folder;
  const std::string from = folder.file("исходный.sqlite");
  const std::string to = folder.file("копия.sqlite");
  ASSERT_TRUE(write_file(from, "source"));
  ASSERT_TRUE(write_file(to, "copy"));
  // The two times differ from each other and lie in the past, so neither a swap nor the time of
  // the copy itself could match.
  ASSERT_TRUE(set_times(from, 1600000000987654300LL, 1650000000123456700LL));
  ASSERT_TRUE(::SetFileAttributesW(wide(from).c_str(), FILE_ATTRIBUTE_READONLY));

  ASSERT_TRUE(copy_file_status(from, to));
  const auto copied = file_status(to);
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(copied->modified_ns, 1650000000123456700LL);
  EXPECT_EQ(copied->accessed_ns, 1600000000987654300LL);
  EXPECT_EQ(copied->mode, 0444u);
  EXPECT_EQ(read_file(to), "copy") << "only the status is copied";

  // A writable source makes a read-only target writable again.
  ASSERT_TRUE(::SetFileAttributesW(wide(from).c_str(), FILE_ATTRIBUTE_NORMAL));
  // The target is still read-only from the first copy, so this call has to get past that flag
  // before it can clear it.
  ASSERT_TRUE(copy_file_status(from, to));
  EXPECT_EQ(file_status(to)->mode, 0666u);

  EXPECT_FALSE(copy_file_status(folder.file("missing"), to));
  EXPECT_FALSE(copy_file_status(from, folder.file("missing")));
}

TEST(WineFileStatus, ReplacesInOneStep) {
  TempFolder folder;
  const std::string target = folder.file("настройки.json");
  struct Case {
    const char* name;
    bool target_exists;
  };
  for (const Case& c : {Case{"no file of that name yet", false}, Case{"replaces the existing file", true}}) {
    // The source is written anew in each round because a successful replacement takes its name
    // away.
    const std::string from = folder.file("новые.tmp");
    ::DeleteFileW(wide(target).c_str());
    if (c.target_exists) {
      // The old text is longer on purpose: writing "new" over its start without truncating would
      // leave a tail behind.
      ASSERT_TRUE(write_file(target, "old contents, longer than the new ones"));
    }
    ASSERT_TRUE(write_file(from, "new"));
    std::string error;
    EXPECT_TRUE(replace_file(from, target, &error)) << c.name << ": " << error;
    EXPECT_EQ(read_file(target), "new") << c.name;
    EXPECT_FALSE(file_status(from).has_value()) << c.name << ": the source name is gone";
  }

  std::string error;
  EXPECT_FALSE(replace_file(folder.file("missing.tmp"), target, &error));
  EXPECT_FALSE(error.empty()) << "the system's reason travels with the failure";
  EXPECT_EQ(read_file(target), "new") << "a failed replacement leaves the target alone";
  EXPECT_FALSE(replace_file(folder.file("missing.tmp"), target)) << "no place for the reason is fine";
}

}  // namespace
}  // namespace velkano::wine_test
