#include "tools/kit_gallery/gallery.h"

#include "app/config/config.h"
#include "app/ui/styles.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace velkano::gallery {

GalleryWindow::GalleryWindow(QSize size) : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Window) {
  setAttribute(Qt::WA_TranslucentBackground);
  setStyleSheet(ui::get_app_stylesheet(config::CURRENT_THEME()));
  resize(size);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  central_ = new QWidget(this);
  central_->setObjectName(QStringLiteral("MainContainer"));
  central_->setAttribute(Qt::WA_StyledBackground);
  outer->addWidget(central_);
  content_ = new QVBoxLayout(central_);
  content_->setContentsMargins(24, 18, 24, 18);
  content_->setSpacing(10);
}

std::vector<Page>& pages() {
  static std::vector<Page> all;
  return all;
}

void register_page(Page page) { pages().push_back(std::move(page)); }

QWidget* section_title(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
  return label;
}

void press(QWidget* widget, QPoint pos, bool release) {
  const QPointF local(pos);
  const QPointF global = widget->mapToGlobal(local);
  QMouseEvent down(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &down);
  if (release) {
    QMouseEvent up(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
  }
}

}  // namespace velkano::gallery
