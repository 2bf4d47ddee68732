// The reviews page: construction, layout, colours, the task slot and the alerts.
#include "app/features/reviews/reviews_page.h"

#include "app/config/config.h"
#include "app/data/reviews/reviews_model.h"
#include "app/runtime/page_task.h"
#include "app/integrations/reviews/reviews_api.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/ripple/selection_check_box.h"
#include "app/ui/widgets/views/table_view.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velkano::reviews {

namespace {

// The object name matters as much as the text: update_style colours these labels by "QLabel#name"
// selectors, so a name changed here without its selector loses its colour. Wrapping is on unless
// the caller turns it off.
QLabel* make_label(const QString& text, QWidget* parent, const char* name, const QFont& font,
                   Qt::Alignment alignment = Qt::AlignCenter, bool wrap = true) {
  auto* label = new ui::PlainLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(font);
  label->setAlignment(alignment);
  label->setWordWrap(wrap);
  return label;
}

QFont bold_title() { return ui::roboto_points(19, QFont::Bold); }

const char kFilterText[] =
    "Показываются только негативные оценки 1–2 звезды, оставленные за последние 48 часов на ПВЗ. Другие ПВЗ этого "
    "же менеджера не отображаются. Нажмите на строку, чтобы увидеть все переданные WB сведения об отзыве и выдаче.";

// Holds markup, so the label that shows it is switched to rich text in build_auth_page.
const char kAuthInfo[] =
    "<b>Зачем нужна авторизация?</b><br>Это технически необходимо для безопасного получения ваших данных из "
    "системы Wildberries.<br><br><b>Что будет доступно?</b><br>Просмотр негативных отзывов (1–2 звезды) на "
    "закреплённый ПВЗ за последние 48 часов.<br><br><b>Где найти код?</b><br>Код появится в приложении "
    "Wildberries: Профиль → Уведомления.";

}  // namespace

// The order counts: build_layout makes the widgets that update_style and update_send_button then
// use without a null check, and the token is read before the first page is chosen from it.
ReviewsPage::ReviewsPage(QWidget* window)
    : QWidget(window), window_(window), api_(std::make_shared<const WBReviewsApi>()) {
  setObjectName(QStringLiteral("reviews_page"));
  // A press on the page's bare area can take the focus, yet the page stays out of the Tab order.
  setFocusPolicy(Qt::ClickFocus);
  access_token_ = load_wb_session().access_token;
  build_layout();
  update_style();
  update_send_button();
  // A stored token only selects the loading page; no request starts here, and the page stays on it
  // until load_reviews or another call moves it on.
  set_page(access_token_.isEmpty() ? AuthPage : LoadingPage);
}

// Nothing here cancels a request under way. The connection made in _run has the page as its
// context, so Qt removes it with the page and a late report does not reach a destroyed object.
ReviewsPage::~ReviewsPage() = default;

void ReviewsPage::build_layout() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  // The card goes into the column and not into the stack, so it stays in place above whichever
  // page is current.
  filter_card_ = new QFrame(this);
  filter_card_->setObjectName(QStringLiteral("reviews_filter_card"));
  filter_card_->setMinimumHeight(28);
  auto* filter_row = new QHBoxLayout(filter_card_);
  filter_row->setContentsMargins(4, 0, 4, 0);
  filter_text_ = make_label(QString::fromUtf8(kFilterText), filter_card_, "reviews_filter_text", ui::roboto_points(9),
                            Qt::AlignLeft | Qt::AlignVCenter);
  filter_row->addWidget(filter_text_);
  column->addWidget(filter_card_);

  content_stack_ = new QStackedWidget(this);
  content_stack_->setObjectName(QStringLiteral("reviews_content_stack"));
  // The order of these five calls must match enum Page, because set_page uses the enum value as
  // the stack index. CodePage is 2, for example, and the code page is the third one added;
  // swapping two calls would show the wrong form.
  content_stack_->addWidget(build_loading_page());
  content_stack_->addWidget(build_auth_page());
  content_stack_->addWidget(build_code_page());
  content_stack_->addWidget(build_table_page());
  content_stack_->addWidget(build_empty_page());
  column->addWidget(content_stack_, 1);

  // Runs after both forms are complete: findChildren returns only the children that exist by then,
  // and eventFilter uses the phone field of one form and the code field of the other.
  watch_presses(auth_page_);
  watch_presses(code_page_);
}

QWidget* ReviewsPage::build_loading_page() {
  loading_page_ = new QWidget(this);
  loading_page_->setObjectName(QStringLiteral("reviews_loading_page"));
  auto* layout = new QVBoxLayout(loading_page_);
  loading_caption_ = make_label(QStringLiteral("Загрузка отзывов"), loading_page_, "reviews_loading_caption",
                                ui::roboto_points(10, QFont::DemiBold));
  layout->addWidget(loading_caption_, 0, Qt::AlignCenter);
  return loading_page_;
}

QWidget* ReviewsPage::build_auth_page() {
  auth_page_ = new QWidget(this);
  auth_page_->setObjectName(QStringLiteral("reviews_auth_page"));
  auto* centre = new QVBoxLayout(auth_page_);
  auth_card_ = new QFrame(auth_page_);
  auth_card_->setObjectName(QStringLiteral("reviews_auth_card"));
  // The side margins of 32 leave 440 - 64 = 376 for the contents, so the items fixed at 350 fit; a
  // wider item needs a wider card.
  auth_card_->setFixedSize(440, 490);
  centre->addWidget(auth_card_, 0, Qt::AlignCenter);

  auto* layout = new QVBoxLayout(auth_card_);
  layout->setContentsMargins(32, 28, 32, 28);
  layout->setSpacing(12);
  layout->addStretch(1);
  // Wrapping is off because the title is centred at its size hint, and the hint of a wrapped label
  // can be narrower than its text, which would break the title into lines.
  auth_title_ = make_label(QStringLiteral("Авторизация в Wildberries"), auth_card_, "reviews_auth_title", bold_title(),
                           Qt::AlignCenter, false);
  layout->addWidget(auth_title_, 0, Qt::AlignHCenter);
  auth_hint_ = make_label(QStringLiteral("Подтвердите аккаунт для доступа к данным ПВЗ"), auth_card_,
                          "reviews_auth_hint", ui::material_font());
  // The hint does wrap, so a fixed width decides where its lines break instead of the size hint.
  auth_hint_->setFixedWidth(350);
  layout->addWidget(auth_hint_, 0, Qt::AlignHCenter);
  layout->addSpacing(10);

  phone_input_ = new ui::OutlinedSearchLineEdit(QStringLiteral("Номер телефона"), auth_card_);
  phone_input_->setObjectName(QStringLiteral("reviews_phone_input"));
  phone_input_->setFixedWidth(350);
  // A fully punctuated number such as "+7 (000) 000-00-00" is exactly 18 characters long.
  phone_input_->setMaxLength(18);
  // Limits the characters, not the shape of the number. Any mix of them matches, an empty text
  // too, and this keeps Enter working: QLineEdit emits returnPressed only when its validator
  // accepts the text.
  phone_input_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+0-9 ()-]*")), phone_input_));
  // The setting is expected without a plus, which is added here: "70000000000" is shown as
  // "+70000000000". A missing or blank setting leaves the field empty instead of showing a lone
  // plus.
  const QString stored_phone = config::settings().value_string(QString::fromLatin1(WB_PHONE_KEY), QString()).trimmed();
  if (!stored_phone.isEmpty()) phone_input_->setText(QStringLiteral("+") + stored_phone);
  // Enter calls send_code directly, so the enabled state of the send button plays no part on this
  // route.
  connect(phone_input_, &QLineEdit::returnPressed, this, [this] { send_code(false); });
  layout->addWidget(phone_input_, 0, Qt::AlignHCenter);

  auth_info_ = make_label(QString::fromUtf8(kAuthInfo), auth_card_, "reviews_auth_info",
                          ui::material_font("body_small"), Qt::AlignLeft | Qt::AlignTop);
  ui::allow_rich_text(auth_info_);  // the program's own text
  auth_info_->setFixedWidth(350);
  layout->addWidget(auth_info_, 0, Qt::AlignHCenter);

  auto* agreement_row = new QWidget(auth_card_);
  agreement_row->setObjectName(QStringLiteral("reviews_agreement_row"));
  auto* row = new QHBoxLayout(agreement_row);
  row->setContentsMargins(0, 0, 0, 0);
  // No spacing between box and link, because the link's text brings its own leading space from
  // update_style.
  row->setSpacing(0);
  agreement_box_ = new ui::MaterialSelectionCheckBox(QStringLiteral("Я принимаю"), agreement_row);
  agreement_box_->setObjectName(QStringLiteral("reviews_agreement_box"));
  // Starts disabled, so the operator cannot tick it yet; update_send_button asks for the tick, and
  // the send button therefore stays disabled as well.
  agreement_box_->setEnabled(false);
  // After the box's own painting slot, which was connected when it was made.
  connect(agreement_box_, &ui::MaterialSelectionCheckBox::toggled, this, &ReviewsPage::_on_agreement_toggled);
  row->addWidget(agreement_box_);
  // Made without text: the link's markup contains the accent colour, so update_style sets it and
  // sets it again whenever the style is renewed.
  agreement_link_ = new ui::PlainLabel(agreement_row);
  agreement_link_->setObjectName(QStringLiteral("reviews_agreement_link"));
  ui::allow_rich_text(agreement_link_);  // the program's own link
  agreement_link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  agreement_link_->setCursor(Qt::PointingHandCursor);
  // The link's target "agreement" is not a web address. QLabel opens no link by itself unless told
  // to, so the click arrives here as a signal and the target text is ignored.
  connect(agreement_link_, &QLabel::linkActivated, this, [this] { _open_user_agreement(); });
  row->addWidget(agreement_link_);
  row->addStretch(1);
  agreement_row->setFixedWidth(350);
  layout->addWidget(agreement_row, 0, Qt::AlignHCenter);

  send_button_ = new ui::RippleButton(QStringLiteral("Получить код"), auth_card_);
  // The confirm button on the code page has the same object name, so one set of style rules serves
  // both; a search by this name cannot tell them apart.
  send_button_->setObjectName(QStringLiteral("reviews_primary_button"));
  send_button_->setFixedSize(190, 44);
  // The lambda drops the checked flag that clicked carries; connected directly, that flag would
  // arrive as the resend argument.
  connect(send_button_, &QPushButton::clicked, this, [this] { send_code(false); });
  layout->addWidget(send_button_, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return auth_page_;
}

QWidget* ReviewsPage::build_code_page() {
  code_page_ = new QWidget(this);
  code_page_->setObjectName(QStringLiteral("reviews_code_page"));
  auto* centre = new QVBoxLayout(code_page_);
  code_card_ = new QFrame(code_page_);
  code_card_->setObjectName(QStringLiteral("reviews_code_card"));
  code_card_->setFixedSize(500, 400);
  centre->addWidget(code_card_, 0, Qt::AlignCenter);

  auto* layout = new QVBoxLayout(code_card_);
  layout->setContentsMargins(32, 28, 32, 28);
  layout->setSpacing(14);
  layout->addStretch(1);
  code_title_ = make_label(QStringLiteral("Подтверждение номера"), code_card_, "reviews_code_title", bold_title(),
                           Qt::AlignCenter, false);
  layout->addWidget(code_title_, 0, Qt::AlignHCenter);
  code_hint_ = make_label(QStringLiteral("Введите код из уведомлений приложения Wildberries"), code_card_,
                          "reviews_code_hint", ui::material_font());
  code_hint_->setMaximumWidth(500);
  // The whole width of the card: a word-wrapped label placed by its size hint would be narrow.
  layout->addWidget(code_hint_);

  code_input_ = new ui::OutlinedSearchLineEdit(QStringLiteral("Код подтверждения"), code_card_);
  code_input_->setObjectName(QStringLiteral("reviews_code_input"));
  code_input_->setFixedWidth(320);
  code_input_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  code_input_->setMaxLength(8);
  // Accepts every length from none to eight digits, so Enter emits returnPressed for a short code
  // too. A pattern that demanded a minimum length would silence Enter below it.
  code_input_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), code_input_));
  connect(code_input_, &QLineEdit::returnPressed, this, [this] { confirm_code_on_enter(); });
  layout->addWidget(code_input_, 0, Qt::AlignHCenter);

  confirm_button_ = new ui::RippleButton(QStringLiteral("Подтвердить"), code_card_);
  confirm_button_->setObjectName(QStringLiteral("reviews_primary_button"));
  confirm_button_->setFixedSize(190, 44);
  connect(confirm_button_, &QPushButton::clicked, this, [this] { confirm_code(); });
  layout->addWidget(confirm_button_, 0, Qt::AlignHCenter);

  // Created without a parent; addLayout below gives it to the card's layout, while the buttons
  // already have the card as their parent.
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  change_number_button_ = new ui::RippleButton(QStringLiteral("Изменить номер"), code_card_);
  resend_button_ = new ui::RippleButton(QStringLiteral("Отправить еще раз"), code_card_);
  // Both secondary buttons get the same name and look here; what sets them apart is connected
  // below, where the second one passes true to mark a resend.
  for (ui::RippleButton* b : {change_number_button_, resend_button_}) {
    b->setObjectName(QStringLiteral("reviews_text_button"));
    b->setFixedHeight(36);
    b->setCursor(Qt::PointingHandCursor);
  }
  connect(change_number_button_, &QPushButton::clicked, this, [this] { show_auth(); });
  connect(resend_button_, &QPushButton::clicked, this, [this] { send_code(true); });
  buttons->addStretch(1);
  buttons->addWidget(change_number_button_);
  buttons->addWidget(resend_button_);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  layout->addStretch(1);
  return code_page_;
}

QWidget* ReviewsPage::build_table_page() {
  reviews_view_ = new QWidget(this);
  reviews_view_->setObjectName(QStringLiteral("reviews_table_page"));
  auto* layout = new QVBoxLayout(reviews_view_);
  layout->setContentsMargins(0, 0, 0, 0);

  // The page is the model's parent, since setModel does not take ownership.
  review_model_ = new _ReviewsTableModel(this);
  review_model_->setObjectName(QStringLiteral("review_model"));
  // An empty payload with the headers gives the table its columns before any reviews exist. The
  // resize modes below address columns 0 to 5 by number, and Qt requires a section to exist when
  // its mode is set, so this must come before them.
  review_model_->update_payload(data::HighSpeedTableModel::Rows{}, review_headers());
  reviews_table_ = new ui::RippledTableView(reviews_view_);
  reviews_table_->setObjectName(QStringLiteral("reviews_table"));
  reviews_table_->setModel(review_model_);
  // A click on a row opens the review's details through the connection below, so the table's
  // copying on click is turned off.
  reviews_table_->set_copy_on_click(false);
  // Qt sorts at once when sorting is enabled; the model has no rows yet, so nothing is reordered
  // at this point.
  reviews_table_->setSortingEnabled(true);
  QHeaderView* header = reviews_table_->horizontalHeader();
  header->setSortIndicatorShown(true);
  header->setFixedHeight(48);
  header->setDefaultSectionSize(200);
  header->setMinimumSectionSize(42);
  header->setStretchLastSection(true);
  // Columns 0, 1, 3, 4 and 5 are sized by their contents and column 2 is set to stretch over spare
  // width. A change in the order or number of review_headers() must be carried over to these
  // indices.
  for (int column : {0, 1, 3, 4, 5}) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(2, QHeaderView::Stretch);
  // Hidden, but still in charge of the row heights: the 52 set on it below is what each row gets
  // by default.
  reviews_table_->verticalHeader()->hide();
  reviews_table_->verticalHeader()->setDefaultSectionSize(52);
  // The alternate-background-color in the style sheet shows only while this is on.
  reviews_table_->setAlternatingRowColors(true);
  reviews_table_->setShowGrid(false);
  reviews_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  reviews_table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The view shows the model directly, with no proxy between them, so the clicked index belongs to
  // review_model_ and needs no mapping.
  connect(reviews_table_, &ui::RippledTableView::clicked, this, &ReviewsPage::_open_review_from_index);
  layout->addWidget(reviews_table_);
  return reviews_view_;
}

QWidget* ReviewsPage::build_empty_page() {
  // The style rule is written for "QFrame#reviews_empty_state", so the panel and its border depend
  // on this being a QFrame. Both labels start empty and have to be filled before the page is
  // shown.
  empty_page_ = new QFrame(this);
  empty_page_->setObjectName(QStringLiteral("reviews_empty_state"));
  auto* layout = new QVBoxLayout(empty_page_);
  layout->setSpacing(8);
  layout->addStretch(1);
  empty_title_ = make_label(QString(), empty_page_, "reviews_empty_title", bold_title());
  empty_text_ = make_label(QString(), empty_page_, "reviews_empty_text", ui::material_font());
  layout->addWidget(empty_title_);
  layout->addWidget(empty_text_);
  layout->addStretch(1);
  return empty_page_;
}

// A press is delivered to the innermost widget under the pointer, so a filter on the root alone
// would miss presses on the labels, card and buttons. findChildren searches all levels but leaves
// out the root, hence the separate first call. Widgets added to a form later are not watched.
void ReviewsPage::watch_presses(QWidget* root) {
  root->installEventFilter(this);
  for (QWidget* child : root->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool ReviewsPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    // A press anywhere on the forms but in a field takes the focus from both fields; the press
    // itself still reaches its target.
    auto* widget = qobject_cast<QWidget*>(watched);
    // Counts a field's own inner widgets as part of the field. It uses the widget pointer without
    // a check, so the null test must stay first in the condition below.
    const auto inside = [widget](QWidget* field) { return widget == field || field->isAncestorOf(widget); };
    if (widget != nullptr && !inside(phone_input_) && !inside(code_input_)) {
      // Handing the focus to the page gives it a definite place to go. It happens only when one of
      // the fields has it, so a press does not pull the focus away from some other widget.
      if (phone_input_->hasFocus() || code_input_->hasFocus()) setFocus(Qt::MouseFocusReason);
      phone_input_->clearFocus();
      code_input_->clearFocus();
    }
  }
  // The press is not consumed here; the base class result is returned, so a button pressed while a
  // field was being edited still gets its click.
  return QWidget::eventFilter(watched, event);
}

int ReviewsPage::current_page() const { return content_stack_->currentIndex(); }

// Only changes what is visible; going to LoadingPage does not start a load.
void ReviewsPage::set_page(Page page) { content_stack_->setCurrentIndex(page); }

void ReviewsPage::alert(const QString& title, const QString& message) {
  // Read before the alert opens, because the dialog takes the focus for itself. The guarded
  // pointer turns null if that widget is destroyed while the alert is up.
  const QPointer<QWidget> typing = window()->focusWidget();
  // The dialog's parent is the window and not the page, so the page's style sheet, with its
  // general QLabel rule, does not cascade into it. When run_alert_over returns false, the method
  // leaves without touching the fields.
  if (!ui::run_alert_over(this, new ui::ErrorDialog(title, message, window()))) return;
  if (typing == phone_input_ || typing == code_input_)
    ui::focus_typing_field(typing == phone_input_ ? phone_input_ : code_input_);
}

// Starts the callback as the page's one task and passes its result or exception to `finished`.
// While another task holds the slot it returns false, and then neither function is called, so the
// caller must undo whatever it prepared for the request.
bool ReviewsPage::_run(std::function<std::any()> callback, Finished finished) {
  if (task_) return false;
  std::shared_ptr<runtime::PageDataTask> task = runtime::PageDataTask::create(std::move(callback));
  runtime::PageDataTask* raw = task.get();
  // Connected before the task starts, so that no report is missed. The lambda keeps a raw pointer
  // just to compare identities; a shared pointer captured here could let the task's own connection
  // keep the task alive.
  connect(task->task_signals(), &runtime::PageDataSignals::finished, this,
          [this, raw, finished = std::move(finished)](const std::any& result, const std::exception_ptr& error) {
            if (task_.get() != raw) return;  // a report of a task this page no longer holds
            // The slot is emptied before `finished` runs, so the handler can start the next
            // request itself; with the old task still in place, _run would return false to it.
            task_.reset();
            finished(result, error);
          });
  // Stored before the start: a report that found task_ still empty would not match `raw` and would
  // be dropped, and `finished` would never run.
  task_ = task;
  runtime::start_page_task(task);
  return true;
}

// Locks or unlocks the form controls around a request. Qt moves the focus on when a focused field
// is disabled and does not bring it back when the field is enabled again, so whoever wants typing
// to continue must set the focus afterwards.
void ReviewsPage::_set_busy(bool busy) {
  auth_busy_ = busy;
  // The send button is left out because it also depends on the agreement; enabling it here would
  // ignore an unticked box. update_send_button below decides it from the flag just stored.
  for (QWidget* w : std::initializer_list<QWidget*>{phone_input_, code_input_, confirm_button_, resend_button_,
                                                    change_number_button_}) {
    w->setEnabled(!busy);
  }
  update_send_button();
}

// Both conditions must hold: a ticked box during a request gives a disabled button, and so does an
// idle form with an unticked box. Call it again after either of them changes.
void ReviewsPage::update_send_button() { send_button_->setEnabled(!auth_busy_ && agreement_box_->isChecked()); }

// Rebuilds all colours from the current theme and can be called again at any time after
// build_layout, for example when the theme changes.
void ReviewsPage::update_style() {
  const bool dark = ui::is_dark_theme(config::CURRENT_THEME());
  const QString background = dark ? QStringLiteral("#0B0B0D") : QStringLiteral("#F2F2F7");
  const QString card = dark ? QStringLiteral("#242427") : QStringLiteral("#FFFFFF");
  const QString card_border = dark ? QStringLiteral("#34343A") : QStringLiteral("#E7E7EC");
  const QString panel = dark ? QStringLiteral("#161618") : QStringLiteral("#FFFFFF");
  const QString panel_border = dark ? QStringLiteral("#2A2A2E") : QStringLiteral("#E5E5EA");
  const QString title = dark ? QStringLiteral("#F5F5F7") : QStringLiteral("#1C1C1E");
  const QString muted = dark ? QStringLiteral("#98989D") : QStringLiteral("#8E8E93");
  // Kept in a member, unlike the other colours; it fills both the button rules and the markup of
  // the agreement link.
  accent_ = dark ? QStringLiteral("#2588F8") : QStringLiteral("#0A84FF");
  const QString text_hover = dark ? QStringLiteral("#2A2A2E") : QStringLiteral("#ECECF1");
  const QString alternate = dark ? QStringLiteral("#161618") : QStringLiteral("#FAFAFB");
  const QString table_text = dark ? QStringLiteral("#F5F5F7") : QStringLiteral("#1C1C1E");
  const QString header_bg = dark ? QStringLiteral("#1A1A1D") : QStringLiteral("#F5F5F6");
  const QString header_text = dark ? QStringLiteral("#98989D") : QStringLiteral("#8E8E93");
  const QString handle = dark ? QStringLiteral("#3A3A3D") : QStringLiteral("#C7C7CC");
  const QString handle_hover = dark ? QStringLiteral("#4E4E52") : QStringLiteral("#AEAEB2");

  // The markers follow the order of the arguments: %1 is the page background, %4 the panel and %8
  // the accent. A marker used several times is replaced everywhere, so a new colour put in the
  // middle of the list shifts the meaning of those after it.
  QString sheet =
      QStringLiteral(
          "QWidget#reviews_page { background: %1; }"
          "QWidget#reviews_loading_page, QWidget#reviews_auth_page, QWidget#reviews_code_page,"
          " QWidget#reviews_table_page, QStackedWidget#reviews_content_stack, QFrame#reviews_filter_card,"
          " QWidget#reviews_agreement_row { background: transparent; border: none; }"
          "QFrame#reviews_auth_card, QFrame#reviews_code_card { background: %2; border: 1px solid %3; border-radius: "
          "28px; }"
          "QFrame#reviews_empty_state { background: %4; border: 1px solid %5; border-radius: 12px; }"
          "QLabel { background: transparent; border: none; }"
          "QLabel#reviews_auth_title, QLabel#reviews_code_title, QLabel#reviews_empty_title { color: %6; }"
          "QLabel#reviews_filter_text, QLabel#reviews_auth_hint, QLabel#reviews_auth_info, QLabel#reviews_code_hint,"
          " QLabel#reviews_empty_text, QLabel#reviews_loading_caption { color: %7; }"
          "QPushButton#reviews_primary_button { background: %8; color: #FFFFFF; border: none; border-radius: 10px;"
          " font-weight: 600; padding: 0px 18px; }"
          "QPushButton#reviews_primary_button:hover { background: %8; }"
          "QPushButton#reviews_primary_button:pressed { background: #0066CC; }"
          "QPushButton#reviews_primary_button:disabled { background: #6E6E73; color: #D1D1D6; }"
          "QPushButton#reviews_text_button { background: transparent; color: %8; border: none; border-radius: 8px;"
          " padding: 8px; font-weight: 600; }"
          "QPushButton#reviews_text_button:hover { background: %9; }")
          .arg(background, card, card_border, panel, panel_border, title, muted, accent_, text_hover);
  // Numbering starts afresh for the table's rules: %4 is now the panel border and %8 the scroll
  // handle's hover colour. A rule moved between the two halves needs its markers renumbered.
  sheet +=
      QStringLiteral(
          "QTableView#reviews_table { background: %1; alternate-background-color: %2; color: %3;"
          " border: 1px solid %4; border-radius: 14px; font-size: 13px; outline: none; gridline-color: transparent; }"
          "QTableView#reviews_table > QWidget { background: %1; }"
          "QTableView#reviews_table::item { padding: 0px 16px; border: none; border-bottom: 1px solid %4; }"
          "QTableView#reviews_table::item:selected { background: transparent; color: %3; }"
          "QTableView#reviews_table QHeaderView::section { background: %5; color: %6; font-size: 12px;"
          " font-weight: 600; padding: 0px 16px; border: none; border-bottom: 1px solid %4; }"
          "QTableView#reviews_table QHeaderView { background: %5; border: none; font-size: 12px; font-weight: 600; }"
          "QTableView#reviews_table QTableCornerButton::section { background: %5; border: none; }"
          "QTableView#reviews_table QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
          "QTableView#reviews_table QScrollBar::handle:vertical { background: %7; border-radius: 4px; min-height: "
          "30px; }"
          "QTableView#reviews_table QScrollBar::handle:vertical:hover { background: %8; }"
          "QTableView#reviews_table QScrollBar::add-line:vertical, QTableView#reviews_table "
          "QScrollBar::sub-line:vertical"
          " { height: 0px; background: none; }"
          "QTableView#reviews_table QScrollBar::add-page:vertical, QTableView#reviews_table "
          "QScrollBar::sub-page:vertical"
          " { background: none; }")
          .arg(panel, alternate, table_text, panel_border, header_bg, header_text, handle, handle_hover);
  ui::set_style_sheet_if_changed(this, sheet);
  // A QWidget subclass does not paint a style sheet background without this attribute, so the
  // first rule of the sheet would have no effect.
  setAttribute(Qt::WA_StyledBackground, true);

  // The anchor has its colour in its own markup, so a new theme means a new text. The leading
  // &nbsp; separates the link from the box's caption.
  agreement_link_->setText(
      QStringLiteral("&nbsp;<a href=\"agreement\" style=\"color: %1; text-decoration: none; font-weight: 600;"
                     " font-size: 12px;\">Пользовательское соглашение</a>")
          .arg(accent_));
  // The sheet has no rules for the two fields and the box, so each is told separately to renew its
  // colours.
  phone_input_->update_colors();
  code_input_->update_colors();
  agreement_box_->update_colors();
}

}  // namespace velkano::reviews
