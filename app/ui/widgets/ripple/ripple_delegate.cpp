/*
 * Paints table cells with a hover wash and runs one ripple, tied to the cell last pressed. The
 * view reports presses and releases; the engine then calls back through two hooks, one to repaint
 * that cell at each step and one to forget it when the fade is over. Painting only reads this
 * state.
 */
#include "app/ui/widgets/ripple/ripple_delegate.h"

#include "app/ui/palette.h"

#include <QAbstractItemView>
#include <QPainter>

namespace velkano::ui {

MaterialRippleDelegate::MaterialRippleDelegate(QAbstractItemView* parent_view)
    : QStyledItemDelegate(parent_view), view_(parent_view) {
  ripple_.init_ripple(parent_view);
  ripple_.set_update_region_hook([this] { update_ripple_region(); });
  ripple_.set_clear_override([this] { clear_override(); });
  update_style();
}

void MaterialRippleDelegate::update_style() { hover_tint_ = theme_palette(current_theme()).table.hover_tint; }

void MaterialRippleDelegate::update_cell(const QModelIndex& index) {
  if (view_ == nullptr || !index.isValid()) return;
  view_->viewport()->update(view_->visualRect(index));
}

void MaterialRippleDelegate::press_ripple(const QModelIndex& index, QPointF pos) {
  if (view_ == nullptr || !index.isValid()) return;
  // The old cell may still show a fading ripple, and once the index moves on nothing else would
  // repaint it.
  if (ripple_index_.isValid() && QModelIndex(ripple_index_) != index) update_cell(ripple_index_);
  // Set before the start, because the engine asks for a repaint at once and the hook repaints this
  // index.
  ripple_index_ = index;
  ripple_.start_press_ripple(pos, QRectF(view_->visualRect(index)));
}

void MaterialRippleDelegate::release_ripple() {
  if (ripple_.is_pressed() && ripple_index_.isValid()) ripple_.start_release_ripple();
}

void MaterialRippleDelegate::update_ripple_region() { update_cell(ripple_index_); }

void MaterialRippleDelegate::clear_override() {
  if (ripple_.is_pressed()) return;
  // Clearing requests a last repaint through the hook, which still needs the index; dropping the
  // index first would leave the final frame on screen.
  ripple_.clear_ripple();
  ripple_index_ = QPersistentModelIndex();
}

void MaterialRippleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  QStyleOptionViewItem plain(option);
  // Changed on a copy, as the caller's option is const.
  plain.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
  QStyledItemDelegate::paint(painter, plain, index);

  const auto* hover = dynamic_cast<const HoverRowSource*>(view_.data());
  const int hover_row = hover != nullptr ? hover->hover_row() : -1;
  const qreal progress = hover != nullptr ? hover->hover_progress() : 0.0;
  if (hover_row == index.row() && progress > 0.001) {
    QColor wash = hover_tint_;
    // The wash scales with the progress: a tint of alpha 40 at 0.5 is filled with alpha 20.
    wash.setAlpha(static_cast<int>(hover_tint_.alpha() * progress));
    painter->fillRect(option.rect, wash);
  }
  if (ripple_index_.isValid() && QModelIndex(ripple_index_) == index) {
    // Radius 0 selects the engine's plain rectangular clip, so the ripple stays inside its cell.
    ripple_.draw_ripple(*painter, QRectF(option.rect), 0);
  }
}

}  // namespace velkano::ui
