#pragma once

#include <QPixmap>
#include <QWidget>

namespace velkano::shell {

// A cover over the content area that fades one captured image of the finished content in from
// the theme's background: the reveal costs one capture instead of repainting the live page
// tree on every frame. Every mouse event passes through to what lies below. Hidden until a
// reveal starts. Thread rule: interface thread only.
class ContentRevealOverlay final : public QWidget {
  Q_OBJECT
 public:
  explicit ContentRevealOverlay(QWidget* parent);
  Q_DISABLE_COPY_MOVE(ContentRevealOverlay)

  // Hides, reads the theme's background, takes the source's rectangle, captures the source with
  // its children, shows at progress 0 and raises itself.
  void prepare(QWidget* source);
  // Clamped to 0..1.
  void set_progress(qreal value);
  // Hides and drops the snapshot.
  void clear();

  qreal progress() const { return progress_; }
  bool has_snapshot() const { return !snapshot_.isNull(); }
  // The theme's background when the reveal started: "#0B0B0D" dark, "#F2F2F7" light.
  const QColor& background_color() const { return background_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_;
  QPixmap snapshot_;
  qreal progress_ = 0;
};

}  // namespace velkano::shell
