// The lock's flows: login, first-run setup and recovery, each step's checks and messages, the
// background work and the steps that run after the loading veil.
#include "app/features/security/lock_dialog.h"

#include "app/config/config.h"
#include "app/data/decoding.h"
#include "app/features/security/password_store.h"
#include "app/integrations/reviews/reviews_api.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/legal/user_agreement.h"
#include "app/ui/dialogs/user_agreement.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/ripple/selection_check_box.h"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>

#include <cstdlib>

namespace velkano::security {

namespace {

// The empty default and the trim let callers test isEmpty() for "not stored"; a value of blanks
// counts as absent too. Nothing is cached here, so two calls may see different values.
QString setting(const char* key) {
  return config::settings().value_string(QString::fromLatin1(key), QString()).trimmed();
}

// The local time to the second with its UTC offset: 2026-07-23T14:05:09+03:00.
QString local_iso_now() {
  const QDateTime now = QDateTime::currentDateTime();
  const int offset = now.offsetFromUtc();
  // The sign is taken out before dividing and written separately; otherwise both parts of a
  // negative offset would carry a minus. An offset of -12600 seconds gives 210 minutes and so
  // "-03:30"; 10800 gives "+03:00".
  const int minutes = std::abs(offset) / 60;
  return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
         QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// A stored phone in the form normalize_phone gives, or the stored text when it does not normalise.
QString normalised_or_raw(const QString& phone) {
  // Only the phone error is caught. The fallback lets the comparison in _send_code go on with the
  // stored text as it stands instead of ending in an exception.
  try {
    return reviews::WBReviewsApi::normalize_phone(phone);
  } catch (const reviews::WBReviewsApiError&) {
    return phone;
  }
}

// Compares against '0' to '9' instead of calling QChar::isDigit, which also accepts the digits of
// other scripts. An empty or short text fails on its size, and "12a4" fails at its third
// character.
bool four_digits(const QString& text) {
  if (text.size() != 4) return false;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return true;
}

}  // namespace

// ---- Pages and motion ------------------------------------------------------------------------------

void AppLockDialog::_show_page(QWidget* page) {
  // Ends a motion still running before page_animation_ and its target are overwritten below, since
  // both hold only one motion at a time.
  stop_page_motion();
  const QPoint home = stack_->contentsRect().topLeft();
  stack_->setCurrentWidget(page);
  page->setEnabled(true);
  page->show();
  page->raise();
  // The page is made transparent and set 14 pixels low before the group starts, so that it does
  // not appear for a moment at its final place.
  QGraphicsOpacityEffect* effect = page_effect(page, 0.0);
  page->move(home + QPoint(0, 14));

  // Fade and rise run side by side; the group finishes with the longer of the two, at 300 ms, and
  // only then is the opacity effect removed.
  auto* group = new QParallelAnimationGroup(this);
  auto* fade = new QPropertyAnimation(effect, "opacity", group);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  fade->setDuration(260);
  fade->setEasingCurve(QEasingCurve::OutCubic);
  auto* rise = new QPropertyAnimation(page, "pos", group);
  rise->setStartValue(home + QPoint(0, 14));
  rise->setEndValue(home);
  rise->setDuration(300);
  rise->setEasingCurve(QEasingCurve::OutQuart);
  group->addAnimation(fade);
  group->addAnimation(rise);
  connect(group, &QAbstractAnimation::finished, this, [this, group] {
    // A group that has been replaced meanwhile must not clean up: it would clear the effect and
    // the target that belong to the newer page.
    if (page_animation_ != group) return;
    page_animation_ = nullptr;
    group->deleteLater();
    if (QWidget* shown = page_animation_target_) {
      // The place is read again from the stack, because a resize during the motion may have made
      // the captured end value stale.
      shown->move(stack_->contentsRect().topLeft());
      clear_page_effect(shown);
      shown->update();
    }
    page_animation_target_ = nullptr;
  });
  page_animation_ = group;
  page_animation_target_ = page;
  group->start();
  // Works on the new page because setCurrentWidget has already run; called earlier, it would find
  // the field of the page being left.
  focus_typing_field();
}

// On the two pages with a pair of PIN fields this is the first one. A null or unknown page gives
// nullptr.
ui::OutlinedSearchLineEdit* AppLockDialog::typing_field(const QWidget* page) const {
  if (page == nullptr) return nullptr;
  if (page == setup_widget_) return setup_.first;
  if (page == login_widget_) return login_.pin;
  if (page == phone_widget_) return phone_.phone;
  if (page == code_widget_) return code_.code;
  if (page == reset_widget_) return reset_.first;
  return nullptr;
}

void AppLockDialog::focus_typing_field(bool select_all) {
  // The ui:: qualifier is needed: inside the class the bare name finds this member and not the
  // helper.
  ui::focus_typing_field(typing_field(current_page_widget()), select_all);
}

// Reads flow_, so the flow must be set before the call. The page is shared by onboarding and
// recovery, and each branch sets the titles, the visibility of the back and other-number buttons
// and the read-only state that the other one changes.
void AppLockDialog::_configure_phone_page() {
  _reset_agreement_gate();
  if (flow_ == Flow::recovery) {
    phone_.title->setText(QStringLiteral("Восстановление доступа"));
    phone_.subtitle->setText(QStringLiteral("Подтвердите номер, связанный с аккаунтом Wildberries"));
    phone_.back->show();
    code_.other_number->hide();
    // In recovery the field is display only. _send_code takes the number from the settings, so the
    // masked text put here is not what gets sent.
    phone_.phone->setReadOnly(true);
    const QString recovery = setting(reviews::WB_RECOVERY_PHONE_KEY);
    if (recovery.isEmpty()) {
      // QLineEdit does not run its validator on setText, so these letters are accepted although
      // typing them is not. The text has 17 characters and fits the field's limit of 18.
      // _send_code refuses the request in this case.
      phone_.phone->setText(QStringLiteral("Номер не сохранён"));
    } else {
      QString masked = data::mask_phone_number(data::SqlValue(recovery));
      if (!masked.startsWith(QLatin1Char('+'))) masked.prepend(QLatin1Char('+'));
      phone_.phone->setText(masked);
    }
  } else {
    phone_.title->setText(QStringLiteral("Авторизация"));
    phone_.subtitle->setText(QStringLiteral("Подтвердите номер аккаунта Wildberries, чтобы настроить вход"));
    phone_.back->hide();
    code_.other_number->show();
    phone_.phone->setReadOnly(false);
  }
}

void AppLockDialog::_begin_recovery() {
  // Set first, because the phone page's setup, the choice of number in _send_code and the choice
  // of the new PIN page all follow flow_.
  flow_ = Flow::recovery;
  _configure_phone_page();
  _show_phone();
}

void AppLockDialog::_back_to_login() {
  // Refused while a code request or a confirmation runs, as the outcome of either switches the
  // page itself. Leaving does not reset flow_; _login does not read it.
  if (auth_busy_) return;
  _show_page(login_widget_);
}

void AppLockDialog::_show_phone() {
  // Dropping the token and the typed code means that _confirm_code refuses until a new code has
  // been requested. The agreement has to be opened and ticked again on each visit as well.
  temporary_token_.clear();
  code_.code->clear();
  _reset_agreement_gate();
  _show_page(phone_widget_);
  phone_.phone->setFocus(Qt::OtherFocusReason);
}

// Brings the code page into a usable state at once: its motion is ended, its controls are enabled
// and leftovers on the card are removed. It is called after a fresh code and after a failed or
// timed-out confirmation.
void AppLockDialog::_activate_code_page() {
  stop_page_motion();
  for (QWidget* w :
       std::initializer_list<QWidget*>{code_widget_, code_.code, code_.confirm, code_.other_number, code_.resend}) {
    w->setEnabled(true);
  }
  // A veil still up is taken down without running its step.
  if (loading_->isVisible()) {
    // Cleared before the veil stops, so that a report from the veil finds no step:
    // _run_after_loading returns when the slot is empty.
    after_loading_ = nullptr;
    loading_->stop_immediately();
  }
  // Only messages lying directly on the card are collected. The open one is spared because
  // _show_error is still waiting in its exec().
  for (EmbeddedMaterialMessage* left : card_->findChildren<EmbeddedMaterialMessage*>(Qt::FindDirectChildrenOnly)) {
    if (left != open_message_) left->deleteLater();
  }
  code_.code->setFocus(Qt::OtherFocusReason);
}

// ---- Agreement gate ----------------------------------------------------------------------------

void AppLockDialog::_reset_agreement_gate() {
  agreement_read_to_end_ = false;
  ui::MaterialSelectionCheckBox* box = phone_.agreement_box;
  // Signals are blocked so that unticking does not reach _on_agreement_toggled; the one thing
  // still needed from it, the send button's state, is refreshed at the end of this method.
  box->blockSignals(true);
  box->setChecked(false);
  box->blockSignals(false);
  box->set_checked_state(false, false);
  box->setEnabled(false);
  box->update();
  phone_.agreement_status->setText(QStringLiteral("После ознакомления подтвердите согласие ниже."));
  phone_.agreement_status->setProperty("complete", false);
  // Qt does not re-evaluate style sheet rules when a dynamic property changes; unpolish and polish
  // make the label pick up the new "complete" value.
  phone_.agreement_status->style()->unpolish(phone_.agreement_status);
  phone_.agreement_status->style()->polish(phone_.agreement_status);
  phone_.agreement_open->setText(QStringLiteral("Ознакомиться с соглашением"));
  _update_send_button();
}

void AppLockDialog::_open_user_agreement() {
  // exec() runs a nested event loop in which the lock, and with it this child dialog, may be
  // destroyed. Both pointers are therefore guarded and tested before anything is touched
  // afterwards.
  QPointer<AppLockDialog> self(this);
  // Over the lock: the agreement's veil dims exactly the lock's card.
  QPointer<ui::UserAgreementDialog> dialog = new ui::UserAgreementDialog(this);
  // Unlocks the box while the agreement is still open. The reached_end() test after exec() does
  // the same again, which is harmless because unlocking twice leaves the same state.
  connect(dialog, &ui::UserAgreementDialog::read_to_end, this, &AppLockDialog::_unlock_agreement_checkbox);
  dialog->exec();
  if (dialog == nullptr) return;
  const bool reached = dialog->reached_end();
  dialog->deleteLater();
  if (self != nullptr && reached) _unlock_agreement_checkbox(QString::fromLatin1(legal::AGREEMENT_VERSION));
}

void AppLockDialog::_unlock_agreement_checkbox(const QString& version) {
  // Reading some other version of the text does not open the gate. Unlocking only enables the box;
  // the operator still has to tick it.
  if (version != QLatin1String(legal::AGREEMENT_VERSION)) return;
  agreement_read_to_end_ = true;
  phone_.agreement_box->setEnabled(true);
  phone_.agreement_box->update();
  phone_.agreement_status->setText(QStringLiteral("Соглашение доступно для принятия."));
  phone_.agreement_status->setProperty("complete", true);
  phone_.agreement_status->style()->unpolish(phone_.agreement_status);
  phone_.agreement_status->style()->polish(phone_.agreement_status);
  phone_.agreement_open->setText(QStringLiteral("Открыть соглашение"));
  _update_send_button();
}

void AppLockDialog::_on_agreement_toggled(bool checked) {
  if (checked && !agreement_read_to_end_) {
    // The box is disabled until the agreement was read; nothing else may tick it.
    phone_.agreement_box->blockSignals(true);
    phone_.agreement_box->setChecked(false);
    phone_.agreement_box->blockSignals(false);
    phone_.agreement_box->set_checked_state(false, false);
  } else if (checked) {
    // Each tick stores the version and a new time, before any code is requested. Unticking writes
    // nothing, so the earlier record stays in the settings.
    SettingsStore& store = config::settings();
    store.setValue(QString::fromLatin1(USER_AGREEMENT_VERSION_KEY), QString::fromLatin1(legal::AGREEMENT_VERSION));
    store.setValue(QString::fromLatin1(USER_AGREEMENT_ACCEPTED_AT_KEY), local_iso_now());
    store.sync();
  }
  _update_send_button();
}

// Has to be called after every change of auth_busy_ or of the box, since it is not bound to either
// by itself.
void AppLockDialog::_update_send_button() { phone_.send->setEnabled(!auth_busy_ && phone_.agreement_box->isChecked()); }

// Covers the code request and the confirmation only; the PIN check relies on task_ instead. Each
// call with true needs one with false in the outcome, or these controls stay disabled.
void AppLockDialog::_set_busy(bool busy) {
  auth_busy_ = busy;
  for (QWidget* w : std::initializer_list<QWidget*>{phone_.phone, code_.code, code_.confirm, code_.other_number,
                                                    code_.resend, phone_.back}) {
    w->setEnabled(!busy);
  }
  _update_send_button();
}

// ---- Veil, messages and background work -----------------------------------------------------------

void AppLockDialog::_after_loading(std::function<void()> step) {
  // There is one slot: a step handed over while another still waits replaces it. With no veil on
  // screen there is no fade to wait for, so the step is scheduled directly.
  after_loading_ = std::move(step);
  if (loading_->isVisible()) {
    loading_->hide_loading();
  } else {
    _run_after_loading();
  }
}

void AppLockDialog::_run_after_loading() {
  // The slot is emptied before the step runs, since the step may itself call _after_loading. The
  // explicit nullptr is needed because a moved-from std::function is left in an unspecified state.
  std::function<void()> step = std::move(after_loading_);
  after_loading_ = nullptr;
  if (!step || close_started_) return;
  // On a turn of its own: the veil reports from its fade's end, and a step that waits in a
  // message's loop there would hold every animation of the program until "Понятно".
  QTimer::singleShot(0, this, [this, step = std::move(step)] {
    // Tested a second time, as closing may have started between the scheduling and this turn. The
    // timer is tied to the dialog and does not fire once that is destroyed.
    if (!close_started_) step();
  });
}

bool AppLockDialog::_show_error(const QString& title, const QString& text) {
  // The message waits in a nested event loop, during which the dialog may be deleted. After the
  // first return below, no member may be touched without this check.
  QPointer<AppLockDialog> self(this);
  // The message takes the focus while it stands; afterwards the operator types on where they
  // were, or into the page's own field when they had pressed a button.
  const QPointer<QWidget> typing = focusWidget();
  QPointer<EmbeddedMaterialMessage> message = new EmbeddedMaterialMessage(title, text, card_);
  open_message_ = message;
  message->exec();
  if (self == nullptr) return false;
  // Another message may have been opened while this one waited; its pointer must not be wiped.
  if (open_message_ == message) open_message_ = nullptr;
  if (message != nullptr) message->deleteLater();
  // False therefore also means that closing has begun, although the dialog still exists; the
  // caller must not move the focus or the page then.
  if (close_started_) return false;
  QWidget* page = current_page_widget();
  // The earlier focus is restored only to an enabled line edit on the page now shown. A field of a
  // page left meanwhile is passed over in favour of the current page's typing field.
  if (typing != nullptr && qobject_cast<QLineEdit*>(typing) != nullptr && page != nullptr &&
      page->isAncestorOf(typing) && typing->isEnabled()) {
    typing->setFocus(Qt::OtherFocusReason);
  } else {
    focus_typing_field();
  }
  return true;
}

bool AppLockDialog::_show_error(const QString& title, const std::exception_ptr& error) {
  return _show_error(title, reviews::wb_failure_message(error));
}

bool AppLockDialog::_run(std::function<std::any()> callable, Outcome outcome) {
  // One task at a time. A refused call returns false and its outcome is never invoked, so a caller
  // that has changed state beforehand must test task_ first.
  if (task_ != nullptr) return false;
  std::shared_ptr<AuthTask> task = std::make_shared<AuthTask>(std::move(callable));
  // Used only to compare identities. Capturing the shared pointer in a slot connected to the
  // task's own signals would make the task keep itself alive.
  AuthTask* raw = task.get();
  connect(task->task_signals(), &AuthSignals::finished, this,
          [this, raw, outcome = std::move(outcome)](const std::any& result, const std::exception_ptr& error) {
            if (task_.get() != raw) return;
            // Released before the outcome runs, so that the outcome may start the next task.
            task_.reset();
            if (close_started_) return;
            outcome(result, error);
          });
  // Stored before the start, because the outcome is dropped unless task_ still points to the same
  // task.
  task_ = task;
  runtime::start_page_task(task);
  return true;
}

// ---- Login ---------------------------------------------------------------------------------------------

void AppLockDialog::_login() {
  if (task_ != nullptr || close_started_) return;
  // Untrimmed: whatever the field holds goes to the check; only an empty field is refused here.
  const QString pin = login_.pin->text();
  if (pin.isEmpty()) {
    _show_error(QStringLiteral("Введите PIN-код"), QStringLiteral("Введите четыре цифры для входа."));
    return;
  }
  // Read here on the interface thread and copied into the task, so the pool works on its own data.
  // A missing payload is passed on as an empty optional.
  const std::optional<VerificationPayload> payload = PasswordStore::verification_payload();
  loading_->show_loading(true);
  _run([pin, payload]() -> std::any { return PasswordStore::verify_payload(pin, payload); },
       [this](const std::any& result, const std::exception_ptr& error) {
         // The pointer form of any_cast gives null for another type instead of throwing. An
         // exception, an unexpected result and a plain false all end as ok == false, so only an
         // explicit true opens the lock.
         const bool* matched = error ? nullptr : std::any_cast<bool>(&result);
         const bool ok = matched != nullptr && *matched;
         _after_loading([this, ok] {
           if (ok) {
             accept_animated();
             return;
           }
           // The message comes last because it waits in its own loop; by then the page behind it
           // is already back and its field empty.
           _show_page(login_widget_);
           login_.pin->clear();
           _show_error(QStringLiteral("Неверный PIN-код"), QStringLiteral("Проверьте цифры и попробуйте ещё раз."));
         });
       });
}

// ---- Code request and confirmation -------------------------------------------------------------------

void AppLockDialog::_send_code(bool resend) {
  // The task_ test matters before _set_busy(true) below: if _run refused, no outcome would ever
  // enable the controls again.
  if (auth_busy_ || task_ != nullptr || close_started_) return;
  if (!phone_.agreement_box->isChecked()) {
    _show_error(QStringLiteral("Примите соглашение"),
                QStringLiteral("Ознакомьтесь с условиями использования и подтвердите согласие."));
    return;
  }
  QString phone;
  if (flow_ == Flow::recovery) {
    // Recovery always goes to the stored phone, whatever the field shows.
    phone = setting(reviews::WB_RECOVERY_PHONE_KEY);
    if (phone.isEmpty()) {
      _show_error(QStringLiteral("Номер не найден"),
                  QStringLiteral("Для этого PIN-кода не сохранён номер восстановления."));
      return;
    }
  } else {
    phone = phone_.phone->text();
  }
  QString normalised;
  try {
    normalised = reviews::WBReviewsApi::normalize_phone(phone);
  } catch (const reviews::WBReviewsApiError& error) {
    _show_error(QStringLiteral("Проверьте номер"), error.message());
    return;
  }
  // Read now, not when the dialog was built: the employee switch may have changed it meanwhile.
  QString bound = setting(reviews::WB_RECOVERY_PHONE_KEY);
  if (bound.isEmpty()) bound = setting(reviews::WB_PHONE_KEY);
  // With nothing stored, as on a first run, this check lets a new number through. Otherwise both
  // sides are compared in normalised form, so spaces or brackets in the typed number make no
  // difference. In recovery both come from the same setting, so the test has its effect in
  // onboarding.
  if (!bound.isEmpty() && normalised_or_raw(bound) != normalised) {
    _show_error(QStringLiteral("Другой номер"),
                QStringLiteral("Введите номер Wildberries, который был привязан к этой программе."));
    return;
  }

  // Kept for _on_confirmed, which saves the session under this number and not under whatever the
  // field shows by then.
  recovery_phone_ = normalised;
  QWidget* return_page = resend ? code_widget_ : phone_widget_;
  _set_busy(true);
  loading_->show_loading(true);
  // The task shares ownership of the client and copies the number, so it does not depend on the
  // dialog's members while it runs.
  _run([api = api_, normalised, resend]() -> std::any { return api->send_code(normalised, resend); },
       [this, return_page](const std::any& result, const std::exception_ptr& error) {
         _set_busy(false);
         const reviews::SentCode* sent = error ? nullptr : std::any_cast<reviews::SentCode>(&result);
         if (sent == nullptr) {
           // temporary_token_ is left alone on failure, so after a failed resend the earlier
           // challenge can still be confirmed from the code page.
           _after_loading([this, return_page, error] {
             _show_page(return_page);
             _show_error(QStringLiteral("Не удалось получить код"), error);
           });
           return;
         }
         // Copied out of the result, which is only a reference valid during this call, while the
         // step runs on a later turn.
         const reviews::SentCode code = *sent;
         _after_loading([this, code] {
           temporary_token_ = code.token;
           refused_code_.forget();  // a new code is on its way
           // A reported length of 6 makes the field take six characters and _confirm_code demand
           // six; 0 or a negative length falls back to four.
           code_length_ = code.code_length > 0 ? code.code_length : 4;
           code_.code->clear();
           code_.code->setMaxLength(std::min(code_length_, 8));
           _show_page(code_widget_);
           for (QWidget* w : std::initializer_list<QWidget*>{code_widget_, code_.code, code_.confirm,
                                                             code_.other_number, code_.resend}) {
             w->setEnabled(true);
           }
           code_.code->setFocus(Qt::OtherFocusReason);
           QTimer::singleShot(0, this, [this] {
             if (!close_started_) _activate_code_page();
           });
         });
       });
}

void AppLockDialog::_confirm_code_on_enter() {
  // Stops a repeated Enter from sending the refused code again. The button calls _confirm_code
  // directly and is not held back.
  if (refused_code_.is(temporary_token_, code_.code->text().trimmed())) return;
  _confirm_code();
}

void AppLockDialog::_confirm_code() {
  if (confirm_task_ != nullptr || close_started_) return;
  const QString code = code_.code->text().trimmed();
  if (code.size() != code_length_) {
    _show_error(QStringLiteral("Проверьте код"),
                QStringLiteral("Введите все ") + QString::number(code_length_) + QStringLiteral(" цифры кода."));
    return;
  }
  if (temporary_token_.isEmpty()) {
    _show_error(QStringLiteral("Код не запрошен"), QStringLiteral("Сначала запросите новый код подтверждения."));
    return;
  }
  _set_busy(true);
  loading_->show_loading(true);
  // Each attempt gets its own number; an outcome or a delayed start whose number is no longer
  // current is ignored.
  const int request_id = ++confirm_request_id_;
  // Not started through _run, because this task can be given up: the time-out empties
  // confirm_task_ and a new attempt may begin while the old call is still under way.
  std::shared_ptr<AuthTask> task = std::make_shared<AuthTask>(
      [api = api_, token = temporary_token_, code]() -> std::any { return api->confirm_code(token, code); });
  connect(
      task->task_signals(), &AuthSignals::finished, this,
      [this, request_id, challenge = temporary_token_, code](const std::any& result, const std::exception_ptr& error) {
        _on_confirmed(request_id, challenge, code, result, error);
      });
  confirm_task_ = task;
  // Started before the task is handed over, so the time allowed also covers any wait for a free
  // pool thread.
  confirm_watchdog_->start([this] { _on_confirm_watchdog(); });
  // Handed to the pool once the veil has started.
  QTimer::singleShot(0, this, [this, request_id] {
    if (request_id == confirm_request_id_ && confirm_task_ != nullptr) runtime::start_page_task(confirm_task_);
  });
}

void AppLockDialog::_on_confirmed(int request_id, const QString& challenge, const QString& code, const std::any& result,
                                  const std::exception_ptr& error) {
  // An abandoned confirmation's late outcome, a success included, changes nothing.
  if (request_id != confirm_request_id_ || close_started_) return;
  confirm_watchdog_->stop();
  confirm_task_.reset();
  _set_busy(false);
  const reviews::ConfirmedSession* session = error ? nullptr : std::any_cast<reviews::ConfirmedSession>(&result);
  if (session == nullptr) {
    // Noted with the token and code captured at the start, not with what the members and the field
    // hold now.
    refused_code_.note_failure(challenge, code, error);
    _after_loading([this, error] {
      _show_page(code_widget_);
      _activate_code_page();
      // The wrong code stays selected, so that the corrected one replaces it as it is typed.
      if (_show_error(QStringLiteral("Код не подтверждён"), error)) focus_typing_field(true);
    });
    return;
  }
  const reviews::ConfirmedSession confirmed = *session;
  _after_loading([this, confirmed] {
    try {
      // Runs only after the veil has gone. The token is cleared after a successful save, so a
      // failed one leaves the challenge in place for another attempt.
      reviews::save_wb_session(confirmed.access_token, confirmed.refresh_token, recovery_phone_,
                               reviews::SaveOptions{true});
    } catch (const reviews::WBSessionError& failure) {
      // Nothing was stored: the employee stays on the code page and confirms again.
      _show_page(code_widget_);
      _activate_code_page();
      if (_show_error(QStringLiteral("Код не подтверждён"), failure.message())) focus_typing_field(true);
      return;
    }
    temporary_token_.clear();
    SetupWidgets& pins = new_pin_widgets();
    _show_page(flow_ == Flow::recovery ? reset_widget_ : setup_widget_);
    for (PasswordLineEdit* field : {pins.first, pins.second}) {
      field->clear();
      field->setEnabled(true);
    }
    pins.first->setFocus(Qt::OtherFocusReason);
  });
}

void AppLockDialog::_on_confirm_watchdog() {
  if (confirm_task_ == nullptr || close_started_) return;
  // Makes the abandoned call stale: if attempt 3 is in flight, the counter becomes 4 and the
  // outcome carrying 3 is dropped in _on_confirmed. The token stays, so the same code can be sent
  // again.
  ++confirm_request_id_;
  confirm_task_.reset();
  _set_busy(false);
  _after_loading([this] {
    _show_page(code_widget_);
    _activate_code_page();
    _show_error(QStringLiteral("Не удалось подтвердить код"),
                QStringLiteral("Сервер не ответил вовремя. Код не потерян — нажмите «Подтвердить» ещё раз."));
  });
}

// ---- A new PIN -------------------------------------------------------------------------------------

AppLockDialog::SetupWidgets& AppLockDialog::new_pin_widgets() { return flow_ == Flow::recovery ? reset_ : setup_; }

void AppLockDialog::_save_new_pin() {
  if (close_started_) return;
  // Chosen by the page on screen, whereas new_pin_widgets goes by flow_ because it is used before
  // the page is switched.
  const SetupWidgets& pins = current_page_widget() == reset_widget_ ? reset_ : setup_;
  const QString first = pins.first->text();
  // The field's validator lets shorter input such as "12" through, so the full length is enforced
  // here. The second field needs no such check: it only has to equal the first.
  if (!four_digits(first)) {
    _show_error(QStringLiteral("Проверьте PIN-код"), QStringLiteral("PIN-код должен состоять из четырёх цифр."));
    return;
  }
  if (pins.second->text() != first) {
    _show_error(QStringLiteral("PIN-коды не совпадают"), QStringLiteral("Введите одинаковый PIN-код в обоих полях."));
    return;
  }
  if (!PasswordStore::set_password(first)) {
    // No secure random bytes or no digest: nothing was stored, so the lock does not open.
    _show_error(QStringLiteral("Не удалось сохранить PIN-код"), QStringLiteral("Повторите попытку."));
    return;
  }
  accept_animated();
}

}  // namespace velkano::security
