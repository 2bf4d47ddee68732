#include "app/platform/print_spooler.h"

#include <cups/cups.h>

namespace velkano::platform {

namespace {

// Owns the destination list that cupsGetDests2 hands out.
class DestList final {
 public:
  DestList() { count_ = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests_); }
  ~DestList() { cupsFreeDests(count_, dests_); }
  DestList(const DestList&) = delete;
  DestList& operator=(const DestList&) = delete;

  int count() const { return count_; }
  const cups_dest_t& at(int i) const { return dests_[i]; }

 private:
  int count_ = 0;
  cups_dest_t* dests_ = nullptr;
};

std::string last_cups_error(const char* what) {
  const char* reason = cupsLastErrorString();
  return std::string(what) + ": " + (reason && *reason ? reason : "ошибка CUPS");
}

// CUPS addresses a saved instance as "printer/instance"; jobs go to the printer itself.
std::string queue_of(const std::string& printer) { return printer.substr(0, printer.find('/')); }

// A raw job on this thread's default connection: created, its one document started; the data
// travels in the document's request.
class CupsRawDocument final : public RawPrintDocument {
 public:
  CupsRawDocument(const std::string& printer, const std::string& name) : queue_(queue_of(printer)) {
    job_ = cupsCreateJob(CUPS_HTTP_DEFAULT, queue_.c_str(), name.c_str(), 0, nullptr);
    if (job_ == 0) throw SpoolerError(last_cups_error("Принтер не принял задание"));
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue_.c_str(), job_, name.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
      const std::string error = last_cups_error("Принтер не начал документ");
      cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), job_, 0);
      throw SpoolerError(error);
    }
    document_open_ = true;
  }
  CupsRawDocument(const CupsRawDocument&) = delete;
  CupsRawDocument& operator=(const CupsRawDocument&) = delete;

  ~CupsRawDocument() override {
    if (!document_open_) return;
    // The request must be completed before the connection can carry the cancel.
    cupsFinishDocument(CUPS_HTTP_DEFAULT, queue_.c_str());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), job_, 0);
  }

  std::size_t write(const std::uint8_t* data, std::size_t size) override {
    if (!document_open_) throw SpoolerError("Документ печати уже закрыт");
    if (size == 0) return 0;
    // CUPS takes a buffer whole or fails.
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(data), size) != HTTP_STATUS_CONTINUE) {
      throw SpoolerError(last_cups_error("Принтер не принял данные"));
    }
    return size;
  }

  void finish() override {
    if (!document_open_) throw SpoolerError("Документ печати уже закрыт");
    document_open_ = false;
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue_.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
      const std::string error = last_cups_error("Принтер не завершил задание");
      cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), job_, 0);
      throw SpoolerError(error);
    }
  }

 private:
  std::string queue_;
  int job_ = 0;
  bool document_open_ = false;
};

std::string dest_name(const cups_dest_t& dest) {
  std::string name = dest.name ? dest.name : "";
  // An instance is a printer with saved options; CUPS addresses it as "printer/instance".
  if (dest.instance && *dest.instance) name += std::string("/") + dest.instance;
  return name;
}

class CupsSpooler final : public PrintSpooler {
 public:
  std::vector<std::string> enumerate_printers() override {
    DestList dests;
    // No destination is either an empty spooler or a spooler that did not answer; only the
    // second is a failure.
    if (dests.count() == 0 && cupsLastError() >= IPP_STATUS_ERROR_BAD_REQUEST) {
      const char* reason = cupsLastErrorString();
      throw SpoolerError(std::string("Служба печати недоступна: ") + (reason ? reason : "ошибка CUPS"));
    }
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(dests.count()));
    for (int i = 0; i < dests.count(); ++i) names.push_back(dest_name(dests.at(i)));
    return names;
  }

  std::optional<std::string> default_printer() override {
    DestList dests;
    for (int i = 0; i < dests.count(); ++i) {
      if (dests.at(i).is_default) return dest_name(dests.at(i));
    }
    return std::nullopt;
  }

  std::optional<std::string> driver_name(const std::string& printer) override {
    const std::string queue = queue_of(printer);
    if (queue.empty()) return std::nullopt;
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
    if (!dest) return std::nullopt;
    const char* model = cupsGetOption("printer-make-and-model", dest->num_options, dest->options);
    std::optional<std::string> name;
    if (model && *model) name = model;
    cupsFreeDests(1, dest);
    return name;
  }

  std::unique_ptr<RawPrintDocument> start_raw_document(const std::string& printer,
                                                       const std::string& document_name) override {
    if (queue_of(printer).empty()) throw SpoolerError("Принтер не выбран");
    return std::make_unique<CupsRawDocument>(printer, document_name);
  }
};

}  // namespace

std::unique_ptr<PrintSpooler> create_system_print_spooler() { return std::make_unique<CupsSpooler>(); }

}  // namespace velkano::platform
