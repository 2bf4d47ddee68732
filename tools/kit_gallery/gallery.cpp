/*
 * Builds the window that each gallery page is shown in, keeps the list of pages and gives page
 * stages their helpers. Register functions append to one shared list, which the shot mode and the
 * browser walk in order of registration. A page puts its widgets into the layout that the window's
 * constructor leaves in `content_`. Its stage may then press widgets or open dialogs, which
 * finish_all_dialogs ends so that a blocked exec() returns.
 */
#include "tools/kit_gallery/gallery.h"

#include "app/config/config.h"
#include "app/ui/styles.h"
#include "app/ui/dialogs/messages_download.h"
#include "app/ui/widgets/titlebar/title_bar.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace velkano::gallery {

GalleryWindow::GalleryWindow(QSize size, bool with_title_bar) : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Window) {
  setAttribute(Qt::WA_TranslucentBackground);
  setStyleSheet(ui::get_app_stylesheet(config::CURRENT_THEME()));
  resize(size);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  central_ = new QWidget(this);
  central_->setObjectName(QStringLiteral("MainContainer"));
  central_->setAttribute(Qt::WA_StyledBackground);
  outer->addWidget(central_);
  auto* column = new QVBoxLayout(central_);
  column->setContentsMargins(1, 1, 1, 18);  // the rounded bottom corners stay visible
  column->setSpacing(0);
  if (with_title_bar) column->addWidget(new ui::CustomTitleBar(this, QStringLiteral("Velkano - Dralvo")));
  auto* area = new QWidget(central_);
  area->setObjectName(QStringLiteral("ContentArea"));
  area->setAttribute(Qt::WA_StyledBackground);
  column->addWidget(area, 1);
  content_ = new QVBoxLayout(area);
  content_->setContentsMargins(24, 18, 24, 18);
  content_->setSpacing(10);
}

void later(int delay_ms, std::function<void()> action) { QTimer::singleShot(delay_ms, qApp, std::move(action)); }

void finish_all_dialogs() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // The download dialog is tested first because it is ended through its own finish(); other
    // visible dialogs are rejected.
    if (auto* download = qobject_cast<ui::UpdateDownloadDialog*>(top); download != nullptr && download->isVisible()) {
      download->finish();
    } else if (auto* dialog = qobject_cast<QDialog*>(top); dialog != nullptr && dialog->isVisible()) {
      dialog->done(QDialog::Rejected);
    }
  }
}

std::vector<Page>& pages() {
  // Created at the first call, so the list exists whenever the first page is registered.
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
  // Without the release the widget stays pressed, which lets a shot show that state.
  if (release) {
    // The button that went up is named, but none is held any more, hence NoButton.
    QMouseEvent up(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
  }
}

}  // namespace velkano::gallery
