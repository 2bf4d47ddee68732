/*
 * Builds three list dialogs about one client on the same plan. Each constructor builds the frame,
 * fills a header card with copy rows, and then hands its items to the card builder with a callback
 * that turns one item into one card. Counts and sums are read from the vector first, because the
 * last step moves it away. The callbacks capture the dialog itself, as the cards take their toast
 * from it. A copy row receives its shown text and its copied text separately, and the two differ
 * where the shown text is masked, joined with another value or replaced by a fallback.
 */
#include "app/shell/dialogs/detail_dialogs.h"

#include "app/data/decoding.h"
#include "app/data/loader/text_rules.h"
#include "app/ui/widgets/ripple/copy_item.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velkano::shell {

namespace {

constexpr int kMinimumLoadingMs = 500;
const QString kShkPriceSeparator = QStringLiteral("   |   ");

// The cast settles which QString::number overload is called, whatever integer type std::size_t is
// on the platform.
QString count_text(std::size_t count) { return QString::number(static_cast<qulonglong>(count)); }

// Only an empty string is replaced; a value made of blanks counts as present and is returned
// unchanged.
QString or_default(const QString& value, const QString& fallback) { return value.isEmpty() ? fallback : value; }

}  // namespace

// ---- Cell of a client ------------------------------------------------------------------------------

ClientDetailsDialog::ClientDetailsDialog(const QString& cell, const QString& client_id, const QString& phone,
                                         const QString& total, std::vector<data::WarehouseItem> items,
                                         ui::MinimalToast* toast_ref, QWidget* parent, std::optional<QString> qty)
    : DetailListDialog(QStringLiteral("Детали ячейки: ") + cell, 560, 660, toast_ref, parent) {
  setObjectName(QStringLiteral("ClientDetailsDialog"));
  _minimum_loading_ms = kMinimumLoadingMs;
  build_frame(QStringLiteral("ScrollContent"), true);
  QFrame* header = add_header_card();
  auto* rows = new QVBoxLayout(header);
  rows->setContentsMargins(4, 4, 4, 4);
  rows->setSpacing(0);
  rows->addWidget(new ui::CopyRippleItem(QStringLiteral("ID Клиента:"), client_id, client_id, toast_ref, header));
  // The masked form is only for display: the copy text is the phone as it was passed in.
  rows->addWidget(new ui::CopyRippleItem(QStringLiteral("Телефон:"), data::mask_phone_number(db::SqlValue(phone)),
                                         phone, toast_ref, header));
  // The blank test works on trimmed text, but a value that passes it is shown untrimmed and is not
  // checked against the list. With three items, a quantity of " " gives "3", while "5" stays "5".
  if (qty) {
    const QString shown = qty->trimmed().isEmpty() ? count_text(items.size()) : *qty;
    rows->addWidget(new ui::CopyRippleItem(QStringLiteral("Количество товаров:"), shown, shown, toast_ref, header));
  }
  rows->addWidget(new ui::CopyRippleItem(QStringLiteral("Общая сумма:"), total, total, toast_ref, header));
  // Must stay after the quantity row, since items is given away here and items.size() would no
  // longer be the client's count. The same kCardHeight goes to the builder and to make_item_card,
  // so the height has to be changed in the constant and not at one of the calls.
  card_builder()._prepare_deferred_cards<data::WarehouseItem>(
      list_layout(), std::move(items),
      [this](const data::WarehouseItem& item) { return _build_client_item_card(item); }, kCardHeight);
}

QWidget* ClientDetailsDialog::_build_client_item_card(const data::WarehouseItem& item) {
  // make_item_card fills this pointer through its last argument, so rows can be added only after
  // that call.
  QVBoxLayout* details = nullptr;
  QFrame* card = make_item_card(kCardHeight, item.vendor_code, 4, details);
  details->addWidget(make_name_row(item.name, item.vendor_code, card));
  // The row shows two values but copies only the first: shk "123" with price "500 ₽" reads "123
  // |   500 ₽" and copies "123".
  details->addWidget(new ui::CopyRippleItem(QStringLiteral("ШК | Цена:"), item.shk + kShkPriceSeparator + item.price,
                                            item.shk, toast(), card));
  // The stretch takes up the spare height of the card, which keeps the rows together at the top.
  details->addStretch(1);
  return card;
}

// ---- Goods on the way --------------------------------------------------------------------------------

OnWayDetailsDialog::OnWayDetailsDialog(const QString& client_id, std::vector<data::OnWayItem> items,
                                       ui::MinimalToast* toast_ref, QWidget* parent)
    : DetailListDialog(QStringLiteral("Товары в пути — ") + client_id, 520, 520, toast_ref, parent) {
  setObjectName(QStringLiteral("OnWayDetailsDialog"));
  _minimum_loading_ms = kMinimumLoadingMs;
  build_frame(QStringLiteral("ScrollContent"), true);
  QFrame* header = add_header_card();
  auto* rows = new QVBoxLayout(header);
  rows->setContentsMargins(4, 4, 4, 4);
  // Turned into text now because it serves as both the shown and the copied value, and because
  // items is moved from at the end of the constructor.
  const QString count = count_text(items.size());
  rows->addWidget(new ui::CopyRippleItem(QStringLiteral("ID Клиента:"), client_id, client_id, toast_ref, header));
  rows->addWidget(new ui::CopyRippleItem(QStringLiteral("Товаров в пути:"), count, count, toast_ref, header));
  card_builder()._prepare_deferred_cards<data::OnWayItem>(
      list_layout(), std::move(items), [this](const data::OnWayItem& item) { return _build_way_item_card(item); },
      kCardHeight);
}

// Runs once per item as the builder's callback, after the header is in place. The price has a row
// of its own here, so the shown and the copied text are the same.
QWidget* OnWayDetailsDialog::_build_way_item_card(const data::OnWayItem& item) {
  QVBoxLayout* details = nullptr;
  QFrame* card = make_item_card(kCardHeight, item.vendor_code, 4, details);
  details->addWidget(make_name_row(item.name, item.vendor_code, card));
  details->addWidget(new ui::CopyRippleItem(QStringLiteral("Цена:"), item.price, item.price, toast(), card));
  details->addStretch(1);
  return card;
}

// ---- Issued goods ----------------------------------------------------------------------------------

QString PurchasedItemsDialog::issued_total(const std::vector<data::BoughtItem>& items) {
  // Adds up the numeric price_value and not the price text that the cards show, so the way that
  // text is written does not affect the total. An empty list leaves the sum at 0, which is still
  // formatted and shown.
  double sum = 0;
  for (const data::BoughtItem& item : items) sum += item.price_value;
  return data::money_text(sum);
}

PurchasedItemsDialog::PurchasedItemsDialog(const QString& client_id, std::vector<data::BoughtItem> items,
                                           ui::MinimalToast* toast_ref, QWidget* parent)
    : DetailListDialog(QStringLiteral("Выкупленные товары — ") + client_id, 640, 700, toast_ref, parent) {
  setObjectName(QStringLiteral("PurchasedItemsDialog"));
  _minimum_loading_ms = kMinimumLoadingMs;
  build_frame(QStringLiteral("PurchasedScrollContent"), false);
  QFrame* header = add_header_card();
  // Unlike the other two dialogs, the header is a single line: three copy rows side by side, each
  // with stretch 1, so that they share the width evenly.
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(4);
  const QString count = count_text(items.size());
  // Needs the full list, so it has to be computed before the std::move below.
  const QString total = issued_total(items);
  row->addWidget(new ui::CopyRippleItem(QStringLiteral("ID клиента:"), client_id, client_id, toast_ref, header), 1);
  row->addWidget(new ui::CopyRippleItem(QStringLiteral("Товаров:"), count, count, toast_ref, header), 1);
  row->addWidget(new ui::CopyRippleItem(QStringLiteral("Общая сумма:"), total, total, toast_ref, header), 1);
  card_builder()._prepare_deferred_cards<data::BoughtItem>(
      list_layout(), std::move(items),
      [this](const data::BoughtItem& item) { return _build_purchased_item_card(item); }, kCardHeight);
}

// Missing texts get a placeholder on screen only. The copy argument remains the raw field, so a
// placeholder such as "Дата неизвестна" is never passed on as the value to copy.
QWidget* PurchasedItemsDialog::_build_purchased_item_card(const data::BoughtItem& item) {
  QVBoxLayout* details = nullptr;
  QFrame* card = make_item_card(kCardHeight, item.vendor_code, 2, details);
  details->addWidget(make_name_row(or_default(item.name, QStringLiteral("Неизвестный товар")), item.vendor_code, card));
  // Each half falls back on its own: an empty shk with price "500 ₽" gives "Нет ШК   |   500 ₽",
  // and an shk "123" without a price gives "123   |   0 ₽".
  const QString shk_price = or_default(item.shk, QStringLiteral("Нет ШК")) + kShkPriceSeparator +
                            or_default(item.price, QStringLiteral("0 ₽"));
  details->addWidget(new ui::CopyRippleItem(QStringLiteral("ШК | Цена:"), shk_price, item.shk, toast(), card));
  details->addWidget(new ui::CopyRippleItem(QStringLiteral("Дата выдачи:"),
                                            or_default(item.date, QStringLiteral("Дата неизвестна")), item.date,
                                            toast(), card));
  details->addWidget(new ui::CopyRippleItem(QStringLiteral("Статус:"), or_default(item.status, QStringLiteral("—")),
                                            item.status, toast(), card));
  details->addStretch(1);
  return card;
}

}  // namespace velkano::shell
