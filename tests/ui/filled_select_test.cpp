/*
 * Tests MaterialFilledComboBox together with the MaterialDropdownPopup list it opens. The field
 * owns the chosen index; the list keeps its own highlight and passes it to the field when a row is
 * clicked or confirmed by key. currentIndexChanged reports a user's pick of a different row, while
 * changes made in code are silent. During an animated close popup() still returns the old list and
 * no new one can be opened, so tests wait for null before going on. The placement tests build a
 * list directly with given bounds and compare the calculated rectangle.
 */
#include "app/config/config.h"
#include "app/ui/widgets/controls/dropdown.h"
#include "app/ui/widgets/controls/filled_select.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

// Labels count from 1 while indexes count from 0, so row 3 reads "Вариант 4". A count of 0 gives
// an empty list.
QStringList numbered(int count) {
  QStringList items;
  for (int i = 0; i < count; ++i) items << QStringLiteral("Вариант %1").arg(i + 1);
  return items;
}

struct SelectFixture : ::testing::Test {
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    window.resize(600, 500);
    // The window owns the field, so the fixture does not delete it.
    select = new MaterialFilledComboBox(QStringLiteral("Принтер"), numbered(4), &window);
    select->setGeometry(20, 20, 280, 52);
    window.show();
    // The keyboard test sends its keys to the focus widget, and Qt reports one only while a window
    // of the application is active.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void wait_closed() {
    // popup() turns null when the closing animation is over, not when the close is asked for.
    ASSERT_TRUE(QTest::qWaitFor([this] { return select->popup() == nullptr; }, 10000));
  }
  // The list has unrolled in full.
  void wait_open() {
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return select->popup() != nullptr && select->popup()->reveal_progress() >= 1.0; }, 10000));
  }
  QWidget window;
  MaterialFilledComboBox* select = nullptr;
};

TEST(FilledSelect, WithoutItemsItHasNoChoiceAndIgnoresClicks) {
  QWidget window;
  MaterialFilledComboBox empty(QStringLiteral("Принтер"), {}, &window);
  empty.resize(240, 52);
  window.show();
  // -1 means no choice, which is what an empty list must give instead of index 0.
  EXPECT_EQ(empty.currentIndex(), -1);
  EXPECT_TRUE(empty.currentText().isEmpty());
  EXPECT_EQ(empty.float_progress(), 0.0);
  QTest::mouseClick(&empty, Qt::LeftButton);
  EXPECT_EQ(empty.popup(), nullptr);
  EXPECT_EQ(empty.height(), 52);
  EXPECT_GE(empty.minimumWidth(), 240);
  EXPECT_EQ(empty.focusPolicy(), Qt::NoFocus);
}

TEST_F(SelectFixture, ChangesMadeInCodeAreSilentAndClamped) {
  QSignalSpy changed(select, &MaterialFilledComboBox::currentIndexChanged);
  // Indexes outside the list are pulled to its nearest end: with three items 9 becomes 2 and -4
  // becomes 0.
  select->set_items(numbered(3), 9);
  EXPECT_EQ(select->currentIndex(), 2);
  select->set_items(numbered(3), -4);
  EXPECT_EQ(select->currentIndex(), 0);
  select->setCurrentIndex(7);
  EXPECT_EQ(select->currentIndex(), 2);
  // An empty list has no valid index, so the requested 0 becomes -1.
  select->set_items({}, 0);
  EXPECT_EQ(select->currentIndex(), -1);
  EXPECT_EQ(changed.count(), 0);
}

TEST_F(SelectFixture, APickIsReportedOnceAndTheCurrentRowIsSilent) {
  QSignalSpy changed(select, &MaterialFilledComboBox::currentIndexChanged);
  // The handler puts another index back, as the settings dialog does: no second signal.
  QObject::connect(select, &MaterialFilledComboBox::currentIndexChanged, select, [this](int index) {
    // Called from inside the signal. It does not recurse, because setting the index in code emits
    // nothing.
    if (index == 3) select->setCurrentIndex(1);
  });
  QTest::mouseClick(select, Qt::LeftButton);
  ASSERT_NE(select->popup(), nullptr);
  EXPECT_TRUE(select->expanded());
  QTest::mouseClick(select->popup()->rows()[3], Qt::LeftButton);
  ASSERT_EQ(changed.count(), 1);
  // The spy keeps the index the user picked, 3, although the handler has already put the field
  // back to 1.
  EXPECT_EQ(changed.at(0).at(0).toInt(), 3);
  EXPECT_EQ(select->currentIndex(), 1);
  // Needed before the next click, since a click during the close would not open the list.
  wait_closed();
  EXPECT_FALSE(select->expanded());

  QTest::mouseClick(select, Qt::LeftButton);
  QTest::mouseClick(select->popup()->rows()[1], Qt::LeftButton);  // the current row
  EXPECT_EQ(changed.count(), 1);
  wait_closed();
}

TEST_F(SelectFixture, AClickOnTheOpenFieldClosesWithoutASignalAndAClickDuringTheCloseDoesNothing) {
  QSignalSpy changed(select, &MaterialFilledComboBox::currentIndexChanged);
  select->open_popup();
  // Kept for comparison: the same object must still be there after the click and after the refused
  // open.
  MaterialDropdownPopup* popup = select->popup();
  wait_open();
  QTest::mouseClick(select, Qt::LeftButton);
  EXPECT_TRUE(popup->closing());
  EXPECT_EQ(select->popup(), popup);
  select->open_popup();  // refused while the old one closes
  EXPECT_EQ(select->popup(), popup);
  wait_closed();
  EXPECT_EQ(changed.count(), 0);
}

TEST_F(SelectFixture, KeyboardMovesTheHighlightAndCommitsOrCancels) {
  QSignalSpy changed(select, &MaterialFilledComboBox::currentIndexChanged);
  // The focus widget is looked up on each key press, so the keys go wherever opening the list has
  // moved the focus.
  const auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
  select->open_popup();
  wait_open();
  key(Qt::Key_Up);  // on the first row: nothing, still consumed
  EXPECT_EQ(select->popup()->current_index(), 0);
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  EXPECT_EQ(select->popup()->current_index(), 2);
  // Moving the highlight from 0 to 2 leaves the field's choice alone until a key commits it.
  EXPECT_EQ(select->currentIndex(), 0);
  key(Qt::Key_Escape);
  wait_closed();
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(select->currentIndex(), 0);

  select->open_popup();
  wait_open();
  key(Qt::Key_Return);  // no move: no signal
  wait_closed();
  EXPECT_EQ(changed.count(), 0);

  select->open_popup();
  wait_open();
  key(Qt::Key_Down);
  // The keypad's Enter, which must commit just as Return does.
  key(Qt::Key_Enter);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(select->currentIndex(), 1);
  wait_closed();
}

TEST_F(SelectFixture, APressOutsideClosesTheListAndStillReachesItsTarget) {
  QPushButton elsewhere(QStringLiteral("Другое"), &window);
  // The field ends at x = 300, so a button from x = 400 is clear of the list below it.
  elsewhere.setGeometry(400, 400, 120, 40);
  elsewhere.show();
  QSignalSpy pressed(&elsewhere, &QPushButton::pressed);
  select->open_popup();
  wait_open();
  QTest::mousePress(&elsewhere, Qt::LeftButton);
  EXPECT_TRUE(select->popup()->closing());
  // The press closes the list without being swallowed: the button gets it in the same event.
  EXPECT_EQ(pressed.count(), 1);
  // Completes the press, so that the button is not left held down.
  QTest::mouseRelease(&elsewhere, Qt::LeftButton);
  wait_closed();
}

TEST_F(SelectFixture, DisablingHidingOrRefillingRemovesTheListAtOnce) {
  const std::function<void()> ways[] = {[this] { select->setEnabled(false); }, [this] { select->hide(); },
                                        [this] { select->set_items(numbered(2)); }};
  for (const auto& way : ways) {
    // Undoes what the previous way did; a disabled or hidden field could not open its list.
    select->setEnabled(true);
    select->show();
    select->open_popup();
    ASSERT_NE(select->popup(), nullptr);
    // A guarded pointer, because popup() becomes null at once while the widget itself may be
    // deleted a little later.
    QPointer<MaterialDropdownPopup> popup = select->popup();
    way();
    EXPECT_EQ(select->popup(), nullptr);
    EXPECT_FALSE(select->expanded());
    // Confirms that the detached list is really destroyed and not left behind as a child.
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup == nullptr; }, 10000));
  }
  select->close_popup(/*immediate=*/true);  // nothing to close: harmless
}

// The list's placement inside its bounds, as a card dialog gives them.
struct GeometryRow {
  const char* what;
  QRect bounds;
  int field_y;
  int items;
  bool upward;
  QRect expected;
};

TEST(DropdownGeometry, OpensDownOrUpAndStaysInsideTheBounds) {
  // Rows are 40 high and at most six show, so 10 items give 240. Opening down, the list starts on
  // the field's last pixel row: 100 + 52 - 1 = 151. With the field at 347 a list of 240 would pass
  // the bottom at 500, so it goes up: 347 - 240 + 1 = 108. With 150 of height it still goes up,
  // cut to the 50 pixels between 1 and 50.
  const GeometryRow rows[] = {
      {"room below", QRect(0, 0, 500, 400), 100, 10, false, QRect(2, 151, 280, 240)},
      {"near the bottom", QRect(0, 0, 500, 500), 347, 10, true, QRect(2, 108, 280, 240)},
      {"little room either way", QRect(0, 0, 500, 150), 50, 10, true, QRect(2, 1, 280, 50)},
      {"one item", QRect(0, 0, 500, 400), 100, 1, false, QRect(2, 151, 280, 40)},
      {"six items", QRect(0, 0, 500, 400), 100, 6, false, QRect(2, 151, 280, 240)},
  };
  for (const GeometryRow& r : rows) {
    QWidget host;
    host.resize(r.bounds.size());
    MaterialFilledComboBox field(QStringLiteral("Размер"), numbered(r.items), &host);
    field.setGeometry(0, r.field_y, 280, 52);
    host.show();
    // Built by hand instead of through open_popup(), so that the test decides the bounds.
    MaterialDropdownPopup popup(&field, &host, numbered(r.items), 0, r.bounds);
    EXPECT_EQ(popup._calculate_target_geometry(), r.expected) << r.what;
    EXPECT_EQ(popup.opens_upward(), r.upward) << r.what;
    if (r.upward) {
      EXPECT_EQ(r.expected.bottom(), r.field_y) << r.what;  // the last row on the field's first row
    }
  }
}

TEST(DropdownGeometry, AFieldWiderThanTheBoundsGivesTheBoundsLessFour) {
  QWidget host;
  host.resize(300, 400);
  MaterialFilledComboBox field(QStringLiteral("Принтер"), numbered(3), &host);
  field.setGeometry(0, 10, 500, 52);
  MaterialDropdownPopup popup(&field, &host, numbered(3), 0, QRect(0, 0, 200, 400));
  // Two pixels stay free on each side: 200 - 4 = 196, whatever the field's own width of 500.
  EXPECT_EQ(popup._calculate_target_geometry().width(), 196);
}

TEST_F(SelectFixture, ManyRowsScrollAndTheCurrentOneIsTheLastVisible) {
  select->set_items(numbered(12), 9);
  select->setGeometry(20, 20, 280, 52);
  select->open_popup();
  MaterialDropdownPopup* popup = select->popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->height(), 240);
  EXPECT_EQ(popup->scroll_area()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Row 9 ends at 10 * 40 = 400; with 240 visible, scrolling by 400 - 240 = 160 makes it the last
  // row in view.
  EXPECT_EQ(popup->scroll_area()->verticalScrollBar()->value(), 160);
  // Closes without the animation, since a list still closing would refuse the next open_popup().
  select->close_popup(true);

  select->set_items(numbered(6), 0);
  select->open_popup();
  // Six rows fill the 240 pixels exactly, so there is nothing to scroll.
  EXPECT_EQ(select->popup()->scroll_area()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  select->close_popup(true);
}

}  // namespace
}  // namespace velkano::ui
