/*
 * Checks the agreement's text, the size of its card, and the dialog's rule that the text counts as
 * read only once its end was in view. Since exec blocks in an event loop of its own, the steps for
 * an open dialog are handed to run_when beforehand, together with the condition they wait for.
 * Those steps must also end the dialog, or exec would not return. The scroll test calls the glide
 * step itself instead of waiting for time to pass.
 */
#include "app/config/config.h"
#include "app/legal/user_agreement.h"
#include "app/ui/dialogs/user_agreement.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "tests/support/fake_windows.h"
#include "tests/support/wait.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

using test_support::FakeMainWindow;

// Two paragraphs fit the card without scrolling, while 400 are far too long for it. They are
// numbered from 1.
QString html_of(int paragraphs) {
  QString body;
  for (int i = 0; i < paragraphs; ++i) {
    body += QStringLiteral("<p>Абзац %1: пользователь сам решает, как использовать функции программы.</p>").arg(i + 1);
  }
  return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>") + body + QStringLiteral("</body></html>");
}

struct AgreementFixture : ::testing::Test {
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  FakeMainWindow window{QSize(1000, 760)};
};

TEST(AgreementText, VersionAndStructure) {
  EXPECT_STREQ(legal::AGREEMENT_VERSION, "2026-07-23.3");
  const QString html = QString::fromUtf8(legal::USER_AGREEMENT_HTML);
  EXPECT_TRUE(html.contains(QStringLiteral("<html lang=\"ru\">")));
  EXPECT_TRUE(html.contains(QStringLiteral("<h1>Пользовательское соглашение</h1>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<p class=\"meta\">Velkano · редакция от 23 июля 2026 года</p>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<p class=\"notice\"><b>Важно:</b>")));
  // The counts pin the structure of the text: adding a section or a list item means changing the
  // number here as well.
  EXPECT_EQ(html.count(QStringLiteral("<h2>")), 11);
  EXPECT_EQ(html.count(QStringLiteral("<li>")), 5);
  EXPECT_TRUE(html.contains(QStringLiteral(
      "<p class=\"final\">Если вы не принимаете эти условия, закройте окно и не продолжайте авторизацию.</p>")));
  const QString themed = UserAgreementDialog::themed_html(html);
  EXPECT_LT(themed.indexOf(QStringLiteral("<style>")), themed.indexOf(QStringLiteral("</head>")));
}

// The card is 560 by 600 where there is room. A 480 px wide screen leaves 480 - 20 = 460, and the
// height stays at 500 even on a screen only 400 high. An empty rectangle, as when no screen is
// known, gives the full size.
TEST(AgreementCard, SizeFollowsTheScreen) {
  EXPECT_EQ(UserAgreementDialog::card_size_for(QRect(0, 0, 1366, 728)), QSize(560, 600));
  EXPECT_EQ(UserAgreementDialog::card_size_for(QRect(0, 0, 1024, 520)), QSize(560, 500));
  EXPECT_EQ(UserAgreementDialog::card_size_for(QRect(0, 0, 480, 400)), QSize(460, 500));
  EXPECT_EQ(UserAgreementDialog::card_size_for(QRect()), QSize(560, 600));
}

TEST_F(AgreementFixture, AShortTextCountsAsReadAtTheFirstCheck) {
  UserAgreementDialog viewer(&window, html_of(2));
  QSignalSpy read(&viewer, &UserAgreementDialog::read_to_end);
  // The first check runs once the text is shown; an unread text would leave the count at 0.
  test_support::run_when(
      &viewer, [&] { return read.count() > 0; }, [&] { viewer.done(QDialog::Accepted); });
  viewer.exec();
  // Fatal, because the next check takes the first recorded signal and there must be one.
  ASSERT_EQ(read.count(), 1);
  EXPECT_EQ(read.at(0).at(0).toString(), QStringLiteral("2026-07-23.3"));
  EXPECT_TRUE(viewer.reached_end());
  EXPECT_TRUE(viewer.property("reached_end").toBool());
  EXPECT_EQ(viewer.close_button()->text(), QStringLiteral("Готово"));
  EXPECT_EQ(viewer.read_state()->text(), QStringLiteral("С условиями можно согласиться"));
  EXPECT_TRUE(viewer.read_state()->property("readComplete").toBool());
}

TEST_F(AgreementFixture, ALongTextOpensTheGateOnlyAtItsEnd) {
  for (const bool shipped : {false, true}) {
    // An empty text makes the dialog show the shipped agreement, so the same rule is tried on the
    // real text and on a generated one.
    UserAgreementDialog viewer(&window, shipped ? QString() : html_of(400));
    QSignalSpy read(&viewer, &UserAgreementDialog::read_to_end);
    // The scroll bar's maximum stays 0 until the text is laid out. Starting on visibility alone
    // could make position 0 look like the end.
    const auto laid_out = [&] { return viewer.isVisible() && viewer.document()->verticalScrollBar()->maximum() > 0; };
    test_support::run_when(&viewer, laid_out, [&] {
      QScrollBar* bar = viewer.document()->verticalScrollBar();
      EXPECT_FALSE(viewer.reached_end()) << shipped;  // not read before it was scrolled
      ASSERT_GT(bar->maximum(), 0);
      // The end has a tolerance of 2 px. With a maximum of 900, position 897 is still unread and
      // 898 counts as read.
      bar->setValue(bar->maximum() - 3);
      EXPECT_FALSE(viewer.reached_end()) << shipped;
      bar->setValue(bar->maximum() - 2);
      EXPECT_TRUE(viewer.reached_end()) << shipped;
      bar->setValue(0);  // back up: still read, no second report
      bar->setValue(bar->maximum());
      viewer.close_animated();
    });
    viewer.exec();
    EXPECT_EQ(read.count(), 1) << shipped;
    EXPECT_EQ(viewer.read_state()->text(), QStringLiteral("С условиями можно согласиться"));
  }
}

TEST_F(AgreementFixture, ClosingBeforeTheEndReportsNothing) {
  UserAgreementDialog viewer(&window);
  QSignalSpy read(&viewer, &UserAgreementDialog::read_to_end);
  test_support::run_when(
      &viewer, [&] { return viewer.isVisible(); }, [&] { QTest::mouseClick(viewer.close_button(), Qt::LeftButton); });
  // The result is Accepted although the text was not read, so a caller has to go by the signal or
  // reached_end and not by the result of exec.
  EXPECT_EQ(viewer.exec(), QDialog::Accepted);
  EXPECT_FALSE(viewer.reached_end());
  EXPECT_EQ(read.count(), 0);
  EXPECT_EQ(viewer.close_button()->text(), QStringLiteral("Закрыть"));
}

TEST_F(AgreementFixture, WheelNotchesGlideWithFrictionAndStopAtTheEdges) {
  UserAgreementDialog viewer(&window);
  const auto laid_out = [&] { return viewer.isVisible() && viewer.document()->verticalScrollBar()->maximum() > 0; };
  test_support::run_when(&viewer, laid_out, [&] {
    SmoothAgreementBrowser* view = viewer.document();
    const QPointF at(50, 50);
    // An angle of 120 is one wheel notch, and the negative sign turns toward the bottom, which the
    // view counts as positive speed.
    QWheelEvent down(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // Scroll areas take wheel events through their viewport. The delivery is direct and these
    // steps do not return to the event loop, so no timer can slow the glide between two checks.
    QCoreApplication::sendEvent(view->viewport(), &down);
    EXPECT_DOUBLE_EQ(view->scroll_speed(), 1050.0);
    EXPECT_TRUE(view->gliding());
    QWheelEvent up(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                   false);
    QCoreApplication::sendEvent(view->viewport(), &up);
    // A notch against the motion first cuts the speed to 22 percent and then adds its own push:
    // 231 - 1050 = -819 px/s, already moving up.
    EXPECT_NEAR(view->scroll_speed(), 1050.0 * 0.22 - 1050.0, 1e-9);
    for (int i = 0; i < 5; ++i) QCoreApplication::sendEvent(view->viewport(), &down);
    EXPECT_DOUBLE_EQ(view->scroll_speed(), 3200.0);  // limited
    // Each step stands for 16 ms. The bound of 200 steps, 3.2 s of gliding, ends the loop even if
    // the view never came to rest.
    for (int i = 0; i < 200 && view->gliding(); ++i) view->glide(0.016);
    EXPECT_FALSE(view->gliding());  // slowed below 14 px/s, or stopped at the bottom
    EXPECT_EQ(view->scroll_speed(), 0.0);

    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::sendEvent(view->viewport(), &up);  // toward the top, already there
    // One step has to end a glide that cannot move the bar, otherwise the view would go on gliding
    // against its edge.
    view->glide(0.016);
    EXPECT_FALSE(view->gliding());
    EXPECT_EQ(bar->value(), 0);
    viewer.done(QDialog::Accepted);
  });
  viewer.exec();
}

}  // namespace
}  // namespace velkano::ui
