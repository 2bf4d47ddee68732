/*
 * Shows the user agreement in a themed dialog and signals once when the reader has reached its
 * end. SmoothAgreementBrowser turns wheel input into a speed, and a frame timer turns that speed
 * into scroll bar values. The bar's value and range signals lead to check_end(), which asks
 * at_end() and then switches the footer to its finished state. Nothing counts as read before the
 * first check, which showEvent() puts off by one turn of the event loop. The constructor adds the
 * theme's colours to the HTML and styles the widgets once.
 */
#include "app/ui/dialogs/user_agreement.h"

#include "app/legal/user_agreement.h"
#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/ui/widgets/menus/context_menu.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/titlebar/title_bar.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velkano::ui {

namespace {

// Colours as CSS text, ready to be put into style sheets. agreement_colors() fills the fields by
// position, and they share one type, so a changed order here would swap colours without a compile
// error.
struct AgreementColors {
  QString background, border, foreground, muted, accent, scrollbar, scrollbar_hover, section;
};

AgreementColors agreement_colors() {
  const Palette::Agreement& c = theme_palette(current_theme()).agreement;
  return {css_hex(c.background), css_hex(c.border),    css_hex(c.foreground),      css_hex(c.muted),
          css_hex(c.accent),     css_hex(c.scrollbar), css_hex(c.scrollbar_hover), css_hex(c.section)};
}

// The available area of the parent's screen, else of the primary screen; invalid without any.
QRect available_area(QWidget* parent) {
  QScreen* screen = parent != nullptr ? parent->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // card_size_for() answers the invalid rectangle with its default size.
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

}  // namespace

// ---- SmoothAgreementBrowser ------------------------------------------------------------------------

SmoothAgreementBrowser::SmoothAgreementBrowser(QWidget* parent) : QTextBrowser(parent) {
  frame_timer_ = new QTimer(this);
  frame_timer_->setInterval(kFrameMs);
  // Qt's default coarse timer may be off by about 5%, which would show as uneven motion at frame
  // intervals this short.
  frame_timer_->setTimerType(Qt::PreciseTimer);
  connect(frame_timer_, &QTimer::timeout, this, &SmoothAgreementBrowser::frame);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // A change the view did not make itself (the handle, keys) moves the glide's position.
    if (!setting_scroll_ && !frame_timer_->isActive()) position_ = value;
  });
}

bool SmoothAgreementBrowser::gliding() const { return frame_timer_->isActive(); }

// Stops the glide and takes the position back from the bar, so the next one starts from what is on
// screen. glide() calls it when the motion has run out, the dialog when the handle is pressed or
// work is shut down.
void SmoothAgreementBrowser::cancel_scroll_animation() {
  frame_timer_->stop();
  speed_ = 0;
  position_ = verticalScrollBar()->value();
}

void SmoothAgreementBrowser::wheelEvent(QWheelEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  // With nothing to scroll the base class decides what becomes of the event.
  if (bar->maximum() <= bar->minimum()) {
    QTextBrowser::wheelEvent(event);
    return;
  }
  // The impulse is a change of speed in pixels per second. Its sign is turned round because a
  // wheel moved up reports a positive delta while scrolling up lowers the bar's value. Pixel
  // deltas, as touchpads send them, go before angle deltas, where 120 units make one notch: a
  // notch down adds 1050, and a pixel delta of -10 adds 240.
  double impulse = 0;
  if (!event->pixelDelta().isNull()) {
    impulse = -24.0 * event->pixelDelta().y();
  } else if (!event->angleDelta().isNull()) {
    impulse = -1050.0 * (event->angleDelta().y() / 120.0);
  } else {
    QTextBrowser::wheelEvent(event);
    return;
  }
  // On a change of direction just 22% of the old speed is kept, so the text turns at once. At
  // 1000, a notch up gives 220 - 1050 = -830, before the cap.
  if ((speed_ > 0 && impulse < 0) || (speed_ < 0 && impulse > 0)) speed_ *= 0.22;
  speed_ = std::clamp(speed_ + impulse, -kMaxSpeed, kMaxSpeed);
  event->accept();
  // Starting from rest, the position comes from the bar and the clock is restarted, so the idle
  // time is not counted as motion. During a glide only the speed changes; the fractional position
  // and the clock run on.
  if (!frame_timer_->isActive()) {
    position_ = bar->value();
    frame_clock_.restart();
    frame_timer_->start();
  }
}

void SmoothAgreementBrowser::frame() {
  // Without a running clock there is no time step yet, so this frame starts it and moves nothing.
  if (!frame_clock_.isValid()) {
    frame_clock_.start();
    return;
  }
  // Held between 1 and 40 ms: after a stall of half a second the text moves on by 40 ms of travel
  // and does not jump.
  const double dt = std::clamp(static_cast<double>(frame_clock_.nsecsElapsed()) / 1e9, 0.001, 0.04);
  frame_clock_.restart();
  glide(dt);
}

// One step of the glide: moves by speed times dt, stops at the ends of the range, then applies
// friction. position_ keeps the fraction that the whole-number scroll bar cannot hold, so slow
// motion is not lost to rounding.
void SmoothAgreementBrowser::glide(double dt) {
  QScrollBar* bar = verticalScrollBar();
  double next = position_ + speed_ * dt;
  if (next <= bar->minimum()) {
    next = bar->minimum();
    // Only speed that points out of the range is dropped. It then lies below the limit at the end
    // of this method, so the glide ends in the same step.
    if (speed_ < 0) speed_ = 0;
  } else if (next >= bar->maximum()) {
    next = bar->maximum();
    if (speed_ > 0) speed_ = 0;
  }
  position_ = std::clamp(next, static_cast<double>(bar->minimum()), static_cast<double>(bar->maximum()));
  // setValue() emits valueChanged before it returns. The flag keeps the constructor's handler from
  // replacing position_ with the rounded value, 100.4 with 100 for example, even if glide() is
  // called while the timer is idle.
  setting_scroll_ = true;
  bar->setValue(static_cast<int>(std::lround(position_)));
  setting_scroll_ = false;
  // Exponential decay by elapsed time, so the slowdown does not depend on the frame rate.
  speed_ *= std::exp(-kFriction * dt);
  // Decay alone never reaches zero and the timer would run on. At 14 pixels per second a 40 ms
  // frame moves about half a pixel, so the stop is hardly seen.
  if (std::abs(speed_) < 14.0) cancel_scroll_animation();
}

void SmoothAgreementBrowser::resizeEvent(QResizeEvent* event) {
  QTextBrowser::resizeEvent(event);
  // Runs after the base class, when the viewport has its new width. The lower bound of 1 matters
  // because QTextDocument takes a width of -1 as no limit, which would turn wrapping off.
  document()->setTextWidth(std::max(1, viewport()->width() - 2));
  horizontalScrollBar()->setValue(0);
}

void SmoothAgreementBrowser::contextMenuEvent(QContextMenuEvent* event) {
  auto* menu = new CustomContextMenu(this);
  const bool selected = textCursor().hasSelection();
  // The actions run later, when the menu is used, and the browser may be gone by then; the guarded
  // pointer turns null in that case.
  QPointer<SmoothAgreementBrowser> self(this);
  menu->add_action(
      QStringLiteral("Копировать"),
      [self] {
        if (self) self->copy();
      },
      QStringLiteral("copy"), QStringLiteral("Ctrl+C"), selected);
  menu->add_action(
      QStringLiteral("Выделить всё"),
      [self] {
        if (self) self->selectAll();
      },
      QStringLiteral("select_all"), QStringLiteral("Ctrl+A"), !document()->isEmpty());
  if (selected) {
    menu->add_action(
        QStringLiteral("Снять выделение"),
        [self] {
          if (self == nullptr) return;
          // textCursor() returns a copy, so the cleared selection shows only after the cursor is
          // set back.
          QTextCursor cursor = self->textCursor();
          cursor.clearSelection();
          self->setTextCursor(cursor);
        },
        QStringLiteral("clear"), QStringLiteral("Esc"));
  }
  menu->show_animated(event->globalPos());
  event->accept();
}

// ---- UserAgreementDialog ---------------------------------------------------------------------------

QSize UserAgreementDialog::card_size_for(const QRect& available) {
  if (!available.isValid()) return {560, 600};
  // Leaves 48 pixels of the screen free in each direction, within 460 to 560 by 500 to 600. A 1920
  // by 1080 area gives 560 by 600. For 500 by 520 the lower bounds win over the margin: 452
  // becomes 460 and 472 becomes 500.
  return {std::min(560, std::max(460, available.width() - 48)), std::min(600, std::max(500, available.height() - 48))};
}

QString UserAgreementDialog::themed_html(const QString& html) {
  const AgreementColors c = agreement_colors();
  // The colours are filled in by one arg() call, which replaces each repeated marker. A percent
  // sign with no digit after it, as in "158%;", is not a marker and stays as it is.
  const QString sheet =
      QStringLiteral(
          "<style>\n"
          "html, body { color: %1; background: transparent; margin: 0; padding: 0; }\n"
          "body { font-size: 13px; line-height: 158%; }\n"
          "body, p, li, div, span { color: %1; white-space: normal; }\n"
          "p, li, div, h1, h2, strong, b { max-width: 100%; }\n"
          "p { margin-top: 8px; margin-bottom: 8px; }\n"
          "ul { margin-top: 8px; margin-bottom: 11px; margin-left: 20px; }\n"
          "li { margin-top: 5px; margin-bottom: 5px; }\n"
          "h1 { color: %1; font-size: 21px; line-height: 125%; font-weight: 700; margin-top: 0px; margin-bottom: 5px; "
          "}\n"
          "h2 { color: %1; font-size: 14px; line-height: 135%; font-weight: 650; margin-top: 20px; margin-bottom: 7px; "
          "}\n"
          "b, strong { color: %1; font-weight: 650; }\n"
          ".meta { color: %2; font-size: 11px; line-height: 140%; margin-top: 0px; margin-bottom: 16px; }\n"
          ".notice { color: %1; background-color: %3; border: 1px solid %4; padding: 12px 13px; border-radius: 10px; "
          "line-height: 150%; margin-top: 0px; margin-bottom: 16px; }\n"
          ".final { color: %1; background-color: %3; border: 1px solid %4; padding: 11px 12px; border-radius: 10px; "
          "font-weight: 600; margin-top: 16px; }\n"
          "a { color: %5; }\n"
          "</style>\n")
          .arg(c.foreground, c.muted, c.section, c.border, c.accent);
  QString themed = html;
  // Placed at the end of the head, after styles the document brings itself. HTML without a closing
  // head tag gets no sheet, but its boxed paragraphs are still converted below.
  const int head_end = themed.indexOf(QStringLiteral("</head>"));
  if (head_end >= 0) themed.insert(head_end, sheet);
  // Qt's rich text draws borders and padding on table cells only: the two boxed paragraphs
  // become one-cell tables with the same classes, so they keep their box.
  static const QRegularExpression boxed(QStringLiteral(R"re(<p class="(notice|final)">(.*?)</p>)re"),
                                        QRegularExpression::DotMatchesEverythingOption);
  // \1 carries the class over and \2 the content. The lazy match ends at the first closing tag, so
  // two boxes are not merged into one, and the dot option lets a paragraph span lines. The opening
  // tag must match exactly: a paragraph with a further attribute stays a paragraph.
  themed.replace(
      boxed,
      QStringLiteral(
          R"(<table class="\1" width="100%" cellspacing="0" cellpadding="12" )"
          R"(border="1" style="border-collapse: collapse; border-color: %1; border-style: solid; background-color: %2;">)"
          R"(<tr><td class="\1">\2</td></tr></table>)")
          .arg(c.border, c.section));
  return themed;
}

UserAgreementDialog::UserAgreementDialog(QWidget* parent, const QString& html)
    : AnimatedDialog(QStringLiteral("Пользовательское соглашение"), card_size_for(available_area(parent)).width(),
                     card_size_for(available_area(parent)).height(), parent) {
  const AgreementColors c = agreement_colors();
  const SelectionColors selection = text_selection_colors();

  content_layout()->setContentsMargins(18, 8, 18, 16);
  content_layout()->setSpacing(8);
  // With no minimum width and an ignored size hint, the title can become narrower than its text
  // and does not force the card wider. The stretch then gives the bar's first item the spare
  // width.
  title_bar()->title_label()->setMinimumWidth(0);
  title_bar()->title_label()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  if (auto* bar_layout = qobject_cast<QHBoxLayout*>(title_bar()->layout())) bar_layout->setStretch(0, 1);

  document_ = new SmoothAgreementBrowser(container());
  document_->setObjectName(QStringLiteral("user_agreement_document"));
  // With link opening off, a click on a link does not make the browser load its target in place of
  // the agreement.
  document_->setOpenLinks(false);
  document_->setOpenExternalLinks(false);
  document_->setReadOnly(true);
  document_->setLineWrapMode(QTextEdit::WidgetWidth);
  document_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  document_->setMinimumSize(0, 0);
  document_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  document_->document()->setDocumentMargin(10);
  document_->document()->setIndentWidth(14);  // list bullets near the text, as in the style sheet
  QFont font(QStringLiteral("Roboto"));
  font.setPointSize(10);
  font.setStyleStrategy(QFont::PreferAntialias);
  document_->setFont(font);
  document_->document()->setDefaultFont(font);
  // The stretch factor gives the text the spare height, while the footer keeps its fixed one.
  content_layout()->addWidget(document_, 1);

  footer_widget_ = new QWidget(container());
  footer_widget_->setObjectName(QStringLiteral("user_agreement_footer"));
  footer_widget_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(footer_widget_);
  column->setContentsMargins(2, 0, 0, 0);
  column->setSpacing(9);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  read_state_ = new PlainLabel(QStringLiteral("Ознакомьтесь с условиями использования"), footer_widget_);
  read_state_->setObjectName(QStringLiteral("user_agreement_read_state"));
  read_state_->setWordWrap(true);
  // The footer's style sheet selects on this property, and check_end() sets it to true.
  read_state_->setProperty("readComplete", false);
  row->addWidget(read_state_, 1);
  close_button_ = new RippleButton(QStringLiteral("Закрыть"), footer_widget_);
  close_button_->setObjectName(QStringLiteral("user_agreement_close_button"));
  close_button_->setFixedSize(136, 40);
  row->addWidget(close_button_);
  column->addLayout(row);
  content_layout()->addWidget(footer_widget_);
  connect(close_button_, &QPushButton::clicked, this, [this] { close_animated(); });

  // Styling, once.
  container()->setStyleSheet(
      QStringLiteral("QFrame#DialogContainer { background-color: %1; border: 1px solid %2; border-radius: 16px; }\n"
                     "QLabel { background: transparent; border: none; }")
          .arg(c.background, c.border));
  title_bar()->title_label()->setStyleSheet(
      QStringLiteral("background: transparent; color: %1; font-weight: 600;").arg(c.foreground));
  // An empty argument stands for the built-in agreement text.
  document_->setHtml(themed_html(html.isEmpty() ? QString::fromUtf8(legal::USER_AGREEMENT_HTML) : html));
  // Qt gives the viewport of a scroll area the object name used here. It is made transparent as
  // well, so the card's own background shows behind the text.
  document_->setStyleSheet(
      QStringLiteral(
          "QTextBrowser#user_agreement_document { background: transparent; color: %1; border: none; padding: 0px; "
          "selection-background-color: %2; selection-color: %3; }\n"
          "QTextBrowser#user_agreement_document QWidget#qt_scrollarea_viewport { background: transparent; }\n"
          "QScrollBar:vertical { background: transparent; width: 9px; margin: 4px 1px 4px 4px; border: none; }\n"
          "QScrollBar::groove:vertical, QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: "
          "transparent; }\n"
          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }\n"
          "QScrollBar::handle:vertical { background: %4; border-radius: 4px; min-height: 42px; }\n"
          "QScrollBar::handle:vertical:hover { background: %5; }")
          .arg(c.foreground, selection.background, selection.foreground, c.scrollbar, c.scrollbar_hover));
  footer_widget_->setStyleSheet(
      QStringLiteral("QWidget#user_agreement_footer { background: transparent; border: none; }"));
  // The second rule is the more specific one because of its property test, so it wins once
  // readComplete is true.
  read_state_->setStyleSheet(
      QStringLiteral("QLabel#user_agreement_read_state { color: %1; font-size: 12px; font-weight: 500; }\n"
                     "QLabel#user_agreement_read_state[readComplete=\"true\"] { color: %2; font-weight: 600; }")
          .arg(c.muted, c.accent));
  close_button_->setStyleSheet(
      QStringLiteral("QPushButton#user_agreement_close_button { color: #FFFFFF; background-color: %1; border: none; "
                     "border-radius: 10px; font-weight: 600; padding: 0px; }\n"
                     "QPushButton#user_agreement_close_button:hover { background-color: %1; }\n"
                     "QPushButton#user_agreement_close_button:pressed { background-color: %2; }")
          .arg(c.accent, css_hex(theme_palette(current_theme()).agreement.accent_pressed)));

  QScrollBar* bar = document_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, &UserAgreementDialog::check_end);
  // A range that grows while the text is laid out is checked again; the check itself refuses to
  // count a long text as read before its whole layout is known.
  connect(bar, &QScrollBar::rangeChanged, this, [this] {
    if (first_check_done_) check_end();
  });
  // Pressing the handle ends a running glide, which would otherwise pull the text away from the
  // pointer.
  connect(bar, &QScrollBar::sliderPressed, document_, &SmoothAgreementBrowser::cancel_scroll_animation);
}

void UserAgreementDialog::showEvent(QShowEvent* event) {
  AnimatedDialog::showEvent(event);
  // Showing the dialog again after the first check needs no new one, as the scroll bar's signals
  // cover later changes.
  if (first_check_done_) return;
  // The first check runs one loop turn after the dialog is on screen, when its size is final.
  QPointer<UserAgreementDialog> self(this);
  QTimer::singleShot(0, this, [self] {
    // The flag is tested again because the dialog may be shown twice before the first timer fires.
    // From here on scroll signals count, and a text that fits without scrolling is reported as
    // read right away.
    if (self == nullptr || self->first_check_done_) return;
    self->first_check_done_ = true;
    self->check_end();
  });
}

bool UserAgreementDialog::at_end() const {
  QScrollBar* bar = document_->verticalScrollBar();
  // The complete layout's height (the text engine may lay a long text out in steps and report a
  // smaller scroll range at first): a text taller than the view is never at its end while the
  // scroll bar has not caught up.
  const qreal text_height = document_->document()->size().height();
  const int maximum = std::max(0, bar->maximum());
  // The extra pixel allows for a fractional text height: in a 400 pixel view, 400.6 fits. A height
  // of 2400 with the range still at 0 does not count as the end.
  if (maximum == 0) return text_height <= document_->viewport()->height() + 1;
  // Two pixels of tolerance: with a maximum of 1000, a value of 998 is enough.
  return bar->value() >= maximum - 2;
}

void UserAgreementDialog::check_end() {
  // Reaching the end is final, so scrolling back up does not undo it. The two flags are tested
  // first because at_end() has to measure the document.
  if (reached_end_ || !first_check_done_ || !at_end()) return;
  // Set before the changes below, so that a check they set off, through a new layout or a slot of
  // the signal, returns at once.
  reached_end_ = true;
  read_state_->setText(QStringLiteral("С условиями можно согласиться"));
  read_state_->setProperty("readComplete", true);
  // Qt does not apply property selectors anew when a property changes. Without this pair the label
  // would keep its unread colours.
  read_state_->style()->unpolish(read_state_);
  read_state_->style()->polish(read_state_);
  close_button_->setText(QStringLiteral("Готово"));
  // Emitted at most once per dialog, with the version of the agreement.
  emit read_to_end(QString::fromLatin1(legal::AGREEMENT_VERSION));
}

void UserAgreementDialog::_shutdown_async_work() {
  // The glide stops before the base class shuts down its own work, so no later frame moves the
  // scroll bar.
  if (document_ != nullptr) document_->cancel_scroll_animation();
  AnimatedDialog::_shutdown_async_work();
}

}  // namespace velkano::ui
