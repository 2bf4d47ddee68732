// The item popup: where it opens near each screen corner, its rows with and without a vendor
// code, and its two actions.
#include "app/config/config.h"
#include "app/features/shared/dialogs/item_action_popup.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "tests/dialogs/dialog_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace velkano::shell {
namespace {

using test_support::DialogHostWindow;
using test_support::wait_until;

// Exercises ItemActionPopup in two ways: placement() as plain geometry on made-up screens, and
// real popups owned by a DialogHostWindow. The fixture shows that window first, so popups, toast
// and opener share one live host that each test gets anew. Clicks go to the popup's rows, and
// their effects are read from the clipboard, the window's toast and the opener's record. Closing
// is asynchronous, so the tests poll with wait_until before relying on a popup being gone.
TEST(ItemPopupPlacement, KeepsEightPixelsFromEveryEdge) {
  const QRect screen(0, 0, 1920, 1040);  // the task bar below
  const QSize size(356, 120);
  struct Case {
    const char* where;
    QPoint click;
    QPoint expected;
  };
  const Case cases[] = {
      {"middle", {900, 500}, {900, 500}},
      {"top left", {2, 3}, {8, 8}},
      {"top right", {1915, 4}, {1920 - 356 - 8, 8}},
      {"bottom left", {1, 1039}, {8, 1040 - 120 - 8}},
      {"bottom right", {1919, 1039}, {1920 - 356 - 8, 1040 - 120 - 8}},
  };
  for (const Case& c : cases) {
    // For the top right click, x is 1915 but the largest allowed left edge is 1920 - 356 - 8 =
    // 1556, while y rises from 4 to 8.
    EXPECT_EQ(ItemActionPopup::placement(c.click, size, screen), c.expected) << c.where;
  }
  // A second screen to the right: its own edges count.
  EXPECT_EQ(ItemActionPopup::placement({1925, 5}, size, QRect(1920, 0, 1280, 1024)), QPoint(1928, 8));
}

class ItemPopup : public ::testing::Test {
 protected:
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    window.show();
    // A fatal failure here skips the test body, so no popup is tried over an unexposed window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  DialogHostWindow window;
};

TEST_F(ItemPopup, ShowsNearTheCursorAndFadesIn) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  auto* popup = new ItemActionPopup(QStringLiteral("Сапоги"), QStringLiteral("123"), window.toast, &window);
  popup->show_at(available.bottomRight());
  ASSERT_TRUE(wait_until([&] { return popup->isVisible() && popup->windowOpacity() > 0.99; }));
  // QRect::right() is the last pixel inside: on a 1920 wide area an exact fit ends at 1919 - 8 =
  // 1911, and the + 1 allows one pixel more.
  EXPECT_LE(popup->geometry().right(), available.right() - 8 + 1);
  EXPECT_LE(popup->geometry().bottom(), available.bottom() - 8 + 1);
  EXPECT_GE(popup->card()->width(), 340);
  popup->close();
}

TEST_F(ItemPopup, RowsFollowTheVendorCodeAndLongNamesWrap) {
  ItemActionPopup without(QStringLiteral("Зонт"), QString(), nullptr, &window);
  EXPECT_EQ(without.open_row(), nullptr);
  EXPECT_EQ(without.copy_row()->label(), QStringLiteral("Скопировать название"));

  const QString long_name = QString(QStringLiteral("Очень длинное название товара ")).repeated(8);
  ItemActionPopup with(long_name, QStringLiteral("123"), nullptr, &window);
  ASSERT_NE(with.open_row(), nullptr);
  EXPECT_EQ(with.open_row()->label(), QStringLiteral("Открыть на Wildberries"));
  // These popups are never shown, so adjustSize() has to give them their sizes before widths and
  // heights are compared.
  with.adjustSize();
  ItemActionPopup short_one(QStringLiteral("Зонт"), QStringLiteral("123"), nullptr, &window);
  short_one.adjustSize();
  EXPECT_LE(with.heading()->width(), 316);
  EXPECT_EQ(with.width(), short_one.width()) << "a long name grows the popup in height, not in width";
  EXPECT_GT(with.height(), short_one.height());
}

TEST_F(ItemPopup, CopiesTheWholeNameAndOpensTheProductPage) {
  const QString name = QStringLiteral("Пальто демисезонное женское с поясом, размер 46-48");  // 50 characters
  ASSERT_EQ(name.size(), 50);
  // QPointer turns null when the popup is destroyed, which lets the wait below detect deletion and
  // not just hiding.
  QPointer<ItemActionPopup> popup = new ItemActionPopup(name, QStringLiteral("123456789"), window.toast, &window);
  popup->show_at(window.geometry().center());
  QTest::mouseClick(popup->copy_row(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), name);
  // The prefix has 13 characters, so 13 + 30 = 43 exceeds 40: 37 are kept, 24 of them from the
  // name, and three dots fill the rest.
  EXPECT_EQ(window.toast_text(), (QStringLiteral("Скопировано: ") + name.left(30)).left(37) + QStringLiteral("..."))
      << "the toast is asked for the first 30 characters and cuts them to its 40";
  ASSERT_TRUE(wait_until([&] { return popup.isNull(); })) << "the popup closes and goes";

  struct Case {
    const char* vendor;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"123456789", {"https://www.wildberries.ru/catalog/123456789/detail.aspx"}},
      {"AB-12", {}},  // only an article of digits makes a page address
  };
  for (const Case& c : cases) {
    // Both cases share the fixture's opener, so an address left from the first would fail the
    // second, which expects none.
    window.opener.opened.clear();
    popup = new ItemActionPopup(name, QString::fromLatin1(c.vendor), window.toast, &window);
    popup->show_at(window.geometry().center());
    QTest::mouseClick(popup->open_row(), Qt::LeftButton);
    EXPECT_EQ(window.opener.opened, c.opened) << c.vendor;
    // The popup must go even when no page was opened, and before the pointer is reused for the
    // next case.
    ASSERT_TRUE(wait_until([&] { return popup.isNull(); }));
  }
}

}  // namespace
}  // namespace velkano::shell
