/*
 * Gives a table a fading row highlight, cell ripples, panning with the middle button, copying by
 * click and headers with shortened text. Mouse moves pass through follow_hover(), which holds the
 * highlighted row and restarts the fade when the row changes; leaving the view fades it out, and a
 * one-time handler then forgets the row. A left press and release feed the ripple delegate and may
 * copy the cell, while a middle press records the scroll positions that later moves count from.
 */
#include "app/ui/widgets/views/table_view.h"

#include "app/ui/motion.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeaderV2>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

namespace velkano::ui {

namespace {

constexpr std::chrono::milliseconds kHoverFade{190};  // the row tint fades in and out
constexpr qreal kClearedProgress = 0.001;

constexpr int kElideSlackPx = 4;  // the label's edge room the common style keeps too

}  // namespace

ElidingHeaderView::ElidingHeaderView(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent) {
  setTextElideMode(Qt::ElideRight);
}

// A label 100 px wide gets its text cut to 96; one narrower than the slack asks for 0, not for a
// negative width.
QString ElidingHeaderView::shown_text(const QString& text, int label_width) const {
  return fontMetrics().elidedText(text, textElideMode(), std::max(0, label_width - kElideSlackPx));
}

void ElidingHeaderView::paintSection(QPainter* painter, const QRect& rect, int logical_index) const {
  if (!rect.isValid()) return;
  QStyleOptionHeaderV2 option;
  initStyleOption(&option);
  initStyleOptionForIndex(&option, logical_index);
  option.rect = rect;
  const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
  option.text = shown_text(option.text, label.width());
  // The text is already cut, so the style must not shorten it a second time.
  option.textElideMode = Qt::ElideNone;
  style()->drawControl(QStyle::CE_Header, &option, painter, this);
}

RippledTableView::RippledTableView(QWidget* parent) : QTableView(parent) {
  auto* header = new ElidingHeaderView(Qt::Horizontal, this);
  // A header made by hand starts out without these two settings, which QTableView gives to its
  // own.
  header->setSectionsClickable(true);
  header->setHighlightSections(true);
  setHorizontalHeader(header);
  ripple_delegate_ = new MaterialRippleDelegate(this);
  setItemDelegate(ripple_delegate_);
  setFocusPolicy(Qt::NoFocus);
  setSelectionMode(QAbstractItemView::NoSelection);
  // Pixel scrolling makes the scroll bar values pixels, which the pan in mouseMoveEvent() relies
  // on when it subtracts mouse distances.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Without tracking, moves arrive only while a button is held, and the hover would not follow the
  // pointer.
  setMouseTracking(true);
  viewport()->setMouseTracking(true);

  hover_anim_ = new QVariantAnimation(this);
  set_animation(hover_anim_, 0.0, 1.0, kHoverFade, QEasingCurve::OutCubic);
  connect(hover_anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    hover_progress_ = value.toReal();
    repaint_row();
  });
}

void RippledTableView::repaint_row(int row) {
  // Covers -1 for no row and also a remembered row that the model has since removed.
  if (row < 0 || model() == nullptr || row >= model()->rowCount(rootIndex())) return;
  viewport()->update(QRect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row)));
}

void RippledTableView::follow_hover(QPoint viewport_pos) {
  const QModelIndex index = indexAt(viewport_pos);
  const int row = index.isValid() ? index.row() : -1;
  // Moves within one row leave the running fade alone.
  if (row == hover_row_) return;
  hover_anim_->stop();
  const int old_row = hover_row_;
  hover_row_ = row;
  repaint_row(old_row);  // the old row loses its wash at once: no cross-fade
  run_animation(hover_anim_, 0.0, 1.0, kHoverFade, QEasingCurve::OutCubic);
}

void RippledTableView::fade_out_hover() {
  hover_anim_->stop();
  // Starts from the strength reached: a row at 0.4 fades from 0.4.
  run_animation(hover_anim_, hover_progress_, 0.0, kHoverFade, QEasingCurve::OutCubic);
  // One clearing step however often the pointer leaves; a stop is not an end, so it stays
  // connected until an animation of this view next runs to its end.
  if (!clear_after_fade_) {
    clear_after_fade_ = connect(hover_anim_, &QAbstractAnimation::finished, this, [this] { clear_hover_after_fade(); });
  }
}

void RippledTableView::clear_hover_after_fade() {
  disconnect(clear_after_fade_);
  clear_after_fade_ = {};
  if (hover_progress_ > kClearedProgress) return;  // a fade in ended: the pointer came back
  const int old_row = hover_row_;
  hover_row_ = -1;
  repaint_row(old_row);
}

void RippledTableView::update_style() {
  ripple_delegate_->update_style();
  viewport()->update();
}

void RippledTableView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::StyleChange) update_style();
}

void RippledTableView::leaveEvent(QEvent* event) {
  // A pan keeps its closed hand even when the pointer leaves.
  if (!panning()) viewport()->unsetCursor();
  fade_out_hover();
  QTableView::leaveEvent(event);
}

void RippledTableView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton) {
    drag_start_pos_ = event->globalPosition().toPoint();
    pan_start_h_ = horizontalScrollBar()->value();
    pan_start_v_ = verticalScrollBar()->value();
    viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  QTableView::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // Looked up after the base call, whose signals may have let a listener change the model.
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid()) ripple_delegate_->press_ripple(index, event->position());
}

void RippledTableView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  follow_hover(pos);
  if (drag_start_pos_) {
    const QPoint moved = event->globalPosition().toPoint() - *drag_start_pos_;
    // Counted from the press, not from the last move: a start value of 200 and 30 px to the right
    // give 170, and a pointer that overshoots the end of the range and returns finds the same
    // place again.
    horizontalScrollBar()->setValue(pan_start_h_ - moved.x());
    verticalScrollBar()->setValue(pan_start_v_ - moved.y());
    event->accept();
    return;
  }
  const QModelIndex index = indexAt(pos);
  if (index.isValid() && clickable_columns_.contains(index.column())) {
    viewport()->setCursor(Qt::PointingHandCursor);
  } else {
    viewport()->unsetCursor();
  }
  QTableView::mouseMoveEvent(event);
}

void RippledTableView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton) {
    drag_start_pos_.reset();
    viewport()->unsetCursor();
    event->accept();
    return;
  }
  const bool left = event->button() == Qt::LeftButton;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (left) {
    ripple_delegate_->release_ripple();
    // The cell under the release counts, wherever the press was.
    if (index.isValid() && copy_on_click_ && !copy_blocked_columns_.contains(index.column())) copy_cell(index);
  }
  QTableView::mouseReleaseEvent(event);
  if (left) {
    // The press made a cell current; clearing it waits until control is back in the event loop, so
    // slots of the clicked signal still find it. With the view as context object, the call is
    // dropped if the view is gone by then.
    QTimer::singleShot(0, this, [view = QPointer<RippledTableView>(this)] {
      if (view != nullptr) view->setCurrentIndex(QModelIndex());
    });
  }
}

void RippledTableView::copy_cell(const QModelIndex& index) {
  // The text as shown: a masked phone number stays masked.
  const QString text = index.data(Qt::DisplayRole).toString();
  // An empty cell leaves the clipboard as it is and sends no signal.
  if (text.isEmpty()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  emit cell_copied(text);
}

}  // namespace velkano::ui
