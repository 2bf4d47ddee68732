#pragma once

#include "app/platform/print_spooler.h"

namespace velkano::test_support {

// A spooler that answers what the test put into it, or fails when told to.
class FakePrintSpooler final : public platform::PrintSpooler {
 public:
  std::vector<std::string> printers;
  std::optional<std::string> default_name;
  std::optional<std::string> failure;  // enumerate_printers throws SpoolerError with this text

  std::vector<std::string> enumerate_printers() override {
    if (failure) throw platform::SpoolerError(*failure);
    return printers;
  }
  std::optional<std::string> default_printer() override { return default_name; }
};

}  // namespace velkano::test_support
