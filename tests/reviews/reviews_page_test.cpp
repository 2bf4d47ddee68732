/*
 * Drives the reviews page against a scripted local server, from the agreement and phone form
 * through code entry to the loaded table. The fixture resets server and settings; a test stores
 * its session or phone first where the page is to start with one, builds the page and waits for
 * asynchronous results. UiDriver answers alerts and runs queued steps while a dialog has its own
 * event loop, so it must exist before the action that opens one. The checks compare the shown
 * page, the requests sent and the session left in the store, since the three have to agree.
 */
#include "app/config/config.h"
#include "app/data/reviews/reviews_model.h"
#include "app/features/reviews/reviews_page.h"
#include "app/integrations/backend/client.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/legal/user_agreement.h"
#include "app/ui/dialogs/base.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/dialogs/user_agreement.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/ripple/selection_check_box.h"
#include "app/ui/widgets/titlebar/title_bar.h"
#include "app/ui/widgets/views/table_view.h"
#include "tests/reviews/reviews_test_env.h"
#include "tests/reviews/reviews_window.h"
#include "tests/reviews/ui_driver.h"
#include "tests/support/https_test_server.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace velkano::reviews {
namespace {

using test_support::HttpsTestServer;
using test_support::ScriptedAnswer;
using test_support::UiDriver;
using test_support::wait_until;

// No alert is open or waits to be deleted: the code after its exec() has run.
bool no_alert_left() {
  const QWidgetList tops = QApplication::topLevelWidgets();
  return std::none_of(tops.begin(), tops.end(), [](QWidget* w) { return qobject_cast<ui::ErrorDialog*>(w); });
}

QString feedbacks_now(int count) {
  QString items;
  // Review i is (i+1) times 10 minutes old, so f0 is the newest and all stay inside 48 hours for
  // the small counts used here. Ratings alternate between 1 and 2, which the selection keeps, so a
  // table shows exactly count rows.
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  for (int i = 0; i < count; ++i) {
    if (i) items += ',';
    items += QStringLiteral(R"({"id":"f%1","stars":%2,"rate_dt":%3,"comment":"Отзыв %1","user_id":%4})")
                 .arg(i)
                 .arg(1 + i % 2)
                 .arg(now - 600 * (i + 1))
                 .arg(1000 + i);
  }
  return QStringLiteral(R"({"feedbacks":[%1]})").arg(items);
}

// A page over a local maker's server, with the program's own settings store in a private home.
class ReviewsPageTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::reset_reviews_environment(server); }
  void TearDown() override { page.reset(); }

  // Kept out of SetUp so that a test can fill the store first; the stored session decides the
  // first page, and the stored phone fills the field.
  void build() {
    page = std::make_unique<ReviewsPage>(nullptr);
    page->resize(1200, 640);
  }
  // The agreement read and ticked.
  void accept_agreement() {
    // Unlocks the box as reading the dialog to its end would. show_auth() takes this back, so the
    // helper has to be called after the form is shown.
    page->_unlock_agreement_checkbox(QString::fromLatin1(legal::AGREEMENT_VERSION));
    QTest::mouseClick(page->agreement_box(), Qt::LeftButton);
    // A failed ASSERT in a helper returns from the helper alone; the test itself would go on.
    ASSERT_TRUE(page->agreement_box()->isChecked());
  }
  // The callback also runs when a load fails or finds no session, so true means that the load has
  // ended, not that reviews are shown.
  bool load_and_wait() {
    bool done = false;
    page->load_reviews([&] { done = true; });
    return wait_until([&] { return done; }, 15000);
  }
  static SettingsStore& store() { return config::settings(); }

  HttpsTestServer server;
  std::unique_ptr<ReviewsPage> page;
};

TEST_F(ReviewsPageTest, AgreementGateLocksTheSendButton) {
  build();
  EXPECT_EQ(page->current_page(), ReviewsPage::AuthPage);
  EXPECT_FALSE(page->agreement_box()->isEnabled());
  EXPECT_FALSE(page->send_button()->isEnabled());

  {
    // Enter in the phone field reaches the sending code even while the button is disabled, so the
    // agreement is checked there as well. The alert is opened and answered inside keyClick, which
    // is why the driver must be ready before the key.
    UiDriver driver;
    QTest::keyClick(page->phone_input(), Qt::Key_Return);
    ASSERT_EQ(driver.alerts().size(), 1u);
    EXPECT_EQ(driver.alerts()[0].title, "Примите соглашение");
    EXPECT_EQ(driver.alerts()[0].message, "Ознакомьтесь с пользовательским соглашением и подтвердите согласие.");
  }

  // Reading another edition must not unlock the box: consent counts for the current text.
  page->_unlock_agreement_checkbox(QStringLiteral("2020-01-01.1"));  // another edition
  EXPECT_FALSE(page->agreement_box()->isEnabled());
  page->_unlock_agreement_checkbox(QString::fromLatin1(legal::AGREEMENT_VERSION));
  EXPECT_TRUE(page->agreement_box()->isEnabled());
  // Two steps guard the button: reading enables the box, and then the user has to tick it.
  EXPECT_FALSE(page->send_button()->isEnabled());
  QTest::mouseClick(page->agreement_box(), Qt::LeftButton);
  EXPECT_TRUE(page->send_button()->isEnabled());
  EXPECT_EQ(store().value_string(QString::fromLatin1(AGREEMENT_VERSION_KEY), {}),
            QString::fromLatin1(legal::AGREEMENT_VERSION));
  const QString accepted_at = store().value_string(QString::fromLatin1(AGREEMENT_ACCEPTED_AT_KEY), {});
  // The moment is stored to the second with a numeric offset such as +05:00; neither a fraction
  // nor a bare Z would match.
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)").match(accepted_at).hasMatch())
      << accepted_at.toStdString();

  // Returning to the form discards the consent just given, so the agreement has to be read and
  // ticked again before the next code.
  page->show_auth();  // as "Изменить номер" does
  EXPECT_FALSE(page->agreement_box()->isChecked());
  EXPECT_FALSE(page->agreement_box()->isEnabled());
  EXPECT_FALSE(page->agreement_read_to_end());
  EXPECT_FALSE(page->send_button()->isEnabled());
}

TEST_F(ReviewsPageTest, TheAgreementDialogUnlocksOnlyAtItsEnd) {
  build();
  page->show();
  // The early close comes first, because both rounds share the page and the second leaves the box
  // unlocked.
  for (const bool read_to_end : {false, true}) {
    SCOPED_TRACE(read_to_end ? "read to the end" : "closed early");
    UiDriver driver;
    bool enabled_while_open = false;
    const auto open_dialog = [] { return test_support::visible_top_level<ui::UserAgreementDialog>(); };
    driver.then(
        [&] {
          // The text loads after the dialog opens. Until the scroll bar has a range its maximum is
          // 0, and setting it to the maximum would not move anything.
          ui::UserAgreementDialog* dialog = open_dialog();
          return dialog && !dialog->loading_content() && dialog->document()->verticalScrollBar()->maximum() > 0;
        },
        [&] {
          if (!read_to_end) return;
          QScrollBar* bar = open_dialog()->document()->verticalScrollBar();
          bar->setValue(bar->maximum());
        });
    // Steps run in the order queued. This one waits for the dialog to register the end, then reads
    // the box from inside, which shows that unlocking happens before the dialog closes.
    driver.then([&] { return !read_to_end || open_dialog()->reached_end(); },
                [&] {
                  enabled_while_open = page->agreement_box()->isEnabled();
                  // Closed as accepted in both rounds, so it is the reading and not the dialog
                  // result that unlocks.
                  test_support::visible_top_level<ui::UserAgreementDialog>()->done(QDialog::Accepted);
                });
    // Blocks until a queued step closes the dialog, so the steps must be queued beforehand.
    page->_open_user_agreement();
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(enabled_while_open, read_to_end);
    EXPECT_EQ(page->agreement_box()->isEnabled(), read_to_end);
  }
}

TEST_F(ReviewsPageTest, LoginByPhoneAndCodeThenTheList) {
  store().setValue(QString::fromLatin1(WB_PHONE_KEY), QStringLiteral("79990001122"));
  server.answer("/v1/reviews/send-code",
                ScriptedAnswer::json(200, R"({"token":"ch-1","phone":"79991234567","code_length":6})"));
  server.answer("/v1/reviews/confirm-code",
                ScriptedAnswer::json(200, R"({"access_token":"sess-1","refresh_token":"r-1"})"));
  server.answer("/v1/reviews/list", ScriptedAnswer::json(200, feedbacks_now(3).toUtf8()));
  build();
  EXPECT_EQ(page->phone_input()->text(), "+79990001122");  // the last sent phone
  accept_agreement();

  {
    UiDriver driver;
    QTest::mouseClick(page->confirm_button(), Qt::LeftButton);  // before any code: 4 digits expected
    ASSERT_EQ(driver.alerts().size(), 1u);
    EXPECT_EQ(driver.alerts()[0].title, "Проверьте код");
    EXPECT_EQ(driver.alerts()[0].message, "Введите все 4 цифры кода подтверждения.");
  }

  page->phone_input()->setText(QStringLiteral("8 (999) 123-45-67"));
  QTest::mouseClick(page->send_button(), Qt::LeftButton);
  EXPECT_TRUE(page->auth_busy());
  EXPECT_FALSE(page->phone_input()->isEnabled());
  ASSERT_TRUE(wait_until([&] { return page->current_page() == ReviewsPage::CodePage; }));
  EXPECT_FALSE(page->auth_busy());
  EXPECT_EQ(server.requests_to("/v1/reviews/send-code").at(0).body, R"({"phone":"79991234567","resend":false})");
  EXPECT_EQ(page->code_length(), 6);
  EXPECT_EQ(page->code_input()->maxLength(), 6);
  // The hint shows the first three and the last four digits: 79991234567 becomes +799****4567.
  EXPECT_EQ(page->code_hint()->text(), "Код для номера +799****4567 отправлен в уведомления приложения Wildberries");
  // The sent phone is kept at once, before any confirmation.
  EXPECT_EQ(store().value_string(QString::fromLatin1(WB_PHONE_KEY), {}), "79991234567");

  // Five of six digits: the length from the challenge has replaced the default of 4, and a short
  // code must not cost a request.
  QTest::keyClicks(page->code_input(), QStringLiteral("12345"));
  {
    UiDriver driver;
    QTest::keyClick(page->code_input(), Qt::Key_Return);
    ASSERT_EQ(driver.alerts().size(), 1u);
    EXPECT_EQ(driver.alerts()[0].message, "Введите все 6 цифры кода подтверждения.");
  }
  EXPECT_TRUE(server.requests_to("/v1/reviews/confirm-code").empty());
  // 12345 is still in the field, so of the typed 678 just the 6 fits.
  QTest::keyClicks(page->code_input(), QStringLiteral("678"));  // the field takes 6 digits at most
  EXPECT_EQ(page->code_input()->text(), "123456");

  // A confirmed code leads straight on to a load; the table appears without a further action.
  QTest::mouseClick(page->confirm_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return page->current_page() == ReviewsPage::TablePage; }, 15000));
  EXPECT_EQ(server.requests_to("/v1/reviews/confirm-code").at(0).body, R"({"challenge_id":"ch-1","code":"123456"})");
  EXPECT_EQ(server.requests_to("/v1/reviews/list").at(0).body, R"({"session_id":"sess-1"})");
  const WBSession session = load_wb_session();
  EXPECT_EQ(session.access_token, "sess-1");
  EXPECT_EQ(session.refresh_token, "r-1");
  EXPECT_EQ(session.phone, "79991234567");
  EXPECT_TRUE(page->temporary_token().isEmpty());
  EXPECT_EQ(page->review_model()->rowCount(), 3);
  EXPECT_EQ(page->review_model()->sort_col(), 0);
  EXPECT_EQ(page->review_model()->sort_order(), Qt::DescendingOrder);
}

// The operator at the keyboard: the phone field takes the typing when the form shows; after a
// refused code and "Понятно" the code stands selected in its focused field, so the corrected one
// replaces it; the Enter that follows does not send the refused code again (the employee has few
// tries), while the button asks again on purpose.
TEST_F(ReviewsPageTest, ARefusedCodeStandsSelectedAndEnterDoesNotSendItAgain) {
  const char kConfirm[] = "/v1/reviews/confirm-code";
  server.answer("/v1/reviews/send-code", ScriptedAnswer::json(200, R"({"token":"ch-R","phone":"79991234567"})"));
  const ScriptedAnswer refused = ScriptedAnswer::json(400, R"({"detail":"Неверный код подтверждения"})");
  // The answers are used up in order: first Enter, button, corrected code. A request from the
  // Enter in between would take the button's answer, and the request count would show it.
  server.answer_in_turn(kConfirm, {refused, refused, ScriptedAnswer::json(200, R"({"access_token":"sess-R"})")});
  server.answer("/v1/reviews/list", ScriptedAnswer::json(200, feedbacks_now(1).toUtf8()));
  build();
  page->show();
  page->activateWindow();
  // Without an active window focusWidget() is null and the typed keys would have no target.
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  const auto focused = [] { return QApplication::focusWidget(); };
  // Idle on `shown`, with every alert answered, gone and a window holding the keys again.
  const auto idle_on = [&](int shown) {
    // The next step may act when page, request and alert have all settled; a key sent earlier
    // could meet a disabled field or a closing alert.
    return page->current_page() == shown && !page->auth_busy() && !page->task_running() && no_alert_left() &&
           QApplication::activeWindow() != nullptr;
  };
  ASSERT_TRUE(load_and_wait());  // no session: the form
  EXPECT_EQ(focused(), page->phone_input()) << "the form's field takes the typing";
  accept_agreement();
  // The steps below are queued up front and run during the final wait, one after another as their
  // conditions come true.
  UiDriver driver(30000);
  page->phone_input()->setText(QStringLiteral("+79991234567"));
  QTest::mouseClick(page->send_button(), Qt::LeftButton);
  driver.then([&] { return idle_on(ReviewsPage::CodePage) && focused() == page->code_input(); },
              [&] {
                QTest::keyClicks(focused(), QStringLiteral("1111"));
                QTest::keyClick(focused(), Qt::Key_Return);
              });
  driver.then([&] { return driver.alerts().size() == 1 && idle_on(ReviewsPage::CodePage); },
              [&] {
                // The selection is what lets the next typing replace the refused code; without it
                // the four-digit field would be full.
                EXPECT_EQ(focused(), page->code_input());
                EXPECT_EQ(page->code_input()->selectedText(), "1111");
                // Falls back to the page so that keyClick does not get a null widget when nothing
                // has focus.
                QTest::keyClick(focused() != nullptr ? focused() : page.get(), Qt::Key_Return);
              });
  // Whatever that Enter sent has been answered by now.
  driver.then([&] { return idle_on(ReviewsPage::CodePage); },
              [&] {
                EXPECT_EQ(server.requests_to(kConfirm).size(), 1u) << "the Enter sent the refused code again";
                EXPECT_EQ(driver.alerts().size(), 1u);
                QTest::mouseClick(page->confirm_button(), Qt::LeftButton);  // on purpose
              });
  driver.then([&] { return driver.alerts().size() == 2 && idle_on(ReviewsPage::CodePage); },
              [&] {
                EXPECT_EQ(focused(), page->code_input());
                // Typing over the selection must leave 2222 alone; Enter is then accepted again
                // because the code differs from the refused one.
                if (QWidget* target = focused()) QTest::keyClicks(target, QStringLiteral("2222"));
                EXPECT_EQ(page->code_input()->text(), "2222");
                QTest::keyClick(page->code_input(), Qt::Key_Return);
              });
  ASSERT_TRUE(wait_until([&] { return driver.done() && idle_on(ReviewsPage::TablePage); }, 60000));
  ASSERT_EQ(driver.alerts().size(), 2u);
  EXPECT_EQ(driver.alerts()[0].title, "Не удалось подтвердить код");
  EXPECT_EQ(driver.alerts()[0].message, "Неверный код подтверждения");
  // 1111 appears twice, once from the first Enter and once from the button. The Enter in between
  // left no request.
  EXPECT_EQ(server.bodies_to(kConfirm), (std::vector<std::string>{R"({"challenge_id":"ch-R","code":"1111"})",
                                                                  R"({"challenge_id":"ch-R","code":"1111"})",
                                                                  R"({"challenge_id":"ch-R","code":"2222"})"}));
  EXPECT_EQ(load_wb_session().access_token, "sess-R");
}

TEST_F(ReviewsPageTest, FailedRequestsKeepTheFormUsable) {
  ScriptedAnswer refused = ScriptedAnswer::json(429, R"({"detail":"Слишком много попыток"})");
  server.answer("/v1/reviews/send-code", refused);
  build();
  accept_agreement();
  struct Case {
    const char* phone;
    const char* title;
    QString message;
  };
  // The first phone is refused by the local format check, the second by the server with 429; both
  // must end on an unlocked form whose send button still works without a new consent.
  const Case cases[] = {
      {"12345", "Проверьте номер",
       QStringLiteral("Введите номер РФ, Казахстана или Беларуси: +79991234567, +77011234567 или +375291234567")},
      {"+7 999 123 45 67", "Не удалось получить код", QStringLiteral("Слишком много попыток")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phone);
    UiDriver driver;
    page->phone_input()->setText(QString::fromUtf8(c.phone));
    page->send_code();
    ASSERT_TRUE(wait_until([&] { return !driver.alerts().empty(); }));
    EXPECT_EQ(driver.alerts()[0].title, QString::fromUtf8(c.title));
    EXPECT_EQ(driver.alerts()[0].message, c.message);
    EXPECT_EQ(page->current_page(), ReviewsPage::AuthPage);
    EXPECT_TRUE(page->phone_input()->isEnabled());
    EXPECT_TRUE(page->send_button()->isEnabled());
  }
  EXPECT_EQ(server.requests_to("/v1/reviews/send-code").size(), 1u);  // the refused phone sent nothing
}

TEST_F(ReviewsPageTest, ConfirmAfterTheSessionWasReplacedAsksForANewCode) {
  server.answer("/v1/reviews/send-code", ScriptedAnswer::json(200, R"({"token":"ch-1"})"));
  build();
  accept_agreement();
  page->phone_input()->setText(QStringLiteral("+79991234567"));
  page->send_code();
  ASSERT_TRUE(wait_until([&] { return page->current_page() == ReviewsPage::CodePage; }));
  // A session is stored from outside the page while the code is awaited. The sync notices the
  // change, reports it with true and drops the pending challenge, so the code typed afterwards
  // belongs to nothing.
  save_wb_session(QStringLiteral("set-by-the-lock"));  // e.g. the PIN recovery confirmed someone
  EXPECT_TRUE(page->sync_authorization_session());
  page->code_input()->setText(QStringLiteral("1234"));
  UiDriver driver;
  page->confirm_code();
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts()[0].title, "Код не запрошен");
  EXPECT_EQ(driver.alerts()[0].message, "Вернитесь к номеру телефона и запросите новый код подтверждения.");
  EXPECT_TRUE(server.requests_to("/v1/reviews/confirm-code").empty());
}

TEST_F(ReviewsPageTest, ASessionThatCannotBeProtectedKeepsTheCodePage) {
  server.answer("/v1/reviews/send-code", ScriptedAnswer::json(200, R"({"token":"ch-1","phone":"79991234567"})"));
  server.answer("/v1/reviews/confirm-code",
                ScriptedAnswer::json(200, R"({"access_token":"sess-1","refresh_token":"r-1"})"));
  server.answer("/v1/reviews/list", ScriptedAnswer::json(200, feedbacks_now(1).toUtf8()));
  build();
  accept_agreement();
  page->phone_input()->setText(QStringLiteral("+79991234567"));
  page->send_code();
  ASSERT_TRUE(wait_until([&] { return page->current_page() == ReviewsPage::CodePage && !page->auth_busy(); }));
  {
    // While this object lives, saving a session is refused, although the server has already
    // confirmed the code. The save is part of confirming, so its failure is shown as a failed
    // confirmation on the code page.
    const test_support::ExposedSessionKey exposed;
    UiDriver driver;
    page->code_input()->setText(QStringLiteral("1234"));
    page->confirm_code();
    ASSERT_TRUE(wait_until([&] { return !driver.alerts().empty(); }, 15000));
    EXPECT_EQ(driver.alerts()[0].title, "Не удалось подтвердить код");
    EXPECT_EQ(driver.alerts()[0].message, test_support::ExposedSessionKey::refusal());
    EXPECT_EQ(page->current_page(), ReviewsPage::CodePage);
    EXPECT_TRUE(page->confirm_button()->isEnabled());
  }
  // Nothing was kept: no session in any form, and no load with the refused one.
  EXPECT_TRUE(page->access_token().isEmpty());
  EXPECT_FALSE(page->reviews_loading());
  EXPECT_TRUE(load_wb_session().access_token.isEmpty());
  // The raw setting is checked too, so that a stored value which load_wb_session() does not hand
  // out would also be noticed.
  EXPECT_FALSE(store().value(QString::fromLatin1(WB_SESSION_KEY), QVariant()).isValid());
  EXPECT_TRUE(server.requests_to("/v1/reviews/list").empty());
}

TEST_F(ReviewsPageTest, EveryLoadOutcomeHasItsPage) {
  // The header code, not the 401 itself, decides whether the session is over: WB_SESSION_EXPIRED
  // erases it, WB_REFRESH_FAILED keeps it and suggests a retry.
  ScriptedAnswer expired = ScriptedAnswer::json(401, R"({"detail":"Сессия истекла"})");
  expired.headers.push_back({"X-VLK-Error-Code", "WB_SESSION_EXPIRED"});
  ScriptedAnswer other401 = ScriptedAnswer::json(401, R"({"detail":"Обновите"})");
  other401.headers.push_back({"X-VLK-Error-Code", "WB_REFRESH_FAILED"});
  const QString hint = QString::fromUtf8(UNEXPLAINED_REFUSAL_HINT);
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    int page;
    QString title;
    QString text;
    bool session_kept;
    QString alert;  // expected alert title, empty for none
  };
  // Server texts are shown as they are unless the whole text, trimmed and in any letter case, is a
  // generic one; then the hint takes its place. "Сервер вернул ошибку 502" carries a number after
  // the words, is no such match and stays.
  const Case cases[] = {
      {"reviews", ScriptedAnswer::json(200, feedbacks_now(2).toUtf8()), ReviewsPage::TablePage, {}, {}, true, {}},
      {"no negative reviews",
       ScriptedAnswer::json(200, R"({"feedbacks":[{"id":"x","stars":5,"rate_dt":1}]})"),
       ReviewsPage::EmptyPage,
       "Негативных отзывов за 48 часов нет",
       "Для закреплённого ПВЗ WB не передал оценок 1–2 звезды за этот период",
       true,
       {}},
      {"expired session", expired, ReviewsPage::AuthPage, {}, {}, false, "Доступ завершён"},
      {"another 401",
       other401,
       ReviewsPage::EmptyPage,
       "Не удалось обновить сессию",
       "Авторизация сотрудника сохранена. Повторите загрузку через кнопку «Обновить».",
       true,
       {}},
      {"refused access",
       ScriptedAnswer::json(403, R"({"detail":"Нет доступа к ПВЗ"})"),
       ReviewsPage::EmptyPage,
       "Не удалось загрузить отзывы",
       "Нет доступа к ПВЗ",
       true,
       {}},
      {"generic text in any case",
       ScriptedAnswer::json(500, R"({"detail":"  ОШИБКА сервера  "})"),
       ReviewsPage::EmptyPage,
       "Не удалось загрузить отзывы",
       hint,
       true,
       {}},
      {"english generic text",
       ScriptedAnswer::json(500, R"({"detail":"Server Error"})"),
       ReviewsPage::EmptyPage,
       "Не удалось загрузить отзывы",
       hint,
       true,
       {}},
      {"status after the generic words",
       ScriptedAnswer::json(502, ""),
       ReviewsPage::EmptyPage,
       "Не удалось загрузить отзывы",
       "Сервер вернул ошибку 502",
       true,
       {}},
      {"broken answer",
       ScriptedAnswer::with_body(200, "text/html", "<html>"),
       ReviewsPage::EmptyPage,
       "Не удалось загрузить отзывы",
       "Сервер вернул повреждённый ответ",
       true,
       {}},
  };
  build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Saved anew for every case, because the expired one erases it and the next load would find no
    // session.
    save_wb_session(QStringLiteral("sess-1"), QStringLiteral("r-1"), QStringLiteral("79990000001"));
    server.answer("/v1/reviews/list", c.answer);
    UiDriver driver;
    ASSERT_TRUE(load_and_wait());
    // The load callback may come before the alert, so the alert is awaited separately.
    ASSERT_TRUE(wait_until([&] { return c.alert.isEmpty() || !driver.alerts().empty(); }));
    EXPECT_EQ(page->current_page(), c.page);
    if (!c.title.isEmpty()) {
      EXPECT_EQ(page->empty_title()->text(), c.title);
      EXPECT_EQ(page->empty_text()->text(), c.text);
    }
    const WBSession session = load_wb_session();
    EXPECT_EQ(session.access_token.isEmpty(), !c.session_kept);
    EXPECT_EQ(session.refresh_token.isEmpty(), !c.session_kept);
    EXPECT_EQ(session.phone, "79990000001");  // the phones always stay
    if (!c.alert.isEmpty()) {
      EXPECT_EQ(driver.alerts().at(0).title, c.alert);
      EXPECT_EQ(driver.alerts().at(0).message, "Сессия Wildberries завершена. Подтвердите номер ещё раз.");
      // Being sent back to the form locks the agreement again, just as show_auth() does.
      EXPECT_FALSE(page->agreement_box()->isEnabled());
    } else {
      EXPECT_TRUE(driver.alerts().empty());
    }
  }
}

TEST_F(ReviewsPageTest, CallbacksRunOnceForEveryQueuedLoad) {
  save_wb_session(QStringLiteral("sess-1"));
  ScriptedAnswer slow = ScriptedAnswer::json(200, feedbacks_now(1).toUtf8());
  slow.delay_ms = 300;
  server.answer("/v1/reviews/list", slow);
  build();
  EXPECT_EQ(page->current_page(), ReviewsPage::LoadingPage);
  int first = 0;
  int second = 0;
  // The second call arrives while the first request waits out its 300 ms. It joins that load:
  // there is one request, and both callbacks run once.
  page->load_reviews([&] { ++first; });
  page->load_reviews([&] { ++second; });
  ASSERT_TRUE(wait_until([&] { return first == 1 && second == 1; }, 15000));
  EXPECT_EQ(server.requests_to("/v1/reviews/list").size(), 1u);

  // Without a session: the authorisation page and the callback at once.
  clear_wb_session();
  int without = 0;
  page->load_reviews([&] { ++without; });
  // With nothing to load the callback runs inside the call, so a caller that waits for it is not
  // left hanging.
  EXPECT_EQ(without, 1);
  EXPECT_EQ(page->current_page(), ReviewsPage::AuthPage);

  // A callback whose owner is gone is skipped.
  save_wb_session(QStringLiteral("sess-1"));
  auto owner = std::make_unique<QObject>();
  int orphan = 0;
  // The third argument ties the callback to an object's lifetime. The load itself goes on after
  // the owner is gone, so its end is awaited through reviews_loading().
  page->load_reviews([&] { ++orphan; }, false, owner.get());
  owner.reset();
  ASSERT_TRUE(wait_until([&] { return !page->reviews_loading(); }, 15000));
  EXPECT_EQ(orphan, 0);
}

TEST_F(ReviewsPageTest, ALoadRefusedByARunningSendEndsAtOnce) {
  save_wb_session(QStringLiteral("sess-1"));
  ScriptedAnswer slow = ScriptedAnswer::json(200, R"({"token":"ch"})");
  slow.delay_ms = 400;
  server.answer("/v1/reviews/send-code", slow);
  build();
  // With a session stored the page starts on loading, so the form has to be opened explicitly.
  page->show_auth();
  accept_agreement();
  page->phone_input()->setText(QStringLiteral("+79991234567"));
  page->send_code();
  ASSERT_TRUE(page->task_running());
  int called = 0;
  // The load is not queued behind the running send: its callback fires at once, the form stays,
  // and the send still reaches the code page.
  page->load_reviews([&] { ++called; });
  EXPECT_EQ(called, 1);
  EXPECT_FALSE(page->reviews_loading());
  EXPECT_EQ(page->current_page(), ReviewsPage::AuthPage);
  ASSERT_TRUE(wait_until([&] { return page->current_page() == ReviewsPage::CodePage; }));
  EXPECT_TRUE(server.requests_to("/v1/reviews/list").empty());
}

TEST_F(ReviewsPageTest, ASwitchDuringALoadDiscardsTheOldResult) {
  save_wb_session(QStringLiteral("sess-old"));
  ScriptedAnswer slow = ScriptedAnswer::json(200, feedbacks_now(4).toUtf8());
  slow.delay_ms = 400;
  server.answer("/v1/reviews/list", slow);
  build();
  int called = 0;
  page->load_reviews([&] { ++called; });
  // The old request must have reached the server before the switch; otherwise there would be no
  // stale result to discard.
  ASSERT_TRUE(server.wait_for_requests(1));
  save_wb_session(QStringLiteral("sess-new"), {}, QStringLiteral("79990000002"));
  // The page starts a second load with the new session by itself, without another call from the
  // test. The waiting callback is carried over and runs once, after the second request. The stale
  // answer would have given four rows.
  EXPECT_TRUE(page->reset_after_account_switch());
  server.answer("/v1/reviews/list", ScriptedAnswer::json(200, feedbacks_now(1).toUtf8()));
  ASSERT_TRUE(wait_until([&] { return called == 1; }, 15000));
  const auto lists = server.requests_to("/v1/reviews/list");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[1].body, R"({"session_id":"sess-new"})");
  EXPECT_EQ(page->review_model()->rowCount(), 1);  // the new employee's reviews only
}

TEST_F(ReviewsPageTest, ReloadShowsNewestFirstAfterAnotherSort) {
  save_wb_session(QStringLiteral("sess-1"));
  server.answer("/v1/reviews/list", ScriptedAnswer::json(200, feedbacks_now(5).toUtf8()));
  build();
  ASSERT_TRUE(load_and_wait());
  // Column 2 holds the comment. The reload has to bring back column 0 in descending order, so that
  // the list starts with the newest review.
  page->review_model()->sort(2, Qt::AscendingOrder);
  ASSERT_TRUE(load_and_wait());
  EXPECT_EQ(page->review_model()->sort_col(), 0);
  const auto id_at = [&](int row) {
    return json_text(
        std::get<data::FeedbackRecord>(page->review_model()->get_full_text(row, FEEDBACK_COLUMN)).json->at("id"));
  };
  EXPECT_EQ(id_at(0), "f0");
  EXPECT_EQ(id_at(4), "f4");
}

// Through the main window, whose dialog queue opens the details: after a sort, the row under the
// click is the review that opens, not the one that stood there before the sort.
TEST_F(ReviewsPageTest, AClickOnARowAfterASortOpensThatReview) {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  // Built as JSON and not through feedbacks_now(), because the expected dialog title is computed
  // from these same records. Ratings and times differ between f0 and f3, so their titles do too.
  Json feedbacks = Json::array();
  for (int i = 0; i < 4; ++i) {
    feedbacks.push_back({{"id", "f" + std::to_string(i)},
                         {"stars", 1 + i % 2},
                         {"rate_dt", now - 600 * (i + 1)},
                         {"comment", "Отзыв " + std::to_string(i)}});
  }
  save_wb_session(QStringLiteral("sess-1"));
  server.answer("/v1/reviews/list",
                ScriptedAnswer::json(200, QByteArray::fromStdString(Json{{"feedbacks", feedbacks}}.dump())));
  test_support::ReviewsWindow window;
  ReviewsPage* shown = window.open_reviews();
  ASSERT_NE(shown, nullptr);

  // Newest first, then by comment descending: the oldest review, "Отзыв 3", moves from the last
  // row to the first, and the newest from the first to the last.
  ui::RippledTableView* view = shown->reviews_table();
  view->sortByColumn(2, Qt::DescendingOrder);
  const auto open_dialog = [] { return test_support::visible_top_level<ui::AnimatedDialog>(); };
  for (const int row : {0, 3}) {
    // After the descending sort row 0 shows review 3 and row 3 shows review 0.
    const int expected = row == 0 ? 3 : 0;
    SCOPED_TRACE(row);
    // Confirms the sort before the click, so that a wrong title below points to the mapping from
    // row to review.
    ASSERT_EQ(view->model()->index(row, 2).data().toString(), QStringLiteral("Отзыв %1").arg(expected));
    ASSERT_EQ(open_dialog(), nullptr);
    const QRect cell = view->visualRect(view->model()->index(row, 2));
    ASSERT_TRUE(cell.isValid());
    // The details run their own loop: the driver reads and closes them from inside it.
    UiDriver driver;
    QString opened;
    driver.then([&] { return open_dialog() != nullptr; },
                [&] {
                  opened = open_dialog()->title_bar()->title_label()->text();
                  open_dialog()->done(QDialog::Accepted);
                });
    // visualRect() gives viewport coordinates, so the click goes to the viewport and not to the
    // view.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(wait_until([&] { return driver.done() && open_dialog() == nullptr; }, 30000));
    EXPECT_EQ(opened, review_details_title(feedbacks.at(static_cast<std::size_t>(expected))));
  }
}

}  // namespace
}  // namespace velkano::reviews
