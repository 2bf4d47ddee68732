#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

// The pickup point's own record, kept by RU Zadar in `local_storage_table` under the key
// `pickDudov` (a JSON object, sometimes stored as a JSON string that holds the JSON text).
namespace velkano::db {
class Connection;
}

namespace velkano::data {

inline constexpr char UNKNOWN_ADDRESS[] = "Адрес неизвестен";

struct PickpointInfo {
  nlohmann::json id;           // as stored; null when missing
  nlohmann::json external_id;  // as stored; null when missing
  QString address;             // the point's name, else street and house, else UNKNOWN_ADDRESS
};

// Reads the record on an open read-only connection. No value when the entry is missing, empty,
// not a JSON object, or the table cannot be read. Never throws.
std::optional<PickpointInfo> get_pickpoint_info_from_connection(const db::Connection& conn);

// Opens `db_uri` (empty: DB_URI) read-only with the default time-out and reads the record. The
// server client passes the live file's address (get_db_uri(DB_PATH())). Never throws.
std::optional<PickpointInfo> get_pickpoint_info(const QString& db_uri = {});

}  // namespace velkano::data
