/*
 * Runs the dialog that replaces the signed-in Wildberries employee against a scripted local HTTPS
 * server, and checks its pages, its alerts, the request bodies and what ends up stored. The path
 * under test is phone number, send-code, challenge token, code, confirm-code, saved session.
 * Requests finish in the background, so tests either poll with wait_until or queue condition and
 * action pairs on a UiDriver, which also records the alerts and has to exist before the call that
 * raises one. Session and phones live in the process-wide settings store, which SetUp resets along
 * with the rest of the environment.
 */
#include "app/config/config.h"
#include "app/features/reviews/account_switch_dialog.h"
#include "app/features/reviews/reviews_page.h"
#include "app/integrations/backend/client.h"
#include "app/integrations/backend/pickpoint_id.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/services/background/in_process_pool.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/views/account_fab.h"
#include "tests/reviews/reviews_test_env.h"
#include "tests/reviews/reviews_window.h"
#include "tests/reviews/ui_driver.h"
#include "tests/support/https_test_server.h"
#include "tests/support/shown_window.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

namespace velkano::reviews {
namespace {

using test_support::HttpsTestServer;
using test_support::ScriptedAnswer;
using test_support::UiDriver;
using test_support::wait_until;

QString key(const char* k) { return QString::fromLatin1(k); }

// No alert is open or waits to be deleted: the code after its exec() has run.
bool no_alert_left() {
  // topLevelWidgets() lists hidden widgets too, so an alert that was closed but not yet destroyed
  // still counts here.
  const QWidgetList tops = QApplication::topLevelWidgets();
  return std::none_of(tops.begin(), tops.end(), [](QWidget* w) { return qobject_cast<ui::ErrorDialog*>(w); });
}

// GoogleTest builds a new fixture for each test, so scripted answers and recorded requests never
// carry over from one test to the next.
class AccountSwitch : public ::testing::Test {
 protected:
  void SetUp() override { test_support::reset_reviews_environment(server); }
  static SettingsStore& store() { return config::settings(); }
  static QString stored(const char* k) { return store().value_string(key(k), {}); }
  // Shows the dialog and sends a code to `phone`; true once the code page stands, idle.
  static bool reach_code_page(WBAccountSwitchDialog& dialog, const QString& phone) {
    // Calls the dialog's steps directly instead of typing, for tests whose subject comes after the
    // code page. The send-code answer must be scripted before this runs. Waiting for idle as well
    // as for the page matters because callers go straight on to _send_code or _confirm_code.
    dialog.show();
    dialog._open_phone_page();
    dialog.phone_input()->setText(phone);
    dialog._send_code();
    return wait_until([&] { return dialog.current_page() == WBAccountSwitchDialog::CodePage && !dialog.busy(); });
  }

  // A member of the fixture, so it outlives the dialogs, which are locals of the test bodies and
  // may still have requests under way when a body ends.
  HttpsTestServer server;
};

// The session decides whether an employee counts as chosen: a stored phone alone still gives "Не
// выбран". With a session the label shows the stored phone, or the recovery phone if there is no
// other, masked between its first three and last four digits.
TEST_F(AccountSwitch, OverviewNamesTheCurrentEmployee) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    QString phone;
    QString button;
  };
  // The number of stars follows the length: 79990000001 has 11 digits and gives +799, four stars,
  // 0001, while 375291234567 has 12 and gives five stars.
  const Case cases[] = {
      {"no session", [] { store().setValue(key(WB_PHONE_KEY), QStringLiteral("79990000001")); }, "Не выбран",
       "Подключить сотрудника"},
      {"a session", [] { save_wb_session(QStringLiteral("s"), {}, QStringLiteral("79990000001")); }, "+799****0001",
       "Сменить сотрудника"},
      {"a session with the recovery phone only",
       [] {
         store().setValue(key(WB_RECOVERY_PHONE_KEY), QStringLiteral("375291234567"));
         save_wb_session(QStringLiteral("s"));
       },
       "+375*****4567", "Сменить сотрудника"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store, so the session and both phones are removed first; otherwise the
    // number of an earlier case could show up in the label of the next one.
    clear_wb_session();
    for (const char* k : {WB_PHONE_KEY, WB_RECOVERY_PHONE_KEY}) store().remove(key(k));
    c.prepare();
    WBAccountSwitchDialog dialog;
    EXPECT_EQ(dialog.current_page(), WBAccountSwitchDialog::OverviewPage);
    EXPECT_EQ(dialog.current_phone_label()->text(), c.phone);
    EXPECT_EQ(dialog.overview_primary()->text(), c.button);
  }
  // Checked after the loop, so it covers the dialogs of all the cases at once.
  EXPECT_TRUE(server.requests().empty());  // building asks nothing
}

TEST_F(AccountSwitch, ChecksBeforeAnyRequest) {
  WBAccountSwitchDialog dialog;
  dialog.show();
  // Alerts run their own event loop inside _send_code and _confirm_code, so the driver must
  // already be there to answer them or the calls below would not return.
  UiDriver driver;
  dialog._open_phone_page();
  // Without its blanks this is 380291234567. The dialog refuses it on the spot, so it stays on the
  // phone page and has no challenge when _confirm_code is called next.
  dialog.phone_input()->setText(QStringLiteral("380 29 123 45 67"));
  dialog._send_code();
  dialog._confirm_code();  // no challenge yet
  ASSERT_EQ(driver.alerts().size(), 2u);
  EXPECT_EQ(driver.alerts()[0].title, "Проверьте номер");
  EXPECT_EQ(driver.alerts()[1].title, "Код подтверждения не запрошен");
  EXPECT_EQ(driver.alerts()[1].message, "Вернитесь к вводу номера телефона и запросите новый код.");
  EXPECT_EQ(dialog.current_page(), WBAccountSwitchDialog::PhonePage);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AccountSwitch, ConfirmsANewEmployeeAndKeepsTheRecoveryBinding) {
  // Employee A is stored with a phone but no recovery phone. That is the starting point for the
  // recovery check at the end.
  save_wb_session(QStringLiteral("sess-A"), {}, QStringLiteral("79990000001"));
  // This answer carries no phone, so the pending phone has to come from the typed text. Its
  // code_length of 6 sets the limit of the code field and the number in the alert about missing
  // digits.
  server.answer("/v1/reviews/send-code", ScriptedAnswer::json(200, R"({"token":"ch-B","code_length":6})"));
  server.answer("/v1/reviews/confirm-code", ScriptedAnswer::json(200, R"({"access_token":"sess-B"})"));
  WBAccountSwitchDialog dialog;
  QSignalSpy changed(&dialog, &WBAccountSwitchDialog::accountChanged);
  dialog.show();
  dialog._open_phone_page();
  // Normalised to 79990000002: the punctuation goes and the leading 8 becomes 7.
  dialog.phone_input()->setText(QStringLiteral("8 (999) 000-00-02"));
  QTest::keyClick(dialog.phone_input(), Qt::Key_Return);
  // Checked without waiting: the loading page is set within the key press itself, while the answer
  // can only arrive once events are processed again.
  EXPECT_EQ(dialog.current_page(), WBAccountSwitchDialog::LoadingPage);
  EXPECT_EQ(dialog.loading_caption()->text(), "Отправка кода подтверждения");
  ASSERT_TRUE(wait_until([&] { return dialog.current_page() == WBAccountSwitchDialog::CodePage; }));
  EXPECT_EQ(dialog.pending_phone(), "79990000002");
  EXPECT_EQ(dialog.code_input()->maxLength(), 6);
  EXPECT_EQ(dialog.code_hint()->text(),
            "Код подтверждения для номера +799****0002 отправлен в раздел «Уведомления» приложения Wildberries");
  EXPECT_EQ(stored(WB_PHONE_KEY), "79990000001");  // a sent code changes nothing stored

  {
    // Four digits of the six announced are refused with an alert. The block ends the driver's life
    // before the full code is sent, so this alert is not mixed up with later ones.
    UiDriver driver;
    dialog.code_input()->setText(QStringLiteral("1234"));
    dialog._confirm_code();
    ASSERT_EQ(driver.alerts().size(), 1u);
    EXPECT_EQ(driver.alerts()[0].message, "Введите все 6 цифры кода подтверждения.");
  }
  dialog.code_input()->setText(QStringLiteral("123456"));
  dialog._confirm_code();
  ASSERT_TRUE(wait_until([&] { return changed.count() == 1; }));
  // The signal carries the new employee's normalised phone, not the text as it was typed.
  EXPECT_EQ(changed.at(0).at(0).toString(), "79990000002");
  EXPECT_TRUE(dialog.is_closing());
  const WBSession session = load_wb_session();
  EXPECT_EQ(session.access_token, "sess-B");
  EXPECT_EQ(stored(WB_PHONE_KEY), "79990000002");
  // The recovery key was empty before, so the switch itself wrote the previous phone there while
  // WB_PHONE_KEY moved on to the new one.
  EXPECT_EQ(stored(WB_RECOVERY_PHONE_KEY), "79990000001");  // the first employee stays bound to recovery
}

TEST_F(AccountSwitch, FailuresReturnToTheirPage) {
  save_wb_session(QStringLiteral("sess-A"), {}, QStringLiteral("79990000001"));
  // Answers are used up in order: the first send-code opens the challenge, the resend gets the
  // 503.
  server.answer_in_turn("/v1/reviews/send-code",
                        {ScriptedAnswer::json(200, R"({"token":"ch-1","phone":"79990000002"})"),
                         ScriptedAnswer::json(503, R"({"detail":"WB недоступен"})")});
  // A 200 that holds a refresh_token but no access_token. The dialog must treat it as a code that
  // was not accepted, not as a success.
  server.answer("/v1/reviews/confirm-code", ScriptedAnswer::json(200, R"({"refresh_token":"r"})"));
  WBAccountSwitchDialog dialog;
  QSignalSpy changed(&dialog, &WBAccountSwitchDialog::accountChanged);
  ASSERT_TRUE(reach_code_page(dialog, QStringLiteral("+79990000002")));

  UiDriver driver;
  dialog._send_code(true);  // resend fails: back to the code page, same pending phone
  ASSERT_TRUE(wait_until([&] { return driver.alerts().size() == 1; }));
  EXPECT_EQ(driver.alerts()[0].title, "Не удалось получить код");
  EXPECT_EQ(driver.alerts()[0].message, "WB недоступен");
  EXPECT_EQ(dialog.current_page(), WBAccountSwitchDialog::CodePage);
  // Index 1 is the resend. It repeats the pending phone and adds the resend flag.
  EXPECT_EQ(server.requests_to("/v1/reviews/send-code").at(1).body, R"({"phone":"79990000002","resend":true})");

  // The send-code answer named no code_length, and in that case four digits are enough for the
  // code to be sent.
  dialog.code_input()->setText(QStringLiteral("1111"));
  dialog._confirm_code();  // the server confirms without a session
  ASSERT_TRUE(wait_until([&] { return driver.alerts().size() == 2; }));
  EXPECT_EQ(driver.alerts()[1].title, "Не удалось подтвердить код");
  EXPECT_EQ(driver.alerts()[1].message, "Код не принят. Проверьте цифры и попробуйте снова");
  EXPECT_EQ(dialog.current_page(), WBAccountSwitchDialog::CodePage);
  EXPECT_EQ(changed.count(), 0);
  // Neither failure touched the stored session, so employee A is still signed in.
  EXPECT_EQ(load_wb_session().access_token, "sess-A");

  dialog._open_phone_page();  // "Другой номер" forgets the challenge and the phone
  EXPECT_TRUE(dialog.temporary_token().isEmpty());
  EXPECT_TRUE(dialog.pending_phone().isEmpty());
  EXPECT_TRUE(dialog.phone_input()->text().isEmpty());
  EXPECT_TRUE(dialog.code_input()->text().isEmpty());
}

// The operator at the keyboard: each page's field takes the typing when the page shows; after a
// refused code and "Понятно" the code stands selected in its focused field, so the corrected one
// replaces it; the Enter that follows does not send the refused code again (the employee has few
// tries), while the button asks again on purpose.
TEST_F(AccountSwitch, ARefusedCodeStandsSelectedAndEnterDoesNotSendItAgain) {
  const char kConfirm[] = "/v1/reviews/confirm-code";
  server.answer("/v1/reviews/send-code", ScriptedAnswer::json(200, R"({"token":"ch-B","phone":"79990000002"})"));
  const ScriptedAnswer refused = ScriptedAnswer::json(400, R"({"detail":"Неверный код подтверждения"})");
  // One answer per intended request: the first Enter, the button, then the corrected code. An
  // unwanted resend would use up the second refusal and shift the rest.
  server.answer_in_turn(kConfirm, {refused, refused, ScriptedAnswer::json(200, R"({"access_token":"sess-B"})")});
  WBAccountSwitchDialog dialog;
  QSignalSpy changed(&dialog, &WBAccountSwitchDialog::accountChanged);
  const auto focused = [] { return QApplication::focusWidget(); };
  // Idle on `page`, with every alert answered, gone and a window holding the keys again.
  const auto idle_on = [&](int page) {
    return !dialog.loading_content() && dialog.current_page() == page && !dialog.busy() && no_alert_left() &&
           QApplication::activeWindow() != nullptr;
  };
  // The steps below are only queued here. They run one after another inside dialog.exec(), each
  // once its condition holds.
  UiDriver driver(30000);
  driver.then([&] { return idle_on(WBAccountSwitchDialog::OverviewPage); },
              [&] { QTest::mouseClick(dialog.overview_primary(), Qt::LeftButton); });
  driver.then([&] { return idle_on(WBAccountSwitchDialog::PhonePage) && focused() == dialog.phone_input(); },
              [&] {
                QTest::keyClicks(focused(), QStringLiteral("+79990000002"));
                QTest::keyClick(focused(), Qt::Key_Return);
              });
  driver.then([&] { return idle_on(WBAccountSwitchDialog::CodePage) && focused() == dialog.code_input(); },
              [&] {
                QTest::keyClicks(focused(), QStringLiteral("1111"));
                QTest::keyClick(focused(), Qt::Key_Return);
              });
  // The alert count alone is not enough: idle_on also waits until the alert is gone and a window
  // is active, and only then is it meaningful to ask where the focus went.
  driver.then([&] { return driver.alerts().size() == 1 && idle_on(WBAccountSwitchDialog::CodePage); },
              [&] {
                EXPECT_EQ(focused(), dialog.code_input());
                EXPECT_EQ(dialog.code_input()->selectedText(), "1111");
                // Falls back to the dialog when nothing has the focus, so that a failed focus
                // check above does not lead to a key press on a null widget.
                QTest::keyClick(focused() != nullptr ? focused() : &dialog, Qt::Key_Return);
              });
  // Whatever that Enter sent has been answered by now.
  driver.then([&] { return idle_on(WBAccountSwitchDialog::CodePage); },
              [&] {
                // Still one request means that the Enter sent nothing. The button pressed next
                // sends the same 1111 and gets the second refusal.
                EXPECT_EQ(server.requests_to(kConfirm).size(), 1u) << "the Enter sent the refused code again";
                EXPECT_EQ(driver.alerts().size(), 1u);
                QTest::mouseClick(dialog.confirm_button(), Qt::LeftButton);  // on purpose
              });
  driver.then([&] { return driver.alerts().size() == 2 && idle_on(WBAccountSwitchDialog::CodePage); },
              [&] {
                EXPECT_EQ(focused(), dialog.code_input());
                // Typed without clearing the field first: the text becomes 2222 only if the
                // refused code stood selected and was replaced.
                if (QWidget* target = focused()) QTest::keyClicks(target, QStringLiteral("2222"));
                EXPECT_EQ(dialog.code_input()->text(), "2222");
                QTest::keyClick(dialog.code_input(), Qt::Key_Return);
              });
  // Blocks until the accepted code closes the dialog; all the queued steps run in here.
  dialog.exec();
  EXPECT_TRUE(driver.done());
  EXPECT_FALSE(driver.timed_out());
  ASSERT_EQ(driver.alerts().size(), 2u);
  EXPECT_EQ(driver.alerts()[0].title, "Не удалось подтвердить код");
  EXPECT_EQ(driver.alerts()[0].message, "Неверный код подтверждения");
  // The first body comes from the first Enter, the second from the button and the third from the
  // corrected code. All of them use the challenge of the single send-code.
  EXPECT_EQ(server.bodies_to(kConfirm), (std::vector<std::string>{R"({"challenge_id":"ch-B","code":"1111"})",
                                                                  R"({"challenge_id":"ch-B","code":"1111"})",
                                                                  R"({"challenge_id":"ch-B","code":"2222"})"}));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(load_wb_session().access_token, "sess-B");
}

// A confirmation that the server did not judge refused no code: the Enter after "Понятно" sends
// the same code again. Not judged: the server's own failure, no answer at all, the pickup point's
// id unreadable here (its 403 is raised before anything is sent), a request that timed out and too
// many tries.
TEST_F(AccountSwitch, ACodeTheServerDidNotJudgeIsSentAgainOnEnter) {
  const char kConfirm[] = "/v1/reviews/confirm-code";
  server.answer("/v1/reviews/send-code", ScriptedAnswer::json(200, R"({"token":"ch-B","phone":"79990000002"})"));
  const ScriptedAnswer confirmed = ScriptedAnswer::json(200, R"({"access_token":"sess-B"})");
  ScriptedAnswer dropped;
  // Makes the server close the connection without an answer.
  dropped.drop = true;
  // RU Zadar's pickup point record, readable or not; read on the pool's threads.
  const auto id_readable = std::make_shared<std::atomic<bool>>(true);
  // The callback is installed for the whole process and can outlive this body, so it holds the
  // flag through a shared pointer. The flag is atomic because pool threads read it while the test
  // thread changes it.
  backend::set_process_server_access(
      backend::ServerAccess{server.trusted(), [id_readable] {
                              if (!id_readable->load()) return std::optional<data::PickpointInfo>();
                              return std::optional<data::PickpointInfo>(data::PickpointInfo{42, nullptr, "ПВЗ"});
                            }});
  struct Case {
    const char* name;
    ScriptedAnswer failure;  // the answer to every confirmation until the alert has been answered
    bool id_unreadable;      // while the first confirmation is asked
    QString alert;           // how the alert's message begins
  };
  // The unreadable id is paired with an answer that would confirm, so a request that slipped out
  // would sign the employee in instead of going unnoticed.
  const Case cases[] = {
      {"the server's own failure", ScriptedAnswer::json(503, R"({"detail":"Сервис временно недоступен"})"), false,
       QStringLiteral("Сервис временно недоступен")},
      {"no answer", dropped, false, QString::fromUtf8(backend::CONNECT_FAILED_PREFIX)},
      {"the pickup point's id unreadable", confirmed, true, QString::fromUtf8(backend::PICKPOINT_MISSING_MESSAGE)},
      {"the request timed out", ScriptedAnswer::json(408, R"({"detail":"Время ожидания запроса истекло"})"), false,
       QStringLiteral("Время ожидания запроса истекло")},
      {"too many tries", ScriptedAnswer::json(429, R"({"detail":"Слишком много попыток, подождите минуту"})"), false,
       QStringLiteral("Слишком много попыток, подождите минуту")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer(kConfirm, c.failure);
    // The server keeps its requests across the cases, so each case measures against the count it
    // started with.
    const std::size_t before = server.requests_to(kConfirm).size();
    WBAccountSwitchDialog dialog;
    QSignalSpy changed(&dialog, &WBAccountSwitchDialog::accountChanged);
    ASSERT_TRUE(reach_code_page(dialog, QStringLiteral("+79990000002")));
    // Set only once the code page stands, so that an unreadable id affects the confirmation and
    // not the send-code request before it.
    id_readable->store(!c.id_unreadable);
    const auto focused = [] { return QApplication::focusWidget(); };
    // The network stack may repeat a request whose connection closed unanswered: the first
    // confirmation reaches the server at least once, and only the unreadable id keeps it here.
    std::size_t told_after = 0;
    UiDriver driver(30000);
    driver.then([&] { return !dialog.busy() && focused() == dialog.code_input(); },
                [&] {
                  QTest::keyClicks(focused(), QStringLiteral("1111"));
                  QTest::keyClick(focused(), Qt::Key_Return);
                });
    driver.then(
        [&] {
          return driver.alerts().size() == 1 && !dialog.busy() && no_alert_left() && focused() == dialog.code_input();
        },
        [&] {
          // The order matters: count the requests so far, switch to the good answer and make the
          // id readable, and only then press Enter. The code is not typed again, so the field must
          // still hold 1111.
          told_after = server.requests_to(kConfirm).size();
          server.answer(kConfirm, confirmed);
          id_readable->store(true);
          QTest::keyClick(focused(), Qt::Key_Return);
        });
    // Does nothing when it runs; it keeps the driver from being done until the switch has been
    // reported.
    driver.then([&] { return changed.count() == 1; }, [] {});
    dialog.exec();
    EXPECT_TRUE(driver.done());
    EXPECT_FALSE(driver.timed_out());
    ASSERT_FALSE(driver.alerts().empty());
    EXPECT_EQ(driver.alerts()[0].title, "Не удалось подтвердить код");
    // Only the beginning is compared, since the message for a failed connection is known here just
    // by its prefix.
    EXPECT_TRUE(driver.alerts()[0].message.startsWith(c.alert)) << driver.alerts()[0].message.toStdString();
    if (c.id_unreadable) {
      EXPECT_EQ(told_after, before) << "a confirmation without the pickup point's id was sent";
    } else {
      EXPECT_GT(told_after, before);
    }
    // Exactly one more request. With the 503, for example, the count goes from 0 to 1 on the first
    // Enter and to 2 on the second.
    ASSERT_EQ(server.requests_to(kConfirm).size(), told_after + 1) << "the Enter did not send the code again";
    EXPECT_EQ(server.requests_to(kConfirm).back().body, R"({"challenge_id":"ch-B","code":"1111"})");
    EXPECT_EQ(load_wb_session().access_token, "sess-B");
    // Signs the employee out again, so that the next case cannot pass on the session saved by this
    // one.
    clear_wb_session();
  }
}

TEST_F(AccountSwitch, ASessionThatCannotBeProtectedKeepsThePreviousEmployee) {
  save_wb_session(QStringLiteral("sess-A"), {}, QStringLiteral("79990000001"));
  server.answer("/v1/reviews/send-code", ScriptedAnswer::json(200, R"({"token":"ch-B","phone":"79990000002"})"));
  server.answer("/v1/reviews/confirm-code", ScriptedAnswer::json(200, R"({"access_token":"sess-B"})"));
  WBAccountSwitchDialog dialog;
  QSignalSpy changed(&dialog, &WBAccountSwitchDialog::accountChanged);
  ASSERT_TRUE(reach_code_page(dialog, QStringLiteral("+79990000002")));
  {
    // While this object lives, saving a session is refused with the text of refusal(). The block
    // ends it before the stored session is read back below.
    const test_support::ExposedSessionKey exposed;
    UiDriver driver;
    dialog.code_input()->setText(QStringLiteral("1234"));
    dialog._confirm_code();
    ASSERT_TRUE(wait_until([&] { return !driver.alerts().empty(); }, 15000));
    EXPECT_EQ(driver.alerts()[0].title, "Не удалось сохранить профиль сотрудника");
    EXPECT_EQ(driver.alerts()[0].message, test_support::ExposedSessionKey::refusal());
    // A wait of its own, because the alert can be recorded before the dialog is back on the code
    // page.
    ASSERT_TRUE(wait_until([&] { return dialog.current_page() == WBAccountSwitchDialog::CodePage; }));
    EXPECT_FALSE(dialog.busy());
    EXPECT_FALSE(dialog.is_closing());
  }
  EXPECT_EQ(changed.count(), 0);
  // The previous employee's session is still the one in force, and nothing else was written.
  EXPECT_EQ(load_wb_session().access_token, "sess-A");
  EXPECT_EQ(stored(WB_PHONE_KEY), "79990000001");
  // Still empty, whereas a successful switch stores the previous phone here: the recovery binding
  // is not written when the session could not be saved.
  EXPECT_TRUE(stored(WB_RECOVERY_PHONE_KEY).isEmpty());
}

TEST_F(AccountSwitch, ClosingDuringAConfirmationSavesNothing) {
  save_wb_session(QStringLiteral("sess-A"), {}, QStringLiteral("79990000001"));
  server.answer("/v1/reviews/send-code", ScriptedAnswer::json(200, R"({"token":"ch-1"})"));
  ScriptedAnswer slow = ScriptedAnswer::json(200, R"({"access_token":"sess-late"})");
  // Holds the answer back so that it arrives after close_animated() has been called.
  slow.delay_ms = 300;
  server.answer("/v1/reviews/confirm-code", slow);
  auto dialog = std::make_unique<WBAccountSwitchDialog>();
  QSignalSpy changed(dialog.get(), &WBAccountSwitchDialog::accountChanged);
  ASSERT_TRUE(reach_code_page(*dialog, QStringLiteral("+79990000002")));
  dialog->code_input()->setText(QStringLiteral("1234"));
  dialog->_confirm_code();
  dialog->close_animated();
  // Makes sure the confirmation really went out. Without this the pool could look idle before the
  // request had started, and the test would prove nothing.
  ASSERT_TRUE(wait_until([&] { return server.requests_to("/v1/reviews/confirm-code").size() == 1; }));
  // The task reports once its answer came; until the pool is idle and its report was delivered.
  ASSERT_TRUE(wait_until([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 15000));
  // Delivers what the finished task queued for this thread, so a late report has had its chance to
  // save something before the checks.
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog->async_shutdown_done());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(load_wb_session().access_token, "sess-A");
}

// The whole road through the main window: the employee button, the dialog, the saved session,
// the reset reviews page and the section's reload with the new session.
TEST_F(AccountSwitch, EmployeeButtonSwitchesTheReviewsSection) {
  save_wb_session(QStringLiteral("sess-A"), {}, QStringLiteral("79990000001"));
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  // One review rated a minute ago. The same answer serves both employees, so the two loads can
  // only be told apart by the session_id in their request bodies.
  server.answer(
      "/v1/reviews/list",
      ScriptedAnswer::json(
          200, QStringLiteral(R"({"feedbacks":[{"id":"a","stars":1,"rate_dt":%1}]})").arg(now - 60).toUtf8()));
  server.answer("/v1/reviews/send-code", ScriptedAnswer::json(200, R"({"token":"ch-B","phone":"79990000002"})"));
  server.answer("/v1/reviews/confirm-code", ScriptedAnswer::json(200, R"({"access_token":"sess-B"})"));
  test_support::ReviewsWindow shown;
  shell::MaterialDesignApp& window = shown.window;
  ReviewsPage* page = shown.open_reviews();
  ASSERT_NE(page, nullptr);

  UiDriver driver(30000);
  // The window creates the dialog itself, so each step looks it up again; the first step waits
  // until the lookup finds one.
  const auto dialog = [] { return test_support::visible_top_level<WBAccountSwitchDialog>(); };
  QString overview_phone;
  driver.then([&] { return dialog() && !dialog()->loading_content(); },
              [&] {
                // Copied as text because the dialog is closed by the time the label is checked.
                overview_phone = dialog()->current_phone_label()->text();
                QTest::mouseClick(dialog()->overview_primary(), Qt::LeftButton);
              });
  driver.then([&] { return dialog()->current_page() == WBAccountSwitchDialog::PhonePage; },
              [&] {
                QTest::keyClicks(dialog()->phone_input(), QStringLiteral("+7 999 000 00 02"));
                QTest::mouseClick(dialog()->send_button(), Qt::LeftButton);
              });
  driver.then([&] { return dialog()->current_page() == WBAccountSwitchDialog::CodePage && !dialog()->busy(); },
              [&] {
                QTest::keyClicks(dialog()->code_input(), QStringLiteral("4321"));
                QTest::mouseClick(dialog()->confirm_button(), Qt::LeftButton);
              });
  // The click runs the dialog's event loop, so all the steps had to be queued before it.
  QTest::mouseClick(window.frame().account_fab, Qt::LeftButton);  // returns when the dialog has closed

  EXPECT_TRUE(driver.done());
  EXPECT_FALSE(driver.timed_out());
  EXPECT_EQ(overview_phone, "+799****0001");
  EXPECT_TRUE(driver.alerts().empty());
  EXPECT_EQ(load_wb_session().access_token, "sess-B");
  EXPECT_EQ(stored(WB_PHONE_KEY), "79990000002");
  EXPECT_EQ(stored(WB_RECOVERY_PHONE_KEY), "79990000001");
  // The page must hold the new session itself, apart from the one in the store, since its reload
  // sends it.
  EXPECT_EQ(page->access_token(), "sess-B");
  // The section reloads with the new employee's session.
  ASSERT_TRUE(wait_until([&] { return server.requests_to("/v1/reviews/list").size() == 2; }, 15000));
  // Two list requests in all: the first came from opening the section as employee A, and this last
  // one names the new session.
  EXPECT_EQ(server.requests_to("/v1/reviews/list").back().body, R"({"session_id":"sess-B"})");
  ASSERT_TRUE(wait_until([&] { return page->current_page() == ReviewsPage::TablePage && !page->reviews_loading(); }));
  // The window has let go of its pointer to the closed dialog.
  EXPECT_EQ(window.start_state().wb_account_dialog, nullptr);
}

}  // namespace
}  // namespace velkano::reviews
