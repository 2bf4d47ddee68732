/*
 * Drives OutlinedSearchLineEdit and CustomContextMenu with simulated mouse input and checks the
 * hint, outline, focus and menu behaviour that follows. FieldFixture shows two fields and a plain
 * widget in one active window, so that focus can move between the fields or leave them altogether.
 * Animations are set to chosen times instead of being waited out, and keyboard focus is checked
 * separately from the field's focused look. The placement test needs no widget, as place_menu() is
 * a static calculation.
 */
#include "app/config/config.h"
#include "app/ui/widgets/menus/context_menu.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/ripple_button.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

struct FieldFixture : ::testing::Test {
  void SetUp() override {
    // The expected colours are those of the dark theme, so it is set before the fields are built.
    config::set_current_theme(QStringLiteral("dark"));
    auto* layout = new QVBoxLayout(&window);
    first = new OutlinedSearchLineEdit(QStringLiteral("Поиск по ячейке"), &window);
    second = new OutlinedSearchLineEdit(QStringLiteral("ID клиента"), &window);
    other = new QWidget(&window);
    other->setMinimumHeight(40);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(other);
    window.resize(400, 200);
    window.show();
    window.activateWindow();
    // Focus checks depend on the window being active; a fatal failure here keeps the test body
    // from running.
    ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == &window; }, 10000));
  }
  // Jumps each animation to its full length, 180 ms for the hint and 200 ms for the outline, so
  // end values can be read at once. A changed duration has to be changed here too.
  void finish_animations(OutlinedSearchLineEdit* f) {
    f->hint_position_animation()->setCurrentTime(180);
    f->hint_font_animation()->setCurrentTime(180);
    f->border_animation()->setCurrentTime(200);
  }
  QWidget window;
  OutlinedSearchLineEdit* first = nullptr;
  OutlinedSearchLineEdit* second = nullptr;
  QWidget* other = nullptr;
};

TEST_F(FieldFixture, RestingHintThenRisingAndShrinkingWithFocus) {
  EXPECT_EQ(first->height(), 48);
  EXPECT_EQ(first->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(first->hint_label()->pos(), QPoint(12, 19));
  EXPECT_EQ(first->last_hint_point_size(), 10);
  EXPECT_EQ(first->hint_color(), QColor("#A1A1AA"));
  EXPECT_EQ(first->current_border_color(), QColor("#3F3F46"));

  QTest::mouseClick(first, Qt::LeftButton);
  ASSERT_TRUE(first->hasFocus());
  EXPECT_TRUE(first->is_focused_look());
  EXPECT_EQ(first->hint_position_animation()->duration(), 180);
  EXPECT_EQ(first->hint_position_animation()->startValue().toPoint(), QPoint(12, 19));
  EXPECT_EQ(first->hint_position_animation()->endValue().toPoint(), QPoint(12, 4));
  EXPECT_EQ(first->border_animation()->duration(), 200);
  EXPECT_EQ(first->border_animation()->endValue().value<QColor>(), QColor("#9CA3AF"));
  // The size steps 10 -> 9 -> 8 on the way up.
  const std::pair<int, int> steps[] = {{10, 10}, {40, 9}, {100, 8}};  // ms into OutCubic 180 ms
  for (const auto& [ms, points] : steps) {
    first->hint_font_animation()->setCurrentTime(ms);
    EXPECT_EQ(first->last_hint_point_size(), points) << ms;
  }
  finish_animations(first);
  EXPECT_EQ(first->hint_label()->pos(), QPoint(12, 4));
  EXPECT_EQ(first->current_border_color(), QColor("#9CA3AF"));
  EXPECT_EQ(first->hint_color(), QColor("#9CA3AF"));
}

TEST_F(FieldFixture, TextKeepsTheHintUpAndClearingLowersIt) {
  first->setText(QStringLiteral("12"));  // without focus: up with animation
  finish_animations(first);
  EXPECT_TRUE(first->hint_up());
  EXPECT_EQ(first->hint_label()->pos(), QPoint(12, 4));
  // Focus comes and goes while the text stays; the hint must remain raised because the field is
  // not empty.
  QTest::mouseClick(first, Qt::LeftButton);
  QTest::mouseClick(other, Qt::LeftButton);
  finish_animations(first);
  EXPECT_FALSE(first->is_focused_look());
  EXPECT_TRUE(first->hint_up());
  first->clear();
  EXPECT_EQ(first->hint_position_animation()->state(), QAbstractAnimation::Running);
  finish_animations(first);
  EXPECT_EQ(first->hint_label()->pos(), QPoint(12, 19));
  EXPECT_EQ(first->last_hint_point_size(), 10);
}

TEST(FieldColours, LightHintHasOneColourAndOtherNamesAreDark) {
  config::set_current_theme(QStringLiteral("light"));
  OutlinedSearchLineEdit light(QStringLiteral("Телефон"));
  EXPECT_EQ(light.hint_color(), QColor("#6B7280"));
  light.setText(QStringLiteral("1"));
  EXPECT_EQ(light.hint_color(), QColor("#6B7280"));
  EXPECT_EQ(light.normal_color(), QColor("#D1D5DB"));
  // An unknown theme name falls back to the dark colours: #3F3F46 is also the resting outline in
  // the dark tests.
  config::set_current_theme(QStringLiteral("sepia"));
  OutlinedSearchLineEdit other(QStringLiteral("Телефон"));
  EXPECT_EQ(other.normal_color(), QColor("#3F3F46"));
}

TEST_F(FieldFixture, FocusEndsOnAPressElsewhereDeactivationAndTheSectionSwitch) {
  QTest::mouseClick(first, Qt::LeftButton);
  ASSERT_TRUE(first->is_focused_look());
  QTest::mousePress(first, Qt::LeftButton);  // inside the focused field: kept
  QTest::mouseRelease(first, Qt::LeftButton);
  EXPECT_TRUE(first->is_focused_look());

  QTest::mouseClick(second, Qt::LeftButton);  // another field takes it
  EXPECT_FALSE(first->is_focused_look());
  EXPECT_TRUE(second->is_focused_look());

  QTest::mouseClick(other, Qt::LeftButton);  // a press outside every field
  EXPECT_FALSE(second->is_focused_look());
  EXPECT_FALSE(second->hasFocus());

  QTest::mouseClick(first, Qt::LeftButton);
  // Sent by hand, so the test does not depend on the window system really deactivating the
  // application.
  QEvent deactivate(QEvent::ApplicationDeactivate);
  QCoreApplication::sendEvent(qApp, &deactivate);
  EXPECT_FALSE(first->is_focused_look());

  QTest::mouseClick(second, Qt::LeftButton);
  // A static call that names no field; second must still be reached, and its outline must head
  // back to the resting colour.
  OutlinedSearchLineEdit::dismiss_all_visual_focus(nullptr, true);  // the section switch
  EXPECT_FALSE(second->is_focused_look());
  EXPECT_EQ(second->border_animation()->endValue().value<QColor>(), QColor("#3F3F46"));
}

TEST_F(FieldFixture, ItsOwnMenuTakesTheFocusedLookUntilItClosesAndAPressOnItKeepsTheFocus) {
  QTest::mouseClick(first, Qt::LeftButton);
  finish_animations(first);
  ASSERT_EQ(first->current_border_color(), QColor("#9CA3AF"));
  CustomContextMenu* menu = first->build_context_menu();
  menu->show_animated(first->mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 10000));
  // The popup's focus out: toward the rest outline, without the focused look.
  EXPECT_FALSE(first->is_focused_look());
  EXPECT_EQ(first->border_animation()->endValue().value<QColor>(), QColor("#3F3F46"));
  finish_animations(first);
  EXPECT_EQ(first->current_border_color(), QColor("#3F3F46"));

  auto rows = menu->findChildren<ContextMenuButton*>();
  ASSERT_FALSE(rows.isEmpty());
  QTest::mousePress(rows.front(), Qt::LeftButton);  // not a press elsewhere: nothing is dismissed
  // Keyboard focus and focused look part here: the field is still the focus widget although its
  // outline is at rest.
  EXPECT_EQ(QApplication::focusWidget(), first);
  // The menu deletes itself on closing, so the pointer must not be used after this.
  menu->close();
  // The focus comes back from the popup, and the focused look with it.
  ASSERT_TRUE(QTest::qWaitFor([this] { return first->is_focused_look(); }, 10000));
  EXPECT_EQ(first->border_animation()->endValue().value<QColor>(), QColor("#9CA3AF"));
}

TEST_F(FieldFixture, ContextMenuRowsAndTheirEnabledStates) {
  struct Row {
    const char* label;
    bool read_only_empty;
    bool editable_selected;
  };
  // Rows in menu order. A read-only empty field enables none of them; an editable one with a
  // selection enables all but the first.
  const Row expected[] = {{"Отменить", false, false}, {"Вырезать", false, true},     {"Копировать", false, true},
                          {"Вставить", false, true},  {"Выделить всё", false, true}, {"Очистить", false, true}};
  QGuiApplication::clipboard()->setText(QStringLiteral("вставка"));

  first->setReadOnly(true);
  CustomContextMenu* locked = first->build_context_menu();
  second->setText(QStringLiteral("Кроссовки"));
  // Selects the four letters "Крос"; the paste at the end replaces them, leaving "вставка" +
  // "совки".
  second->setSelection(0, 4);
  CustomContextMenu* open = second->build_context_menu();
  const auto locked_rows = locked->findChildren<ContextMenuButton*>();
  const auto open_rows = open->findChildren<ContextMenuButton*>();
  // Fatal on a wrong count, because the loop below indexes both lists up to 5.
  ASSERT_EQ(locked_rows.size(), 6);
  ASSERT_EQ(open_rows.size(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(locked_rows[i]->label(), QString::fromUtf8(expected[i].label));
    EXPECT_EQ(locked_rows[i]->isEnabled(), expected[i].read_only_empty) << expected[i].label;
    EXPECT_EQ(open_rows[i]->isEnabled(), expected[i].editable_selected) << expected[i].label;
  }
  EXPECT_EQ(open_rows[3]->shortcut_text(), QStringLiteral("Ctrl+V"));
  EXPECT_EQ(open_rows[5]->shortcut_text(), QStringLiteral("Delete"));
  EXPECT_EQ(locked->frame_layout()->count(), 8);  // six rows and two separators
  // Never shown and so never closed, this menu does not reach its delete-on-close and is removed
  // by hand.
  delete locked;

  // Paste runs, then the menu fades out and is destroyed.
  open->show_animated(second->mapToGlobal(QPoint(0, 0)));
  // The click ends in the menu's destruction; the QPointer then turns null, whereas open and
  // open_rows would dangle.
  QPointer<CustomContextMenu> guard(open);
  QTest::mouseClick(open_rows[3], Qt::LeftButton);
  EXPECT_EQ(second->text(), QStringLiteral("вставкасовки"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return guard == nullptr; }, 10000));
}

TEST(ContextMenuPlacement, OpensUpwardNearTheBottomAndStaysInside) {
  const QRect screen(0, 0, 1920, 1040);  // bottom() 1039, right() 1919
  const QSize menu(278, 300);
  EXPECT_EQ(CustomContextMenu::place_menu(QPoint(500, 200), menu, screen), QPoint(500, 200));
  // 1029 + 300 would pass the bottom at 1039, so the menu opens upward: 1029 - 300 = 729.
  EXPECT_EQ(CustomContextMenu::place_menu(QPoint(500, 1029), menu, screen), QPoint(500, 729));  // bottom at the point
  // 1900 + 278 passes the right edge, so x becomes 1919 - 278 - 4 = 1637, with the same 4 px
  // margin that the left edge gets below.
  EXPECT_EQ(CustomContextMenu::place_menu(QPoint(1900, 200), menu, screen), QPoint(1919 - 278 - 4, 200));
  EXPECT_EQ(CustomContextMenu::place_menu(QPoint(-50, 200), menu, screen), QPoint(4, 200));
}

TEST(ContextMenu, IsAtLeast278WideAndStyledForTheTheme) {
  config::set_current_theme(QStringLiteral("dark"));
  // On the stack in spite of WA_DeleteOnClose: the menu must not be closed in this test, or it
  // would be deleted twice.
  CustomContextMenu menu;
  menu.add_action(QStringLiteral("Копировать"), {}, QStringLiteral("copy"));
  menu.adjustSize();
  EXPECT_GE(menu.width(), 278);
  EXPECT_EQ(menu.frame()->objectName(), QStringLiteral("MenuContainer"));
  EXPECT_TRUE(menu.windowFlags().testFlag(Qt::Popup));
  EXPECT_TRUE(menu.testAttribute(Qt::WA_DeleteOnClose));
}

}  // namespace
}  // namespace velkano::ui
