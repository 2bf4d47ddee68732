/*
 * Picks one of three section loaders by key and runs it inside a single consistent read, handing
 * it the connection, the schema and one fixed moment. An unknown key is answered before the
 * database is opened. Standard exceptions from the read or the loader end here as payloads.
 */
#include "app/data/loader/table_loader.h"

#include "app/data/db/errors.h"
#include "app/data/db/consistent_read.h"
#include "app/data/db/schema.h"
#include "app/data/loader/sections.h"

namespace velkano::data {

LoadedTable load_table_data(const QString& table, const QString& db_uri, const QDateTime& now) {
  try {
    const bool known = table == QLatin1String(ACTION_WAREHOUSE_BUYERS) || table == QLatin1String(GOODS_ON_WAY) ||
                       table == QLatin1String(GOODS_NOT_IN_PICKPOINT);
    if (!known) return loader::load_failure_payload(QStringLiteral("unknown table section: ") + table);
    // Settled before the read starts, so the whole load measures its cut-offs from one moment.
    const QDateTime at = now.isValid() ? now : QDateTime::currentDateTime();
    return db::consistent_read(db_uri, [&](const db::ReadOnlyConnection& conn) {
      // A load reads several tables more than once (chunked look-ups); a page cache that holds
      // them saves re-reading the file. The connection lives only for this load.
      conn.exec(QStringLiteral("PRAGMA cache_size = -32768"));
      const auto schema = db::get_database_schema(conn, db_uri);
      const loader::LoadContext ctx{conn, *schema, at};
      if (table == QLatin1String(ACTION_WAREHOUSE_BUYERS)) return loader::load_warehouse(ctx);
      if (table == QLatin1String(GOODS_ON_WAY)) return loader::load_on_way(ctx);
      // Needs no test of its own: the check at the top leaves only GOODS_NOT_IN_PICKPOINT.
      return loader::load_issued(ctx);
    });
  } catch (const db::DatabaseError& e) {
    // Only a DatabaseError can say that the failure is passing, hence its own handler.
    if (e.transient()) return loader::ru_zadar_writing_payload();
    return loader::load_failure_payload(QString::fromUtf8(e.what()));
  } catch (const std::exception& e) {
    return loader::load_failure_payload(QString::fromUtf8(e.what()));
  }
}

}  // namespace velkano::data
