#pragma once

#include <QEasingCurve>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QPropertyAnimation;

namespace velkano::ui {

// The veil that stands in for native modality: dialogs are shown without disabling their parent
// window, and a black, partly transparent layer over the parent's visible surface takes every
// mouse event there. A surface has at most one veil; every dialog that needs it holds a token,
// and the veil stays while any token is held, so stacked dialogs darken a surface once. A left
// click on the veil asks the holder of the newest token to dismiss itself, on the next turn of
// the event loop. Thread rule: interface thread only.
class ModalDimmer final : public QWidget {
  Q_OBJECT
  Q_PROPERTY(qreal dimProgress READ get_dim_progress WRITE set_dim_progress)
 public:
  using Token = quint64;
  // A dismiss action must guard its own object (capture a QPointer): the veil calls it later.
  using DismissCallback = std::function<void()>;

  explicit ModalDimmer(QWidget* surface);
  Q_DISABLE_COPY_MOVE(ModalDimmer)

  Token acquire(DismissCallback dismiss_callback = {});
  void release(Token token);

  // Ends a running fade at once at its end value (a finished fade out hides the veil).
  void finish_motion();

  qreal get_dim_progress() const { return dim_progress_; }
  void set_dim_progress(qreal value);

  QWidget* target() const { return target_; }
  int radius() const { return radius_; }
  const std::vector<Token>& tokens() const { return tokens_; }
  bool dismiss_pending() const { return dismiss_pending_; }
  bool hiding() const { return hiding_; }
  int maximum_alpha() const { return maximum_alpha_; }  // 104 dark, 82 light
  // Reads the theme's veil strength; acquire() and a change of the style sheet above the veil
  // call it too.
  void update_style();
  QPropertyAnimation* animation() const { return animation_; }

  static int _surface_radius(const QWidget* surface);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void animate_to(qreal value, std::chrono::milliseconds duration, QEasingCurve::Type easing);
  void follow_surface();
  void dismiss_top_dialog();

  QPointer<QWidget> target_;
  int radius_ = 14;
  int maximum_alpha_ = 104;
  qreal dim_progress_ = 0;
  std::vector<Token> tokens_;  // oldest first
  std::map<Token, DismissCallback> callbacks_;
  Token next_token_ = 1;
  bool dismiss_pending_ = false;
  bool hiding_ = false;
  QPainterPath cached_path_;
  QSize cached_size_{-1, -1};
  QPropertyAnimation* animation_ = nullptr;
};

// What acquire_parent_dimmer hands out; given back once with release_parent_dimmer. The veil
// widget may parent a widget that must show above the darkened surface.
struct DimmerHandle {
  QPointer<ModalDimmer> dimmer;
  ModalDimmer::Token token = 0;
};

// The visible surface of the widget's window: its card, else its container, else its central
// widget (the main window's, or a QMainWindow's), else the window itself; nullptr for no widget.
QWidget* _resolve_visible_surface(QWidget* parent);

// Takes a token on the veil of the parent's surface, creating the veil on first use. No value
// when there is no surface (a dialog without a parent is then shown without a veil).
std::optional<DimmerHandle> acquire_parent_dimmer(QWidget* parent, ModalDimmer::DismissCallback dismiss_callback = {});
// Gives the token back; no value or a destroyed veil are ignored.
void release_parent_dimmer(const std::optional<DimmerHandle>& handle);

// The veil of a surface, if it has one.
ModalDimmer* surface_dimmer(const QWidget* surface);

}  // namespace velkano::ui
