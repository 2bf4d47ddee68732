/*
 * Checks a bounded cache of client codes. An entry answers only when database address, client, day
 * and database signature all match, so a code is not reused after the data or date changes.
 * Lookups leave the order of eviction alone; storing sets it.
 */
#include "app/shell/client_code_cache.h"

#include <gtest/gtest.h>

namespace velkano::shell {
namespace {

CachedClientCode code(const char* text) {
  return {QString::fromLatin1(text), QStringLiteral("Код за"), QByteArray("png")};
}

// The defaults describe one fixed state, so a test changes a single part of the key at a time.
ClientCodeCacheKey key(const QString& client, QDate day = {2026, 12, 16}, std::int64_t wal_size = 0,
                       const QString& uri = QStringLiteral("file:///live.sqlite?mode=ro")) {
  db::DatabaseSignature signature;
  signature.database = {100, 4096};
  signature.wal = {200, wal_size};
  return make_client_code_key(uri, client, day, signature);
}

TEST(ClientCodeCache, AnswersOnlyTheSameDayFileClientAndState) {
  ClientCodeCache cache;
  cache.store(key("2001"), code("A"));
  EXPECT_EQ(key("2001").local_date, QStringLiteral("2026-12-16"));
  ASSERT_NE(cache.find(key("2001")), nullptr);
  EXPECT_EQ(cache.find(key("2001"))->code_text, QStringLiteral("A"));
  struct Case {
    const char* what;
    ClientCodeCacheKey other;
  };
  // Each row differs from the stored key in one part; the third only grows the WAL from 0 to 1.
  const Case misses[] = {
      {"another client", key("2002")},
      {"the next day", key("2001", QDate(2026, 12, 17))},
      {"a write of RU Zadar", key("2001", QDate(2026, 12, 16), 1)},
      {"a daily copy", key("2001", QDate(2026, 12, 16), 0, QStringLiteral("file:///backups/copy.sqlite?mode=ro"))},
  };
  for (const Case& c : misses) EXPECT_EQ(cache.find(c.other), nullptr) << c.what;
}

TEST(ClientCodeCache, KeepsTheNewest128InTheOrderStored) {
  ClientCodeCache cache;
  for (int i = 0; i < 128; ++i) cache.store(key(QString::number(i)), code("x"));
  EXPECT_EQ(cache.size(), 128u);
  ASSERT_NE(cache.find(key("0")), nullptr);  // a hit does not make it newer
  cache.store(key("1"), code("replaced"));   // a replaced entry becomes the newest
  EXPECT_EQ(cache.size(), 128u);
  // The order is now 0, 2, ..., 127, 1. Storing 128 drops 0, despite its recent hit, and leaves 2
  // as the oldest.
  cache.store(key("128"), code("y"));
  EXPECT_EQ(cache.size(), 128u);
  EXPECT_EQ(cache.find(key("0")), nullptr) << "the oldest went";
  ASSERT_NE(cache.find(key("1")), nullptr);
  EXPECT_EQ(cache.find(key("1"))->code_text, QStringLiteral("replaced"));
  EXPECT_EQ(cache.oldest()->client_id, QStringLiteral("2"));
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace velkano::shell
