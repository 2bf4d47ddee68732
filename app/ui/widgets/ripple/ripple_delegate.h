#pragma once

#include "app/ui/widgets/ripple/ripple_engine.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace velkano::ui {

// What the delegate reads of its view: the row under the pointer (-1 for none) and the strength
// of its hover wash (0..1). A view that does not implement it has no hover wash.
class HoverRowSource {
 public:
  virtual ~HoverRowSource() = default;
  virtual int hover_row() const = 0;
  virtual qreal hover_progress() const = 0;
};

// The item delegate of the kit's table view: cells without focus or selection decoration, a
// wash over the row under the pointer, and the ripple of the pressed cell. The view is the
// ripple's target, so positions and rectangles are in the viewport's coordinates; every ripple
// step repaints only the pressed cell.
class MaterialRippleDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit MaterialRippleDelegate(QAbstractItemView* parent_view);
  Q_DISABLE_COPY_MOVE(MaterialRippleDelegate)

  // A left press on a valid cell, after the view's own press handling.
  void press_ripple(const QModelIndex& index, QPointF pos);
  // Every left release, before the view's own release handling.
  void release_ripple();

  // Reads the theme's row wash; the constructor calls it, and the view again after a theme switch.
  void update_style();

  QModelIndex ripple_index() const { return ripple_index_; }
  RippleMixin& ripple() { return ripple_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  void update_ripple_region();
  void clear_override();
  void update_cell(const QModelIndex& index);

  QPointer<QAbstractItemView> view_;
  RippleMixin ripple_;
  QPersistentModelIndex ripple_index_;
  QColor hover_tint_;  // the row wash at full strength
};

}  // namespace velkano::ui
