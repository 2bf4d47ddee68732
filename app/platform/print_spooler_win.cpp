/*
 * Answers printer queries and sends raw documents through winspool. A raw document opens its
 * printer, starts a document and a page, takes bytes, and is then either finished or aborted;
 * these steps go through the table of document_calls(). Two flags record how far that sequence has
 * come and decide whether bytes are still accepted and whether an abort is due. Failed printing
 * and enumeration throw SpoolerError with the system's error text, while the default printer and
 * driver queries return no value.
 */
#include "app/platform/print_spooler_win.h"

#include "app/platform/print_spooler.h"

#include <vector>

namespace velkano::platform {

namespace winspool {

// There is one table per process, and it is looked up again for each operation, so a replaced
// entry also affects a document that is already open.
DocumentCalls& document_calls() {
  static DocumentCalls calls;
  return calls;
}

}  // namespace winspool

namespace {

std::string to_utf8(const wchar_t* text) {
  if (!text || !*text) return {};
  // With length -1 the count includes the terminator: "abc" gives 4 and a string of 3. A count of
  // 1 is therefore empty text and 0 a failed conversion; both return an empty string.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring to_wide(const std::string& text) {
  if (text.empty()) return {};
  // The length is passed explicitly, so no terminator is counted and "abc" gives 3. Empty text has
  // to be turned away beforehand because the call treats a length of 0 as an error.
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string last_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // FormatMessageW allocates the text itself, which is why it gets the address of the pointer and
  // the buffer is released with LocalFree. Inserts are ignored because no arguments are supplied
  // for them.
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length && buffer ? to_utf8(buffer) : std::string();
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // System messages usually end with a line break, trimmed above so that the text fits into a
  // longer message. A code without a text is shown as its number.
  return text.empty() ? "код " + std::to_string(code) : text;
}

// An open printer handle, closed on every path.
class PrinterHandle final {
 public:
  explicit PrinterHandle(const std::string& printer) {
    std::wstring name = to_wide(printer);
    // A failed open is not thrown here: the handle stays null, and callers test it through
    // operator bool and choose between an exception and no value.
    if (!::OpenPrinterW(name.data(), &handle_, nullptr)) handle_ = nullptr;
  }
  ~PrinterHandle() {
    if (handle_) ::ClosePrinter(handle_);
  }
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};

// A RAW document: the printer opened, the document (level 1, no output file) and its page
// started. finish() ends page and document; the destructor of a document that was not finished
// cancels it (AbortPrinter), so that a part of a job never reaches the printer, and closes the
// printer.
class WinRawDocument final : public RawPrintDocument {
 public:
  // When this constructor throws, the class's own destructor does not run, but the printer_ member
  // is still destroyed and closes the handle. A document already started must therefore be aborted
  // here before throwing.
  WinRawDocument(const std::string& printer, const std::string& name) : printer_(printer) {
    if (!printer_) throw SpoolerError("Не удалось открыть принтер: " + last_error_text(::GetLastError()));
    const winspool::DocumentCalls& calls = winspool::document_calls();
    std::wstring document = to_wide(name);
    wchar_t datatype[] = L"RAW";
    DOC_INFO_1W info{};
    info.pDocName = document.data();
    info.pOutputFile = nullptr;
    info.pDatatype = datatype;
    // StartDocPrinterW returns the job's number, and 0 means failure. Nothing has been started
    // then, so there is nothing to abort.
    if (calls.start_doc(printer_.get(), 1, reinterpret_cast<LPBYTE>(&info)) == 0) {
      throw SpoolerError("Принтер не начал документ: " + last_error_text(::GetLastError()));
    }
    document_started_ = true;
    if (!calls.start_page(printer_.get())) {
      // The error text is built before the abort, whose own calls could replace the thread's last
      // error.
      const std::string error = "Принтер не начал страницу: " + last_error_text(::GetLastError());
      abort_document();
      throw SpoolerError(error);
    }
    page_started_ = true;
  }
  WinRawDocument(const WinRawDocument&) = delete;
  WinRawDocument& operator=(const WinRawDocument&) = delete;

  // The body runs before the members are destroyed, so the abort still has an open printer handle.
  // After a successful finish() it does nothing.
  ~WinRawDocument() override { abort_document(); }

  std::size_t write(const std::uint8_t* data, std::size_t size) override {
    if (!page_started_) throw SpoolerError("Документ печати уже закрыт");
    DWORD written = 0;
    const DWORD length = static_cast<DWORD>(size);
    // A short write is no error: if 600 of 1000 bytes are taken, 600 is returned and the caller
    // has to send the remaining 400. A failed write leaves the document open, to be aborted by the
    // destructor. The cast is needed because WritePrinter takes a non-const pointer.
    if (!winspool::document_calls().write(printer_.get(), const_cast<std::uint8_t*>(data), length, &written)) {
      throw SpoolerError("Принтер не принял данные: " + last_error_text(::GetLastError()));
    }
    return static_cast<std::size_t>(written);
  }

  void finish() override {
    if (!page_started_) throw SpoolerError("Документ печати уже закрыт");
    const winspool::DocumentCalls& calls = winspool::document_calls();
    // Cleared before the call so that write() and finish() refuse from here on even if ending the
    // page fails. document_started_ is still set at this point, which lets abort_document() cancel
    // the job.
    page_started_ = false;
    if (!calls.end_page(printer_.get())) {
      const std::string error = "Принтер не завершил страницу: " + last_error_text(::GetLastError());
      abort_document();
      throw SpoolerError(error);
    }
    document_started_ = false;
    if (!calls.end_doc(printer_.get())) {
      throw SpoolerError("Принтер не завершил документ: " + last_error_text(::GetLastError()));
    }
  }

 private:
  // Drops the started document with whatever it holds; nothing of it is printed.
  void abort_document() {
    // Makes repeated calls harmless: the destructor comes here again after a failed step has
    // already aborted the document.
    if (!document_started_) return;
    page_started_ = false;
    document_started_ = false;
    winspool::document_calls().abort(printer_.get());
  }

  // Declared first, so it is opened before the document starts and closed last.
  PrinterHandle printer_;
  bool document_started_ = false;
  bool page_started_ = false;
};

// Keeps the base class's answers for rendered documents: submits_rendered_documents() stays false
// and submitting one is refused.
class WinSpooler final : public PrintSpooler {
 public:
  std::vector<std::string> enumerate_printers() override {
    constexpr DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD returned = 0;
    std::vector<BYTE> buffer;
    // The list can grow between the size query and the read; ask again while it does.
    for (int attempt = 0; attempt < 4; ++attempt) {
      // The first pass has an empty buffer and normally only learns the size in `needed`, leaving
      // up to three passes that read. Without printers the first pass can succeed at once and
      // gives an empty list.
      if (::EnumPrintersW(flags, nullptr, 4, buffer.empty() ? nullptr : buffer.data(),
                          static_cast<DWORD>(buffer.size()), &needed, &returned)) {
        std::vector<std::string> names;
        const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
        // The names point into `buffer`, so they are copied out before it is released.
        for (DWORD i = 0; i < returned; ++i) names.push_back(to_utf8(info[i].pPrinterName));
        return names;
      }
      const DWORD error = ::GetLastError();
      if (error != ERROR_INSUFFICIENT_BUFFER) {
        throw SpoolerError("Не удалось получить список принтеров: " + last_error_text(error));
      }
      // Sized to what the failed call asked for; if the list has grown again by the next pass,
      // that pass fails the same way and corrects the size.
      buffer.assign(needed, 0);
    }
    throw SpoolerError("Не удалось получить список принтеров: список меняется");
  }

  std::optional<std::string> default_printer() override {
    DWORD size = 0;
    ::GetDefaultPrinterW(nullptr, &size);
    // The query above is expected to fail and only fills in the size, in characters with the
    // terminator. It stays 0 when there is no default printer.
    if (size == 0) return std::nullopt;
    std::vector<wchar_t> name(size, L'\0');
    if (!::GetDefaultPrinterW(name.data(), &size)) return std::nullopt;
    std::string text = to_utf8(name.data());
    if (text.empty()) return std::nullopt;
    return text;
  }

  std::optional<std::string> driver_name(const std::string& printer) override {
    if (printer.empty()) return std::nullopt;
    PrinterHandle handle(printer);
    if (!handle) return std::nullopt;
    DWORD needed = 0;
    ::GetPrinterW(handle.get(), 2, nullptr, 0, &needed);
    // The size covers the structure and the strings stored behind it, so it differs between
    // printers; 0 means the query failed for another reason than the missing buffer.
    if (needed == 0) return std::nullopt;
    std::vector<BYTE> buffer(needed, 0);
    if (!::GetPrinterW(handle.get(), 2, buffer.data(), needed, &needed)) return std::nullopt;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    // pDriverName points into `buffer`, hence the copy before returning.
    std::string driver = to_utf8(info->pDriverName);
    if (driver.empty()) return std::nullopt;
    return driver;
  }

  std::unique_ptr<RawPrintDocument> start_raw_document(const std::string& printer,
                                                       const std::string& document_name) override {
    if (printer.empty()) throw SpoolerError("Принтер не выбран");
    return std::make_unique<WinRawDocument>(printer, document_name);
  }
};

}  // namespace

std::unique_ptr<PrintSpooler> create_system_print_spooler() { return std::make_unique<WinSpooler>(); }

}  // namespace velkano::platform
