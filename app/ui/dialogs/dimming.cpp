/*
 * Darkens a window's visible surface with one veil that stacked dialogs share. Taking a token
 * resolves the surface, finds or creates its veil and fades it in; giving back the last token
 * fades it out, and the veil is then hidden and kept for the next dialog. The fade drives
 * dimProgress, which sets the alpha used in painting. The token list and its callbacks decide
 * whether the veil stays and who is asked to close on a left press, while an event filter on the
 * surface keeps the veil at the surface's size.
 */
#include "app/ui/dialogs/dimming.h"
#include "app/ui/motion.h"

#include "app/ui/palette.h"
#include "app/ui/window_hooks.h"

#include <QEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velkano::ui {

namespace {

constexpr std::chrono::milliseconds kDimIn{92};   // the veil darkens
constexpr std::chrono::milliseconds kDimOut{78};  // the veil clears

constexpr char kDimmerName[] = "material_modal_dimmer";

}  // namespace

// The constructor reads this once, so a surface needs its object name before its veil is created;
// a name set later leaves the corner radius at 14.
int ModalDimmer::_surface_radius(const QWidget* surface) {
  if (surface == nullptr) return 14;
  const QString name = surface->objectName();
  for (const char* rounded : {"app_lock_card", "DialogContainer", "ErrorDialogContainer", "MainContainer"}) {
    if (name == QLatin1String(rounded)) return 18;
  }
  return 14;
}

ModalDimmer::ModalDimmer(QWidget* surface) : QWidget(surface), target_(surface), radius_(_surface_radius(surface)) {
  setObjectName(QString::fromLatin1(kDimmerName));
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setAttribute(Qt::WA_StyledBackground, false);
  setAutoFillBackground(false);
  setMouseTracking(true);
  animation_ = new QPropertyAnimation(this, "dimProgress", this);
  // A finished fade in arrives here too, so the veil hides only when it was fading out, nobody
  // holds a token and the progress has really reached the bottom.
  connect(animation_, &QAbstractAnimation::finished, this, [this] {
    if (hiding_ && tokens_.empty() && dim_progress_ <= 0.001) {
      hide();
      hiding_ = false;
    }
  });
  update_style();
  hide();
  if (surface != nullptr) {
    surface->installEventFilter(this);
    setGeometry(surface->rect());
  }
}

void ModalDimmer::update_style() {
  maximum_alpha_ = theme_palette(current_theme()).dimmer.maximum_alpha;
  update();
}

// A veil already on screen thus takes the new theme's strength without a new token.
void ModalDimmer::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange) update_style();
}

ModalDimmer::Token ModalDimmer::acquire(DismissCallback dismiss_callback) {
  const Token token = next_token_++;
  tokens_.push_back(token);
  callbacks_[token] = std::move(dismiss_callback);
  // Cleared before the fade in starts, so that a fade out still running cannot hide the veil under
  // its new holder. The fade continues from the current progress: a veil at 0.4 goes from 0.4 to
  // 1.
  hiding_ = false;
  update_style();
  follow_surface();
  show();
  raise();
  animate_to(1.0, kDimIn, QEasingCurve::OutCubic);
  return token;
}

// Tokens start at 1, so 0 means none. With tokens 1 and 2 held, releasing 1 leaves the surface
// dark for 2; releasing 2 then starts the fade out.
void ModalDimmer::release(Token token) {
  if (token == 0) return;
  tokens_.erase(std::remove(tokens_.begin(), tokens_.end(), token), tokens_.end());
  callbacks_.erase(token);
  if (!tokens_.empty()) {
    raise();
    return;
  }
  hiding_ = true;
  animate_to(0.0, kDimOut, QEasingCurve::InCubic);
}

void ModalDimmer::finish_motion() {
  // Jumping to the end sets the final value and emits finished, which the hiding depends on;
  // stop() would leave the veil half dark.
  if (animation_->state() == QAbstractAnimation::Running) animation_->setCurrentTime(animation_->duration());
}

void ModalDimmer::animate_to(qreal value, std::chrono::milliseconds duration, QEasingCurve::Type easing) {
  run_animation(animation_, dim_progress_, std::clamp(value, 0.0, 1.0), duration, easing);
}

void ModalDimmer::set_dim_progress(qreal value) {
  const qreal clamped = std::clamp(value, 0.0, 1.0);
  // Tiny steps are skipped, but an animation's end value always lands exactly.
  const bool endpoint = clamped == 0.0 || clamped == 1.0;
  // From 0.5, a step to 0.5003 is skipped; from 0.9998, the step to 1.0 is as small but is taken
  // because it is an endpoint.
  if (std::abs(clamped - dim_progress_) < 0.0005 && !(endpoint && clamped != dim_progress_)) return;
  dim_progress_ = clamped;
  update();
}

void ModalDimmer::follow_surface() {
  if (target_ == nullptr) return;
  const QRect rect = target_->rect();
  if (geometry() != rect) {
    setGeometry(rect);
    // An impossible size forces the next paint to rebuild the path.
    cached_size_ = QSize(-1, -1);
  }
  if (!tokens_.empty()) raise();
}

bool ModalDimmer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_) {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::LayoutRequest:
        follow_surface();
        break;
      default:
        break;
    }
  }
  // The veil only observes: returning false lets the surface handle its own events.
  return false;
}

void ModalDimmer::paintEvent(QPaintEvent*) {
  if (dim_progress_ <= 0.001) return;
  if (cached_size_ != size()) {
    cached_path_ = QPainterPath();
    if (width() > 0 && height() > 0) {
      // The rectangle reaches half a pixel past each edge: a width of 100 gives -0.5 to 100.5. The
      // straight edges then fall outside the widget and antialiasing leaves no lighter rim; the
      // radius grows by the same half pixel.
      const QRectF r(-0.5, -0.5, width() + 1, height() + 1);
      if (radius_ > 0) {
        cached_path_.addRoundedRect(r, radius_ + 0.5, radius_ + 0.5);
      } else {
        cached_path_.addRect(r);
      }
    }
    cached_size_ = size();
  }
  // A maximum of 104 at progress 0.5 gives alpha 52.
  const int alpha = std::clamp(static_cast<int>(std::nearbyint(maximum_alpha_ * dim_progress_)), 0, 255);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, radius_ > 0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, alpha));
  p.drawPath(cached_path_);
}

void ModalDimmer::dismiss_top_dialog() {
  // One request at a time: further presses before the timer fires are swallowed.
  if (dismiss_pending_ || tokens_.empty()) return;
  const Token token = tokens_.back();
  const auto it = callbacks_.find(token);
  if (it == callbacks_.end() || !it->second) return;  // the click is only swallowed
  dismiss_pending_ = true;
  QPointer<ModalDimmer> self(this);
  QTimer::singleShot(0, this, [self, token] {
    if (self == nullptr) return;
    self->dismiss_pending_ = false;
    // The holder may have released its token since the press; its callback must then not run, nor
    // pass to the next dialog.
    const auto held = std::find(self->tokens_.begin(), self->tokens_.end(), token);
    if (held == self->tokens_.end()) return;
    // Copied, because the callback may lead to release(), which erases the map entry while the
    // function is still running.
    const DismissCallback callback = self->callbacks_[token];
    if (callback) callback();
  });
}

void ModalDimmer::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) dismiss_top_dialog();
}
void ModalDimmer::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void ModalDimmer::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void ModalDimmer::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void ModalDimmer::wheelEvent(QWheelEvent* event) { event->accept(); }

// ---- Free functions --------------------------------------------------------------------------------

QWidget* _resolve_visible_surface(QWidget* parent) {
  if (parent == nullptr) return nullptr;
  QWidget* window = parent->window();
  if (window == nullptr) return nullptr;
  if (auto* host = dynamic_cast<CardHost*>(window); host != nullptr && host->card() != nullptr) return host->card();
  // Card dialogs and alerts are container hosts, so a dialog stacked on one darkens only its card
  // and not the transparent margin around it.
  if (auto* host = dynamic_cast<ContainerHost*>(window); host != nullptr && host->container() != nullptr) {
    return host->container();
  }
  if (auto* host = dynamic_cast<CentralWidgetHost*>(window); host != nullptr && host->central_widget() != nullptr) {
    return host->central_widget();
  }
  if (auto* main = qobject_cast<QMainWindow*>(window); main != nullptr && main->centralWidget() != nullptr) {
    return main->centralWidget();
  }
  return window;
}

ModalDimmer* surface_dimmer(const QWidget* surface) {
  if (surface == nullptr) return nullptr;
  // Direct children only, so that the veil of a surface nested deeper is not taken for this one's.
  return surface->findChild<ModalDimmer*>(QString::fromLatin1(kDimmerName), Qt::FindDirectChildrenOnly);
}

std::optional<DimmerHandle> acquire_parent_dimmer(QWidget* parent, ModalDimmer::DismissCallback dismiss_callback) {
  QWidget* surface = _resolve_visible_surface(parent);
  if (surface == nullptr) return std::nullopt;
  ModalDimmer* dimmer = surface_dimmer(surface);
  // The surface owns the veil as its parent and destroys it with itself; the handle's QPointer
  // then becomes null.
  if (dimmer == nullptr) dimmer = new ModalDimmer(surface);
  const ModalDimmer::Token token = dimmer->acquire(std::move(dismiss_callback));
  return DimmerHandle{dimmer, token};
}

void release_parent_dimmer(const std::optional<DimmerHandle>& handle) {
  if (!handle || handle->dimmer == nullptr) return;
  handle->dimmer->release(handle->token);
}

}  // namespace velkano::ui
