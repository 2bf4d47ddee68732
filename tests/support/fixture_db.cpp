/*
 * Builds SQLite databases in several schema variants and fills, locks or damages them. One list of
 * table descriptions per variant drives both the creation of the tables and the mapping of field
 * names to columns, so a change to the list changes both. Rows from either writer class go through
 * one shared insert routine. A fixture opens its connection when built, drops it on close and
 * opens it again when next needed; the held write and the second writer have connections of their
 * own. The noise and cell-swapping functions work on the plain file, past SQLite.
 */
#include "tests/support/fixture_db.h"

#include "app/data/db/errors.h"
#include "app/data/db/schema.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <stdexcept>

namespace velkano::test_support {

namespace {

// The pointers refer to string literals, so copies of a column stay valid without owning anything.
struct Column {
  const char* name;
  const char* decl;   // declared type; "" keeps the stored kind (prices, ids, codes)
  const char* field;  // the builder's field it carries; nullptr: none
};

// `logical` is the name callers pass and is shared by the variants; `name` is the real name in the
// file, so `returns` leads to `returned_goods` in the current schema and to `return_goods` in the
// legacy one.
struct Table {
  const char* logical;
  const char* name;
  std::vector<Column> columns;
};

// Every table starts with an integer row id named `id`, as RU Zadar's tables do.
const Column kId{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", nullptr};

// Builds a fresh list on each call, so a pointer to one of its tables lives only as long as the
// caller's list. A logical name must not occur twice in a variant, since the lookup stops at the
// first match.
std::vector<Table> tables_of(SchemaVariant variant) {
  using V = SchemaVariant;
  std::vector<Table> t;
  switch (variant) {
    case V::Current:
      t.push_back({"goods_in_pick_dudov",
                   "goods_in_pick_dudov",
                   {kId,
                    {"item_uid", "TEXT", "item_uid"},
                    {"place", "", "cell"},
                    {"cell", "", "cell"},
                    {"shk_code", "", "shk"},
                    {"barcode", "TEXT", "ean"},
                    {"ext_barcode", "TEXT", "ext_barcode"},
                    {"scanned_code", "TEXT", "scanned_code"},
                    {"encoded_scanned_code", "TEXT", "encoded_scanned_code"},
                    {"info", "TEXT", "info"},
                    {"price", "", "price"},
                    {"vendor_code", "", "vendor_code"},
                    {"payment_type_value", "TEXT", "payment_type_value"},
                    {"status", "TEXT", "status"},
                    {"buyer_id", "INTEGER", "buyer_id"},
                    {"buyer_sid", "TEXT", "buyer_sid"},
                    {"acceptance_unix_timestamp", "INTEGER", "accepted_at"}}});
      t.push_back({"goods_on_way",
                   "goods_on_way",
                   {kId,
                    {"item_uid", "TEXT", "item_uid"},
                    {"shk_code", "", "shk"},
                    {"buyer_sid", "TEXT", "buyer_sid"},
                    {"info", "TEXT", "info"},
                    {"is_paid", "", "is_paid"},
                    {"price", "", "price"},
                    {"vendor_code", "", "vendor_code"},
                    {"status", "TEXT", "status"},
                    {"status_updated", "TEXT", "status_updated"}}});
      t.push_back({"goods_not_in_pickpoint",
                   "goods_not_in_pickpoint",
                   {kId,
                    {"goods_uid", "TEXT", "goods_uid"},
                    {"action_unix_timestamp", "INTEGER", "action_at"},
                    {"status", "TEXT", "status"},
                    {"buyer_sid", "TEXT", "buyer_sid"}}});
      // The client id is declared INTEGER here and TEXT in the goods tables: the text "123" is
      // stored as the number 123 in this table and stays text in those.
      t.push_back({"buyers",
                   "buyers",
                   {kId, {"buyer_sid", "INTEGER", "buyer_sid"}, {"mobile", "", "mobile"}, {"name", "TEXT", "name"}}});
      // The key is the primary key, which is what lets `set_pickpoint` replace an earlier record
      // instead of adding a second one.
      t.push_back({"local_storage_table",
                   "local_storage_table",
                   {{"key", "TEXT PRIMARY KEY", "key"}, {"value", "TEXT", "value"}}});
      t.push_back({"returns",
                   "returned_goods",
                   {kId,
                    {"goods_uid", "TEXT", "goods_uid"},
                    {"is_written_off", "INTEGER", "is_written_off"},
                    {"created", "INTEGER", "created_at"}}});
      t.push_back({"deliveries",
                   "delivered_orders_goods",
                   {kId, {"goods_uid", "TEXT", "goods_uid"}, {"delivery_unix_timestamp", "INTEGER", "delivered_at"}}});
      break;
    case V::Legacy:
      // `barcode` carries `shk` in this variant, while the current schema's `barcode` carries
      // `ean`; an `ean` given for this table is dropped.
      t.push_back({"goods_in_pick_dudov",
                   "goods_in_pick_dudov",
                   {kId,
                    {"item_uid", "TEXT", "item_uid"},
                    {"cell", "", "cell"},
                    {"barcode", "", "shk"},
                    {"info", "TEXT", "info"},
                    {"price", "", "price"},
                    {"model_code", "", "vendor_code"},
                    {"payment_type_value", "TEXT", "payment_type_value"},
                    {"state", "TEXT", "status"},
                    {"user_id", "INTEGER", "buyer_id"},
                    {"user_sid", "TEXT", "buyer_sid"},
                    {"acceptance_unix_timestamp", "INTEGER", "accepted_at"}}});
      // This `user_id` takes `buyer_sid` as text, whereas the goods table above fills its own
      // `user_id` from `buyer_id`.
      t.push_back({"goods_on_way",
                   "goods_on_way",
                   {kId,
                    {"item_uid", "TEXT", "item_uid"},
                    {"barcode", "", "shk"},
                    {"user_id", "TEXT", "buyer_sid"},
                    {"info", "TEXT", "info"},
                    {"payment_type", "TEXT", "payment_type"},
                    {"price", "", "price"},
                    {"sku", "", "vendor_code"},
                    {"status", "TEXT", "status"},
                    {"status_updated", "TEXT", "status_updated"}}});
      t.push_back({"goods_not_in_pickpoint",
                   "goods_not_in_pickpoint",
                   {kId,
                    {"goods_uid", "TEXT", "goods_uid"},
                    {"action_unix_timestamp", "INTEGER", "action_at"},
                    {"status", "TEXT", "status"},
                    {"user_sid", "TEXT", "buyer_sid"}}});
      t.push_back({"buyers",
                   "buyers",
                   {kId, {"user_sid", "INTEGER", "buyer_sid"}, {"phone", "", "mobile"}, {"name", "TEXT", "name"}}});
      t.push_back({"local_storage_table",
                   "local_storage_table",
                   {{"key", "TEXT PRIMARY KEY", "key"}, {"value", "TEXT", "value"}}});
      t.push_back(
          {"returns", "return_goods", {kId, {"goods_uid", "TEXT", "goods_uid"}, {"created", "INTEGER", "created_at"}}});
      // The column `delivered_at` is filled from `delivered_at_text`; a row that gives only the
      // field `delivered_at` leaves it NULL.
      t.push_back({"deliveries",
                   "delivered_goods",
                   {kId, {"item_uid", "TEXT", "goods_uid"}, {"delivered_at", "TEXT", "delivered_at_text"}}});
      break;
    case V::Sparse:
      t.push_back({"goods_in_pick_dudov",
                   "goods_in_pick_dudov",
                   {kId, {"item_uid", "TEXT", "item_uid"}, {"place", "", "cell"}, {"buyer_sid", "", "buyer_sid"}}});
      t.push_back({"goods_on_way",
                   "goods_on_way",
                   {kId, {"item_uid", "TEXT", "item_uid"}, {"shk_code", "", "shk"}, {"buyer_sid", "", "buyer_sid"}}});
      break;
    case V::Broken:
      t.push_back({"goods_in_pick_dudov",
                   "goods_in_pick_dudov",
                   {kId,
                    {"item_uid", "TEXT", "item_uid"},
                    {"shk_code", "", "shk"},
                    {"info", "TEXT", "info"},
                    {"price", "", "price"},
                    {"status", "TEXT", "status"},
                    {"buyer_sid", "", "buyer_sid"}}});
      t.push_back({"goods_on_way",
                   "goods_on_way",
                   {kId,
                    {"item_uid", "TEXT", "item_uid"},
                    {"status", "TEXT", "status"},
                    {"status_updated", "TEXT", "status_updated"}}});
      t.push_back({"goods_not_in_pickpoint",
                   "goods_not_in_pickpoint",
                   {kId, {"status", "TEXT", "status"}, {"buyer_sid", "", "buyer_sid"}}});
      // There is no `id` column here; SQLite still numbers the rows with its hidden rowid, and
      // `insert` returns that number.
      t.push_back({"buyers", "buyers", {{"mobile", "", "mobile"}, {"name", "TEXT", "name"}}});
      t.push_back({"local_storage_table",
                   "local_storage_table",
                   {{"key", "TEXT PRIMARY KEY", "key"}, {"value", "TEXT", "value"}}});
      break;
    case V::Tableless:
      break;
  }
  if (variant == V::Current || variant == V::Legacy) {
    // Tables that also know goods ids: the goods-on-the-way readers drop goods found here.
    t.push_back({"goods_for_actualization",
                 "goods_for_actualization",
                 {kId, {"item_uid", "TEXT", "item_uid"}, {"goods_uid", "TEXT", "goods_uid"}}});
    t.push_back({"sticker pool",
                 "sticker pool",
                 {kId, {"goods_uid", "TEXT", "goods_uid"}, {"sticker_code", "TEXT", "sticker_code"}}});
    t.push_back(
        {"surpluses", "surpluses", {kId, {"goods_uid", "TEXT", "goods_uid"}, {"found", "INTEGER", "found_at"}}});
  }
  // Added for every variant, the tableless one included; `HeldWrite` depends on this table being
  // there.
  t.push_back(
      {"employee_events",
       "employee_events",
       {kId, {"event", "TEXT", "event"}, {"created", "INTEGER", "created_at"}, {"payload", "TEXT", "payload"}}});
  return t;
}

// Compares exactly, case included, and gives nullptr when the variant lacks the table. The result
// points into `tables`, which must outlive it.
const Table* find_table(const std::vector<Table>& tables, const QString& logical) {
  for (const Table& t : tables) {
    if (logical == QLatin1String(t.logical)) return &t;
  }
  return nullptr;
}

// The companions have to go too: SQLite could otherwise play an old journal or write-ahead log
// into a new file of the same name. Removing a file that does not exist fails without harm, and
// the result is ignored.
void remove_database_files(const QString& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
}

// Without `create` a missing file is an error instead of a new empty database. NOMUTEX leaves out
// SQLite's lock around the connection, so two threads must not use one connection at the same
// time.
std::unique_ptr<db::Connection> open_writer(const QString& path, bool create) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  return std::make_unique<db::Connection>(db::Connection::open(path, flags));
}

// Names, marks and values grow in the same loop, so the nth mark belongs to the nth name. The map
// sorts by name: `item_uid` and `cell` give the columns (cell, item_uid) with VALUES (?, ?),
// whatever order the caller wrote them in.
std::int64_t insert_columns(db::Connection& conn, const QString& table, const FixtureRow& columns) {
  QStringList names;
  QStringList marks;
  std::vector<SqlValue> values;
  for (const auto& [name, value] : columns) {
    names << db::quote_identifier(name);
    marks << QStringLiteral("?");
    values.push_back(value);
  }
  // SQL has no form for an empty column list, so a row without columns is written with DEFAULT
  // VALUES. Names cannot be bound like values, hence the quoting; `sticker pool` would not parse
  // without it.
  const QString sql = names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(db::quote_identifier(table))
                                      : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                            .arg(db::quote_identifier(table), names.join(QStringLiteral(", ")),
                                                 marks.join(QStringLiteral(", ")));
  db::Statement stmt = conn.prepare(sql);
  stmt.bind_all(values);
  stmt.step();
  // SQLite keeps this number per connection, so it must be read before the next insert on the same
  // one.
  return sqlite3_last_insert_rowid(conn.handle());
}

}  // namespace

// An invalid `now`, which is what the default argument gives, becomes the current time. The old
// files are removed before the connection opens, as SQLite would otherwise open the old database.
FixtureDb::FixtureDb(const QString& path, SchemaVariant variant, JournalMode journal, QDateTime now, bool indexes)
    : path_(path), variant_(variant), journal_(journal), now_(now.isValid() ? now : QDateTime::currentDateTime()) {
  remove_database_files(path_);
  conn_ = open_writer(path_, true);
  // Has to precede BEGIN, because SQLite does not switch to or from WAL inside a transaction. WAL
  // mode is recorded in the file, so later connections find it set.
  conn_->exec(journal_ == JournalMode::Wal ? QStringLiteral("PRAGMA journal_mode = WAL")
                                           : QStringLiteral("PRAGMA journal_mode = DELETE"));
  // One transaction covers the whole schema, which saves a commit for each table and index.
  begin();
  for (const Table& table : tables_of(variant_)) {
    QStringList decls;
    for (const Column& c : table.columns) {
      QString decl = db::quote_identifier(QString::fromUtf8(c.name));
      // A column without a type has no affinity and keeps the text "0450" as it is, where INTEGER
      // would turn it into the number 450.
      if (*c.decl) decl += QLatin1Char(' ') + QString::fromUtf8(c.decl);
      decls << decl;
    }
    const QString name = QString::fromUtf8(table.name);
    conn_->exec(
        QStringLiteral("CREATE TABLE %1 (%2)").arg(db::quote_identifier(name), decls.join(QStringLiteral(", "))));
    if (!indexes) continue;
    for (const Column& c : table.columns) {
      const QString column = QString::fromUtf8(c.name);
      static const QStringList kIndexed{"item_uid", "goods_uid", "buyer_sid", "user_sid"};
      // Matches by real column name, so the legacy `user_id` of goods on the way gets no index
      // although it carries the client's id.
      if (!kIndexed.contains(column)) continue;
      // Index names are shared by the whole database, so the table's name is part of them:
      // `idx_goods_on_way_item_uid`.
      conn_->exec(QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                      .arg(db::quote_identifier(QStringLiteral("idx_%1_%2").arg(name, column)),
                           db::quote_identifier(name), db::quote_identifier(column)));
    }
  }
  commit();
}

FixtureDb::~FixtureDb() { close(); }

QString FixtureDb::table_name(const QString& logical) const {
  const auto tables = tables_of(variant_);
  const Table* t = find_table(tables, logical);
  return t ? QString::fromUtf8(t->name) : QString();
}

// Walks the table's columns, not the row's fields, so one field can fill two columns and an
// unknown one is dropped silently. With `cell` 7 and `ean` "x", the current goods table gets
// `place` 7, `cell` 7 and `barcode` "x"; the legacy one gets only `cell` 7. If nothing matches, a
// row of defaults is still inserted.
std::int64_t FixtureDb::insert(const QString& logical_table, const FixtureRow& row) {
  const auto tables = tables_of(variant_);
  const Table* table = find_table(tables, logical_table);
  if (!table) return 0;
  FixtureRow columns;
  for (const Column& c : table->columns) {
    // The row id has no field, so it is left out and SQLite assigns it.
    if (!c.field) continue;
    const auto it = row.find(QString::fromUtf8(c.field));
    if (it != row.end()) columns[QString::fromUtf8(c.name)] = it->second;
  }
  return insert_columns(connection(), QString::fromUtf8(table->name), columns);
}

// Nothing is mapped or dropped here: SQLite rejects a table or column that does not exist.
std::int64_t FixtureDb::insert_raw(const QString& table, const FixtureRow& columns) {
  return insert_columns(connection(), table, columns);
}

void FixtureDb::exec(const QString& sql) { connection().exec(sql); }
// A plain BEGIN takes no lock until the first statement that needs one. SQLite does not nest
// transactions, so each `begin` needs its `commit` before the next.
void FixtureDb::begin() { connection().exec(QStringLiteral("BEGIN")); }
void FixtureDb::commit() { connection().exec(QStringLiteral("COMMIT")); }

void FixtureDb::set_pickpoint(const QString& json, bool wrapped) {
  QString value = json;
  if (wrapped) {
    QString escaped = json;
    // Backslashes are doubled first; the other way round, those just put before the quotes would
    // be doubled too. {"id":"5"} ends up as "{\"id\":\"5\"}".
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    value = QLatin1Char('"') + escaped + QLatin1Char('"');
  }
  const QString table = table_name(QStringLiteral("local_storage_table"));
  // The lookup only tells whether the variant has the table; in the sparse and tableless ones the
  // call does nothing.
  if (table.isEmpty()) return;
  connection().query(QStringLiteral("INSERT OR REPLACE INTO local_storage_table (key, value) VALUES ('pickDudov', ?)"),
                     {value});
}

// `table` is the real name, not the logical one. Rows already in the table read NULL in the new
// column, which has no declared type.
void FixtureDb::add_column(const QString& table, const QString& column) {
  connection().exec(
      QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(db::quote_identifier(table), db::quote_identifier(column)));
}

// Both settings belong to the open connection, not to the file: after `close()` they are gone, and
// this must be called again. Without the second, closing the last connection would checkpoint the
// log and delete it.
void FixtureDb::keep_wal_uncheckpointed() {
  connection().exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
  int unused = 0;
  sqlite3_db_config(connection().handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &unused);
}

// Does nothing on a database in rollback-journal mode. A checkpoint held up by a reader is not
// reported here; `FixtureWriter::empty_log` checks for that.
void FixtureDb::checkpoint() { connection().exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); }

void FixtureDb::close() { conn_.reset(); }

// Opens the file again if `close()` dropped the connection, so the object stays usable. It must
// not create the file: a database removed in the meantime should not come back without tables.
db::Connection& FixtureDb::connection() {
  if (!conn_) conn_ = open_writer(path_, false);
  return *conn_;
}

// The journal mode is set before the transaction, since it cannot leave WAL inside one. IMMEDIATE
// takes the write lock at once, so a second writer is refused from here on while readers can still
// read.
HeldWrite::HeldWrite(const QString& path) : conn_(open_writer(path, false)) {
  conn_->exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
  conn_->exec(QStringLiteral("BEGIN IMMEDIATE"));
  // Changing a page writes its original content to the journal at once.
  conn_->exec(QStringLiteral("INSERT INTO employee_events (event, payload) VALUES ('held_write', 'in progress')"));
}

HeldWrite::~HeldWrite() {
  // An exception that left the destructor would end the process, so a failed rollback is
  // swallowed.
  try {
    conn_->exec(QStringLiteral("ROLLBACK"));
  } catch (const db::DatabaseError&) {
  }
}

// Truncating first makes the file exactly `size` bytes long whatever was there before; with 0 it
// stays empty.
void write_journal_file(const QString& db_path, int size) {
  QFile file(db_path + QStringLiteral("-journal"));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write the journal");
  file.write(QByteArray(size, '\x5a'));
}

void write_noise_file(const QString& path, int size, std::uint32_t seed) {
  QByteArray noise(size, '\0');
  QRandomGenerator generator(seed);
  // The bound is exclusive, so the values run from 0 to 255. They depend on the seed alone, and a
  // longer file with the same seed begins with the same bytes.
  for (char& byte : noise) byte = static_cast<char>(generator.bounded(256));
  QFile::remove(path);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(noise) != noise.size()) {
    throw std::runtime_error("cannot write the noise file");
  }
}

// Reads the file itself, so pages that are still only in a write-ahead log are not seen;
// checkpoint and close the database first. Only the two cell pointers change places, the row data
// stays where it is.
void corrupt_row_order(const QString& db_path) {
  QFile file(db_path);
  if (!file.open(QIODevice::ReadWrite)) throw std::runtime_error("cannot open the file to damage");
  QByteArray data = file.readAll();
  // `char` may be signed, and a byte such as 0x90 would then turn negative and spoil the numbers
  // put together below.
  const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(data[i]); };
  // The header holds the page size big-endian: 0x10 0x00 gives 4096. 65536 does not fit in two
  // bytes and is written as 1.
  int page_size = (byte(16) << 8) | byte(17);
  if (page_size == 1) page_size = 65536;
  // Starts at the second page, since the first begins with the file header and holds the schema.
  // The bound admits whole pages only.
  for (qsizetype page = 1; (page + 1) * page_size <= data.size(); ++page) {
    const qsizetype off = page * page_size;
    const int cells = (byte(off + 3) << 8) | byte(off + 4);
    // 0x0D marks a table leaf page, and its cell count is the two bytes at offset 3. Fewer than
    // two cells leave nothing to swap.
    if (byte(off) != 0x0D || cells < 2) continue;
    // On a leaf page the cell pointers start at offset 8, two bytes each and sorted by row id.
    // Swapping the first two puts row 2 before row 1.
    std::swap(data[off + 8], data[off + 10]);
    std::swap(data[off + 9], data[off + 11]);
    // Reading left the position at the end, where the write would append a second copy.
    file.seek(0);
    file.write(data);
    return;
  }
  throw std::runtime_error("no table leaf page with two cells to damage");
}

// Sets no journal mode, so it writes in whichever one the existing file has.
FixtureWriter::FixtureWriter(const QString& path) : conn_(open_writer(path, false)) {}
FixtureWriter::~FixtureWriter() = default;

std::int64_t FixtureWriter::insert_raw(const QString& table, const FixtureRow& columns) {
  return insert_columns(*conn_, table, columns);
}

void FixtureWriter::empty_log() {
  // One row: whether the checkpoint was kept from ending, the log's frames, the frames checkpointed.
  const auto result = conn_->query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  // The first column is 0 when the checkpoint ran to its end. A database that is not in WAL mode
  // also reports 0, so the call passes there without any log.
  if (result.empty() || std::get<std::int64_t>(result.front().front()) != 0) {
    throw std::runtime_error("the write-ahead log was not emptied");
  }
}

}  // namespace velkano::test_support
