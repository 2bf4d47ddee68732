/*
 * Reads the goods out of a row's items cell and picks those a warehouse filter asks for.
 * ItemsOfCell gives one view of two cell kinds: it points at a list the cell already holds, or
 * parses JSON text into a list of its own. select_items then puts each item to is_selected, which
 * may need item_price_value for the price limit. A price_value that cannot be read travels between
 * these steps as NaN, and that is what sends item_price_value to the price text.
 */
#include "app/data/models/warehouse_items.h"

#include "app/data/decoding.h"
#include "app/data/json_limits.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace velkano::data::models {

namespace {

constexpr double kExpensiveFrom = 10000.0;
// NaN rather than 0, because 0 is a real result: an item without a price_value gets 0 and its
// price text is then not consulted.
constexpr double kUnreadable = std::numeric_limits<double>::quiet_NaN();

// A whole text read as a number in the C form; no value otherwise.
std::optional<double> number_of(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  const char* begin = text.data();
  // std::from_chars accepts no leading plus sign, so it is stepped over here.
  if (*begin == '+') ++begin;
  double value = 0;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  // The number must reach the end of the text: "99.5" is read, "99.5x" is not. from_chars also
  // understands "inf" and "nan", which the finiteness test turns away.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

QString field_text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? QString() : json_text(*it);
}

// price_value of a JSON item: a missing, null, empty or zero value is 0; a number or the text of
// one is that number; anything else cannot be read.
double json_price_value(const nlohmann::json& object) {
  const auto it = object.find("price_value");
  if (it == object.end() || !json_truthy(*it)) return 0.0;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) return number_of(it->get<std::string>()).value_or(kUnreadable);
  if (it->is_boolean()) return 1.0;
  return kUnreadable;
}

std::vector<WarehouseItem> items_of_array(const nlohmann::json& array) {
  std::vector<WarehouseItem> out;
  for (const auto& element : array) {
    if (!element.is_object()) continue;
    WarehouseItem item;
    item.name = field_text(element, "name");
    item.shk = field_text(element, "shk");
    item.price = field_text(element, "price");
    item.price_value = json_price_value(element);
    item.vendor_code = field_text(element, "vendor_code");
    const auto flag = [&](const char* key) {
      const auto it = element.find(key);
      return it != element.end() && json_truthy(*it);
    };
    item.is_supplier_return = flag("is_supplier_return");
    item.is_expensive = flag("is_expensive");
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

ItemsOfCell::ItemsOfCell(const TableCell& cell) {
  if (const auto* list = std::get_if<std::vector<WarehouseItem>>(&cell)) {
    // Borrowed, not copied: the cell must outlive this object and keep its list unchanged.
    items_ = list;
    return;
  }
  const auto* text = std::get_if<QString>(&cell);
  if (!text) return;
  try {
    const nlohmann::json array = parse_bounded_json<nlohmann::json>(text->toStdString());
    if (!array.is_array()) return;  // also a text that does not parse
    // The list is filled before items_ is set, so an exception on the way leaves has_items()
    // false. From here items_ points into this same object, which is why it cannot be copied.
    parsed_ = items_of_array(array);
    items_ = &parsed_;
  } catch (const nlohmann::json::exception&) {
    // An element of an unexpected kind: the cell gives no items, as any other odd cell.
  }
}

double item_price_value(const WarehouseItem& item) {
  if (std::isfinite(item.price_value)) return item.price_value;
  QString text = item.price;
  // For example, with price_value NaN, "12 500,50 ₽" becomes "12500.50" and gives 12500.5. A text
  // with two separators, such as "1,234.50", becomes "1.234.50", is not a whole number text and
  // gives 0.
  text.remove(QChar(0x00A0)).remove(QLatin1Char(' ')).remove(QChar(0x20BD)).replace(QLatin1Char(','), QLatin1Char('.'));
  return number_of(text.toStdString()).value_or(0.0);
}

bool is_selected(const WarehouseItem& item, bool supplier_only, bool expensive_only) {
  // With both switches off nothing is selected. The limit itself counts as expensive: 10000
  // passes, 9999.99 needs the flag.
  return (supplier_only && item.is_supplier_return) ||
         (expensive_only && (item.is_expensive || item_price_value(item) >= kExpensiveFrom));
}

std::vector<WarehouseItem> select_items(const std::vector<WarehouseItem>& items, bool supplier_only,
                                        bool expensive_only) {
  std::vector<WarehouseItem> out;
  for (const WarehouseItem& item : items) {
    if (is_selected(item, supplier_only, expensive_only)) out.push_back(item);
  }
  return out;
}

}  // namespace velkano::data::models
