// The cell label as the printer gets it: the label image, the TSPL raster and the raw job byte
// for byte, the Lanczos filter of its raster, and the faces tried when a font cannot be loaded.
#include "app/config/config.h"
#include "app/features/printing/cell_label.h"
#include "app/features/printing/lanczos.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

using namespace velkano::printing;

// The box of the dark pixels (grey below 128) of an RGB888 image within rows [top, bottom).
QRect ink_box(const QImage& image, int top = 0, int bottom = -1) {
  if (bottom < 0) bottom = image.height();
  int left = image.width(), right = -1, first = -1, last = -1;
  for (int y = top; y < bottom; ++y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      if (line[3 * x] >= 128) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      if (first < 0) first = y;
      last = y;
    }
  }
  if (right < 0) return {};
  return QRect(QPoint(left, first), QPoint(right, last));
}

bool dot_is_white(const QByteArray& raster, int width_bytes, int x, int y) {
  return (static_cast<unsigned char>(raster.at(y * width_bytes + x / 8)) & (0x80u >> (x % 8))) != 0;
}

struct CellLabel : ::testing::Test {
  void SetUp() override { set_cell_label_font_files_for_testing(std::nullopt); }
  void TearDown() override { set_cell_label_font_files_for_testing(std::nullopt); }
};

TEST_F(CellLabel, TheImageCentresTitleAndCellInTheBoldFace) {
  const QImage image = make_cell_image(QStringLiteral("42"));
  ASSERT_EQ(image.size(), QSize(700, 460));
  EXPECT_EQ(image.format(), QImage::Format_RGB888);
  // Here the face is Liberation Sans Bold, the twin of arialbd.ttf; never a built-in font.
  const QString face = QFileInfo(cell_label_font_file()).fileName();
  EXPECT_TRUE(face == QLatin1String("arialbd.ttf") || face == QLatin1String("LiberationSans-Bold.ttf"))
      << face.toStdString();

  const QRect title = ink_box(image, 0, 110);
  const QRect cell = ink_box(image, 110);
  ASSERT_FALSE(title.isEmpty());
  ASSERT_FALSE(cell.isEmpty());
  // The title hangs from its ascender line at y 55 (the breve of "Й" reaches up to it); its
  // ink runs down to the baseline, 38 px at 42 px.
  EXPECT_NEAR(title.center().x(), 350, 2);
  EXPECT_NEAR(title.top(), 55, 3);
  EXPECT_NEAR(title.height(), 38, 3);
  // The cell's ascender line lies at 190 less half its ink height; digits (cap height ~165 px at
  // 230 px) then sit about 43 px lower, so their ink is centred near the label's middle.
  EXPECT_NEAR(cell.center().x(), 350, 2);
  EXPECT_NEAR(cell.height(), 165, 8);
  EXPECT_NEAR(cell.top(), 190 - cell.height() / 2 + 43, 4);
  // White paper, black text.
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
  int black = 0;
  for (int y = cell.top(); y <= cell.bottom(); ++y) {
    for (int x = cell.left(); x <= cell.right(); ++x) black += image.pixel(x, y) == qRgb(0, 0, 0) ? 1 : 0;
  }
  EXPECT_GT(black, 5000);
}

TEST_F(CellLabel, AWideCellIsCutOffAtBothSidesNotMadeSmaller) {
  const QImage narrow = make_cell_image(QStringLiteral("36"));
  const QImage wide = make_cell_image(QStringLiteral("1234567"));
  const QRect narrow_ink = ink_box(narrow, 110);
  const QRect wide_ink = ink_box(wide, 110);
  EXPECT_EQ(wide_ink.left(), 0);
  EXPECT_EQ(wide_ink.right(), 699);
  // Same glyph height: the size stays 230 px.
  EXPECT_NEAR(wide_ink.height(), narrow_ink.height(), 2);
}

TEST_F(CellLabel, TheJobFor58x40IsExact) {
  const QByteArray job = build_tspl_job(QStringLiteral("17"), 58, 40);
  const QByteArray head = "SIZE 58 mm,40 mm\r\nDIRECTION 1\r\nREFERENCE 0,0\r\nCLS\r\nBITMAP 0,0,58,320,0,";
  const QByteArray tail = "\r\nPRINT 1,1\r\n";
  ASSERT_TRUE(job.startsWith(head));
  ASSERT_TRUE(job.endsWith(tail));
  ASSERT_EQ(job.size(), head.size() + 18560 + tail.size());
  const QByteArray raster = job.mid(head.size(), 18560);

  const TsplBitmap bitmap = make_tspl_bitmap(QStringLiteral("17"), 464, 320);
  EXPECT_EQ(bitmap.width_bytes, 58);
  EXPECT_EQ(bitmap.height_dots, 320);
  EXPECT_EQ(bitmap.raster, raster);

  // The label shrunk to 464 x 305 sits 7 rows down: rows above and below it are blank paper,
  // and both texts print inside it.
  const auto row_is_blank = [&](int y) { return raster.mid(y * 58, 58) == QByteArray(58, '\xFF'); };
  for (int y = 0; y < 7; ++y) EXPECT_TRUE(row_is_blank(y)) << y;
  for (int y = 312; y < 320; ++y) EXPECT_TRUE(row_is_blank(y)) << y;
  int dark_rows = 0;
  for (int y = 7; y < 312; ++y) dark_rows += row_is_blank(y) ? 0 : 1;
  EXPECT_GT(dark_rows, 100);
}

TEST_F(CellLabel, SizesAndNumberForms) {
  const struct {
    double width_mm, height_mm;
    const char* size_line;
    const char* bitmap_command;
    int raster_bytes;
  } cases[] = {
      {58, 40, "SIZE 58 mm,40 mm\r\n", "BITMAP 0,0,58,320,0,", 58 * 320},
      {57.5, 40, "SIZE 57.5 mm,40 mm\r\n", "BITMAP 0,0,57,320,0,", 57 * 320},    // 460 dots
      {100, 150, "SIZE 100 mm,150 mm\r\n", "BITMAP 0,0,99,1199,0,", 99 * 1199},  // 799 cut to 792
      {0.5, 0.5, "SIZE 0.5 mm,0.5 mm\r\n", "BITMAP 0,0,1,8,0,", 8},              // at least 8 dots
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size_line);
    const QByteArray job = build_tspl_job(QStringLiteral("5"), c.width_mm, c.height_mm);
    EXPECT_TRUE(job.startsWith(c.size_line));
    const qsizetype at = job.indexOf(c.bitmap_command);
    ASSERT_GE(at, 0);
    EXPECT_EQ(job.size() - at - qsizetype(qstrlen(c.bitmap_command)) - 13, c.raster_bytes);
  }
  EXPECT_EQ(tspl_dots(58), 464);
  EXPECT_EQ(tspl_dots(40), 320);
  EXPECT_EQ(tspl_dots(100), 799);
  EXPECT_EQ(tspl_dots(150), 1199);
}

TEST_F(CellLabel, ALabelThatFitsKeepsItsSizeAndSitsCentred) {
  // 100 x 150 mm: 792 x 1199 dots; the 700 x 460 label is not enlarged and sits at (46, 369),
  // each dot the label's own pixel thresholded at grey 128.
  const TsplBitmap bitmap = make_tspl_bitmap(QStringLiteral("803"), tspl_dots(100), tspl_dots(150));
  ASSERT_EQ(bitmap.width_bytes, 99);
  ASSERT_EQ(bitmap.height_dots, 1199);
  const QImage label = make_cell_image(QStringLiteral("803"));
  int mismatches = 0;
  for (int y = 0; y < 1199; ++y) {
    for (int x = 0; x < 792; ++x) {
      bool white = true;
      if (x >= 46 && x < 746 && y >= 369 && y < 829) {
        const QRgb p = label.pixel(x - 46, y - 369);
        white = (qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114 + 500) / 1000 >= 128;
      }
      if (dot_is_white(bitmap.raster, 99, x, y) != white) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(CellLabel, RepeatedCellsComeFromTheCachesUntilPushedOut) {
  const QImage first = make_cell_image(QStringLiteral("A-1"));
  EXPECT_EQ(make_cell_image(QStringLiteral("A-1")).cacheKey(), first.cacheKey());
  EXPECT_EQ(make_cell_qimage(QStringLiteral("A-1")).cacheKey(), first.cacheKey());
  const QImage scaled = scaled_cell_qimage(QStringLiteral("A-1"), 350, 400);
  EXPECT_EQ(scaled.size(), QSize(350, 230));
  EXPECT_EQ(scaled_cell_qimage(QStringLiteral("A-1"), 350, 400).cacheKey(), scaled.cacheKey());
  EXPECT_TRUE(scaled_cell_qimage(QStringLiteral("A-1"), 0, 400).isNull());
  EXPECT_EQ(scaled_cell_qimage(QStringLiteral("A-1"), 1400, 2000).size(), QSize(1400, 920));  // enlarged too

  // 128 other cells later the least recently used label is drawn anew.
  for (int i = 0; i < CELL_IMAGE_CACHE_SIZE - 1; ++i) make_cell_image(QString::number(i));
  EXPECT_EQ(make_cell_image(QStringLiteral("A-1")).cacheKey(), first.cacheKey());
  for (int i = 0; i < CELL_IMAGE_CACHE_SIZE; ++i) make_cell_image(QStringLiteral("B%1").arg(i));
  const QImage again = make_cell_image(QStringLiteral("A-1"));
  EXPECT_NE(again.cacheKey(), first.cacheKey());
  EXPECT_EQ(again, first);
}

TEST_F(CellLabel, LabelsAreMadeOnSuccessivePrintThreads) {
  // The print pool's thread may expire and be replaced between two labels; a face made on the
  // first thread must not be used on the next.
  QImage images[3];
  for (int i = 0; i < 3; ++i) {
    std::thread thread([&, i] {
      images[i] = make_cell_image(QStringLiteral("7%1").arg(i));
      build_tspl_job(QStringLiteral("9%1").arg(i), 58, 40);
    });
    thread.join();
  }
  clear_cell_label_caches();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(make_cell_image(QStringLiteral("7%1").arg(i)), images[i]);
}

// The Lanczos filter (a = 3) on single rows, against values worked out from its definition: the
// weight of input sample j for output sample i is L((j + 0.5 - c) / s) with c = (i + 0.5) * in /
// out and s = max(1, in / out), over the samples within 3 s of c, normalised and rounded. The
// lobes give the ringing at the ends of an enlarged step that no bilinear or nearest filter has.
TEST(LanczosFilter, MatchesItsDefinitionOnTinyRows) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> in;
    int out;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {"a step enlarged 3 times", {0, 0, 255, 255}, 12, {11, 0, 0, 0, 0, 77, 178, 255, 255, 255, 255, 244}},
      {"stripes enlarged 2 times", {255, 0, 255, 0, 255, 0}, 12, {255, 191, 33, 38, 220, 218, 37, 35, 217, 222, 64, 0}},
      {"a bar shrunk 3 times", {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0}, 4, {13, 253, 172, 0}},
      {"a dark dot enlarged 2 times", {255, 255, 0, 255, 255}, 10, {245, 255, 255, 184, 26, 26, 184, 255, 255, 245}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lanczos_resize(c.in, static_cast<int>(c.in.size()), 1, c.out, 1), c.expected);
    // The same row standing as a column: the vertical pass filters alike.
    EXPECT_EQ(lanczos_resize(c.in, 1, static_cast<int>(c.in.size()), 1, c.out), c.expected);
  }
  EXPECT_TRUE(lanczos_resize({1, 2}, 2, 1, 0, 1).empty());
}

// A face that cannot be loaded is no failure: the next file is tried, the last of the program's
// own list being the bold face it ships, and when no file loads the default font draws the
// label; either way both texts are on it and the job goes out.
TEST_F(CellLabel, AFaceThatCannotBeLoadedGivesWayAndTheLabelStillPrints) {
  const QString shipped = velkano::config::resource_path(QStringLiteral("app/assets/fonts/Roboto/Roboto-Bold.ttf"));
  ASSERT_TRUE(QFileInfo(shipped).isFile());
  ASSERT_FALSE(cell_label_font_files().isEmpty());
  EXPECT_EQ(cell_label_font_files().last(), shipped);

  QTemporaryDir dir;
  const QString broken = dir.filePath(QStringLiteral("arialbd.ttf"));
  {
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a font");
  }
  const QString missing = dir.filePath(QStringLiteral("missing.ttf"));
  struct Case {
    const char* name;
    QStringList files;
    QString face;  // the file the faces came from, "" for the default font
  };
  const Case cases[] = {
      {"a broken and a missing file, then the shipped face",
       {broken, missing, shipped},
       QStringLiteral("Roboto-Bold.ttf")},
      {"no file loads", {broken, missing}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_cell_label_font_files_for_testing(c.files);
    const QImage image = make_cell_image(QStringLiteral("12"));
    ASSERT_EQ(image.size(), QSize(700, 460));
    EXPECT_EQ(QFileInfo(cell_label_font_file()).fileName(), c.face);
    EXPECT_FALSE(ink_box(image, 0, 110).isEmpty()) << "the title";
    const QRect cell = ink_box(image, 110);
    ASSERT_FALSE(cell.isEmpty()) << "the cell";
    EXPECT_GT(cell.width(), 100) << "the cell number at its full size";
    const QByteArray job = build_tspl_job(QStringLiteral("12"), 58, 40);
    EXPECT_TRUE(job.startsWith("SIZE 58 mm,40 mm\r\n"));
    const TsplBitmap bitmap = make_tspl_bitmap(QStringLiteral("12"), 464, 320);
    EXPECT_TRUE(bitmap.raster.count(static_cast<char>(0xFF)) < bitmap.raster.size()) << "dots are printed";
  }
}

}  // namespace
