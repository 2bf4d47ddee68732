#include "app/data/loader/table_loader.h"

#include "app/data/db/errors.h"
#include "app/data/db/readonly_db.h"
#include "app/data/db/schema.h"
#include "app/data/loader/sections.h"

namespace velkano::data {

LoadedTable load_table_data(const QString& table, const QString& db_uri, const QDateTime& now) {
  try {
    const db::ReadOnlyConnection conn = db::open_readonly_db(db_uri);
    // A load reads several tables more than once (chunked look-ups); a page cache that holds them
    // saves re-reading the file. The connection lives only for this load.
    conn.exec(QStringLiteral("PRAGMA cache_size = -32768"));
    const auto schema = db::get_database_schema(conn, db_uri);
    const loader::LoadContext ctx{conn, *schema, now.isValid() ? now : QDateTime::currentDateTime()};
    if (table == QLatin1String(ACTION_WAREHOUSE_BUYERS)) return loader::load_warehouse(ctx);
    if (table == QLatin1String(GOODS_ON_WAY)) return loader::load_on_way(ctx);
    if (table == QLatin1String(GOODS_NOT_IN_PICKPOINT)) return loader::load_issued(ctx);
    return loader::load_failure_payload(QStringLiteral("unknown table section: ") + table);
  } catch (const db::DatabaseError& e) {
    return loader::load_failure_payload(QString::fromUtf8(e.what()), e.transient());
  } catch (const std::exception& e) {
    return loader::load_failure_payload(QString::fromUtf8(e.what()));
  }
}

}  // namespace velkano::data
