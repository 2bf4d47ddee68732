#pragma once

#include "app/ui/widgets/ripple/ripple_engine.h"

#include <QPushButton>
#include <QString>

class QPainter;

namespace velkano::ui {

// The program's push button: a press ripple over the styled button. It never takes the keyboard
// focus and is never a default button. Its dynamic property `class` is "RippleButton", which the
// application style sheet's class selector matches; owners give it a fixed height and a style
// sheet of their own where they need another look.
class RippleButton : public QPushButton {
  Q_OBJECT
 public:
  explicit RippleButton(const QString& text = {}, QWidget* parent = nullptr);
  ~RippleButton() override;
  Q_DISABLE_COPY_MOVE(RippleButton)

  RippleMixin& ripple() { return ripple_; }
  const RippleMixin& ripple() const { return ripple_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // The clip corner radius of the ripple.
  virtual qreal ripple_clip_radius() const { return 8.0; }

 private:
  RippleMixin ripple_;
  bool ripple_press_armed_ = false;  // a left press was taken while enabled
};

// A 40 px menu row: a drawn icon, a label and a shortcut text over the background that the
// style sheet's "MenuButton" class gives it. The context menu and the item popup are made of it.
class ContextMenuButton final : public RippleButton {
  Q_OBJECT
 public:
  explicit ContextMenuButton(const QString& text, const QString& icon_key = {}, const QString& shortcut = {},
                             QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(ContextMenuButton)

  QString label() const { return label_; }
  QString icon_key() const { return icon_key_; }
  QString shortcut_text() const { return shortcut_text_; }
  // Reads the theme's label and icon colours; the constructor calls it (a menu lives in one theme).
  void update_style();

 protected:
  void paintEvent(QPaintEvent* event) override;
  qreal ripple_clip_radius() const override { return 7.0; }

 private:
  QString label_;
  QString icon_key_;
  QString shortcut_text_;
  QColor text_color_, dim_color_;
};

// The line icons of the menu rows ("copy", "paste", "cut", "undo", "select_all", "clear"),
// centred on the painter's origin; an unknown or empty key draws nothing.
void draw_menu_icon(QPainter& painter, const QString& key, const QColor& color);

}  // namespace velkano::ui
