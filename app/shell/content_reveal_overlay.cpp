/*
 * Paints the theme's background and, over it, one captured picture of the content at an opacity
 * equal to the progress. A reveal runs prepare, then repeated set_progress calls from the caller,
 * then clear, which frees the picture.
 */
#include "app/shell/content_reveal_overlay.h"

#include "app/ui/palette.h"

#include <QPainter>

#include <algorithm>

namespace velkano::shell {

ContentRevealOverlay::ContentRevealOverlay(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("content_reveal_overlay"));
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  // paintEvent fills the whole rectangle, so Qt need not erase what lies behind first.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  hide();
}

void ContentRevealOverlay::prepare(QWidget* source) {
  // Hidden before the capture: if the source is the parent, grab() would otherwise include this
  // overlay.
  hide();
  background_ = ui::theme_palette(ui::current_theme()).bg_main;
  if (source == nullptr) return;
  QWidget* parent = parentWidget();
  // mapTo requires the parent to be an ancestor of the source; the source's corner then becomes
  // the overlay's position.
  const QPoint origin = (parent == nullptr || source == parent) ? QPoint(0, 0) : source->mapTo(parent, QPoint(0, 0));
  setGeometry(QRect(origin, source->size()));
  snapshot_ = source->grab();
  progress_ = 0;
  show();
  raise();
  update();  // painted with the veil's next frame; the veil still covers the content
}

void ContentRevealOverlay::set_progress(qreal value) {
  progress_ = std::clamp(value, 0.0, 1.0);
  update();
}

void ContentRevealOverlay::clear() {
  hide();
  snapshot_ = QPixmap();
  progress_ = 0;
}

void ContentRevealOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background_color());
  // At practically zero progress the plain background is the whole picture, so drawing the pixmap
  // is skipped.
  if (!snapshot_.isNull() && progress_ > 0.001) {
    painter.setOpacity(progress_);
    painter.drawPixmap(0, 0, snapshot_);
  }
}

}  // namespace velkano::shell
