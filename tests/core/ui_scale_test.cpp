/*
 * Checks how a stored interface scale is turned into a percentage and then into the Qt environment
 * variables. Values that cannot be used, and a store that cannot be read, end as 100 percent, so a
 * bad setting does not stop the start. The last test changes variables of the whole process.
 */
#include "app/config/settings_store.h"
#include "app/ui_scale/ui_scale.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velkano;
using namespace velkano::ui_scale;

TEST(UiScale, NormalizesStoredValues) {
  struct Case {
    QVariant stored;
    int scale;
    const char* factor;
  };
  // Spaces and percent signs around the number are dropped. 110 is a number but not an accepted
  // step, so it becomes 100. The factor is the percentage divided by 100 without trailing zeros:
  // 150 gives 1.5.
  const std::vector<Case> cases = {
      {QStringLiteral("125%"), 125, "1.25"},
      {QStringLiteral(" 150 "), 150, "1.5"},
      {110, 100, "1"},
      {QStringLiteral("крупно"), 100, "1"},
      {300, 300, "3"},
      {50, 50, "0.5"},
      {75, 75, "0.75"},
      {QStringLiteral("2.5"), 100, "1"},
      {QVariant(), 100, "1"},
      {QStringLiteral("%%275%"), 275, "2.75"},
  };
  for (const auto& c : cases) {
    const int scale = normalize_ui_scale(c.stored);
    EXPECT_EQ(scale, c.scale) << c.stored.toString().toStdString();
    EXPECT_EQ(scale_factor_text(scale), QString::fromLatin1(c.factor));
  }
}

TEST(UiScale, UnreadableStoreGives100) {
  EXPECT_EQ(read_saved_ui_scale([]() -> QVariant { throw std::runtime_error("registry gone"); }), 100);
}

TEST(UiScale, ReadsTheRealStoreByItsNames) {
  auto store = create_native_settings();
  store->setValue(QString::fromLatin1(UI_SCALE_SETTINGS_KEY), QStringLiteral("175"));
  // The read below opens the store without this object, so the value is written out first.
  store->sync();
  EXPECT_EQ(read_saved_ui_scale(), 175);
}

TEST(UiScale, ConfigureSetsTheEnvironment) {
  test_support::set_env("QT_SCALE_FACTOR", QStringLiteral("9"));
  test_support::set_env("QT_SCALE_FACTOR_ROUNDING_POLICY", {});
  EXPECT_EQ(configure_ui_scale(125), 125);
  EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), QByteArray("1.25"));
  EXPECT_EQ(qgetenv("QT_SCALE_FACTOR_ROUNDING_POLICY"), QByteArray("PassThrough"));

  // A rounding policy that is already set is kept, while the scale factor is always overwritten:
  // 110 is normalized to 100 and gives "1".
  test_support::set_env("QT_SCALE_FACTOR_ROUNDING_POLICY", QStringLiteral("Round"));
  EXPECT_EQ(configure_ui_scale(110), 100);
  EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), QByteArray("1"));
  EXPECT_EQ(qgetenv("QT_SCALE_FACTOR_ROUNDING_POLICY"), QByteArray("Round"));
}
