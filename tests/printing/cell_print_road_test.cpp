// Which road a cell label takes for a printer setting, and the raw road through the spooler:
// the document the spooler gets, a short write and an open failure.
#include "app/features/printing/cell_label.h"
#include "app/features/printing/cell_label_print.h"
#include "app/features/printing/print_error.h"
#include "tests/support/fake_print_spooler.h"

#include <gtest/gtest.h>

namespace {

using namespace velkano;
using namespace velkano::printing;
using test_support::FakePrintSpooler;

struct CellPrintRoads : ::testing::Test {
  void SetUp() override {
    auto fake = std::make_unique<FakePrintSpooler>();
    spooler = fake.get();
    platform::set_print_spooler(std::move(fake));
    clear_cell_printer_caches();
    // The driver road must not find a system printer of this machine.
    qputenv("CUPS_SERVER", "/nonexistent/velkano-test/cups.sock");
  }
  void TearDown() override {
    clear_cell_printer_caches();
    platform::set_print_spooler(nullptr);
  }
  FakePrintSpooler* spooler = nullptr;
};

TEST_F(CellPrintRoads, TheRoadFollowsThePrinterAndDriverNames) {
  spooler->drivers = {{"Label room", "XPrinter XP-420B"}, {"Office", "HP LaserJet 400"}, {"Thermal", "xp-365b driver"}};
  spooler->unopenable = {"Gone"};
  spooler->default_name = "  xprinter 58  ";
  const struct {
    const char* setting;
    const char* printer;
    CellPrintRoad road;
    int driver_queries;  // spooler queries the choice made
  } cases[] = {
      {"XP-365B", "XP-365B", CellPrintRoad::Raw, 0},              // the name alone decides
      {"  my Xprinter  ", "my Xprinter", CellPrintRoad::Raw, 0},  // trimmed, any case
      {"Label room", "Label room", CellPrintRoad::Raw, 1},        // the driver's name decides
      {"Thermal", "Thermal", CellPrintRoad::Raw, 1},
      {"Office", "Office", CellPrintRoad::Driver, 1},
      {"Gone", "Gone", CellPrintRoad::Driver, 1},  // cannot be opened: the driver road
      {"", "xprinter 58", CellPrintRoad::Raw, 0},  // blank: the default printer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    const int before = spooler->driver_queries;
    const CellPrintTarget target = choose_cell_print_road(QString::fromUtf8(c.setting));
    EXPECT_EQ(target.printer_name, QString::fromUtf8(c.printer));
    EXPECT_EQ(target.road, c.road);
    EXPECT_EQ(spooler->driver_queries - before, c.driver_queries);
    // Asked again, the answer is remembered.
    EXPECT_EQ(choose_cell_print_road(QString::fromUtf8(c.setting)).road, c.road);
    EXPECT_EQ(spooler->driver_queries - before, c.driver_queries);
  }
}

TEST_F(CellPrintRoads, TheDefaultPrinterIsAskedOncePerRun) {
  spooler->default_name = "XP-365B";
  EXPECT_EQ(resolved_printer_name(QString()), QStringLiteral("XP-365B"));
  spooler->default_name = "Office";
  EXPECT_EQ(resolved_printer_name(QString()), QStringLiteral("XP-365B"));
  EXPECT_EQ(resolved_printer_name(QStringLiteral("   ")), QStringLiteral("XP-365B"));
  EXPECT_EQ(spooler->default_queries, 1);

  clear_cell_printer_caches();
  spooler->default_name.reset();
  const CellPrintTarget none = choose_cell_print_road(QString());
  EXPECT_EQ(none.printer_name, QString());
  EXPECT_EQ(none.road, CellPrintRoad::Driver);
}

TEST_F(CellPrintRoads, TheRawRoadSendsTheJobAsOneRawDocument) {
  ASSERT_TRUE(print_cell_labels_job(QStringLiteral("217"), QStringLiteral("XP-365B"), 58, 40));
  ASSERT_EQ(spooler->documents.size(), 1u);
  const FakePrintSpooler::RawDocument& document = spooler->documents.front();
  EXPECT_EQ(document.printer, "XP-365B");
  EXPECT_EQ(document.name, "WB ячейка 217");
  const QByteArray job = build_tspl_job(QStringLiteral("217"), 58, 40);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(document.data.data()), qsizetype(document.data.size())), job);
  EXPECT_TRUE(document.finished);
  EXPECT_TRUE(document.closed);
}

TEST_F(CellPrintRoads, ASpoolerThatTakesLessThanTheJobFailsIt) {
  spooler->write_limit = 4096;
  try {
    print_cell_labels_job(QStringLiteral("5"), QStringLiteral("XP-365B"), 58, 40);
    ADD_FAILURE() << "a short write was reported as printed";
  } catch (const PrintError& error) {
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("принтер принял не всё задание"))) << error.what();
  }
  ASSERT_EQ(spooler->documents.size(), 1u);
  EXPECT_FALSE(spooler->documents.front().finished);  // the partial document is not ended as a job
  EXPECT_TRUE(spooler->documents.front().closed);
}

TEST_F(CellPrintRoads, AnOpenFailureFailsTheRawRoadAndAnUnknownPrinterTheDriverRoad) {
  spooler->unopenable = {"XP-365B"};
  try {
    print_cell_labels_job(QStringLiteral("5"), QStringLiteral("XP-365B"), 58, 40);
    ADD_FAILURE() << "an unopened printer was reported as printed";
  } catch (const PrintError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Не удалось открыть принтер XP-365B"));
  }
  EXPECT_TRUE(spooler->documents.empty());

  // A printer whose driver cannot be read goes the driver road, where Qt knows no such printer.
  spooler->unopenable = {"Counter"};
  try {
    print_cell_labels_job(QStringLiteral("5"), QStringLiteral("Counter"), 58, 40);
    ADD_FAILURE() << "an unknown printer was reported as printed";
  } catch (const PrintError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("выбранный принтер недоступен"));
  }
  EXPECT_TRUE(spooler->documents.empty());
}

}  // namespace
