/*
 * Takes the operator from the current reviews employee to a new one: an overview, a phone number,
 * a confirmation code, and a loading page shown during both requests. Each request goes through
 * _run, which holds one task at a time and delivers the result to a callback that moves on or
 * returns to the input page with an error. _send_code has to succeed before _confirm_code can send
 * anything, because it stores the challenge token, the phone and the code length the confirmation
 * reads. busy_ blocks a second start meanwhile. On success the session is saved, accountChanged is
 * emitted and the dialog closes, in that order.
 */
#include "app/features/reviews/account_switch_dialog.h"

#include "app/config/config.h"
#include "app/data/decoding.h"
#include "app/runtime/page_task.h"
#include "app/integrations/reviews/reviews_api.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/motion.h"
#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/loading/loading_indicator.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/ripple_button.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace velkano::reviews {

namespace {

// The object name is what the style sheet in _apply_style selects on, so colour comes from the
// name and only the font is set here. A name without a rule there gets no colour of its own.
QLabel* label(const QString& text, QWidget* parent, const char* name, const QFont& font, bool wrap = true,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* l = new ui::PlainLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setFont(font);
  l->setWordWrap(wrap);
  l->setAlignment(alignment);
  return l;
}

// Constructing the layout with the page installs it at once, so the builders only add to what they
// get back.
QVBoxLayout* page_layout(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(8, 0, 8, 4);
  layout->setSpacing(14);
  return layout;
}

// Only the height is fixed; the width follows the text and the padding the style sheet gives to
// the object name.
ui::RippleButton* button(const QString& text, QWidget* parent, const char* name, int height) {
  auto* b = new ui::RippleButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setFixedHeight(height);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// Cards on different pages share one object name, so a single style rule covers them. Both labels
// are children of the card and are deleted with it.
QFrame* info_card(QWidget* parent, const QString& title, const QString& text, int spacing) {
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("wb_account_info_card"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(18, 15, 18, 15);
  layout->setSpacing(spacing);
  layout->addWidget(label(title, card, "wb_account_info_title", ui::roboto_points(11, QFont::DemiBold)));
  layout->addWidget(label(text, card, "wb_account_muted", ui::roboto_points(10)));
  return card;
}

// Text the code page is built with; a successful _send_code replaces it with one that names the
// masked number.
const QString kCodeHintBefore = QStringLiteral("Введите код из раздела «Уведомления» приложения Wildberries");

}  // namespace

// ---- Avatar ---------------------------------------------------------------------------------------

_AccountAvatar::_AccountAvatar(QWidget* parent) : QWidget(parent) {
  setFixedSize(72, 72);
  // Mouse events pass through to the widget beneath, so the glyph takes no clicks or hover.
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

// The rounded plate is inset by 4 on each side (4 + 64 + 4 = 72), and the icon is drawn at 36, 36,
// the middle of the widget.
void _AccountAvatar::paintEvent(QPaintEvent*) {
  const bool dark = ui::is_dark_theme(config::CURRENT_THEME());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(dark ? "#3A2930" : "#F2DCE4"));
  painter.drawRoundedRect(QRectF(4, 4, 64, 64), 18, 18);
  ui::draw_nav_icon(painter, 36, 36, 31, QStringLiteral("account"), true, QColor(dark ? "#FFD8E4" : "#7D5260"));
}

// ---- Dialog ---------------------------------------------------------------------------------------

WBAccountSwitchDialog::WBAccountSwitchDialog(QWidget* parent)
    : ui::AnimatedDialog(QStringLiteral("Сотрудник для отзывов"), 560, 570, parent),
      api_(std::make_shared<const WBReviewsApi>()),
      session_(load_wb_session()) {
  // By now the initializer list has read the session, which build_overview_page needs for its
  // phone and button texts. api_ is a shared pointer because each request's callback holds its own
  // copy.
  setObjectName(QStringLiteral("wb_account_switch_dialog"));
  _minimum_loading_ms = 500;
  stack_ = new QStackedWidget(container());
  stack_->setObjectName(QStringLiteral("wb_account_switch_stack"));
  // The order of these four calls sets the stack indexes, and current_page() returns them as
  // values of the Page enum. Inserting or moving a page means changing the enum too.
  stack_->addWidget(build_overview_page());
  stack_->addWidget(build_phone_page());
  stack_->addWidget(build_code_page());
  stack_->addWidget(build_loading_page());
  // The first page is set directly on the stack, without the fade and focus handling of
  // _show_page.
  stack_->setCurrentWidget(overview_page_);
  content_layout()->addWidget(stack_);
  // Comes last because it refreshes the colours of both input fields, which exist only once their
  // pages are built.
  _apply_style();
}

WBAccountSwitchDialog::~WBAccountSwitchDialog() = default;

QString WBAccountSwitchDialog::masked_phone(const QString& phone) {
  // Emptiness is tested on the mask's result and not on the phone, so a value the mask reduces to
  // nothing also reads as not chosen.
  QString masked = data::mask_phone_number(data::SqlValue(phone));
  if (masked.isEmpty()) return QStringLiteral("Не выбран");
  // The plus is added only when the mask left none, so a masked text that already starts with "+"
  // does not get a second one.
  if (!masked.startsWith(QLatin1Char('+'))) masked.prepend(QLatin1Char('+'));
  return masked;
}

QWidget* WBAccountSwitchDialog::build_overview_page() {
  overview_page_ = new QWidget(stack_);
  overview_page_->setObjectName(QStringLiteral("overview_page"));
  QVBoxLayout* layout = page_layout(overview_page_);

  auto* header = new QHBoxLayout();
  header->setSpacing(16);
  header->addWidget(new _AccountAvatar(overview_page_));
  auto* titles = new QVBoxLayout();
  titles->setSpacing(4);
  // Equal stretches above and below keep the two titles vertically centred beside the avatar.
  titles->addStretch(1);
  titles->addWidget(label(QStringLiteral("Выбранный сотрудник"), overview_page_, "wb_account_heading",
                          ui::roboto_points(20, QFont::Bold)));
  titles->addWidget(label(QStringLiteral("В разделе «Отзывы» отображаются данные, относящиеся к выбранной учётной "
                                         "записи Wildberries."),
                          overview_page_, "wb_account_muted", ui::roboto_points(10)));
  titles->addStretch(1);
  header->addLayout(titles, 1);
  layout->addLayout(header);

  auto* current = new QFrame(overview_page_);
  current->setObjectName(QStringLiteral("wb_account_current_card"));
  auto* current_layout = new QVBoxLayout(current);
  current_layout->setContentsMargins(18, 16, 18, 16);
  current_layout->setSpacing(5);
  current_layout->addWidget(label(QStringLiteral("Учётная запись Wildberries"), current, "wb_account_muted",
                                  ui::roboto_points(9, QFont::DemiBold)));
  // The access token decides, not the phone: a session with a phone but no token is shown as not
  // chosen, and the primary button then offers to connect an employee instead of changing one.
  // Both texts are fixed here for the life of the dialog.
  const bool has_session = !session_.access_token.isEmpty();
  current_phone_ = label(masked_phone(has_session ? session_.phone : QString()), current, "wb_account_heading",
                         ui::roboto_points(17, QFont::Bold));
  current_layout->addWidget(current_phone_);
  current_layout->addWidget(label(QStringLiteral("На текущий момент отображаются отзывы, оставленные на указанного "
                                                 "сотрудника."),
                                  current, "wb_account_muted", ui::roboto_points(10)));
  layout->addWidget(current);

  layout->addWidget(info_card(overview_page_, QStringLiteral("Смена сотрудника"),
                              QStringLiteral("Изменение учётной записи применяется только к разделу «Отзывы»."), 8));
  layout->addStretch(1);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  buttons->addStretch(1);
  close_button_ = button(QStringLiteral("Закрыть"), overview_page_, "wb_account_secondary", 42);
  overview_primary_ =
      button(has_session ? QStringLiteral("Сменить сотрудника") : QStringLiteral("Подключить сотрудника"),
             overview_page_, "wb_account_primary", 42);
  connect(close_button_, &QPushButton::clicked, this, [this] { close_animated(); });
  // Starts the switch through _open_phone_page and not _show_page, so that leftovers of an earlier
  // attempt are cleared first.
  connect(overview_primary_, &QPushButton::clicked, this, [this] { _open_phone_page(); });
  buttons->addWidget(close_button_);
  buttons->addWidget(overview_primary_);
  layout->addLayout(buttons);
  return overview_page_;
}

QWidget* WBAccountSwitchDialog::build_phone_page() {
  phone_page_ = new QWidget(stack_);
  phone_page_->setObjectName(QStringLiteral("phone_page"));
  QVBoxLayout* layout = page_layout(phone_page_);
  layout->addSpacing(10);
  layout->addWidget(label(QStringLiteral("Авторизация сотрудника"), phone_page_, "wb_account_heading",
                          ui::roboto_points(20, QFont::Bold), true, Qt::AlignCenter));
  layout->addWidget(label(QStringLiteral("Укажите номер телефона сотрудника Wildberries, отзывы которого необходимо "
                                         "загрузить."),
                          phone_page_, "wb_account_muted", ui::roboto_points(10), true, Qt::AlignCenter));
  layout->addSpacing(18);
  phone_input_ = new ui::OutlinedSearchLineEdit(QStringLiteral("Номер телефона сотрудника"), phone_page_);
  phone_input_->setObjectName(QStringLiteral("wb_account_phone_input"));
  phone_input_->setFixedWidth(380);
  // A fully formatted number such as "+7 (900) 000-00-00" is exactly 18 characters and still fits.
  phone_input_->setMaxLength(18);
  // Limits which characters can be typed, not whether they form a number: empty text and stray
  // brackets pass here, and normalize_phone decides when the code is requested. The hyphen stands
  // last in the class, so it is literal and not a range. The field owns the validator.
  phone_input_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+0-9 ()-]*")), phone_input_));
  // Enter does the same as the send button: a first request for the typed number, not a resend.
  connect(phone_input_, &QLineEdit::returnPressed, this, [this] { _send_code(false); });
  layout->addWidget(phone_input_, 0, Qt::AlignHCenter);
  layout->addWidget(info_card(phone_page_, QStringLiteral("Подтверждение входа"),
                              QStringLiteral("Код подтверждения будет доступен в приложении Wildberries: Профиль → "
                                             "Уведомления. Текущий сотрудник останется выбранным до завершения "
                                             "авторизации нового профиля."),
                              6));
  layout->addStretch(1);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  buttons->addStretch(1);
  back_button_ = button(QStringLiteral("Назад"), phone_page_, "wb_account_secondary", 42);
  send_button_ = button(QStringLiteral("Получить код"), phone_page_, "wb_account_primary", 42);
  // Going back leaves the typed number in the field, but the way forward again is
  // _open_phone_page, which clears it.
  connect(back_button_, &QPushButton::clicked, this, [this] { _show_page(overview_page_); });
  connect(send_button_, &QPushButton::clicked, this, [this] { _send_code(false); });
  buttons->addWidget(back_button_);
  buttons->addWidget(send_button_);
  layout->addLayout(buttons);
  return phone_page_;
}

QWidget* WBAccountSwitchDialog::build_code_page() {
  code_page_ = new QWidget(stack_);
  code_page_->setObjectName(QStringLiteral("code_page"));
  QVBoxLayout* layout = page_layout(code_page_);
  layout->addSpacing(20);
  layout->addWidget(label(QStringLiteral("Подтверждение входа"), code_page_, "wb_account_heading",
                          ui::roboto_points(20, QFont::Bold), true, Qt::AlignCenter));
  code_hint_ = label(kCodeHintBefore, code_page_, "wb_account_muted", ui::roboto_points(10), true, Qt::AlignCenter);
  layout->addWidget(code_hint_);
  layout->addSpacing(20);
  code_input_ = new ui::OutlinedSearchLineEdit(QStringLiteral("Код подтверждения"), code_page_);
  code_input_->setObjectName(QStringLiteral("wb_account_code_input"));
  code_input_->setFixedWidth(260);
  code_input_->setAlignment(Qt::AlignCenter);
  // Starts with the default length of 4; each successful _send_code sets the limit again from the
  // server's answer.
  code_input_->setMaxLength(code_length_);
  code_input_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), code_input_));
  // Enter and the confirm button take different paths: Enter first checks for a code already
  // refused, the button does not.
  connect(code_input_, &QLineEdit::returnPressed, this, [this] { _confirm_code_on_enter(); });
  layout->addWidget(code_input_, 0, Qt::AlignHCenter);

  auto* text_buttons = new QHBoxLayout();
  text_buttons->setSpacing(6);
  text_buttons->addStretch(1);
  other_number_button_ = button(QStringLiteral("Другой номер"), code_page_, "wb_account_text_button", 38);
  resend_button_ = button(QStringLiteral("Отправить повторно"), code_page_, "wb_account_text_button", 38);
  // Choosing another number drops the current challenge, so the code already sent can no longer be
  // confirmed from this dialog.
  connect(other_number_button_, &QPushButton::clicked, this, [this] { _open_phone_page(); });
  // A resend goes to pending_phone_, the number the current code was sent for, whatever the phone
  // field holds.
  connect(resend_button_, &QPushButton::clicked, this, [this] { _send_code(true); });
  text_buttons->addWidget(other_number_button_);
  text_buttons->addWidget(resend_button_);
  text_buttons->addStretch(1);
  layout->addLayout(text_buttons);
  layout->addStretch(1);

  auto* row = new QHBoxLayout();
  row->addStretch(1);
  confirm_button_ = button(QStringLiteral("Подтвердить смену"), code_page_, "wb_account_primary", 44);
  connect(confirm_button_, &QPushButton::clicked, this, [this] { _confirm_code(); });
  row->addWidget(confirm_button_);
  layout->addLayout(row);
  return code_page_;
}

QWidget* WBAccountSwitchDialog::build_loading_page() {
  loading_page_ = new QWidget(stack_);
  loading_page_->setObjectName(QStringLiteral("loading_page"));
  QVBoxLayout* layout = page_layout(loading_page_);
  layout->addStretch(1);
  // The indicator stands still until _show_loading starts it; the caption below is empty until
  // then as well.
  indicator_ = new ui::MaterialLoadingIndicator(loading_page_);
  indicator_->setFixedSize(80, 80);
  layout->addWidget(indicator_, 0, Qt::AlignHCenter);
  loading_caption_ = label(QString(), loading_page_, "wb_account_muted", ui::roboto_points(10, QFont::DemiBold), true,
                           Qt::AlignCenter);
  layout->addWidget(loading_caption_);
  layout->addStretch(1);
  return loading_page_;
}

// The theme is read once per call, so the colours stay as they are until this runs again, unlike
// the avatar, which reads it at each paint.
void WBAccountSwitchDialog::_apply_style() {
  const bool dark = ui::is_dark_theme(config::CURRENT_THEME());
  const QString card = dark ? QStringLiteral("#18181B") : QStringLiteral("#FFFFFF");
  const QString border = dark ? QStringLiteral("#34343A") : QStringLiteral("#E3E3E8");
  const QString heading = dark ? QStringLiteral("#F5F5F7") : QStringLiteral("#1C1C1E");
  const QString muted = dark ? QStringLiteral("#A1A1AA") : QStringLiteral("#6E6E73");
  const QString current = dark ? QStringLiteral("#202023") : QStringLiteral("#F7F7F9");
  const QString info = dark ? QStringLiteral("#29222A") : QStringLiteral("#FCF1F5");
  const QString secondary = dark ? QStringLiteral("#343438") : QStringLiteral("#ECECF1");
  const QString secondary_hover = dark ? QStringLiteral("#434348") : QStringLiteral("#DEDEE4");
  const QString text_button = dark ? QStringLiteral("#D8A7B8") : QStringLiteral("#7D5260");
  // One sheet on the container styles every page by object name. The nine colours fill %1 to %9 in
  // a single arg call; the last hover rule is a separate string with its own %1. Since arg binds
  // before the plus, neither call touches the other string's placeholders. A new colour for the
  // first string must keep this numbering in step with the argument order.
  container()->setStyleSheet(
      QStringLiteral(
          "QFrame#DialogContainer { background: %1; border: 1px solid %2; border-radius: 16px; }"
          "QStackedWidget#wb_account_switch_stack, QWidget#overview_page, QWidget#phone_page, QWidget#code_page,"
          " QWidget#loading_page { background: transparent; border: none; }"
          "QLabel { background: transparent; border: none; }"
          "QLabel#wb_account_heading, QLabel#wb_account_info_title { color: %3; }"
          "QLabel#wb_account_muted { color: %4; }"
          "QFrame#wb_account_current_card { background: %5; border: 1px solid %2; border-radius: 14px; }"
          "QFrame#wb_account_info_card { background: %6; border: 1px solid %2; border-radius: 14px; }"
          "QPushButton#wb_account_primary { background: #7D5260; color: #FFD8E4; border: none; border-radius: 12px;"
          " padding: 0px 22px; font-weight: 600; font-size: 13px; }"
          "QPushButton#wb_account_primary:hover { background: #8E6170; }"
          "QPushButton#wb_account_primary:disabled { background: #5F5F63; color: #C7C7CC; }"
          "QPushButton#wb_account_secondary { background: %7; color: %3; border: 1px solid %2; border-radius: 12px;"
          " padding: 0px 20px; font-weight: 600; font-size: 13px; }"
          "QPushButton#wb_account_secondary:hover { background: %8; }"
          "QPushButton#wb_account_text_button { background: transparent; color: %9; border: none; border-radius: 10px;"
          " padding: 0px 12px; font-weight: 600; }")
          .arg(card, border, heading, muted, current, info, secondary, secondary_hover, text_button) +
      QStringLiteral("QPushButton#wb_account_text_button:hover { background: %1; }").arg(secondary));
  // The sheet above has no rule for the outlined fields, so they are told separately to take up
  // the colours.
  phone_input_->update_colors();
  code_input_->update_colors();
}

// The constructor has already built all pages, so there is nothing left to load and the content is
// revealed at once.
void WBAccountSwitchDialog::_start_deferred_content() { reveal_loaded_content(); }

// Stops the indicator before the base class shuts down. A request still running is not cancelled
// here; its late result is dropped by the checks in _run.
void WBAccountSwitchDialog::_shutdown_async_work() {
  if (indicator_) indicator_->stop();
  ui::AnimatedDialog::_shutdown_async_work();
}

int WBAccountSwitchDialog::current_page() const { return stack_->currentIndex(); }

// Switches pages with a fade-in and gives `focus` the keyboard only when the fade has ended. A
// call during closing does nothing, and a null `focus` leaves the focus alone.
void WBAccountSwitchDialog::_show_page(QWidget* page, QWidget* focus) {
  if (is_closing()) return;
  // Stopping a fade midway does not emit finished, so its cleanup never runs: the half-transparent
  // effect has to be removed here, or that page would still be dimmed when shown again. The
  // interrupted fade's focus request is dropped too.
  if (page_animation_) page_animation_->stop();
  if (effect_page_ && page_effect_ && effect_page_->graphicsEffect() == page_effect_) {
    effect_page_->setGraphicsEffect(nullptr);  // deletes the effect
  }
  stack_->setCurrentWidget(page);
  auto* effect = new QGraphicsOpacityEffect(page);
  // The page starts fully transparent, so it does not flash at full opacity before the first step
  // of the fade.
  effect->setOpacity(0.0);
  page->setGraphicsEffect(effect);
  page_effect_ = effect;
  effect_page_ = page;
  auto* fade = new QVariantAnimation(this);
  ui::set_animation(fade, 0.0, 1.0, 170, QEasingCurve::OutCubic);
  // The effect is the connection's context object: once it is deleted the connection goes with it,
  // and the raw pointer in the lambda is not used again.
  connect(fade, &QVariantAnimation::valueChanged, effect,
          [effect](const QVariant& v) { effect->setOpacity(v.toReal()); });
  QPointer<QWidget> focus_target(focus);
  QPointer<QWidget> faded(page);
  // Removes the effect so the page is painted directly again. The comparisons make sure only this
  // fade's own effect and animation are cleared, not those of a page change made since. Page and
  // focus target are weak pointers because either may be gone by then.
  connect(fade, &QVariantAnimation::finished, this, [this, fade, faded, focus_target] {
    if (faded && page_effect_ && faded->graphicsEffect() == page_effect_) faded->setGraphicsEffect(nullptr);
    if (page_animation_ == fade) page_animation_ = nullptr;
    fade->deleteLater();
    if (focus_target && !is_closing()) focus_target->setFocus(Qt::OtherFocusReason);
  });
  page_animation_ = fade;
  fade->start();
}

// Starts over: token, pending phone, refused code and both fields are cleared together, so a code
// for the previous number cannot be combined with a new one. Refused while a request is out, since
// its callback still relies on pending_phone_.
void WBAccountSwitchDialog::_open_phone_page() {
  if (busy_) return;
  temporary_token_.clear();
  pending_phone_.clear();
  refused_code_.forget();
  code_input_->clear();
  phone_input_->clear();
  _show_page(phone_page_, phone_input_);
}

void WBAccountSwitchDialog::_show_loading(const QString& text) {
  loading_caption_->setText(text);
  if (indicator_) indicator_->start();
  _show_page(loading_page_);
}

// Only the indicator stops; the loading page stays in front until the caller shows another. After
// a confirmed code no page follows, because the dialog closes.
void WBAccountSwitchDialog::_hide_loading() {
  if (indicator_) indicator_->stop();
}

// Sets the flag the request methods test and disables the controls to match. A disabled widget
// cannot take the focus, so callbacks have to end the busy state before they show a page with a
// field to focus. The close and back buttons are not in the list.
void WBAccountSwitchDialog::_set_busy(bool busy) {
  busy_ = busy;
  for (QWidget* w : std::initializer_list<QWidget*>{phone_input_, code_input_, send_button_, confirm_button_,
                                                    resend_button_, other_number_button_, overview_primary_}) {
    w->setEnabled(!busy);
  }
}

// Runs `callback` off the interface thread, so it must not touch widgets or members; both callers
// capture copies by value. `finished` runs on the interface thread. When false is returned neither
// of them will be called, and the caller has to undo its own busy state.
bool WBAccountSwitchDialog::_run(std::function<std::any()> callback, Finished finished) {
  if (task_ || is_closing()) return false;
  std::shared_ptr<runtime::PageDataTask> task = runtime::PageDataTask::create(std::move(callback));
  // Kept only to compare identities, never dereferenced.
  runtime::PageDataTask* raw = task.get();
  connect(task->task_signals(), &runtime::PageDataSignals::finished, this,
          [this, raw, finished = std::move(finished)](const std::any& result, const std::exception_ptr& error) {
            // A result from any task other than the one currently held is ignored.
            if (task_.get() != raw) return;
            // Released before `finished` runs: that callback may show an alert from which the
            // operator goes on to a new request, and _run would refuse it while task_ is still
            // set.
            task_.reset();
            // Once the operator closed the dialog nothing is saved and nothing is emitted.
            if (is_closing() || async_shutdown_done()) return;
            finished(result, error);
          });
  // The signal is connected and task_ is set before the start, so even an immediate result finds
  // its receiver and passes the identity check.
  task_ = task;
  runtime::start_page_task(task);
  return true;
}

void WBAccountSwitchDialog::alert(const QString& title, const QString& message) {
  // Remembered before the alert opens, because the alert takes the keyboard focus.
  const QPointer<QWidget> typing = focusWidget();
  // The order of the test matters: once run_alert_over has returned false, is_closing() is not
  // called and no member is touched.
  if (!ui::run_alert_over(this, new ui::ErrorDialog(title, message, this)) || is_closing()) return;
  auto* field = qobject_cast<QLineEdit*>(typing.data());
  // The keys go back only to a text field, and only when it lies on the page now shown; a field on
  // a page left in the meantime would take typing unseen.
  if (field != nullptr && stack_->currentWidget()->isAncestorOf(field)) ui::focus_typing_field(field);
}

void WBAccountSwitchDialog::_show_error(const QString& title, const QString& message, QWidget* page, QLineEdit* focus,
                                        bool select_all) {
  // The busy state ends first so that `focus` is enabled again when the page change and the alert
  // hand it the keyboard.
  _set_busy(false);
  _hide_loading();
  _show_page(page, focus);
  // The alert may outlast the dialog, so the weak pointer is tested before any member is used
  // again.
  QPointer<WBAccountSwitchDialog> self(this);
  alert(title, message);
  if (self && !is_closing()) ui::focus_typing_field(focus, select_all);
}

void WBAccountSwitchDialog::_show_error(const QString& title, const std::exception_ptr& error, QWidget* page,
                                        QLineEdit* focus, bool select_all) {
  // Turns the exception into a message: the API error's own text first, then the UTF-8 text of a
  // standard exception. Any other type leaves the message empty, and the alert shows its title
  // alone.
  QString message;
  try {
    std::rethrow_exception(error);
  } catch (const WBReviewsApiError& e) {
    message = e.message();
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  } catch (...) {
  }
  _show_error(title, message, page, focus, select_all);
}

void WBAccountSwitchDialog::_send_code(bool resend) {
  if (busy_) return;
  QString phone;
  try {
    // The number is checked before anything changes, so a malformed one brings only an alert, with
    // the page and the field left as they were.
    phone = WBReviewsApi::normalize_phone(resend ? pending_phone_ : phone_input_->text());
  } catch (const WBReviewsApiError& error) {
    alert(QStringLiteral("Проверьте номер"), error.message());
    return;
  }
  _set_busy(true);
  _show_loading(QStringLiteral("Отправка кода подтверждения"));
  const bool started =
      _run([api = api_, phone, resend]() -> std::any { return api->send_code(phone, resend); },
           [this, phone, resend](const std::any& result, const std::exception_ptr& error) {
             // The pointer form of any_cast gives null for a wrong type instead of throwing, so
             // one null test covers both failures. The pointer refers into `result` and is valid
             // only during this callback.
             const SentCode* sent = error ? nullptr : std::any_cast<SentCode>(&result);
             if (sent == nullptr) {
               // A failure returns to the page the request came from. After a failed resend the
               // earlier token and length are untouched, so the code received before can still be
               // entered.
               if (resend) {
                 _show_error(QStringLiteral("Не удалось получить код"), error, code_page_, code_input_);
               } else {
                 _show_error(QStringLiteral("Не удалось получить код"), error, phone_page_, phone_input_);
               }
               return;
             }
             _set_busy(false);
             _hide_loading();
             // The server's form of the number wins over the one typed; resends, the hint and the
             // saved session all use this value from here on.
             pending_phone_ = sent->phone.isEmpty() ? phone : sent->phone;
             temporary_token_ = sent->token;
             refused_code_.forget();  // a new code is on its way
             // A length of zero or less falls back to 4, while 6 stays 6. _confirm_code demands
             // exactly this many characters.
             code_length_ = sent->code_length > 0 ? sent->code_length : 4;
             // Emptied before the new limit is set, so a shorter length never cuts an old code
             // down to something that looks complete.
             code_input_->clear();
             code_input_->setMaxLength(code_length_);
             code_hint_->setText(QStringLiteral("Код подтверждения для номера ") + masked_phone(pending_phone_) +
                                 QStringLiteral(" отправлен в раздел «Уведомления» приложения Wildberries"));
             _show_page(code_page_, code_input_);
           });
  // When _run declined, no callback will come to end the busy state, so it is ended here.
  if (!started) {
    _set_busy(false);
    _hide_loading();
  }
}

void WBAccountSwitchDialog::_confirm_code_on_enter() {
  // Compares the same trimmed text that _confirm_code sends and records. After "1234" is refused,
  // Enter on "1234" does nothing, while "1235", or "1234" under a new token, is sent.
  if (refused_code_.is(temporary_token_, code_input_->text().trimmed())) return;
  _confirm_code();
}

void WBAccountSwitchDialog::_confirm_code() {
  if (busy_) return;
  const QString code = code_input_->text().trimmed();
  // The token is empty before the first code is sent, after the phone page was opened again and
  // after a successful confirmation.
  if (temporary_token_.isEmpty()) {
    alert(QStringLiteral("Код подтверждения не запрошен"),
          QStringLiteral("Вернитесь к вводу номера телефона и запросите новый код."));
    return;
  }
  // With a length of 6, five digits stop here without a request. The field's limit only prevents
  // longer input.
  if (code.size() != code_length_) {
    alert(QStringLiteral("Проверьте код"), QStringLiteral("Введите все ") + QString::number(code_length_) +
                                               QStringLiteral(" цифры кода подтверждения."));
    return;
  }
  const QString token = temporary_token_;
  _set_busy(true);
  _show_loading(QStringLiteral("Проверка кода подтверждения"));
  const bool started =
      _run([api = api_, token, code]() -> std::any { return api->confirm_code(token, code); },
           [this, token, code](const std::any& result, const std::exception_ptr& error) {
             const ConfirmedSession* session = error ? nullptr : std::any_cast<ConfirmedSession>(&result);
             if (session == nullptr) {
               // Recorded before the error is shown, so an Enter pressed once the field has the
               // keys again already finds the refusal.
               refused_code_.note_failure(token, code, error);
               _show_error(QStringLiteral("Не удалось подтвердить код"), error, code_page_, code_input_, true);
               return;
             }
             try {
               // pending_phone_ is still the number this code was sent for: while busy, neither
               // _open_phone_page nor _send_code can change it.
               save_wb_session(session->access_token, session->refresh_token, pending_phone_);
             } catch (const WBSessionError& failure) {
               // The token is kept and the code is not recorded as refused, so the operator can
               // confirm again with the button or with Enter.
               _show_error(QStringLiteral("Не удалось сохранить профиль сотрудника"), failure.message(), code_page_,
                           code_input_, true);
               return;
             }
             // The challenge is used up, so a further _confirm_code would stop at the empty-token
             // check.
             temporary_token_.clear();
             _set_busy(false);
             _hide_loading();
             // Emitted only after the save, so a receiver that reloads the shared session finds
             // the new employee, and before closing begins.
             emit accountChanged(pending_phone_);
             close_animated();
           });
  if (!started) {
    _set_busy(false);
    _hide_loading();
  }
}

}  // namespace velkano::reviews
