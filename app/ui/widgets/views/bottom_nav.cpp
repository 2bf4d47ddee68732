/*
 * Draws a navigation bar with its entries and keeps one section key current. An entry turns a left
 * press and release into clicked(action); the bar drops it for the current key, otherwise marks
 * the entry through select() and reports the key onward. Each entry paints from two progress
 * values moved by its animations, and from colours that update_style() copied out of the palette.
 * The owner calls set_items() first and select() after it, since new entries start unselected.
 */
#include "app/ui/widgets/views/bottom_nav.h"

#include "app/ui/motion.h"
#include "app/ui/styles.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velkano::ui {

namespace {

constexpr qreal kPillHeight = 36;
constexpr qreal kPillTop = 7;
constexpr qreal kPillRestWidth = 44;
constexpr qreal kPillGrowth = 28;
constexpr qreal kIconCentreY = 25;
constexpr qreal kIconBox = 25;
constexpr int kCaptionTop = 45;
constexpr qreal kBarRadius = 18;

// Rounds down and keeps the result a legal alpha: 255 * 0.5 = 127.5 gives 127.
int floor_alpha(qreal value) { return std::clamp(static_cast<int>(std::floor(value)), 0, 255); }

}  // namespace

// ---- NavBarItem -----------------------------------------------------------------------------------

NavBarItem::NavBarItem(const QString& label, const QString& action, const QString& icon_key, QWidget* parent)
    : QWidget(parent), label_(label), action_(action), icon_key_(icon_key) {
  ripple_.init_ripple(this);
  setCursor(Qt::PointingHandCursor);
  setMinimumWidth(62);
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover, true);

  selection_animation_ = progress_animation(this, &selection_progress_);
  hover_animation_ = progress_animation(this, &hover_progress_);
  update_style();
}

void NavBarItem::set_selected(bool selected) {
  const qreal target = selected ? 1.0 : 0.0;
  // Done only when flag and progress agree; a matching flag whose motion was cut short goes on
  // below and finishes the way.
  if (selected_ == selected && std::abs(selection_progress_ - target) < 0.001) return;
  // The end value can be compared exactly because the targets are the literals 0.0 and 1.0.
  const bool heading_there = selection_animation_->state() == QAbstractAnimation::Running &&
                             selection_animation_->endValue().toReal() == target;
  selected_ = selected;
  // A repeated request while the motion already runs toward this state lets it run on.
  if (heading_there) return;
  // An entry turned off at progress 0.4 runs from 0.4 to 0, not from 1.
  run_animation(selection_animation_, selection_progress_, target, kSelection, QEasingCurve::OutCubic);
}

// Grows from the centre: at width 100 the pill is 44 wide from x 28 at progress 0, and 72 wide
// from x 14 at progress 1. Top 7 and height 36 put its middle at 25, the centre line of the icon.
QRectF NavBarItem::pill_rect(qreal width, qreal progress) {
  const qreal w = kPillRestWidth + kPillGrowth * progress;
  return QRectF(width / 2.0 - w / 2.0, kPillTop, w, kPillHeight);
}

void NavBarItem::animate_hover_to(qreal target) {
  run_animation(hover_animation_, hover_progress_, target, kHover, QEasingCurve::Linear);
}

void NavBarItem::enterEvent(QEnterEvent* event) {
  animate_hover_to(1.0);
  QWidget::enterEvent(event);
}

void NavBarItem::leaveEvent(QEvent* event) {
  animate_hover_to(0.0);
  QWidget::leaveEvent(event);
}

void NavBarItem::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressed_inside_ = true;
  ripple_.start_press_ripple(event->position(), QRectF(rect()));
  event->accept();
}

void NavBarItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // A left release counts only after a left press on this entry and while still inside it; the
  // flag is cleared before the signal goes out.
  const bool is_click = pressed_inside_ && rect().contains(event->position().toPoint());
  pressed_inside_ = false;
  ripple_.start_release_ripple();
  event->accept();
  if (is_click) emit clicked(action_);
}

void NavBarItem::update_style() {
  const Palette::Nav& colors = theme_palette(current_theme()).nav;
  pill_ = colors.pill;
  active_ = colors.active;
  dim_ = colors.dim;
  hover_tint_ = colors.hover_tint;
  update();
}

void NavBarItem::paintEvent(QPaintEvent*) {
  const qreal w = width();
  const qreal h = height();
  const qreal p = selection_progress_;

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);

  if (hover_progress_ > 0.001) {
    QColor tint = hover_tint_;
    tint.setAlpha(floor_alpha(hover_tint_.alpha() * hover_progress_));
    painter.fillRect(QRectF(0, 0, w, h), tint);
  }

  if (p > 0.001) {
    QColor pill = pill_;
    pill.setAlpha(floor_alpha(255 * p));
    painter.setPen(Qt::NoPen);
    painter.setBrush(pill);
    painter.drawRoundedRect(pill_rect(w, p), kPillHeight / 2, kPillHeight / 2);
  }

  const QColor ink = _blend(dim_, active_, p);
  draw_nav_icon(painter, w / 2.0, kIconCentreY, kIconBox, icon_key_, false, ink);

  QFont caption(QStringLiteral("Roboto"));
  caption.setPointSizeF(10);
  // A weight is not blended like the colour, so it switches halfway.
  caption.setWeight(p > 0.5 ? QFont::DemiBold : QFont::Normal);
  painter.setFont(caption);
  painter.setPen(ink);
  painter.drawText(QRectF(0, kCaptionTop, w, h - kCaptionTop), Qt::AlignHCenter | Qt::AlignTop, label_);

  ripple_.draw_ripple(painter, QRectF(rect()), 0);
}

// ---- MaterialBottomNav ----------------------------------------------------------------------------

MaterialBottomNav::MaterialBottomNav(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  setAttribute(Qt::WA_TranslucentBackground, true);
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(20, 5, 20, 5);
  layout_->setSpacing(0);
  update_style();
}

void MaterialBottomNav::set_items(const std::vector<NavMenuItem>& items) {
  for (NavBarItem* old : entries_) {
    layout_->removeWidget(old);
    old->hide();
    // Deletion waits for the event loop because a listener of itemSelected may call this while the
    // old entry's release handler still runs and its action string is still in use; hide() takes
    // the entry off the screen at once.
    old->deleteLater();
  }
  entries_.clear();
  for (const NavMenuItem& item : items) {
    auto* entry = new NavBarItem(item.label, item.action, item.icon_key, this);
    connect(entry, &NavBarItem::clicked, this, &MaterialBottomNav::on_entry_clicked);
    layout_->addWidget(entry, 1);
    entries_.push_back(entry);
  }
}

// A key that no entry has unselects all of them and still becomes current.
void MaterialBottomNav::select(const QString& key) {
  for (NavBarItem* entry : entries_) entry->set_selected(entry->action() == key);
  current_key_ = key;
}

void MaterialBottomNav::update_style() {
  const Palette::Nav& colors = theme_palette(current_theme()).nav;
  background_ = colors.bar;
  top_line_ = colors.bar_line;
  update();
  for (NavBarItem* entry : entries_) entry->update_style();
}

NavBarItem* MaterialBottomNav::entry(const QString& key) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](NavBarItem* e) { return e->action() == key; });
  return it == entries_.end() ? nullptr : *it;
}

void MaterialBottomNav::on_entry_clicked(const QString& action) {
  // Before the first select() the optional is empty, so a click on any entry passes.
  if (current_key_ && *current_key_ == action) return;
  select(action);
  emit itemSelected(action);
}

QPainterPath MaterialBottomNav::outline(const QRectF& rect) {
  // Caps the radius for small rectangles: one 20 wide and 84 high gets 10 instead of 18.
  return bottom_rounded_path(rect, std::min({kBarRadius, rect.width() / 2, rect.height()}));
}

void MaterialBottomNav::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QRectF area(rect());
  painter.setClipPath(outline(area));
  painter.fillRect(area, background_);
  // With antialiasing on, a 1 px line centred on y 0 would lie half outside the widget and look
  // faint.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(top_line_, 1));
  painter.drawLine(QPointF(0, 0), QPointF(width(), 0));
}

}  // namespace velkano::ui
