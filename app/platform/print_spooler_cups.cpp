#include "app/platform/print_spooler.h"

#include <cups/cups.h>

#include <fstream>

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

// One job on a connection of its own: created, its one document started and its data sent in
// the document's request. Until finish() has succeeded the job is unfinished, and ending it then
// breaks the request off by closing the connection, so that the scheduler discards the partial
// document, and cancels the job: completing the request first would let the job start printing
// before the cancel arrives.
class CupsJob final {
 public:
  CupsJob(const std::string& printer, const std::string& name, const char* format, const JobOptions& options)
      : queue_(queue_of(printer)) {
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!http_) throw SpoolerError(last_cups_error("Служба печати недоступна"));
    cups_option_t* cups_options = nullptr;
    int count = 0;
    for (const auto& [key, value] : options) count = cupsAddOption(key.c_str(), value.c_str(), count, &cups_options);
    job_ = cupsCreateJob(http_, queue_.c_str(), name.c_str(), count, cups_options);
    cupsFreeOptions(count, cups_options);
    if (job_ == 0) {
      const std::string error = last_cups_error("Принтер не принял задание");
      httpClose(http_);
      http_ = nullptr;
      throw SpoolerError(error);
    }
    if (cupsStartDocument(http_, queue_.c_str(), job_, name.c_str(), format, 1) != HTTP_STATUS_CONTINUE) {
      const std::string error = last_cups_error("Принтер не начал документ");
      abandon();
      throw SpoolerError(error);
    }
  }
  CupsJob(const CupsJob&) = delete;
  CupsJob& operator=(const CupsJob&) = delete;
  ~CupsJob() { abandon(); }

  bool open() const { return http_ != nullptr; }

  void write(const std::uint8_t* data, std::size_t size) {
    if (!http_) throw SpoolerError("Документ печати уже закрыт");
    if (cupsWriteRequestData(http_, reinterpret_cast<const char*>(data), size) != HTTP_STATUS_CONTINUE) {
      const std::string error = last_cups_error("Принтер не принял данные");
      abandon();
      throw SpoolerError(error);
    }
  }

  void finish() {
    if (!http_) throw SpoolerError("Документ печати уже закрыт");
    if (cupsFinishDocument(http_, queue_.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
      const std::string error = last_cups_error("Принтер не завершил задание");
      abandon();
      throw SpoolerError(error);
    }
    httpClose(http_);
    http_ = nullptr;
  }

 private:
  void abandon() {
    if (!http_) return;
    httpClose(http_);
    http_ = nullptr;
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), job_, 0);
  }

  std::string queue_;
  http_t* http_ = nullptr;
  int job_ = 0;
};

class CupsRawDocument final : public RawPrintDocument {
 public:
  CupsRawDocument(const std::string& printer, const std::string& name) : job_(printer, name, CUPS_FORMAT_RAW, {}) {}

  std::size_t write(const std::uint8_t* data, std::size_t size) override {
    if (!job_.open()) throw SpoolerError("Документ печати уже закрыт");
    if (size == 0) return 0;
    // CUPS takes a buffer whole or fails.
    job_.write(data, size);
    return size;
  }

  void finish() override { job_.finish(); }

 private:
  CupsJob job_;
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
    // second is a failure. A scheduler without a queue answers "No destinations added." with
    // "not found": that is the empty list.
    const ipp_status_t answer = cupsLastError();
    if (dests.count() == 0 && answer >= IPP_STATUS_ERROR_BAD_REQUEST && answer != IPP_STATUS_ERROR_NOT_FOUND) {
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

  bool submits_rendered_documents() const override { return true; }

  void submit_rendered_document(const std::string& printer, const std::string& document_name, const std::string& path,
                                const JobOptions& options) override {
    if (queue_of(printer).empty()) throw SpoolerError("Принтер не выбран");
    std::ifstream file(path, std::ios::binary);
    if (!file) throw SpoolerError("Не удалось открыть документ печати");
    // Typed by the scheduler, as a file printed with lp would be.
    CupsJob job(printer, document_name, CUPS_FORMAT_AUTO, options);
    std::vector<char> chunk(64 * 1024);
    while (file) {
      file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      const std::streamsize got = file.gcount();
      if (got > 0) job.write(reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::size_t>(got));
    }
    if (!file.eof()) throw SpoolerError("Не удалось прочитать документ печати");
    job.finish();
  }
};

}  // namespace

std::unique_ptr<PrintSpooler> create_system_print_spooler() { return std::make_unique<CupsSpooler>(); }

}  // namespace velkano::platform
