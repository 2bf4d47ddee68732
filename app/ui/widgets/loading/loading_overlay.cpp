/*
 * Lays a veil with a centred indicator over a parent widget and takes it away in timed steps. The
 * way out runs from hide_loading() through step_indicator_out(), step_reveal() and step_veil_out()
 * to finish(), each step arranging the next by a timer or the end of the fade. show_loading() may
 * interrupt it at any point: it raises generation_, against which the steps check the number they
 * were given. One animation, fade_, serves both directions of the veil, so its link to finish()
 * exists only during a fade out.
 */
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/motion.h"

#include "app/ui/palette.h"
#include "app/ui/widgets/loading/loading_indicator.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velkano::ui {

namespace {

using std::chrono::milliseconds;
constexpr milliseconds kVeilIn{105};  // the veil's fade in

}  // namespace

MaterialLoadingOverlay::MaterialLoadingOverlay(QWidget* parent, qreal corner_radius, QWidget* geometry_source)
    : QWidget(parent), corner_radius_(std::max(0.0, corner_radius)), geometry_source_(geometry_source) {
  setAttribute(Qt::WA_TranslucentBackground);
  indicator_ = new MaterialLoadingIndicator(this);

  fade_ = new QVariantAnimation(this);
  fade_->setDuration(ms(kVeilIn));
  fade_->setEasingCurve(QEasingCurve::OutQuad);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    opacity_ = std::clamp(v.toReal(), 0.0, 1.0);
    update();
  });

  // Precise: a coarse timer may fire up to 5 % early, and the wait is a minimum.
  hide_delay_timer_ = new QTimer(this);
  hide_delay_timer_->setSingleShot(true);
  hide_delay_timer_->setTimerType(Qt::PreciseTimer);
  connect(hide_delay_timer_, &QTimer::timeout, this, [this] { step_indicator_out(scheduled_generation_); });
  indicator_delay_timer_ = new QTimer(this);
  indicator_delay_timer_->setSingleShot(true);
  indicator_delay_timer_->setTimerType(Qt::PreciseTimer);
  connect(indicator_delay_timer_, &QTimer::timeout, this, [this] { step_reveal(scheduled_generation_); });

  // The overlay is placed by hand and follows its parent and the geometry source through their
  // events, which eventFilter() receives.
  if (parent != nullptr) parent->installEventFilter(this);
  if (geometry_source != nullptr && geometry_source != parent) geometry_source->installEventFilter(this);
  sync_geometry();
  // At rest the overlay is disabled and lets the pointer through. show_loading() reverses both;
  // finish() and stop_immediately() restore them.
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  setEnabled(false);
  update_style();
  hide();
}

void MaterialLoadingOverlay::update_style() {
  const Palette::Loading& colors = theme_palette(current_theme()).loading;
  // The solid veil wins when both flags are set.
  veil_color_ = solid_veil_ ? colors.veil_solid : transparent_veil_ ? colors.veil_transparent : colors.veil;
  update();
}

void MaterialLoadingOverlay::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange) update_style();
}

// A link left in place would make the next fade in end in finish() and hide the veil it has just
// raised.
void MaterialLoadingOverlay::detach_fade_end() {
  if (fade_end_) disconnect(fade_end_);
  fade_end_ = {};
}

bool MaterialLoadingOverlay::step_scheduled() const {
  return hide_delay_timer_->isActive() || indicator_delay_timer_->isActive() || veil_out_queued_;
}

// isVisible() is also false while an ancestor is hidden, so steps do nothing then either.
bool MaterialLoadingOverlay::episode_current(quint64 episode) const { return episode == generation_ && isVisible(); }

void MaterialLoadingOverlay::show_loading(bool transparent_veil, bool solid_veil) {
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  setEnabled(true);
  // Makes the steps of the episode before stale. Called during a running episode, this begins a
  // new one whose minimum time counts from now.
  ++generation_;
  hide_pending_ = false;
  veil_out_queued_ = false;
  scheduled_generation_ = generation_;
  hide_delay_timer_->stop();
  indicator_delay_timer_->stop();
  transparent_veil_ = transparent_veil;
  solid_veil_ = solid_veil;
  update_style();
  visible_elapsed_.start();
  sync_geometry();
  show();
  raise();
  indicator_->start();
  fade_->stop();
  detach_fade_end();
  // Rises from the opacity on screen, so a veil caught at 0.6 while fading out does not flash.
  run_animation(fade_, opacity_, 1.0, kVeilIn, QEasingCurve::OutQuad);
}

void MaterialLoadingOverlay::hide_loading() {
  if (!isVisible()) return;
  const qint64 since = visible_elapsed_.isValid() ? visible_elapsed_.elapsed() : 0;
  // The two fades count towards the minimum. With the defaults 420 - 70 - 100 leaves 250 ms: a
  // call after 100 ms waits 150 more, one after 300 ms goes straight to the first step.
  const qint64 remaining = std::max<qint64>(0, _minimum_total_ms - _indicator_out_ms - _fade_out_ms - since);
  if (remaining > 0) {
    if (hide_pending_) return;  // the first call's wait stands
    hide_pending_ = true;
    scheduled_generation_ = generation_;
    hide_delay_timer_->start(static_cast<int>(remaining));
    return;
  }
  step_indicator_out(generation_);
}

void MaterialLoadingOverlay::step_indicator_out(quint64 episode) {
  if (!episode_current(episode)) return;
  hide_pending_ = false;
  indicator_->fade_out(_indicator_out_ms);
  // The timer's callback takes no argument and reads the episode from this member when it fires.
  scheduled_generation_ = episode;
  indicator_delay_timer_->start(std::max(0, _indicator_out_ms));
}

void MaterialLoadingOverlay::step_reveal(quint64 episode) {
  if (!episode_current(episode)) return;
  indicator_->stop();
  veil_out_queued_ = true;
  emit ready_to_reveal();
  QPointer<MaterialLoadingOverlay> self(this);
  // The veil begins to fade only after control has returned to the event loop, so content that a
  // directly connected slot puts in place is there before the veil thins.
  QTimer::singleShot(0, this, [self, episode] {
    if (self) self->step_veil_out(episode);
  });
}

void MaterialLoadingOverlay::step_veil_out(quint64 episode) {
  veil_out_queued_ = false;
  if (!episode_current(episode)) return;
  fade_->stop();
  // Removes an earlier link first, so that the end of the fade calls finish() once.
  detach_fade_end();
  fade_end_ = connect(fade_, &QAbstractAnimation::finished, this, &MaterialLoadingOverlay::finish);
  run_animation(fade_, opacity_, 0.0, _fade_out_ms, QEasingCurve::InOutQuad);
}

// Hides before emitting, so a slot of hidden() finds the overlay gone and may begin a new episode.
// generation_ is left alone; being invisible is enough to make leftover steps do nothing.
void MaterialLoadingOverlay::finish() {
  detach_fade_end();
  hide_delay_timer_->stop();
  indicator_delay_timer_->stop();
  indicator_->stop();
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  setEnabled(false);
  hide();
  emit hidden();
}

void MaterialLoadingOverlay::finish_motion() {
  if (!isVisible()) return;
  const quint64 episode = generation_;
  if (hide_pending_ || indicator_delay_timer_->isActive()) {
    hide_delay_timer_->stop();
    indicator_delay_timer_->stop();
    step_indicator_out(episode);
    // step_indicator_out() has just started this timer, but the step it would trigger is called
    // directly on the next line.
    indicator_delay_timer_->stop();
    step_reveal(episode);
  }
  if (veil_out_queued_) step_veil_out(episode);  // the queued step then finds the episode over
  // Jumping to the end delivers the last value and the finished signal, so a fade out goes through
  // finish() here.
  if (fade_->state() == QAbstractAnimation::Running) fade_->setCurrentTime(fade_->duration());
}

void MaterialLoadingOverlay::stop_immediately() {
  // A queued step_veil_out() cannot be stopped like the two timers; the new number makes it do
  // nothing.
  ++generation_;
  scheduled_generation_ = generation_;
  hide_pending_ = false;
  veil_out_queued_ = false;
  hide_delay_timer_->stop();
  indicator_delay_timer_->stop();
  fade_->stop();
  // Without the link finish() is not reached, and hidden() is not emitted.
  detach_fade_end();
  indicator_->stop();
  opacity_ = 0;
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  setEnabled(false);
  hide();
}

void MaterialLoadingOverlay::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Minimising the window also sends a hide event, yet the widget still counts as visible, and the
  // episode goes on.
  if (!isVisible()) {
    // Steps whose timers stop here never run; a running veil fade still ends in finish(). A wait
    // that was pending stays pending: shown again, the veil stays until show_loading(),
    // stop_immediately() or a hide_loading() that comes after the wait has run out.
    hide_delay_timer_->stop();
    indicator_delay_timer_->stop();
    veil_out_queued_ = false;
    indicator_->stop();
  }
}

void MaterialLoadingOverlay::sync_geometry() {
  QWidget* parent = parentWidget();
  if (parent == nullptr) return;
  QWidget* source = geometry_source_.data();
  if (source == nullptr || source == parent) {
    setGeometry(parent->rect());
  } else {
    // mapTo() requires the source to be a descendant of the parent.
    setGeometry(QRect(source->mapTo(parent, QPoint(0, 0)), source->size()));
  }
  veil_path_size_ = {-1, -1, 0};
  // Needs the size set above: an overlay 300 px wide puts the 80 px indicator at x = 110.
  indicator_->move((width() - indicator_->width()) / 2, (height() - indicator_->height()) / 2);
}

bool MaterialLoadingOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() || (geometry_source_ != nullptr && watched == geometry_source_)) {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::LayoutRequest:
      case QEvent::Move:
        sync_geometry();
        break;
      default:
        break;
    }
  }
  // Only observes; the watched widgets still handle their events.
  return false;
}

// An accepted event is not passed on to the parent widget, as an ignored one would be.
void MaterialLoadingOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }
void MaterialLoadingOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void MaterialLoadingOverlay::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void MaterialLoadingOverlay::wheelEvent(QWheelEvent* event) { event->accept(); }

void MaterialLoadingOverlay::paintEvent(QPaintEvent*) {
  QColor color = veil_color_;
  // The colour's own alpha is scaled by the fade: 200 at opacity 0.5 paints with 100.
  const int alpha = static_cast<int>(std::nearbyint(color.alpha() * opacity_));
  if (alpha <= 0) return;
  color.setAlpha(alpha);
  const auto key = std::make_tuple(width(), height(), static_cast<qint64>(std::llround(corner_radius_ * 100)));
  if (key != veil_path_size_) {
    veil_path_ = QPainterPath();
    // Half a pixel larger on each side, so that the smoothed edge falls outside the widget and its
    // border pixels are covered in full. The radius grows by the same half pixel.
    const QRectF r(-0.5, -0.5, width() + 1, height() + 1);
    if (corner_radius_ > 0) {
      veil_path_.addRoundedRect(r, corner_radius_ + 0.5, corner_radius_ + 0.5);
    } else {
      veil_path_.addRect(r);
    }
    veil_path_size_ = key;
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, corner_radius_ > 0);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(veil_path_);
}

}  // namespace velkano::ui
