#include "app/data/pickpoint.h"

#include "app/data/db/errors.h"
#include "app/data/db/consistent_read.h"
#include "app/data/decoding.h"
#include "app/data/json_limits.h"

#include <QStringList>

namespace velkano::data {

namespace {

// The member read in place (no copy of its tree); null when missing.
const nlohmann::json& field(const nlohmann::json& object, const char* key) {
  static const nlohmann::json missing;
  const auto it = object.find(key);
  return it == object.end() ? missing : *it;
}

}  // namespace

std::optional<PickpointInfo> get_pickpoint_info_from_connection(const db::Connection& conn) {
  std::vector<db::SqlRow> rows;
  try {
    rows = conn.query(QStringLiteral("SELECT value FROM local_storage_table WHERE key = 'pickDudov'"));
  } catch (const db::DatabaseError&) {
    return std::nullopt;
  }
  if (rows.empty() || rows.front().empty()) return std::nullopt;
  const db::SqlValue& stored = rows.front().front();
  if (db::is_null(stored) || db::value_text(stored).isEmpty()) return std::nullopt;

  nlohmann::json value;
  if (const auto* text = std::get_if<QString>(&stored)) {
    value = text->toStdString();
  } else if (const auto* i = std::get_if<std::int64_t>(&stored)) {
    value = *i;
  } else {
    return std::nullopt;
  }
  // RU Zadar may store the object as a JSON string inside a JSON string: decode at most twice.
  // A text nested too deep counts as broken JSON, as any other undecodable text.
  for (int round = 0; round < 2 && value.is_string(); ++round) {
    const std::string& text = value.get_ref<const std::string&>();
    auto parsed = parse_bounded_json<nlohmann::json>(text);
    if (parsed.is_discarded()) break;
    value = std::move(parsed);
  }
  if (!value.is_object()) return std::nullopt;

  PickpointInfo info;
  info.id = field(value, "id");
  info.external_id = field(value, "external_id");
  const nlohmann::json& name = field(value, "name");
  if (json_truthy(name)) info.address = json_text(name).trimmed();
  if (info.address.isEmpty()) {
    QStringList parts;
    for (const char* key : {"street", "house"}) {
      const nlohmann::json& part = field(value, key);
      if (json_truthy(part)) parts << json_text(part).trimmed();
    }
    info.address = parts.join(QLatin1Char(' ')).trimmed();
  }
  if (info.address.isEmpty()) info.address = QString::fromUtf8(UNKNOWN_ADDRESS);
  return info;
}

std::optional<PickpointInfo> get_pickpoint_info(const QString& db_uri) {
  try {
    return db::consistent_read(
        db_uri, [](const db::ReadOnlyConnection& conn) { return get_pickpoint_info_from_connection(conn); });
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace velkano::data
