// The lock's frame: the one-card window, its style, the open and close motions and how it ends.
#include "app/features/security/lock_dialog.h"

#include "app/features/security/password_store.h"
#include "app/integrations/reviews/reviews_api.h"
#include "app/ui/dialogs/base.h"
#include "app/ui/palette.h"
#include "app/ui/plain_label.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/window_drag/window_drag.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace velkano::security {

namespace {

// Adds one property animation to a group. The group owns the animation, so deleting the group is
// enough to clean up. The animations start together and the group lasts as long as the longest of
// them.
QPropertyAnimation* add_motion(QParallelAnimationGroup* group, QObject* target, const char* property,
                               const QVariant& from, const QVariant& to, int duration_ms, QEasingCurve::Type curve) {
  auto* animation = new QPropertyAnimation(target, property, group);
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setDuration(duration_ms);
  animation->setEasingCurve(curve);
  group->addAnimation(animation);
  return animation;
}

}  // namespace

// Builds the card and its pages, then picks the first page: login when a password is configured,
// otherwise the phone page. The style has to be applied before the labels are measured, because
// the fonts in it decide how many lines a text takes.
AppLockDialog::AppLockDialog(QWidget* parent, std::unique_ptr<runtime::Timeout> confirm_watchdog)
    : QDialog(parent), confirm_watchdog_(std::move(confirm_watchdog)) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog | Qt::NoDropShadowWindowHint);
  // The parent's veil stands in for modality: the main window is never disabled.
  setWindowModality(Qt::NonModal);
  setModal(false);
  setObjectName(QStringLiteral("app_lock_overlay"));

  api_ = std::make_shared<const reviews::WBReviewsApi>();
  // A watchdog given by the caller is kept; without one a timer is made, so the rest of the class
  // can use it without testing for null.
  if (!confirm_watchdog_) confirm_watchdog_ = runtime::make_timer_timeout(kConfirmWatchdogMs);
  flow_ = PasswordStore::is_configured() ? Flow::login : Flow::onboarding;

  build_frame();
  build_pages();
  apply_style();
  // A wrapped title or subtitle keeps the height of all its lines: the stack does not pass the
  // height a width needs on to its pages. The phone page sets its own fixed heights.
  for (QWidget* page : {setup_widget_, login_widget_, code_widget_, reset_widget_}) {
    for (QLabel* label : page->findChildren<QLabel*>()) {
      const QString name = label->objectName();
      if (name != QLatin1String("app_lock_title") && name != QLatin1String("app_lock_hint")) continue;
      // Polishing applies the style sheet's font now. Without it the height would be computed for
      // the default font, as the label has not been shown yet.
      label->ensurePolished();
      label->setMinimumHeight(label->heightForWidth(label->width()));
    }
  }
  if (flow_ == Flow::login) {
    stack_->setCurrentWidget(login_widget_);
  } else {
    // The phone page is configured before it becomes the current one, after flow_ has been set to
    // onboarding.
    _configure_phone_page();
    stack_->setCurrentWidget(phone_widget_);
  }
  setFixedSize(kCardWidth, kCardHeight);
}

// Covers a lock destroyed without passing through done(): the local loop started by exec() is told
// to quit and the veil over the parent is given back.
AppLockDialog::~AppLockDialog() {
  if (local_loop_ != nullptr) local_loop_->quit();
  ui::release_parent_dimmer(parent_dimmer_handle_);
}

// Builds the card from top to bottom: the drag strip with the brand and the close button, then the
// stack of pages, which takes the remaining height. The loading overlay is a child of the card but
// not part of its layout, so it can cover the rest.
void AppLockDialog::build_frame() {
  card_ = new QFrame(this);
  card_->setObjectName(QStringLiteral("app_lock_card"));
  card_->setAttribute(Qt::WA_StyledBackground);
  card_->setFixedSize(kCardWidth, kCardHeight);
  // A click on an empty part of the card takes the focus away from the field being typed in.
  card_->setFocusPolicy(Qt::ClickFocus);
  auto* layout = new QVBoxLayout(card_);
  layout->setContentsMargins(32, 28, 32, 28);
  layout->setSpacing(0);

  auto* strip = new ui::FramelessWindowDragHandle(this, card_);
  strip->setFixedHeight(34);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  brand_ = new ui::PlainLabel(QStringLiteral("Velkano"), strip);
  brand_->setObjectName(QStringLiteral("app_lock_brand"));
  // The strip is dragged through the brand.
  brand_->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(brand_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  close_button_ = new ui::RippleButton(QStringLiteral("×"), strip);
  close_button_->setObjectName(QStringLiteral("app_lock_close"));
  close_button_->setFixedSize(34, 34);
  // The button takes the same path as Escape and the window system's close, so it is refused in
  // the same cases.
  connect(close_button_, &QPushButton::clicked, this, &AppLockDialog::reject_animated);
  row->addWidget(close_button_);
  layout->addWidget(strip);

  stack_ = new QStackedWidget(card_);
  stack_->setFixedWidth(376);
  layout->addWidget(stack_, 1, Qt::AlignHCenter);

  loading_ = new ui::MaterialLoadingOverlay(card_, 0);
  // A step that has to wait for the overlay is kept in after_loading_ and runs when the overlay
  // reports that it is hidden.
  connect(loading_, &ui::MaterialLoadingOverlay::hidden, this, &AppLockDialog::_run_after_loading);
}

// Takes the colours of the theme in force at the call; a later theme change needs another call.
// The eight colours fill %1 to %8 in the order of the arg() list, so a new one belongs at the end.
// The primary button's colours are literals and stay the same in both themes. The rule for a
// complete agreement status depends on a property, and Qt re-evaluates it only when the label is
// polished again.
void AppLockDialog::apply_style() {
  const LockColors c = lock_colors(lock_theme_is_dark());
  const auto hex = [](const QColor& color) { return ui::css_hex(color); };
  // Rules inside the card name the card too, so that they outrank its rule that clears every
  // inner widget's background.
  setStyleSheet(
      QStringLiteral(
          "QDialog#app_lock_overlay { background: transparent; }\n"
          "QFrame#app_lock_card { background-color: %1; border: 1px solid %2; border-radius: 18px; }\n"
          "QFrame#app_lock_card QWidget { background: transparent; }\n"
          "QFrame#app_lock_card QLabel { border: none; }\n"
          "QFrame#app_lock_card QLabel#app_lock_brand { color: %4; font-size: 12px; font-weight: 600; }\n"
          "QFrame#app_lock_card QLabel#app_lock_title { color: %3; }\n"
          "QFrame#app_lock_card QLabel#app_lock_hint, QFrame#app_lock_card QLabel#app_lock_info "
          "{ color: %4; font-size: 13px; }\n"
          "QFrame#app_lock_card QFrame#app_lock_agreement_panel { background: transparent; border: none; }\n"
          "QFrame#app_lock_card QLabel#app_lock_agreement_prompt { color: %3; font-size: 12px; font-weight: 500; }\n"
          "QFrame#app_lock_card QLabel#app_lock_agreement_status { color: %4; font-size: 11px; }\n"
          "QFrame#app_lock_card QLabel#app_lock_agreement_status[complete=\"true\"] { color: %8; font-weight: 600; }\n"
          "QFrame#app_lock_card QPushButton#app_lock_agreement_open { background-color: %6; color: %3; border: none; "
          "border-radius: 10px; font-size: 12px; font-weight: 600; outline: none; }\n"
          "QFrame#app_lock_card QPushButton#app_lock_agreement_open:hover { background-color: %5; }\n"
          "QFrame#app_lock_card QPushButton#app_lock_agreement_open:pressed { background-color: %7; }\n"
          "QFrame#app_lock_card QPushButton#app_lock_primary { background-color: #2F8CFF; color: #FFFFFF; border: "
          "none; "
          "border-radius: 10px; font-size: 14px; font-weight: 600; }\n"
          "QFrame#app_lock_card QPushButton#app_lock_primary:hover { background-color: #2582F5; }\n"
          "QFrame#app_lock_card QPushButton#app_lock_primary:disabled { background-color: #3F3F46; color: #A1A1AA; }\n"
          "QFrame#app_lock_card QPushButton#app_lock_text { background: transparent; color: %4; border: none; "
          "border-radius: 8px; padding: 0px 10px; }\n"
          "QFrame#app_lock_card QPushButton#app_lock_text:hover { background-color: %5; color: %3; }\n"
          "QFrame#app_lock_card QPushButton#app_lock_close { background: transparent; color: %4; border: none; "
          "border-radius: 8px; font-size: 21px; padding: 0px; }\n"
          "QFrame#app_lock_card QPushButton#app_lock_close:hover { background-color: %5; color: %3; }\n"
          "QFrame#app_lock_card QPushButton#app_lock_close:pressed { background-color: %5; }\n")
          .arg(hex(c.card), hex(c.border), hex(c.foreground), hex(c.muted), hex(c.hover), hex(c.agreement_surface),
               hex(c.agreement_pressed), hex(c.accent)));
}

// ---- Showing -------------------------------------------------------------------------------------

int AppLockDialog::exec() {
  // The veil is taken once and its handle kept; done() empties the handle. The callback holds a
  // QPointer because the veil may outlive the lock, and a request to close from the veil goes
  // through the usual refusal check.
  if (!parent_dimmer_handle_) {
    QPointer<AppLockDialog> self(this);
    parent_dimmer_handle_ = ui::acquire_parent_dimmer(parentWidget(), [self] {
      if (self != nullptr) self->reject_animated();
    });
  }
  // Size, mask and position are settled and the opacity is zero before show(), so the window does
  // not flash in the wrong shape or place before the opening motion.
  setFixedSize(kCardWidth, kCardHeight);
  apply_mask();
  ui::position_compact_dialog(this, parentWidget());
  setWindowOpacity(0.0);
  show();
  raise();
  activateWindow();
  // The operator types at once: the PIN (or the phone of the first set-up) goes into its field
  // without a click first.
  focus_typing_field();
  // The motion starts on a later pass of the event loop, after show() and the layout it brings,
  // because it takes the page's resting place from the stack's geometry.
  QTimer::singleShot(0, this, [this] { start_open_motion(); });
  // The call does not return until the local loop ends. The loop is recorded in local_loop_ so
  // that the destructor can quit it.
  return ui::run_local_modal_loop(this, local_loop_);
}

// Null before the opening motion starts and again after it has ended or been replaced, because the
// slot is emptied then.
QAbstractAnimation* AppLockDialog::open_animation() const { return open_content_animation_; }

QWidget* AppLockDialog::current_page_widget() const { return stack_->currentWidget(); }

int AppLockDialog::current_page() const { return stack_->currentIndex(); }

// An effect already on the page is reused. Installing a new one would make Qt delete the old one,
// and an animation may still be driving it.
QGraphicsOpacityEffect* AppLockDialog::page_effect(QWidget* page, qreal opacity) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
  if (effect == nullptr) {
    effect = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
  return effect;
}

// Removing the effect deletes it, so a motion that drives it has to be stopped first. The callers
// here do so. Without an effect the page is painted directly again.
void AppLockDialog::clear_page_effect(QWidget* page) {
  if (page != nullptr && page->graphicsEffect() != nullptr) page->setGraphicsEffect(nullptr);
}

// Fades the window in while the current page rises 16 pixels to its place. The three parts take
// 310, 260 and 320 ms, so the whole motion ends with the page's move after 320 ms.
void AppLockDialog::start_open_motion() {
  // The call comes from a timer, and by then the lock may already be closing or hidden.
  if (close_started_ || !isVisible()) return;
  if (QParallelAnimationGroup* earlier = open_content_animation_) {
    // The slot is emptied before stop(), so the earlier group's handler finds that it is no longer
    // the recorded one and leaves the window alone.
    open_content_animation_ = nullptr;
    earlier->stop();
    earlier->deleteLater();
  }
  stop_page_motion();
  QWidget* page = current_page_widget();
  const QPoint home = stack_->contentsRect().topLeft();
  QGraphicsOpacityEffect* effect = page_effect(page, 0.0);
  // The page is put at the starting point at once, so it is not seen at its resting place before
  // the first step of the motion.
  page->move(home + QPoint(0, 16));

  auto* group = new QParallelAnimationGroup(this);
  add_motion(group, this, "windowOpacity", 0.0, 1.0, 310, QEasingCurve::OutQuart);
  add_motion(group, effect, "opacity", 0.0, 1.0, 260, QEasingCurve::OutCubic);
  add_motion(group, page, "pos", home + QPoint(0, 16), home, 320, QEasingCurve::OutQuart);
  // Also when the motion is cut short (a drag of the strip stops it): the lock then stands as it
  // would at the end. A close motion that replaces it has taken the slot first.
  connect(group, &QAbstractAnimation::stateChanged, this,
          [this, group, page = QPointer<QWidget>(page), home](QAbstractAnimation::State state) {
            // stateChanged also reports the start, which is ignored here. The comparison with the
            // slot tells a motion that ended or was cut short from one that was replaced, whose
            // page and opacity now belong to another motion.
            if (state != QAbstractAnimation::Stopped || open_content_animation_ != group) return;
            open_content_animation_ = nullptr;
            group->deleteLater();
            setWindowOpacity(1.0);
            if (page != nullptr) {
              page->move(home);
              clear_page_effect(page);
              page->setEnabled(true);
            }
          });
  // Recorded before start(), since the handler acts only for the group in the slot.
  open_content_animation_ = group;
  group->start();
}

// Ends a running page transition and puts its page into the final state, so that another motion
// starts from a known position and opacity. With no transition running it changes nothing.
void AppLockDialog::stop_page_motion() {
  if (QParallelAnimationGroup* motion = page_animation_) {
    // The page of a cut-short transition stands in place at once, fully opaque.
    page_animation_ = nullptr;
    motion->stop();
    motion->deleteLater();
    if (QWidget* page = page_animation_target_) {
      page->move(stack_->contentsRect().topLeft());
      clear_page_effect(page);
      page->setEnabled(true);
    }
    page_animation_target_ = nullptr;
  }
}

// Does not ask close_refused(): the refusal applies to giving up on the lock, not to passing it.
void AppLockDialog::accept_animated() { start_close_motion(QDialog::Accepted); }

// The lock cannot be rejected while a background task or a confirmation runs, or while a message
// is open over it.
bool AppLockDialog::close_refused() const {
  return task_ != nullptr || confirm_task_ != nullptr || (open_message_ != nullptr && open_message_->is_open());
}

void AppLockDialog::reject_animated() {
  if (close_refused()) return;
  start_close_motion(QDialog::Rejected);
}

// QDialog calls this for Escape. The override sends the key through the refusal check and the
// closing motion instead of hiding the window at once.
void AppLockDialog::reject() { reject_animated(); }

// The first request to close wins and decides the result; later ones return at the flag. The
// window does not end here but in done(), once the motion has finished.
void AppLockDialog::start_close_motion(int result) {
  if (close_started_) return;
  close_started_ = true;
  if (QParallelAnimationGroup* opening = open_content_animation_) {
    // Emptying the slot first keeps the opening motion's handler from jumping to full opacity. A
    // lock closed at an opacity of 0.4 thus fades from 0.4 to 0 without a flash.
    open_content_animation_ = nullptr;
    opening->stop();
    opening->deleteLater();
  }
  stop_page_motion();
  QWidget* page = current_page_widget();
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
  // An effect left by the interrupted opening keeps its present opacity as the starting value. A
  // page without one gets a new effect at 1.0, which matches how it looks now.
  if (effect == nullptr) effect = page_effect(page, 1.0);
  const QPoint home = stack_->contentsRect().topLeft();

  auto* group = new QParallelAnimationGroup(this);
  // The three parts run for 260, 210 and 240 ms, so the page has faded and moved up 10 pixels
  // before the window itself is gone.
  add_motion(group, this, "windowOpacity", windowOpacity(), 0.0, 260, QEasingCurve::InOutCubic);
  add_motion(group, effect, "opacity", effect->opacity(), 0.0, 210, QEasingCurve::InCubic);
  add_motion(group, page, "pos", page->pos(), home - QPoint(0, 10), 240, QEasingCurve::InCubic);
  // Cutting the group short with stop() does not emit finished, so done() can stop a running close
  // motion without being called a second time.
  connect(group, &QAbstractAnimation::finished, this, [this, result] { done(result); });
  close_content_animation_ = group;
  group->start();
}

// The single end of the lock, reached after the closing motion or by a direct call. It therefore
// assumes nothing about which motions are running and stops them all before handing the result to
// QDialog.
void AppLockDialog::done(int result) {
  stop_page_motion();
  if (QParallelAnimationGroup* opening = open_content_animation_) {
    open_content_animation_ = nullptr;
    opening->stop();
    opening->deleteLater();
  }
  // The close motion stays recorded: the dialog never closes twice.
  close_started_ = true;
  if (close_content_animation_ != nullptr) close_content_animation_->stop();
  // The stack and its current page are left without effects and enabled, whatever state a
  // cut-short motion had them in.
  clear_page_effect(stack_);
  stack_->setEnabled(true);
  if (QWidget* page = current_page_widget()) {
    clear_page_effect(page);
    page->setEnabled(true);
  }
  // No step of the flow runs once the lock has ended.
  loading_->stop_immediately();
  after_loading_ = nullptr;
  confirm_watchdog_->stop();
  // The closing motion has faded the window to 0; the full value is restored for the object's
  // later use.
  setWindowOpacity(1.0);
  ui::release_parent_dimmer(parent_dimmer_handle_);
  // The emptied handle is what makes exec() ask for a veil again.
  parent_dimmer_handle_.reset();
  QDialog::done(result);
}

void AppLockDialog::closeEvent(QCloseEvent* event) {
  // The window system's close asks for the animated rejection; while it is refused the lock stays
  // open, and so does the veil over the main window (the veil is given back when the lock ends).
  if (!isVisible()) {
    event->accept();
    return;
  }
  // The event is ignored even when the rejection goes ahead, because the window must stay visible
  // until the closing motion has ended and done() hides it.
  event->ignore();
  reject_animated();
}

// The card stays in the corner and the mask is rebuilt, since a mask does not follow a new size by
// itself.
void AppLockDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  card_->move(0, 0);
  apply_mask();
}

// Cuts the window to a rounded rectangle; the corners outside it are neither painted nor
// clickable. A region holds whole pixels, so its edge is not smoothed. With a width or height of
// zero there is no shape to cut, and the current mask is left as it is.
void AppLockDialog::apply_mask() {
  if (width() <= 0 || height() <= 0) return;
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace velkano::security
