// The exact thermal page: what configure_thermal_printer sets, and the check on both sides of
// its tolerance with the texts the pages show.
#include "app/features/printing/page_setup.h"
#include "app/features/printing/print_error.h"

#include <QPageLayout>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace velkano::printing;

// A printer whose page is what the test sets: Qt's PDF engine applies any custom size.
struct PdfPrinter {
  // Output goes to a PDF file in the fixture's own temporary directory, so the tests need no
  // installed printer.
  PdfPrinter() {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("page.pdf")));
  }
  // Declared before the printer, so it is created first and destroyed last: the output path stays
  // valid for the printer's whole life.
  QTemporaryDir dir;
  QPrinter printer{QPrinter::HighResolution};
};

// Turns the check's exception into a comparable text: an empty string means the page was accepted.
// Only PrintError is caught, so another exception type still fails the test.
QString failure_of(QPrinter& printer, double width, double height) {
  try {
    validate_thermal_page(printer, width, height);
  } catch (const PrintError& error) {
    return error.message();
  }
  return {};
}

TEST(ThermalPage, TheCustomPageIsExactPortraitAndWithoutMargins) {
  // The 57.5 case shows that the page name keeps a fraction, while 58.0 is written as "58" without
  // a decimal.
  for (const auto& [w, h, name] : {std::tuple{58.0, 40.0, "58 x 40 mm"}, std::tuple{57.5, 30.0, "57.5 x 30 mm"},
                                   std::tuple{100.0, 150.0, "100 x 150 mm"}}) {
    SCOPED_TRACE(name);
    PdfPrinter pdf;
    // The returned pair must equal the requested sides exactly; the page rectangle read back from
    // Qt below is allowed 0.01 mm.
    EXPECT_EQ(configure_thermal_printer(pdf.printer, w, h), std::make_pair(w, h));
    const QPageLayout layout = pdf.printer.pageLayout();
    EXPECT_EQ(layout.pageSize().name(), QString::fromLatin1(name));
    EXPECT_EQ(layout.orientation(), QPageLayout::Portrait);
    EXPECT_NEAR(layout.fullRect(QPageLayout::Millimeter).width(), w, 0.01);
    EXPECT_NEAR(layout.fullRect(QPageLayout::Millimeter).height(), h, 0.01);
    EXPECT_EQ(layout.margins(QPageLayout::Millimeter), QMarginsF(0, 0, 0, 0));
    EXPECT_TRUE(pdf.printer.fullPage());
    EXPECT_EQ(failure_of(pdf.printer, w, h), QString());
  }
}

TEST(ThermalPage, ASideOfZeroOrLessIsRefused) {
  // Each side is tried at zero with the other one valid, so checking only the width or only the
  // height would not pass.
  for (const auto& [w, h] : {std::pair{0.0, 40.0}, std::pair{58.0, 0.0}, std::pair{-58.0, 40.0}}) {
    PdfPrinter pdf;
    try {
      configure_thermal_printer(pdf.printer, w, h);
      ADD_FAILURE() << w << " x " << h << " was accepted";
    } catch (const PrintError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("размер этикетки должен быть больше нуля"));
    }
  }
}

TEST(ThermalPage, TheCheckAcceptsWithinTheToleranceOnly) {
  const struct {
    double actual_w, actual_h;
    const char* failure;  // "" for accepted; asked for 58 x 40 mm
  } cases[] = {
      {58.0, 40.0, ""},
      {59.1, 40.0, ""},
      {56.9, 40.0, ""},
      {58.0, 41.1, ""},
      {59.3, 40.0, "драйвер не применил выбранный размер 58×40 мм (фактически 59.3×40.0 мм)"},
      {58.0, 38.7, "драйвер не применил выбранный размер 58×40 мм (фактически 58.0×38.7 мм)"},
      {100.0, 150.0, "драйвер не применил выбранный размер 58×40 мм (фактически 100.0×150.0 мм)"},
      {40.0, 58.0, "драйвер не применил выбранный размер 58×40 мм (фактически 40.0×58.0 мм)"},  // turned
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    PdfPrinter pdf;
    configure_thermal_printer(pdf.printer, c.actual_w, c.actual_h);  // the page the driver kept
    EXPECT_EQ(failure_of(pdf.printer, 58, 40), QString::fromUtf8(c.failure));
  }
  // A fractional request: 60 against 57.5 is 2.5 mm off. The text writes the requested size
  // without needless zeros and the actual one with one decimal.
  PdfPrinter half;
  configure_thermal_printer(half.printer, 60, 40);
  EXPECT_EQ(failure_of(half.printer, 57.5, 40),
            QStringLiteral("драйвер не применил выбранный размер 57.5×40 мм (фактически 60.0×40.0 мм)"));
}

}  // namespace
