// Table cells keep their large records in shared boxes; a box must still behave as the value it
// holds: a change made through one copy never shows in another, copies compare by the record,
// and cell_record reads every kind of cell alike.
#include "app/data/loader/payload.h"

#include <gtest/gtest.h>

using namespace velkano::data;

namespace {

ProductMeta meta(const char* name, const char* phone) {
  ProductMeta m;
  m.name = QString::fromUtf8(name);
  m.phone = QString::fromUtf8(phone);
  m.payment = QStringLiteral("Оплачено");
  return m;
}

TEST(BoxedRecord, CopiesShareUntilOneIsEdited) {
  TableRow row{QStringLiteral("КБТ-17"), meta("Ёлка", "+7 999")};
  const TableRow copy = row;  // what a filter or a payload cache keeps
  const ProductMeta* shared = cell_record<ProductMeta>(copy[1]);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared, cell_record<ProductMeta>(row[1])) << "a copied row shares the record";

  std::get<Boxed<ProductMeta>>(row[1]).edit().phone = QStringLiteral("Нет данных");
  EXPECT_EQ(cell_record<ProductMeta>(copy[1])->phone, QStringLiteral("+7 999")) << "the copy keeps its value";
  EXPECT_EQ(cell_record<ProductMeta>(row[1])->phone, QStringLiteral("Нет данных"));
  EXPECT_EQ(cell_record<ProductMeta>(row[1])->payment, QStringLiteral("Оплачено"));
  EXPECT_FALSE(row == copy);

  // A box nobody else holds is changed where it is.
  const ProductMeta* own = cell_record<ProductMeta>(row[1]);
  std::get<Boxed<ProductMeta>>(row[1]).edit().name = QStringLiteral("Шар");
  EXPECT_EQ(cell_record<ProductMeta>(row[1]), own);
}

TEST(BoxedRecord, EqualityIsByValue) {
  struct Case {
    const char* what;
    TableCell a, b;
    bool equal;
  };
  const Case cases[] = {
      {"separate boxes of equal records", meta("Ёлка", "1"), meta("Ёлка", "1"), true},
      {"records that differ in one field", meta("Ёлка", "1"), meta("Ёлка", "2"), false},
      {"an empty box and a default record", Boxed<ProductMeta>(), ProductMeta{}, true},
      {"an empty box and a record", Boxed<ProductMeta>(), meta("Ёлка", ""), false},
      {"no variants and an empty map", Boxed<FilterVariants>(), FilterVariants{}, true},
      {"a record and a text", meta("", ""), QString(), false},
      {"equal search fields", AdvancedSearchFields{"a", "b", "c", "d"}, AdvancedSearchFields{"a", "b", "c", "d"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.what;
    EXPECT_EQ(c.b == c.a, c.equal) << c.what;
  }
}

TEST(BoxedRecord, EmptyBoxesReadAsTheDefaultRecord) {
  Boxed<ProductMeta> moved = meta("Ёлка", "1");
  const Boxed<ProductMeta> taken = std::move(moved);
  EXPECT_EQ(taken->name, QStringLiteral("Ёлка"));
  EXPECT_EQ(*moved, ProductMeta{});  // a moved-from box reads as empty
  EXPECT_FALSE(moved->payment.has_value());

  Boxed<FilterVariants> none;
  EXPECT_TRUE(none->empty());
  none.edit()[FILTER_EXPENSIVE].count = QStringLiteral("1");
  EXPECT_EQ(none->size(), 1u);
}

TEST(CellRecord, ReadsEachKindBoxedOrNot) {
  const TableRow row{QStringLiteral("5"), std::vector<WarehouseItem>{{.name = QStringLiteral("Шар")}},
                     FilterVariants{{FILTER_EITHER, FilterVariant{.count = QStringLiteral("1")}}},
                     AdvancedSearchFields{.cell = QStringLiteral("5")}};
  ASSERT_NE(cell_record<QString>(row[0]), nullptr);
  EXPECT_EQ(*cell_record<QString>(row[0]), QStringLiteral("5"));
  ASSERT_NE(cell_record<std::vector<WarehouseItem>>(row[1]), nullptr);
  EXPECT_EQ(cell_record<std::vector<WarehouseItem>>(row[1])->front().name, QStringLiteral("Шар"));
  ASSERT_NE(cell_record<FilterVariants>(row[2]), nullptr);
  EXPECT_EQ(cell_record<FilterVariants>(row[2])->at(FILTER_EITHER).count, QStringLiteral("1"));
  ASSERT_NE(cell_record<AdvancedSearchFields>(row[3]), nullptr);
  EXPECT_EQ(cell_record<AdvancedSearchFields>(row[3])->cell, QStringLiteral("5"));

  // Another kind is no record, and a record has no display text.
  EXPECT_EQ(cell_record<ProductMeta>(row[0]), nullptr);
  EXPECT_EQ(cell_record<ProductMeta>(row[3]), nullptr);
  EXPECT_EQ(cell_record<QString>(row[2]), nullptr);
  EXPECT_EQ(cell_text(row[3]), QString());
}

}  // namespace
