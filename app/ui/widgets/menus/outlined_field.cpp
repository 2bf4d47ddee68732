/*
 * Implements a text field with a painted outline and a hint that rises while the field has focus
 * or text, along with a filter on the whole application that ends the focused look. Focus and text
 * events set is_focused_ and has_text_; update_hint_state() and animate_border_to() then bring
 * hint and outline in line with them. Fields register with the filter when they are built, and it
 * holds them by guarded pointers, so a destroyed field simply turns null. A press outside a field
 * or the application's deactivation reaches the fields through dismiss_all().
 */
#include "app/ui/widgets/menus/outlined_field.h"

#include "app/ui/motion.h"
#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/menus/context_menu.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velkano::ui {

namespace {

constexpr std::chrono::milliseconds kOutline{200};  // the outline's colour change
constexpr std::chrono::milliseconds kHint{180};     // the hint rises or sinks

}  // namespace

namespace {

constexpr char kFilterName[] = "_outlined_field_dismiss_filter";

}  // namespace

// ---- Dismiss filter ---------------------------------------------------------------------------------

OutlinedFieldDismissFilter::OutlinedFieldDismissFilter(QObject* application) : QObject(application) {
  setObjectName(QString::fromLatin1(kFilterName));
  application->installEventFilter(this);
}

// Finds the filter by its object name among the application's direct children, or creates it
// there, so the application owns it. Returns null when no application object exists, which callers
// have to check.
OutlinedFieldDismissFilter* OutlinedFieldDismissFilter::instance() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return nullptr;
  auto* existing =
      app->findChild<OutlinedFieldDismissFilter*>(QString::fromLatin1(kFilterName), Qt::FindDirectChildrenOnly);
  return existing != nullptr ? existing : new OutlinedFieldDismissFilter(app);
}

void OutlinedFieldDismissFilter::register_field(OutlinedSearchLineEdit* field) {
  // Entries of destroyed fields are dropped here and in dismiss_all(), which keeps the list from
  // growing as fields come and go.
  fields_.erase(std::remove(fields_.begin(), fields_.end(), nullptr), fields_.end());
  fields_.emplace_back(field);
}

std::size_t OutlinedFieldDismissFilter::field_count() const {
  return static_cast<std::size_t>(
      std::count_if(fields_.begin(), fields_.end(), [](const auto& f) { return f != nullptr; }));
}

void OutlinedFieldDismissFilter::dismiss_all(OutlinedSearchLineEdit* except_field, bool animate) {
  fields_.erase(std::remove(fields_.begin(), fields_.end(), nullptr), fields_.end());
  const auto snapshot = fields_;  // a dismissal may create or destroy fields
  for (const QPointer<OutlinedSearchLineEdit>& field : snapshot) {
    // Tested for each entry in turn, because an earlier dismissal in this loop may have destroyed
    // the field.
    if (field != nullptr && field != except_field) field->dismiss_visual_focus(animate);
  }
}

bool OutlinedFieldDismissFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ApplicationDeactivate) {
    dismiss_all(nullptr, true);
  } else if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    // The window system's delivery to the window object is skipped (it is not a widget); a press
    // that propagates from a child to its parents is the same event and is handled once.
    const auto* press = static_cast<const QMouseEvent*>(event);
    // The address alone does not identify a press, as a later event may be created at the same
    // place; the timestamp tells them apart. The stored pointer is only compared.
    if (press != last_press_ || press->timestamp() != last_press_time_) {
      last_press_ = press;
      last_press_time_ = press->timestamp();
      OutlinedSearchLineEdit* pressed = nullptr;
      // Walks up from the pressed widget, so a press on a child of a field counts as a press on
      // the field. The walk has to start at the first receiver: started at a parent, it would miss
      // the field and dismiss it.
      for (QWidget* w = static_cast<QWidget*>(watched); w != nullptr; w = w->parentWidget()) {
        if (auto* field = qobject_cast<OutlinedSearchLineEdit*>(w)) {
          pressed = field;
          break;
        }
      }
      dismiss_all(pressed, true);
    }
  }
  return false;
}

// ---- OutlinedSearchLineEdit ------------------------------------------------------------------------

OutlinedSearchLineEdit::OutlinedSearchLineEdit(const QString& hint, QWidget* parent) : QLineEdit(parent), hint_(hint) {
  setFixedHeight(48);
  // The field takes focus by click or by a setFocus() call such as the one in
  // focus_typing_field(), not by the Tab key.
  setFocusPolicy(Qt::ClickFocus);
  setFrame(false);
  setAttribute(Qt::WA_TranslucentBackground);

  border_anim_ = new QVariantAnimation(this);
  border_anim_->setDuration(ms(kOutline));
  border_anim_->setEasingCurve(QEasingCurve::OutCubic);
  connect(border_anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    current_border_color_ = v.value<QColor>();
    update();
  });

  hint_label_ = new PlainLabel(hint, this);
  // Clicks on the hint go through to the field beneath it.
  hint_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  hint_label_->setFont(roboto_points(10));
  hint_pos_anim_ = new QPropertyAnimation(hint_label_, "pos", this);
  hint_font_anim_ = new QVariantAnimation(this);
  connect(hint_font_anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    // The animation's 0..1 becomes a whole point size from 10 down to 8: 0.3 gives 9.4 and so 9,
    // 0.8 gives 8.4 and so 8.
    apply_hint_point_size(static_cast<int>(std::nearbyint(10.0 - 2.0 * v.toReal())));
  });

  // textChanged also comes for text set from code, so the hint makes room then too.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
    has_text_ = !text.isEmpty();
    update_hint_state();
  });

  // Places the hint without motion. update_colors() follows and styles it again, now with the
  // theme's colours.
  update_hint_state(/*immediate=*/true);
  update_colors();
  if (OutlinedFieldDismissFilter* filter = OutlinedFieldDismissFilter::instance()) filter->register_field(this);
}

OutlinedSearchLineEdit::~OutlinedSearchLineEdit() = default;

// Top of the resting hint: 19 in a field 48 px high, which leaves the 16 px label roughly in the
// middle.
int OutlinedSearchLineEdit::rest_y() const { return height() / 2 - 5; }

QColor OutlinedSearchLineEdit::hint_color() const {
  return (is_focused_ || has_text_ || hint_up_) ? hint_raised_color_ : hint_rest_color_;
}

void OutlinedSearchLineEdit::update_colors() {
  const Palette& p = theme_palette(current_exact_light_theme());
  normal_color_ = p.field.normal;
  focus_color_ = p.field.focus;
  text_color_ = p.field.text;
  hint_rest_color_ = p.field.hint_rest;
  hint_raised_color_ = p.field.hint_raised;
  // A running change would go on writing colours of the previous palette over the one set here.
  border_anim_->stop();
  current_border_color_ = normal_color_;
  const SelectionColors selection{css_hex(p.selection_background), css_hex(p.selection_foreground)};
  // Background and border are switched off because paintEvent() draws the outline itself, beneath
  // the text.
  setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; "
                               "selection-background-color: %2; selection-color: %3; "
                               "padding: 6px 14px 4px 14px; font-size: 14px; }")
                    .arg(text_color_.name(), selection.background, selection.foreground));
  update();
  // Comes last, since hint_color() reads the two hint colours assigned above.
  apply_hint_style();
}

void OutlinedSearchLineEdit::apply_hint_style() {
  hint_label_->setStyleSheet(
      QStringLiteral("QLabel { color: %1; background: transparent; padding: 0px 4px; border: none; }")
          .arg(hint_color().name()));
  // The width follows the text and font, while the height is fixed at 16 so that the label keeps
  // its height at each point size.
  hint_label_->adjustSize();
  hint_label_->setFixedHeight(16);
}

void OutlinedSearchLineEdit::apply_hint_point_size(int points) {
  // The animation delivers many values but only three sizes, so most of them need no new font or
  // layout.
  if (last_hint_size_ == points) return;
  last_hint_size_ = points;
  hint_label_->setFont(roboto_points(points));
  hint_label_->adjustSize();
  hint_label_->setFixedHeight(16);
}

void OutlinedSearchLineEdit::update_hint_state(bool immediate) {
  const bool up = is_focused_ || has_text_;
  // With the state unchanged only the colour is refreshed; typing a second character does not
  // start the motion again. `immediate` gets past this, because the position may be out of date
  // even when the state is not.
  if (up == hint_up_ && !immediate) {
    apply_hint_style();
    return;
  }
  hint_up_ = up;
  apply_hint_style();
  hint_pos_anim_->stop();
  hint_font_anim_->stop();
  // The two ends of the motion. In a 48 px field the hint rises from y = 19 to 4 while its font
  // shrinks from 10 to 8 points, both over the same time and curve.
  const QPoint rest(kHintOffset, rest_y());
  const QPoint raised(kHintOffset, 4);
  if (immediate) {
    hint_label_->move(up ? raised : rest);
    apply_hint_point_size(up ? 8 : 10);
    return;
  }
  set_animation(hint_pos_anim_, up ? rest : raised, up ? raised : rest, kHint, QEasingCurve::OutCubic);
  set_animation(hint_font_anim_, up ? 0.0 : 1.0, up ? 1.0 : 0.0, kHint, QEasingCurve::OutCubic);
  hint_pos_anim_->start();
  hint_font_anim_->start();
}

void OutlinedSearchLineEdit::animate_border_to(const QColor& target) {
  // Starts from the colour now drawn, so focus that comes and goes quickly causes no jump.
  run_animation(border_anim_, current_border_color_, target, kOutline, QEasingCurve::OutCubic);
}

void OutlinedSearchLineEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Set before update_hint_state(), which reads it to choose the hint's place.
  is_focused_ = true;
  animate_border_to(focus_color_);
  update_hint_state();
}

void OutlinedSearchLineEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Every focus out ends the focused look, also the one a popup (the field's own context menu)
  // causes; the focus coming back when the popup closes brings the look back.
  is_focused_ = false;
  animate_border_to(normal_color_);
  update_hint_state();
}

void OutlinedSearchLineEdit::dismiss_visual_focus(bool animate) {
  if (hasFocus()) clearFocus();  // the focus-out handling runs at once
  // Sets the end state directly and cancels the animations that the focus-out handling may have
  // just started. The hint stays raised if the field has text.
  if (!animate) {
    is_focused_ = false;
    border_anim_->stop();
    current_border_color_ = normal_color_;
    update_hint_state(/*immediate=*/true);
    apply_hint_style();
    update();
    return;
  }
  // After clearFocus() the focus-out handling has normally reset the flag and begun the fade. What
  // follows serves a field that still has the focused look without having the focus.
  if (!is_focused_) return;
  is_focused_ = false;
  border_anim_->stop();
  // A field that is not visible has no motion to show and goes straight to its resting look.
  if (isVisible()) {
    animate_border_to(normal_color_);
    update_hint_state();
  } else {
    current_border_color_ = normal_color_;
    update_hint_state(/*immediate=*/true);
    apply_hint_style();
    update();
  }
}

void OutlinedSearchLineEdit::dismiss_all_visual_focus(OutlinedSearchLineEdit* except_field, bool animate) {
  if (OutlinedFieldDismissFilter* filter = OutlinedFieldDismissFilter::instance())
    filter->dismiss_all(except_field, animate);
}

void OutlinedSearchLineEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  // The resting place depends on the height, so the hint is put there at once and a running motion
  // of it ends.
  update_hint_state(/*immediate=*/true);
  hint_label_->setFixedHeight(16);
}

void OutlinedSearchLineEdit::paintEvent(QPaintEvent* event) {
  {
    // The inner block ends this painter before the base class opens its own; two painters must not
    // be active on one widget.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(current_border_color_, 1.5));
    p.setBrush(Qt::NoBrush);
    // Inset by 1 px, so that the 1.5 px pen, which reaches 0.75 px to either side, is not cut off
    // at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
  }
  QLineEdit::paintEvent(event);
}

// Whether a row is enabled is decided once, as the menu is built. A read-only field with selected
// text offers only copying and selecting all. The menu deletes itself on closing, so the caller
// does not free it.
CustomContextMenu* OutlinedSearchLineEdit::build_context_menu() {
  auto* menu = new CustomContextMenu(this);
  const bool editable = !isReadOnly();
  const bool selected = hasSelectedText();
  const bool has_text = !text().isEmpty();
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const bool clipboard_text = clipboard != nullptr && !clipboard->text().isEmpty();
  QPointer<OutlinedSearchLineEdit> self(this);
  // Turns a QLineEdit member function into a row callback that does nothing if the field no longer
  // exists.
  const auto on_self = [self](auto action) {
    return [self, action] {
      if (self != nullptr) (self.data()->*action)();
    };
  };
  menu->add_action(QStringLiteral("Отменить"), on_self(&QLineEdit::undo), QStringLiteral("undo"),
                   QStringLiteral("Ctrl+Z"), editable && isUndoAvailable());
  menu->add_separator();
  menu->add_action(QStringLiteral("Вырезать"), on_self(&QLineEdit::cut), QStringLiteral("cut"),
                   QStringLiteral("Ctrl+X"), editable && selected);
  menu->add_action(QStringLiteral("Копировать"), on_self(&QLineEdit::copy), QStringLiteral("copy"),
                   QStringLiteral("Ctrl+C"), selected);
  menu->add_action(QStringLiteral("Вставить"), on_self(&QLineEdit::paste), QStringLiteral("paste"),
                   QStringLiteral("Ctrl+V"), editable && clipboard_text);
  menu->add_separator();
  menu->add_action(QStringLiteral("Выделить всё"), on_self(&QLineEdit::selectAll), QStringLiteral("select_all"),
                   QStringLiteral("Ctrl+A"), has_text);
  menu->add_action(QStringLiteral("Очистить"), on_self(&QLineEdit::clear), QStringLiteral("clear"),
                   QStringLiteral("Delete"), editable && has_text);
  return menu;
}

// Returns false and changes nothing for a null or disabled field. True means that focus was
// requested. Selecting everything lets the next typed character replace the old text.
bool focus_typing_field(QLineEdit* field, bool select_all) {
  if (field == nullptr || !field->isEnabled()) return false;
  field->setFocus(Qt::OtherFocusReason);
  if (select_all) field->selectAll();
  return true;
}

void OutlinedSearchLineEdit::contextMenuEvent(QContextMenuEvent* event) {
  // Shown in place of QLineEdit's standard menu, since the base class handler is not called.
  build_context_menu()->show_animated(event->globalPos());
  event->accept();
}

}  // namespace velkano::ui
