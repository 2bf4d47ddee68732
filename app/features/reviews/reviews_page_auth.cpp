// The reviews page's WB authorisation: the agreement gate, sending the code and confirming it.
#include "app/features/reviews/reviews_page.h"

#include "app/config/config.h"
#include "app/data/decoding.h"
#include "app/integrations/reviews/reviews_api.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/legal/user_agreement.h"
#include "app/ui/dialogs/user_agreement.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/ripple/selection_check_box.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>

namespace velkano::reviews {

namespace {

// The masked phone with "+" in front.
QString masked_phone(const QString& phone) {
  QString masked = data::mask_phone_number(data::SqlValue(phone));
  // The sign is added only when the mask lacks it, so a number stored with or without a plus reads
  // the same.
  if (!masked.startsWith(QLatin1Char('+'))) masked.prepend(QLatin1Char('+'));
  return masked;
}

// The local time with seconds and its UTC offset: 2026-07-23T14:05:09+03:00.
QString local_iso_now() {
  // The time and the offset come from one reading of the clock, so they agree even when the call
  // falls on a daylight saving change.
  const QDateTime now = QDateTime::currentDateTime();
  const int offset = now.offsetFromUtc();
  // The sign is dropped here and written separately from the offset below. An offset of -12600
  // seconds gives 210 minutes, then 3 and 30, and the text ends in -03:30.
  const int minutes = std::abs(offset) / 60;
  return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
         QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// Locks the agreement box again and takes back the tick. The box's signals are blocked so that
// unticking it in code is not reported as a choice of the operator. With the signals held back no
// handler refreshes the send button, so that is done explicitly at the end.
void ReviewsPage::_reset_agreement_gate() {
  agreement_read_to_end_ = false;
  agreement_box_->blockSignals(true);
  agreement_box_->setChecked(false);
  agreement_box_->blockSignals(false);
  agreement_box_->set_checked_state(false, false);
  agreement_box_->setEnabled(false);
  update_send_button();
}

// Each return to the phone page goes through the gate, so the agreement has to be read and ticked
// again even when the page is shown because a session ended. The phone field is focused only while
// the page is visible, because a load can bring the page here while something else is on screen.
void ReviewsPage::show_auth() {
  _reset_agreement_gate();
  set_page(AuthPage);
  if (isVisible()) ui::focus_typing_field(phone_input_);
}

// Shows the agreement and unlocks the box if its end was reached. The unlock can come twice, from
// the signal during reading and from the check after closing; the second call sets the same values
// again.
void ReviewsPage::_open_user_agreement() {
  QPointer<ReviewsPage> self(this);
  QPointer<ui::UserAgreementDialog> dialog = new ui::UserAgreementDialog(window());
  // The box unlocks while the operator still reads, as soon as the end is reached.
  connect(dialog, &ui::UserAgreementDialog::read_to_end, this, &ReviewsPage::_unlock_agreement_checkbox);
  // exec() runs its own event loop, and both the page and the dialog can be destroyed while it
  // runs. That is why both are held in a QPointer and tested before use afterwards.
  dialog->exec();
  if (!dialog) return;
  // The answer is read before the dialog is handed over for deletion.
  const bool reached = dialog->reached_end();
  dialog->deleteLater();
  if (self && reached) _unlock_agreement_checkbox(QString::fromLatin1(legal::AGREEMENT_VERSION));
}

// Only the version in force unlocks the box, so reading another text does not count. The flag is
// set together with the enabled box because _on_agreement_toggled() tests the flag, not whether
// the box is enabled.
void ReviewsPage::_unlock_agreement_checkbox(const QString& version) {
  if (version != QLatin1String(legal::AGREEMENT_VERSION)) return;
  agreement_read_to_end_ = true;
  agreement_box_->setEnabled(true);
  agreement_box_->update();
  update_send_button();
}

// A tick without the agreement read to its end is taken back, again with signals blocked so that
// the correction does not call this handler a second time. A valid tick is recorded; unticking
// changes only the send button and leaves the record as it was.
void ReviewsPage::_on_agreement_toggled(bool checked) {
  if (checked && !agreement_read_to_end_) {
    agreement_box_->blockSignals(true);
    agreement_box_->setChecked(false);
    agreement_box_->blockSignals(false);
    agreement_box_->set_checked_state(false, false);
  } else if (checked) {
    // The version and the moment of acceptance are written as a pair, so the record tells which
    // text was accepted and when. sync() writes them out now instead of waiting for a later flush.
    SettingsStore& store = config::settings();
    store.setValue(QString::fromLatin1(AGREEMENT_VERSION_KEY), QString::fromLatin1(legal::AGREEMENT_VERSION));
    store.setValue(QString::fromLatin1(AGREEMENT_ACCEPTED_AT_KEY), local_iso_now());
    store.sync();
  }
  update_send_button();
}

// Checks the consent and the number on the spot, then asks for the code in the background;
// on_code_sent() takes the answer. A failed check returns before the form is made busy, so nothing
// has to be undone.
void ReviewsPage::send_code(bool resend) {
  if (!agreement_box_->isChecked()) {
    alert(QStringLiteral("Примите соглашение"),
          QStringLiteral("Ознакомьтесь с пользовательским соглашением и подтвердите согласие."));
    return;
  }
  const QString phone = phone_input_->text();
  try {
    // Called just for the exception it throws on a bad number. Its result is not used: the text as
    // typed goes to the request.
    WBReviewsApi::normalize_phone(phone);
  } catch (const WBReviewsApiError& error) {
    alert(QStringLiteral("Проверьте номер"), error.message());
    return;
  }
  _set_busy(true);
  // When the slot is taken the form stays busy until the running task ends and clears it.
  _run([api = api_, phone, resend]() -> std::any { return api->send_code(phone, resend); },
       [this](const std::any& result, const std::exception_ptr& error) { on_code_sent(result, error); });
}

void ReviewsPage::on_code_sent(const std::any& result, const std::exception_ptr& error) {
  _set_busy(false);
  // The pointer form of any_cast yields null on a type mismatch instead of throwing, so a result
  // of another type ends in the same failure branch as an error. That branch leaves the earlier
  // token and the current page untouched.
  const SentCode* sent = error ? nullptr : std::any_cast<SentCode>(&result);
  if (sent == nullptr) {
    alert(QStringLiteral("Не удалось получить код"), wb_failure_message(error));
    return;
  }
  // The token, the cleared refusal and the code length describe one challenge and change together.
  // confirm_code() relies on the token and the length belonging to the same request.
  temporary_token_ = sent->token;
  refused_code_.forget();  // a new code is on its way
  code_length_ = sent->code_length;
  // on_code_confirmed() reads this number back when it saves the session, so it has to be stored
  // before a code can be confirmed.
  config::settings().setValue(QString::fromLatin1(WB_PHONE_KEY), sent->phone);
  code_hint_->setText(QStringLiteral("Код для номера %1 отправлен в уведомления приложения Wildberries")
                          .arg(masked_phone(sent->phone)));
  code_input_->clear();
  // The limit matches the exact length confirm_code() asks for: with a length of 6 the field takes
  // no more than 6 characters, and fewer are refused there.
  code_input_->setMaxLength(code_length_);
  code_input_->setPlaceholderText(QString());
  set_page(CodePage);
  code_input_->setFocus(Qt::OtherFocusReason);
}

void ReviewsPage::confirm_code() {
  const QString code = code_input_->text().trimmed();
  // Spaces at the ends are not counted. With a length of 4, two digits with a space on each side
  // fill the field but trim to 2 characters, and the alert is shown.
  if (code.size() != code_length_) {
    alert(QStringLiteral("Проверьте код"), QStringLiteral("Введите все ") + QString::number(code_length_) +
                                               QStringLiteral(" цифры кода подтверждения."));
    return;
  }
  // The token is empty once a code has been confirmed, and also after sync_authorization_session()
  // found a different stored session or the account was switched. The code on screen then has no
  // challenge to be sent with.
  if (temporary_token_.isEmpty()) {
    alert(QStringLiteral("Код не запрошен"),
          QStringLiteral("Вернитесь к номеру телефона и запросите новый код подтверждения."));
    return;
  }
  _set_busy(true);
  // The task works on copies of the token and the code, since the members and the field may change
  // while it runs. The completion gets the same copies, so a refusal is noted against the pair
  // that was really sent.
  _run([api = api_, token = temporary_token_, code]() -> std::any { return api->confirm_code(token, code); },
       [this, token = temporary_token_, code](const std::any& result, const std::exception_ptr& error) {
         on_code_confirmed(result, error, token, code);
       });
}

// Enter does not send a pair of token and code that is already noted as refused. Editing the code
// or getting a new token makes the pair differ and lets Enter through again; confirm_code() itself
// makes no such check.
void ReviewsPage::confirm_code_on_enter() {
  if (refused_code_.is(temporary_token_, code_input_->text().trimmed())) return;
  confirm_code();
}

void ReviewsPage::on_code_confirmed(const std::any& result, const std::exception_ptr& error, const QString& challenge,
                                    const QString& code) {
  _set_busy(false);
  const ConfirmedSession* session = error ? nullptr : std::any_cast<ConfirmedSession>(&result);
  // The page can be gone by the time an alert returns, so it is tested before the code field is
  // touched again.
  QPointer<ReviewsPage> self(this);
  if (session == nullptr) {
    // Noted before the alert opens, so that the refusal is already known to
    // confirm_code_on_enter() when the operator is back at the field.
    refused_code_.note_failure(challenge, code, error);
    alert(QStringLiteral("Не удалось подтвердить код"), wb_failure_message(error));
    // The refused code stands selected, so that the corrected one replaces it as it is typed.
    if (self) ui::focus_typing_field(code_input_, true);
    return;
  }
  try {
    save_wb_session(session->access_token, session->refresh_token,
                    config::settings().value_string(QString::fromLatin1(WB_PHONE_KEY), QString()));
  } catch (const WBSessionError& failure) {
    // The session could not be stored safely: the page keeps the code page and the employee
    // confirms again once the cause is gone; nothing is kept in the clear.
    alert(QStringLiteral("Не удалось подтвердить код"), failure.message());
    if (self) ui::focus_typing_field(code_input_, true);
    return;
  }
  // Reached only after the session was stored. The member must equal the stored token before
  // load_reviews() runs: its session check would otherwise take the new token for a change of
  // session and raise the generation.
  access_token_ = session->access_token;
  // The challenge is spent; a further confirmation has to start with a new code.
  temporary_token_.clear();
  load_reviews();
}

}  // namespace velkano::reviews
