// The painted section icons. Every glyph is laid out on a 24 x 24 grid that is scaled to the
// caller's box, so strokes scale with the icon.
#include "app/ui/styles.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <functional>
#include <map>

namespace velkano::ui {

namespace {

// Widths are in grid units and the pen scales with the painter: in a box of 48 the scale is 2, so
// this stroke comes out 3.8 pixels wide.
constexpr qreal kStandardStroke = 1.9;
constexpr qreal kThinStroke = 1.0;

QPen round_pen(const QColor& color, qreal width = kStandardStroke) {
  return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A square cap runs half the width past the end point, as a round one does, but with a flat end;
// the bevel join cuts the corners of a plain rectangle.
QPen square_pen(const QColor& color, qreal width) {
  return QPen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Leaves the painter without a pen and with a solid brush, so a caller that draws an outline
// afterwards has to set both again.
void fill_rect(QPainter& p, const QRectF& r, const QColor& color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRect(r);
}

void draw_qr(QPainter& p, const QColor& color) {
  for (const QPointF corner : {QPointF(3, 3), QPointF(14, 3), QPointF(3, 14)}) {
    // Pen and brush are set on each pass because fill_rect() below replaces them; set once before
    // the loop, the second and third frames would be solid blocks.
    p.setPen(square_pen(color, 1.7));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(corner, QSizeF(7, 7)), 1.2, 1.2);
    // The inner square is centred in the frame of 7 units: 2.3 + 2.4 + 2.3 = 7.
    fill_rect(p, QRectF(corner + QPointF(2.3, 2.3), QSizeF(2.4, 2.4)), color);
  }
  // Top left corners of squares 2 units wide, so the last column and row end at 22 and leave a
  // margin of 2 on the grid.
  constexpr std::array<QPointF, 8> dots{
      {{14, 14}, {18, 14}, {14, 18}, {18, 18}, {16, 16}, {20, 20}, {20, 16}, {16, 20}}};
  for (const QPointF& d : dots) fill_rect(p, QRectF(d, QSizeF(2, 2)), color);
}

void draw_warehouse(QPainter& p, const QColor& color) {
  p.setPen(round_pen(color));
  p.setBrush(Qt::NoBrush);
  // The eaves end at y = 10, where the wall begins, and reach 2 units past the wall on either side
  // (2 to 22 against 4 to 20).
  const std::array<QPointF, 3> roof{{{2, 10}, {12, 3}, {22, 10}}};
  p.drawPolyline(roof.data(), static_cast<int>(roof.size()));
  p.drawRoundedRect(QRectF(4, 10, 16, 11), 1.2, 1.2);
  p.setPen(square_pen(color, kThinStroke));
  // The door stands on the floor line: 14 + 7 equals the wall's lower edge, 10 + 11 = 21.
  p.drawRect(QRectF(9.5, 14, 5, 7));
}

void draw_shipping(QPainter& p, const QColor& color) {
  p.setPen(round_pen(color));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(1, 6.5, 13, 10), 1.2, 1.2);
  // The cab shares the cargo box's right edge (1 + 13 = 14) and its lower edge (6.5 + 10 = 16.5);
  // moving the box means moving these points too.
  const std::array<QPointF, 5> cab{{{14, 9.5}, {18, 9.5}, {21.5, 13}, {21.5, 16.5}, {14, 16.5}}};
  p.drawPolygon(cab.data(), static_cast<int>(cab.size()));
  p.setPen(square_pen(color, kThinStroke));
  p.setBrush(color);
  // With the centre at 18.5 and a radius of 2, the wheels just touch the underside of the body at
  // 16.5.
  p.drawEllipse(QPointF(6.5, 18.5), 2, 2);
  p.drawEllipse(QPointF(17, 18.5), 2, 2);
}

void draw_delivered(QPainter& p, const QColor& color) {
  p.setPen(round_pen(color));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(12, 12), 9, 9);
  const std::array<QPointF, 3> check{{{7.8, 12.3}, {10.8, 15.3}, {16.4, 8.7}}};
  p.drawPolyline(check.data(), static_cast<int>(check.size()));
}

void draw_reviews(QPainter& p, const QColor& color) {
  p.setPen(round_pen(color));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(3.2, 4.5, 17.6, 13.2), 3, 3);
  // An open line, so the bubble's own lower edge (4.5 + 13.2 = 17.7) closes the tail.
  const std::array<QPointF, 3> tail{{{8.2, 17.2}, {6.2, 21}, {11.4, 17.7}}};
  p.drawPolyline(tail.data(), static_cast<int>(tail.size()));
  // Outer tips and inner notches alternate, so the order of the points makes the shape;
  // drawPolygon() joins the last one to the first.
  const std::array<QPointF, 10> star{{{12, 7.5},
                                      {13.2, 10},
                                      {16, 10.4},
                                      {14, 12.3},
                                      {14.5, 15},
                                      {12, 13.7},
                                      {9.5, 15},
                                      {10, 12.3},
                                      {8, 10.4},
                                      {10.8, 10}}};
  p.drawPolygon(star.data(), static_cast<int>(star.size()));
}

void draw_analytics(QPainter& p, const QColor& color) {
  p.setPen(round_pen(color));
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(3.5, 20.5), QPointF(20.5, 20.5));
  p.setPen(square_pen(color, 1.6));
  constexpr std::array<std::pair<qreal, qreal>, 3> bars{{{5.2, 13}, {10.5, 8}, {15.8, 15}}};
  // The height is derived from the top so that each bar ends on the base line at 20.5: a top of 13
  // gives 7.5 units, a top of 8 gives 12.5.
  for (const auto& [left, top] : bars) p.drawRoundedRect(QRectF(left, top, 3, 20.5 - top), 0.8, 0.8);
}

void draw_store(QPainter& p, const QColor& color) {
  p.setPen(round_pen(color));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(12, 12), 9, 9);
  p.drawLine(QPointF(12, 12), QPointF(12, 3));
  p.drawLine(QPointF(12, 12), QPointF(20, 8.7));
}

void draw_history(QPainter& p, const QColor& color) {
  p.setPen(square_pen(color, 1.8));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
  p.drawLine(QPointF(12, 12), QPointF(12, 7.2));
  p.drawLine(QPointF(12, 12), QPointF(15.4, 14));
}

void draw_barcode(QPainter& p, const QColor& color) {
  // Left edge and width of each bar. The gaps are what remains between them: the first bar ends at
  // 5.4 and the second starts at 6.5, which leaves 1.1.
  constexpr std::array<std::pair<qreal, qreal>, 8> bars{
      {{4, 1.4}, {6.5, 0.9}, {8.6, 1.8}, {11.5, 0.9}, {13.4, 1.4}, {15.8, 2.1}, {18.6, 0.9}, {20.2, 1.4}}};
  for (const auto& [left, width] : bars) fill_rect(p, QRectF(left, 5, width, 14), color);
}

void draw_account(QPainter& p, const QColor& color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(QPointF(12, 7.7), 3.45, 3.45);
  // The shoulders mirror each other about x = 12 (3.9 and 20.1, 7.35 and 16.65), so a point moved
  // on one side needs its partner moved as well. The two short quadratic curves round the lower
  // corners.
  QPainterPath body(QPointF(3.9, 20.35));
  body.cubicTo(QPointF(4.3, 15.25), QPointF(7.35, 12.55), QPointF(12, 12.55));
  body.cubicTo(QPointF(16.65, 12.55), QPointF(19.7, 15.25), QPointF(20.1, 20.35));
  body.quadTo(QPointF(20.15, 21.2), QPointF(19.25, 21.2));
  body.lineTo(QPointF(4.75, 21.2));
  body.quadTo(QPointF(3.85, 21.2), QPointF(3.9, 20.35));
  body.closeSubpath();
  p.drawPath(body);
}

using GlyphPainter = void (*)(QPainter&, const QColor&);

// The table is built on the first call and shared by later ones; a new glyph needs a painter
// function and an entry here.
const std::map<QString, GlyphPainter>& glyphs() {
  static const std::map<QString, GlyphPainter> table{
      {QStringLiteral("qr"), draw_qr},
      {QStringLiteral("warehouse"), draw_warehouse},
      {QStringLiteral("shipping"), draw_shipping},
      {QStringLiteral("delivered"), draw_delivered},
      {QStringLiteral("reviews"), draw_reviews},
      {QStringLiteral("analytics"), draw_analytics},
      {QStringLiteral("store"), draw_store},
      {QStringLiteral("history"), draw_history},
      {QStringLiteral("barcode"), draw_barcode},
      {QStringLiteral("account"), draw_account},
  };
  return table;
}

}  // namespace

void draw_nav_icon(QPainter& painter, qreal cx, qreal cy, qreal box, const QString& key, bool filled,
                   const QColor& color) {
  // `filled` is part of the call's contract (the person glyph is the only filled one); the
  // glyph table fixes which shapes are solid, so the flag selects nothing more.
  Q_UNUSED(filled);
  const auto it = glyphs().find(key);
  // Leaving before save() keeps the painter's state stack balanced. A box of zero or less would
  // collapse or mirror the grid.
  if (it == glyphs().end() || box <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The move has to come before the scaling, since it is in the caller's units. With a centre of
  // (50, 50) and a box of 48, the origin goes to (26, 26) and the scale is 2, so grid point (12,
  // 12) lands on 26 + 24 = 50.
  painter.translate(cx - box / 2.0, cy - box / 2.0);
  painter.scale(box / 24.0, box / 24.0);
  // The glyph painters change pen and brush without putting them back; the surrounding save() and
  // restore() undo that together with the transform.
  it->second(painter, color);
  painter.restore();
}

}  // namespace velkano::ui
