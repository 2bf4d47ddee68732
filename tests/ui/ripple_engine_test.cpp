/*
 * Checks the life of one ripple: a press starts the growth, a release picks a finishing time and a
 * wait, the fade follows, and its end clears the disc. The engine has two sources of time, the
 * injected clock for how long the press was held and the animation's own time for how far the disc
 * has grown. The tests move both by hand, usually together, and call begin_ripple_fade in place of
 * the timer. The last tests render the disc and look at its pixels.
 */
#include "app/config/config.h"
#include "app/ui/widgets/ripple/ripple_engine.h"

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace velkano::ui {
namespace {

// A host widget with a pinned press clock; the tests drive the animations by their time and call
// the timer's step themselves.
struct RippleFixture : ::testing::Test {
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    host.resize(100, 40);
    // The lambda reads now_ms at each call, so changing the member moves the engine's clock.
    ripple.init_ripple(&host, [this] { return now_ms; });
  }

  // Press at `pos`, hold for `hold_ms` (the growth advanced to that time), then release.
  void press_hold_release(QPointF pos, int hold_ms) {
    ripple.start_press_ripple(pos, rect);
    // Both times must be advanced before the release, because the release reads the hold from the
    // clock and the growth from the radius. Moving just one of them describes a press that cannot
    // be held in practice.
    now_ms += hold_ms;
    ripple.radius_anim()->setCurrentTime(hold_ms);
    ripple.start_release_ripple();
  }

  QWidget host;
  RippleMixin ripple;
  // Differences between two readings are what count: the timing table starts its clock at 0 and
  // gets the same 560 and 235 ms for a hold of 100 ms.
  qint64 now_ms = 1000;
  const QRectF rect{0, 0, 100, 40};
};

TEST_F(RippleFixture, PressStartsAFullAlphaDiscThatGrowsToTheFarthestCornerPlusFifteenPercent) {
  ripple.start_press_ripple(QPointF(0, 0), rect);
  EXPECT_TRUE(ripple.is_pressed());
  // From the corner (0, 0) the farthest corner is (100, 40), at a distance of about 107.7. The
  // extra 15 percent brings it to 123.9.
  EXPECT_NEAR(ripple.max_radius(), 1.15 * std::sqrt(100.0 * 100 + 40 * 40), 1e-9);  // about 123.9
  // The disc has its peak alpha from the first moment; there is no fade-in, just growth from
  // radius 0.
  EXPECT_EQ(ripple.ripple_alpha(), 35);
  EXPECT_EQ(ripple.ripple_radius(), 0);
  EXPECT_EQ(ripple.radius_anim()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(ripple.radius_anim()->duration(), 1150);
  EXPECT_EQ(ripple.radius_anim()->easingCurve().type(), QEasingCurve::OutCubic);

  // A second press needs no release in between. From the centre all corners are about 53.9 away,
  // so the maximum radius shrinks accordingly.
  ripple.start_press_ripple(QPointF(50, 20), rect);
  EXPECT_NEAR(ripple.max_radius(), 1.15 * std::sqrt(50.0 * 50 + 20 * 20), 1e-9);  // about 61.9
}

TEST_F(RippleFixture, PressWithAnEmptyRectangleChangesNothing) {
  // Zero width here and negative height on the next line both count as empty for QRectF. Such a
  // press is ignored as a whole, so is_pressed() stays false too.
  ripple.start_press_ripple(QPointF(5, 5), QRectF(0, 0, 0, 40));
  ripple.start_press_ripple(QPointF(5, 5), QRectF(0, 0, 40, -1));
  EXPECT_FALSE(ripple.is_pressed());
  EXPECT_EQ(ripple.max_radius(), 0);
  EXPECT_NE(ripple.radius_anim()->state(), QAbstractAnimation::Running);
}

TEST_F(RippleFixture, ReleaseWithoutAPressOnlyEndsThePress) {
  ripple.start_release_ripple();
  EXPECT_FALSE(ripple.is_pressed());
  // With no disc there is nothing to finish or fade, so the timer must not start.
  EXPECT_FALSE(ripple.release_in_progress());
  EXPECT_FALSE(ripple.release_timer()->isActive());
}

TEST_F(RippleFixture, AShortClickFinishesItsGrowthAndFadesAfterTheExpansionWait) {
  // Held 100 ms: about 23.9 % grown, remaining 0.761 -> finish 560 ms, fade after 235 ms.
  press_hold_release(QPointF(50, 20), 100);
  // OutCubic gives 1 - (1 - t)^3. With t = 100 / 1150 = 0.087 that is 1 - 0.761, or about 0.239 of
  // the maximum radius.
  EXPECT_NEAR(ripple.ripple_radius() / ripple.max_radius(), 1 - std::pow(1 - 100.0 / 1150, 3), 1e-3);
  EXPECT_FALSE(ripple.is_pressed());
  EXPECT_TRUE(ripple.release_in_progress());
  EXPECT_EQ(ripple.radius_anim()->state(), QAbstractAnimation::Running);
  // The finishing times in these tests fit 180 + 500 x the share not yet grown, rounded down: 180
  // + 500 x 0.761 = 560. The same animation object is reused with the new duration.
  EXPECT_EQ(ripple.radius_anim()->duration(), 560);
  EXPECT_NEAR(ripple.radius_anim()->endValue().toReal(), ripple.max_radius(), 1e-9);
  EXPECT_TRUE(ripple.release_timer()->isActive());
  // The wait is 0.42 x the finishing time, here 0.42 x 560 = 235, so the fade begins while the
  // disc is still growing. The press wait does not matter, as the 100 ms hold is already past 90.
  EXPECT_EQ(ripple.release_timer()->interval(), 235);
  // A coarse timer may be off by up to 5 percent of its interval, about 12 ms here.
  EXPECT_EQ(ripple.release_timer()->timerType(), Qt::PreciseTimer);

  ripple.begin_ripple_fade();
  QVariantAnimation* fade = ripple.alpha_anim();
  EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
  EXPECT_EQ(fade->duration(), 620);
  EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::InOutSine);
  // The fade starts from the alpha the disc has now, which is still the full 35.
  EXPECT_EQ(fade->startValue().toReal(), 35);

  fade->setCurrentTime(620);  // the fade ends by itself: the disc is cleared
  EXPECT_EQ(ripple.max_radius(), 0);
  EXPECT_EQ(ripple.ripple_alpha(), 0);
  EXPECT_FALSE(ripple.release_in_progress());
}

TEST_F(RippleFixture, ReleaseTimingTable) {
  struct Row {
    int hold_ms;
    bool radius_runs;
    int finish_ms;  // only when the radius runs
    int wait_ms;
  };
  // The wait is the larger of two values: 0.42 x the finishing time, kept within 80 to 260, and
  // whatever is left of 90 ms since the press. The last row shows the lower limit: 0.42 x 180 =
  // 75.6 is raised to 80.
  const Row rows[] = {
      {0, true, 680, 260},   // nothing grown: the longest finish, the press wait (90) is smaller
      {20, true, 654, 260},  // 0.42 x 654 = 274 -> clamped to 260
      {100, true, 560, 235},
      {1150, false, 0, 80},  // full grown: no radius animation, finish 180 -> wait 80
  };
  for (const Row& row : rows) {
    // A new engine for each row, so that no timer or radius is carried over from the row before.
    RippleMixin engine;
    QWidget w;
    qint64 now = 0;
    engine.init_ripple(&w, [&now] { return now; });
    engine.start_press_ripple(QPointF(50, 20), rect);
    now += row.hold_ms;
    // At 1150 the growth animation reaches its end and stops, which is why the last row expects no
    // running radius animation.
    engine.radius_anim()->setCurrentTime(row.hold_ms);
    engine.start_release_ripple();
    EXPECT_EQ(engine.radius_anim()->state() == QAbstractAnimation::Running, row.radius_runs) << row.hold_ms;
    if (row.radius_runs) {
      EXPECT_EQ(engine.radius_anim()->duration(), row.finish_ms) << row.hold_ms;
    } else {
      EXPECT_DOUBLE_EQ(engine.ripple_radius(), engine.max_radius());
    }
    EXPECT_EQ(engine.release_timer()->interval(), row.wait_ms) << row.hold_ms;
  }
}

TEST_F(RippleFixture, AQuickTapWaitsUntilThePressCountsAsNinetyMilliseconds) {
  // Grown 99.5 % (finish 180 -> expansion wait 80) but held only 5 ms by the clock: the press
  // wait of 85 ms wins.
  ripple.start_press_ripple(QPointF(50, 20), rect);
  ripple.radius_anim()->setCurrentTime(1150);
  // This is where the two times are set apart on purpose. The hold comes from the clock, so 90 - 5
  // = 85 ms remain, although the radius alone would allow 80.
  now_ms += 5;
  ripple.start_release_ripple();
  EXPECT_EQ(ripple.release_timer()->interval(), 85);
}

TEST_F(RippleFixture, ANewPressDropsTheFadingDiscAndItsTimer) {
  press_hold_release(QPointF(10, 10), 100);
  ripple.begin_ripple_fade();
  ripple.alpha_anim()->setCurrentTime(300);
  // The fade must have visibly begun, about half way at 300 of 620 ms; otherwise finding 35 again
  // after the new press would show nothing.
  ASSERT_LT(ripple.ripple_alpha(), 35);

  ripple.start_press_ripple(QPointF(90, 30), rect);
  EXPECT_EQ(ripple.ripple_alpha(), 35);
  EXPECT_EQ(ripple.ripple_radius(), 0);
  EXPECT_EQ(ripple.ripple_pos(), QPointF(90, 30));
  EXPECT_NE(ripple.alpha_anim()->state(), QAbstractAnimation::Running);
  // A timer left over from the first release would fire during the new press or soon after it and
  // end the wrong disc.
  EXPECT_FALSE(ripple.release_timer()->isActive());
  EXPECT_FALSE(ripple.release_in_progress());
}

TEST_F(RippleFixture, NoFadeAndNoClearWhileAPressIsHeld) {
  press_hold_release(QPointF(10, 10), 100);
  ripple.start_press_ripple(QPointF(20, 20), rect);
  // This is the call a late timer would make. While a press is held it has no effect, and neither
  // does clear_ripple below.
  ripple.begin_ripple_fade();
  EXPECT_NE(ripple.alpha_anim()->state(), QAbstractAnimation::Running);
  ripple.clear_ripple();
  EXPECT_GT(ripple.max_radius(), 0);
  EXPECT_TRUE(ripple.is_pressed());
}

TEST_F(RippleFixture, TheHostsClearOverrideRunsWheneverTheEngineClears) {
  int overrides = 0;
  ripple.set_clear_override([&] {
    ++overrides;
    // The engine calls the override instead of its own clearing, so the override has to call
    // clear_ripple itself. That call must do the plain clearing and not come back to the override,
    // or the two would recurse; the count of 1 checks this.
    ripple.clear_ripple();
  });
  press_hold_release(QPointF(10, 10), 100);
  ripple.begin_ripple_fade();
  ripple.alpha_anim()->setCurrentTime(620);
  EXPECT_EQ(overrides, 1);
  EXPECT_EQ(ripple.max_radius(), 0);
}

TEST_F(RippleFixture, TheRegionHookReplacesTheRepaintOfTheTarget) {
  int region_updates = 0;
  ripple.set_update_region_hook([&] { ++region_updates; });
  ripple.start_press_ripple(QPointF(10, 10), rect);
  ripple.radius_anim()->setCurrentTime(50);
  ripple.start_release_ripple();
  // A lower bound is enough, since the animation may ask for more updates than the three steps
  // named here.
  EXPECT_GE(region_updates, 3);  // press, a growth step, release
}

TEST(RippleColours, FollowTheThemeAtTheMomentOfUse) {
  config::set_current_theme(QStringLiteral("light"));
  EXPECT_EQ(RippleMixin::peak_ripple_alpha(), 20);
  EXPECT_EQ(RippleMixin::ripple_color(), QColor(0, 0, 0));
  // The match is exact, so "Light" with a capital counts as dark. The style sheet falls the other
  // way: there every name but "dark" gives the light colours.
  for (const QString& other : {QStringLiteral("dark"), QStringLiteral("Light"), QString()}) {
    config::set_current_theme(other);
    EXPECT_EQ(RippleMixin::peak_ripple_alpha(), 35) << other.toStdString();
    EXPECT_EQ(RippleMixin::ripple_color(), QColor(255, 255, 255)) << other.toStdString();
  }
}

TEST_F(RippleFixture, DrawsTheClippedDiscAndNothingWithoutOne) {
  const auto render = [this] {
    QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    ripple.draw_ripple(p, rect, 0);
    // The painter has to be finished before the image it draws on is returned.
    p.end();
    return image;
  };
  EXPECT_EQ(render().pixelColor(50, 20), QColor(Qt::black));  // no ripple yet

  ripple.start_press_ripple(QPointF(50, 20), rect);
  ripple.radius_anim()->setCurrentTime(0);
  EXPECT_EQ(render().pixelColor(50, 20), QColor(Qt::black));  // radius 0

  ripple.radius_anim()->setCurrentTime(600);
  const QImage shown = render();
  // White at alpha 35 over black comes out at about 35; the bounds allow for rounding and for
  // blending differences.
  EXPECT_GT(shown.pixelColor(50, 20).red(), 20);  // white at alpha 35 over black
  EXPECT_LT(shown.pixelColor(50, 20).red(), 50);
}

TEST_F(RippleFixture, RoundedCornersAreSoftAndTheFrameFollowsTheDisc) {
  const auto render = [this](qreal corner) {
    QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    ripple.draw_ripple(p, rect, corner);
    p.end();
    return image;
  };
  ripple.start_press_ripple(QPointF(50, 20), rect);
  // The maximum radius goes 15 percent beyond the farthest corner, so at full growth what is
  // missing from the picture was cut by the clip and not by the disc's edge.
  ripple.radius_anim()->setCurrentTime(ripple.radius_anim()->duration());  // the disc covers all
  const QImage rounded = render(12);
  const int full = rounded.pixelColor(50, 20).red();
  // The checks below compare against this value, so a faint or absent disc must stop the test
  // here.
  ASSERT_GT(full, 20);
  // Along the rounded corners some pixels are partly covered: the clip is antialiased, not a
  // staircase of fully covered and empty pixels.
  for (const QPoint corner : {QPoint(0, 0), QPoint(88, 0), QPoint(0, 28), QPoint(88, 28)}) {
    int partial = 0;
    for (int y = corner.y(); y < corner.y() + 12; ++y) {
      for (int x = corner.x(); x < corner.x() + 12; ++x) {
        const int v = rounded.pixelColor(x, y).red();
        // Counts pixels strictly between empty and full. The - 1 keeps a rounding difference of
        // one level from passing as a soft edge.
        if (v > 0 && v < full - 1) ++partial;
      }
    }
    EXPECT_GE(partial, 4) << corner.x() << "," << corner.y();
  }
  EXPECT_EQ(rounded.pixelColor(0, 0).red(), 0);  // outside the rounding
  EXPECT_EQ(rounded.pixelColor(99, 39).red(), 0);
  EXPECT_EQ(rounded.pixelColor(12, 20).red(), full);  // the edge away from the corners is full

  // A square clip covers the corners; a later step of the fade shows through the kept mask.
  EXPECT_EQ(render(0).pixelColor(0, 0).red(), full);
  // The release has to come before the fade, which is ignored while a press is held.
  ripple.start_release_ripple();
  ripple.begin_ripple_fade();
  // Half way through, InOutSine is also at one half, so the alpha is about 17 and the centre is
  // dimmer but not gone.
  ripple.alpha_anim()->setCurrentTime(ripple.alpha_anim()->duration() / 2);
  const QImage fading = render(12);
  EXPECT_GT(fading.pixelColor(50, 20).red(), 0);
  EXPECT_LT(fading.pixelColor(50, 20).red(), full);
  // The corner stays empty during the fade as well: the rounding applies to each draw, not just to
  // the first.
  EXPECT_EQ(fading.pixelColor(0, 0).red(), 0);
}

}  // namespace
}  // namespace velkano::ui
