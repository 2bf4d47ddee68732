/*
 * Drives the alert dialogs, the download card and their text helpers through public accessors,
 * comparing sizes, texts and results. Layout and preset tests build a dialog without a parent and
 * never call exec(). Tests that run a dialog queue an action first, then call exec(), which blocks
 * in its own event loop; the action runs inside that loop and the checks follow once exec() has
 * returned. Queuing after exec() would be too late, as nothing would end the loop. Download
 * reports are built by hand and handed straight to the card, so no server takes part.
 */
#include "app/config/config.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/dialogs/messages_download.h"
#include "app/ui/user_safe.h"
#include "app/ui/widgets/loading/loading_indicator.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "tests/support/fake_windows.h"
#include "tests/support/wait.h"

#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

using test_support::FakeMainWindow;
using update_check::DownloadProgress;
using update_check::DownloadStage;

// Gives each test its own exposed 900 by 700 window in the dark theme. Dialogs created with
// &window as parent put their veil over its central widget, which is where click_veil() looks for
// it.
struct AlertFixture : ::testing::Test {
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    window.show();
    // A fatal failure in SetUp() makes gtest skip the test body, so no dialog enters exec() over a
    // window that never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Runs `action` once the dialog's exec() shows it; the timer belongs to the dialog.
  static void soon(QDialog& dialog, std::function<void()> action) {
    // The condition holds the dialog by reference, so the dialog has to live until the action has
    // run. The tests meet this by keeping it in scope around exec().
    test_support::run_when(
        &dialog, [&dialog] { return dialog.isVisible(); }, std::move(action));
  }
  // The veil is looked up at the moment of the press, so call this while a dialog holds it. A
  // press without a release is already enough to answer an alert.
  void click_veil() { QTest::mousePress(surface_dimmer(window.central_widget()), Qt::LeftButton); }
  FakeMainWindow window{QSize(900, 700)};
};

// The narrow 360 px card needs a title of at most 32 characters and a message of at most 96
// characters on at most two lines. The rows sit on both sides of each limit: a 33rd title
// character, a 97th message character or a third line gives 420. A width set in the options wins
// over the rule, so 440 stays 440 although the same texts would fit 360.
TEST(AlertLayout, CompactRuleDecidesTheWidth) {
  const QString title32(32, QLatin1Char('T'));
  const QString message96(96, QLatin1Char('m'));
  struct Row {
    QString title, message;
    std::optional<int> width;
    int expected;
  };
  const Row rows[] = {
      {title32, message96, {}, 360},
      {title32 + QLatin1Char('T'), message96, {}, 420},
      {title32, message96 + QLatin1Char('m'), {}, 420},
      {title32, QStringLiteral("раз\nдва"), {}, 360},
      {title32, QStringLiteral("раз\nдва\nтри"), {}, 420},
      {title32, message96, 440, 440},
  };
  for (const Row& r : rows) {
    AlertOptions options;
    options.container_width = r.width;
    ErrorDialog alert(r.title, r.message, nullptr, options);
    EXPECT_EQ(alert.container()->width(), r.expected) << r.message.size();
    // The message column is the card less 56 px in all: 360 leaves 304, 420 leaves 364 and 440
    // leaves 384.
    EXPECT_EQ(alert.message_label()->width(), r.expected - 56);
  }
}

// The message passes through the user text filter, which swaps this one for the fallback. The
// title does not: the same word "database" stays as given, so callers must choose titles fit to be
// shown.
TEST(AlertLayout, FilteredMessageIsMeasuredAsTheFallbackAndTheTitleIsNotFiltered) {
  ErrorDialog alert(QStringLiteral("database"), QStringLiteral("sqlite: database is locked"));
  EXPECT_EQ(alert.message_label()->text(), QString::fromUtf8(SAFE_USER_TEXT_FALLBACK));
  EXPECT_EQ(alert.title_label()->text(), QStringLiteral("database"));
}

TEST(AlertLayout, HeightStaysBetweenTheMinimumAndTheCap) {
  ErrorDialog tiny(QStringLiteral("Готово"), QString());
  // Text height depends on the font in use, so the card is held to a narrow band instead of one
  // exact number.
  EXPECT_GE(tiny.container()->height(), 154);
  EXPECT_LE(tiny.container()->height(), 160);
  EXPECT_GT(tiny.message_label()->height(), 10);  // an empty message keeps one line
  // A one-letter message needs far less than 250 px, so this height can only come from
  // minimum_height, which acts as a floor.
  ErrorDialog tall(QStringLiteral("Готово"), QStringLiteral("x"), nullptr, AlertOptions{.minimum_height = 250});
  EXPECT_EQ(tall.container()->height(), 250);
}

TEST(AlertLayout, AVeryLongMessageScrollsInsideTheCardAndTheButtonsStayIn) {
  // The sentence has 43 characters with its trailing space; sixty of them make 2580, far more than
  // fits into a card of the maximum height.
  const QString essay = QString(QStringLiteral("Очень длинное сообщение об ошибке сервера. ")).repeated(60);
  ErrorDialog alert(QStringLiteral("Ошибка"), essay, nullptr,
                    AlertOptions{.primary_text = QStringLiteral("Да"), .secondary_text = QStringLiteral("Нет")});
  EXPECT_EQ(alert.container()->height(), ErrorDialog::kMaxCardHeight);
  EXPECT_TRUE(alert.message_scrolls());
  // The dialog is never shown, so its layout has not been run by a show event. Without this call
  // the button positions read below could be stale.
  alert.container()->layout()->activate();
  for (QWidget* button :
       {static_cast<QWidget*>(alert.primary_button()), static_cast<QWidget*>(alert.secondary_button())}) {
    // Button geometry is relative to its direct parent, which need not be the card, so it is
    // mapped into card coordinates before the containment check.
    const QRect in_card(button->mapTo(alert.container(), QPoint(0, 0)), button->size());
    EXPECT_TRUE(alert.container()->rect().contains(in_card))
        << in_card.y() << "+" << in_card.height() << " in " << alert.container()->height();
    EXPECT_EQ(button->height(), 40);
  }
}

// exec()'s result alone does not tell whether the user agreed: a press on the veil returns
// Accepted, just like the primary button, yet confirmed() stays false. Code that guards a
// destructive step has to ask confirmed(). The "owner done" row shows that a custom code such as 3
// passes through exec() unchanged.
TEST_F(AlertFixture, ConfirmedOnlyAfterThePrimaryButton) {
  struct Row {
    const char* how;
    std::function<void(ErrorDialog&)> answer;
    int result;
    bool confirmed;
  };
  const Row rows[] = {
      {"primary", [](ErrorDialog& a) { QTest::mouseClick(a.primary_button(), Qt::LeftButton); }, QDialog::Accepted,
       true},
      {"secondary", [](ErrorDialog& a) { QTest::mouseClick(a.secondary_button(), Qt::LeftButton); }, QDialog::Rejected,
       false},
      {"veil", [this](ErrorDialog&) { click_veil(); }, QDialog::Accepted, false},
      {"escape", [](ErrorDialog& a) { QTest::keyClick(&a, Qt::Key_Escape); }, QDialog::Rejected, false},
      {"close request", [](ErrorDialog& a) { a.close(); }, QDialog::Rejected, false},
      {"owner done", [](ErrorDialog& a) { a.done(3); }, 3, false},
  };
  for (const Row& row : rows) {
    // A new alert per row keeps the result and the confirmed flag of one answer from leaking into
    // the next.
    ErrorDialog alert(
        QStringLiteral("Удалить?"), QStringLiteral("Запись будет удалена."), &window,
        AlertOptions{.primary_text = QStringLiteral("Удалить"), .secondary_text = QStringLiteral("Отмена")});
    soon(alert, [&] { row.answer(alert); });
    EXPECT_EQ(alert.exec(), row.result) << row.how;
    EXPECT_EQ(alert.confirmed(), row.confirmed) << row.how;
    // Each way out has to give the veil back, or the window would stay dimmed after the dialog is
    // gone.
    EXPECT_FALSE(alert.holds_dimmer()) << row.how;
    EXPECT_EQ(alert.primary_button()->focusPolicy(), Qt::NoFocus);
  }
}

TEST_F(AlertFixture, ACloseRequestDuringTheSlideStillEndsExec) {
  ErrorDialog alert(QStringLiteral("Внимание"), QStringLiteral("Текст"), &window);
  soon(alert, [&] {
    alert.close_animated();  // the card starts sliding out
    alert.close();           // and the window is asked to close meanwhile
  });
  // Turns a hang into a failure: 99 differs from Accepted, so the check on exec() below would
  // report it. The alert is the timer's context, so the pending call is dropped when the alert is
  // destroyed.
  QTimer::singleShot(5000, &alert, [&] { alert.done(99); });  // would only come if the alert got stuck
  EXPECT_EQ(alert.exec(), QDialog::Accepted);
  EXPECT_FALSE(alert.isVisible());
}

// Both objects are on the heap because deleting the parent also deletes the alert as its child; a
// stack alert would be destroyed twice. After exec() returns, the alert pointer is dangling and
// must not be used, so the result is the only thing checked.
TEST_F(AlertFixture, ParentDestroyedDuringExecEndsTheLoop) {
  auto* parent = new FakeMainWindow(QSize(500, 400));
  parent->show();
  auto* alert = new ErrorDialog(QStringLiteral("Ошибка"), QStringLiteral("Текст"), parent);
  QObject context;  // the timer must not belong to what its action deletes
  test_support::run_when(
      &context, [alert] { return alert->isVisible(); }, [parent] { delete parent; });
  EXPECT_EQ(alert->exec(), QDialog::Rejected);
}

TEST(AlertPresets, TextsButtonsAndSizes) {
  RestartRequiredDialog restart;
  EXPECT_EQ(restart.title_label()->text(), QStringLiteral("Требуется перезапуск"));
  EXPECT_EQ(restart.message_label()->text(),
            QStringLiteral("Для применения изменений необходимо перезапустить программу."));
  EXPECT_EQ(restart.primary_button()->text(), QStringLiteral("Перезапустить"));
  EXPECT_EQ(restart.secondary_button()->text(), QStringLiteral("Скрыть"));
  EXPECT_EQ(restart.container()->width(), 380);
  EXPECT_GE(restart.container()->height(), 180);

  // The installed version comes first and the offered one second. Swapping them would still
  // compile, and the message check below is what catches it.
  UpdateAvailableDialog offer(QStringLiteral("0.0.13"), QStringLiteral("0.0.14"));
  EXPECT_EQ(offer.title_label()->text(), QStringLiteral("Доступно обновление"));
  EXPECT_EQ(offer.message_label()->text(),
            QStringLiteral("Доступна новая версия 0.0.14.\nСейчас установлена версия 0.0.13."));
  EXPECT_EQ(offer.primary_button()->text(), QStringLiteral("Скачать"));
  EXPECT_EQ(offer.container()->width(), 390);
  EXPECT_GE(offer.container()->height(), 190);
}

// Fills one progress report from plain values. Sizes are in bytes, speed is in bytes per second
// and remaining is in seconds, where {} means no estimate.
DownloadProgress report(DownloadStage stage, qint64 received, qint64 total, double percent, double speed,
                        std::optional<double> remaining) {
  DownloadProgress p;
  p.stage = stage;
  p.received = received;
  p.total = total;
  p.percent = percent;
  p.speed = speed;
  p.remaining_seconds = remaining;
  return p;
}

TEST_F(AlertFixture, DownloadCardStagesAndTexts) {
  // The second argument is the expected size in bytes; it supplies the "10,0 МБ" shown before any
  // report has arrived.
  UpdateDownloadDialog card(QStringLiteral("0.0.14"), 10 * 1024 * 1024, &window);
  EXPECT_EQ(card.container()->height(), 292);
  // isVisibleTo() asks whether the button would show if the card did. Plain isVisible() would be
  // false here in any case, as the card itself is not shown.
  EXPECT_FALSE(card.primary_button()->isVisibleTo(&card));
  EXPECT_EQ(card.message_text()->text(), QStringLiteral("Подключаюсь к серверу для загрузки версии 0.0.14…"));
  EXPECT_EQ(card.percent_label()->text(), QStringLiteral("0%"));
  EXPECT_EQ(card.bytes_label()->text(), QStringLiteral("0 Б из 10,0 МБ"));
  EXPECT_EQ(card.metrics_label()->text(), QStringLiteral("Скорость: —   •   Осталось: —"));

  card.update_progress(report(DownloadStage::Connecting, 0, 0, 0, 0, {}));  // the first report changes nothing
  EXPECT_EQ(card.message_text()->text(), QStringLiteral("Подключаюсь к серверу для загрузки версии 0.0.14…"));

  card.update_progress(report(DownloadStage::Downloading, 1024 * 1024, 0, 10, 512 * 1024, 18));
  EXPECT_EQ(card.message_text()->text(), QStringLiteral("Скачиваю установщик обновления…"));
  EXPECT_TRUE(card.easing_active());
  // Reports set targets and the labels move towards them in steps. Sixty steps taken by hand bring
  // them to 10% and 1,0 МБ without waiting for real time to pass.
  for (int i = 0; i < 60; ++i) card.ease_toward_targets(0.15);
  EXPECT_EQ(card.percent_label()->text(), QStringLiteral("10%"));
  EXPECT_EQ(card.bytes_label()->text(), QStringLiteral("1,0 МБ из 10,0 МБ"));  // a total of 0 keeps the total
  EXPECT_EQ(card.metrics_label()->text(), QStringLiteral("Скорость: 512,0 КБ/с   •   Осталось: 18 сек"));

  // A speed of 0 and no remaining time keep the last ones; received never goes back.
  card.update_progress(report(DownloadStage::Downloading, 512, 0, 20, 0, {}));
  for (int i = 0; i < 60; ++i) card.ease_toward_targets(0.15);
  EXPECT_EQ(card.metrics_label()->text(), QStringLiteral("Скорость: 512,0 КБ/с   •   Осталось: 18 сек"));
  EXPECT_EQ(card.bytes_label()->text(), QStringLiteral("1,0 МБ из 10,0 МБ"));

  // Leaving the download stage ends the easing and puts the final values in place at once, so no
  // steps are taken before these checks. The speed and time of 0 are not printed either: a stage
  // text replaces the metrics.
  card.update_progress(report(DownloadStage::Verifying, 10 * 1024 * 1024, 10 * 1024 * 1024, 100, 0, 0));
  EXPECT_FALSE(card.easing_active());
  EXPECT_EQ(card.percent_label()->text(), QStringLiteral("100%"));  // exact at once
  EXPECT_EQ(card.bytes_label()->text(), QStringLiteral("10,0 МБ из 10,0 МБ"));
  EXPECT_EQ(card.message_text()->text(), QStringLiteral("Проверяю целостность и цифровую подпись…"));
  EXPECT_EQ(card.metrics_label()->text(), QStringLiteral("Загрузка завершена, выполняется проверка"));

  card.update_progress(report(DownloadStage::Ready, 10 * 1024 * 1024, 10 * 1024 * 1024, 100, 0, 0));
  EXPECT_EQ(card.message_text()->text(), QStringLiteral("Обновление готово к установке"));
  EXPECT_EQ(card.metrics_label()->text(), QStringLiteral("Запускаю установщик…"));
  EXPECT_TRUE(card.loading_indicator()->complete());
}

TEST_F(AlertFixture, DownloadCardRefusesEveryUserCloseAndKeepsTheVeil) {
  UpdateDownloadDialog card(QStringLiteral("0.0.14"), 5000000, &window);
  // Tries Escape, the veil, a press on the dialog's own corner and a close request in turn. None
  // may end exec(); that is left to finish().
  soon(card, [&] {
    QTest::keyClick(&card, Qt::Key_Escape);
    click_veil();
    QTest::mousePress(&card, Qt::LeftButton, {}, QPoint(2, 2));
    card.close();
    // The 150 ms pause lets the event loop run, so a close that was merely queued or animated
    // would show up in these checks. Checking at once could miss it.
    QTimer::singleShot(150, &card, [&] {
      EXPECT_TRUE(card.isVisible());
      EXPECT_TRUE(card.holds_dimmer());
      EXPECT_FALSE(card.is_closing());
      card.finish();
    });
  });
  EXPECT_EQ(card.exec(), QDialog::Accepted);
  EXPECT_FALSE(card.holds_dimmer());
}

// Units step at 1024, with one decimal from КБ upwards, so 1536 gives 1,5. ГБ is the last unit,
// hence 2048,0 ГБ, and negative sizes count as 0.
TEST(DownloadFormat, BytesAndTimes) {
  const std::pair<double, const char*> bytes[] = {{0, "0 Б"},
                                                  {1023, "1023 Б"},
                                                  {1024, "1,0 КБ"},
                                                  {1536, "1,5 КБ"},
                                                  {5.0 * 1024 * 1024, "5,0 МБ"},
                                                  {2048.0 * 1024 * 1024 * 1024, "2048,0 ГБ"},
                                                  {-5, "0 Б"}};
  for (const auto& [value, text] : bytes) EXPECT_EQ(_format_download_bytes(value), QString::fromUtf8(text)) << value;
  // A missing time is a dash, while 0 is a real value. Halves round to the even second: 0.5 gives
  // 0 and 1.5 gives 2. From an hour on, seconds are left out: 7320 is 2 × 3600 + 2 × 60, shown as
  // 2 ч 02 мин.
  const std::pair<std::optional<double>, const char*> times[] = {
      {std::nullopt, "—"},    {0.0, "0 сек"}, {59.0, "59 сек"}, {65.0, "1 мин 05 сек"}, {3600.0, "1 ч 00 мин"},
      {7320.0, "2 ч 02 мин"}, {0.5, "0 сек"}, {1.5, "2 сек"},   {-3.0, "0 сек"}};
  for (const auto& [value, text] : times) EXPECT_EQ(_format_download_time(value), QString::fromUtf8(text));
}

TEST(CrossFade, SameTextDoesNothingAndAHiddenWidgetChangesWithoutAWipe) {
  CrossFadeText line(QStringLiteral("раз"), Qt::white, Qt::black);
  line.setText(QStringLiteral("раз"));
  EXPECT_TRUE(line.previous_text().isEmpty());
  line.setText(QStringLiteral("два"));
  EXPECT_EQ(line.text(), QStringLiteral("два"));
  EXPECT_EQ(line.transition(), 1.0);
  line.show();
  // The widget now counts as visible, so the change starts a wipe. The event loop has not run
  // since, so the transition is still at 0 and the old text is still kept for painting.
  line.setText(QStringLiteral("три"));
  EXPECT_EQ(line.transition(), 0.0);
  EXPECT_EQ(line.previous_text(), QStringLiteral("два"));
}

}  // namespace
}  // namespace velkano::ui
