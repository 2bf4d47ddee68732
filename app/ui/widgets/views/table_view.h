#pragma once

#include "app/ui/widgets/ripple/ripple_delegate.h"

#include <QHeaderView>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QTableView>

#include <optional>

class QVariantAnimation;

namespace velkano::ui {

// A header whose section texts that do not fit are elided at their end, never cut at both edges.
// The style sheet's drawing of a section label drops the header's elide mode, so the text is
// elided here, to the label's own rectangle (padding and sort arrow taken off), before the style
// draws it. The texts are measured with the header's font: the style sheet gives the header the
// same font as its sections.
class ElidingHeaderView final : public QHeaderView {
  Q_OBJECT
 public:
  explicit ElidingHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);

  // The text a section shows in `width` pixels of label.
  QString shown_text(const QString& text, int label_width) const;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
};

// The table view of the program's data sections. Besides what a table view does it washes the row
// under the pointer (a 190 ms fade in, a 190 ms fade out after the pointer left), ripples the
// pressed cell, copies a left-clicked cell's displayed text to the clipboard and reports it through
// cell_copied(), shows a pointing hand over the columns that open something, pans with the middle
// button, and never keeps a selection, a current cell or the keyboard focus. Its horizontal
// header is an ElidingHeaderView.
//
// Cells are painted by one MaterialRippleDelegate: no widget per cell. The hover wash and the
// ripple repaint only the strip of their row and the pressed cell.
//
// On a left release the order is fixed: ripple release, copy and cell_copied, then Qt's clicked,
// then (on the next loop turn) the current index is cleared; so an owner's toast for the copy is
// shown before its click handling starts.
// Thread rule: interface thread only.
class RippledTableView final : public QTableView, public HoverRowSource {
  Q_OBJECT
 public:
  explicit RippledTableView(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(RippledTableView)

  MaterialRippleDelegate* ripple_delegate() const { return ripple_delegate_; }
  // Reads the theme's colours again; a change of the style sheet above the view calls it too.
  void update_style();

  // Read at every mouse event; the owner sets them when it changes what the view shows.
  void set_copy_on_click(bool on) { copy_on_click_ = on; }
  bool copy_on_click() const { return copy_on_click_; }
  // Columns whose cells are never copied.
  void set_copy_blocked_columns(QSet<int> columns) { copy_blocked_columns_ = std::move(columns); }
  const QSet<int>& copy_blocked_columns() const { return copy_blocked_columns_; }
  // Columns whose cells show the pointing-hand cursor.
  void set_clickable_columns(QSet<int> columns) { clickable_columns_ = std::move(columns); }
  const QSet<int>& clickable_columns() const { return clickable_columns_; }

  // HoverRowSource: what the delegate reads when it paints.
  int hover_row() const override { return hover_row_; }
  qreal hover_progress() const override { return hover_progress_; }

  QVariantAnimation* hover_animation() const { return hover_anim_; }
  bool panning() const { return drag_start_pos_.has_value(); }

  // Repaints the viewport strip of `row` (default: the hover row); nothing for a row outside the
  // model.
  void repaint_row(int row);
  void repaint_row() { repaint_row(hover_row_); }

 signals:
  // After a left release copied a cell's text to the clipboard.
  void cell_copied(const QString& text);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Leaving the view, not only its viewport: the pointer on the header or a scroll bar is still
  // over the view, and the row keeps its tint.
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void follow_hover(QPoint viewport_pos);
  void fade_out_hover();
  void clear_hover_after_fade();
  void copy_cell(const QModelIndex& index);

  MaterialRippleDelegate* ripple_delegate_ = nullptr;
  QVariantAnimation* hover_anim_ = nullptr;
  QMetaObject::Connection clear_after_fade_;

  std::optional<QPoint> drag_start_pos_;  // global position of the middle press of a pan
  int pan_start_h_ = 0;
  int pan_start_v_ = 0;

  bool copy_on_click_ = true;
  QSet<int> copy_blocked_columns_;
  QSet<int> clickable_columns_;

  int hover_row_ = -1;
  qreal hover_progress_ = 0.0;
};

}  // namespace velkano::ui
