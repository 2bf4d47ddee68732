/*
 * Provides the lock's light and dark colour sets, its masked PIN input and a modal message drawn
 * over the lock's card. The message is built hidden, with its panel size fixed from the measured
 * text; exec() then shows it, runs the opening motion and waits in a local event loop. A click on
 * the button starts close_animated(), whose motion ends in finish_close(), and that ends the loop
 * and lets exec() return. One fade value drives both the scrim's alpha and the panel's opacity
 * effect. An event filter on the card keeps the overlay the card's size and the panel centred.
 */
#include "app/features/security/lock_frame.h"

#include "app/config/config.h"
#include "app/ui/palette.h"
#include "app/ui/plain_label.h"
#include "app/ui/user_safe.h"
#include "app/ui/widgets/ripple/ripple_button.h"

#include <QEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velkano::security {

// The values are positional and follow the field order of LockColors, so reordering the struct
// without reordering both lists here would silently swap colours.
LockColors lock_colors(bool dark) {
  if (dark) {
    return {QColor(0x18, 0x18, 0x1B), QColor(0xF4, 0xF4, 0xF5), QColor(0xA1, 0xA1, 0xAA), QColor(0x2C, 0x2C, 0x2E),
            QColor(0x27, 0x27, 0x2A), QColor(0x20, 0x20, 0x24), QColor(0x34, 0x34, 0x3A), QColor(0xA7, 0x8B, 0xFA)};
  }
  return {QColor(0xFF, 0xFF, 0xFF), QColor(0x11, 0x18, 0x27), QColor(0x6B, 0x72, 0x80), QColor(0xE5, 0xE7, 0xEB),
          QColor(0xF3, 0xF4, 0xF6), QColor(0xF7, 0xF7, 0xFA), QColor(0xE5, 0xE7, 0xEB), QColor(0x7C, 0x3A, 0xED)};
}

LockMessageColors lock_message_colors(bool dark) {
  if (dark) {
    return {QColor(0x18, 0x18, 0x1B), QColor(0xF4, 0xF4, 0xF5), QColor(0xA1, 0xA1, 0xAA),
            QColor(0x2C, 0x2C, 0x2E), QColor(0x27, 0x27, 0x2A), QColor(0x3F, 0x3F, 0x46)};
  }
  return {QColor(0xFF, 0xFF, 0xFF), QColor(0x1C, 0x1C, 0x1E), QColor(0x6B, 0x72, 0x80),
          QColor(0xE5, 0xE7, 0xEB), QColor(0xF4, 0xF4, 0xF5), QColor(0xE5, 0xE7, 0xEB)};
}

// Each call asks for the theme afresh. The message asks once, in its constructor, and bakes the
// answer into its style sheets.
bool lock_theme_is_dark() { return ui::current_theme() == ui::Theme::dark; }

// ---- PIN field ----------------------------------------------------------------------------------

PasswordLineEdit::PasswordLineEdit(const QString& hint, QWidget* parent) : ui::OutlinedSearchLineEdit(hint, parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Only the display is masked: text() still returns the typed characters.
  setEchoMode(QLineEdit::Password);
}

// ---- In-card message ----------------------------------------------------------------------------

namespace {

// Counts characters outside the basic plane once, where QString::size() would count their two
// surrogates: a text of one emoji gives 1, not 2.
int code_points(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

// The message is set in Roboto 10 but drawn at the 14 px of its style: it is measured in the font
// as drawn, so that no line of a long message is cut off.
QFont message_drawn_font() {
  QFont font(QStringLiteral("Roboto"));
  font.setPixelSize(14);
  return font;
}

// Returns the height the wrapped text needs at this width, plus 4 px of slack. Empty text is
// measured as a single space, and the result never drops below one line, so the label keeps a
// usable height.
int message_height_for(const QString& text, int width) {
  const QFontMetrics metrics(message_drawn_font());
  const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 1000), Qt::AlignHCenter | Qt::TextWordWrap,
                                            text.isEmpty() ? QStringLiteral(" ") : text);
  return std::max(bounds.height(), metrics.lineSpacing()) + 4;
}

QLabel* plain_label(const QString& text, QWidget* parent) {
  auto* label = new ui::PlainLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  label->setFocusPolicy(Qt::NoFocus);
  return label;
}

}  // namespace

EmbeddedMaterialMessage::EmbeddedMaterialMessage(const QString& title, const QString& message, QWidget* card)
    : QFrame(card), card_(card) {
  setObjectName(QStringLiteral("app_lock_message_overlay"));
  setFocusPolicy(Qt::StrongFocus);
  hide();

  // Everything after this uses the filtered text: the compact test, the measured height, the label
  // and shown_message().
  message_ = ui::safe_user_text(message);
  // Compact needs both limits: up to 96 code points and at most one line break. A 20-character
  // text with two breaks therefore gets the wide panel.
  compact_ = code_points(message_) <= 96 && message_.count(QLatin1Char('\n')) <= 1;
  const int panel_width = compact_ ? kCompactWidth : kWideWidth;
  // The 56 px are the left and right margins, 28 each, so the content is 304 px wide when compact
  // and 344 px when wide.
  const int content_width = panel_width - 56;
  const QMargins margins = compact_ ? QMargins(28, 22, 28, 20) : QMargins(28, 26, 28, 24);
  const int title_gap = compact_ ? 14 : 16;
  const int button_gap = compact_ ? 18 : 20;

  const LockMessageColors c = lock_message_colors(lock_theme_is_dark());
  // The rules find their widgets by object name, so the names set on the overlay, panel and button
  // must match the selectors. The button's text takes the title colour.
  setStyleSheet(
      QStringLiteral(
          "QFrame#app_lock_message_overlay { background: transparent; border: none; border-radius: 18px; }\n"
          "QFrame#app_lock_message_panel { background-color: %1; border: 1px solid %2; border-radius: 18px; }\n"
          "QFrame#app_lock_message_panel QLabel { background: transparent; border: none; }\n"
          "QPushButton#app_lock_message_button { background-color: %3; color: %4; border: none; border-radius: 10px; "
          "font-size: 14px; font-weight: 600; outline: none; }\n"
          "QPushButton#app_lock_message_button:hover { background-color: %5; }\n"
          "QPushButton#app_lock_message_button:focus { outline: none; }")
          .arg(ui::css_hex(c.panel), ui::css_hex(c.border), ui::css_hex(c.button), ui::css_hex(c.title),
               ui::css_hex(c.button_hover)));

  panel_ = new QFrame(this);
  panel_->setObjectName(QStringLiteral("app_lock_message_panel"));
  panel_->setAttribute(Qt::WA_StyledBackground);
  panel_->setFixedWidth(panel_width);
  auto* layout = new QVBoxLayout(panel_);
  layout->setContentsMargins(margins);
  layout->setSpacing(0);

  title_label_ = plain_label(title, panel_);
  QFont title_font(QStringLiteral("Roboto"), 12, QFont::Bold);
  title_label_->setFont(title_font);
  title_label_->setStyleSheet(
      QStringLiteral("font-size: 16px; font-weight: 700; color: %1;").arg(ui::css_hex(c.title)));
  title_label_->setFixedWidth(content_width);
  // Applies the style sheet now, so that heightForWidth() below measures the title at its styled
  // 16 px.
  title_label_->ensurePolished();
  layout->addWidget(title_label_, 0, Qt::AlignHCenter);
  layout->addSpacing(title_gap);

  message_label_ = plain_label(message_, panel_);
  message_label_->setContextMenuPolicy(Qt::NoContextMenu);
  message_label_->setFont(QFont(QStringLiteral("Roboto"), 10));
  message_label_->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;").arg(ui::css_hex(c.text)));
  int message_height = message_height_for(message_, content_width);

  const int title_height = std::max(22, title_label_->heightForWidth(content_width));
  // Chrome is everything in the panel except the message. A compact panel with a 22 px title has
  // 22 + 22 + 14 + 18 + 40 + 20 = 136 px.
  const int chrome = margins.top() + title_height + title_gap + button_gap + 40 + margins.bottom();
  // With that chrome of 136 px, a 21 px message gives a panel of 157 px. A 300 px message would
  // need 436 px, so the panel stops at 380 px and the message is cut to 244 px.
  const int panel_height = std::clamp(chrome + message_height, kMinPanelHeight, kMaxPanelHeight);
  // A text beyond the panel's limit gives up its last lines, never the button.
  message_height = std::min(message_height, panel_height - chrome);
  message_label_->setFixedSize(content_width, message_height);
  layout->addWidget(message_label_, 0, Qt::AlignHCenter);
  layout->addSpacing(button_gap);
  // Takes up the spare height when the panel is raised to its minimum, which keeps the button at
  // the bottom.
  layout->addStretch(1);

  button_ = new ui::RippleButton(QStringLiteral("Понятно"), panel_);
  button_->setObjectName(QStringLiteral("app_lock_message_button"));
  button_->setFixedHeight(40);
  button_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(button_);
  connect(button_, &QPushButton::clicked, this, &EmbeddedMaterialMessage::close_animated);
  panel_->setFixedHeight(panel_height);

  panel_effect_ = new QGraphicsOpacityEffect(panel_);
  panel_->setGraphicsEffect(panel_effect_);
  // Must come after the effect is created, since the setter writes to it.
  set_fade_opacity(0);

  if (card_ != nullptr) card_->installEventFilter(this);
}

EmbeddedMaterialMessage::~EmbeddedMaterialMessage() {
  // A message destroyed while it waits (its card went away) still ends the wait of its caller.
  if (loop_ != nullptr) loop_->quit();
}

// Keeps the scrim and the panel in step: update() repaints the scrim with the new alpha, while the
// effect fades the panel. At full opacity the effect is switched off, so the panel is painted
// directly instead of through an offscreen image.
void EmbeddedMaterialMessage::set_fade_opacity(qreal value) {
  fade_opacity_ = std::clamp(value, 0.0, 1.0);
  panel_effect_->setOpacity(fade_opacity_);
  panel_effect_->setEnabled(fade_opacity_ < 0.9999);
  update();
}

// The top-left corner that centres the panel in the overlay. In a 420 by 600 overlay, a panel of
// 360 by 157 sits at (30, 221).
QPoint EmbeddedMaterialMessage::panel_home() const {
  return QPoint((width() - panel_->width()) / 2, (height() - panel_->height()) / 2);
}

// The overlay is a child of the card, so the card's own rect, starting at (0, 0), is already in
// the right coordinates.
void EmbeddedMaterialMessage::follow_card() {
  if (card_ == nullptr) return;
  setGeometry(card_->rect());
}

bool EmbeddedMaterialMessage::eventFilter(QObject* watched, QEvent* event) {
  // A hidden message ignores the card's changes; exec() takes the card's size itself before
  // showing.
  if (watched == card_ && isVisible()) {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Show:
        follow_card();
        panel_->move(panel_home());
        break;
      case QEvent::LayoutRequest:
        follow_card();
        // A layout pass during a motion must not snap the panel to its resting place, or the
        // animation would jump.
        if (!panel_motion_active_) panel_->move(panel_home());
        break;
      default:
        break;
    }
  }
  return QFrame::eventFilter(watched, event);
}

// Serves one showing only: closing_ is never reset, so a call after closing has begun returns at
// once.
int EmbeddedMaterialMessage::exec() {
  if (card_ == nullptr || closing_) return 0;
  follow_card();
  const QPoint home = panel_home();
  // Panel and fade are put in their starting state before show(), so no frame appears with the
  // panel already in place.
  panel_->move(home + QPoint(0, 14));
  set_fade_opacity(0);
  show();
  raise();
  setFocus(Qt::OtherFocusReason);
  panel_motion_active_ = true;

  open_motion_ = new QParallelAnimationGroup(this);
  auto* fade = new QPropertyAnimation(this, "fadeOpacity", open_motion_);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  fade->setDuration(190);
  fade->setEasingCurve(QEasingCurve::OutCubic);
  auto* rise = new QPropertyAnimation(panel_, "pos", open_motion_);
  rise->setStartValue(home + QPoint(0, 14));
  rise->setEndValue(home);
  rise->setDuration(250);
  rise->setEasingCurve(QEasingCurve::OutQuart);
  open_motion_->addAnimation(fade);
  open_motion_->addAnimation(rise);
  // The home position is worked out again because the card may have been resized while the
  // animation was heading for the old one.
  connect(open_motion_, &QAbstractAnimation::finished, this, [this] {
    panel_motion_active_ = false;
    set_fade_opacity(1.0);
    panel_->move(panel_home());
  });
  open_motion_->start();

  // The message may be destroyed while the loop runs. The guarded pointer tells whether the member
  // can still be written after the loop, and clearing it keeps it from pointing at a dead stack
  // object.
  QPointer<EmbeddedMaterialMessage> self(this);
  QEventLoop loop;
  loop_ = &loop;
  loop.exec();
  if (self != nullptr) loop_ = nullptr;
  return 0;
}

void EmbeddedMaterialMessage::close_animated() {
  if (closing_) return;
  closing_ = true;
  // Set again so that layout requests leave the sinking panel alone.
  panel_motion_active_ = true;
  // Stopping midway does not emit finished(), so the opening handler cannot put the panel back at
  // full opacity. The closing motion picks up from the current fade and position.
  if (open_motion_ != nullptr) open_motion_->stop();

  close_motion_ = new QParallelAnimationGroup(this);
  auto* fade = new QPropertyAnimation(this, "fadeOpacity", close_motion_);
  fade->setStartValue(fade_opacity_);
  fade->setEndValue(0.0);
  fade->setDuration(160);
  fade->setEasingCurve(QEasingCurve::InCubic);
  auto* sink = new QPropertyAnimation(panel_, "pos", close_motion_);
  sink->setStartValue(panel_->pos());
  sink->setEndValue(panel_->pos() + QPoint(0, 10));
  sink->setDuration(190);
  sink->setEasingCurve(QEasingCurve::InCubic);
  close_motion_->addAnimation(fade);
  close_motion_->addAnimation(sink);
  connect(close_motion_, &QAbstractAnimation::finished, this, &EmbeddedMaterialMessage::finish_close);
  close_motion_->start();
}

// Runs when the longer of the two closing animations, 190 ms, is over. The message is hidden and
// the card enabled before the loop is told to quit, so the code after exec() finds the card ready.
void EmbeddedMaterialMessage::finish_close() {
  panel_motion_active_ = false;
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setEnabled(false);
  hide();
  if (card_ != nullptr) {
    card_->setEnabled(true);
    card_->update();
  }
  if (loop_ != nullptr) loop_->quit();
}

void EmbeddedMaterialMessage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 18, 18);
  // The scrim's alpha peaks at 112 of 255; at a fade of 0.5 it is 56.
  painter.fillPath(path, QColor(0, 0, 0, static_cast<int>(std::lround(112 * fade_opacity_))));
}

// The scrim takes the pointer: a press neither closes the message nor reaches the card.
void EmbeddedMaterialMessage::mousePressEvent(QMouseEvent* event) { event->accept(); }
void EmbeddedMaterialMessage::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void EmbeddedMaterialMessage::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

}  // namespace velkano::security
