#pragma once

#include <QPixmap>
#include <QWidget>

#include <map>

class QVariantAnimation;

namespace velkano::printing {

// The decorative picture of the cell page: a white rounded card with a QR mark that floats up
// and down above a faint shadow, with a blue accent stroke across the mark's corner. It shows
// no data and reacts to no input; it looks the same in both themes. Every pixmap is made in
// advance for the current device pixel ratio (the card, the shadow and the mark at every size
// the motion reaches), so a frame only draws cached pixmaps and one line within its region.
// Thread rule: interface thread only.
class AnimatedCellQrPreview final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSide = 260;
  static constexpr int kMarkSide = 174;
  static constexpr int kLoopMs = 2600;
  static inline const QRect kRepaintRegion{14, 8, 232, 244};

  explicit AnimatedCellQrPreview(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(AnimatedCellQrPreview)

  // The QR mark of the fixed preview text, 174 x 174 px; null when the encoder failed.
  static QImage make_mark();

  // Where the moving parts stand at `phase` for the ratio, as a frame would draw them.
  struct Frame {
    QPointF card;    // top left of the card box
    qreal shadow_y;  // top of the shadow layer
    int mark_side;   // physical pixels
  };
  static Frame frame_at(qreal phase, qreal ratio);

  // State, read by tests.
  qreal phase() const { return phase_; }
  void set_phase(qreal phase);
  bool animating() const;
  qreal layer_ratio() const { return layer_ratio_; }
  std::pair<int, int> size_cache_range() const;
  const QPixmap& mark() const { return mark_; }

  // Makes every layer and the size cache for the device pixel ratio (done by the paint handler
  // whenever the ratio changed).
  void make_layers(qreal ratio);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap mark_;
  qreal layer_ratio_ = 0;
  QPixmap card_layer_;
  QPixmap shadow_layer_;
  QPixmap mark_layer_;
  std::map<int, QPixmap> size_cache_;
  qreal phase_ = 0;
  QVariantAnimation* animation_ = nullptr;
};

}  // namespace velkano::printing
