#include "app/platform/print_spooler.h"

#include <windows.h>
#include <winspool.h>

#include <vector>

namespace velkano::platform {

namespace {

std::string to_utf8(const wchar_t* text) {
  if (!text || !*text) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring to_wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string last_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length && buffer ? to_utf8(buffer) : std::string();
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "код " + std::to_string(code) : text;
}

class WinSpooler final : public PrintSpooler {
 public:
  std::vector<std::string> enumerate_printers() override {
    constexpr DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD returned = 0;
    std::vector<BYTE> buffer;
    // The list can grow between the size query and the read; ask again while it does.
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (::EnumPrintersW(flags, nullptr, 4, buffer.empty() ? nullptr : buffer.data(),
                          static_cast<DWORD>(buffer.size()), &needed, &returned)) {
        std::vector<std::string> names;
        const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
        for (DWORD i = 0; i < returned; ++i) names.push_back(to_utf8(info[i].pPrinterName));
        return names;
      }
      const DWORD error = ::GetLastError();
      if (error != ERROR_INSUFFICIENT_BUFFER) {
        throw SpoolerError("Не удалось получить список принтеров: " + last_error_text(error));
      }
      buffer.assign(needed, 0);
    }
    throw SpoolerError("Не удалось получить список принтеров: список меняется");
  }

  std::optional<std::string> default_printer() override {
    DWORD size = 0;
    ::GetDefaultPrinterW(nullptr, &size);
    if (size == 0) return std::nullopt;
    std::vector<wchar_t> name(size, L'\0');
    if (!::GetDefaultPrinterW(name.data(), &size)) return std::nullopt;
    std::string text = to_utf8(name.data());
    if (text.empty()) return std::nullopt;
    return text;
  }

  std::optional<std::string> driver_name(const std::string& printer) override {
    const std::wstring wide = to_wide(printer);
    HANDLE handle = nullptr;
    if (!::OpenPrinterW(const_cast<wchar_t*>(wide.c_str()), &handle, nullptr)) return std::nullopt;
    std::optional<std::string> driver;
    DWORD needed = 0;
    ::GetPrinterW(handle, 2, nullptr, 0, &needed);
    if (needed > 0) {
      std::vector<BYTE> buffer(needed, 0);
      if (::GetPrinterW(handle, 2, buffer.data(), needed, &needed)) {
        const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
        std::string text = to_utf8(info->pDriverName);
        if (!text.empty()) driver = std::move(text);
      }
    }
    ::ClosePrinter(handle);
    return driver;
  }
};

}  // namespace

std::unique_ptr<PrintSpooler> create_system_print_spooler() { return std::make_unique<WinSpooler>(); }

}  // namespace velkano::platform
