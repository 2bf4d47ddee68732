/*
 * Shows a short message as a pill that rises, waits and sinks, over its owner or over the dialog
 * that is active above it. show_msg() picks the surface, prepares the text and starts the rise and
 * the timer; the timer calls start_hide_motion(), and the end of that motion hides the widget.
 * Both motions share one animation group, and animation_phase_ tells its finished handler which of
 * the two has ended, so it has to be set before the group starts.
 */
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/motion.h"

#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/ui/user_safe.h"
#include "app/ui/window_hooks.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace velkano::ui {

namespace {

using std::chrono::milliseconds;
constexpr milliseconds kRise{175};  // the pill rises into place
constexpr milliseconds kFadeIn{145};
constexpr milliseconds kSink{140};  // and sinks away
constexpr milliseconds kFadeOut{120};
// Counted from the start of the rise, so the pill rests in place for about 1425 ms of the 1600.
constexpr milliseconds kDisplay{MinimalToast::kDisplayMs};

constexpr char kSurfaceToastName[] = "_minimal_toast_overlay";

}  // namespace

// Needs max to be at least 3. With max = 40, a text of 41 code points becomes its first 37 and
// three dots; counting code points keeps a surrogate pair whole.
QString truncate_code_points(const QString& text, int max) {
  const QList<uint> points = text.toUcs4();
  if (points.size() <= max) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), max - 3) + QStringLiteral("...");
}

MinimalToast::MinimalToast(QWidget* owner) : MinimalToast(owner, true) {}

MinimalToast::MinimalToast(QWidget* owner, bool routing_enabled)
    : QWidget(owner), owner_(owner), routing_enabled_(routing_enabled) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  label_ = new PlainLabel(this);
  label_->setAlignment(Qt::AlignCenter);
  layout->addWidget(label_);

  opacity_ = new QGraphicsOpacityEffect(label_);
  opacity_->setOpacity(0.0);
  label_->setGraphicsEffect(opacity_);

  pos_anim_ = new QPropertyAnimation(this, "pos", this);
  opacity_anim_ = new QPropertyAnimation(opacity_, "opacity", this);
  group_ = new QParallelAnimationGroup(this);
  group_->addAnimation(pos_anim_);
  group_->addAnimation(opacity_anim_);
  // stop() in the middle of a motion does not send finished(), so a sink broken off by a new
  // message does not hide the pill.
  connect(group_, &QAbstractAnimation::finished, this, [this] {
    if (animation_phase_ == QLatin1String("hide")) {
      hide();
      opacity_->setOpacity(0.0);
    }
    animation_phase_.clear();
  });

  hide_timer_ = new QTimer(this);
  hide_timer_->setSingleShot(true);
  connect(hide_timer_, &QTimer::timeout, this, &MinimalToast::start_hide_motion);
  hide();
}

qreal MinimalToast::pill_opacity() const { return opacity_->opacity(); }

MinimalToast* MinimalToast::surface_toast(QWidget* surface) {
  if (surface == nullptr) return nullptr;
  // The name and the direct-children search keep out the surface's own toast and those of dialogs
  // nested under it.
  return surface->findChild<MinimalToast*>(QString::fromLatin1(kSurfaceToastName), Qt::FindDirectChildrenOnly);
}

void MinimalToast::update_style() {
  const Palette::Toast& colors = theme_palette(current_exact_light_theme()).toast;
  label_->setStyleSheet(
      QStringLiteral("QLabel { background-color: %1; color: %2; border: 1px solid %3; border-radius: 16px; "
                     "padding: 12px 24px; font-size: 14px; font-weight: bold; }")
          .arg(colors.background_css, css_hex(colors.text), css_hex(colors.border)));
}

bool MinimalToast::owner_can_show() const {
  if (owner_ == nullptr || !owner_->isVisible()) return false;
  if (is_preload_hidden(owner_) || is_preload_hidden(owner_->window())) return false;
  return owner_->window()->windowOpacity() > 0.01;
}

void MinimalToast::put_away() {
  hide_timer_->stop();
  group_->stop();
  animation_phase_.clear();
  opacity_->setOpacity(0.0);
  hide();
}

QWidget* MinimalToast::active_surface() const {
  QWidget* owner = owner_;
  QWidget* candidate = QApplication::activePopupWidget();
  if (candidate == nullptr) candidate = QApplication::activeWindow();
  if (candidate == nullptr || candidate == owner || candidate == this) return owner;
  while (candidate != nullptr && (candidate->windowType() == Qt::Popup || candidate->windowType() == Qt::ToolTip)) {
    candidate = candidate->parentWidget();
  }
  // A popup opened from a widget inside a window (a field's context menu) shows the message on
  // that widget's window: the pill is laid out for a surface of window size.
  if (candidate != nullptr && !candidate->isWindow()) candidate = candidate->window();
  if (candidate == nullptr || candidate == owner) return owner;
  // Only a window that descends from the owner may take the message; with a dialog of some other
  // window active, it stays on the owner.
  for (QWidget* up = candidate->parentWidget(); up != nullptr; up = up->parentWidget()) {
    if (up == owner) return candidate;
  }
  return owner;
}

void MinimalToast::show_msg(const QString& text) {
  if (!owner_can_show()) {
    put_away();
    return;
  }
  if (routing_enabled_) {
    QWidget* surface = active_surface();
    if (surface != nullptr && surface != owner_) {
      put_away();
      MinimalToast* routed = surface_toast(surface);
      if (routed == nullptr) {
        // Made with routing off, so it shows the message itself instead of searching for a surface
        // again; the surface owns it as its parent.
        routed = new MinimalToast(surface, false);
        routed->setObjectName(QString::fromLatin1(kSurfaceToastName));
      }
      // The same toast serves later messages too; a second connection would send message_shown
      // twice for one text.
      connect(routed, &MinimalToast::message_shown, this, &MinimalToast::message_shown, Qt::UniqueConnection);
      routed->show_msg(text);
      return;
    }
  }

  const QString shown = truncate_code_points(safe_user_text(text), kMaxChars);
  update_style();
  hide_timer_->stop();
  label_->setText(shown);
  adjustSize();
  resize(label_->sizeHint());

  // In an 800 x 600 owner, a pill 200 px wide rests at (300, 448), and a hidden one starts its
  // rise at y = 458.
  resting_pos_ = QPoint(owner_->width() / 2 - width() / 2, owner_->height() - 152);
  // A pill that is still visible moves on from its present place and opacity.
  if (!isVisible()) {
    move(resting_pos_ + QPoint(0, 10));
    opacity_->setOpacity(0.0);
  }
  show();
  raise();
  group_->stop();
  animation_phase_ = QStringLiteral("show");
  set_animation(pos_anim_, pos(), resting_pos_, kRise, QEasingCurve::OutCubic);
  set_animation(opacity_anim_, opacity_->opacity(), 1.0, kFadeIn, QEasingCurve::OutQuad);
  group_->start();
  hide_timer_->start(kDisplay);
  emit message_shown(shown);
}

void MinimalToast::finish_motion() {
  // Jumping to the end, unlike stop(), lets the finished handler run, which hides the pill after a
  // sink.
  if (group_->state() == QAbstractAnimation::Running) group_->setCurrentTime(group_->duration());
}

void MinimalToast::start_hide_motion() {
  if (!isVisible()) return;
  group_->stop();
  animation_phase_ = QStringLiteral("hide");
  set_animation(pos_anim_, pos(), resting_pos_ + QPoint(0, 8), kSink, QEasingCurve::InCubic);
  set_animation(opacity_anim_, opacity_->opacity(), 0.0, kFadeOut, QEasingCurve::InQuad);
  group_->start();
}

}  // namespace velkano::ui
