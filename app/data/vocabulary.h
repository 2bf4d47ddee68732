/*
 * Fixed tables that turn identifiers from the data into Russian labels, with one lookup template
 * that serves them all. The caller picks the table, and the choice matters, since a key can have
 * different labels in two of them. The tables are compile-time constants, so no lookup depends on
 * an earlier call.
 */
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

// The program's Russian vocabulary for RU Zadar's identifiers: table and column names, status,
// payment and truth words. Keys are lower case; the lists keep RU Zadar's own spellings (both
// "sticker_pool" and "sticker pool", both "goods_recieved" and "goods_received").
namespace velkano::data {

// Both views must point at storage that outlives the lookups; the tables meet this with string
// literals, which last for the whole run.
struct VocabularyEntry {
  // Matched byte for byte with the UTF-8 form of the wanted key, so a capital letter or a stray
  // space makes a different key.
  std::string_view key;
  // UTF-8 text whose size counts bytes, not letters: the label "Цена" has four letters and a size
  // of 8.
  std::string_view label;
};

// 33 table names followed by 37 column names.
inline constexpr std::array<VocabularyEntry, 70> TRANSLATION_TABLE{{
    {"buyers", "Покупатели"},
    {"buyers_hashes", "Хэш-данные"},
    {"goods_on_way", "Товары в пути"},
    {"goods_in_pick_dudov", "Товары в ПВЗ"},
    {"goods_for_actualization", "Очередь актуализации"},
    {"employee_events", "Журнал действий"},
    {"returned_goods", "Возвращенные товары"},
    {"returned_surplus_goods", "Возвращенные излишки"},
    {"repackaging_goods", "Товары на переупаковку"},
    {"returned_goods_moves", "Перемещения возвратов"},
    {"return_goods_dbs", "Возвраты DBS"},
    {"declined_goods_dbs", "Отмененные DBS"},
    {"special_features_settings", "Настройки спец. функций"},
    {"wb_track_deliveries", "Доставки WB Track"},
    {"smart_pvz_goods", "Товары Smart ПВЗ"},
    {"partners_orders_on_try_on", "Заказы партнеров (примерка)"},
    {"surpluses", "Излишки"},
    {"goods_under_search", "Товары в розыске"},
    {"buyers_failed_code_attempts", "Неудачные попытки ввода кода"},
    {"accepted_box", "Принятые коробки"},
    {"goods_not_in_pickpoint", "Выданные товары"},
    {"delivered_orders_goods", "Выданные заказы"},
    {"courier_deliveries", "Курьерские доставки"},
    {"courier_deliveries_goods", "Товары курьера"},
    {"missing_goods_on_try_on", "Потеряно на примерке"},
    {"user_activity_events", "События активности"},
    {"cancel_order_requests", "Заявки на отмену"},
    {"courier_declined_goods", "Отказы курьера"},
    {"voice_settings", "Настройки голоса"},
    {"voiceover_settings", "Настройки озвучки"},
    {"buyers_scores", "Оценки покупателей"},
    {"sticker_pool", "Пул стикеров"},
    {"sticker pool", "Пул стикеров"},
    {"info", "Описание"},
    {"barcode", "Штрихкод"},
    {"price", "Цена"},
    {"price_with_sale", "Цена со скидкой"},
    {"name", "Название"},
    {"title", "Заголовок"},
    {"created", "Создано"},
    {"updated", "Обновлено"},
    {"date", "Дата"},
    {"time", "Время"},
    {"employee", "Сотрудник"},
    {"user", "Пользователь"},
    {"event", "Событие"},
    {"type", "Тип"},
    {"hash", "Хэш"},
    {"phone", "Телефон"},
    {"mobile", "Телефон"},
    {"quantity", "Кол-во"},
    {"amount", "Сумма"},
    {"sku", "Артикул"},
    {"deleted", "Удалено"},
    {"place", "Место"},
    {"cell", "Ячейка"},
    {"currency", "Валюта"},
    {"currency_object", "Объект валюты"},
    {"ext_barcode", "Внешний штрихкод"},
    {"model_code", "Код модели"},
    {"payment_type", "Тип оплаты"},
    {"sale_conditions", "Условия продажи"},
    {"shk_code", "ШК"},
    {"status", "Статус"},
    {"sticker_code", "ШК"},
    {"vendor_code", "Артикул продавца"},
    {"wb_item", "WB Товар"},
    {"user_sid", "ID Клиента (SID)"},
    {"buyer_sid", "ID Клиента (SID)"},
    {"track_id", "Трек номер"},
}};

// The declared size must follow the list: a surplus entry fails to compile, while a missing one
// leaves an entry with an empty key, which an empty lookup key would match.
// DELIVERED_STATUS_LABELS words some of these keys differently: "goods_received" is "Принят в ПВЗ"
// here and "Выдано клиенту" there.
inline constexpr std::array<VocabularyEntry, 22> STATUS_TRANSLATIONS{{
    {"needrepackaged", "Нужна переупаковка"},
    {"need_repackaged", "Нужна переупаковка"},
    {"in_transit", "В пути"},
    {"arrived", "Прибыл"},
    {"ready_for_pickup", "Готов к выдаче"},
    {"payment_by_card", "Оплачено"},
    {"payment_by_cash", "Оплата при получении"},
    {"paid", "Оплачено"},
    {"unpaid", "Не оплачено"},
    {"cancelled", "Отменено"},
    {"returned", "Возвращено"},
    {"delivered", "Выдано"},
    {"lost", "Утеряно"},
    {"true", "Да"},
    {"false", "Нет"},
    {"goods_recieved", "Принят в ПВЗ"},
    {"goods_received", "Принят в ПВЗ"},
    {"goods_ready", "Готов к выдаче"},
    {"goods_courier_received", "Принят курьером"},
    {"goods_status_written_off_from_pickpoint", "Списан с ПВЗ"},
    {"goods_declined", "Отклонён"},
    {"goods_return_after_received", "Возврат после получения"},
}};

// Labels of the status column of the issued-goods section.
inline constexpr std::array<VocabularyEntry, 4> DELIVERED_STATUS_LABELS{{
    {"goods_recieved", "Выдано клиенту"},
    {"goods_received", "Выдано клиенту"},
    {"goods_courier_received", "Выдано курьером"},
    {"goods_status_written_off_from_pickpoint", "Списан с ПВЗ"},
}};

// The label of `key` exactly as given (no case folding, no trimming); no value when absent.
template <std::size_t N>
std::optional<QString> vocabulary_label(const std::array<VocabularyEntry, N>& table, const QString& key) {
  // The bytes stay in a named variable because `wanted` only points into them; a view of a
  // temporary would dangle before the loop starts.
  const QByteArray utf8 = key.toUtf8();
  const std::string_view wanted(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  // The first match wins, so a second entry with the same key would never be reached.
  for (const VocabularyEntry& entry : table) {
    if (entry.key == wanted) return QString::fromUtf8(entry.label.data(), static_cast<qsizetype>(entry.label.size()));
  }
  // Absence is kept apart from an empty label so that the caller can choose the fallback;
  // monitor_label, for one, shows the raw name.
  return std::nullopt;
}

}  // namespace velkano::data
