#pragma once

#include "app/data/loader/payload.h"
#include "app/features/shared/dialogs/detail_list_dialog.h"

#include <optional>
#include <vector>

// The detail dialogs of the table sections' clients: one storage cell of a client, the client's
// goods on the way and the client's issued goods. Each shows a header card of copy rows and one
// card per item, built between frames behind the loading indicator, which stays at least 500 ms.
// Constructed with empty arguments they build only their fixed parts, so the main window can pay
// their style set-up once, unopened.
namespace velkano::shell {

class ClientDetailsDialog final : public DetailListDialog {
  Q_OBJECT
 public:
  static constexpr int kCardHeight = 132;
  // `qty`: the row's quantity text; no value leaves the quantity row out, a blank one shows the
  // number of items.
  ClientDetailsDialog(const QString& cell, const QString& client_id, const QString& phone, const QString& total,
                      std::vector<data::WarehouseItem> items, ui::MinimalToast* toast_ref, QWidget* parent = nullptr,
                      std::optional<QString> qty = std::nullopt);
  Q_DISABLE_COPY_MOVE(ClientDetailsDialog)

  QWidget* _build_client_item_card(const data::WarehouseItem& item);
};

class OnWayDetailsDialog final : public DetailListDialog {
  Q_OBJECT
 public:
  static constexpr int kCardHeight = 132;
  OnWayDetailsDialog(const QString& client_id, std::vector<data::OnWayItem> items, ui::MinimalToast* toast_ref,
                     QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(OnWayDetailsDialog)

  QWidget* _build_way_item_card(const data::OnWayItem& item);
};

class PurchasedItemsDialog final : public DetailListDialog {
  Q_OBJECT
 public:
  static constexpr int kCardHeight = 220;
  PurchasedItemsDialog(const QString& client_id, std::vector<data::BoughtItem> items, ui::MinimalToast* toast_ref,
                       QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(PurchasedItemsDialog)

  QWidget* _build_purchased_item_card(const data::BoughtItem& item);
  // The sum of the items' price_value in the money format.
  static QString issued_total(const std::vector<data::BoughtItem>& items);
};

}  // namespace velkano::shell
