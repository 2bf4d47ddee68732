/*
 * Prints one cell label by one of two roads. print_cell_labels_job turns the printer setting into
 * a name; when that name, or else its driver's name, carries an Xprinter mark, the TSPL bytes go
 * straight to the spooler, and otherwise the label image is painted through the Qt driver. Both
 * roads report failure by throwing, so a normal return means that the chosen road ran to its end.
 * Resolved names and raw answers are shared by all calls through one locked cache, which keeps
 * them until they are evicted or cleared.
 */
#include "app/features/printing/cell_label_print.h"

#include "app/features/printing/cell_label.h"
#include "app/features/printing/driver_hand_over.h"
#include "app/features/printing/lru_cache.h"
#include "app/features/printing/page_setup.h"
#include "app/features/printing/print_error.h"
#include "app/platform/print_spooler.h"

#include <QPainter>
#include <QPrinter>

#include <cstdlib>
#include <mutex>

namespace velkano::printing {

namespace {

constexpr int PRINTER_CACHE_SIZE = 32;

// The mutex is not recursive and stays held while the spooler is asked, so a function holding it
// must not call another that takes it.
struct PrinterCaches {
  std::mutex mutex;
  // No value means not asked yet; an empty string means the spooler was asked and gave no default.
  std::optional<QString> default_printer;  // asked once per run
  LruCache<QString, QString> resolved{PRINTER_CACHE_SIZE};
  LruCache<QString, bool> raw_capable{PRINTER_CACHE_SIZE};
};

PrinterCaches& printer_caches() {
  static PrinterCaches c;
  return c;
}

QString cell_document_name(const QString& cell) { return QStringLiteral("WB ячейка ") + cell; }

// Folding the case makes "XP-365B" match as "xp-365b", so the marks compared here must stay in
// lower case.
bool names_xprinter(const QString& text) {
  const QString folded = text.toCaseFolded();
  return folded.contains(QLatin1String("xprinter")) || folded.contains(QLatin1String("xp-365"));
}

QString spooler_text(const std::exception& error) {
  const QString text = QString::fromUtf8(error.what()).trimmed();
  return text.isEmpty() ? QStringLiteral("ошибка очереди печати") : text;
}

// Of the resolutions above 0, the one nearest 203 dpi; the first of a tie.
int nearest_thermal_resolution(const QList<int>& resolutions) {
  // 0 stands for nothing usable, and the caller then leaves the driver's resolution alone. From
  // 180 and 226, both 23 away from 203, the first listed stays.
  int best = 0;
  for (const int r : resolutions) {
    if (r <= 0) continue;
    if (best == 0 || std::abs(r - 203) < std::abs(best - 203)) best = r;
  }
  return best;
}

}  // namespace

QString resolved_printer_name(const QString& printer_setting) {
  PrinterCaches& c = printer_caches();
  std::lock_guard lock(c.mutex);
  // The key is the setting before trimming, so " A " and "A" take two entries that hold the same
  // name.
  if (auto hit = c.resolved.get(printer_setting)) return *hit;
  QString name = printer_setting.trimmed();
  if (name.isEmpty()) {
    // If the spooler throws here, nothing has been stored yet and the next call asks again.
    if (!c.default_printer) {
      const std::optional<std::string> fallback = platform::print_spooler().default_printer();
      c.default_printer = fallback ? QString::fromStdString(*fallback).trimmed() : QString();
    }
    name = *c.default_printer;
  }
  c.resolved.put(printer_setting, name);
  return name;
}

bool supports_fast_xprinter_raw(const QString& printer_name) {
  if (printer_name.trimmed().isEmpty()) return false;
  PrinterCaches& c = printer_caches();
  std::lock_guard lock(c.mutex);
  if (auto hit = c.raw_capable.get(printer_name)) return *hit;
  bool raw = names_xprinter(printer_name);
  if (!raw) {
    try {
      const std::optional<std::string> driver = platform::print_spooler().driver_name(printer_name.toStdString());
      raw = driver && names_xprinter(QString::fromStdString(*driver));
    } catch (const std::exception&) {
      // A failed query counts as a no and is cached like one, so the printer stays on the driver
      // road until its entry goes.
      raw = false;
    }
  }
  c.raw_capable.put(printer_name, raw);
  return raw;
}

CellPrintTarget choose_cell_print_road(const QString& printer_setting) {
  CellPrintTarget target;
  target.printer_name = resolved_printer_name(printer_setting);
  if (!target.printer_name.isEmpty() && supports_fast_xprinter_raw(target.printer_name))
    target.road = CellPrintRoad::Raw;
  return target;
}

void print_xprinter_raw_job(const QString& cell, const QString& printer_name, double width_mm, double height_mm) {
  // The job is built before the document is opened, so a label that cannot be rendered starts
  // nothing in the queue.
  const QByteArray job = build_tspl_job(cell, width_mm, height_mm);
  const std::string document = cell_document_name(cell).toStdString();
  try {
    std::unique_ptr<platform::RawPrintDocument> raw =
        platform::print_spooler().start_raw_document(printer_name.toStdString(), document);
    const std::size_t size = static_cast<std::size_t>(job.size());
    const std::size_t taken = raw->write(reinterpret_cast<const std::uint8_t*>(job.constData()), size);
    // A partial label would print garbage or nothing; the unfinished document is dropped.
    if (taken < size) {
      throw PrintError(QStringLiteral("принтер принял не всё задание (%1 из %2 байт)").arg(taken).arg(size));
    }
    raw->finish();
  } catch (const platform::SpoolerError& error) {
    throw PrintError(spooler_text(error));
  }
}

void print_cell_label_with_driver(const QString& cell, const QString& printer_name, double width_mm, double height_mm) {
  QPrinter printer(QPrinter::PrinterResolution);
  if (!select_system_printer(printer, printer_name)) throw PrintError(QStringLiteral("выбранный принтер недоступен"));
  if (const int resolution = nearest_thermal_resolution(printer.supportedResolutions()); resolution > 0) {
    printer.setResolution(resolution);
  }
  // Page setup follows the choice of resolution, and both come before the painter begins, since a
  // running job no longer takes such changes.
  configure_thermal_printer(printer, width_mm, height_mm);
  DriverHandOver hand_over(printer);

  QPainter painter;
  if (!painter.begin(&printer)) throw PrintError(QStringLiteral("драйвер принтера не начал задание печати"));
  try {
    validate_thermal_page(printer, width_mm, height_mm);
    const QRect viewport = painter.viewport();
    if (viewport.width() <= 0 || viewport.height() <= 0) {
      throw PrintError(QStringLiteral("драйвер принтера вернул пустую область печати"));
    }
    const QImage image = scaled_cell_qimage(cell, viewport.width(), viewport.height());
    if (image.isNull()) throw PrintError(QStringLiteral("не удалось подготовить изображение этикетки"));
    // The image fits inside the viewport, and half of what is left over goes before it: in 700 x
    // 480 the label stays 700 x 460 and is drawn at (0, 10).
    painter.drawImage(QPoint((viewport.width() - image.width()) / 2, (viewport.height() - image.height()) / 2), image);
  } catch (...) {
    // The rethrow skips submit, so only a page that was painted and ended without error is
    // submitted.
    painter.end();
    throw;
  }
  if (!painter.end()) throw PrintError(QStringLiteral("драйвер принтера не завершил задание печати"));
  hand_over.submit(cell_document_name(cell));
}

bool select_system_printer(QPrinter& printer, const QString& printer_name) {
  if (!printer_name.isEmpty()) printer.setPrinterName(printer_name);
  // Without such a printer Qt keeps (or falls back to) its PDF writer, which would take the
  // label and print it nowhere.
  if (printer.outputFormat() != QPrinter::NativeFormat) return false;
  // A name that did not take effect would leave another printer selected. An empty name accepts
  // the one the QPrinter already has.
  if (!printer_name.isEmpty() && printer.printerName() != printer_name) return false;
  return printer.isValid();
}

bool print_cell_labels_job(const QString& cell, const QString& printer_setting, double width_mm, double height_mm) {
  const CellPrintTarget target = choose_cell_print_road(printer_setting);
  if (target.road == CellPrintRoad::Raw) {
    print_xprinter_raw_job(cell, target.printer_name, width_mm, height_mm);
  } else {
    print_cell_label_with_driver(cell, target.printer_name, width_mm, height_mm);
  }
  return true;
}

void clear_cell_printer_caches() {
  PrinterCaches& c = printer_caches();
  std::lock_guard lock(c.mutex);
  // The default printer's name is also stored here under the empty setting, so resetting
  // default_printer alone would keep returning the old one.
  c.resolved.clear();
  c.raw_capable.clear();
  c.default_printer.reset();
}

}  // namespace velkano::printing
