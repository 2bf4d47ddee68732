// The lock's five pages: setup, login, phone, code and reset, in the stack in this order.
#include "app/features/security/lock_dialog.h"

#include "app/config/config.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/ui/plain_label.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/ripple/selection_check_box.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velkano::security {

namespace {

// Leaves 64 pixels of the card's width of 440. The fixed widths inside the pages, at most 350,
// have to stay below it.
constexpr int kPageWidth = 376;

// All primary buttons share one object name, which serves as a class for styling; looking a button
// up by this name would be ambiguous.
ui::RippleButton* primary_button(const QString& text, QWidget* parent) {
  auto* button = new ui::RippleButton(text, parent);
  button->setObjectName(QStringLiteral("app_lock_primary"));
  button->setFixedSize(300, 44);
  return button;
}

// The default height suits the login and code pages; the crowded phone page passes 32.
ui::RippleButton* text_button(const QString& text, QWidget* parent, int height = 36) {
  auto* button = new ui::RippleButton(text, parent);
  button->setObjectName(QStringLiteral("app_lock_text"));
  button->setFixedHeight(height);
  return button;
}

PasswordLineEdit* pin_field(const QString& hint, QWidget* parent) {
  auto* field = new PasswordLineEdit(hint, parent);
  field->setFixedWidth(330);
  field->setMaxLength(4);
  // Accepts zero to four digits so that a PIN can be typed step by step. QLineEdit emits
  // returnPressed only for input its validator accepts, so this also lets Enter on a short PIN
  // reach the handler, which then shows its message. The field is the validator's parent because
  // setValidator takes no ownership.
  field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), field));
  field->setInputMethodHints(Qt::ImhDigitsOnly);
  return field;
}

QLabel* centred_label(const QString& text, const char* name, QWidget* parent) {
  auto* label = new ui::PlainLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// Builds the part the pages have in common and returns the layout for the caller to fill. Either
// out pointer may be null when the page does not need to change that label later.
QVBoxLayout* AppLockDialog::page_layout(QWidget* page, QLabel** title, QLabel** subtitle, const QString& title_text,
                                        const QString& subtitle_text) {
  page->setFixedWidth(kPageWidth);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 22, 0, 0);
  layout->setSpacing(12);
  layout->setAlignment(Qt::AlignHCenter);
  // Half of the vertical centring: each caller closes its page with another addStretch(1), and
  // without that the content would sink to the bottom.
  layout->addStretch(1);
  QLabel* t = centred_label(title_text, "app_lock_title", page);
  t->setFont(QFont(QStringLiteral("Roboto"), 20, QFont::Bold));
  t->setFixedWidth(350);
  layout->addWidget(t, 0, Qt::AlignHCenter);
  QLabel* s = centred_label(subtitle_text, "app_lock_hint", page);
  s->setFixedWidth(330);
  layout->addWidget(s, 0, Qt::AlignHCenter);
  layout->addSpacing(10);
  if (title != nullptr) *title = t;
  if (subtitle != nullptr) *subtitle = s;
  return layout;
}

// Serves both setup and reset. The two pages differ in their texts and in the widget set filled
// here, while the save handler is shared and finds its fields by the page on screen.
QWidget* AppLockDialog::build_new_pin_page(SetupWidgets& widgets, const QString& title, const QString& subtitle,
                                           const QString& first_hint, const QString& button) {
  auto* page = new QWidget(stack_);
  QVBoxLayout* layout = page_layout(page, &widgets.title, nullptr, title, subtitle);
  widgets.first = pin_field(first_hint, page);
  widgets.second = pin_field(QStringLiteral("Повторите PIN-код"), page);
  widgets.save = primary_button(button, page);
  layout->addWidget(widgets.first, 0, Qt::AlignHCenter);
  layout->addWidget(widgets.second, 0, Qt::AlignHCenter);
  layout->addSpacing(6);
  layout->addWidget(widgets.save, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  QWidget::setTabOrder(widgets.first, widgets.second);
  connect(widgets.save, &QPushButton::clicked, this, &AppLockDialog::_save_new_pin);
  // Enter saves from the second field only; in the first one it has no handler here, as the PIN
  // still has to be repeated.
  connect(widgets.second, &QLineEdit::returnPressed, this, &AppLockDialog::_save_new_pin);
  return page;
}

QWidget* AppLockDialog::build_login_page() {
  auto* page = new QWidget(stack_);
  QVBoxLayout* layout = page_layout(page, nullptr, nullptr, QStringLiteral("Введите PIN-код"),
                                    QStringLiteral("Доступ к данным программы защищён"));
  login_.pin = pin_field(QStringLiteral("PIN-код"), page);
  login_.enter = primary_button(QStringLiteral("Войти"), page);
  login_.forgot = text_button(QStringLiteral("Не помню PIN-код"), page);
  login_.forgot->setMinimumWidth(230);
  layout->addWidget(login_.pin, 0, Qt::AlignHCenter);
  layout->addSpacing(6);
  layout->addWidget(login_.enter, 0, Qt::AlignHCenter);
  layout->addWidget(login_.forgot, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  // Button and Enter lead to the same method, which ignores a second call while a check is
  // running.
  connect(login_.enter, &QPushButton::clicked, this, &AppLockDialog::_login);
  connect(login_.pin, &QLineEdit::returnPressed, this, &AppLockDialog::_login);
  connect(login_.forgot, &QPushButton::clicked, this, &AppLockDialog::_begin_recovery);
  return page;
}

QWidget* AppLockDialog::build_phone_page() {
  auto* page = new QWidget(stack_);
  // Title and subtitle start empty because they depend on the flow; _configure_phone_page has to
  // run before the page is shown.
  QVBoxLayout* layout = page_layout(page, &phone_.title, &phone_.subtitle, QString(), QString());
  // Replaces the common margins and spacing with tighter ones: this page also has to hold the
  // agreement panel within the same card.
  layout->setContentsMargins(0, 8, 0, 0);
  layout->setSpacing(4);
  // Fixed heights keep the rest of the page in place when the texts change between onboarding and
  // recovery.
  phone_.title->setFixedHeight(36);
  phone_.subtitle->setFixedHeight(34);

  phone_.phone = new ui::OutlinedSearchLineEdit(QStringLiteral("Номер телефона"), page);
  phone_.phone->setFixedWidth(330);
  // A number written as +7 (000) 000-00-00 takes exactly 18 characters. The validator only limits
  // which characters can be typed; whether they form a phone number is decided by normalize_phone
  // in _send_code.
  phone_.phone->setMaxLength(18);
  phone_.phone->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+0-9 ()-]*")), phone_.phone));
  const SettingsStore& store = config::settings();
  // The recovery phone comes before the WB phone, the same order in which _send_code looks for the
  // bound number, so the suggested number is the one it will accept. In recovery the masked text
  // replaces this.
  QString prefill = store.value_string(QString::fromLatin1(reviews::WB_RECOVERY_PHONE_KEY), QString()).trimmed();
  if (prefill.isEmpty()) prefill = store.value_string(QString::fromLatin1(reviews::WB_PHONE_KEY), QString()).trimmed();
  if (!prefill.isEmpty()) phone_.phone->setText(QStringLiteral("+") + prefill);
  layout->addWidget(phone_.phone, 0, Qt::AlignHCenter);

  phone_.agreement_panel = new QFrame(page);
  phone_.agreement_panel->setObjectName(QStringLiteral("app_lock_agreement_panel"));
  // The panel's height follows from its contents: 30 + 18 + 40 + 32 for the four rows, three gaps
  // of 5 and a top margin of 2 make 137. Raising a row's height means raising this as well.
  phone_.agreement_panel->setFixedSize(330, 138);
  auto* agreement = new QVBoxLayout(phone_.agreement_panel);
  agreement->setContentsMargins(0, 2, 0, 0);
  agreement->setSpacing(5);
  QLabel* prompt = new ui::PlainLabel(QStringLiteral("Для продолжения ознакомьтесь с пользовательским соглашением."),
                                      phone_.agreement_panel);
  prompt->setObjectName(QStringLiteral("app_lock_agreement_prompt"));
  prompt->setWordWrap(true);
  prompt->setFixedHeight(30);
  // Has no text yet; _reset_agreement_gate sets it together with the "complete" property used for
  // its look.
  phone_.agreement_status = new ui::PlainLabel(phone_.agreement_panel);
  phone_.agreement_status->setObjectName(QStringLiteral("app_lock_agreement_status"));
  phone_.agreement_status->setWordWrap(true);
  phone_.agreement_status->setFixedHeight(18);
  phone_.agreement_open = new ui::RippleButton(QStringLiteral("Ознакомиться с соглашением"), phone_.agreement_panel);
  phone_.agreement_open->setObjectName(QStringLiteral("app_lock_agreement_open"));
  phone_.agreement_open->setFixedHeight(40);
  phone_.agreement_box = new ui::MaterialSelectionCheckBox(QStringLiteral("Принимаю условия"), phone_.agreement_panel);
  phone_.agreement_box->setObjectName(QStringLiteral("app_lock_agreement_checkbox"));
  phone_.agreement_box->setFixedHeight(32);
  // Enabled only by _unlock_agreement_checkbox, after the agreement has been read to its end.
  phone_.agreement_box->setEnabled(false);
  agreement->addWidget(prompt);
  agreement->addWidget(phone_.agreement_status);
  agreement->addWidget(phone_.agreement_open);
  agreement->addWidget(phone_.agreement_box);
  layout->addWidget(phone_.agreement_panel, 0, Qt::AlignHCenter);

  QLabel* info =
      centred_label(QStringLiteral("Код появится в Wildberries: Профиль → Уведомления"), "app_lock_info", page);
  info->setFixedSize(330, 28);
  layout->addWidget(info, 0, Qt::AlignHCenter);
  layout->addSpacing(4);
  phone_.send = primary_button(QStringLiteral("Получить код"), page);
  // Follows the agreement box through _update_send_button from here on.
  phone_.send->setEnabled(false);
  layout->addWidget(phone_.send, 0, Qt::AlignHCenter);
  phone_.back = text_button(QStringLiteral("Вернуться"), page, 32);
  layout->addWidget(phone_.back, 0, Qt::AlignHCenter);
  layout->addStretch(1);

  connect(phone_.agreement_open, &QPushButton::clicked, this, &AppLockDialog::_open_user_agreement);
  connect(phone_.agreement_box, &QAbstractButton::toggled, this, &AppLockDialog::_on_agreement_toggled);
  // The lambda is needed: clicked carries a bool, which in a direct connection would arrive as the
  // resend argument.
  connect(phone_.send, &QPushButton::clicked, this, [this] { _send_code(false); });
  // Enter works even while the send button is disabled, which is why _send_code tests the box and
  // the busy state itself.
  connect(phone_.phone, &QLineEdit::returnPressed, this, [this] { _send_code(false); });
  connect(phone_.back, &QPushButton::clicked, this, &AppLockDialog::_back_to_login);
  return page;
}

QWidget* AppLockDialog::build_code_page() {
  auto* page = new QWidget(stack_);
  QVBoxLayout* layout = page_layout(page, nullptr, nullptr, QStringLiteral("Введите код"),
                                    QStringLiteral("Проверьте уведомления в приложении Wildberries"));
  code_.code = new ui::OutlinedSearchLineEdit(QStringLiteral("Код подтверждения"), page);
  code_.code->setFixedWidth(280);
  code_.code->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The pattern's eight digits are the upper bound for all codes; the length of the current one is
  // set through setMaxLength, first to the default of four here and then by _send_code for each
  // code received.
  code_.code->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), code_.code));
  code_.code->setMaxLength(code_length_);
  code_.confirm = primary_button(QStringLiteral("Подтвердить"), page);
  layout->addWidget(code_.code, 0, Qt::AlignHCenter);
  layout->addSpacing(6);
  layout->addWidget(code_.confirm, 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  code_.other_number = text_button(QStringLiteral("Другой номер"), page);
  code_.resend = text_button(QStringLiteral("Новый код"), page);
  // The stretches on both sides centre the row. In recovery the other-number button is hidden and
  // takes no space, so the remaining button moves to the middle.
  row->addStretch(1);
  row->addWidget(code_.other_number);
  row->addWidget(code_.resend);
  row->addStretch(1);
  layout->addLayout(row);
  layout->addStretch(1);
  // The confirmation starts on the press, not on the release.
  connect(code_.confirm, &QPushButton::pressed, this, &AppLockDialog::_confirm_code);
  // Enter goes through the test for an already refused code, unlike the button above.
  connect(code_.code, &QLineEdit::returnPressed, this, &AppLockDialog::_confirm_code_on_enter);
  connect(code_.other_number, &QPushButton::clicked, this, &AppLockDialog::_show_phone);
  // Passing true makes a failed request return to this page instead of the phone page.
  connect(code_.resend, &QPushButton::clicked, this, [this] { _send_code(true); });
  return page;
}

void AppLockDialog::build_pages() {
  setup_widget_ = build_new_pin_page(setup_, QStringLiteral("Придумайте PIN-код"),
                                     QStringLiteral("Четыре цифры для последующих запусков программы"),
                                     QStringLiteral("PIN-код"), QStringLiteral("Сохранить PIN-код"));
  login_widget_ = build_login_page();
  phone_widget_ = build_phone_page();
  code_widget_ = build_code_page();
  reset_widget_ = build_new_pin_page(reset_, QStringLiteral("Новый PIN-код"),
                                     QStringLiteral("Задайте четыре цифры для входа в программу"),
                                     QStringLiteral("Новый PIN-код"), QStringLiteral("Изменить PIN-код"));
  // The order must match the Page enum, whose values are the stack's indexes: setup 0, login 1,
  // phone 2, code 3, reset 4.
  for (QWidget* page : {setup_widget_, login_widget_, phone_widget_, code_widget_, reset_widget_})
    stack_->addWidget(page);
  // Comes last because watch_presses only reaches widgets that exist at the time, and because
  // eventFilter dereferences the input fields of all five pages.
  watch_presses(card_);
}

void AppLockDialog::watch_presses(QWidget* root) {
  // Qt delivers a press to the innermost widget under the pointer, and one that accepts it does
  // not pass it on. A filter on the card alone would miss presses on buttons, so each descendant
  // gets one. Widgets added to the card later are not covered by this call.
  root->installEventFilter(this);
  for (QWidget* child : root->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool AppLockDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    // A press on the card outside the input fields takes the focus (and its look) from every field.
    const std::initializer_list<ui::OutlinedSearchLineEdit*> fields = {
        setup_.first, setup_.second, login_.pin, phone_.phone, code_.code, reset_.first, reset_.second};
    auto* widget = qobject_cast<QWidget*>(watched);
    bool in_field = false;
    for (ui::OutlinedSearchLineEdit* field : fields) {
      // The ancestor test counts widgets nested inside a field as part of it, so pressing one of
      // them does not take the focus away.
      if (widget != nullptr && (widget == field || field->isAncestorOf(widget))) in_field = true;
    }
    if (widget != nullptr && !in_field && (widget == card_ || card_->isAncestorOf(widget))) {
      for (ui::OutlinedSearchLineEdit* field : fields) {
        // Only the field that has the focus gives it up, but the focused look is dismissed on all
        // of them, since it is handled separately from the keyboard focus.
        if (field->hasFocus()) field->clearFocus();
        field->dismiss_visual_focus(true);
      }
      // With the focus on the card, a message opened by a button press finds no line edit to
      // return to, and _show_error then picks the page's own typing field.
      card_->setFocus(Qt::MouseFocusReason);
    }
  }
  // The press is not consumed: the widget under the pointer still handles it after the fields have
  // lost their focus.
  return QDialog::eventFilter(watched, event);
}

}  // namespace velkano::security
