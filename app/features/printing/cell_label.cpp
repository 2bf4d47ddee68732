#include "app/features/printing/cell_label.h"

#include "app/config/config.h"
#include "app/features/printing/lanczos.h"
#include "app/features/printing/lru_cache.h"
#include "app/features/printing/print_error.h"
#include "app/platform/system_fonts.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace velkano::printing {

namespace {

constexpr char TITLE_TEXT[] = "ЯЧЕЙКА";
constexpr double TITLE_PIXEL_SIZE = 42.0;
constexpr double CELL_PIXEL_SIZE = 230.0;
constexpr int TITLE_TOP = 55;
constexpr int CELL_MIDDLE = 190;
constexpr int WHITE_THRESHOLD = 128;

// The bold face that ships with the program: the last file tried, so that a computer without
// "arialbd.ttf" still prints a label that reads like the usual one.
constexpr char SHIPPED_FONT_FILE[] = "app/assets/fonts/Roboto/Roboto-Bold.ttf";

// The face's file, read and checked once per run. The faces themselves are made from these bytes
// for each label: a QRawFont belongs to the thread that made it (its engine lives in that
// thread's font cache) and breaks once that thread ends, and the print pool's thread may expire
// and be replaced between two labels. No bytes: no file could be loaded, and the label uses the
// default font.
struct LabelFonts {
  QByteArray data;
  QString file;
};

struct LabelFaces {
  QRawFont title;
  QRawFont cell;
};

QRawFont default_face(double pixel_size) {
  QFont font;
  font.setPixelSize(static_cast<int>(pixel_size));
  font.setBold(true);
  font.setHintingPreference(QFont::PreferNoHinting);
  return QRawFont::fromFont(font);
}

LabelFaces faces_of(const LabelFonts& fonts) {
  if (fonts.data.isEmpty()) return {default_face(TITLE_PIXEL_SIZE), default_face(CELL_PIXEL_SIZE)};
  return {QRawFont(fonts.data, TITLE_PIXEL_SIZE, QFont::PreferNoHinting),
          QRawFont(fonts.data, CELL_PIXEL_SIZE, QFont::PreferNoHinting)};
}

// Every cache of the label, behind one lock: labels are rendered one at a time.
struct LabelCaches {
  std::mutex mutex;
  std::optional<LabelFonts> fonts;
  std::optional<QStringList> font_override;
  LruCache<QString, QImage> images{CELL_IMAGE_CACHE_SIZE};
  LruCache<QString, QImage> qimages{CELL_QIMAGE_CACHE_SIZE};
  LruCache<std::tuple<QString, int, int>, QImage> scaled{SCALED_CELL_QIMAGE_CACHE_SIZE};
  LruCache<std::tuple<QString, int, int>, TsplBitmap> bitmaps{TSPL_BITMAP_CACHE_SIZE};
};

LabelCaches& caches() {
  static LabelCaches c;
  return c;
}

int floor_div(int a, int b) {
  const int q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

constexpr qint64 MAX_FONT_FILE_BYTES = 64 << 20;

std::optional<LabelFonts> load_fonts_from(const QString& file) {
  const QFileInfo info(file);
  if (!info.isFile() || info.size() > MAX_FONT_FILE_BYTES) return std::nullopt;
  QFile source(file);
  if (!source.open(QIODevice::ReadOnly)) return std::nullopt;
  LabelFonts fonts{source.readAll(), file};
  const LabelFaces faces = faces_of(fonts);
  if (!faces.title.isValid() || !faces.cell.isValid()) return std::nullopt;
  // A face without the title's letters would print boxes.
  if (!faces.title.supportsCharacter(QChar(0x042F)) || !faces.cell.supportsCharacter(QLatin1Char('0'))) {
    return std::nullopt;
  }
  return fonts;
}

// Loaded once per run (caller holds the lock). A file that cannot be loaded is no failure: the
// next one is tried, and after the last the default font is used, so a label always prints.
const LabelFonts& label_fonts_locked(LabelCaches& c) {
  if (c.fonts) return *c.fonts;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    throw PrintError(QStringLiteral("шрифт этикетки недоступен без графической подсистемы"));
  }
  const QStringList candidates = c.font_override ? *c.font_override : cell_label_font_files();
  for (const QString& file : candidates) {
    if (auto fonts = load_fonts_from(file)) {
      c.fonts = std::move(fonts);
      return *c.fonts;
    }
  }
  c.fonts = LabelFonts{};
  return *c.fonts;
}

// A text laid out in a face with its ink box, measured as drawn with its anchor at the left end
// of the ascender line at the origin.
struct LaidOutText {
  QPainterPath outline;  // relative to the baseline at the origin
  qreal ascent = 0;
  int ink_left = 0, ink_top = 0, ink_right = 0, ink_bottom = 0;
  int width() const { return ink_right - ink_left; }
  int height() const { return ink_bottom - ink_top; }
};

LaidOutText lay_out(const QRawFont& font, const QString& text) {
  LaidOutText laid;
  laid.ascent = font.ascent();
  const QList<quint32> glyphs = font.glyphIndexesForString(text);
  const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances);
  QPointF pen(0, 0);
  for (qsizetype i = 0; i < glyphs.size(); ++i) {
    laid.outline.addPath(font.pathForGlyph(glyphs.at(i)).translated(pen));
    if (i < advances.size()) pen += advances.at(i);
  }
  const QRectF ink = laid.outline.boundingRect();
  if (!ink.isEmpty()) {
    laid.ink_left = static_cast<int>(std::floor(ink.left()));
    laid.ink_right = static_cast<int>(std::ceil(ink.right()));
    laid.ink_top = static_cast<int>(std::floor(laid.ascent + ink.top()));
    laid.ink_bottom = static_cast<int>(std::ceil(laid.ascent + ink.bottom()));
  }
  return laid;
}

void draw_text(QPainter& painter, const LaidOutText& laid, int x, int y) {
  painter.fillPath(laid.outline.translated(x, y + laid.ascent), Qt::black);
}

QImage render_cell_image(const LabelFonts& fonts, const QString& cell) {
  QImage canvas(CELL_LABEL_WIDTH, CELL_LABEL_HEIGHT, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const LabelFaces faces = faces_of(fonts);
    const LaidOutText title = lay_out(faces.title, QString::fromUtf8(TITLE_TEXT));
    draw_text(painter, title, floor_div(CELL_LABEL_WIDTH - title.width(), 2), TITLE_TOP);
    const LaidOutText number = lay_out(faces.cell, cell);
    draw_text(painter, number, floor_div(CELL_LABEL_WIDTH - number.width(), 2),
              CELL_MIDDLE - floor_div(number.height(), 2));
  }
  return canvas.convertToFormat(QImage::Format_RGB888);
}

QImage cell_image_locked(LabelCaches& c, const QString& cell) {
  if (auto hit = c.images.get(cell)) return *hit;
  QImage image = render_cell_image(label_fonts_locked(c), cell);
  c.images.put(cell, image);
  return image;
}

// The other side of a fitted image: the whole number whose ratio to the limiting side comes
// closest to the original's, within 1..limit.
int fitted_side(double exact, int limiting, double aspect_other_over_limiting, int limit) {
  const int lo = std::max(1, static_cast<int>(std::floor(exact)));
  const int hi = std::min(limit, std::max(1, static_cast<int>(std::ceil(exact))));
  const auto error = [&](int side) {
    return std::abs(static_cast<double>(side) / limiting - aspect_other_over_limiting);
  };
  return error(hi) < error(lo) ? hi : lo;
}

TsplBitmap render_tspl_bitmap(const QImage& label, int width_dots, int height_dots) {
  const int width = std::max(8, width_dots / 8 * 8);
  const int height = std::max(8, height_dots);

  // ITU-R 601-2 luma.
  const int in_w = label.width();
  const int in_h = label.height();
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(in_w) * static_cast<std::size_t>(in_h));
  for (int y = 0; y < in_h; ++y) {
    const uchar* line = label.constScanLine(y);
    for (int x = 0; x < in_w; ++x) {
      const int r = line[3 * x], g = line[3 * x + 1], b = line[3 * x + 2];
      grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(in_w) + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
    }
  }

  int out_w = in_w;
  int out_h = in_h;
  if (in_w > width || in_h > height) {
    if (static_cast<double>(width) / in_w <= static_cast<double>(height) / in_h) {
      out_w = width;
      out_h = fitted_side(static_cast<double>(in_h) * width / in_w, width, static_cast<double>(in_h) / in_w, height);
    } else {
      out_h = height;
      out_w = fitted_side(static_cast<double>(in_w) * height / in_h, height, static_cast<double>(in_w) / in_h, width);
    }
    grey = lanczos_resize(grey, in_w, in_h, out_w, out_h);
  }

  const int left = (width - out_w) / 2;
  const int top = (height - out_h) / 2;
  TsplBitmap bitmap;
  bitmap.width_bytes = width / 8;
  bitmap.height_dots = height;
  // White canvas: every bit set, then the image's dark dots cleared.
  bitmap.raster = QByteArray(bitmap.width_bytes * height, static_cast<char>(0xFF));
  auto* raster = reinterpret_cast<std::uint8_t*>(bitmap.raster.data());
  for (int y = 0; y < out_h; ++y) {
    for (int x = 0; x < out_w; ++x) {
      if (grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(out_w) + static_cast<std::size_t>(x)] >=
          WHITE_THRESHOLD)
        continue;
      const int dx = left + x;
      const int dy = top + y;
      raster[dy * bitmap.width_bytes + dx / 8] &= static_cast<std::uint8_t>(~(0x80u >> (dx % 8)));
    }
  }
  return bitmap;
}

}  // namespace

QImage make_cell_image(const QString& cell) {
  LabelCaches& c = caches();
  std::lock_guard lock(c.mutex);
  return cell_image_locked(c, cell);
}

QImage make_cell_qimage(const QString& cell) {
  LabelCaches& c = caches();
  std::lock_guard lock(c.mutex);
  if (auto hit = c.qimages.get(cell)) return *hit;
  // The label is already an RGB888 image that owns its pixels; the two caches share them.
  QImage image = cell_image_locked(c, cell);
  c.qimages.put(cell, image);
  return image;
}

QImage scaled_cell_qimage(const QString& cell, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  LabelCaches& c = caches();
  std::lock_guard lock(c.mutex);
  const auto key = std::make_tuple(cell, width, height);
  if (auto hit = c.scaled.get(key)) return *hit;
  QImage image = cell_image_locked(c, cell).scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  c.scaled.put(key, image);
  return image;
}

TsplBitmap make_tspl_bitmap(const QString& cell, int width_dots, int height_dots) {
  LabelCaches& c = caches();
  std::lock_guard lock(c.mutex);
  const auto key = std::make_tuple(cell, width_dots, height_dots);
  if (auto hit = c.bitmaps.get(key)) return *hit;
  TsplBitmap bitmap = render_tspl_bitmap(cell_image_locked(c, cell), width_dots, height_dots);
  c.bitmaps.put(key, bitmap);
  return bitmap;
}

int tspl_dots(double millimetres) {
  return std::max(8, static_cast<int>(std::nearbyint(millimetres * TSPL_DOTS_PER_INCH / 25.4)));
}

QString shortest_number(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

QByteArray build_tspl_job(const QString& cell, double width_mm, double height_mm) {
  const TsplBitmap bitmap = make_tspl_bitmap(cell, tspl_dots(width_mm), tspl_dots(height_mm));
  QByteArray job;
  job.reserve(bitmap.raster.size() + 128);
  job += "SIZE " + shortest_number(width_mm).toLatin1() + " mm," + shortest_number(height_mm).toLatin1() + " mm\r\n";
  job += "DIRECTION 1\r\n";
  job += "REFERENCE 0,0\r\n";
  job += "CLS\r\n";
  job += "BITMAP 0,0," + QByteArray::number(bitmap.width_bytes) + ',' + QByteArray::number(bitmap.height_dots) + ",0,";
  job += bitmap.raster;
  job += "\r\nPRINT 1,1\r\n";
  return job;
}

QStringList cell_label_font_files() {
  QStringList files;
  for (const std::string& path : platform::label_font_candidates()) files.push_back(QString::fromStdString(path));
  files.push_back(config::resource_path(QLatin1String(SHIPPED_FONT_FILE)));
  return files;
}

QString cell_label_font_file() {
  LabelCaches& c = caches();
  std::lock_guard lock(c.mutex);
  return c.fonts ? c.fonts->file : QString();
}

void set_cell_label_font_files_for_testing(const std::optional<QStringList>& files) {
  LabelCaches& c = caches();
  std::lock_guard lock(c.mutex);
  c.font_override = files;
  c.fonts.reset();
  c.images.clear();
  c.qimages.clear();
  c.scaled.clear();
  c.bitmaps.clear();
}

void clear_cell_label_caches() {
  LabelCaches& c = caches();
  std::lock_guard lock(c.mutex);
  c.images.clear();
  c.qimages.clear();
  c.scaled.clear();
  c.bitmaps.clear();
}

}  // namespace velkano::printing
