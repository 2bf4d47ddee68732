#pragma once

#include "app/data/db/connection.h"
#include "app/data/db/sql_value.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Builds RU Zadar databases for tests, benchmarks and the demo: every table and column the program
// reads, in the schema versions RU Zadar has had, with values stored the way RU Zadar stores them
// (loosely typed prices, percent-encoded and base64 texts, "eBY.i" codes, product JSON with
// different name keys, Unix times in seconds and in milliseconds, ISO texts, upper-case status
// words, "0" and NULL ids, Cyrillic everywhere), dated relative to a given "now".
//
// Rows are given by field name (the current RU Zadar column names, see the table list below);
// each schema variant writes a field into the column(s) that carry it there (`cell` goes to
// `place` and `cell` in the current schema, to `cell` in the older one) and drops fields it has
// no column for. `insert_raw` writes columns by their real names instead.
//
// Tables (logical name: fields):
//   goods_in_pick_dudov: item_uid, cell, shk, ean, ext_barcode, scanned_code, encoded_scanned_code,
//                        info, price, vendor_code, payment_type_value, status, buyer_id, buyer_sid,
//                        accepted_at
//   goods_on_way:        item_uid, shk, buyer_sid, info, is_paid, payment_type, price,
//                        vendor_code, status, status_updated
//   goods_not_in_pickpoint: goods_uid, action_at, status, buyer_sid
//   buyers:              buyer_sid, mobile, name
//   local_storage_table: key, value
//   returns:             goods_uid, is_written_off, created_at   (returned_goods / return_goods)
//   deliveries:          goods_uid, delivered_at, delivered_at_text
//                        (delivered_orders_goods / delivered_goods)
//   goods_for_actualization: item_uid, goods_uid
//   sticker pool:        goods_uid, sticker_code          (a table name with a blank)
//   surpluses:           goods_uid, found_at
//   employee_events:     event, created_at, payload       (filler without goods ids)
namespace velkano::test_support {

using db::SqlValue;
using FixtureRow = std::map<QString, SqlValue>;

enum class SchemaVariant {
  Current,    // place + cell, shk_code, buyer_sid, mobile, status, payment_type_value, is_paid
  Legacy,     // cell, barcode, user_id / user_sid, phone, state, payment_type, model_code, sku
  Sparse,     // only the key columns; no buyers, issued goods, pickup point, returns or deliveries
  Broken,     // goods without any cell column, goods on the way without any column the program
              // shows, issued goods without goods_uid and time, buyers without an id column, the
              // pickup point stored as a JSON list
  Tableless,  // none of RU Zadar's goods, client or storage tables; only the filler events
};

enum class JournalMode {
  Rollback,  // RU Zadar's default: a "-journal" file exists only while it writes
  Wal,       // write-ahead log; committed rows stay in "-wal" until a checkpoint
};

// How much data `populate` writes. The demo point and the unit tests use the defaults; the
// benchmarks scale goods up to 100k.
struct FixtureScale {
  int goods_in_point = 120;  // goods waiting in the point (status GOODS_READY)
  int clients = 40;
  int cells = 30;
  int goods_on_way = 60;
  int issued = 150;  // goods issued over `issued_days` days
  int issued_days = 14;
  int events = 0;  // filler rows of employee_events (to grow the file)
  int event_payload_bytes = 200;
};

// What `populate` wrote, for assertions.
struct PopulatedFacts {
  int goods_ready = 0;
  int goods_on_way = 0;
  int issued = 0;
  QStringList client_sids;
};

class FixtureDb final {
 public:
  // Creates a new database at `path` (an existing file and its companions are replaced), with
  // the tables of `variant`. `now` (default: the current time) dates every generated value.
  // The goods-id and client-id columns get the indexes RU Zadar keeps on them unless
  // `indexes` is false (a database that has none, for the slow paths).
  explicit FixtureDb(const QString& path, SchemaVariant variant = SchemaVariant::Current,
                     JournalMode journal = JournalMode::Rollback, QDateTime now = {}, bool indexes = true);
  ~FixtureDb();
  FixtureDb(const FixtureDb&) = delete;
  FixtureDb& operator=(const FixtureDb&) = delete;

  const QString& path() const noexcept { return path_; }
  SchemaVariant variant() const noexcept { return variant_; }
  const QDateTime& now() const noexcept { return now_; }
  // The real name of a logical table in this variant; empty when the variant lacks it.
  QString table_name(const QString& logical) const;

  // Inserts one row; fields the table lacks are dropped. Returns the row id (0 when the variant
  // has no such table). Each call commits at once unless a transaction was begun.
  std::int64_t insert(const QString& logical_table, const FixtureRow& row);
  std::int64_t insert_raw(const QString& table, const FixtureRow& columns);
  void exec(const QString& sql);
  void begin();
  void commit();

  // Realistic contents: clients, cells, goods in the point, goods on the way (some declined,
  // some too old, some already received), two weeks of issued goods in seconds and in
  // milliseconds, returns, deliveries and the pickup point's record. Reproducible per seed.
  PopulatedFacts populate(const FixtureScale& scale = {}, std::uint32_t seed = 1);

  // The pickup point's record under `pickDudov`, as JSON text; `wrapped` stores it as a JSON string
  // that holds the JSON text (as some RU Zadar versions do).
  void set_pickpoint(const QString& json, bool wrapped = false);

  // Adds a column (the schema version changes), as a RU Zadar update does.
  void add_column(const QString& table, const QString& column);

  // WAL only: the commits so far stay in "-wal" (no automatic checkpoint, none on close).
  void keep_wal_uncheckpointed();
  void checkpoint();

  // Closes the writer's connection (also done by the destructor).
  void close();
  db::Connection& connection();

 private:
  QString path_;
  SchemaVariant variant_;
  JournalMode journal_;
  QDateTime now_;
  std::unique_ptr<db::Connection> conn_;
};

// ---- Time ---------------------------------------------------------------------------------------

// Unix seconds / milliseconds of `now` shifted back by days and hours.
std::int64_t seconds_before(const QDateTime& now, double days);
std::int64_t ms_before(const QDateTime& now, double days);
// The local time as RU Zadar writes `status_updated`: "YYYY-MM-DDTHH:MM:SS.mmm".
QString iso_local(const QDateTime& time);

// ---- RU Zadar writing ---------------------------------------------------------------------------

// RU Zadar in the middle of a write in rollback-journal mode: an open write transaction that has
// changed a page, so a non-empty "-journal" lies beside the file until the object ends (the
// change is rolled back then).
class HeldWrite final {
 public:
  explicit HeldWrite(const QString& path);
  ~HeldWrite();
  HeldWrite(const HeldWrite&) = delete;
  HeldWrite& operator=(const HeldWrite&) = delete;

 private:
  std::unique_ptr<db::Connection> conn_;
};

// A "-journal" beside the file with the given size (0: the empty journal RU Zadar leaves in
// truncate mode; above 0: junk of that length, a write in progress as far as the size tells).
void write_journal_file(const QString& db_path, int size);

// A second writer on an existing database, committing rows while the program reads.
class FixtureWriter final {
 public:
  explicit FixtureWriter(const QString& path);
  ~FixtureWriter();
  FixtureWriter(const FixtureWriter&) = delete;
  FixtureWriter& operator=(const FixtureWriter&) = delete;
  // Inserts and commits a row of raw columns; throws the database error when the file is locked.
  std::int64_t insert_raw(const QString& table, const FixtureRow& columns);
  // Checkpoints a write-ahead log into the file and truncates the log to 0 bytes, leaving it beside
  // the file while this writer stays open; throws when a reader kept the checkpoint from ending.
  void empty_log();

 private:
  std::unique_ptr<db::Connection> conn_;
};

// Damages the file so that SQLite's quick_check fails while the file still opens and copies:
// the first two cells of a table leaf page swap places (rows out of order).
void corrupt_row_order(const QString& db_path);

// A file of `size` random bytes (reproducible per seed) at `path`, replacing what was there: a
// file where RU Zadar's database should be that is no database at all.
void write_noise_file(const QString& path, int size, std::uint32_t seed);

// ---- Values as RU Zadar stores them ----------------------------------------------------------

// The 8-character base64 text of a WB sticker for `number` (five bytes big-endian and a check
// byte of two Verhoeff digits).
QString sticker_text(std::uint64_t number);
QString percent_encoded(const QString& text);
QString base64_text(const QString& text);
// Product JSON under one of the name keys ("name", "product_name", "title", "subject_name",
// "название"), with brand and colour.
QString product_json(const QString& name_key, const QString& name, const QString& brand = {},
                     const QString& color = {});

}  // namespace velkano::test_support
