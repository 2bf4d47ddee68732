/*
 * Shows a frameless dialog whose card slides into place while a local event loop makes exec()
 * block. exec() either slides the card in at once or shows a loading indicator, starts the
 * deferred content from a timer and leaves the card hidden until reveal_loaded_content. done() and
 * closeEvent both go through closing_clean_up, and the flags is_closing_ and async_shutdown_done_
 * stop late timers from acting on a closing dialog. Placement centres the dialog on its parent and
 * keeps it within the screen.
 */
#include "app/ui/dialogs/base.h"
#include "app/ui/motion.h"

#include "app/ui/styles.h"
#include "app/ui/widgets/titlebar/title_bar.h"
#include "app/ui/widgets/titlebar/titlebar_buttons.h"
#include "app/ui/widgets/tooltips/tooltip.h"

#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velkano::ui {

namespace {

using std::chrono::milliseconds;
constexpr milliseconds kDeferredStart{45};  // from the window's show to the deferred content
constexpr milliseconds kOpenSlide{135};     // the card slides up into place
constexpr milliseconds kRevealSlide{140};   // the card of deferred content slides up
constexpr milliseconds kCloseSlide{105};    // the card slides down as the dialog closes

void hide_shared_tooltip() {
  if (MaterialTooltip* tip = MaterialTooltip::existing()) tip->hide_tip();
}

}  // namespace

RoundedModalOverlay::RoundedModalOverlay(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
}

// Blocks the caller until the dialog finishes, without Qt's own modality. `loop_slot` lends the
// stack-allocated loop to the dialog so that its destructor can end it; the slot must be null
// again before the loop goes out of scope.
int run_local_modal_loop(QDialog* dialog, QEventLoop*& loop_slot) {
  QPointer<QDialog> guard(dialog);
  QEventLoop loop;
  const QMetaObject::Connection finished = QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  // A dialog destroyed with its parent while it runs ends the loop from its destructor.
  if (dialog->isVisible()) {
    // Entered only for a visible dialog: one that already finished while being shown would send no
    // further signal to end the loop.
    loop_slot = &loop;
    loop.exec();
  }
  // With the dialog gone, `loop_slot` may refer to a member that went with it, so neither is
  // touched.
  if (guard == nullptr) return QDialog::Rejected;
  loop_slot = nullptr;
  QObject::disconnect(finished);
  return dialog->result();
}

AnimatedDialog::AnimatedDialog(const QString& title, int target_w, int target_h, QWidget* parent)
    : QDialog(parent), target_width_(target_w), target_height_(target_h) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog | Qt::NoDropShadowWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowModality(Qt::NonModal);
  setModal(false);

  overlay_ = new RoundedModalOverlay(this);
  container_ = new QFrame(overlay_);
  container_->setObjectName(QStringLiteral("DialogContainer"));
  container_->setFixedSize(target_w, target_h);
  const Palette::Dialog& colors = theme_palette(current_theme()).dialog;
  container_->setStyleSheet(
      QStringLiteral("QFrame#DialogContainer { background-color: %1; border: 1px solid %2; border-radius: 16px; }\n"
                     "QLabel { background: transparent; }")
          .arg(css_hex(colors.card), css_hex(colors.card_border)));

  container_layout_ = new QVBoxLayout(container_);
  container_layout_->setContentsMargins(0, 0, 0, 0);
  container_layout_->setSpacing(16);
  title_bar_ = new CustomTitleBar(this, title);
  title_bar_->setStyleSheet(QStringLiteral("background: transparent;"));
  title_bar_->title_label()->setStyleSheet(QStringLiteral("background: transparent;"));
  title_bar_->btn_refresh()->hide();
  title_bar_->btn_settings()->hide();
  title_bar_->btn_min()->hide();
  title_bar_->btn_theme()->hide();
  title_bar_->btn_close()->setMaterialToolTip(QString());
  container_layout_->addWidget(title_bar_);
  content_layout_ = new QVBoxLayout();
  content_layout_->setContentsMargins(24, 16, 24, 24);
  container_layout_->addLayout(content_layout_);

  card_animation_ = new QPropertyAnimation(container_, "pos", this);
}

QWidget* AnimatedDialog::overlay_widget() const { return overlay_; }

AnimatedDialog::~AnimatedDialog() {
  // quit() only marks the loop to end. When it returns to run_local_modal_loop the dialog is
  // destroyed, and the guard there turns that into Rejected.
  if (local_loop_ != nullptr) local_loop_->quit();
  release_parent_dimmer(parent_dimmer_handle_);
}

void AnimatedDialog::slide_card(QPoint from, QPoint to, std::chrono::milliseconds duration, QEasingCurve::Type curve) {
  // Places the card at its start now, so it is not seen elsewhere before the animation's first
  // step.
  container_->move(from);
  run_animation(card_animation_, from, to, duration, curve);
}

int AnimatedDialog::exec() {
  if (!parent_dimmer_handle_) {
    // The callback is held by the dimmer's side and may be called after the dialog is gone, hence
    // the guarded pointer.
    QPointer<AnimatedDialog> self(this);
    parent_dimmer_handle_ = acquire_parent_dimmer(parentWidget(), [self] {
      if (self != nullptr) self->close_animated();
    });
  }
  title_bar_->btn_close()->update_style();
  // Sized before it is placed, because position_compact_dialog reads the width and height. The
  // window exceeds the card by kWindowMargin on each side, so the end position centres the card,
  // and the opening slide starts 10 pixels below it.
  setFixedSize(target_width_ + 2 * kWindowMargin, target_height_ + 2 * kWindowMargin);
  position_compact_dialog(this, parentWidget());
  dialog_end_pos_ = QPoint(kWindowMargin, kWindowMargin);
  dialog_start_pos_ = QPoint(kWindowMargin, kWindowMargin + 10);
  setWindowOpacity(1.0);

  if (has_deferred_content()) {
    loading_content_ = true;
    loading_started_at_.start();
    loading_reveal_pending_ = false;
    container_->hide();
    loading_indicator_ = new DialogLoadingIndicator(overlay_);
    loading_indicator_->move((width() - loading_indicator_->width()) / 2,
                             (height() - loading_indicator_->height()) / 2);
    show();
    raise();
    activateWindow();
    loading_indicator_->start();
    // The timer fires inside the local loop entered below, which gives the indicator a chance to
    // paint before the content is built. Closing the dialog earlier cancels it.
    _schedule_dialog_callback(ms(kDeferredStart), [this] { _start_deferred_content(); });
  } else {
    container_->move(*dialog_start_pos_);
    show();
    raise();
    activateWindow();
    slide_card(*dialog_start_pos_, *dialog_end_pos_, kOpenSlide, QEasingCurve::OutCubic);
  }
  return run_local_modal_loop(this, local_loop_);
}

void AnimatedDialog::reveal_loaded_content() {
  if (is_closing_) return;
  if (_minimum_loading_ms > 0 && loading_started_at_.isValid()) {
    // Keeps the indicator up for the minimum time. With a minimum of 300 ms and content ready
    // after 120, one timer of 180 ms calls this method again; further calls meanwhile find
    // loading_reveal_pending_ set and add no timer. A remainder of 1 ms or less reveals at once.
    const qint64 remaining = _minimum_loading_ms - loading_started_at_.elapsed();
    if (remaining > 1) {
      if (!loading_reveal_pending_) {
        loading_reveal_pending_ = true;
        _schedule_dialog_callback(static_cast<int>(std::max<qint64>(1, remaining)), [this] {
          loading_reveal_pending_ = false;
          reveal_loaded_content();
        });
      }
      return;
    }
  }
  // Once revealed, loading_content_ is false, so a repeated call does not replay the slide.
  if (is_closing_ || !loading_content_) return;
  loading_content_ = false;
  loading_reveal_pending_ = false;
  remove_loading_indicator();
  const QPoint start = dialog_start_pos_.value_or(QPoint(kWindowMargin, kWindowMargin + 10));
  const QPoint end = dialog_end_pos_.value_or(QPoint(kWindowMargin, kWindowMargin));
  container_->move(start);
  container_->show();
  container_->raise();
  slide_card(start, end, kRevealSlide, QEasingCurve::OutCubic);
}

void AnimatedDialog::finish_motion() {
  if (parent_dimmer_handle_ && parent_dimmer_handle_->dimmer != nullptr) parent_dimmer_handle_->dimmer->finish_motion();
  if (card_animation_->state() == QAbstractAnimation::Running) {
    // Jumping to the end also stops the animation and emits its finished signal, so a dialog that
    // is sliding out is accepted right here.
    card_animation_->setCurrentTime(card_animation_->duration());
  }
}

void AnimatedDialog::close_animated() {
  hide_shared_tooltip();
  if (is_closing_) return;
  is_closing_ = true;
  _shutdown_async_work();
  // The closing slide starts from wherever the card stands. Interrupted 4 pixels above its opening
  // start, at margin + 6, it goes on down to margin + 14.
  const QPoint from = container_->pos();
  card_animation_->stop();
  QPointer<AnimatedDialog> self(this);
  connect(
      card_animation_, &QAbstractAnimation::finished, this,
      [self] {
        // A dialog closed by another way during the slide is hidden by now and keeps the result it
        // already has.
        if (self != nullptr && self->isVisible()) self->accept();
      },
      Qt::SingleShotConnection);
  run_animation(card_animation_, from, from + QPoint(0, 8), kCloseSlide, QEasingCurve::InQuad);
}

// Returns null once closing has begun, so callers must not count on a timer. A pending timer is
// kept in dialog_callback_timers_, from which the shutdown stops it.
QTimer* AnimatedDialog::_schedule_dialog_callback(int delay_ms, std::function<void()> callback) {
  if (is_closing_ || async_shutdown_done_) return nullptr;
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  dialog_callback_timers_.insert(timer);
  connect(timer, &QTimer::timeout, this, [this, timer, callback = std::move(callback)] {
    // Leaves the set before the callback runs, since the callback may close the dialog and so walk
    // and clear that set.
    dialog_callback_timers_.erase(timer);
    timer->deleteLater();
    if (is_closing_ || async_shutdown_done_) return;
    callback();  // a failure goes on to the crash journal; the timer is already on its way out
  });
  timer->start(std::max(0, delay_ms));
  return timer;
}

void AnimatedDialog::remove_loading_indicator() {
  if (loading_indicator_ != nullptr) {
    loading_indicator_->stop();
    delete loading_indicator_.data();
  }
  loading_indicator_ = nullptr;
}

void AnimatedDialog::_shutdown_async_work() {
  if (async_shutdown_done_) return;
  // Set before anything is cancelled, so that cancelling code which calls back into the dialog can
  // neither schedule a timer nor start a second shutdown.
  async_shutdown_done_ = true;
  loading_reveal_pending_ = false;
  for (QTimer* timer : dialog_callback_timers_) {
    timer->stop();
    timer->deleteLater();
  }
  dialog_callback_timers_.clear();
  _cancel_deferred_cards();
  // Reaches descendants at any depth; the cast picks out those that own background work.
  for (QWidget* child : findChildren<QWidget*>()) {
    if (auto* owner = dynamic_cast<AsyncWorkOwner*>(child)) owner->cancel_async_work();
  }
  remove_loading_indicator();
  loading_content_ = false;
}

// Can run twice for one close, as QDialog::closeEvent on a visible dialog reaches done() through
// reject(). The second _shutdown_async_work returns early.
void AnimatedDialog::closing_clean_up() {
  hide_shared_tooltip();
  is_closing_ = true;
  _shutdown_async_work();
  release_parent_dimmer(parent_dimmer_handle_);
  parent_dimmer_handle_.reset();
}

void AnimatedDialog::done(int result) {
  // Comes before QDialog::done, whose finished signal ends the local loop: when exec() returns,
  // the work is cancelled and the dimmer released.
  closing_clean_up();
  QDialog::done(result);
}

void AnimatedDialog::closeEvent(QCloseEvent* event) {
  closing_clean_up();
  QDialog::closeEvent(event);
}

void AnimatedDialog::mousePressEvent(QMouseEvent* event) {
  // While loading, presses are swallowed, so a click beside the hidden card does not close the
  // dialog.
  if (loading_content_) {
    event->accept();
    return;
  }
  // The overlay fills the dialog from its origin, so the card's geometry and the event position
  // share coordinates.
  if (!container_->geometry().contains(event->position().toPoint())) close_animated();
  QDialog::mousePressEvent(event);
}

void AnimatedDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  overlay_->setGeometry(rect());
  // Until exec() sets the end position the card is simply centred; afterwards the slides own its
  // position, and a resize must not disturb them.
  if (!dialog_end_pos_) {
    container_->move((width() - container_->width()) / 2, (height() - container_->height()) / 2);
  }
  if (loading_indicator_ != nullptr) {
    loading_indicator_->move((width() - loading_indicator_->width()) / 2,
                             (height() - loading_indicator_->height()) / 2);
  }
}

// ---- Placement -------------------------------------------------------------------------------------

std::optional<QRect> _global_rect(QWidget* widget) {
  // Prefers a host's visible card, then its visible container, then the widget itself, so that a
  // dialog is centred on that part and not on the whole host.
  if (widget == nullptr) return std::nullopt;
  QWidget* anchor = nullptr;
  if (auto* host = dynamic_cast<CardHost*>(widget);
      host != nullptr && host->card() != nullptr && host->card()->isVisible()) {
    anchor = host->card();
  } else if (auto* box = dynamic_cast<ContainerHost*>(widget);
             box != nullptr && box->container() != nullptr && box->container()->isVisible()) {
    anchor = box->container();
  } else {
    anchor = widget;
  }
  return QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
}

void position_compact_dialog(QWidget* dialog, QWidget* parent) {
  if (dialog == nullptr) return;
  const std::optional<QRect> anchor = _global_rect(parent);
  QScreen* screen = nullptr;
  QRect anchor_rect;
  if (anchor) {
    screen = QGuiApplication::screenAt(anchor->center());
    anchor_rect = *anchor;
  } else {
    screen = QGuiApplication::screenAt(QCursor::pos());
  }
  // screenAt gives null for a point on no screen, such as the centre of a parent dragged mostly
  // out of view.
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
  if (!anchor) anchor_rect = available;

  const int w = dialog->width();
  const int h = dialog->height();
  int x = anchor_rect.center().x() - w / 2;
  int y = anchor_rect.center().y() - h / 2;
  // Keeps 8 pixels free at the edges. QRect::right() is the last pixel inside, hence the + 1: on a
  // screen from 0 to 1919, a dialog 400 wide gets x of at most 1512 and ends at 1911. The outer
  // max wins when the dialog is too large, so its left and top edges stay in view.
  x = std::max(available.left() + 8, std::min(x, available.right() - w + 1 - 8));
  y = std::max(available.top() + 8, std::min(y, available.bottom() - h + 1 - 8));
  dialog->move(x, y);
}

}  // namespace velkano::ui
