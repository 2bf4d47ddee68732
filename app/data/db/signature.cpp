/*
 * Builds a change signature from modification time and size; an unreadable "-wal" companion counts
 * as (0, 0), so its appearance with content changes the database's signature too.
 */
#include "app/data/db/signature.h"

#include "app/config/config.h"
#include "app/platform/file_status.h"

namespace velkano::db {

FileSignature file_signature(const QString& path) {
  const auto status = platform::file_status(path.toStdString());
  if (!status) return {};
  return {status->modified_ns, status->size};
}

DatabaseSignature database_signature(const QString& path) {
  const QString file = path.isEmpty() ? config::ACTIVE_DB_PATH() : path;
  return {file_signature(file), file_signature(file + QStringLiteral("-wal"))};
}

}  // namespace velkano::db
