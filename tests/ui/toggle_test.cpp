/*
 * Drives a shown MaterialToggle through setter calls, mouse events and key events, and checks how
 * often it signals, where its thumb stands and whether a press is armed. The fixture has the
 * window active before a test body runs, because keyboard focus depends on it. The slide is moved
 * by setting the animation's current time, so the checked positions do not depend on how fast the
 * machine is.
 */
#include "app/config/config.h"
#include "app/ui/widgets/controls/toggle.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

struct ToggleFixture : ::testing::Test {
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    toggle.show();
    toggle.activateWindow();
    // Activation is granted by the window system some time after the request, hence the wait. A
    // fatal failure here keeps the test body from running on an inactive window.
    ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == &toggle; }, 10000));
  }
  MaterialToggle toggle;
};

TEST_F(ToggleFixture, EveryChangeOfStateEmitsOnceAndSlidesToItsEnd) {
  QSignalSpy toggled(&toggle, &MaterialToggle::toggled);
  EXPECT_EQ(toggle.size(), QSize(68, 44));
  toggle.setChecked(false);  // no change: nothing
  EXPECT_EQ(toggled.count(), 0);
  EXPECT_NE(toggle.animation()->state(), QAbstractAnimation::Running);

  toggle.setChecked(true);
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_TRUE(toggled.at(0).at(0).toBool());
  EXPECT_TRUE(toggle.isChecked());
  EXPECT_EQ(toggle.animation()->duration(), 210);
  EXPECT_EQ(toggle.animation()->easingCurve().type(), QEasingCurve::OutCubic);
  toggle.animation()->setCurrentTime(210);
  EXPECT_EQ(toggle.progress(), 1.0);
  // The thumb's centre travels from x = 22 to x = 46, which is 22 px from the right edge of the 68
  // px wide toggle.
  EXPECT_EQ(toggle.thumb_center(), QPointF(46, 22));
  toggle.setChecked(true);
  EXPECT_EQ(toggled.count(), 1);
}

TEST_F(ToggleFixture, ASecondChangeDuringTheSlideTurnsBackFromWhereTheThumbIs) {
  toggle.setChecked(true);
  // 60 of 210 ms is well inside the slide, so the progress lies strictly between its two ends.
  toggle.animation()->setCurrentTime(60);
  const qreal mid = toggle.progress();
  ASSERT_GT(mid, 0.0);
  ASSERT_LT(mid, 1.0);
  toggle.setChecked(false);
  EXPECT_FALSE(toggle.isChecked());
  // The way back starts at the progress reached so far; starting from 1.0 would make the thumb
  // jump. It takes the full 210 ms although the distance is shorter.
  EXPECT_DOUBLE_EQ(toggle.animation()->startValue().toReal(), mid);
  EXPECT_EQ(toggle.animation()->endValue().toReal(), 0.0);
  EXPECT_EQ(toggle.animation()->duration(), 210);
}

TEST_F(ToggleFixture, MouseTogglesOnAReleaseInsideOnly) {
  QSignalSpy toggled(&toggle, &MaterialToggle::toggled);
  QTest::mousePress(&toggle, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_TRUE(toggle.press_armed());
  EXPECT_EQ(toggle.ripple_clip_rect(), QRectF(1, 1, 42, 42));  // around the thumb at (22, 22)
  // The point lies outside the 68 by 44 toggle, so the press is dropped without a change of state,
  // yet its ripple still has to fade.
  QTest::mouseRelease(&toggle, Qt::LeftButton, {}, QPoint(200, 200));
  EXPECT_EQ(toggled.count(), 0);
  EXPECT_TRUE(toggle.ripple().release_in_progress());

  QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_EQ(toggled.count(), 1);
  EXPECT_TRUE(toggle.hasFocus());
}

TEST_F(ToggleFixture, AHeldKeyTogglesOnceOnItsRelease) {
  QSignalSpy toggled(&toggle, &MaterialToggle::toggled);
  toggle.setFocus();
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&toggle, &press);
    for (int i = 0; i < 3; ++i) {
      // Auto-repeat sends further presses while a key is held. They must neither toggle nor disarm
      // the press that the release will complete.
      QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), /*autorep=*/true);
      QCoreApplication::sendEvent(&toggle, &repeat);
    }
    EXPECT_TRUE(toggle.press_armed());
    const qsizetype before = toggled.count();
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&toggle, &release);
    EXPECT_EQ(toggled.count(), before + 1) << key;
  }
  EXPECT_EQ(toggled.count(), 3);
}

TEST_F(ToggleFixture, ADisabledSwitchIgnoresPresses) {
  QSignalSpy toggled(&toggle, &MaterialToggle::toggled);
  toggle.setEnabled(false);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(&toggle, &press);
  EXPECT_FALSE(toggle.press_armed());
  // A radius of 0 shows that the ignored press did not start a ripple either.
  EXPECT_EQ(toggle.ripple().max_radius(), 0);
  EXPECT_EQ(toggled.count(), 0);
}

}  // namespace
}  // namespace velkano::ui
