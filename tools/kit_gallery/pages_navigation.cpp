// Gallery page of the main window's navigation: the bottom bar with the ten sections, the pill
// under the selected one, a hovered entry, and the employee button above the bar's right end.
#include "app/ui/widgets/widgets.h"
#include "tools/kit_gallery/gallery.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velkano::gallery {

namespace {

const QSize kNavWindow(1280, 400);

std::vector<ui::NavMenuItem> sections() {
  const char* rows[][3] = {{"Печать ячеек", "ACTION_CELL_PRINT", "qr"},
                           {"Склад", "ACTION_WAREHOUSE_BUYERS", "warehouse"},
                           {"В пути", "goods_on_way", "shipping"},
                           {"Выданные", "goods_not_in_pickpoint", "delivered"},
                           {"Отзывы", "ACTION_REVIEWS", "reviews"},
                           {"Аналитика", "ACTION_DELIVERY_ANALYTICS", "analytics"},
                           {"Статистика", "ACTION_PVZ_STATS", "store"},
                           {"Архив", "ACTION_DB_SELECTOR", "history"},
                           {"Материалы", "ACTION_PRINT_MATERIALS", "barcode"},
                           {"QR", "ACTION_QR_GENERATOR", "qr"}};
  std::vector<ui::NavMenuItem> items;
  for (const auto& row : rows) {
    items.push_back({QString::fromUtf8(row[0]), QString::fromLatin1(row[1]), QString::fromLatin1(row[2])});
  }
  return items;
}

void hover(QWidget* widget, QVariantAnimation* animation) {
  QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QCoreApplication::sendEvent(widget, &enter);
  animation->setCurrentTime(animation->duration());
}

void build_navigation(GalleryWindow& w) {
  QWidget* area = w.central_widget()->findChild<QWidget*>(QStringLiteral("ContentArea"));
  auto* header = new QLabel(QStringLiteral("Печать ячеек"), area);
  header->setObjectName(QStringLiteral("title_label"));
  w.content()->addWidget(header);
  w.content()->addStretch(1);

  // The bar is the container's last row, down to its rounded bottom edge.
  auto* column = static_cast<QVBoxLayout*>(w.central_widget()->layout());
  column->setContentsMargins(1, 1, 1, 1);
  auto* nav = new ui::MaterialBottomNav(w.central_widget());
  nav->setObjectName(QStringLiteral("bottom_nav"));
  nav->set_items(sections());
  nav->select(QStringLiteral("ACTION_CELL_PRINT"));
  column->addWidget(nav);

  auto* fab = new ui::MaterialAccountFab(w.central_widget());
  fab->setObjectName(QStringLiteral("account_fab"));
}

void stage_navigation(GalleryWindow& w) {
  auto* nav = w.central_widget()->findChild<ui::MaterialBottomNav*>(QStringLiteral("bottom_nav"));
  auto* fab = w.central_widget()->findChild<ui::MaterialAccountFab*>(QStringLiteral("account_fab"));
  for (ui::NavBarItem* entry : nav->entries()) {
    entry->selection_animation()->setCurrentTime(entry->selection_animation()->duration());
  }
  ui::NavBarItem* warehouse = nav->entry(QStringLiteral("ACTION_WAREHOUSE_BUYERS"));
  hover(warehouse, warehouse->hover_animation());
  // 12 px from the right edge, 2 px above the bar, as the main window places it.
  fab->move(w.central_widget()->width() - fab->width() - 12, nav->y() - fab->height() - 2);
  fab->raise();
  fab->show();
}

}  // namespace

void register_navigation_pages() {
  register_page({QStringLiteral("navigation"), kNavWindow, true, build_navigation, stage_navigation, 200});
}

}  // namespace velkano::gallery
