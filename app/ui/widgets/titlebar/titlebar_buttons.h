#pragma once

#include "app/ui/palette.h"
#include "app/ui/widgets/ripple/ripple_engine.h"

#include <QPushButton>

class QVariantAnimation;

namespace velkano::ui {

class ToolTipMixin;

// The 46 x 32 buttons of the title bar: no focus, no border, transparent at rest, a hover
// background and the ripple; each rebuilds its style sheet in update_style() only when the theme
// changed since it last styled itself.
class TitleBarButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TitleBarButton(const QString& text, bool is_close = false, QWidget* parent = nullptr);
  ~TitleBarButton() override;
  Q_DISABLE_COPY_MOVE(TitleBarButton)

  virtual void update_style();
  void setMaterialToolTip(const QString& text);
  QString materialToolTip() const;
  bool is_close() const { return is_close_; }
  // How many times the style sheet was built (a second update_style() in one theme builds none).
  int style_builds() const { return style_builds_; }
  RippleMixin& ripple() { return ripple_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // Paints the button's own glyph over the style and the ripple; the text button has none.
  virtual void paint_glyph(QPainter& painter);
  // The glyph colour of the painted glyphs (theme, settings, refresh), read by restyle_for().
  QColor glyph_color() const { return glyph_; }
  // The theme of the last restyle_for(): the theme button's moon or sun.
  Theme glyph_theme() const { return glyph_theme_; }
  // The theme the button styles for, read now.
  static Theme styling_theme() { return current_theme(); }
  // Reads the glyph colour of the current theme, then builds the sheet when `key` differs from
  // the one the sheet was built for. Each class puts its own name in its keys, so that a
  // subclass's constructor styles although the base constructor styled for the same theme.
  bool restyle_for(const QString& key, const QString& sheet);

 private:
  RippleMixin ripple_;
  ToolTipMixin* tooltip_ = nullptr;
  bool is_close_ = false;
  QString styled_for_;
  int style_builds_ = 0;
  QColor glyph_;
  Theme glyph_theme_ = Theme::dark;
};

// The theme switch: a moon in the dark theme, a sun in the light one.
class ThemeToggleButton final : public TitleBarButton {
  Q_OBJECT
 public:
  explicit ThemeToggleButton(QWidget* parent = nullptr);
  void update_style() override;

 protected:
  void paint_glyph(QPainter& painter) override;
};

// The settings gear.
class SettingsButton final : public TitleBarButton {
  Q_OBJECT
 public:
  explicit SettingsButton(QWidget* parent = nullptr);
  void update_style() override;

 protected:
  void paint_glyph(QPainter& painter) override;
};

// The refresh glyph, turned once (500 ms) to acknowledge a click.
class AnimatedRefreshButton final : public TitleBarButton {
  Q_OBJECT
 public:
  explicit AnimatedRefreshButton(const QString& text, QWidget* parent = nullptr);

  // Starts a turn; does nothing while one runs.
  void start_spin();
  void update_angle(int value);
  int angle() const { return angle_; }
  QVariantAnimation* spin_animation() const { return spin_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void paint_glyph(QPainter& painter) override;

 private:
  int angle_ = 0;
  QVariantAnimation* spin_ = nullptr;
};

}  // namespace velkano::ui
