/*
 * Checks the cache of table payloads, which is bounded in two ways. It keeps one payload per
 * family, meaning the same file, section and sort order, so a payload for a newer database state
 * replaces the older one. Across families it holds six and drops the least recently used, where a
 * hit counts as use.
 */
#include "app/shell/table_cache.h"

#include <gtest/gtest.h>

#include <memory>

namespace velkano::shell {
namespace {

// Only the state number varies in the signature, standing for a changed database file.
TableCacheKey key(const char* section, std::int64_t state = 1, int sort = -1, bool descending = false,
                  const char* uri = "file:///live.sqlite?mode=ro&cache=private") {
  return TableCacheKey{QString::fromLatin1(uri), QString::fromLatin1(section), sort, descending,
                       db::DatabaseSignature{{state, 100}, {0, 0}}};
}

// Each call allocates its own object, so comparing the pointers tells which stored payload came
// back.
data::table::SharedTablePayload payload() { return std::make_shared<const data::table::TablePayload>(); }

TEST(TablePayloadCache, AnswersOnlyTheExactKeyAndMakesAHitTheNewest) {
  TablePayloadCache cache;
  const auto warehouse = payload();
  const auto on_way = payload();
  cache.remember(key("ACTION_WAREHOUSE_BUYERS"), warehouse);
  cache.remember(key("goods_on_way"), on_way);
  EXPECT_EQ(cache.find(key("ACTION_WAREHOUSE_BUYERS")), warehouse);
  EXPECT_EQ(cache.keys().back(), key("ACTION_WAREHOUSE_BUYERS")) << "a hit is the most recently used";

  // One part of the key differs in each: state, sort column, direction, file, section.
  for (const TableCacheKey& miss :
       {key("ACTION_WAREHOUSE_BUYERS", 2), key("ACTION_WAREHOUSE_BUYERS", 1, 3),
        key("ACTION_WAREHOUSE_BUYERS", 1, -1, true),
        key("ACTION_WAREHOUSE_BUYERS", 1, -1, false, "file:///backup.sqlite"), key("goods_not_in_pickpoint")}) {
    EXPECT_EQ(cache.find(miss), nullptr) << miss.section.toStdString() << " " << miss.sort_column;
  }
}

TEST(TablePayloadCache, KeepsOnePayloadPerFamilyAndAtMostSix) {
  TablePayloadCache cache;
  // A new database state replaces the older payload of the same file, section and order.
  cache.remember(key("ACTION_WAREHOUSE_BUYERS", 1), payload());
  const auto newer = payload();
  cache.remember(key("ACTION_WAREHOUSE_BUYERS", 2), newer);
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find(key("ACTION_WAREHOUSE_BUYERS", 2)), newer);
  EXPECT_EQ(cache.find(key("ACTION_WAREHOUSE_BUYERS", 1)), nullptr);

  // Other orders and files are families of their own.
  cache.remember(key("ACTION_WAREHOUSE_BUYERS", 2, 4), payload());
  cache.remember(key("ACTION_WAREHOUSE_BUYERS", 2, 4, true), payload());
  cache.remember(key("ACTION_WAREHOUSE_BUYERS", 2, -1, false, "file:///backup.sqlite"), payload());
  cache.remember(key("goods_on_way"), payload());
  cache.remember(key("goods_not_in_pickpoint"), payload());
  ASSERT_EQ(cache.size(), 6u);

  // A hit saves the oldest entry; the least recently used one goes for a seventh.
  ASSERT_NE(cache.find(key("ACTION_WAREHOUSE_BUYERS", 2)), nullptr);
  // A sort column of 0 is another family than the unsorted -1, so this adds a seventh entry
  // instead of replacing one. The hit above moved the first entry to the end, which leaves the
  // table sorted by column 4 ascending as the one to drop.
  cache.remember(key("goods_on_way", 1, 0), payload());
  ASSERT_EQ(cache.size(), 6u);
  EXPECT_NE(cache.find(key("ACTION_WAREHOUSE_BUYERS", 2)), nullptr);
  EXPECT_EQ(cache.find(key("ACTION_WAREHOUSE_BUYERS", 2, 4)), nullptr) << "the least recently used is dropped";
  const auto keys = cache.keys();
  // Compares each pair once; two keys of one family would mean a stale payload had survived.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = i + 1; j < keys.size(); ++j) EXPECT_FALSE(keys[i].same_family(keys[j])) << i << " " << j;
  }

  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace velkano::shell
