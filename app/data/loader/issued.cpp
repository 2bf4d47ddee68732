// The section "Выданные": one row per item that left the point in the last 14 days, newest
// first, with the product record hidden at the end.
#include "app/data/db/connection.h"
#include "app/data/db/schema.h"
#include "app/data/decoding.h"
#include "app/data/loader/sections.h"
#include "app/data/local_time.h"
#include "app/data/vocabulary.h"

#include <sqlite3.h>

#include <string_view>

namespace velkano::data::loader {

namespace {

const QString kIssued = QStringLiteral("goods_not_in_pickpoint");
const QString kGoods = QStringLiteral("goods_in_pick_dudov");
// The order is a precedence: load_issued takes the first of these columns that holds a usable
// value.
const char* const kClientColumns[] = {"buyer_sid", "buyer_id", "user_sid", "user_id", "sid", "client_id"};

QString q(const QString& name) { return db::quote_identifier(name); }

QString header_of(const QString& column) {
  static const QHash<QString, QString> headers{{"action_unix_timestamp", "Дата выдачи"},
                                               {"info", "Описание"},
                                               {"price", "Цена"},
                                               {"cell", "Ячейка"},
                                               {"shk", "ШК"},
                                               {"status", "Статус"},
                                               {"client_id", "ID Клиента"}};
  return headers.value(column, advanced_translator(column));
}

QString status_text(const SqlValue& value) {
  // The label is looked up by the trimmed, lower-case text, so " Delivered " and "delivered" share
  // a key. Without a label, the translator gets the value as it was stored.
  const QString key = db::value_text(value).trimmed().toLower();
  return vocabulary_label(DELIVERED_STATUS_LABELS, key).value_or(advanced_translator(value));
}

// What a result column holds, by its name.
enum class Kind { Time, Info, Price, Cell, Shk, Status, Vendor, Client, Other };

// The keys are names in the query result, so they must match the AS aliases in load_issued. An
// unmatched name becomes Other and is shown as plain text.
Kind kind_of(const QString& column) {
  static const QHash<QString, Kind> kinds{{"action_unix_timestamp", Kind::Time},
                                          {"info", Kind::Info},
                                          {"price", Kind::Price},
                                          {"cell", Kind::Cell},
                                          {"shk", Kind::Shk},
                                          {"status", Kind::Status},
                                          {"_product_vendor_code", Kind::Vendor},
                                          {"client_id", Kind::Client}};
  return kinds.value(column, Kind::Other);
}

// True for NULL and for a value whose text without surrounding blanks is empty or "None": such a
// cell shows the empty text. Texts are judged on their bytes where the ASCII ends decide it.
bool shows_nothing(const db::Statement& stmt, int column) {
  const int type = stmt.column_type(column);
  if (type == SQLITE_NULL) return true;
  // Numbers never count as nothing here, not even 0; what a zero shows is left to the decoder of
  // its column.
  if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return false;
  if (type == SQLITE_TEXT) {
    const std::string_view utf8 = stmt.column_utf8(column);
    auto blank = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
    std::size_t begin = 0;
    std::size_t end = utf8.size();
    while (begin < end && blank(utf8[begin])) ++begin;
    while (end > begin && blank(utf8[end - 1])) --end;
    if (begin == end) return true;
    // With ASCII characters at both ends nothing is left to trim, so the bytes can be compared
    // directly. Otherwise a Unicode blank such as U+00A0 may stand there, and the QString way
    // below must decide.
    if (static_cast<unsigned char>(utf8[begin]) < 0x80 && static_cast<unsigned char>(utf8[end - 1]) < 0x80) {
      return utf8.substr(begin, end - begin) == "None";
    }
  }
  const QString text = db::value_text(stmt.column(column)).trimmed();
  return text.isEmpty() || text == QLatin1String("None");
}

QString delivery_time(const db::Statement& stmt, int column, LocalMinuteTexts& times) {
  if (stmt.column_type(column) == SQLITE_INTEGER) {
    const std::int64_t n = stmt.column_int64(column);
    // An integer beyond 10^10 in either direction is taken as milliseconds, a smaller one as
    // seconds: 1700000000 becomes 1700000000000.
    return times.of_msecs((n > 10000000000LL || n < -10000000000LL) ? n : n * 1000);
  }
  return format_delivery_timestamp(stmt.column(column), times);
}

}  // namespace

// Builds the query from the columns this database has, then lets the result's column names drive
// the rest: each name gives a Kind, and the Kind picks the header, the decoder and the field of
// the product record. Headers and row cells are made by two separate loops that must skip and add
// the same columns. Phones are filled in last.
LoadedTable load_issued(const LoadContext& ctx) {
  const auto& gnp = ctx.schema.columns(kIssued);
  const auto& gip = ctx.schema.columns(kGoods);
  // Without both join keys the goods table is left out: only the time and, if present, the status
  // are selected, so there is no client column and no phone.
  const bool joinable = gnp.count(QStringLiteral("goods_uid")) && gip.count(QStringLiteral("item_uid"));
  const bool has_time = gnp.count(QStringLiteral("action_unix_timestamp")) > 0;
  const QString time = QStringLiteral("gnp.") + q(QStringLiteral("action_unix_timestamp"));

  // The NULL column keeps the issue date as the first column of the table, with empty cells, when
  // the time is not stored.
  QStringList select{has_time ? time : QStringLiteral("NULL AS action_unix_timestamp")};
  if (joinable) {
    // The first name found wins, and the alias hides which one it was, so kind_of needs to know
    // only "cell".
    const QString cell = ctx.schema.first_column(kGoods, {"place", "cell"});
    const QString shk = ctx.schema.first_column(kGoods, {"shk_code", "barcode"});
    const QString vendor = ctx.schema.first_column(kGoods, {"vendor_code", "model_code"});
    if (gip.count(QStringLiteral("info"))) select << QStringLiteral("gip.") + q(QStringLiteral("info"));
    if (gip.count(QStringLiteral("price"))) select << QStringLiteral("gip.") + q(QStringLiteral("price"));
    if (!cell.isEmpty()) select << QStringLiteral("gip.%1 AS cell").arg(q(cell));
    if (!shk.isEmpty()) select << QStringLiteral("gip.%1 AS shk").arg(q(shk));
    if (gnp.count(QStringLiteral("status"))) select << QStringLiteral("gnp.") + q(QStringLiteral("status"));
    if (!vendor.isEmpty()) select << QStringLiteral("gip.%1 AS _product_vendor_code").arg(q(vendor));
    QStringList sources;
    // Columns of the issued table go in before those of the goods table, so the client recorded
    // with the issue takes precedence.
    for (const char* name : kClientColumns) {
      if (gnp.count(QString::fromUtf8(name))) sources << QStringLiteral("gnp.") + q(QString::fromUtf8(name));
    }
    for (const char* name : kClientColumns) {
      if (gip.count(QString::fromUtf8(name))) sources << QStringLiteral("gip.") + q(QString::fromUtf8(name));
    }
    if (!sources.isEmpty()) {
      QStringList terms;
      // Each source is trimmed, and an empty text or '0' becomes NULL so that COALESCE passes on
      // to the next. Sources holding ' 0 ' and 55 give '55'. The final '' covers rows with no
      // client and also gives COALESCE the second argument SQLite requires when there is one
      // source.
      for (const QString& s : sources)
        terms << QStringLiteral("NULLIF(NULLIF(TRIM(CAST(%1 AS TEXT)), ''), '0')").arg(s);
      select << QStringLiteral("COALESCE(%1, '') AS client_id").arg(terms.join(QStringLiteral(", ")));
    }
  } else if (gnp.count(QStringLiteral("status"))) {
    select << QStringLiteral("gnp.") + q(QStringLiteral("status"));
  }
  QString sql = QStringLiteral("SELECT %1 FROM %2 gnp").arg(select.join(QStringLiteral(", ")), q(kIssued));
  if (joinable) {
    // The LEFT JOIN keeps issued items that have no goods record; their goods columns arrive as
    // NULL and show empty cells.
    sql += QStringLiteral(" LEFT JOIN %1 gip ON gnp.%2 = gip.%3")
               .arg(q(kGoods), q(QStringLiteral("goods_uid")), q(QStringLiteral("item_uid")));
  }
  std::vector<SqlValue> params;
  if (has_time) {
    // Both the cut-off and the order use the time normalised to milliseconds: ordering by the raw
    // value would put every millisecond time before every time in seconds.
    const QString ms = issued_time_ms_sql(time);
    // An item exactly at the cut-off is kept, while a NULL time fails the comparison and is
    // dropped. Without a time column neither the filter nor the order applies.
    sql += QStringLiteral(" WHERE %1 >= ? ORDER BY %1 DESC").arg(ms);
    params.emplace_back(issued_cutoff_ms(ctx.now));
  }

  db::Statement stmt = ctx.conn.prepare(sql);
  stmt.bind_all(params);
  std::vector<QString> columns;
  std::vector<Kind> kinds;
  for (int c = 0; c < stmt.column_count(); ++c) {
    columns.push_back(stmt.column_name(c));
    kinds.push_back(kind_of(columns.back()));
  }
  const int client_at = [&] {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] == Kind::Client) return static_cast<int>(i);
    }
    return -1;
  }();
  // Settled before any row is read, because the headers and each row must reserve the phone's
  // place.
  const bool with_phone = client_at >= 0 && phone_lookup_possible(ctx.schema);

  LoadedTable out;
  int phone_cell = -1;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // The vendor code goes only into the product record, so it gets neither a header here nor a
    // cell in the row loop.
    if (kinds[c] == Kind::Vendor) continue;
    out.headers.push_back(header_of(columns[c]));
    if (kinds[c] == Kind::Client && with_phone) {
      // The size before the push is the index of the phone header. With seven visible columns
      // ending in the client, that is 7, and the hidden record follows at 8.
      phone_cell = static_cast<int>(out.headers.size());
      out.headers.push_back(QStringLiteral("Телефон"));
    }
  }
  out.headers.push_back(QStringLiteral("_hidden_product"));

  // Rows are made as they arrive; the phone cell (and the record's phone) is filled in once
  // the phone lookup over every row's client id has run.
  static const QString source = QString::fromUtf8(GOODS_NOT_IN_PICKPOINT);
  LocalMinuteTexts times;
  SharedTexts texts;
  ValueMemo cells(&smart_decode);
  ValueMemo statuses(&status_text);
  while (stmt.step()) {
    TableRow row;
    row.reserve(out.headers.size());
    ProductMeta meta;
    meta.name = unknown_product_text();
    meta.source = source;
    meta.date = QString();
    meta.cell = QString();
    meta.status = QString();
    for (int c = 0; c < static_cast<int>(kinds.size()); ++c) {
      const Kind kind = kinds[static_cast<std::size_t>(c)];
      if (kind == Kind::Vendor) {
        meta.vendor_code = smart_decode_at(stmt, c).trimmed();
        continue;
      }
      if (kind == Kind::Client) {
        meta.client_id = smart_decode_at(stmt, c).trimmed();
        row.emplace_back(meta.client_id);
        // An empty cell holds the phone's place, so that later cells stay under their headers
        // until fill_phones writes the number.
        if (with_phone) row.emplace_back(QString());
        continue;
      }
      QString text;
      // Skipping the decoders leaves the text empty, so a stored "None" does not reach the table
      // as a word.
      if (!shows_nothing(stmt, c)) {
        switch (kind) {
          case Kind::Time:
            text = delivery_time(stmt, c, times);
            break;
          case Kind::Info:
            text = product_name_at(stmt, c, texts);
            break;
          case Kind::Price:
            text = price_cell(stmt, c, texts);
            break;
          case Kind::Cell:
            text = cells.of(stmt, c);
            break;
          case Kind::Shk:
            text = smart_decode_at(stmt, c);
            break;
          case Kind::Status:
            text = statuses.of(stmt, c);
            break;
          default:
            text = value_text(stmt, c);
            break;
        }
      }
      // The record takes the same text as the visible cell, an empty one included, so the two
      // agree.
      switch (kind) {
        case Kind::Time:
          meta.date = text;
          break;
        case Kind::Info:
          meta.name = text;
          break;
        case Kind::Price:
          meta.price = text;
          break;
        case Kind::Cell:
          meta.cell = text;
          break;
        case Kind::Shk:
          meta.shk = text;
          break;
        case Kind::Status:
          meta.status = text;
          break;
        default:
          break;
      }
      // The move comes after the record has taken its copy; the text must not be read past this
      // line.
      row.emplace_back(std::move(text));
    }
    // The record must be the last cell, because fill_phones finds it through row.back().
    row.emplace_back(std::move(meta));
    out.rows.push_back(std::move(row));
  }

  // `phone_cell` is valid here: `with_phone` requires a client column, and the header loop sets
  // the index on reaching it.
  if (with_phone) fill_phones(ctx, out.rows, static_cast<std::size_t>(phone_cell));
  return out;
}

}  // namespace velkano::data::loader
