/*
 * Answers each request with a fixed refusal, so a caller that never asks supported() still gets an
 * ordinary failure; only the executable's path is really looked up.
 */
#include "app/platform/logon_registration.h"

#include <filesystem>

namespace velkano::platform {

namespace {

// No task scheduler and no Run key here: start at logon is not offered.
class UnsupportedLogonRegistration final : public LogonRegistration {
 public:
  bool supported() const override { return false; }
  RunResult run_task_scheduler(const std::vector<std::string>&, int) override { return {}; }
  std::optional<std::string> read_run_value(const std::string&) override { return std::nullopt; }
  bool write_run_value(const std::string&, const std::string&) override { return false; }
  bool delete_run_value(const std::string&) override { return false; }
  std::string executable_path() const override {
    std::error_code ec;
    // On Linux this link leads to the running binary. The error_code overload keeps a failed
    // lookup from throwing; the caller then gets an empty string.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
  }
};

}  // namespace

LogonRegistration& system_logon_registration() {
  static UnsupportedLogonRegistration instance;
  return instance;
}

}  // namespace velkano::platform
