#pragma once

// Arguments and their quoted form by the Windows command-line rules. The test of the quoting
// here and the test under Wine (which splits the joined line with the system's own parser) both
// read this table.

#include <string>
#include <vector>

namespace velkano::test {

struct QuotedArgumentCase {
  std::string arg;
  std::string quoted;
};

inline const std::vector<QuotedArgumentCase>& windows_quoted_argument_cases() {
  static const std::vector<QuotedArgumentCase> cases = {
      {"C:\\Velkano\\velkano.exe", "C:\\Velkano\\velkano.exe"},
      {"C:\\Program Files\\Velkano\\velkano.exe", "\"C:\\Program Files\\Velkano\\velkano.exe\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir with blank\\", "\"C:\\dir with blank\\\\\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
      {"no\\trailing\\", "no\\trailing\\"},
      {"C:\\Пользователи\\Оператор ПВЗ\\velkano.exe", "\"C:\\Пользователи\\Оператор ПВЗ\\velkano.exe\""},
  };
  return cases;
}

}  // namespace velkano::test
