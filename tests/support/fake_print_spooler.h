#pragma once

#include "app/platform/print_spooler.h"

#include <algorithm>
#include <map>
#include <set>

namespace velkano::test_support {

// A spooler that answers what the test put into it, or fails when told to, and keeps every raw
// document it was given.
class FakePrintSpooler final : public platform::PrintSpooler {
 public:
  struct RawDocument {
    std::string printer;
    std::string name;
    std::vector<std::uint8_t> data;
    bool finished = false;
    bool closed = false;  // the printer was closed (the document object ended)
  };

  std::vector<std::string> printers;
  std::optional<std::string> default_name;
  std::optional<std::string> failure;          // enumerate_printers throws SpoolerError with this text
  std::map<std::string, std::string> drivers;  // printer -> driver name
  std::set<std::string> unopenable;            // printers that cannot be opened
  std::optional<std::size_t> write_limit;      // the most bytes one write takes
  std::vector<RawDocument> documents;
  int default_queries = 0;
  int driver_queries = 0;

  std::vector<std::string> enumerate_printers() override {
    if (failure) throw platform::SpoolerError(*failure);
    return printers;
  }
  std::optional<std::string> default_printer() override {
    ++default_queries;
    return default_name;
  }
  std::optional<std::string> driver_name(const std::string& printer) override {
    ++driver_queries;
    if (unopenable.count(printer)) return std::nullopt;
    const auto found = drivers.find(printer);
    if (found == drivers.end()) return std::nullopt;
    return found->second;
  }
  std::unique_ptr<platform::RawPrintDocument> start_raw_document(const std::string& printer,
                                                                 const std::string& name) override {
    if (unopenable.count(printer)) throw platform::SpoolerError("Не удалось открыть принтер " + printer);
    documents.push_back({printer, name, {}, false, false});
    return std::make_unique<Document>(*this, documents.size() - 1);
  }

 private:
  class Document final : public platform::RawPrintDocument {
   public:
    Document(FakePrintSpooler& spooler, std::size_t index) : spooler_(spooler), index_(index) {}
    ~Document() override { spooler_.documents[index_].closed = true; }
    std::size_t write(const std::uint8_t* data, std::size_t size) override {
      const std::size_t taken = spooler_.write_limit ? std::min(size, *spooler_.write_limit) : size;
      auto& bytes = spooler_.documents[index_].data;
      bytes.insert(bytes.end(), data, data + taken);
      return taken;
    }
    void finish() override { spooler_.documents[index_].finished = true; }

   private:
    FakePrintSpooler& spooler_;
    std::size_t index_;
  };
};

}  // namespace velkano::test_support
