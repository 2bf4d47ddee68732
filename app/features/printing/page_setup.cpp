/*
 * Gives a QPrinter the label's own page size and later compares the page the driver really uses
 * with it. configure_thermal_printer() comes first and validate_thermal_page() after it, on the
 * same printer. Both report trouble by throwing PrintError.
 */
#include "app/features/printing/page_setup.h"

#include "app/features/printing/cell_label.h"
#include "app/features/printing/print_error.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include <cmath>

namespace velkano::printing {

namespace {

// Sets size, orientation and margins through separate calls, which lets a driver accept some of
// them even when it refuses a whole layout.
void set_one_by_one(QPrinter& printer, const QPageSize& size) {
  printer.setPageSize(size);
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

}  // namespace

std::pair<double, double> configure_thermal_printer(QPrinter& printer, double width_mm, double height_mm) {
  // Written as a negated comparison so that NaN is refused along with zero and negative sides.
  if (!(width_mm > 0) || !(height_mm > 0)) {
    throw PrintError(QStringLiteral("размер этикетки должен быть больше нуля"));
  }
  const QString name =
      shortest_number(width_mm) + QStringLiteral(" x ") + shortest_number(height_mm) + QStringLiteral(" mm");
  const QPageSize size(QSizeF(width_mm, height_mm), QPageSize::Millimeter, name, QPageSize::ExactMatch);
  set_one_by_one(printer, size);
  QPageLayout layout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  layout.setMode(QPageLayout::FullPageMode);
  // A refused layout changes nothing on the printer, so the separate settings are applied again as
  // the fallback.
  if (!printer.setPageLayout(layout)) set_one_by_one(printer, size);
  printer.setFullPage(true);
  return {width_mm, height_mm};
}

void validate_thermal_page(QPrinter& printer, double width_mm, double height_mm, double tolerance_mm) {
  const QRectF page = printer.pageLayout().fullRect(QPageLayout::Millimeter);
  // For a 58 x 40 label with a tolerance of 1.2, a page of 59 x 40 passes (1 mm off), while 40 x
  // 58 fails (18 mm off).
  if (std::abs(page.width() - width_mm) <= tolerance_mm && std::abs(page.height() - height_mm) <= tolerance_mm) return;
  throw PrintError(QStringLiteral("драйвер не применил выбранный размер ") + shortest_number(width_mm) + QChar(0x00D7) +
                   shortest_number(height_mm) + QStringLiteral(" мм (фактически ") +
                   QString::number(page.width(), 'f', 1) + QChar(0x00D7) + QString::number(page.height(), 'f', 1) +
                   QStringLiteral(" мм)"));
}

}  // namespace velkano::printing
