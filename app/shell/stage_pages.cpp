/*
 * Creates a named placeholder widget that starts out owned by the given window.
 */
#include "app/shell/stage_pages.h"

#include <QWidget>

namespace velkano::shell {

QWidget* make_empty_page(QWidget* window, const char* field_name) {
  auto* page = new QWidget(window);
  page->setObjectName(QString::fromLatin1(field_name));
  return page;
}

}  // namespace velkano::shell
