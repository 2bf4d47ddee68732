#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velkano::platform {

class SpoolerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One raw document on its way to a printer: the printer is open and a document of data type
// RAW with its one page has been started. Destroying it closes the printer on every path; a
// document that was not finished is cancelled on every system (Windows: AbortPrinter; CUPS: the
// document's request is broken off and the job cancelled), so none of its bytes are printed: a
// TSPL job cut short would make the printer take the next job's bytes as raster.
class RawPrintDocument {
 public:
  virtual ~RawPrintDocument() = default;

  // Hands the bytes to the spooler and returns how many it took (it may take fewer). Throws
  // SpoolerError when the write fails.
  virtual std::size_t write(const std::uint8_t* data, std::size_t size) = 0;

  // Ends the page and the document, which the spooler then prints. Throws SpoolerError.
  virtual void finish() = 0;
};

// IPP job attributes of a submitted document, name and value (CUPS: job options).
using JobOptions = std::vector<std::pair<std::string, std::string>>;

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

  // Driver prints. Where the system's print path renders a driver print into a document that
  // the spooler then takes as a job of its own (CUPS: a PDF), Qt hands it over without looking
  // at the spooler's answer, so a refused job would pass for printed. There this is true: the
  // program renders into a file of its own and submits it with submit_rendered_document. On
  // Windows Qt's engine gives the pages to the driver itself, and a document the spooler
  // refuses fails when painting begins.
  virtual bool submits_rendered_documents() const { return false; }

  // Submits a rendered document (the file at `path`, UTF-8) to the printer as one job named
  // `document_name`, with the job options, and returns once the spooler has accepted the whole
  // document. Throws SpoolerError when the printer refuses the job or the document; a job that
  // was created and not accepted whole is cancelled.
  virtual void submit_rendered_document(const std::string& printer, const std::string& document_name,
                                        const std::string& path, const JobOptions& options) {
    static_cast<void>(document_name);
    static_cast<void>(path);
    static_cast<void>(options);
    throw SpoolerError("Принтер " + printer + " не принимает готовые документы");
  }
};

// The spooler of this system.
std::unique_ptr<PrintSpooler> create_system_print_spooler();

// The process's spooler: the system's, unless one was set (tests set a fake). Setting nullptr
// restores the system's. Set before any thread uses the spooler.
PrintSpooler& print_spooler();
void set_print_spooler(std::unique_ptr<PrintSpooler> spooler);

}  // namespace velkano::platform
