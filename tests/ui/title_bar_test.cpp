/*
 * Clicks and drags the custom title bar, its buttons and the frameless drag handle, then reads the
 * effect off the windows that host them. Several hosts just count the calls they get, so a button
 * is judged by what reaches its window. Drags and hover need a window that the platform has really
 * shown, so those tests wait for exposure before the first mouse event. Drag moves are built by
 * hand so that the event itself carries the held button.
 */
#include "app/config/config.h"
#include "app/ui/widgets/titlebar/title_bar.h"
#include "app/ui/widgets/titlebar/titlebar_buttons.h"
#include "app/ui/widgets/window_drag/window_drag.h"
#include "tests/support/fake_windows.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <memory>

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

using test_support::FakeDataWindow;
using test_support::FakeMainWindow;

// addWidget in SetUp reparents the bar into the window, which then deletes it, so the fixture
// holds a plain pointer. The window is declared first because the bar's constructor takes its
// address.
struct BarFixture : ::testing::Test {
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    window.central_widget()->setLayout(new QVBoxLayout());
    window.central_widget()->layout()->addWidget(bar);
    window.move(200, 150);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  FakeMainWindow window{QSize(800, 500)};
  CustomTitleBar* bar = new CustomTitleBar(&window, QStringLiteral("Velkano - Dralvo"));
};

// Both refresh clicks must reach the window although the icon's turn is not restarted: the running
// spin does not hold requests back.
TEST_F(BarFixture, ButtonsCallTheWindowsOperations) {
  QTest::mouseClick(bar->btn_refresh(), Qt::LeftButton);
  QTest::mouseClick(bar->btn_refresh(), Qt::LeftButton);  // within the 500 ms turn
  QTest::mouseClick(bar->btn_settings(), Qt::LeftButton);
  QTest::mouseClick(bar->btn_theme(), Qt::LeftButton);
  EXPECT_EQ(window.refresh_requests, 2);
  EXPECT_EQ(window.settings_opened, 1);
  EXPECT_EQ(window.theme_toggles, 1);
  EXPECT_EQ(bar->btn_refresh()->spin_animation()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(bar->btn_refresh()->spin_animation()->currentLoop(), 0);  // one turn, not restarted

  QTest::mouseClick(bar->btn_min(), Qt::LeftButton);
  EXPECT_TRUE(window.isMinimized() || window.windowState().testFlag(Qt::WindowMinimized));
  window.showNormal();
  QTest::mouseClick(bar->btn_close(), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
}

// The triggers must cope with a window that lacks the operation, so a missing one is a quiet
// no-op. The bar is made without a title here and shows its default one.
TEST(TitleBar, AWindowWithOnlyTheOlderRefreshGetsANonSilentRefresh) {
  FakeDataWindow window;
  CustomTitleBar bar(&window);
  bar.refresh_trigger();
  bar.settings_trigger();      // no such operation: nothing
  bar.toggle_theme_trigger();  // likewise
  EXPECT_EQ(window.refreshes, 1);
  EXPECT_FALSE(window.last_silent);
  EXPECT_EQ(bar.title_label()->text(), QStringLiteral("Velkano"));
}

// A window with its own closing motion, overridden further down.
class ClosingWindow : public QWidget, public AnimatedCloseTarget {
 public:
  // Counting without closing leaves the window visible, which lets the test tell this call from an
  // ordinary close.
  void close_animated() override { ++base_closes; }
  int base_closes = 0;
};
class DerivedClosingWindow final : public ClosingWindow {
 public:
  void close_animated() override { ++derived_closes; }
  int derived_closes = 0;
};

// Checks that the override of the most derived class is the one that runs, and that the bar does
// not close the window itself in addition.
TEST(TitleBar, CloseReachesTheMostDerivedAnimatedClose) {
  DerivedClosingWindow window;
  CustomTitleBar bar(&window);
  window.show();
  QTest::mouseClick(bar.btn_close(), Qt::LeftButton);
  EXPECT_EQ(window.derived_closes, 1);
  EXPECT_EQ(window.base_closes, 0);
  EXPECT_TRUE(window.isVisible());
}

// From (60, 20) to (90, 35) the pointer travels (30, 15), and the window must follow by exactly
// that. start_pos holds a value for as long as the drag lasts.
TEST_F(BarFixture, DraggingTheTitleMovesTheWindowButNotFromAButton) {
  const QPoint start = window.pos();
  QWidget* bar_widget = bar;
  QTest::mousePress(bar_widget, Qt::LeftButton, {}, QPoint(60, 20));
  QMouseEvent move(QEvent::MouseMove, QPointF(90, 35), bar_widget->mapToGlobal(QPointF(90, 35)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bar_widget, &move);
  // A right release during the drag does not end it.
  QMouseEvent right(QEvent::MouseButtonRelease, QPointF(90, 35), bar_widget->mapToGlobal(QPointF(90, 35)),
                    Qt::RightButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bar_widget, &right);
  EXPECT_TRUE(bar->start_pos().has_value());
  QTest::mouseRelease(bar_widget, Qt::LeftButton, {}, QPoint(90, 35));
  EXPECT_FALSE(bar->start_pos().has_value());
  EXPECT_EQ(window.pos(), start + QPoint(30, 15));

  const QPoint before = window.pos();
  // A press on a child button must not set the bar's start point. A drag from (5, 5) to (100, 100)
  // that leaked through would shift the window by (95, 95).
  QTest::mousePress(bar->btn_settings(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(bar->start_pos().has_value());
  QMouseEvent off(QEvent::MouseMove, QPointF(100, 100), bar->btn_settings()->mapToGlobal(QPointF(100, 100)),
                  Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bar->btn_settings(), &off);
  QTest::mouseRelease(bar->btn_settings(), Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(window.pos(), before);
}

// Repeated update_style calls cost no rebuild while the theme stays the same, and one rebuild
// after it changes. The counts are compared with those taken at the start, so builds during
// construction do not matter.
TEST_F(BarFixture, UpdateStyleRebuildsOnlyAfterAThemeChange) {
  TitleBarButton* buttons[] = {bar->btn_min(), bar->btn_close(), bar->btn_theme(), bar->btn_refresh(),
                               bar->btn_settings()};
  std::vector<int> built;
  for (TitleBarButton* b : buttons) built.push_back(b->style_builds());
  for (TitleBarButton* b : buttons) b->update_style();
  for (std::size_t i = 0; i < built.size(); ++i) EXPECT_EQ(buttons[i]->style_builds(), built[i]) << i;
  // The light theme is left in place at the end; the listener that sets the dark one before each
  // test undoes it.
  config::set_current_theme(QStringLiteral("light"));
  for (TitleBarButton* b : buttons) b->update_style();
  for (std::size_t i = 0; i < built.size(); ++i) EXPECT_EQ(buttons[i]->style_builds(), built[i] + 1) << i;
  EXPECT_TRUE(bar->btn_close()->styleSheet().contains(QStringLiteral("#FF3B30")));
  EXPECT_TRUE(bar->btn_min()->styleSheet().contains(QStringLiteral("#8E8E93")));
}

// The hover background a button shows, composed over a plain backdrop, read beside the glyph.
QColor hovered_corner(TitleBarButton& button, const QColor& backdrop) {
  QWidget host;
  host.resize(200, 100);
  button.setParent(&host);
  button.move(60, 40);
  host.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
  // A real pointer move onto the button, from outside it.
  QTest::mouseMove(button.window(), button.mapTo(button.window(), QPoint(-20, -20)));
  QTest::mouseMove(&button, QPoint(3, 3));
  // The hover style applies once Qt has marked the button as under the pointer, and that arrives
  // through the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&button] { return button.underMouse(); }, 10000));
  QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(backdrop);
  // DrawChildren without DrawWindowBackground keeps the backdrop in the image, so a translucent
  // hover colour blends with it.
  button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  // Taken back before the host is destroyed, which would otherwise delete a button that the
  // caller's unique_ptr owns.
  button.setParent(nullptr);
  return image.pixelColor(3, 3);
}

// No update_style call is made, so the colour must come from construction under the theme just
// set. 0.08 * 255 rounds to 20, leaving 235 on white; 0.1 * 255 rounds to 26, leaving 229 on white
// or giving 26 on black.
TEST(TitleBarButtonLook, EachButtonShowsItsOwnHoverFromItsConstructionOn) {
  struct Case {
    const char* theme;
    const char* button;
    QColor backdrop;
    int channel;  // the backdrop's channel under the hover colour
  };
  // Light: black at 0.08 (settings) or 0.1 (the others) over white; dark: white at 0.10 over black.
  const Case cases[] = {
      {"light", "settings", QColor(Qt::white), 255 - qRound(0.08 * 255)},
      {"light", "theme", QColor(Qt::white), 255 - qRound(0.1 * 255)},
      {"light", "text", QColor(Qt::white), 255 - qRound(0.1 * 255)},
      {"dark", "settings", QColor(Qt::black), qRound(0.10 * 255)},
      {"dark", "theme", QColor(Qt::black), qRound(0.1 * 255)},
  };
  for (const Case& c : cases) {
    config::set_current_theme(QString::fromLatin1(c.theme));
    std::unique_ptr<TitleBarButton> button;
    const QString kind = QString::fromLatin1(c.button);
    if (kind == QLatin1String("settings")) {
      button = std::make_unique<SettingsButton>();
    } else if (kind == QLatin1String("theme")) {
      button = std::make_unique<ThemeToggleButton>();
    } else {
      button = std::make_unique<TitleBarButton>(QStringLiteral("—"));
    }
    const QColor shown = hovered_corner(*button, c.backdrop);
    EXPECT_NEAR(shown.red(), c.channel, 1) << c.theme << " " << c.button;
    EXPECT_NEAR(shown.blue(), c.channel, 1) << c.theme << " " << c.button;
  }
  config::set_current_theme(QStringLiteral("dark"));
}

TEST_F(BarFixture, TooltipsAndSizes) {
  EXPECT_EQ(bar->height(), 46);
  EXPECT_EQ(bar->btn_refresh()->materialToolTip(), QStringLiteral("Обновить данные"));
  EXPECT_EQ(bar->btn_settings()->materialToolTip(), QStringLiteral("Настройки"));
  EXPECT_EQ(bar->btn_theme()->materialToolTip(), QStringLiteral("Сменить тему"));
  EXPECT_EQ(bar->btn_min()->materialToolTip(), QStringLiteral("Свернуть"));
  EXPECT_EQ(bar->btn_close()->materialToolTip(), QStringLiteral("Закрыть"));
  for (QWidget* b : bar->findChildren<TitleBarButton*>()) {
    EXPECT_EQ(b->size(), QSize(46, 32));
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_EQ(bar->btn_close()->geometry().right(), bar->width() - 1);  // flush with the right edge
}

// A compact window that fades itself in when it opens.
class FadingWindow final : public QWidget, public OpenAnimationHost {
 public:
  FadingWindow() : fade(new QPropertyAnimation(this, "windowOpacity", this)) {
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Long enough to be still running when the test presses the handle.
    fade->setDuration(5000);
  }
  QAbstractAnimation* open_animation() const override { return fade; }
  QPropertyAnimation* fade;
};

// A press has to end the fade and make the window fully opaque; stopping alone would freeze it at
// the opacity reached so far.
TEST(DragHandle, StopsTheOpeningFadeAndMovesTheWindowKeepingTheGrabPoint) {
  FadingWindow window;
  window.setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
  window.setGeometry(300, 200, 440, 520);
  auto* handle = new FramelessWindowDragHandle(&window, &window);
  handle->setGeometry(0, 0, 440, 34);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.fade->start();
  EXPECT_EQ(handle->moved_window(), &window);
  EXPECT_EQ(handle->objectName(), QStringLiteral("frameless_drag_handle"));

  const QPoint start = window.pos();
  QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(100, 10));
  EXPECT_EQ(window.fade->state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(window.windowOpacity(), 1.0);
  // When the system takes over the move, there is nothing to step through here. On the manual path
  // the pointer goes from (100, 10) to (140, 30), so the window moves by (40, 20).
  if (handle->manual_drag()) {  // the system could not move it
    QMouseEvent move(QEvent::MouseMove, QPointF(140, 30), handle->mapToGlobal(QPointF(140, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    EXPECT_EQ(window.pos(), start + QPoint(40, 20));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(140, 30));
    EXPECT_FALSE(handle->manual_drag());
  }
}

}  // namespace
}  // namespace velkano::ui
