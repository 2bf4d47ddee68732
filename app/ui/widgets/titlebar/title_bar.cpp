/*
 * Builds the window's title bar and turns its buttons into calls on the window it serves. The
 * refresh, settings and theme clicks look up an interface on that window when they happen, whereas
 * the way of closing is settled during construction. Dragging keeps the last global mouse position
 * between press and release and shifts the window by the difference at each move.
 */
#include "app/ui/widgets/titlebar/title_bar.h"

#include "app/ui/plain_label.h"
#include "app/ui/widgets/titlebar/titlebar_buttons.h"
#include "app/ui/window_hooks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace velkano::ui {

CustomTitleBar::CustomTitleBar(QWidget* parent_window, const QString& title)
    : QWidget(parent_window), parent_window_(parent_window) {
  setFixedHeight(46);
  // A plain QWidget subclass needs this attribute for a style sheet background to be painted.
  setAttribute(Qt::WA_StyledBackground);

  title_label_ = new PlainLabel(title.isEmpty() ? QStringLiteral("Velkano") : title, this);
  title_label_->setObjectName(QStringLiteral("titlebar_label"));
  // Lets a press on the title fall through to the bar, so the title can be dragged too.
  title_label_->setAttribute(Qt::WA_TransparentForMouseEvents);

  btn_refresh_ = new AnimatedRefreshButton(QStringLiteral("⟳"), this);
  btn_refresh_->setMaterialToolTip(QStringLiteral("Обновить данные"));
  btn_settings_ = new SettingsButton(this);
  btn_settings_->setMaterialToolTip(QStringLiteral("Настройки"));
  btn_theme_ = new ThemeToggleButton(this);
  btn_theme_->setMaterialToolTip(QStringLiteral("Сменить тему"));
  btn_min_ = new TitleBarButton(QStringLiteral("–"), false, this);
  btn_min_->setMaterialToolTip(QStringLiteral("Свернуть"));
  btn_close_ = new TitleBarButton(QStringLiteral("✕"), true, this);
  btn_close_->setMaterialToolTip(QStringLiteral("Закрыть"));

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(20, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(title_label_);
  layout->addStretch();
  for (QWidget* b :
       {static_cast<QWidget*>(btn_refresh_), static_cast<QWidget*>(btn_settings_), static_cast<QWidget*>(btn_theme_),
        static_cast<QWidget*>(btn_min_), static_cast<QWidget*>(btn_close_)}) {
    layout->addWidget(b);
  }

  connect(btn_refresh_, &QPushButton::clicked, this, &CustomTitleBar::refresh_trigger);
  connect(btn_settings_, &QPushButton::clicked, this, &CustomTitleBar::settings_trigger);
  connect(btn_theme_, &QPushButton::clicked, this, &CustomTitleBar::toggle_theme_trigger);
  connect(btn_min_, &QPushButton::clicked, this, [this] {
    if (parent_window_ != nullptr) parent_window_->showMinimized();
  });
  // The close button's choice is made once: a window with its own closing motion gets it (the
  // call reaches the most derived override), any other window closes through its close handling.
  if (auto* animated = dynamic_cast<AnimatedCloseTarget*>(parent_window)) {
    // The interface pointer is raw and cannot tell that the window is gone, so the tracked widget
    // pointer is tested before it is used.
    QPointer<QWidget> window(parent_window);
    connect(btn_close_, &QPushButton::clicked, this, [window, animated] {
      if (window != nullptr) animated->close_animated();
    });
  } else {
    connect(btn_close_, &QPushButton::clicked, this, [this] {
      if (parent_window_ != nullptr) parent_window_->close();
    });
  }
}

// The glyph turns even when no interface is found. A window offering both interfaces gets just the
// refresh request; the data refresh is the fallback.
void CustomTitleBar::refresh_trigger() {
  btn_refresh_->start_spin();
  if (auto* target = window_hook<RefreshRequestTarget>(parent_window_)) {
    target->request_refresh();
  } else if (auto* data = window_hook<DataRefreshTarget>(parent_window_)) {
    data->refresh_data(/*silent=*/false, /*force=*/false);
  }
}

void CustomTitleBar::settings_trigger() {
  if (auto* target = window_hook<SettingsTarget>(parent_window_)) target->open_settings();
}

void CustomTitleBar::toggle_theme_trigger() {
  if (auto* target = window_hook<ThemeToggleTarget>(parent_window_)) target->toggle_theme();
}

void CustomTitleBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Global coordinates are used because the bar moves along with the window, which would shift
    // local positions during the drag.
    start_pos_ = event->globalPosition().toPoint();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void CustomTitleBar::mouseMoveEvent(QMouseEvent* event) {
  if (start_pos_ && (event->buttons() & Qt::LeftButton) && parent_window_ != nullptr) {
    const QPoint now = event->globalPosition().toPoint();
    // The parent may itself be a child widget, so the move applies to its top-level window.
    QWidget* window = parent_window_->window();
    window->move(window->pos() + (now - *start_pos_));
    // Each step starts from the last position. Going from (100, 100) to (110, 105) moves the
    // window by (10, 5); with the old start kept, the next move would add those 10 and 5 pixels
    // again.
    start_pos_ = now;
    event->accept();
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void CustomTitleBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // An empty start position ends the drag, and later moves go to the base class until the next
    // left press.
    start_pos_.reset();
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace velkano::ui
