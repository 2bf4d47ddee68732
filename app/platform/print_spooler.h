#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkano::platform {

// The system's print spooler as far as the program uses it to choose a printer: enumeration of
// the printers, the default printer and a printer's driver. Texts are UTF-8. On Windows this is winspool, elsewhere
// CUPS. Enumeration can block its caller for a long time (network printers), so the program
// runs it only in a worker process.
class PrintSpooler {
 public:
  virtual ~PrintSpooler() = default;

  // Names of the local printers and of the printer connections, as the system reports them
  // (unchanged, in its order). Throws SpoolerError when the spooler cannot be asked.
  virtual std::vector<std::string> enumerate_printers() = 0;

  // The default printer's name; no value when there is none or it cannot be read.
  virtual std::optional<std::string> default_printer() = 0;

  // The printer's driver name (on CUPS its make and model); no value when the printer cannot be
  // opened or names no driver.
  virtual std::optional<std::string> driver_name(const std::string& printer) {
    static_cast<void>(printer);
    return std::nullopt;
  }
};

class SpoolerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The spooler of this system.
std::unique_ptr<PrintSpooler> create_system_print_spooler();

// The process's spooler: the system's, unless one was set (tests set a fake). Setting nullptr
// restores the system's. Set before any thread uses the spooler.
PrintSpooler& print_spooler();
void set_print_spooler(std::unique_ptr<PrintSpooler> spooler);

}  // namespace velkano::platform
