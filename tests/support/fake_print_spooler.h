#pragma once

#include "app/platform/print_spooler.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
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

// A spooler that hangs: each enumeration waits, on the thread that asked, until the test lets it
// answer `printers`, and counts as begun from the moment it was asked. Let go of it (release())
// before a pool that may still run one of its enumerations ends, since such a pool waits for it.
class HeldPrintSpooler final : public platform::PrintSpooler {
 public:
  explicit HeldPrintSpooler(std::vector<std::string> printers = {"Label_1"}) : printers_(std::move(printers)) {}
  ~HeldPrintSpooler() override { release(); }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int enumerations() const { return enumerations_.load(); }

  std::vector<std::string> enumerate_printers() override {
    ++enumerations_;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return released_; });
    return printers_;
  }
  std::optional<std::string> default_printer() override { return std::nullopt; }

 private:
  std::vector<std::string> printers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  std::atomic<int> enumerations_{0};
};

// Makes `spooler` the process's spooler while it lives (the one that work functions run in this
// process use), and the system's again afterwards.
struct SpoolerScope {
  explicit SpoolerScope(std::unique_ptr<platform::PrintSpooler> spooler) {
    platform::set_print_spooler(std::move(spooler));
  }
  ~SpoolerScope() { platform::set_print_spooler(nullptr); }
  SpoolerScope(const SpoolerScope&) = delete;
  SpoolerScope& operator=(const SpoolerScope&) = delete;
};

}  // namespace velkano::test_support
