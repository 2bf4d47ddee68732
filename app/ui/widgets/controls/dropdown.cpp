/*
 * Implements the drop-down list of a combo field: a child widget of the host that holds one button
 * per item in a scroll area. Opening computes the place beside the field, styles the popup for its
 * direction and then uncovers it through a growing mask; closing shrinks the mask, informs the
 * owner and schedules deletion. A choice reaches the owner from a row click or from Enter, and
 * both lead to close_animated(). While open, the popup watches the whole application through an
 * event filter for keys and outside presses. The closing_ flag stops further input once the
 * closing animation has begun.
 */
#include "app/ui/widgets/controls/dropdown.h"

#include "app/ui/motion.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/controls/filled_select.h"
#include "app/ui/widgets/ripple/selection_check_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velkano::ui {

namespace {

// Measuring and drawing both use this font; if they differed, the text would be elided at the
// wrong width.
QFont row_font() { return roboto_points(10); }

}  // namespace

// ---- Row --------------------------------------------------------------------------------------------

MaterialDropdownItem::MaterialDropdownItem(const QString& text, int index, bool selected, QWidget* parent)
    : QPushButton(text, parent), index_(index), selected_(selected) {
  ripple_.init_ripple(this);
  setFixedHeight(40);
  setCursor(Qt::PointingHandCursor);
  // Clicking a row must not take the keyboard focus from the popup.
  setFocusPolicy(Qt::NoFocus);
  setFlat(true);
  setAutoDefault(false);
  setDefault(false);
  setMouseTracking(true);
  setAttribute(Qt::WA_StyledBackground, false);
  hover_anim_ = progress_animation(this, &hover_);
  update_style();
}

void MaterialDropdownItem::set_selected(bool selected) {
  selected_ = selected;
  update();
}

// The colours are copied into the row, so a theme change shows only after this has run again; the
// popup's update_style() calls it for its rows.
void MaterialDropdownItem::update_style() {
  const Palette::Dropdown& colors = theme_palette(current_theme()).dropdown;
  hover_tint_ = colors.row_hover_tint;
  selected_tint_ = colors.row_selected_tint;
  ink_ = colors.row_ink;
  update();
}

void MaterialDropdownItem::enterEvent(QEnterEvent* event) {
  // Starts from the present hover value, so a pointer that returns during the fade-out continues
  // from there without a jump.
  run_animation(hover_anim_, hover_, 1.0, 120, QEasingCurve::OutCubic);
  QPushButton::enterEvent(event);
}

void MaterialDropdownItem::leaveEvent(QEvent* event) {
  run_animation(hover_anim_, hover_, 0.0, 120, QEasingCurve::OutCubic);
  QPushButton::leaveEvent(event);
}

void MaterialDropdownItem::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && isEnabled()) {
    ripple_press_armed_ = true;
    ripple_.start_press_ripple(event->position(), QRectF(rect()));
  }
  QPushButton::mousePressEvent(event);
}

void MaterialDropdownItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // The release ripple belongs to a press that began on this row with the left button. The flag
    // is cleared before the base class runs, because that call can emit clicked() and start
    // closing the popup.
    const bool armed = ripple_press_armed_;
    ripple_press_armed_ = false;
    if (armed) ripple_.start_release_ripple();
  }
  QPushButton::mouseReleaseEvent(event);
}

void MaterialDropdownItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A selected row gives up its own tint once the hover value reaches 0.15: at 0.1 it still shows
  // the selected tint, at 0.5 it shows the hover tint mixed halfway from transparent.
  const QColor background =
      (selected_ && hover_ < 0.15) ? selected_tint_ : mix_colors(QColor(0, 0, 0, 0), hover_tint_, hover_);
  p.fillRect(rect(), background);

  QColor ink = ink_;
  if (!isEnabled()) ink.setAlpha(95);
  p.setPen(ink);
  p.setFont(row_font());
  const int w = width();
  // The text has 14 pixels on either side, so a row 200 wide elides at 172; the lower limit of 20
  // keeps the measure positive in very narrow rows.
  const QString shown = QFontMetrics(row_font()).elidedText(text(), Qt::ElideRight, std::max(20, w - 28));
  p.drawText(QRect(14, 0, w - 28, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
  ripple_.draw_ripple(p, QRectF(rect()), 0);
}

// ---- Popup -------------------------------------------------------------------------------------------

MaterialDropdownPopup::MaterialDropdownPopup(MaterialFilledComboBox* owner, QWidget* host, const QStringList& items,
                                             int current_index, const QRect& bounds)
    : QWidget(host), owner_(owner), host_(host), items_(items), current_index_(current_index), bounds_(bounds) {
  // The selectors in update_style() match this name and those of the scroll area and the list, so
  // they have to change together.
  setObjectName(QStringLiteral("xaml_combo_popup"));
  setAttribute(Qt::WA_StyledBackground);
  // Qt no longer clears the background before painting, so paintEvent() has to cover the whole
  // widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("xaml_combo_popup_scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(items.size() > MAX_VISIBLE_ROWS ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(true);
  layout->addWidget(scroll_);

  // Created without a parent; setWidget() below hands the ownership to the scroll area.
  list_ = new QWidget();
  list_->setObjectName(QStringLiteral("xaml_combo_popup_list"));
  list_->setAutoFillBackground(true);
  auto* rows_layout = new QVBoxLayout(list_);
  rows_layout->setContentsMargins(0, 0, 0, 0);
  rows_layout->setSpacing(0);
  for (int i = 0; i < items.size(); ++i) {
    auto* row = new MaterialDropdownItem(items[i], i, i == current_index, list_);
    connect(row, &QPushButton::clicked, this, [this, i] { item_clicked(i); });
    rows_layout->addWidget(row);
    rows_.push_back(row);
  }
  // The scroll arithmetic counts in ROW_HEIGHT while each row fixes its own height at 40, so the
  // two values must agree. An empty list still gets the height of one row.
  list_->setMinimumHeight(std::max(ROW_HEIGHT, static_cast<int>(items.size()) * ROW_HEIGHT));
  scroll_->setWidget(list_);

  update_style();
  if (auto* app = QCoreApplication::instance()) {
    // Installed on the application, because presses outside the popup go to other widgets and
    // would not reach it otherwise.
    app->installEventFilter(this);
    filter_installed_ = true;
  }
  // An explicit hide() keeps the popup from appearing along with its host before open_animated()
  // shows it.
  hide();
}

void MaterialDropdownPopup::detach_filter() {
  if (!filter_installed_) return;
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
  filter_installed_ = false;
}

// Works in host coordinates and also sets opens_upward_, which the style sheet and the mask read;
// it must run before either of them.
QRect MaterialDropdownPopup::_calculate_target_geometry() {
  QWidget* host = host_;
  MaterialFilledComboBox* owner = owner_;
  if (host == nullptr || owner == nullptr) return {};
  const QPoint a = host->mapFromGlobal(owner->mapToGlobal(QPoint(0, 0)));
  QRect b = bounds_;
  if (!b.isValid() || b.width() <= 0 || b.height() <= 0) b = host->rect();

  const int width = std::min(std::max(120, owner->width()), std::max(120, b.width() - 4));
  // Keeps 2 pixels free at the sides. In bounds from 0 to 399, a popup 300 wide under a field at x
  // = 150 moves to 399 - 300 - 1 = 98 and ends at 397.
  const int x = std::max(b.left() + 2, std::min(a.x(), b.right() - width - 1));
  const int field_top = a.y();
  const int field_bottom = a.y() + owner->height() - 1;
  const int preferred =
      std::min(std::max(ROW_HEIGHT, static_cast<int>(items_.size()) * ROW_HEIGHT), ROW_HEIGHT * MAX_VISIBLE_ROWS);
  const int below = std::max(0, b.bottom() - field_bottom);
  const int above = std::max(0, field_top - b.top());
  int height = 0;
  int top = 0;
  // Downward wins when the list fits there or has at least as much room as above. Take bounds down
  // to 599, a field from 500 to 539 and a list of 200: 60 pixels remain below and 500 above, so it
  // opens upward at 301 and its last row overlaps the field's first by one pixel.
  if (preferred <= below || below >= above) {
    opens_upward_ = false;
    height = std::min(preferred, std::max(ROW_HEIGHT, below));
    top = field_bottom;
  } else {
    opens_upward_ = true;
    height = std::min(preferred, std::max(ROW_HEIGHT, above));
    top = field_top - height + 1;
  }
  if (top < b.top()) top = b.top();
  // Runs after the upper limit, so the lower edge wins if the popup is taller than the bounds.
  if (top + height - 1 > b.bottom()) top = b.bottom() - height + 1;
  return QRect(x, top, width, height);
}

void MaterialDropdownPopup::update_style() {
  const Palette::Dropdown& colors = theme_palette(current_theme()).dropdown;
  background_ = colors.background;
  const QString border = css_hex(colors.border);
  const QString handle = css_hex(colors.handle);
  const QString bg = background_.name();
  // The side towards the field has no border and square corners, so the popup looks joined to it.
  const QString edge =
      opens_upward_
          ? QStringLiteral("border-bottom: none; border-top-left-radius: 10px; border-top-right-radius: 10px;")
          : QStringLiteral("border-top: none; border-bottom-left-radius: 10px; border-bottom-right-radius: 10px;");
  setStyleSheet(
      QStringLiteral(
          "QWidget#xaml_combo_popup { background-color: %1; border: 1px solid %2; %3 }\n"
          "QWidget#xaml_combo_popup_list, QScrollArea#xaml_combo_popup_scroll { background-color: %1; border: none; }\n"
          "QScrollArea#xaml_combo_popup_scroll > QWidget > QWidget { background-color: %1; }\n"
          "QScrollBar:vertical { background: transparent; width: 7px; margin: 2px 1px 2px 1px; border: none; }\n"
          "QScrollBar::handle:vertical { background: %4; min-height: 28px; border-radius: 3px; }\n"
          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }\n"
          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
          .arg(bg, border, edge, handle));
  const QString plain = QStringLiteral("background-color: %1; border: none;").arg(bg);
  scroll_->viewport()->setStyleSheet(plain);
  list_->setStyleSheet(QStringLiteral("QWidget#xaml_combo_popup_list { %1 }").arg(plain));
  for (MaterialDropdownItem* row : rows_) row->update_style();
  update();
}

// Scrolls only as far as needed. With rows of 40, a viewport of 200 and the bar at 0, index 7
// spans 280 to 320, so the bar moves to 120; a row already in view leaves it alone.
void MaterialDropdownPopup::position_selected_item() {
  if (current_index_ < 0 || current_index_ >= static_cast<int>(rows_.size())) return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  const int viewport = std::max(ROW_HEIGHT, scroll_->viewport()->height());
  const int row_top = current_index_ * ROW_HEIGHT;
  const int row_bottom = row_top + ROW_HEIGHT;
  int s = bar->value();
  if (row_top < s) {
    s = row_top;
  } else if (row_bottom > s + viewport) {
    s = row_bottom - viewport;
  }
  bar->setValue(std::clamp(s, bar->minimum(), bar->maximum()));
}

void MaterialDropdownPopup::open_animated() {
  closing_ = false;
  target_geometry_ = _calculate_target_geometry();
  update_style();
  setGeometry(target_geometry_);
  // Set before show(), so that the first frame does not flash the whole list.
  _set_reveal_progress(0.0);
  show();
  raise();
  // The layout has to settle first: the viewport size and the bar's range feed
  // position_selected_item().
  layout()->activate();
  list_->adjustSize();
  scroll_->widget()->resize(scroll_->viewport()->width(), list_->minimumHeight());
  position_selected_item();
  setFocus(Qt::PopupFocusReason);

  auto* anim = new QPropertyAnimation(this, "revealProgress", this);
  open_anim_ = anim;
  connect(anim, &QAbstractAnimation::finished, this, [this, anim] {
    // Clears the pointer only if it still refers to this animation, so a newer one is not
    // forgotten.
    if (open_anim_ == anim) open_anim_ = nullptr;
    anim->deleteLater();
    _set_reveal_progress(1.0);
  });
  run_animation(anim, 0.0, 1.0, 150, QEasingCurve::OutCubic);
}

void MaterialDropdownPopup::close_animated() {
  if (closing_) return;
  closing_ = true;
  if (open_anim_ != nullptr) {
    // An animation stopped before its end does not emit finished(), so its clean-up has to happen
    // here.
    open_anim_->stop();
    open_anim_->deleteLater();
    open_anim_ = nullptr;
  }
  auto* anim = new QPropertyAnimation(this, "revealProgress", this);
  close_anim_ = anim;
  connect(anim, &QAbstractAnimation::finished, this, &MaterialDropdownPopup::finish_close);
  // Starts at the present progress: a popup closed halfway through opening shrinks from there.
  run_animation(anim, reveal_progress_, 0.0, 115, QEasingCurve::InCubic);
}

void MaterialDropdownPopup::finish_close() {
  close_anim_ = nullptr;
  detach_filter();
  hide();
  if (owner_ != nullptr) owner_->_popup_closed(this);
  // Deletion is deferred because this runs inside a signal of the animation, which is a child of
  // the popup.
  deleteLater();
}

QPolygon MaterialDropdownPopup::outer_edge_outline(int w, int h) const {
  // The radius shrinks with small sizes so that the curves cannot overlap: a height of 12 gives 6.
  const qreal r = std::min({10.0, w / 2.0, h / 2.0});
  if (!opens_upward_) return bottom_rounded_path(QRectF(0, 0, w, h), r).toFillPolygon().toPolygon();
  QPainterPath path;
  path.moveTo(0, r);
  path.quadTo(0, 0, r, 0);
  path.lineTo(w - r, 0);
  path.quadTo(w, 0, w, r);
  path.lineTo(w, h);
  path.lineTo(0, h);
  path.closeSubpath();
  return path.toFillPolygon().toPolygon();
}

void MaterialDropdownPopup::_set_reveal_progress(qreal value) {
  reveal_progress_ = std::clamp(value, 0.0, 1.0);
  const int w = std::max(1, width());
  const int h = std::max(1, height());
  const auto key = std::make_tuple(w, h, opens_upward_);
  // The outline depends only on size and direction, so animation frames reuse the region and just
  // cut a new strip from it.
  if (key != rounded_region_key_) {
    rounded_region_ = QRegion(outer_edge_outline(w, h));
    rounded_region_key_ = key;
  }
  const int visible = std::max(1, std::min(h, static_cast<int>(std::nearbyint(h * reveal_progress_))));
  // The strip grows from the field's edge. At a height of 200 and a progress of 0.25, 50 rows
  // show: 0 to 49 when opening downward, 150 to 199 when opening upward.
  const QRect strip = opens_upward_ ? QRect(0, h - visible, w, visible) : QRect(0, 0, w, visible);
  setMask(rounded_region_.intersected(strip));
}

void MaterialDropdownPopup::mark_rows() {
  for (MaterialDropdownItem* row : rows_) row->set_selected(row->index() == current_index_);
}

void MaterialDropdownPopup::item_clicked(int index) {
  if (closing_ || rows_.empty()) return;
  current_index_ = std::clamp(index, 0, static_cast<int>(rows_.size()) - 1);
  mark_rows();
  if (owner_ != nullptr) owner_->_select_index(current_index_, true);
  close_animated();
}

void MaterialDropdownPopup::commit_selection(int index) {
  if (closing_ || !isVisible()) return;
  if (owner_ != nullptr) owner_->_select_index(index, true);
  close_animated();
}

// Returning true swallows the event for the whole application. The arrow keys move only the
// popup's own mark; the owner's selection changes on Enter, so Escape leaves it as it was.
bool MaterialDropdownPopup::eventFilter(QObject* watched, QEvent* event) {
  if (!isVisible() || closing_) return false;
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Escape:
        close_animated();
        return true;
      case Qt::Key_Up:
      case Qt::Key_Down: {
        if (rows_.empty()) return true;
        const int step = key->key() == Qt::Key_Up ? -1 : 1;
        // The ends do not wrap: Up on the first row stays there, and the key is still swallowed.
        const int next = std::clamp(current_index_ + step, 0, static_cast<int>(rows_.size()) - 1);
        if (next != current_index_) {
          current_index_ = next;
          mark_rows();
          scroll_->ensureWidgetVisible(rows_[static_cast<std::size_t>(next)], 0, 4);
        }
        return true;
      }
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (rows_.empty()) return false;
        commit_selection(current_index_);
        return true;
      default:
        return false;
    }
  }
  if (event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    const QPoint at = press->globalPosition().toPoint();
    const QRect mine(mapToGlobal(QPoint(0, 0)), size());
    const QRect field = owner_ != nullptr ? QRect(owner_->mapToGlobal(QPoint(0, 0)), owner_->size()) : QRect();
    // A press on the field is left out here and goes on to the field itself. An outside press
    // closes the popup and, since the filter returns false, still reaches the widget under the
    // pointer.
    if (!mine.contains(at) && !field.contains(at)) close_animated();
  }
  Q_UNUSED(watched);
  return false;
}

void MaterialDropdownPopup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The plain fill comes first to cover each pixel; drawing PE_Widget then adds the style sheet's
  // border, which a QWidget subclass with its own paintEvent() must request itself.
  p.fillRect(rect(), background_);
  QStyleOption option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
}

}  // namespace velkano::ui
