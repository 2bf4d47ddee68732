#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkano::platform {

class SpoolerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One raw document on its way to a printer: the printer is open and a document of data type
// RAW with its one page has been started. Destroying it ends whatever was started (on CUPS an
// unfinished job is cancelled) and closes the printer, on every path.
class RawPrintDocument {
 public:
  virtual ~RawPrintDocument() = default;

  // Hands the bytes to the spooler and returns how many it took (it may take fewer). Throws
  // SpoolerError when the write fails.
  virtual std::size_t write(const std::uint8_t* data, std::size_t size) = 0;

  // Ends the page and the document, which the spooler then prints. Throws SpoolerError.
  virtual void finish() = 0;
};

// The system's print spooler as far as the program uses it: enumeration of the printers, the
// default printer, a printer's driver name and raw documents. Texts are UTF-8. On Windows this
// is winspool, elsewhere CUPS. Enumeration can block its caller for a long time (network
// printers), so the program runs it only in a worker process.
class PrintSpooler {
 public:
  virtual ~PrintSpooler() = default;

  // Names of the local printers and of the printer connections, as the system reports them
  // (unchanged, in its order). Throws SpoolerError when the spooler cannot be asked.
  virtual std::vector<std::string> enumerate_printers() = 0;

  // The default printer's name; no value when there is none or it cannot be read.
  virtual std::optional<std::string> default_printer() = 0;

  // The name of the printer's driver (Windows: the driver of its level-2 information; CUPS: its
  // make and model; a printer instance "printer/instance" has its printer's); no value when the
  // printer cannot be opened or read or names no driver.
  virtual std::optional<std::string> driver_name(const std::string& printer) {
    static_cast<void>(printer);
    return std::nullopt;
  }

  // Opens the printer and starts a raw document (data type RAW, no output file) with that name
  // and its page. Throws SpoolerError when the printer cannot be opened or the document or page
  // is refused.
  // (A spooler without raw documents, such as a test's double for enumeration, refuses.)
  virtual std::unique_ptr<RawPrintDocument> start_raw_document(const std::string& printer,
                                                               const std::string& document_name) {
    static_cast<void>(document_name);
    throw SpoolerError("Принтер " + printer + " не принимает raw-документы");
  }
};

// The spooler of this system.
std::unique_ptr<PrintSpooler> create_system_print_spooler();

// The process's spooler: the system's, unless one was set (tests set a fake). Setting nullptr
// restores the system's. Set before any thread uses the spooler.
PrintSpooler& print_spooler();
void set_print_spooler(std::unique_ptr<PrintSpooler> spooler);

}  // namespace velkano::platform
