// The card builder of the detail dialogs through a real dialog frame: how many cards each step
// builds under a step clock the test moves, the time line of one opening, and every way the
// building ends early.
#include "app/config/config.h"
#include "app/features/shared/dialogs/card_builder.h"
#include "tests/support/fake_windows.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

namespace velkano::shell {
namespace {

using namespace std::chrono_literals;
using test_support::FakeMainWindow;
using test_support::run_when;
using test_support::wait_until;

// Records the width of every resize event that the widgets it watches receive.
class ResizeWatch final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) widths.push_back(static_cast<QResizeEvent*>(event)->size().width());
    return QObject::eventFilter(watched, event);
  }
  std::vector<int> widths;
};

// A list dialog as the detail dialogs make one: a content widget whose layout ends with a
// stretch, and one label card per item, the content either standing in the card itself or
// scrolled in a resizable scroll area. Building a card moves the step clock by `card_cost`.
class ListDialog final : public IncrementalCardDialog {
 public:
  ListDialog(QWidget* parent, int items, std::chrono::nanoseconds card_cost, int minimum_loading_ms = 0,
             bool scrolled = false)
      : IncrementalCardDialog(QStringLiteral("Список"), 400, 300, parent, [this] { return now; }),
        card_cost_(card_cost) {
    _minimum_loading_ms = minimum_loading_ms;
    content = new QWidget(scrolled ? nullptr : container());
    list = new QVBoxLayout(content);
    list->setSpacing(10);
    list->addStretch(1);
    if (scrolled) {
      scroll = new QScrollArea(container());
      scroll->setWidgetResizable(true);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->setWidget(content);
      content_layout()->addWidget(scroll, 1);
    } else {
      content_layout()->addWidget(content);
    }
    std::vector<int> numbers;
    for (int i = 0; i < items; ++i) numbers.push_back(i);
    card_builder()._prepare_deferred_cards<int>(
        list, numbers, [this](const int& n) { return make_card(n); }, 40);
  }

  QWidget* make_card(int n) {
    steps_of_card[n] = card_builder().steps_run();
    if (!first_card_at) first_card_at = opened.elapsed();
    now += card_cost_;
    if (on_card) on_card(n);
    // The card before this one stands in the list by now.
    if (!cards.empty() && cards.back()) widths_when_built.push_back(cards.back()->width());
    auto* card = new QLabel(QString::number(n));
    card->setFixedHeight(40);
    card->installEventFilter(&resizes);
    cards.emplace_back(card);
    return card;
  }
  // The items' numbers as the list shows them, top down.
  std::vector<int> shown() const {
    std::vector<int> out;
    for (int i = 0; i < list->count(); ++i) {
      if (auto* label = qobject_cast<QLabel*>(list->itemAt(i)->widget())) out.push_back(label->text().toInt());
    }
    return out;
  }
  // Cards built per step, in step order.
  std::vector<int> per_step() const {
    std::map<int, int> counts;
    for (const auto& [card, step] : steps_of_card) ++counts[step];
    std::vector<int> out;
    for (const auto& [step, count] : counts) out.push_back(count);
    return out;
  }

  std::chrono::nanoseconds now{0};
  QScrollArea* scroll = nullptr;
  QWidget* content = nullptr;
  QVBoxLayout* list = nullptr;
  std::map<int, int> steps_of_card;
  std::function<void(int)> on_card;
  std::vector<QPointer<QLabel>> cards;
  std::vector<int> widths_when_built;  // of every card but the last, once it stands in the list
  ResizeWatch resizes;                 // of every card
  QElapsedTimer opened;
  std::optional<qint64> first_card_at;

 private:
  std::chrono::nanoseconds card_cost_;
};

class CardBuilder : public ::testing::Test {
 protected:
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Runs the dialog until its card is revealed, then closes it.
  static void run_to_reveal(ListDialog& dialog) {
    run_when(
        &dialog, [&] { return !dialog.loading_content() && dialog.container()->isVisible(); },
        [&] { dialog.close_animated(); }, 20000);
    dialog.opened.start();
    dialog.exec();
  }
  FakeMainWindow window{QSize(900, 700)};
};

TEST_F(CardBuilder, StepsTakeAtMostThreeCardsOrFourMilliseconds) {
  struct Case {
    const char* what;
    int items;
    std::chrono::nanoseconds cost;
    std::vector<int> per_step;  // cards built per step
    int steps;                  // the last one finds nothing left and finishes
  };
  const Case cases[] = {
      {"no items", 0, 0ns, {}, 1},
      {"three quick cards", 3, 1ms, {3}, 2},
      {"ten cards of 1 ms", 10, 1ms, {3, 3, 3, 1}, 4},
      {"a card over the budget", 3, 5ms, {1, 1, 1}, 4},
      {"cards that fill the budget", 5, 2ms, {2, 2, 1}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListDialog dialog(&window, c.items, c.cost);
    EXPECT_EQ(dialog.card_builder().steps_run(), 0) << "nothing is built before the dialog opens";
    EXPECT_EQ(dialog.card_builder().reserve()->height(), c.items * 50) << "card height plus spacing per item";
    run_to_reveal(dialog);
    EXPECT_EQ(dialog.per_step(), c.per_step);
    EXPECT_EQ(dialog.card_builder().steps_run(), c.steps);
    std::vector<int> in_order;
    for (int i = 0; i < c.items; ++i) in_order.push_back(i);
    EXPECT_EQ(dialog.shown(), in_order);
    EXPECT_TRUE(dialog.card_builder().finished());
    EXPECT_FALSE(dialog.card_builder().cancelled());
    EXPECT_TRUE(dialog.list->isEnabled()) << "the layout is switched back on";
    EXPECT_EQ(dialog.list->itemAt(dialog.list->count() - 1)->spacerItem() != nullptr, true) << "the stretch stays last";
  }
}

TEST_F(CardBuilder, OneOpeningWaitsForTheFrameAndTheMinimumLoadingTime) {
  ListDialog dialog(&window, 4, 1ms, 500);
  bool hidden_while_building = true;
  dialog.on_card = [&](int) { hidden_while_building = hidden_while_building && !dialog.container()->isVisible(); };
  std::optional<qint64> revealed_at;
  run_when(
      &dialog, [&] { return !dialog.loading_content() && dialog.container()->isVisible(); },
      [&] {
        revealed_at = dialog.opened.elapsed();
        dialog.close_animated();
      },
      20000);
  dialog.opened.start();
  dialog.exec();
  ASSERT_TRUE(dialog.first_card_at && revealed_at);
  EXPECT_GE(*dialog.first_card_at, 45) << "the first step comes 45 ms after exec";
  EXPECT_GE(*revealed_at, 500) << "the indicator stays the minimum loading time";
  EXPECT_TRUE(hidden_while_building) << "no half-built list is seen";
  EXPECT_EQ(dialog.shown().size(), 4u);
}

TEST_F(CardBuilder, CardsAreLaidOutAtTheirFinalWidthAsTheyAreBuilt) {
  struct Case {
    const char* what;
    int items;
    bool scrolled;
    bool bar;  // whether the scroll bar shows
  };
  const Case cases[] = {
      {"a scrolled list taller than its view", 30, true, true},
      {"a scrolled list that fits its view", 2, true, false},
      {"a list in the card itself", 4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListDialog dialog(&window, c.items, 1ms, 0, c.scrolled);
    std::vector<int> final_widths;
    int list_width = 0;
    run_when(
        &dialog,
        [&] {
          return !dialog.loading_content() && dialog.container()->isVisible() &&
                 dialog.card_animation()->state() != QAbstractAnimation::Running;
        },
        [&] {
          for (const QPointer<QLabel>& card : dialog.cards) final_widths.push_back(card ? card->width() : -1);
          const QMargins margins = dialog.list->contentsMargins();
          list_width = dialog.content->width() - margins.left() - margins.right();
          if (dialog.scroll != nullptr) {
            EXPECT_EQ(dialog.scroll->verticalScrollBar()->isVisible(), c.bar);
            EXPECT_EQ(dialog.content->width(), dialog.scroll->viewport()->width());
          }
          dialog.close_animated();
        },
        20000);
    dialog.exec();
    ASSERT_EQ(static_cast<int>(final_widths.size()), c.items);
    EXPECT_GT(list_width, 0);
    EXPECT_EQ(dialog.card_builder().card_width(), list_width) << "the list's final width, known before the first card";
    EXPECT_EQ(final_widths, std::vector<int>(c.items, list_width));
    EXPECT_EQ(dialog.widths_when_built, std::vector<int>(c.items - 1, list_width)) << "laid out as it was built";
    for (int width : dialog.resizes.widths) EXPECT_EQ(width, list_width) << "no card laid out at another width";
  }
}

TEST_F(CardBuilder, EndsEarlyWithoutAFurtherCardOrReveal) {
  struct Case {
    const char* what;
    std::function<void(ListDialog&)> interrupt;  // run while the fourth card is built
  };
  const Case cases[] = {
      {"escape", [](ListDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"veil click", [](ListDialog& d) { d.close_animated(); }},
      {"list destroyed", [](ListDialog& d) { d.content->deleteLater(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListDialog dialog(&window, 10, 5ms);  // one card per step
    QPointer<QWidget> reserve = dialog.card_builder().reserve();
    dialog.on_card = [&](int n) {
      if (n == 3) QTimer::singleShot(0, &dialog, [&] { c.interrupt(dialog); });
    };
    // A list destroyed under the builder leaves the dialog on its indicator; the veil closes it.
    run_when(
        &dialog, [&] { return dialog.card_builder().cancelled(); }, [&] { dialog.close_animated(); }, 20000);
    dialog.exec();
    const int built = static_cast<int>(dialog.steps_of_card.size());
    EXPECT_TRUE(dialog.card_builder().cancelled());
    EXPECT_LE(built, 5);
    EXPECT_EQ(dialog.card_builder().pending_items(), 0u);
    EXPECT_TRUE(test_support::run_timers_due_within(120));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(static_cast<int>(dialog.steps_of_card.size()), built) << "no card after the end";
    EXPECT_TRUE(reserve.isNull()) << "the reserve is gone";
    EXPECT_FALSE(dialog.card_builder().frame_timer()->isActive());
    EXPECT_FALSE(dialog.card_builder().reveal_timer()->isActive());
    EXPECT_FALSE(dialog.container()->isVisible()) << "no reveal follows";
  }
}

TEST_F(CardBuilder, ADialogDiscardedUnopenedBuildsNothing) {
  auto* dialog = new ListDialog(&window, 5, 1ms);
  QPointer<QTimer> frame = dialog->card_builder().frame_timer();
  EXPECT_TRUE(dialog->card_builder().prepared());
  EXPECT_FALSE(frame->isActive());
  EXPECT_FALSE(dialog->card_builder().reveal_timer()->isActive());
  delete dialog;
  EXPECT_TRUE(frame.isNull()) << "the timers end with the dialog";
  EXPECT_TRUE(test_support::run_timers_due_within(60));
}

}  // namespace
}  // namespace velkano::shell
