#pragma once

#include <QColor>
#include <QLineEdit>
#include <QPointer>

#include <optional>
#include <vector>

class QLabel;
class QPropertyAnimation;
class QVariantAnimation;

namespace velkano::ui {

class CustomContextMenu;

// The kit's single-line text input: transparent, 48 px high, a thin rounded outline that turns a
// stronger grey while the field has focus, and a floating hint that rises to the top edge and
// shrinks from 10 to 8 pt while the field has focus or holds text. Focus by click only.
// An application-wide filter takes the focused look from every field but the one pressed in on
// any mouse press, and from every field when the application loses activation; the shell calls
// dismiss_all_visual_focus() on every section switch. Thread rule: interface thread only.
class OutlinedSearchLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit OutlinedSearchLineEdit(const QString& hint = {}, QWidget* parent = nullptr);
  ~OutlinedSearchLineEdit() override;
  Q_DISABLE_COPY_MOVE(OutlinedSearchLineEdit)

  void update_colors();
  void dismiss_visual_focus(bool animate = true);
  static void dismiss_all_visual_focus(OutlinedSearchLineEdit* except_field = nullptr, bool animate = true);

  // The context menu a right click opens (also for tests: its rows and their states).
  CustomContextMenu* build_context_menu();

  QString hint() const { return hint_; }
  bool is_focused_look() const { return is_focused_; }
  bool hint_up() const { return hint_up_; }
  QLabel* hint_label() const { return hint_label_; }
  QColor current_border_color() const { return current_border_color_; }
  QColor normal_color() const { return normal_color_; }
  QColor focus_color() const { return focus_color_; }
  QVariantAnimation* border_animation() const { return border_anim_; }
  QPropertyAnimation* hint_position_animation() const { return hint_pos_anim_; }
  QVariantAnimation* hint_font_animation() const { return hint_font_anim_; }
  std::optional<int> last_hint_point_size() const { return last_hint_size_; }
  // The hint colour now (rest or raised).
  QColor hint_color() const;

  static constexpr int kHintOffset = 12;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void update_hint_state(bool immediate = false);
  void apply_hint_style();
  void apply_hint_point_size(int points);
  void animate_border_to(const QColor& target);
  int rest_y() const;

  QString hint_;
  bool is_focused_ = false;
  bool has_text_ = false;
  bool hint_up_ = false;
  QColor normal_color_;
  QColor focus_color_;
  QColor current_border_color_;
  QColor text_color_;
  QColor hint_rest_color_;
  QColor hint_raised_color_;
  QVariantAnimation* border_anim_ = nullptr;
  QLabel* hint_label_ = nullptr;
  QPropertyAnimation* hint_pos_anim_ = nullptr;
  QVariantAnimation* hint_font_anim_ = nullptr;
  std::optional<int> last_hint_size_;
};

// Gives `field` the keyboard focus when it can take input (it exists and is enabled), with its
// text selected when `select_all`, so that what is typed next replaces it; false when it cannot.
// In a window that is not active the field takes the keys once its window is active again.
bool focus_typing_field(QLineEdit* field, bool select_all = false);

// The application-wide filter behind the fields' end of focus; one per application object,
// found as its child named "_outlined_field_dismiss_filter". It holds the fields weakly.
class OutlinedFieldDismissFilter final : public QObject {
  Q_OBJECT
 public:
  // The application's filter, created on first need; nullptr without an application object.
  static OutlinedFieldDismissFilter* instance();

  void register_field(OutlinedSearchLineEdit* field);
  void dismiss_all(OutlinedSearchLineEdit* except_field, bool animate);
  std::size_t field_count() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit OutlinedFieldDismissFilter(QObject* application);
  std::vector<QPointer<OutlinedSearchLineEdit>> fields_;
  const QEvent* last_press_ = nullptr;
  quint64 last_press_time_ = 0;
};

}  // namespace velkano::ui
