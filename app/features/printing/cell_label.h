#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <QStringList>

#include <cstdint>
#include <optional>

// The storage cell's label: its image, the TSPL raster and the raw TSPL job for a thermal
// printer. Every result is cached for the run (least recently used dropped first). The caches
// are guarded, so any thread may call; in the program only the cell page's print thread does.
namespace velkano::printing {

inline constexpr int CELL_LABEL_WIDTH = 700;
inline constexpr int CELL_LABEL_HEIGHT = 460;
inline constexpr double TSPL_DOTS_PER_INCH = 203.0;
inline constexpr char CELL_LABEL_FONT_FILE[] = "arialbd.ttf";

// Cache sizes (entries).
inline constexpr int CELL_IMAGE_CACHE_SIZE = 128;
inline constexpr int CELL_QIMAGE_CACHE_SIZE = 128;
inline constexpr int SCALED_CELL_QIMAGE_CACHE_SIZE = 256;
inline constexpr int TSPL_BITMAP_CACHE_SIZE = 256;

// The label of a cell: 700 x 460, 8-bit RGB (Format_RGB888), white, with "ЯЧЕЙКА" at 42 px and
// the cell text at 230 px in black, both in the bold face of "arialbd.ttf" and centred; a text
// wider than the label is cut off at both sides, never made smaller. Where "arialbd.ttf" (or its
// twin) cannot be loaded, the bold face that ships with the program is used, and without that the
// default font: a missing font never stops a label.
QImage make_cell_image(const QString& cell);

// The label image as a QImage that owns its pixels (RGB888, 3 x width bytes per line).
QImage make_cell_qimage(const QString& cell);

// The label image scaled smoothly to fit width x height, keeping its aspect ratio (enlarged as
// well as shrunk); a null image for an empty size.
QImage scaled_cell_qimage(const QString& cell, int width, int height);

// The TSPL raster of a cell for a label of width x height dots.
struct TsplBitmap {
  int width_bytes = 0;
  int height_dots = 0;
  QByteArray raster;  // width_bytes x height_dots bytes; a 1 bit is a white dot
};
TsplBitmap make_tspl_bitmap(const QString& cell, int width_dots, int height_dots);

// Dots at 203 dpi for a length in millimetres: max(8, the nearest whole number).
int tspl_dots(double millimetres);

// A number in its shortest general form: 58 gives "58", 57.5 gives "57.5".
QString shortest_number(double value);

// The raw TSPL job of a cell's label, byte for byte: SIZE, DIRECTION 1, REFERENCE 0,0, CLS, the
// BITMAP command with its raster, PRINT 1,1. No gap, density or speed command: the printer's
// own settings apply.
QByteArray build_tspl_job(const QString& cell, double width_mm, double height_mm);

// The font files tried for the label faces, most wanted first: the system's "arialbd.ttf" or its
// twin, and last the bold face that ships with the program.
QStringList cell_label_font_files();

// The font file the label faces come from ("" before the first label or when the default font is
// used).
QString cell_label_font_file();

// Tests: the font files tried, in order, instead of the system's and the shipped one (no value
// restores those), and every cached label forgotten.
void set_cell_label_font_files_for_testing(const std::optional<QStringList>& files);
void clear_cell_label_caches();

}  // namespace velkano::printing
