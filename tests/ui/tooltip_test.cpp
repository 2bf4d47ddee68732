/*
 * Checks the one tooltip window that the program shares, and the mixin that shows and hides it for
 * a host widget. A request goes through the show timer before the window appears, and hiding a
 * visible tip goes through the hide timer and a fade. The tests work on the same instance, so
 * within one process its visibility, text and timers carry over from one test to the next.
 */
#include "app/config/config.h"
#include "app/ui/widgets/tooltips/tooltip.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

TEST(MaterialTooltip, IsOneSharedTopLevelWindowThatTakesNoMouse) {
  MaterialTooltip* tip = MaterialTooltip::instance();
  EXPECT_EQ(MaterialTooltip::instance(), tip);
  EXPECT_EQ(MaterialTooltip::existing(), tip);
  EXPECT_EQ(tip->parentWidget(), nullptr);
  EXPECT_TRUE(tip->windowFlags().testFlag(Qt::ToolTip));
  EXPECT_TRUE(tip->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_FALSE(tip->isVisible());
  EXPECT_EQ(tip->label_opacity(), 0.0);
}

TEST(MaterialTooltip, ShowsTheLatestTextAfterTheDelay) {
  MaterialTooltip* tip = MaterialTooltip::instance();
  tip->show_tip(QStringLiteral("Обновить данные"), QPoint(400, 300));
  // The second request arrives during the delay of the first and replaces it. Its padding shows
  // that the label gets the trimmed text.
  tip->show_tip(QStringLiteral("  Настройки  "), QPoint(500, 300));
  EXPECT_TRUE(tip->show_timer()->isActive());
  // 400 ms is the delay when the caller gives none; other tests pass 0 to skip the wait.
  EXPECT_EQ(tip->show_timer()->interval(), 400);
  EXPECT_FALSE(tip->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([tip] { return tip->isVisible(); }, 10000));
  EXPECT_EQ(tip->label()->text(), QStringLiteral("Настройки"));
}

TEST(MaterialTooltip, BlankTextHidesAndAVisibleTipFadesOut) {
  MaterialTooltip* tip = MaterialTooltip::instance();
  tip->show_tip(QStringLiteral("Закрыть"), QPoint(300, 300), 0);
  ASSERT_TRUE(QTest::qWaitFor([tip] { return tip->isVisible(); }, 10000));
  // Three spaces trim to nothing, which counts as a request to hide. The pending show is
  // cancelled, and since the tip is visible it goes through the 200 ms hide timer instead of
  // vanishing at once.
  tip->show_tip(QStringLiteral("   "), QPoint(300, 300));
  EXPECT_FALSE(tip->show_timer()->isActive());
  EXPECT_TRUE(tip->hide_timer()->isActive());
  EXPECT_EQ(tip->hide_timer()->interval(), 200);
  EXPECT_TRUE(QTest::qWaitFor([tip] { return !tip->isVisible(); }, 10000));
}

TEST(MaterialTooltip, HideWhileWaitingCancelsTheShow) {
  MaterialTooltip* tip = MaterialTooltip::instance();
  tip->show_tip(QStringLiteral("Свернуть"), QPoint(300, 300));
  tip->hide_tip();
  EXPECT_FALSE(tip->show_timer()->isActive());  // nothing is left that could show it
  // One pass over the pending events gives a show that was already queued the chance to appear.
  QCoreApplication::processEvents();
  EXPECT_FALSE(tip->isVisible());
}

TEST(MaterialTooltip, PlacementTable) {
  const QRect screen(0, 0, 1920, 1040);  // bottom() is 1039
  struct Row {
    QPoint anchor;
    QSize size;
    QPoint end;
    bool above;
  };
  // The tip is centred on the anchor: 500 - 100 / 2 = 450, with its top at 100 + 4 = 104. In the
  // second row 1010 + 4 + 30 = 1044 passes the bottom 1039, so the top becomes 1010 - 30 - 8 =
  // 972. Near the left edge 20 - 50 = -30 is raised to 8; near the right edge 1860 is lowered to
  // 1919 - 100 - 8 = 1811. For the 3000 px tip the right limit would be negative, so the left
  // limit has to be applied last.
  const Row rows[] = {
      {{500, 100}, {100, 30}, {450, 104}, false},    // under the anchor, 4 px clear
      {{500, 1010}, {100, 30}, {450, 972}, true},    // too low: above it, 8 px clear
      {{20, 100}, {100, 30}, {8, 104}, false},       // near the left edge
      {{1910, 100}, {100, 30}, {1811, 104}, false},  // near the right edge: right() - w - 8
      {{100, 100}, {3000, 30}, {8, 104}, false},     // wider than the screen: the left end wins
  };
  for (const Row& r : rows) {
    const MaterialTooltip::Placement p = MaterialTooltip::place_tip(r.anchor, r.size, screen);
    EXPECT_EQ(p.end, r.end) << r.anchor.x() << "," << r.anchor.y();
    EXPECT_EQ(p.above, r.above) << r.anchor.x() << "," << r.anchor.y();
  }
}

TEST(MaterialTooltip, LongTextWrapsAt440AndMarkupShowsAsTyped) {
  MaterialTooltip* tip = MaterialTooltip::instance();
  const QString text = QStringLiteral("<b>жирный</b> ") + QString(QStringLiteral("слово ")).repeated(40);
  tip->show_tip(text, QPoint(400, 300), 0);
  ASSERT_TRUE(QTest::qWaitFor([tip] { return tip->isVisible(); }, 10000));
  // Plain text format keeps a label from guessing that a text with tags is markup, so the tags
  // stay visible as characters.
  EXPECT_EQ(tip->label()->textFormat(), Qt::PlainText);
  EXPECT_EQ(tip->label()->width(), 440);
  EXPECT_GT(tip->label()->height(), 40);
  // The window is 12 px higher than its label, so it has to follow the label's height after
  // wrapping.
  EXPECT_EQ(tip->height(), tip->label()->height() + 12);
  EXPECT_TRUE(tip->label()->text().startsWith(QStringLiteral("<b>")));
}

TEST(ToolTipMixin, HostShowsTheKitTipOnEnterAndNeverTheNativeOne) {
  QPushButton host(QStringLiteral("⟳"));
  host.resize(46, 32);
  auto* hook = new ToolTipMixin(&host);
  hook->setMaterialToolTip(QStringLiteral("Обновить данные"));

  QHelpEvent native(QEvent::ToolTip, QPoint(5, 5), QPoint(5, 5));
  native.ignore();
  // Returning true from an event filter ends the delivery, so the host never gets the event that
  // would open Qt's own tooltip.
  EXPECT_TRUE(hook->eventFilter(&host, &native));

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&host, &enter);
  MaterialTooltip* tip = MaterialTooltip::instance();
  EXPECT_TRUE(tip->show_timer()->isActive());
  // The delay is still running here, so the text is checked as pending and not on the label.
  EXPECT_EQ(tip->pending_text(), QStringLiteral("Обновить данные"));

  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&host, &leave);
  EXPECT_FALSE(tip->show_timer()->isActive());
}

TEST(ToolTipMixin, HostWithoutTextShowsNothingButItsLeaveStillHides) {
  MaterialTooltip* tip = MaterialTooltip::instance();
  QPushButton silent;
  auto* hook = new ToolTipMixin(&silent);
  hook->setMaterialToolTip(QString());
  // The pending tip belongs to some other widget. Entering a host without text must not replace or
  // cancel it, but leaving that host does cancel it, because the tip is shared and a leave does
  // not ask who requested it.
  tip->show_tip(QStringLiteral("Другая кнопка"), QPoint(300, 300));
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QCoreApplication::sendEvent(&silent, &enter);
  EXPECT_EQ(tip->pending_text(), QStringLiteral("Другая кнопка"));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&silent, &leave);
  EXPECT_FALSE(tip->show_timer()->isActive());
}

}  // namespace
}  // namespace velkano::ui
