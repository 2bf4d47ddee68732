// The spooler's enumeration, default printer, driver names and raw documents, as far as Wine's
// spooler offers them.
#include "app/platform/print_spooler.h"
#include "app/platform/print_spooler_win.h"

#include "wine_support.h"

#include <gtest/gtest.h>
#include <winspool.h>

#include <algorithm>

namespace velkano::wine_test {
namespace {

using platform::create_system_print_spooler;
using platform::SpoolerError;

constexpr wchar_t kDriver[] = L"Velkano Test Driver";

// A driver of the test's own name, made of the system's PostScript driver files (Windows and
// Wine both keep one in the system folder), so that a local printer can be added.
bool add_test_driver() {
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  std::wstring file = std::wstring(system) + L"\\wineps.drv";
  std::wstring name = kDriver;
  DRIVER_INFO_3W info{};
  info.cVersion = 3;
  info.pName = name.data();
  info.pDriverPath = file.data();
  info.pDataFile = file.data();
  info.pConfigFile = file.data();
  return ::AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), APD_COPY_NEW_FILES) != 0 ||
         ::GetLastError() == ERROR_PRINTER_DRIVER_ALREADY_INSTALLED;
}

std::string spooler_error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const SpoolerError& e) {
    return e.what();
  }
  return {};
}

TEST(WinePrintSpooler, AnswersWithoutPrinters) {
  auto spooler = create_system_print_spooler();
  std::vector<std::string> printers;
  ASSERT_NO_THROW(printers = spooler->enumerate_printers());
  const auto fallback = spooler->default_printer();
  if (fallback) {
    EXPECT_NE(std::find(printers.begin(), printers.end(), *fallback), printers.end())
        << "the default printer is one of the listed: " << *fallback;
  }
  EXPECT_EQ(spooler->driver_name("Velkano: нет такого принтера"), std::nullopt);
  EXPECT_EQ(spooler->driver_name(""), std::nullopt);
  EXPECT_EQ(spooler_error_of([&] { spooler->start_raw_document("", "WB ячейка 1"); }), "Принтер не выбран");
  EXPECT_EQ(spooler_error_of([&] {
              spooler->start_raw_document("Velkano: нет такого принтера", "WB ячейка 1");
            }).rfind("Не удалось открыть принтер: ", 0),
            0u);
}

// A stand-in for the spooler's document calls: a write takes half of what it is given (Wine's
// spooler always takes all), and the calls that end a document are recorded on their way to
// the real spooler.
struct ShortWritingSpooler {
  static inline std::vector<std::string> calls;

  static BOOL WINAPI write(HANDLE printer, LPVOID data, DWORD size, LPDWORD written) {
    calls.push_back("WritePrinter");
    return ::WritePrinter(printer, data, size / 2, written);
  }
  static BOOL WINAPI end_page(HANDLE printer) {
    calls.push_back("EndPagePrinter");
    return ::EndPagePrinter(printer);
  }
  static BOOL WINAPI end_doc(HANDLE printer) {
    calls.push_back("EndDocPrinter");
    return ::EndDocPrinter(printer);
  }
  static BOOL WINAPI abort(HANDLE printer) {
    calls.push_back("AbortPrinter");
    return ::AbortPrinter(printer);
  }

  ShortWritingSpooler() {
    calls.clear();
    platform::winspool::DocumentCalls& table = platform::winspool::document_calls();
    table.write = &write;
    table.end_page = &end_page;
    table.end_doc = &end_doc;
    table.abort = &abort;
  }
  ~ShortWritingSpooler() { platform::winspool::document_calls() = platform::winspool::DocumentCalls{}; }
};

// The jobs in a printer's queue; -1 when it cannot be read.
int queued_jobs(HANDLE printer) {
  DWORD needed = 0;
  DWORD returned = 0;
  ::EnumJobsW(printer, 0, 64, 1, nullptr, 0, &needed, &returned);
  if (needed == 0) return 0;
  std::vector<BYTE> buffer(needed);
  if (!::EnumJobsW(printer, 0, 64, 1, buffer.data(), needed, &needed, &returned)) return -1;
  return static_cast<int>(returned);
}

// A local printer of the test's own on a file port, removed again.
class WineLocalPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    output_ = folder_.file("printer-output.bin");
    std::wstring port = wide(output_);
    std::wstring processor = L"WinPrint";
    std::wstring datatype = L"RAW";
    std::wstring driver = kDriver;
    PRINTER_INFO_2W info{};
    info.pPrinterName = name_.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = datatype.data();
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    if (!add_test_driver()) driver_error_ = ::GetLastError();
    printer_ = ::AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (printer_ == nullptr) add_error_ = ::GetLastError();
  }
  void TearDown() override {
    if (printer_ != nullptr) {
      ::DeletePrinter(printer_);
      ::ClosePrinter(printer_);
    }
  }

  TempFolder folder_;
  std::string output_;
  std::wstring name_ = L"Velkano Термопринтер";
  HANDLE printer_ = nullptr;
  DWORD add_error_ = 0;
  DWORD driver_error_ = 0;
};

TEST_F(WineLocalPrinter, ListedWithItsDriverAndAsDefault) {
  if (printer_ == nullptr) {
    VELKANO_SKIP_UNDER_WINE(
        "AddPrinterW", "refuses a local printer (error " << add_error_ << ", driver error " << driver_error_ << ")");
    GTEST_SKIP() << "no printer could be added (error " << add_error_ << ")";
  }
  const std::string name = utf8(name_);
  auto spooler = create_system_print_spooler();
  const auto printers = spooler->enumerate_printers();
  EXPECT_NE(std::find(printers.begin(), printers.end(), name), printers.end()) << "the new printer is listed";
  EXPECT_EQ(spooler->driver_name(name), utf8(kDriver));

  if (!::SetDefaultPrinterW(name_.c_str())) {
    VELKANO_SKIP_UNDER_WINE("SetDefaultPrinterW", "refuses the new printer (error " << ::GetLastError() << ")");
  }
  EXPECT_EQ(spooler->default_printer(), name);
}

TEST_F(WineLocalPrinter, RawDocumentReachesThePort) {
  if (printer_ == nullptr) {
    VELKANO_SKIP_UNDER_WINE(
        "AddPrinterW", "refuses a local printer (error " << add_error_ << ", driver error " << driver_error_ << ")");
    GTEST_SKIP() << "no printer could be added (error " << add_error_ << ")";
  }
  const std::string job("SIZE 58 mm,40 mm\r\nCLS\r\nTEXT 10,10,\"3\",0,1,1,\"A-17\"\r\nPRINT 1\r\n\x1A\x00\xFF", 60);
  auto spooler = create_system_print_spooler();
  auto document = spooler->start_raw_document(utf8(name_), "WB ячейка A-17");
  std::size_t written = 0;
  while (written < job.size()) {
    const std::size_t n =
        document->write(reinterpret_cast<const std::uint8_t*>(job.data()) + written, job.size() - written);
    ASSERT_GT(n, 0u);
    written += n;
  }
  document->finish();
  EXPECT_THROW(document->write(reinterpret_cast<const std::uint8_t*>(job.data()), 1), SpoolerError)
      << "a finished document takes no more bytes";
  document.reset();
  if (!wait_until([&] { return read_file(output_).size() >= job.size(); })) {
    VELKANO_SKIP_UNDER_WINE("EndDocPrinter", "does not deliver the raw job to a file port");
  }
  EXPECT_TRUE(read_file(output_) == job) << "the raw bytes reach the printer unchanged";
}

// The raw road's rule: a job the spooler took only part of fails, and the document is dropped
// unfinished. It is cancelled, never ended: ended, the part would print, and a raster cut short
// makes the printer take the next job's bytes as raster.
TEST_F(WineLocalPrinter, AShortWriteIsCancelledAndNeverReachesThePort) {
  if (printer_ == nullptr) {
    VELKANO_SKIP_UNDER_WINE(
        "AddPrinterW", "refuses a local printer (error " << add_error_ << ", driver error " << driver_error_ << ")");
    GTEST_SKIP() << "no printer could be added (error " << add_error_ << ")";
  }
  ShortWritingSpooler stand_in;
  const std::string job("SIZE 58 mm,40 mm\r\nCLS\r\nBITMAP 0,0,2,2,0,\xFF\x0F\xFF\x0F\r\nPRINT 1,1\r\n");
  auto spooler = create_system_print_spooler();
  auto document = spooler->start_raw_document(utf8(name_), "WB ячейка A-17");
  const std::size_t taken = document->write(reinterpret_cast<const std::uint8_t*>(job.data()), job.size());
  ASSERT_LT(taken, job.size());
  document.reset();
  EXPECT_EQ(ShortWritingSpooler::calls, (std::vector<std::string>{"WritePrinter", "AbortPrinter"}))
      << "the document is cancelled, not ended";
  EXPECT_TRUE(wait_until([&] { return queued_jobs(printer_) == 0; })) << "the cancelled job leaves the queue";
  if (!read_file(output_).empty()) {
    VELKANO_SKIP_UNDER_WINE("AbortPrinter", "keeps what WritePrinter already wrote to a file port");
  }
  EXPECT_EQ(read_file(output_), "") << "nothing of the part reaches the printer";
}

}  // namespace
}  // namespace velkano::wine_test
