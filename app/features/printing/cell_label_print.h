#pragma once

#include <QString>

class QPrinter;

// Printing one storage cell's label on a thermal printer: a raw TSPL document through the
// spooler for XPrinter-class printers (marked by the printer's or its driver's name), the
// printer's driver on an exact custom page for every other. Blocking; runs on the cell page's
// print thread, one job at a time. The spooler is platform::print_spooler().
namespace velkano::printing {

enum class CellPrintRoad { Raw, Driver };

struct CellPrintTarget {
  QString printer_name;  // empty: the driver road's default printer
  CellPrintRoad road = CellPrintRoad::Driver;
};

// The printer a setting names: a non-blank setting trimmed; a blank one the system's default
// printer (trimmed), or empty when there is none. Remembered per setting for the run (32
// settings), so the default printer is asked once per run.
QString resolved_printer_name(const QString& printer_setting);

// Whether a printer takes raw TSPL: its name, case-folded, holds "xprinter" or "xp-365" (no
// spooler query), or else its driver's name does. A blank name, or a printer that cannot be
// opened or read, does not. Remembered per printer name for the run (32 names).
bool supports_fast_xprinter_raw(const QString& printer_name);

// The road of a print for a printer setting.
CellPrintTarget choose_cell_print_road(const QString& printer_setting);

// The raw road: the cell's TSPL job (build_tspl_job) in one spooler write, as the document
// "WB ячейка {cell}" of data type RAW. Throws PrintError on any spooler failure and when the
// spooler took fewer bytes than the job holds; the document and printer are closed on every path.
void print_xprinter_raw_job(const QString& cell, const QString& printer_name, double width_mm, double height_mm);

// The driver road: a QPrinter (the named printer, or the default when the name is empty) at the
// supported resolution nearest 203 dpi, on the exact label page checked after painting began,
// the label scaled to the printable area and centred. Throws PrintError.
void print_cell_label_with_driver(const QString& cell, const QString& printer_name, double width_mm, double height_mm);

// Selects a printer of the system on a QPrinter (empty name: the default one); false when the
// system has no such printer (Qt would otherwise print into a PDF writer without a file).
bool select_system_printer(QPrinter& printer, const QString& printer_name);

// Prints the label of one cell for a printer setting (empty: the default printer) by the road
// choose_cell_print_road gives; returns true once the label has been handed over, throws
// PrintError otherwise.
bool print_cell_labels_job(const QString& cell, const QString& printer_setting, double width_mm, double height_mm);

// Tests: forget the resolved printers and the raw-capability answers.
void clear_cell_printer_caches();

}  // namespace velkano::printing
