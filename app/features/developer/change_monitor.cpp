/*
 * Detects what changed in a database between two polls by comparing the row count and highest
 * rowid of each table. snapshot_counts() takes the starting figures; poll_changes() returns early
 * while the file signature is unchanged, and otherwise lets read_changes() turn the differences
 * into coloured HTML lines. No state is kept here: the caller passes the state and signature of
 * one result into the next poll. A table that fails to read is passed over without stopping the
 * others.
 */
#include "app/features/developer/change_monitor.h"

#include "app/data/db/consistent_read.h"
#include "app/data/db/readonly_uri.h"
#include "app/data/db/schema.h"
#include "app/data/decoding.h"
#include "app/data/vocabulary.h"

#include <QStringList>

#include <exception>

namespace velkano::developer {

namespace {

using db::quote_identifier;

TableFigures read_figures(const db::Connection& conn, const QString& table) {
  // MAX(rowid) is NULL for an empty table; COALESCE makes it 0, so the first row inserted later
  // counts as growth.
  const auto rows =
      conn.query(QStringLiteral("SELECT COUNT(*), COALESCE(MAX(rowid), 0) FROM %1").arg(quote_identifier(table)));
  TableFigures f;
  if (!rows.empty()) {
    if (const auto* c = std::get_if<std::int64_t>(&rows[0][0])) f.count = *c;
    if (const auto* m = std::get_if<std::int64_t>(&rows[0][1])) f.max_rowid = *m;
  }
  return f;
}

// The columns of `table` in table order.
std::vector<QString> column_names(const db::Connection& conn, const QString& table) {
  std::vector<QString> names;
  for (const auto& row : conn.query(QStringLiteral("PRAGMA table_info(%1)").arg(quote_identifier(table)))) {
    // In a table_info row, field 0 is the column's position and field 1 its name.
    if (row.size() > 1) names.push_back(db::value_text(row[1]));
  }
  return names;
}

// Escapes the text itself, so callers pass it raw; text escaped beforehand would show its
// entities.
QString bold(const QString& text) { return QStringLiteral("<b>") + text.toHtmlEscaped() + QStringLiteral("</b>"); }

PollResult read_changes(const db::ReadOnlyConnection& conn, const QString& db_uri, const MonitorState& state) {
  PollResult out;
  // Starting from the old state means that a table which throws below keeps its earlier figures
  // and is compared with them again next time.
  out.state = state;
  const auto schema = db::get_database_schema(conn, db_uri);
  for (const auto& [table, schema_columns] : schema->tables) {
    try {
      const TableFigures now = read_figures(conn, table);
      const QString label = monitor_label(table);
      const auto known = state.find(table);
      // Lines are gathered per table and handed over only once the table is finished. A failure
      // halfway therefore leaves neither partial lines nor advanced figures, and the next poll
      // does not report a row twice.
      std::vector<MonitorEvent> events;
      // A table seen for the first time gives one line with its count; the rows already in it are
      // not listed.
      if (known == state.end()) {
        events.push_back(
            {QStringLiteral("Новый источник данных: %1 (%2 записей)").arg(label.toHtmlEscaped()).arg(now.count),
             QStringLiteral("#0A84FF")});
        out.events.insert(out.events.end(), events.begin(), events.end());
        out.state[table] = now;
        continue;
      }
      const TableFigures old = known->second;
      // Only rowids above the old maximum count as new rows, so an edit that keeps the rowid gives
      // no line.
      if (now.max_rowid > old.max_rowid) {
        std::vector<QString> columns;
        for (const QString& name : column_names(conn, table)) {
          if (name.startsWith(QLatin1String("_hidden"))) continue;
          if (table == QLatin1String(kPrivateTable) && name != QLatin1String("key")) continue;  // never the values
          columns.push_back(name);
        }
        // With no column left to show, the SELECT would have an empty list and fail; the figures
        // still move on below.
        if (!columns.empty()) {
          QStringList select;
          for (const QString& c : columns) {
            // Long values are cut inside SQLite, so a huge cell is never fetched whole. Short
            // values keep their type, and NULL stays NULL because its length comparison is not
            // true and falls to ELSE.
            select << QStringLiteral("CASE WHEN length(%1) > %2 THEN substr(%1, 1, %2) ELSE %1 END")
                          .arg(quote_identifier(c))
                          .arg(kValueReadLimit);
          }
          const auto rows = conn.query(QStringLiteral("SELECT %1 FROM %2 WHERE rowid > ? ORDER BY rowid LIMIT %3")
                                           .arg(select.join(QStringLiteral(", ")), quote_identifier(table))
                                           .arg(kNewRowLimit),
                                       {db::SqlValue(old.max_rowid)});
          for (std::size_t r = 0; r < rows.size() && r < static_cast<std::size_t>(kNewRowLines); ++r) {
            std::vector<QString> values;
            // NULL becomes a null string, which format_row_values() leaves out.
            for (const auto& v : rows[r]) values.push_back(db::is_null(v) ? QString() : db::value_text(v));
            events.push_back({bold(QStringLiteral("+ ") + label) + QStringLiteral(" → ") +
                                  format_row_values(table, columns, values).toHtmlEscaped(),
                              QStringLiteral("#34C759")});
          }
          // A result that fills the LIMIT calls for a summary line. Its number comes from the
          // rowid span: were kNewRowLines 5, a rise from 100 to 150 would give 45.
          if (rows.size() == static_cast<std::size_t>(kNewRowLimit)) {
            const std::int64_t more = std::max<std::int64_t>(1, now.max_rowid - old.max_rowid - kNewRowLines);
            events.push_back(
                {QStringLiteral("  ... и ещё не менее %1 записей в %2").arg(more).arg(label.toHtmlEscaped()),
                 QStringLiteral("#34C759")});
          }
        }
      }
      // Compares net counts, separately from the rowid test, so one poll can report both new and
      // deleted rows. Going from 10 rows to 7 reports 3 deleted and 7 left.
      if (now.count < old.count) {
        events.push_back({bold(QStringLiteral("− ") + label) +
                              QStringLiteral(": удалено %1 (осталось: %2)").arg(old.count - now.count).arg(now.count),
                          QStringLiteral("#FF9500")});
      }
      out.events.insert(out.events.end(), events.begin(), events.end());
      out.state[table] = now;
    } catch (const std::exception&) {
      // This table is skipped for this poll; its stored figures stay.
    }
  }
  // Tables that failed above are still in the schema and stay; only those gone from it are
  // reported and dropped. erase() returns the next iterator, so the loop advances itself only in
  // the other branch.
  for (auto it = out.state.begin(); it != out.state.end();) {
    if (schema->has_table(it->first)) {
      ++it;
      continue;
    }
    out.events.push_back({QStringLiteral("Источник данных удалён: ") + monitor_label(it->first).toHtmlEscaped(),
                          QStringLiteral("#FF453A")});
    it = out.state.erase(it);
  }
  return out;
}

}  // namespace

// Falls back to the name as given and returns plain text, so callers building HTML must escape it.
QString monitor_label(const QString& name) {
  return data::vocabulary_label(data::TRANSLATION_TABLE, name).value_or(name);
}

QString format_row_values(const QString& table, const std::vector<QString>& columns,
                          const std::vector<QString>& values) {
  const bool private_table = table == QLatin1String(kPrivateTable);
  QStringList parts;
  for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    // Repeats the column filter of read_changes(), so a caller that passes a full row still gets
    // nothing but the key.
    if (private_table && columns[i] != QLatin1String("key")) continue;
    QString value = values[i];
    if (value.isNull() || value.trimmed().isEmpty()) continue;
    if (value.trimmed().startsWith(QLatin1Char('{'))) {
      const QString cleaned = data::clean_json_data(value);
      if (cleaned == value) continue;  // no readable JSON object
      value = cleaned;
    }
    // A value of 80 characters stays whole; one of 81 becomes 77 plus three dots, again 80.
    if (value.size() > 80) value = value.left(77) + QStringLiteral("...");
    parts << monitor_label(columns[i]) + QStringLiteral(": ") + value;
  }
  return parts.isEmpty() ? QStringLiteral("(пустая запись)") : parts.join(QStringLiteral(" · "));
}

MonitorSnapshot snapshot_counts(const QString& db_uri, const QString& path) {
  db::ReadReport report;
  MonitorSnapshot out = db::consistent_read(
      db_uri,
      [&](const db::ReadOnlyConnection& conn) {
        const auto schema = db::get_database_schema(conn, db_uri);
        MonitorSnapshot figures;
        // A table left out here is missing from the starting state, so the first poll that can
        // read it reports it as a new source.
        for (const auto& [table, columns] : schema->tables) {
          try {
            figures.state[table] = read_figures(conn, table);
          } catch (const std::exception&) {
            // A table that cannot be counted is left out.
          }
        }
        return figures;
      },
      {}, &report);
  // The figures stand for the file as it was when they were read; a later change shows at the
  // next poll.
  out.signature = db::is_live_wb_database(path) ? report.signature : db::database_signature(path);
  return out;
}

PollResult poll_changes(const QString& db_uri, const QString& path, const MonitorState& state,
                        const std::optional<db::DatabaseSignature>& last) {
  const db::DatabaseSignature signature = db::database_signature(path);
  // With an equal signature the old state goes back without a database read; an empty `last`
  // forces one.
  if (last && *last == signature) return PollResult{{}, state, signature};

  db::ReadReport report;
  // The callback alters none of the values it captures, so each run compares against the same old
  // state.
  PollResult changes = db::consistent_read(
      db_uri, [&](const db::ReadOnlyConnection& conn) { return read_changes(conn, db_uri, state); }, {}, &report);
  // For other files the signature taken before the read is kept, so a change made during the read
  // still differs at the next poll.
  changes.signature = db::is_live_wb_database(path) ? report.signature : signature;
  return changes;
}

}  // namespace velkano::developer
