#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <list>

class QVariantAnimation;

namespace velkano::printing {

// The painted card of the cell page that shows the state of autoprint: a round glyph in the
// state's colour and a title over a detail line. A change of state cross-fades (280 ms) the old
// content out and the new in; the active states pulse (1500 ms loop, repainting only the glyph).
// The surface and the texts are drawn once into cached layers, so a frame only composes pixmaps
// and the small glyph. The card has no child widgets.
// Thread rule: interface thread only.
class AnimatedAutoPrintStatus final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 76;
  static constexpr int kFadeMs = 280;
  static constexpr int kPulseMs = 1500;
  static constexpr int kMaxTextLayers = 4;

  explicit AnimatedAutoPrintStatus(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(AnimatedAutoPrintStatus)

  void set_state(const QString& mode, const QString& title, const QString& detail);
  // Takes the theme's colours and drops the cached layers.
  void update_colors();

  // The state's colour; every unknown mode is drawn like "off".
  static QColor mode_color(const QString& mode);
  static bool is_active_mode(const QString& mode);

  // State, read by tests.
  const QString& mode() const { return mode_; }
  const QString& title() const { return title_; }
  const QString& detail() const { return detail_; }
  const QString& previous_mode() const { return prev_mode_; }
  qreal transition() const { return t_; }
  qreal pulse_phase() const { return phase_; }
  bool pulsing() const;
  bool fading() const;
  int repaints() const { return repaints_; }
  int text_layers_cached() const { return static_cast<int>(text_layers_.size()); }
  // The text layer's width for the card's width.
  int text_width() const { return std::max(20, width() - 98); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct TextLayer {
    QString title;
    QString detail;
    int width = 0;
    qreal ratio = 0;
    bool dark = true;
    QPixmap pixmap;
  };
  void sync_pulse(bool restart);
  void drop_layers();
  qreal device_ratio() const;
  const QPixmap& surface_layer();
  const QPixmap* text_layer(const QString& title, const QString& detail);
  void draw_glyph(QPainter& painter, const QString& mode, QPointF centre, qreal opacity) const;

  QString mode_ = QStringLiteral("off");
  QString title_;
  QString detail_;
  QString prev_mode_;
  QString prev_title_;
  QString prev_detail_;
  qreal t_ = 1.0;
  qreal phase_ = 0.0;
  QVariantAnimation* fade_ = nullptr;
  QVariantAnimation* pulse_ = nullptr;
  int repaints_ = 0;

  // Colours of the theme, taken in update_colors().
  bool dark_ = true;
  QColor fill_;
  QColor border_;
  QColor title_color_;
  QColor detail_color_;
  int disc_alpha_ = 48;

  QPixmap surface_;
  QSize surface_size_;
  qreal surface_ratio_ = 0;
  bool surface_dark_ = true;
  std::list<TextLayer> text_layers_;  // most recently used first
};

}  // namespace velkano::printing
