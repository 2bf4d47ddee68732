/*
 * Turns a loaded table into values a test can compare: a header is resolved to a column index, and
 * text or a typed record is then read from that column, so assertions do not depend on column
 * order. The helpers keep no state. load runs the loader on a fixture's file with that fixture's
 * own clock.
 */
#pragma once

#include "app/data/loader/payload.h"
#include "app/data/loader/table_loader.h"
#include "tests/support/fixture_db.h"

#include <gtest/gtest.h>

#include <variant>

// Reading loader results by header in the loader tests.
namespace velkano::test_support {

// Gives the first match, or -1 when the header is absent, so check the sign before casting to an
// unsigned index.
inline int column_of(const data::LoadedTable& table, const QString& header) {
  for (std::size_t i = 0; i < table.headers.size(); ++i) {
    if (table.headers[i] == header) return static_cast<int>(i);
  }
  return -1;
}

inline QString text_at(const data::LoadedTable& table, std::size_t row, const QString& header) {
  const int c = column_of(table, header);
  if (c < 0 || row >= table.rows.size()) return QStringLiteral("<missing>");
  return data::cell_text(table.rows[row][static_cast<std::size_t>(c)]);
}

template <typename T>
const T& hidden_at(const data::LoadedTable& table, std::size_t row, const QString& header) {
  const int c = column_of(table, header);
  EXPECT_GE(c, 0) << header.toStdString();
  // EXPECT_GE does not stop the function: with column -1 the cast gives a huge index and at()
  // throws.
  const T* record = data::cell_record<T>(table.rows.at(row).at(static_cast<std::size_t>(c)));
  if (!record) throw std::bad_variant_access();
  return *record;
}

// Every row's text in one column, in row order.
inline QStringList column_texts(const data::LoadedTable& table, const QString& header) {
  QStringList out;
  for (std::size_t r = 0; r < table.rows.size(); ++r) out << text_at(table, r, header);
  return out;
}

inline data::LoadedTable load(const QString& section, const FixtureDb& fixture) {
  return data::load_table_data(section, fixture.path(), fixture.now());
}

// A status payload: its kind, and one row (status, details) under "Статус" and "Детали".
inline void expect_status(const data::LoadedTable& table, data::TableKind kind, const QString& status,
                          const QString& details) {
  EXPECT_EQ(table.kind, kind) << status.toStdString();
  ASSERT_EQ(table.headers, (std::vector<QString>{"Статус", "Детали"}));
  // Guards the indexing below. A failed ASSERT returns from this helper only; the calling test
  // goes on.
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(data::cell_text(table.rows[0][0]), status);
  EXPECT_EQ(data::cell_text(table.rows[0][1]), details);
}

}  // namespace velkano::test_support
