/*
 * Keeps one shared tooltip window and drives it with two single-shot timers. A host's event filter
 * turns pointer enter and leave into show_tip() and hide_tip(). For a text that is not blank,
 * show_tip() stores it with its anchor and starts the wait; when that ends, show_now() styles,
 * measures, places and animates the label. Hiding starts a fade, and the second timer then closes
 * the window.
 */
#include "app/ui/widgets/tooltips/tooltip.h"
#include "app/ui/motion.h"

#include "app/ui/plain_label.h"
#include "app/ui/styles.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace velkano::ui {

namespace {

constexpr int kMaxWidth = 440;
// Room above and below the label's final place, so that the slide stays inside the window.
constexpr int kMotionMargin = 6;
constexpr int kScreenMargin = 8;

// The QPointer turns null by itself when the tip is deleted, so existing() returns no dangling
// pointer and instance() makes a new tip.
QPointer<MaterialTooltip>& tooltip_slot() {
  static QPointer<MaterialTooltip> slot;
  return slot;
}

QRect available_geometry_at(QPoint anchor) {
  if (QScreen* screen = QGuiApplication::screenAt(anchor)) return screen->availableGeometry();
  if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry();
  return QRect(0, 0, 1920, 1080);
}

}  // namespace

MaterialTooltip* MaterialTooltip::instance() {
  QPointer<MaterialTooltip>& slot = tooltip_slot();
  if (slot == nullptr) {
    slot = new MaterialTooltip();
    // The tip outlives every window; it goes with the application's event loop.
    if (auto* app = QCoreApplication::instance()) {
      QObject::connect(app, &QCoreApplication::aboutToQuit, slot.data(), &QObject::deleteLater);
    }
  }
  return slot;
}

MaterialTooltip* MaterialTooltip::existing() { return tooltip_slot(); }

MaterialTooltip::MaterialTooltip() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_ShowWithoutActivating);

  label_ = new PlainLabel(this);
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  label_->setMaximumWidth(kMaxWidth);

  opacity_ = new QGraphicsOpacityEffect(label_);
  opacity_->setOpacity(0.0);
  label_->setGraphicsEffect(opacity_);

  fade_ = new QPropertyAnimation(opacity_, "opacity", this);
  slide_ = new QPropertyAnimation(label_, "pos", this);

  show_timer_ = new QTimer(this);
  show_timer_->setSingleShot(true);
  connect(show_timer_, &QTimer::timeout, this, &MaterialTooltip::show_now);
  hide_timer_ = new QTimer(this);
  hide_timer_->setSingleShot(true);
  connect(hide_timer_, &QTimer::timeout, this, &QWidget::hide);
  hide();
}

qreal MaterialTooltip::label_opacity() const { return opacity_->opacity(); }

void MaterialTooltip::show_tip(const QString& text, QPoint global_pos, int delay_ms) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    hide_tip();
    return;
  }
  pending_text_ = trimmed;
  anchor_ = global_pos;
  // A hide still waiting from an earlier hide_tip() would close the window under the new tip when
  // the delay is short.
  hide_timer_->stop();
  show_timer_->start(std::max(0, delay_ms));
}

void MaterialTooltip::hide_tip() {
  show_timer_->stop();
  hide_timer_->stop();
  if (!isVisible()) return;
  // Fades from the opacity reached, so a tip caught halfway in does not jump. The 200 ms of the
  // timer leave the 180 ms fade time to end before the window closes.
  run_animation(fade_, opacity_->opacity(), 0.0, 180, QEasingCurve::OutCubic);
  hide_timer_->start(200);
}

// Prefers the place 4 px under the anchor. With an available bottom() of 1039, an anchor at y 1000
// and a tip 30 px high, 1004 + 30 passes 1031, so the tip flips to 1000 - 30 - 8 = 962. Both
// coordinates are then held inside the area's 8 px margin.
MaterialTooltip::Placement MaterialTooltip::place_tip(QPoint anchor, QSize tip_size, const QRect& available) {
  const int w = tip_size.width();
  const int h = tip_size.height();
  int x = anchor.x() - w / 2;
  int y = anchor.y() + 4;
  bool above = false;
  if (y + h > available.bottom() - kScreenMargin) {
    y = anchor.y() - h - kScreenMargin;
    above = true;
  }
  // Where a range is empty, its lower end wins.
  x = std::max(available.left() + kScreenMargin, std::min(x, available.right() - w - kScreenMargin));
  y = std::max(available.top() + kScreenMargin, std::min(y, available.bottom() - h - kScreenMargin));
  return {QPoint(x, y), above};
}

void MaterialTooltip::show_now() {
  const Palette::Tooltip& colors = theme_palette(current_theme()).tooltip;
  label_->setStyleSheet(
      QStringLiteral("QLabel { background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                     "padding: 6px 12px; font-size: 12px; }")
          .arg(colors.background_css, css_hex(colors.text), css_hex(colors.border)));
  label_->setText(pending_text_);
  // Applies the new sheet now, since the size hint below depends on its padding and font size.
  label_->ensurePolished();
  // The label's natural one-line width, then wrapped at 440 px when it is wider.
  label_->setWordWrap(false);
  const int natural = label_->sizeHint().width();
  label_->setWordWrap(true);
  const int width = std::min(natural, kMaxWidth);
  label_->resize(width, label_->heightForWidth(width));
  const QSize size = label_->size();

  const Placement placement = place_tip(anchor_, size, available_geometry_at(anchor_));
  resize(size.width(), size.height() + 2 * kMotionMargin);
  // The window starts 6 px above the end point: for an end y of 104 it sits at 98, and the label's
  // final offset of 6 gives 104 again.
  move(placement.end.x(), placement.end.y() - kMotionMargin);
  const QPoint end_in_window(0, kMotionMargin);
  const QPoint start_in_window(0, placement.above ? 0 : 2 * kMotionMargin);
  label_->move(start_in_window);
  show();
  raise();

  run_animation(fade_, opacity_->opacity(), 1.0, 180, QEasingCurve::OutCubic);
  run_animation(slide_, start_in_window, end_in_window, 220, QEasingCurve::OutCubic);
}

// ---- ToolTipMixin ---------------------------------------------------------------------------------

ToolTipMixin::ToolTipMixin(QWidget* host) : QObject(host), host_(host) {
  if (host != nullptr) host->installEventFilter(this);
}

// Returns true for the native tip event alone; enter and leave go on to the host, which still
// handles them itself.
bool ToolTipMixin::eventFilter(QObject* watched, QEvent* event) {
  if (watched != host_) return false;
  switch (event->type()) {
    case QEvent::ToolTip:
      return true;  // consumed: no native tip
    case QEvent::Enter:
      if (!text_.isEmpty()) {
        const QPoint anchor = host_->mapToGlobal(QPoint(host_->width() / 2, host_->height()));
        MaterialTooltip::instance()->show_tip(text_, anchor);
      }
      break;
    case QEvent::Leave:
      // Asking for the existing tip keeps a leave from making a window just to hide it.
      if (MaterialTooltip* tip = MaterialTooltip::existing()) tip->hide_tip();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace velkano::ui
