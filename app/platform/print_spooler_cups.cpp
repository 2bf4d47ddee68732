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
    // "printer/instance" names an instance of the printer; the driver is the printer's.
    const std::string base = printer.substr(0, printer.find('/'));
    DestList dests;
    for (int i = 0; i < dests.count(); ++i) {
      const cups_dest_t& dest = dests.at(i);
      if (!dest.name || base != dest.name) continue;
      const char* model = cupsGetOption("printer-make-and-model", dest.num_options, dest.options);
      if (model && *model) return std::string(model);
      return std::nullopt;
    }
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<PrintSpooler> create_system_print_spooler() { return std::make_unique<CupsSpooler>(); }

}  // namespace velkano::platform
