#include "app/config/config.h"
#include "app/ui/widgets/loading/loading_indicator.h"
#include "app/ui/widgets/loading/loading_overlay.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

struct OverlayFixture : ::testing::Test {
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    host.resize(400, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  }
  QWidget host;
  MaterialLoadingOverlay overlay{&host};
};

// Records when each signal came, in milliseconds since the episode began, and the veil's
// strength at each.
struct SignalTimes {
  explicit SignalTimes(MaterialLoadingOverlay& o) : overlay(o) {
    clock.start();
    QObject::connect(&o, &MaterialLoadingOverlay::ready_to_reveal, &o, [this] {
      reveal.push_back(clock.elapsed());
      reveal_opacity.push_back(overlay.veil_opacity());
    });
    QObject::connect(&o, &MaterialLoadingOverlay::hidden, &o, [this] {
      hidden.push_back(clock.elapsed());
      hidden_opacity.push_back(overlay.veil_opacity());
    });
  }
  MaterialLoadingOverlay& overlay;
  QElapsedTimer clock;
  std::vector<qint64> reveal, hidden;
  std::vector<qreal> reveal_opacity, hidden_opacity;
};

TEST_F(OverlayFixture, AnEarlyHideWaitsForTheMinimumTimeAndRevealsBeforeItHides) {
  SignalTimes times(overlay);
  overlay.show_loading();
  EXPECT_TRUE(overlay.isVisible());
  EXPECT_FALSE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(overlay.indicator()->isVisible());
  overlay.hide_loading();
  EXPECT_TRUE(overlay.hide_pending());
  overlay.hide_loading();  // a repeat during the wait changes nothing
  ASSERT_TRUE(QTest::qWaitFor([&] { return !times.hidden.empty(); }, 10000));
  ASSERT_EQ(times.reveal.size(), 1u);
  ASSERT_EQ(times.hidden.size(), 1u);
  // 420 - 70 - 100 = 250 ms of wait, then 70 ms of indicator fade: ready_to_reveal at about 320.
  // Only lower bounds: a loaded machine makes every step later, never earlier.
  EXPECT_GE(times.reveal[0], 310);
  // The content is committed under the full veil, which then fades before hidden. (The fade's
  // length in wall-clock time is the animation driver's: its first step may count time from
  // before the fade began, so it is not measured here.)
  EXPECT_EQ(times.reveal_opacity[0], 1.0);
  EXPECT_GE(times.hidden[0], times.reveal[0]);
  EXPECT_EQ(times.hidden_opacity[0], 0.0);
  EXPECT_FALSE(overlay.isVisible());
  EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_FALSE(overlay.isEnabled());
  EXPECT_FALSE(overlay.step_scheduled());
  QCoreApplication::processEvents();
  EXPECT_EQ(times.hidden.size(), 1u);  // once per episode
}

TEST_F(OverlayFixture, ALateHideRevealsAfterTheIndicatorFadeOnly) {
  overlay._minimum_total_ms = 100;  // shorter than the two fades: every hide_loading comes late
  SignalTimes times(overlay);
  overlay.show_loading();
  const qint64 asked = times.clock.elapsed();
  overlay.hide_loading();
  // No wait: the indicator fades out at once.
  EXPECT_FALSE(overlay.hide_pending());
  EXPECT_EQ(overlay.indicator()->reveal_animation()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(overlay.indicator()->reveal_animation()->endValue().toReal(), 0.0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !times.hidden.empty(); }, 10000));
  EXPECT_GE(times.reveal[0] - asked, 65);
}

TEST_F(OverlayFixture, StopImmediatelyEmitsNothingAndALaterHideDoesNothing) {
  QSignalSpy reveal(&overlay, &MaterialLoadingOverlay::ready_to_reveal);
  QSignalSpy hidden(&overlay, &MaterialLoadingOverlay::hidden);
  overlay.show_loading();
  overlay.hide_loading();
  overlay.stop_immediately();
  EXPECT_FALSE(overlay.isVisible());
  EXPECT_EQ(overlay.veil_opacity(), 0.0);
  overlay.hide_loading();
  EXPECT_FALSE(overlay.hide_pending());
  EXPECT_FALSE(overlay.step_scheduled());  // nothing left that could emit later
  QCoreApplication::processEvents();
  EXPECT_EQ(reveal.count(), 0);
  EXPECT_EQ(hidden.count(), 0);
}

TEST_F(OverlayFixture, HideDoesNothingWhileAnAncestorIsHidden) {
  QSignalSpy reveal(&overlay, &MaterialLoadingOverlay::ready_to_reveal);
  overlay.show_loading();
  host.hide();
  EXPECT_FALSE(overlay.indicator()->frame_timer_active());
  overlay.hide_loading();
  EXPECT_FALSE(overlay.hide_pending());
  host.show();
  EXPECT_FALSE(overlay.step_scheduled());
  QCoreApplication::processEvents();
  EXPECT_EQ(reveal.count(), 0);
  EXPECT_TRUE(overlay.isVisible());  // the veil stays up until the owner ends the episode
}

TEST_F(OverlayFixture, AHideWaitCutByAHiddenAncestorStaysUntilTheWaitHasRunOut) {
  SignalTimes times(overlay);
  overlay.show_loading();
  overlay.hide_loading();  // early: the wait runs
  ASSERT_TRUE(overlay.hide_pending());
  host.hide();  // the wait's timer stops with the ancestor
  EXPECT_FALSE(overlay.step_scheduled());
  host.show();
  ASSERT_TRUE(overlay.isVisible());
  overlay.hide_loading();  // still within the wait: no new wait, no step
  EXPECT_TRUE(overlay.hide_pending());
  EXPECT_FALSE(overlay.step_scheduled());

  overlay._minimum_total_ms = 0;  // now the wait has run out: the episode ends
  overlay.hide_loading();
  EXPECT_FALSE(overlay.hide_pending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !times.hidden.empty(); }, 10000));
  EXPECT_EQ(times.reveal.size(), 1u);
  EXPECT_FALSE(overlay.isVisible());
}

TEST_F(OverlayFixture, FinishMotionEndsTheEpisodeAtOnceWithBothSignals) {
  SignalTimes times(overlay);
  overlay.show_loading();
  overlay.finish_motion();  // the fade in
  EXPECT_EQ(overlay.veil_opacity(), 1.0);
  EXPECT_TRUE(overlay.isVisible());
  EXPECT_TRUE(times.reveal.empty());  // no hide asked: the episode goes on

  overlay.hide_loading();
  ASSERT_TRUE(overlay.hide_pending());
  overlay.finish_motion();
  ASSERT_EQ(times.reveal.size(), 1u);
  ASSERT_EQ(times.hidden.size(), 1u);
  EXPECT_EQ(times.reveal_opacity[0], 1.0);
  EXPECT_FALSE(overlay.isVisible());
  EXPECT_EQ(overlay.veil_opacity(), 0.0);
  QCoreApplication::processEvents();  // the dropped queued step emits nothing more
  EXPECT_EQ(times.reveal.size(), 1u);
  EXPECT_EQ(times.hidden.size(), 1u);
  overlay.finish_motion();  // hidden: nothing
  EXPECT_EQ(times.hidden.size(), 1u);
}

TEST_F(OverlayFixture, ShowDuringTheFadeOutTurnsBackAndStartsANewEpisode) {
  QSignalSpy hidden(&overlay, &MaterialLoadingOverlay::hidden);
  overlay._minimum_total_ms = 0;
  overlay._fade_out_ms = 400;
  overlay.show_loading();
  ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.veil_opacity() == 1.0; }, 10000));
  overlay.hide_loading();
  ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.veil_opacity() < 0.9; }, 10000));
  const quint64 before = overlay.generation();
  overlay.show_loading();
  EXPECT_EQ(overlay.generation(), before + 1);
  EXPECT_TRUE(overlay.indicator()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.veil_opacity() == 1.0; }, 10000));
  EXPECT_FALSE(overlay.step_scheduled());
  QCoreApplication::processEvents();
  EXPECT_TRUE(overlay.isVisible());
  EXPECT_EQ(hidden.count(), 0);  // the interrupted episode never reports hidden
}

TEST_F(OverlayFixture, VeilColourByKindAndTheme) {
  struct Row {
    const char* theme;
    bool transparent, solid;
    QColor color;
  };
  const Row rows[] = {
      {"dark", false, false, QColor(11, 11, 13, 218)}, {"light", false, false, QColor(15, 23, 42, 58)},
      {"dark", true, false, QColor(10, 15, 25, 116)},  {"light", true, false, QColor(10, 15, 25, 68)},
      {"dark", false, true, QColor(11, 11, 13, 255)},  {"light", true, true, QColor(242, 242, 247, 255)},
  };
  for (const Row& r : rows) {
    config::set_current_theme(QString::fromLatin1(r.theme));
    overlay.show_loading(r.transparent, r.solid);
    EXPECT_EQ(overlay.veil_color(), r.color) << r.theme << r.transparent << r.solid;
  }
}

TEST_F(OverlayFixture, CoversItsGeometrySourceAndFollowsIt) {
  QWidget source(&host);
  source.setGeometry(50, 40, 200, 100);
  MaterialLoadingOverlay over(&host, 16, &source);
  over.show_loading();
  EXPECT_EQ(over.geometry(), QRect(50, 40, 200, 100));
  source.setGeometry(10, 20, 300, 150);
  QCoreApplication::processEvents();
  EXPECT_EQ(over.geometry(), QRect(10, 20, 300, 150));
  EXPECT_EQ(over.indicator()->pos(), QPoint((300 - 80) / 2, (150 - 80) / 2));
}

TEST_F(OverlayFixture, AShownVeilKeepsClicksFromTheWidgetsBeneath) {
  QPushButton beneath(&host);
  beneath.setGeometry(0, 0, 400, 300);
  beneath.show();
  QSignalSpy clicked(&beneath, &QPushButton::clicked);
  overlay.show_loading();
  QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(100, 100));  // routed to the topmost child
  QWidget* target = host.childAt(100, 100);
  ASSERT_NE(target, nullptr);
  QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&host, QPoint(100, 100)));
  EXPECT_EQ(clicked.count(), 0);
  overlay.stop_immediately();
  EXPECT_EQ(host.childAt(100, 100), &beneath);
}

TEST(LoadingIndicator, TicksOnlyWhileStartedAndShown) {
  QWidget host;
  host.resize(200, 200);
  MaterialLoadingIndicator idle(&host);
  idle.show();  // laid out, never started
  host.show();
  EXPECT_FALSE(idle.frame_timer_active());
  EXPECT_EQ(idle.reveal_progress(), 0.0);

  MaterialLoadingIndicator spinner(&host);
  spinner.start();
  EXPECT_TRUE(spinner.isVisible());
  EXPECT_TRUE(spinner.frame_timer_active());
  host.hide();
  EXPECT_FALSE(spinner.frame_timer_active());
  host.show();
  EXPECT_TRUE(spinner.frame_timer_active());
  spinner.stop();
  EXPECT_FALSE(spinner.isVisible());
  EXPECT_FALSE(spinner.frame_timer_active());
}

TEST(LoadingIndicator, ProgressAppliesFirstAtOnceThenAnimatesAndIsClamped) {
  QWidget host;
  MaterialLoadingIndicator spinner(&host);
  host.show();
  spinner.start();
  EXPECT_FALSE(spinner.download_progress().has_value());
  spinner.set_download_progress(40);
  EXPECT_DOUBLE_EQ(*spinner.download_progress(), 0.4);
  spinner.set_download_progress(250);
  EXPECT_EQ(spinner.download_animation()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(spinner.download_animation()->endValue().toReal(), 1.0);
  spinner.set_download_progress(-5, /*animate=*/false);
  EXPECT_DOUBLE_EQ(*spinner.download_progress(), 0.0);
}

TEST(LoadingIndicator, CompleteStopsTheFramesAndStartBringsTheSpinnerBack) {
  QWidget host;
  MaterialLoadingIndicator spinner(&host);
  host.show();
  spinner.start();
  spinner.set_download_progress(30);
  spinner.set_download_progress(60);  // running when completion comes
  spinner.set_complete(/*animate=*/false);
  EXPECT_DOUBLE_EQ(*spinner.download_progress(), 1.0);
  EXPECT_EQ(spinner.complete_progress(), 1.0);
  EXPECT_FALSE(spinner.frame_timer_active());
  spinner.start();
  EXPECT_FALSE(spinner.complete());
  EXPECT_FALSE(spinner.download_progress().has_value());
  EXPECT_TRUE(spinner.frame_timer_active());
}

TEST(LoadingIndicator, AngleComesFromTheClockAtThreeHundredTwentyDegreesASecond) {
  QWidget host;
  MaterialLoadingIndicator spinner(&host);
  host.show();
  QElapsedTimer outer;
  outer.start();
  spinner.start();
  QElapsedTimer inner;
  inner.start();
  QTest::qWait(250);
  const qint64 least = inner.elapsed();
  spinner.frame_step();
  const qint64 most = outer.elapsed();
  // The angle belongs to some moment between the two measurements, however late the step came.
  bool matched = false;
  for (qint64 ms = least; ms <= most + 1 && !matched; ++ms) {
    matched = static_cast<int>(ms * 0.32) % 360 == spinner.angle();
  }
  EXPECT_TRUE(matched) << spinner.angle() << " after " << least << ".." << most << " ms";
  EXPECT_GE(least, 250);
}

}  // namespace
}  // namespace velkano::ui
