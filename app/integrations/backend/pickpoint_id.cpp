/*
 * Turns the pickup point's record into the checked id text that a request carries. The record
 * comes from the given reader, or from the live database when the reader is empty, and is read
 * under a guard, so a failed read and an absent record end in the same 403.
 */
#include "app/integrations/backend/pickpoint_id.h"

#include "app/config/config.h"
#include "app/data/decoding.h"
#include "app/integrations/backend/backend_error.h"

namespace velkano::backend {

namespace {

// An empty text passes, so current_pickpoint_id rules that out first.
bool ascii_digits(const QString& text) {
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return true;
}

std::optional<data::PickpointInfo> read_guarded(const PickpointReader& reader) {
  try {
    return reader ? reader() : read_live_pickpoint();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<data::PickpointInfo> read_live_pickpoint() {
  return data::get_pickpoint_info(config::get_db_uri(config::DB_PATH()));
}

QString current_pickpoint_id(const PickpointReader& reader) {
  const std::optional<data::PickpointInfo> record = read_guarded(reader);
  QString id;
  if (record) id = data::json_text(data::json_truthy(record->external_id) ? record->external_id : record->id).trimmed();
  if (id.isEmpty()) throw BackendApiError::raised_here(QString::fromUtf8(PICKPOINT_MISSING_MESSAGE), 403);
  if (id.size() > 64 || !ascii_digits(id)) {
    throw BackendApiError::raised_here(QString::fromUtf8(PICKPOINT_INVALID_MESSAGE), 403);
  }
  return id;
}

}  // namespace velkano::backend
