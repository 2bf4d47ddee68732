/*
 * Draws navigation glyphs onto transparent images and judges them by their pixels and by the
 * painter state they leave behind. paint_icon() gives each glyph a fresh canvas and reduces the
 * result to a bounding box and an alpha total; the first two tests loop over kKeys and compare
 * those figures. The last test calls draw_nav_icon() on painters of its own, since it has to
 * inspect the painter afterwards.
 */
#include "app/ui/styles.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

const char* const kKeys[] = {"qr",        "warehouse", "shipping", "delivered", "reviews",
                             "analytics", "store",     "history",  "barcode",   "account"};

struct Coverage {
  QRect painted;  // bounding box of painted pixels
  qint64 alpha_sum = 0;
};

Coverage paint_icon(const QString& key, int canvas, qreal cx, qreal cy, qreal box) {
  QImage image(canvas, canvas, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the pixels are read back.
    QPainter p(&image);
    draw_nav_icon(p, cx, cy, box, key, key == QLatin1String("account"), Qt::white);
  }
  Coverage c;
  for (int y = 0; y < canvas; ++y) {
    for (int x = 0; x < canvas; ++x) {
      const int a = qAlpha(image.pixel(x, y));
      if (a == 0) continue;
      c.alpha_sum += a;
      // Uniting with a null QRect yields the other rectangle, so the first painted pixel starts
      // the box.
      c.painted |= QRect(x, y, 1, 1);
    }
  }
  return c;
}

TEST(NavIcons, EveryGlyphPaintsInsideItsBox) {
  for (const char* key : kKeys) {
    // A 25 px box centred on a 60 px canvas: every painted pixel lies inside the box.
    const Coverage c = paint_icon(QString::fromLatin1(key), 60, 30, 30, 25);
    EXPECT_GT(c.alpha_sum, 0) << key;
    const QRect box(17, 17, 26, 26);  // 30 - 12.5 .. 30 + 12.5, rounded outward
    EXPECT_TRUE(box.contains(c.painted)) << key << " painted " << c.painted.x() << "," << c.painted.y() << " "
                                         << c.painted.width() << "x" << c.painted.height();
  }
}

TEST(NavIcons, AGlyphScalesWithItsStrokes) {
  for (const char* key : kKeys) {
    const Coverage small = paint_icon(QString::fromLatin1(key), 60, 30, 30, 25);
    const Coverage large = paint_icon(QString::fromLatin1(key), 120, 60, 60, 50);
    // Area grows with the square of the scale only when stroke widths scale too.
    const double ratio = static_cast<double>(large.alpha_sum) / static_cast<double>(small.alpha_sum);
    // Twice the box gives 2 x 2 = 4 times the area; a stroke of fixed width would only get twice
    // as long and give about 2, outside 3.4 to 4.6.
    EXPECT_NEAR(ratio, 4.0, 0.6) << key;
  }
}

TEST(NavIcons, UnknownKeyPaintsNothingAndThePainterIsLeftAsItWas) {
  QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // Pen, brush and offset all differ from a new painter's defaults, so a state that is reset
  // rather than restored shows up.
  const QPen pen(Qt::red, 3, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin);
  const QBrush brush(Qt::green, Qt::Dense3Pattern);
  p.setPen(pen);
  p.setBrush(brush);
  p.translate(3, 4);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QTransform transform = p.transform();

  for (const QString& key : {QStringLiteral("no_such_icon"), QStringLiteral("qr"), QStringLiteral("account")}) {
    draw_nav_icon(p, 10, 10, 20, key, true, Qt::blue);
    EXPECT_EQ(p.pen(), pen) << key.toStdString();
    EXPECT_EQ(p.brush(), brush) << key.toStdString();
    EXPECT_EQ(p.transform(), transform) << key.toStdString();
    EXPECT_FALSE(p.testRenderHint(QPainter::Antialiasing)) << key.toStdString();
  }
  p.end();

  // A new image, because the known keys above may already have painted on the first one.
  QImage blank(40, 40, QImage::Format_ARGB32_Premultiplied);
  blank.fill(Qt::transparent);
  QPainter q(&blank);
  draw_nav_icon(q, 20, 20, 20, QStringLiteral("no_such_icon"), false, Qt::blue);
  q.end();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(qAlpha(blank.pixel(x, y)), 0);
}

}  // namespace
}  // namespace velkano::ui
