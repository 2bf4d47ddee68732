/*
 * Builds, shows and closes the alert card. The constructor measures the texts and fixes the card's
 * whole geometry, so nothing is laid out anew while it is open. exec() takes a token on the
 * parent's veil, slides the card in and blocks in a local loop. The buttons, reject() and a click
 * on the veil meet in animated_close_with(), which lets the first answer win, slides the card out
 * and calls done(), and that ends the loop. Both done() and closeEvent() give the veil back and
 * reset the handle, so a token is released once.
 */
#include "app/ui/dialogs/messages.h"
#include "app/ui/motion.h"

#include "app/ui/dialogs/base.h"
#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/ui/user_safe.h"
#include "app/ui/widgets/ripple/ripple_button.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace velkano::ui {

namespace {

struct AlertColors {
  QString background, border, foreground, secondary, button, button_hover;
};

// The colours are read while the alert is constructed and written into its style sheets as text;
// an open alert keeps them if the theme changes.
AlertColors alert_colors() {
  const Palette::Alert& c = theme_palette(current_theme()).alert;
  return {css_hex(c.background), css_hex(c.border), css_hex(c.foreground),
          css_hex(c.secondary),  css_hex(c.button), css_hex(c.button_hover)};
}

// Counts code points and not UTF-16 units, so a character outside the basic plane, such as an
// emoji, counts as one towards the compact limits.
int code_points(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

// The message label's font family is Roboto at 10 pt, but its style's 14 px decide the drawn size;
// the height is measured in the font as drawn, so that a message of many lines is not clipped.
QFont message_font_as_set() {
  QFont font(QStringLiteral("Roboto"));
  font.setPointSizeF(10);
  return font;
}

QFont message_measure_font() {
  QFont font(QStringLiteral("Roboto"));
  font.setPixelSize(14);
  return font;
}

// The word-wrapped height of the message within `width`.
int measured_message_height(const QString& text, int width) {
  const QFontMetrics metrics(message_measure_font());
  const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 1000), Qt::AlignHCenter | Qt::TextWordWrap,
                                            text.isEmpty() ? QStringLiteral(" ") : text);
  // An empty message is measured as a space, and the result is never below one line, so the label
  // always has a height.
  return std::max(bounds.height(), metrics.lineSpacing()) + 2;
}

// Width the message label gives up when it scrolls, so that the 8 px scroll bar does not cover the
// text.
constexpr int kScrollBarReserve = 10;

}  // namespace

QString alert_text(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return QString();
  return value.toString();
}

bool run_alert_over(QWidget* owner, ErrorDialog* alert) {
  // The local loop inside exec() can destroy either widget, so both are held by guarded pointers
  // and checked again afterwards. The alert must live on the heap, since deleteLater() is called
  // on it. A null owner still gets the alert shown, but the result is false.
  const QPointer<QWidget> guard(owner);
  QPointer<ErrorDialog> card(alert);
  card->exec();
  const QWidget* const shown = card.data();
  if (card) card->deleteLater();
  if (!guard) return false;
  QWidget* window = guard->window();
  const QWidget* active = QApplication::activeWindow();
  // No active window, or the alert itself still active, means that nothing else took the keys. If
  // another window is active by now, it keeps them.
  if (window->isVisible() && (active == nullptr || active == shown)) window->activateWindow();
  return true;
}

ErrorDialog::ErrorDialog(const QVariant& title, const QVariant& message, QWidget* parent, const AlertOptions& options)
    : QDialog(parent) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog | Qt::NoDropShadowWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_StyledBackground, false);
  setStyleSheet(QStringLiteral("QDialog { background: transparent; }"));
  setWindowModality(Qt::NonModal);
  setModal(false);

  const QString title_text = alert_text(title);
  message_ = safe_user_text(alert_text(message));
  // All three limits must hold: 96 characters with one line break under a 32-character title are
  // still compact, while a 97th character or a second break gives the wide card.
  compact_ = code_points(message_) <= 96 && message_.count(QLatin1Char('\n')) <= 1 && code_points(title_text) <= 32;
  const int card_width = options.container_width.value_or(compact_ ? 360 : 420);
  // 56 is the sum of the left and right margins, 28 px each in both margin sets, and must change
  // with them. A 360 px card leaves 304 px for text, a 420 px card 364.
  content_width_ = card_width - 56;
  const QMargins margins = compact_ ? QMargins(28, 22, 28, 20) : QMargins(28, 26, 28, 24);
  const int title_gap = compact_ ? 14 : 16;
  const int button_gap = compact_ ? 18 : 20;
  const AlertColors colors = alert_colors();

  overlay_ = new RoundedModalOverlay(this);
  container_ = new QWidget(overlay_);
  container_->setObjectName(QStringLiteral("ErrorDialogContainer"));
  container_->setAttribute(Qt::WA_StyledBackground);
  container_->setStyleSheet(
      QStringLiteral(
          "QWidget#ErrorDialogContainer { background-color: %1; border: 1px solid %2; border-radius: 18px; }")
          .arg(colors.background, colors.border));
  container_->setFixedWidth(card_width);

  card_layout_ = new QVBoxLayout(container_);
  card_layout_->setContentsMargins(margins);
  card_layout_->setSpacing(0);

  title_label_ = new PlainLabel(title_text, container_);
  title_label_->setAlignment(Qt::AlignCenter);
  title_label_->setWordWrap(true);
  title_label_->setTextInteractionFlags(Qt::NoTextInteraction);
  title_label_->setFocusPolicy(Qt::NoFocus);
  title_label_->setStyleSheet(
      QStringLiteral("font-size: 16px; font-weight: 700; color: %1; background: transparent; border: none;")
          .arg(colors.foreground));
  title_label_->setFixedWidth(content_width_);
  // Applies the style sheet's font now; otherwise heightForWidth() below could measure the title
  // in the default font and reserve the wrong height.
  title_label_->ensurePolished();
  card_layout_->addWidget(title_label_);
  title_gap_ = new QSpacerItem(0, title_gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
  card_layout_->addItem(title_gap_);

  message_label_ = new PlainLabel(message_, container_);
  message_label_->setAlignment(Qt::AlignCenter);
  message_label_->setWordWrap(true);
  message_label_->setTextInteractionFlags(Qt::NoTextInteraction);
  message_label_->setContextMenuPolicy(Qt::NoContextMenu);
  message_label_->setFocusPolicy(Qt::NoFocus);
  message_label_->setFont(message_font_as_set());
  message_label_->setStyleSheet(
      QStringLiteral("font-size: 14px; color: %1; background: transparent; border: none;").arg(colors.secondary));
  int message_height = measured_message_height(message_, content_width_);
  message_label_->setFixedSize(content_width_, message_height);

  const int title_height = std::max(20, title_label_->heightForWidth(content_width_));
  // The height of everything but the message, where 40 is the fixed button height. With a title of
  // 20 px the wide card needs 26 + 20 + 16 + 20 + 40 + 24 = 146, so a message above 234 px passes
  // the 380 px limit.
  const int chrome = margins.top() + title_height + title_gap + button_gap + 40 + margins.bottom();
  const int natural = chrome + message_height;
  message_area_ = message_label_;
  // A caller whose minimum height already holds the whole text gets no scrolling: a natural height
  // of 450 with a minimum of 500 stays a plain label in a 500 px card.
  if (natural > kMaxCardHeight && options.minimum_height < natural) {
    // The card stops at 380 px: the message scrolls inside it, so the buttons stay in the card.
    message_scrolls_ = true;
    // The area gets what the other parts leave, 380 - 146 = 234 px in the example above, but at
    // least one line, so that a very tall title cannot push it to zero or below.
    const int room = std::max(QFontMetrics(message_measure_font()).lineSpacing() + 2,
                              std::max(options.minimum_height, kMaxCardHeight) - chrome);
    // Measured again, because the narrower label may wrap into more lines.
    message_height = measured_message_height(message_, content_width_ - kScrollBarReserve);
    message_label_->setFixedSize(content_width_ - kScrollBarReserve, message_height);
    auto* scroll = new QScrollArea(container_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }\n"
                       "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; border: none; }\n"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 30px; }\n"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }")
            .arg(colors.border));
    // The scroll area takes ownership of the label; message_label_ stays valid as long as the area
    // lives. The area is not set to resize its widget, so the label keeps the fixed size given
    // above.
    scroll->setWidget(message_label_);
    scroll->setFixedSize(content_width_, room);
    message_area_ = scroll;
  }
  card_layout_->addWidget(message_area_, 0, Qt::AlignHCenter);
  button_gap_ = new QSpacerItem(0, button_gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
  card_layout_->addItem(button_gap_);

  const QString button_sheet =
      QStringLiteral(
          "QPushButton { background-color: %1; color: %2; font-size: 14px; font-weight: 600; border: none; "
          "border-radius: 10px; padding: 0px 24px; }\n"
          "QPushButton:hover { background-color: %3; }")
          .arg(colors.button, colors.foreground, colors.button_hover);
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(10);
  // Without a secondary text secondary_button_ stays null, so users of its accessor must check it.
  if (!options.secondary_text.isEmpty()) {
    secondary_button_ = new RippleButton(options.secondary_text, container_);
    secondary_button_->setFixedHeight(40);
    secondary_button_->setStyleSheet(button_sheet);
    buttons->addWidget(secondary_button_, 1);
    connect(secondary_button_, &QPushButton::clicked, this, &ErrorDialog::dismiss_animated);
  }
  primary_button_ = new RippleButton(options.primary_text, container_);
  primary_button_->setFixedHeight(40);
  primary_button_->setStyleSheet(button_sheet);
  buttons->addWidget(primary_button_, 1);
  connect(primary_button_, &QPushButton::clicked, this, [this] {
    // The veil's click also ends in close_animated(), so the result code cannot tell the two
    // apart; this flag does.
    confirmed_ = true;
    close_animated();
  });
  card_layout_->addLayout(buttons);

  // With the default minimum of 154, a natural height of 164 stays 164; a minimum of 190 raises it
  // to 190. A scrolling message still counts in full here, so the sum is cut to 380 or to a larger
  // minimum, which matches the room computed above.
  fix_card_height(std::max(options.minimum_height, std::min(kMaxCardHeight, chrome + message_height)));

  // Both slides move the same property, so the opening one must be stopped before the closing one
  // runs.
  open_animation_ = new QPropertyAnimation(container_, "pos", this);
  close_animation_ = new QPropertyAnimation(container_, "pos", this);
}

ErrorDialog::~ErrorDialog() {
  // An alert destroyed while exec() is waiting must end that loop, or the caller would stay
  // blocked. The release covers an alert that goes without done(); after done() the handle is
  // empty and nothing happens.
  if (local_loop_ != nullptr) local_loop_->quit();
  release_parent_dimmer(parent_dimmer_handle_);
}

void ErrorDialog::fix_card_height(int height) { container_->setFixedHeight(height); }

int ErrorDialog::exec() {
  if (!parent_dimmer_handle_) {
    // The veil calls back on a later turn of the event loop, when the alert may already be gone.
    QPointer<ErrorDialog> self(this);
    parent_dimmer_handle_ = acquire_parent_dimmer(parentWidget(), [self] {
      if (self != nullptr) self->close_animated();
    });
  }
  // The window needs its final size before it is centred. A 360 px card gives a window 380 px
  // wide.
  setFixedSize(container_->width() + 2 * kWindowMargin, container_->height() + 2 * kWindowMargin);
  position_compact_dialog(this, parentWidget());
  container_->move(kWindowMargin, kWindowMargin + 8);
  setWindowOpacity(1.0);
  show();
  raise();
  activateWindow();
  // The start point is given explicitly, because showing the window can deliver a resize event,
  // and resizeEvent() puts the card at its resting place.
  run_animation(open_animation_, QPoint(kWindowMargin, kWindowMargin + 8), QPoint(kWindowMargin, kWindowMargin), 125,
                QEasingCurve::OutCubic);
  return run_local_modal_loop(this, local_loop_);
}

void ErrorDialog::close_animated() { animated_close_with(QDialog::Accepted); }

bool ErrorDialog::opening() const {
  return open_animation_ != nullptr && open_animation_->state() == QAbstractAnimation::Running;
}

void ErrorDialog::dismiss_animated() { animated_close_with(QDialog::Rejected); }

// QDialog calls this for Escape and from its closeEvent(), so both get the slide out as well.
void ErrorDialog::reject() { dismiss_animated(); }

void ErrorDialog::animated_close_with(int result) {
  // The first answer wins: later clicks or Escape during the slide change neither the result nor
  // the motion.
  if (closing_) return;
  closing_ = true;
  pending_result_ = result;
  open_animation_->stop();
  // Read after the opening slide has stopped, so an early close continues from where the card is:
  // stopped at y 14 it ends at 20, and from rest it goes from 10 to 16.
  const QPoint from = container_->pos();
  close_animation_->stop();
  QPointer<ErrorDialog> self(this);
  // Connected before the slide starts, so that even a slide that ends at once reaches done().
  connect(
      close_animation_, &QAbstractAnimation::finished, this,
      [self, result] {
        if (self != nullptr) self->done(result);
      },
      Qt::SingleShotConnection);
  run_animation(close_animation_, from, from + QPoint(0, 6), 90, QEasingCurve::InQuad);
}

// stop() ahead of the end emits no finished signal, so the handler that calls done() does not run;
// whoever stops a closing slide has to finish the alert itself.
void ErrorDialog::stop_slides() {
  open_animation_->stop();
  close_animation_->stop();
}

void ErrorDialog::done(int result) {
  stop_slides();
  release_parent_dimmer(parent_dimmer_handle_);
  parent_dimmer_handle_.reset();
  QDialog::done(result);
}

void ErrorDialog::closeEvent(QCloseEvent* event) {
  const bool was_closing = closing_;
  stop_slides();
  release_parent_dimmer(parent_dimmer_handle_);
  parent_dimmer_handle_.reset();
  if (was_closing) {
    // The slide that would have finished the alert was just stopped: finish with its result, so
    // that the caller's exec() returns.
    event->accept();
    QDialog::done(pending_result_);
    return;
  }
  // On a first close the base class calls reject(), which starts the slide out; while the window
  // is still visible the event is ignored, and done() hides it when the slide ends. The veil
  // already clears meanwhile.
  QDialog::closeEvent(event);
}

void ErrorDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // No layout manages the overlay or the card's place in it, so both are set by hand.
  overlay_->setGeometry(rect());
  container_->move(kWindowMargin, kWindowMargin);
}

// ---- Presets ----------------------------------------------------------------------------------------

RestartRequiredDialog::RestartRequiredDialog(QWidget* parent)
    : ErrorDialog(QStringLiteral("Требуется перезапуск"),
                  QStringLiteral("Для применения изменений необходимо перезапустить программу."), parent,
                  AlertOptions{QStringLiteral("Перезапустить"), QStringLiteral("Скрыть"), 380, 180}) {}

// The version strings become part of the message and pass through safe_user_text with it. The
// width of 390 replaces only the card's width, leaving 334 px for text; margins and gaps still
// follow from the length of the text.
UpdateAvailableDialog::UpdateAvailableDialog(const QString& current_version, const QString& available_version,
                                             QWidget* parent)
    : ErrorDialog(QStringLiteral("Доступно обновление"),
                  QStringLiteral("Доступна новая версия ") + available_version +
                      QStringLiteral(".\nСейчас установлена версия ") + current_version + QStringLiteral("."),
                  parent, AlertOptions{QStringLiteral("Скачать"), QStringLiteral("Скрыть"), 390, 190}) {}

}  // namespace velkano::ui
