// DPAPI protection for the current user under the program's text form.
#include "app/platform/secret_protection.h"

#include "wine_support.h"

#include <gtest/gtest.h>
#include <dpapi.h>

namespace velkano::wine_test {
namespace {

using namespace velkano::platform;

TEST(WineSecretProtection, RoundTrips) {
  // The explicit length 16 keeps both zero bytes; built from the bare literal, the string would
  // stop after "with".
  const std::vector<std::string> plains = {
      "", "session-7f3a9c", "сессия сотрудника", std::string("with\0zero bytes\0", 16), std::string(4096, 'r'),
  };
  for (const auto& plain : plains) {
    std::string error;
    const auto stored = protect_secret(plain, &error);
    ASSERT_TRUE(stored.has_value()) << error;
    EXPECT_TRUE(is_protected_secret(*stored));
    // Searching for an empty string finds it at position 0, which would fail the check, so the
    // empty case looks for a byte the stored text should not hold.
    EXPECT_EQ(stored->find(plain.empty() ? "\x01" : plain), std::string::npos) << "never in the clear";
    EXPECT_EQ(unprotect_secret(*stored), plain);
  }
  EXPECT_EQ(secret_key_file_path(), "") << "no key file of our own on Windows";
}

TEST(WineSecretProtection, RefusesWhatIsNotAProtectedValue) {
  const std::string good = *protect_secret("refresh-token");
  struct Case {
    const char* name;
    std::string stored;
  };
  // The "another prefix" case puts a different prefix before the body of a good value; sizeof
  // counts the ending NUL, hence the - 1. "Cut short" drops 8 characters, two whole base64 groups,
  // so the length alone does not give the cut away.
  const std::vector<Case> cases = {
      {"a plain value of an earlier version", "refresh-token"},
      {"the prefix alone", SECRET_PREFIX},
      {"another prefix", "vlk-protected:2:" + good.substr(sizeof(SECRET_PREFIX) - 1)},
      {"not base64", std::string(SECRET_PREFIX) + "!!!!"},
      {"cut short", good.substr(0, good.size() - 8)},
      {"far too long", std::string(SECRET_PREFIX) + std::string(100000, 'A')},
  };
  for (const auto& c : cases) EXPECT_EQ(unprotect_secret(c.stored), std::nullopt) << c.name;
}

// Seals with the system directly: what another program (or another entropy) protected.
std::string seal_without_our_entropy(const std::string& plain) {
  // CryptProtectData takes a non-const pointer but only reads the input, which is why the const is
  // cast away.
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  // The third argument, the entropy, is null. With UI forbidden the call fails instead of
  // prompting.
  if (!::CryptProtectData(&in, L"other", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
  // The system allocates the output, so it is copied before LocalFree releases it.
  std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  return sealed;
}

TEST(WineSecretProtection, ASealOfAnotherProgramDoesNotOpen) {
  const std::string sealed = seal_without_our_entropy("foreign");
  // An empty result means sealing failed; going on would test the refusal of empty input instead.
  ASSERT_FALSE(sealed.empty());
  const auto opened = detail::open_bytes(sealed);
  if (opened.has_value()) {
    VELKANO_SKIP_UNDER_WINE("CryptUnprotectData", "opens a blob sealed without the program's entropy");
  }
  // Reached on Windows in either case, so a blob that opened there fails the test instead of
  // skipping it.
  EXPECT_EQ(opened, std::nullopt);
}

TEST(WineSecretProtection, AFlippedByteDoesNotOpen) {
  // The raw sealed bytes are used, without the text form. XOR with 1 changes a byte whatever its
  // value, and the length stays the same.
  auto sealed = detail::seal_bytes("tamper me", nullptr);
  ASSERT_TRUE(sealed.has_value());
  (*sealed)[sealed->size() / 2] = static_cast<char>((*sealed)[sealed->size() / 2] ^ 0x01);
  const auto opened = detail::open_bytes(*sealed);
  if (opened.has_value()) {
    VELKANO_SKIP_UNDER_WINE("CryptUnprotectData", "opens a blob with a flipped byte (no integrity check)");
  }
  EXPECT_EQ(opened, std::nullopt);
}

}  // namespace
}  // namespace velkano::wine_test
