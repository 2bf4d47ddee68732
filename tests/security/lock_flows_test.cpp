/*
 * Plays an operator against the application lock, with scripted loopback answers for the
 * phone-code requests. A test first prepares the settings and the server, because the lock picks
 * its flow from what is stored: with a PIN it opens on the login page, without one on the phone
 * page. It then queues steps on a LockDriver and calls exec(), which blocks while the driver's
 * timer runs the steps in turn. Expectations inside a step look at the live widgets; those after
 * exec() look at the result, the recorded messages, the request bodies and the settings left
 * behind.
 */
#include "app/config/config.h"
#include "app/features/security/lock_dialog.h"
#include "app/features/security/password_store.h"
#include "app/integrations/reviews/reviews_api.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/legal/user_agreement.h"
#include "app/ui/dialogs/user_agreement.h"
#include "app/ui/user_safe.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/ripple/selection_check_box.h"
#include "tests/reviews/reviews_test_env.h"
#include "tests/reviews/ui_driver.h"
#include "tests/security/lock_driver.h"
#include "tests/support/https_test_server.h"
#include "tests/support/manual_timeout.h"
#include "tests/support/wait.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velkano::security {
namespace {

using test_support::HttpsTestServer;
using test_support::LockDriver;
using test_support::ScriptedAnswer;
using test_support::wait_until;

// The paths serve twice: to script an answer, and afterwards to fetch the recorded requests, so a
// test can also prove that nothing was sent.
const char kSendCode[] = "/v1/reviews/send-code";
const char kConfirm[] = "/v1/reviews/confirm-code";

// The key constants are plain char strings while the settings store takes a QString, hence this
// conversion at each access.
QString key(const char* name) { return QString::fromLatin1(name); }

// A lock over a shown stand-in for the main window, the program's own settings store in the
// private home and the maker's server on loopback.
class LockFlows : public ::testing::Test {
 protected:
  // The environment is reset before a test builds its lock, so no PIN, session or phone of an
  // earlier test decides the flow. A fatal failure here makes GoogleTest skip the test body, so no
  // script runs over a window that never appeared.
  void SetUp() override {
    test_support::reset_reviews_environment(server);
    main_window.resize(1000, 700);
    main_window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main_window));
  }
  // The settings object the program itself uses, not a copy: what a test writes here is what the
  // lock reads, and what the lock saves is read back here.
  static SettingsStore& store() { return config::settings(); }
  // The PIN "2580", as computed outside the program.
  static void store_pin() {
    // Salt, hash and iteration count belong together: changing one of them without computing the
    // hash anew makes "2580" fail the check. Call this before the lock is constructed, because a
    // lock built without a stored PIN starts the first set-up instead of the login.
    store().setValue(key(APP_LOCK_SALT_KEY), QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="));
    store().setValue(key(APP_LOCK_HASH_KEY), QStringLiteral("QigJmGvd9W5y2NLMdaOWrqz6k2P1OeX0Zy1+1PUGEWA="));
    store().setValue(key(APP_LOCK_ITERATIONS_KEY), 310000);
    store().setValue(key(APP_LOCK_CREDENTIAL_TYPE_KEY), QStringLiteral("pin_v1"));
    store().sync();
  }
  // Checks against the payload read back from storage, so a true result proves that the PIN was
  // saved and not merely accepted by the dialog.
  static bool verifies(const char* pin) {
    return PasswordStore::verify_payload(QString::fromLatin1(pin), PasswordStore::verification_payload());
  }
  // Open, no motion, no veil, no work and no message: ready for the operator's next step.
  static bool idle(const AppLockDialog& lock) {
    // message_waiting() also counts a message that is already closing, so a step does not start
    // until that message's exec() has returned. Tests join this with a message count: the driver
    // records a message when it opens, and the count alone would let the next step act under a
    // message still on the card.
    return lock.isVisible() && lock.open_animation() == nullptr && !lock.page_motion_running() &&
           !lock.loading_overlay()->isVisible() && !lock.task_running() && !lock.confirm_running() &&
           !LockDriver::message_waiting() && !lock.closing_started();
  }
  // Adding the page matters after a button that changes pages: idle() alone says nothing about
  // which page the lock has settled on.
  static bool idle_on(const AppLockDialog& lock, int page) { return idle(lock) && lock.current_page() == page; }
  // Stands in for opening the agreement and scrolling to its end. The unlock must come first,
  // since the box starts disabled and a disabled widget takes no click. The box must also be
  // unticked on entry, as the click toggles it.
  static void accept_agreement(AppLockDialog& lock) {
    lock._unlock_agreement_checkbox(QString::fromLatin1(legal::AGREEMENT_VERSION));
    QTest::mouseClick(lock.phone_page().agreement_box, Qt::LeftButton);
  }
  // Clears first, so the text replaces what a former step left. The keys are sent to the given
  // field whether or not it has the focus; tests about focus therefore type into
  // QApplication::focusWidget() instead.
  static void type(ui::OutlinedSearchLineEdit* field, const QString& text) {
    field->clear();
    QTest::keyClicks(field, text);
  }
  // On the phone page: the agreement accepted, `phone` typed and "Получить код" pressed.
  static void request_code(AppLockDialog& lock, const QString& phone) {
    // The agreement is accepted before the click because the send button stays disabled until the
    // box is ticked.
    accept_agreement(lock);
    type(lock.phone_page().phone, phone);
    QTest::mouseClick(lock.phone_page().send, Qt::LeftButton);
  }

  // A test's lock is a local of the test body, so it is destroyed before the server and the main
  // window it refers to.
  HttpsTestServer server;
  QWidget main_window;
};

// Four tries within one exec(): a wrong PIN, one too short, an empty field and the right one. The
// last still succeeds after three refusals, which is how the test shows that failures do not add
// up to a lockout.
TEST_F(LockFlows, LoginAcceptsOnlyTheRightPinAndCountsNoFailures) {
  store_pin();
  AppLockDialog lock(&main_window);
  ASSERT_EQ(lock.flow(), AppLockDialog::Flow::login);
  LockDriver driver;
  const AppLockDialog::LoginWidgets& login = lock.login_page();
  // Measured on the driver's clock, the same one that stamps SeenMessage::at_ms, so the two can be
  // subtracted.
  qint64 first_click = 0;
  bool refused_during_check = false;
  driver.then([&] { return idle_on(lock, AppLockDialog::LoginPage); },
              [&] {
                type(login.pin, QStringLiteral("1111"));
                first_click = driver.elapsed();
                QTest::mouseClick(login.enter, Qt::LeftButton);
              });
  // The count tells which refusal has arrived, and idle() holds the step back until the driver has
  // answered that message and its exec() is over.
  driver.then([&] { return driver.messages().size() == 1 && idle(lock); },
              [&] {
                EXPECT_TRUE(login.pin->text().isEmpty());
                type(login.pin, QStringLiteral("258"));  // fewer than four digits go to the check too
                QTest::keyClick(login.pin, Qt::Key_Return);
              });
  // The field is empty because the lock clears it after a refusal, as the step before checks for
  // the first one. An empty field gets a message of its own and not the "wrong PIN" one.
  driver.then([&] { return driver.messages().size() == 2 && idle(lock); },
              [&] { QTest::mouseClick(login.enter, Qt::LeftButton); });  // empty
  driver.then([&] { return driver.messages().size() == 3 && idle(lock); },
              [&] {
                type(login.pin, QStringLiteral("2580"));
                QTest::mouseClick(login.enter, Qt::LeftButton);
                // The check runs: "×", Escape and a close of the window change nothing.
                EXPECT_TRUE(lock.task_running());
                // These follow in the same step as the click on enter, before control returns to
                // the event loop, so the check cannot have reported its result in between.
                QTest::mouseClick(lock.close_button(), Qt::LeftButton);
                QTest::keyClick(&lock, Qt::Key_Escape);
                lock.close();
                // Both parts are needed: a lock whose closing has begun may still be visible for a
                // while.
                refused_during_check = !lock.closing_started() && lock.isVisible();
              });
  // The script is queued by now and runs inside this call. Locals captured by reference stay
  // valid, since exec() returns before they leave scope.
  EXPECT_EQ(lock.exec(), QDialog::Accepted);
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(refused_during_check);
  // Fatal, because the lines below index the vector up to 2.
  ASSERT_EQ(driver.messages().size(), 3u);
  // "1111" and "258" must give the same words: a PIN that is too short is refused as a wrong one,
  // without a hint about its length.
  for (int i : {0, 1}) {
    EXPECT_EQ(driver.messages()[i].title, "Неверный PIN-код");
    EXPECT_EQ(driver.messages()[i].text, "Проверьте цифры и попробуйте ещё раз.");
  }
  EXPECT_EQ(driver.messages()[2].title, "Введите PIN-код");
  EXPECT_EQ(driver.messages()[2].text, "Введите четыре цифры для входа.");
  // The verdict shows only after the veil, which stays at least 420 ms.
  EXPECT_GE(driver.messages()[0].at_ms - first_click, 400);
}

// The operator types without clicking first: whichever page is shown, and after every message,
// the keys go into the page's field.
TEST_F(LockFlows, TheShownPagesFieldTakesTheTypingAlsoAfterAMessage) {
  // With a PIN stored the lock opens on the login page, so the focus can be followed from there to
  // the phone page and back.
  store_pin();
  AppLockDialog lock(&main_window);
  const AppLockDialog::LoginWidgets& login = lock.login_page();
  const auto focused = [] { return QApplication::focusWidget(); };
  const auto type_here = [&](const QString& keys) {
    // With no focused widget nothing is typed, and the expectation on the field's text then fails;
    // passing a null widget to QTest would end the whole run.
    if (QWidget* target = focused()) QTest::keyClicks(target, keys);
  };
  LockDriver driver;
  driver.then([&] { return idle_on(lock, AppLockDialog::LoginPage); },
              [&] {
                // Checked before typing, so a failure names the moment at which the focus was
                // lost.
                EXPECT_EQ(focused(), login.pin) << "on opening";
                type_here(QStringLiteral("1111"));
                EXPECT_EQ(login.pin->text(), "1111");
                QTest::keyClick(login.pin, Qt::Key_Return);
              });
  driver.then([&] { return driver.messages().size() == 1 && idle(lock); },
              [&] {
                // The message took the focus while it stood on the card and must hand it back to
                // the PIN field.
                EXPECT_EQ(focused(), login.pin) << "after a wrong PIN";
                QTest::mouseClick(login.enter, Qt::LeftButton);  // empty: the press took the focus
              });
  driver.then([&] { return driver.messages().size() == 2 && idle(lock); },
              [&] {
                // The click on enter moved the focus to the button, so giving it back to the
                // widget that had it before the message would not be enough here.
                EXPECT_EQ(focused(), login.pin) << "after an empty PIN";
                QTest::mouseClick(login.forgot, Qt::LeftButton);
              });
  driver.then([&] { return idle_on(lock, AppLockDialog::PhonePage); },
              [&] {
                // No click on the phone field comes first: changing the page has to move the focus
                // by itself.
                EXPECT_EQ(focused(), lock.phone_page().phone);
                QTest::mouseClick(lock.phone_page().back, Qt::LeftButton);
              });
  driver.then([&] { return idle_on(lock, AppLockDialog::LoginPage); },
              [&] {
                EXPECT_EQ(focused(), login.pin) << "back on the login page";
                // Typed into whatever has the focus. The login succeeds only if that is the PIN
                // field and nothing was left in it from before.
                type_here(QStringLiteral("2580"));
                QTest::keyClick(login.pin, Qt::Key_Return);
              });
  EXPECT_EQ(lock.exec(), QDialog::Accepted);
  EXPECT_TRUE(driver.done());
  // The two refusals and nothing more: going to the phone page and back brings no message.
  EXPECT_EQ(driver.messages().size(), 2u);
}

// After "Код не подтверждён" the wrong code stands selected in its focused field, so the corrected
// code typed at once replaces it; the set-up page's fields take the typing in the same way.
TEST_F(LockFlows, ARefusedCodeStandsSelectedForTheCorrectedOne) {
  // The answer names no code_length, so the lock keeps its own default; the four-digit codes below
  // are accepted for sending.
  server.answer(kSendCode, ScriptedAnswer::json(200, R"({"token":"ch-F"})"));
  // Answers are handed out in order: the first confirmation is refused and the second one
  // succeeds.
  server.answer_in_turn(kConfirm, {ScriptedAnswer::json(400, R"({"detail":"Неверный код"})"),
                                   ScriptedAnswer::json(200, R"({"access_token":"sess-F"})")});
  AppLockDialog lock(&main_window);
  const AppLockDialog::CodeWidgets& code = lock.code_page();
  const AppLockDialog::SetupWidgets& setup = lock.setup_page();
  const auto focused = [] { return QApplication::focusWidget(); };
  LockDriver driver;
  driver.then([&] { return idle_on(lock, AppLockDialog::PhonePage); },
              [&] {
                EXPECT_EQ(focused(), lock.phone_page().phone) << "the first set-up opens on the phone";
                request_code(lock, QStringLiteral("+79990001122"));
              });
  driver.then([&] { return idle_on(lock, AppLockDialog::CodePage); },
              [&] {
                EXPECT_EQ(focused(), code.code);
                QTest::keyClicks(code.code, QStringLiteral("0000"));
                QTest::keyClick(code.code, Qt::Key_Return);
              });
  driver.then([&] { return driver.messages().size() == 1 && idle(lock); },
              [&] {
                EXPECT_EQ(focused(), code.code);
                // The selection is what lets the next digits replace the refused code without a
                // click or a deletion.
                EXPECT_EQ(code.code->selectedText(), "0000");
                // An Enter right after the message would spend another of the employee's tries on
                // the code already refused.
                QTest::keyClick(focused() != nullptr ? focused() : &lock, Qt::Key_Return);
              });
  // Whatever that Enter sent has been answered by now.
  driver.then([&] { return idle_on(lock, AppLockDialog::CodePage); },
              [&] {
                // One request and one message together show that the Enter was swallowed: it
                // neither went to the server nor brought a second refusal.
                EXPECT_EQ(server.requests_to(kConfirm).size(), 1u) << "the Enter sent the refused code again";
                EXPECT_EQ(driver.messages().size(), 1u);
                // Unlike type(), this does not clear the field. Only the selection makes "4321"
                // replace "0000" instead of being added to it.
                if (QWidget* target = focused()) QTest::keyClicks(target, QStringLiteral("4321"));
                EXPECT_EQ(code.code->text(), "4321");
                QTest::keyClick(code.code, Qt::Key_Return);
              });
  driver.then([&] { return idle_on(lock, AppLockDialog::SetupPage); },
              [&] {
                EXPECT_EQ(focused(), setup.first);
                QTest::keyClicks(setup.first, QStringLiteral("1234"));
                QTest::keyClick(setup.first, Qt::Key_Tab);
                // The two entries differ on purpose, so that the page answers with a message and
                // the focus after it can be checked.
                QTest::keyClicks(setup.second, QStringLiteral("4321"));
                QTest::keyClick(setup.second, Qt::Key_Return);
              });
  driver.then([&] { return driver.messages().size() == 2 && idle(lock); },
              [&] {
                // The message came from Enter in the second field, so the focus goes back there
                // and not to the first field.
                EXPECT_EQ(focused(), setup.second) << "where the operator was typing";
                // Leaves the set-up unfinished: the phone is confirmed, but exec() reports
                // Rejected because no PIN was saved.
                lock.reject();
              });
  EXPECT_EQ(lock.exec(), QDialog::Rejected);
  EXPECT_TRUE(driver.done());
  ASSERT_EQ(driver.messages().size(), 2u);
  EXPECT_EQ(driver.messages()[0].title, "Код не подтверждён");
  EXPECT_EQ(driver.messages()[1].title, "PIN-коды не совпадают");
  // The "token" from the send-code answer comes back as challenge_id. Both tries carry the same
  // one, so a refused code does not use up the challenge.
  EXPECT_EQ(server.bodies_to(kConfirm), (std::vector<std::string>{R"({"challenge_id":"ch-F","code":"0000"})",
                                                                  R"({"challenge_id":"ch-F","code":"4321"})"}));
}

// Walks the whole first run and trips over each check on the way: the unticked agreement, a code
// one digit short, a PIN of three digits and two different PINs. Each refusal must leave the
// operator able to go on from the same page.
TEST_F(LockFlows, FirstRunSetUpConfirmsAPhoneThenStoresThePin) {
  server.answer(kSendCode, ScriptedAnswer::json(200, R"({"token":"ch-1","code_length":6})"));
  server.answer(kConfirm, ScriptedAnswer::json(200, R"({"access_token":"sess-1","refresh_token":"ref-1"})"));
  AppLockDialog lock(&main_window);
  // Checked before exec(): the flow and the first page are settled by the constructor, from the
  // absence of a PIN in the store.
  ASSERT_EQ(lock.flow(), AppLockDialog::Flow::onboarding);
  ASSERT_EQ(lock.current_page(), AppLockDialog::PhonePage);
  const AppLockDialog::PhoneWidgets& phone = lock.phone_page();
  const AppLockDialog::CodeWidgets& code = lock.code_page();
  const AppLockDialog::SetupWidgets& setup = lock.setup_page();
  EXPECT_EQ(phone.title->text(), "Авторизация");
  EXPECT_TRUE(phone.phone->text().isEmpty());
  EXPECT_FALSE(phone.send->isEnabled());
  EXPECT_FALSE(phone.agreement_box->isEnabled());
  // isHidden() and not isVisible(): the lock has not been shown yet, so isVisible() would be false
  // for each of its children and would prove nothing.
  EXPECT_TRUE(phone.back->isHidden());

  LockDriver driver;
  // Looked up anew at each use, since the dialog does not exist until a step opens it and is gone
  // after it closes. Null means that no agreement is on screen.
  const auto agreement = [] { return test_support::visible_top_level<ui::UserAgreementDialog>(); };
  bool box_enabled_while_open = false;
  // The send button is disabled at this point, so Enter in the phone field is the way to reach the
  // check for the agreement.
  driver.then([&] { return idle(lock); },
              [&] {
                type(phone.phone, QStringLiteral("+7 999 000-11-22"));
                QTest::keyClick(phone.phone, Qt::Key_Return);  // the box is not ticked
              });
  // The next steps work on the dialog this call opens. They can run even if the call has not
  // returned, because the driver clears its pending flag before it starts an act.
  driver.then([&] { return driver.messages().size() == 1 && idle(lock); }, [&] { lock._open_user_agreement(); });
  driver.then(
      [&] {
        // Until the text is loaded and laid out the scroll bar's maximum is 0, and moving it to
        // its maximum would be no move at all. Waiting for a positive range makes the scroll below
        // a real one.
        return agreement() && !agreement()->loading_content() &&
               agreement()->document()->verticalScrollBar()->maximum() > 0;
      },
      [&] {
        // The agreement's veil dims the lock's card.
        EXPECT_NE(ui::surface_dimmer(lock.card()), nullptr);
        QScrollBar* bar = agreement()->document()->verticalScrollBar();
        bar->setValue(bar->maximum());
      });
  // A separate step, so that the dialog gets turns of the event loop to notice the scroll before
  // it is asked about it.
  driver.then([&] { return agreement()->reached_end(); },
              [&] {
                // Noted while the agreement is still open: reaching its end is what frees the box,
                // not closing the dialog.
                box_enabled_while_open = phone.agreement_box->isEnabled();
                agreement()->done(QDialog::Accepted);
              });
  driver.then([&] { return agreement() == nullptr && idle(lock); },
              [&] {
                EXPECT_EQ(phone.agreement_status->text(), "Соглашение доступно для принятия.");
                // A full phone number and a box that may be ticked are not enough; the button
                // waits for the tick itself.
                EXPECT_FALSE(phone.send->isEnabled());
                QTest::mouseClick(phone.agreement_box, Qt::LeftButton);
                EXPECT_TRUE(phone.send->isEnabled());
                QTest::mouseClick(phone.send, Qt::LeftButton);
                // Asked in the same step as the click: the lock must be busy at once, so that a
                // second click cannot send a second request.
                EXPECT_TRUE(lock.auth_busy());
                EXPECT_FALSE(phone.send->isEnabled());
              });
  driver.then([&] { return idle_on(lock, AppLockDialog::CodePage); },
              [&] {
                EXPECT_EQ(lock.temporary_token(), "ch-1");
                // The limit comes from "code_length":6 in the send-code answer.
                EXPECT_EQ(code.code->maxLength(), 6);
                EXPECT_TRUE(code.confirm->isEnabled());
                // Five digits of the six: the code page must refuse this by itself, without asking
                // the server.
                type(code.code, QStringLiteral("12345"));
                QTest::mousePress(code.confirm, Qt::LeftButton);  // acts on the press
                QTest::mouseRelease(code.confirm, Qt::LeftButton);
              });
  driver.then([&] { return driver.messages().size() == 2 && idle(lock); },
              [&] {
                // Typed without clearing: "12345" is still in the field after the message, the 6
                // completes it and the 7 finds no room.
                QTest::keyClicks(code.code, QStringLiteral("67"));  // the sixth digit only: the field is full
                EXPECT_EQ(code.code->text(), "123456");
                QTest::keyClick(code.code, Qt::Key_Return);
              });
  driver.then([&] { return idle_on(lock, AppLockDialog::SetupPage); },
              [&] {
                // A confirmed challenge is dropped, in contrast to a refused one, which stays for
                // another try.
                EXPECT_TRUE(lock.temporary_token().isEmpty());
                // The second field is still empty, yet the message is about four digits and not
                // about a mismatch: the length is checked before the two entries are compared.
                type(setup.first, QStringLiteral("123"));
                QTest::mouseClick(setup.save, Qt::LeftButton);
              });
  driver.then([&] { return driver.messages().size() == 3 && idle(lock); },
              [&] {
                type(setup.first, QStringLiteral("1234"));
                type(setup.second, QStringLiteral("4321"));
                QTest::mouseClick(setup.save, Qt::LeftButton);
              });
  driver.then([&] { return driver.messages().size() == 4 && idle(lock); },
              [&] {
                // Only the second field is corrected; the first still holds "1234" from the step
                // before, so the two now agree.
                type(setup.second, QStringLiteral("1234"));
                QTest::keyClick(setup.second, Qt::Key_Return);
              });
  EXPECT_EQ(lock.exec(), QDialog::Accepted);
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(box_enabled_while_open);

  // In the order in which the steps cause them. The 6 in the second text matches the length the
  // server gave for this code.
  const std::vector<std::pair<QString, QString>> expected = {
      {"Примите соглашение", "Ознакомьтесь с условиями использования и подтвердите согласие."},
      {"Проверьте код", "Введите все 6 цифры кода."},
      {"Проверьте PIN-код", "PIN-код должен состоять из четырёх цифр."},
      {"PIN-коды не совпадают", "Введите одинаковый PIN-код в обоих полях."},
  };
  // Fatal, so that the loop below cannot read past the end of a shorter list of messages.
  ASSERT_EQ(driver.messages().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(driver.messages()[i].title, expected[i].first) << i;
    EXPECT_EQ(driver.messages()[i].text, expected[i].second) << i;
  }
  ASSERT_EQ(server.requests_to(kSendCode).size(), 1u);
  // The number typed as "+7 999 000-11-22" goes out as bare digits, and the first request for a
  // code is not marked as a resend.
  EXPECT_EQ(server.requests_to(kSendCode)[0].body, R"({"phone":"79990001122","resend":false})");
  // The first confirmation the server saw carries all six digits, so the try with five never left
  // the program.
  EXPECT_EQ(server.requests_to(kConfirm)[0].body, R"({"challenge_id":"ch-1","code":"123456"})");
  // The confirmed employee is the computer's WB session, the reviews employee and the recovery phone.
  EXPECT_EQ(reviews::load_wb_session().access_token, "sess-1");
  EXPECT_EQ(store().value_string(key(reviews::WB_PHONE_KEY), {}), "79990001122");
  EXPECT_EQ(store().value_string(key(reviews::WB_RECOVERY_PHONE_KEY), {}), "79990001122");
  // Which version of the agreement was accepted is kept with the phone and the PIN.
  EXPECT_EQ(store().value_string(key(USER_AGREEMENT_VERSION_KEY), {}), QString::fromLatin1(legal::AGREEMENT_VERSION));
  EXPECT_TRUE(PasswordStore::is_configured());
  EXPECT_TRUE(verifies("1234"));
}

// Three refusals would be easy to mistake for a server's answer, so the test also checks that no
// request was made: both bad numbers are stopped in the lock itself.
TEST_F(LockFlows, ThePhoneChecksSendNothing) {
  // A reviews employee and no recovery phone: only that employee's number is accepted.
  store().setValue(key(reviews::WB_PHONE_KEY), QStringLiteral("79990001122"));
  AppLockDialog lock(&main_window);
  const AppLockDialog::PhoneWidgets& phone = lock.phone_page();
  // The stored digits are offered with a leading plus, so the bound employee need not type the
  // number.
  EXPECT_EQ(phone.phone->text(), "+79990001122");
  LockDriver driver;
  driver.then([&] { return idle(lock); },
              [&] {
                accept_agreement(lock);
                // A well-formed number, 79995554433, that differs from the stored 79990001122: it
                // is refused for whose it is, not for its form.
                type(phone.phone, QStringLiteral("+7 999 555 44 33"));
                QTest::mouseClick(phone.send, Qt::LeftButton);
              });
  driver.then([&] { return driver.messages().size() == 1 && idle(lock); },
              [&] {
                // Too short to be a phone number. It gets the message about the format and not the
                // one about another number, so the form is checked first.
                type(phone.phone, QStringLiteral("+123"));
                QTest::mouseClick(phone.send, Qt::LeftButton);
              });
  // With nothing running, the close button does end the lock, and exec() returns Rejected.
  driver.then([&] { return driver.messages().size() == 2 && idle(lock); },
              [&] { QTest::mouseClick(lock.close_button(), Qt::LeftButton); });
  EXPECT_EQ(lock.exec(), QDialog::Rejected);
  ASSERT_EQ(driver.messages().size(), 2u);
  EXPECT_EQ(driver.messages()[0].title, "Другой номер");
  EXPECT_EQ(driver.messages()[0].text, "Введите номер Wildberries, который был привязан к этой программе.");
  EXPECT_EQ(driver.messages()[1].title, "Проверьте номер");
  EXPECT_EQ(driver.messages()[1].text, QString::fromUtf8(reviews::PHONE_FORMAT_MESSAGE));
  // The server was given no answers for this test; an empty list shows that neither number reached
  // it.
  EXPECT_TRUE(server.requests_to(kSendCode).empty());
  EXPECT_FALSE(PasswordStore::is_configured());
}

// Two failures with the same status but different details: the first is fit for the operator and
// shown word for word, the second names a path on the server and must be replaced by the general
// text.
TEST_F(LockFlows, AFailedCodeRequestIsToldAfterTheVeilWithTheServersWordsFiltered) {
  server.answer_in_turn(kSendCode,
                        {ScriptedAnswer::json(503, R"({"detail":"Сервис WB временно недоступен"})"),
                         ScriptedAnswer::json(503, R"({"detail":"Нет доступа к /var/lib/velkano/state.db"})")});
  AppLockDialog lock(&main_window);
  const AppLockDialog::PhoneWidgets& phone = lock.phone_page();
  LockDriver driver;
  qint64 clicked_at = 0;
  driver.then([&] { return idle(lock); },
              [&] {
                accept_agreement(lock);
                type(phone.phone, QStringLiteral("+79990001122"));
                clicked_at = driver.elapsed();
                QTest::mouseClick(phone.send, Qt::LeftButton);
              });
  driver.then([&] { return driver.messages().size() == 1 && idle(lock); },
              [&] {
                EXPECT_EQ(lock.current_page(), AppLockDialog::PhonePage);
                EXPECT_TRUE(phone.send->isEnabled());
                // Enter alone repeats the request, so the failure must have left both the number
                // and the tick in place.
                QTest::keyClick(phone.phone, Qt::Key_Return);
              });
  driver.then([&] { return driver.messages().size() == 2 && idle(lock); }, [&] { lock.reject(); });
  EXPECT_EQ(lock.exec(), QDialog::Rejected);
  ASSERT_EQ(driver.messages().size(), 2u);
  EXPECT_EQ(driver.messages()[0].title, "Не удалось получить код");
  EXPECT_EQ(driver.messages()[0].text, "Сервис WB временно недоступен");
  // Even a failure that arrives at once on loopback must wait for the veil; the click is timed as
  // in the login test.
  EXPECT_GE(driver.messages()[0].at_ms - clicked_at, 400);
  EXPECT_EQ(driver.messages()[1].title, "Не удалось получить код");
  // Compared with the program's own constant, so a change of its wording does not break the test.
  EXPECT_EQ(driver.messages()[1].text, QString::fromUtf8(ui::SAFE_USER_TEXT_FALLBACK));
}

// The session and the recovery phone belong to two different people here. Only this makes it
// visible which number the recovery uses and whose session is left at the end.
TEST_F(LockFlows, RecoveryConfirmsTheStoredPhoneAndReplacesThePin) {
  store_pin();
  reviews::save_wb_session(QStringLiteral("sess-A"), {}, QStringLiteral("79990001122"));  // another employee
  store().setValue(key(reviews::WB_RECOVERY_PHONE_KEY), QStringLiteral("79995554433"));
  store().sync();
  server.answer(kSendCode, ScriptedAnswer::json(200, R"({"token":"ch-R"})"));
  server.answer_in_turn(kConfirm, {ScriptedAnswer::json(400, R"({"detail":"Неверный код"})"),
                                   ScriptedAnswer::json(200, R"({"access_token":"sess-R"})")});
  AppLockDialog lock(&main_window);
  const AppLockDialog::PhoneWidgets& phone = lock.phone_page();
  const AppLockDialog::CodeWidgets& code = lock.code_page();
  const AppLockDialog::SetupWidgets& reset = lock.reset_page();
  LockDriver driver;
  driver.then([&] { return idle_on(lock, AppLockDialog::LoginPage); },
              [&] { QTest::mouseClick(lock.login_page().forgot, Qt::LeftButton); });
  driver.then([&] { return idle_on(lock, AppLockDialog::PhonePage); },
              [&] {
                EXPECT_EQ(lock.flow(), AppLockDialog::Flow::recovery);
                EXPECT_EQ(phone.title->text(), "Восстановление доступа");
                EXPECT_TRUE(phone.phone->isReadOnly());
                // For 79995554433 the first three digits (799) and the last four (4433) are shown,
                // and the four between them (9555) become stars.
                EXPECT_EQ(phone.phone->text(), "+799****4433");
                EXPECT_FALSE(phone.back->isHidden());
                // Accepted only to be thrown away: going back must undo it, which the next visit
                // to this page checks.
                accept_agreement(lock);
                QTest::mouseClick(phone.back, Qt::LeftButton);
              });
  driver.then([&] { return idle_on(lock, AppLockDialog::LoginPage); },
              [&] {
                // Going back changes the page but not the flow; the lock still counts as
                // recovering until it ends.
                EXPECT_EQ(lock.flow(), AppLockDialog::Flow::recovery);
                QTest::mouseClick(lock.login_page().forgot, Qt::LeftButton);
              });
  driver.then([&] { return idle_on(lock, AppLockDialog::PhonePage); },
              [&] {
                // The agreement must be read again.
                EXPECT_FALSE(phone.agreement_box->isChecked());
                // Disabled as well as unticked: otherwise one click would accept an agreement that
                // was not read on this visit.
                EXPECT_FALSE(phone.agreement_box->isEnabled());
                EXPECT_FALSE(lock.agreement_read_to_end());
                accept_agreement(lock);
                QTest::mouseClick(phone.send, Qt::LeftButton);
              });
  driver.then([&] { return idle_on(lock, AppLockDialog::CodePage); },
              [&] {
                // The code can go only to the stored recovery phone, so there is no other number
                // to offer.
                EXPECT_TRUE(lock.code_page().other_number->isHidden());
                type(code.code, QStringLiteral("0000"));
                QTest::keyClick(code.code, Qt::Key_Return);
              });
  driver.then([&] { return driver.messages().size() == 1 && idle(lock); },
              [&] {
                // The challenge stays: the operator corrects the code and confirms again.
                EXPECT_EQ(lock.current_page(), AppLockDialog::CodePage);
                // With the challenge kept, the corrected code needs no new send-code request; the
                // count of one below confirms it.
                EXPECT_EQ(lock.temporary_token(), "ch-R");
                EXPECT_TRUE(code.code->isEnabled());
                EXPECT_TRUE(code.confirm->isEnabled());
                type(code.code, QStringLiteral("4321"));
                QTest::mousePress(code.confirm, Qt::LeftButton);
                QTest::mouseRelease(code.confirm, Qt::LeftButton);
              });
  driver.then([&] { return idle_on(lock, AppLockDialog::ResetPage); },
              [&] {
                EXPECT_TRUE(reset.first->hasFocus());
                // Differs from the old "2580", so the checks at the end can tell a replaced PIN
                // from an untouched one.
                type(reset.first, QStringLiteral("1111"));
                type(reset.second, QStringLiteral("1111"));
                QTest::mouseClick(reset.save, Qt::LeftButton);
              });
  EXPECT_EQ(lock.exec(), QDialog::Accepted);
  EXPECT_TRUE(driver.done());
  ASSERT_EQ(driver.messages().size(), 1u);
  EXPECT_EQ(driver.messages()[0].title, "Код не подтверждён");
  EXPECT_EQ(driver.messages()[0].text, "Неверный код");
  // The code went to the recovery phone, whose owner is now also the reviews employee.
  ASSERT_EQ(server.requests_to(kSendCode).size(), 1u);
  // The request holds the full number although the page shows only the masked one, so it is not
  // taken from the field's text.
  EXPECT_EQ(server.requests_to(kSendCode)[0].body, R"({"phone":"79995554433","resend":false})");
  EXPECT_EQ(reviews::load_wb_session().access_token, "sess-R");
  // Until now this key held 79990001122; the confirmed recovery phone takes its place along with
  // the new session.
  EXPECT_EQ(store().value_string(key(reviews::WB_PHONE_KEY), {}), "79995554433");
  EXPECT_EQ(store().value_string(key(reviews::WB_RECOVERY_PHONE_KEY), {}), "79995554433");
  EXPECT_TRUE(verifies("1111"));
  // The old PIN must stop working; one that merely gained a second valid PIN beside it would pass
  // the line above.
  EXPECT_FALSE(verifies("2580"));
}

// The reset page opens with its first field taking the typing, and gives the typing back to it
// after a message that a press of its button brought.
TEST_F(LockFlows, TheResetPagesFirstFieldTakesTheTypingAlsoAfterAMessage) {
  store_pin();
  // Without this number the recovery would stop at the phone page, before a code is even
  // requested.
  store().setValue(key(reviews::WB_RECOVERY_PHONE_KEY), QStringLiteral("79995554433"));
  store().sync();
  server.answer(kSendCode, ScriptedAnswer::json(200, R"({"token":"ch-S"})"));
  server.answer(kConfirm, ScriptedAnswer::json(200, R"({"access_token":"sess-S"})"));
  AppLockDialog lock(&main_window);
  const AppLockDialog::SetupWidgets& reset = lock.reset_page();
  const auto focused = [] { return QApplication::focusWidget(); };
  LockDriver driver;
  driver.then([&] { return idle_on(lock, AppLockDialog::LoginPage); },
              [&] { QTest::mouseClick(lock.login_page().forgot, Qt::LeftButton); });
  driver.then([&] { return idle_on(lock, AppLockDialog::PhonePage); },
              [&] {
                accept_agreement(lock);
                QTest::mouseClick(lock.phone_page().send, Qt::LeftButton);
              });
  driver.then([&] { return idle_on(lock, AppLockDialog::CodePage); },
              [&] {
                type(lock.code_page().code, QStringLiteral("4321"));
                QTest::keyClick(lock.code_page().code, Qt::Key_Return);
              });
  driver.then([&] { return idle_on(lock, AppLockDialog::ResetPage); },
              [&] {
                EXPECT_EQ(focused(), reset.first) << "on opening";
                // Typed into the focused widget, so the text in the first field proves that the
                // keyboard reaches it without a click.
                if (QWidget* target = focused()) QTest::keyClicks(target, QStringLiteral("1111"));
                EXPECT_EQ(reset.first->text(), "1111");
                // The first field holds four digits and so passes the length check; the comparison
                // with the empty second field brings the mismatch message.
                QTest::mouseClick(reset.save, Qt::LeftButton);  // the second field is empty
              });
  driver.then([&] { return driver.messages().size() == 1 && idle(lock); },
              [&] {
                // The press left the focus on the button, which is no field to type in, so the
                // lock falls back to the first one.
                EXPECT_EQ(focused(), reset.first) << "after a message the button brought";
                type(reset.second, QStringLiteral("1111"));
                QTest::keyClick(reset.second, Qt::Key_Return);
              });
  EXPECT_EQ(lock.exec(), QDialog::Accepted);
  EXPECT_TRUE(driver.done());
  ASSERT_EQ(driver.messages().size(), 1u);
  EXPECT_EQ(driver.messages()[0].title, "PIN-коды не совпадают");
  EXPECT_TRUE(verifies("1111"));
}

// A PIN without a recovery phone leaves nowhere to send a code. The lock must say so, send nothing
// and keep the old PIN.
TEST_F(LockFlows, RecoveryWithoutAStoredPhoneFindsNoNumber) {
  store_pin();
  AppLockDialog lock(&main_window);
  LockDriver driver;
  // Starts the recovery directly, without the press on the login page's button that the other
  // recovery tests use.
  driver.then([&] { return idle_on(lock, AppLockDialog::LoginPage); }, [&] { lock._begin_recovery(); });
  driver.then([&] { return idle_on(lock, AppLockDialog::PhonePage); },
              [&] {
                // The field carries this notice in place of a number, and pressing send must not
                // treat it as one.
                EXPECT_EQ(lock.phone_page().phone->text(), "Номер не сохранён");
                accept_agreement(lock);
                QTest::mouseClick(lock.phone_page().send, Qt::LeftButton);
              });
  driver.then([&] { return driver.messages().size() == 1 && idle(lock); }, [&] { lock.reject(); });
  EXPECT_EQ(lock.exec(), QDialog::Rejected);
  ASSERT_EQ(driver.messages().size(), 1u);
  EXPECT_EQ(driver.messages()[0].title, "Номер не найден");
  EXPECT_EQ(driver.messages()[0].text, "Для этого PIN-кода не сохранён номер восстановления.");
  EXPECT_TRUE(server.requests_to(kSendCode).empty());
  EXPECT_TRUE(verifies("2580"));
}

TEST_F(LockFlows, ANewCodeIsAResendAndAFailedOneReturnsToTheCodePage) {
  // The middle request fails, so the first challenge must outlive it until the third request
  // brings "ch-2".
  server.answer_in_turn(kSendCode, {ScriptedAnswer::json(200, R"({"token":"ch-1"})"),
                                    ScriptedAnswer::json(503, R"({"detail":"Сервис WB временно недоступен"})"),
                                    ScriptedAnswer::json(200, R"({"token":"ch-2","code_length":6})")});
  AppLockDialog lock(&main_window);
  const AppLockDialog::CodeWidgets& code = lock.code_page();
  LockDriver driver;
  driver.then([&] { return idle(lock); }, [&] { request_code(lock, QStringLiteral("+7 999 000-11-22")); });
  driver.then([&] { return idle_on(lock, AppLockDialog::CodePage); },
              [&] {
                EXPECT_EQ(lock.temporary_token(), "ch-1");
                // isHidden() asks about the button's own state, whatever its parents show.
                EXPECT_FALSE(code.resend->isHidden());
                QTest::mouseClick(code.resend, Qt::LeftButton);
                EXPECT_TRUE(lock.auth_busy());
              });
  driver.then([&] { return driver.messages().size() == 1 && idle(lock); },
              [&] {
                // A failed resend returns to the code page, not to the phone page.
                EXPECT_EQ(lock.current_page(), AppLockDialog::CodePage);
                EXPECT_TRUE(code.code->isEnabled());
                EXPECT_TRUE(code.resend->isEnabled());
                // Digits meant for the first challenge; the next step checks that they are gone
                // once the new one arrives.
                type(code.code, QStringLiteral("1234"));
                QTest::mouseClick(code.resend, Qt::LeftButton);
              });
  // The page is the same before and after a resend, so the token is what shows that the new
  // challenge has been taken over.
  driver.then([&] { return idle_on(lock, AppLockDialog::CodePage) && lock.temporary_token() == "ch-2"; },
              [&] {
                // The limit follows the latest answer: the first one gave no length, the third
                // gives 6.
                EXPECT_EQ(code.code->maxLength(), 6);
                EXPECT_TRUE(code.code->text().isEmpty());
                EXPECT_TRUE(code.code->hasFocus());
                lock.reject();
              });
  EXPECT_EQ(lock.exec(), QDialog::Rejected);
  EXPECT_TRUE(driver.done());
  ASSERT_EQ(driver.messages().size(), 1u);
  EXPECT_EQ(driver.messages()[0].title, "Не удалось получить код");
  EXPECT_EQ(driver.messages()[0].text, "Сервис WB временно недоступен");
  const std::vector<test_support::RecordedRequest> sends = server.requests_to(kSendCode);
  ASSERT_EQ(sends.size(), 3u);
  EXPECT_EQ(sends[0].body, R"({"phone":"79990001122","resend":false})");
  // The second and third requests are both marked as resends; the failure between them does not
  // turn the next one back into a first request.
  EXPECT_EQ(sends[1].body, R"({"phone":"79990001122","resend":true})");
  EXPECT_EQ(sends[2].body, R"({"phone":"79990001122","resend":true})");
}

// The server accepts the code, but the session cannot be saved. The lock must treat that as an
// unconfirmed code and leave no part of the confirmation behind.
TEST_F(LockFlows, ASessionThatCannotBeProtectedIsNotStoredAndTheCodePageStays) {
  server.answer(kSendCode, ScriptedAnswer::json(200, R"({"token":"ch-P"})"));
  server.answer(kConfirm, ScriptedAnswer::json(200, R"({"access_token":"sess-P","refresh_token":"ref-P"})"));
  // Held in an optional so that the condition can be ended by hand before the store is read, and
  // not at the end of the scope. It must be in force before the code is confirmed.
  std::optional<test_support::ExposedSessionKey> exposed(std::in_place);
  AppLockDialog lock(&main_window);
  const AppLockDialog::CodeWidgets& code = lock.code_page();
  LockDriver driver;
  driver.then([&] { return idle(lock); }, [&] { request_code(lock, QStringLiteral("+79990001122")); });
  driver.then([&] { return idle_on(lock, AppLockDialog::CodePage); },
              [&] {
                type(code.code, QStringLiteral("1234"));
                QTest::keyClick(code.code, Qt::Key_Return);
              });
  driver.then([&] { return driver.messages().size() == 1 && idle(lock); },
              [&] {
                // The employee stays on the code page and may confirm again once the cause is gone,
                // the code standing selected in its focused field as after a refused code.
                EXPECT_EQ(lock.current_page(), AppLockDialog::CodePage);
                EXPECT_TRUE(code.confirm->isEnabled());
                // The server said yes, yet the challenge is not dropped: it goes only after the
                // session has been stored.
                EXPECT_EQ(lock.temporary_token(), "ch-P");
                EXPECT_EQ(QApplication::focusWidget(), code.code);
                EXPECT_EQ(code.code->selectedText(), "1234");
                lock.reject();
              });
  EXPECT_EQ(lock.exec(), QDialog::Rejected);
  EXPECT_TRUE(driver.done());
  ASSERT_EQ(driver.messages().size(), 1u);
  EXPECT_EQ(driver.messages()[0].title, "Код не подтверждён");
  EXPECT_EQ(driver.messages()[0].text, test_support::ExposedSessionKey::refusal());
  // Ended before the reads below, so that an empty session means nothing was saved and not that
  // reading it was refused.
  exposed.reset();
  // Nothing was stored, in any form: no session, no phone bound, no PIN.
  EXPECT_TRUE(reviews::load_wb_session().access_token.isEmpty());
  // Asks for the raw value too, since a stored session that could not be read back might also load
  // as empty.
  EXPECT_FALSE(store().value(key(reviews::WB_SESSION_KEY), QVariant()).isValid());
  EXPECT_FALSE(store().value(key(reviews::WB_PHONE_KEY), QVariant()).isValid());
  EXPECT_FALSE(store().value(key(reviews::WB_RECOVERY_PHONE_KEY), QVariant()).isValid());
  EXPECT_FALSE(PasswordStore::is_configured());
}

// Follows one slow confirmation past its limit: the lock gives it up, says so, ignores the success
// that comes afterwards, and then confirms the same code with a second request.
TEST_F(LockFlows, TheWatchdogAbandonsASlowConfirmationAndDropsItsLateSuccess) {
  {
    // Built without a watchdog of its own to show the default, in a block so that it is gone
    // before the lock under test is made.
    const AppLockDialog plain(&main_window);
    EXPECT_EQ(plain.confirm_watchdog().interval_ms(), 25000) << "the program's own wait";
  }
  // The test says when the 25 s have passed, and the late success comes only once the test lets
  // it: the road holds however slowly the machine runs.
  server.answer(kSendCode, ScriptedAnswer::json(200, R"({"token":"ch-W"})"));
  ScriptedAnswer late = ScriptedAnswer::json(200, R"({"access_token":"sess-late"})");
  // The scripted answer is copied into the list below, and the copy shares this gate, so opening
  // it through `late` releases the answer the server is holding.
  late.gate = std::make_shared<test_support::AnswerGate>();
  server.answer_in_turn(kConfirm, {late, ScriptedAnswer::json(200, R"({"access_token":"sess-2"})")});
  auto owned_watchdog = std::make_unique<test_support::ManualTimeout>(AppLockDialog::kConfirmWatchdogMs);
  // Taken before the move, which leaves owned_watchdog empty. The lock owns the object from then
  // on, so the reference is good only while the lock lives.
  test_support::ManualTimeout& watchdog = *owned_watchdog;
  AppLockDialog lock(&main_window, std::move(owned_watchdog));
  const AppLockDialog::CodeWidgets& code = lock.code_page();
  LockDriver driver;
  bool refused_while_confirming = false;
  driver.then([&] { return idle(lock); }, [&] { request_code(lock, QStringLiteral("+79990001122")); });
  driver.then([&] { return idle_on(lock, AppLockDialog::CodePage); },
              [&] {
                // Asking for a code does not start this wait; it belongs to the confirmation
                // alone.
                EXPECT_FALSE(watchdog.active());
                type(code.code, QStringLiteral("1234"));
                QTest::mousePress(code.confirm, Qt::LeftButton);
                QTest::mouseRelease(code.confirm, Qt::LeftButton);
                EXPECT_TRUE(watchdog.active()) << "the wait starts with the confirmation";
                lock._confirm_code();  // a second press while it runs starts nothing
                // Still 1 after the second call: the running request keeps its number, and the
                // wait is not started afresh either.
                EXPECT_EQ(lock.confirm_request_id(), 1);
                EXPECT_EQ(watchdog.starts(), 1);
                lock.reject();
                // With the reject() above, a second way of leaving: a click on the veil over the
                // main window. Neither may close the lock while a confirmation runs.
                QTest::mouseClick(ui::surface_dimmer(&main_window), Qt::LeftButton, {}, QPoint(5, 5));
              });
  // The request is at the server, held there; the veil's click has been handed over by now.
  driver.then([&] { return server.requests_to(kConfirm).size() == 1 && test_support::run_timers_due_within(50); },
              [&] {
                // Read before the wait is expired, because expiring it ends the confirmation and
                // closing would then be allowed again.
                refused_while_confirming = lock.isVisible() && !lock.closing_started() && lock.confirm_running();
                EXPECT_TRUE(watchdog.expire());
                EXPECT_FALSE(lock.confirm_running()) << "the confirmation is abandoned at once";
              });
  driver.then([&] { return driver.messages().size() == 1 && idle(lock); },
              [&] {
                EXPECT_EQ(lock.current_page(), AppLockDialog::CodePage);
                EXPECT_TRUE(code.confirm->isEnabled());
                // The abandoned try leaves the challenge in place, which is what lets the message
                // promise that the code is not lost.
                EXPECT_EQ(lock.temporary_token(), "ch-W");
                // Lets the late success out only after the timeout message has been dealt with, so
                // the answer surely belongs to a confirmation already given up.
                late.gate->open();
              });
  // The abandoned request ends on its pool thread and reports; nothing may come of it.
  driver.then([&] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, [] {});
  // An idle pool means the worker has finished, but what it reported may still be queued for this
  // thread. The event loop has to run on before an absent session proves anything.
  driver.then([&] { return test_support::run_timers_due_within(50); },
              [&] {
                // The late answer carried "sess-late"; had it been taken, it would be stored here
                // and the lock would have moved on to the set-up page.
                EXPECT_TRUE(reviews::load_wb_session().access_token.isEmpty());
                EXPECT_EQ(lock.current_page(), AppLockDialog::CodePage);
                EXPECT_TRUE(idle(lock));
                QTest::mousePress(code.confirm, Qt::LeftButton);  // the same code again
                QTest::mouseRelease(code.confirm, Qt::LeftButton);
                // The wait can be used again: a new confirmation starts it a second time.
                EXPECT_EQ(watchdog.starts(), 2);
              });
  driver.then([&] { return idle_on(lock, AppLockDialog::SetupPage); },
              [&] {
                EXPECT_FALSE(watchdog.active()) << "the outcome ends the wait";
                lock.reject();
              });
  EXPECT_EQ(lock.exec(), QDialog::Rejected);
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(refused_while_confirming);
  ASSERT_EQ(driver.messages().size(), 1u);
  EXPECT_EQ(driver.messages()[0].title, "Не удалось подтвердить код");
  EXPECT_EQ(driver.messages()[0].text, "Сервер не ответил вовремя. Код не потерян — нажмите «Подтвердить» ещё раз.");
  // One abandoned and one accepted; neither the repeated call nor the late answer caused another
  // request.
  EXPECT_EQ(server.requests_to(kConfirm).size(), 2u);
  // What was saved before the rejection stays: the new session, and no PIN.
  EXPECT_EQ(reviews::load_wb_session().access_token, "sess-2");
  // Confirming the phone and saving the PIN are separate steps: rejecting the set-up page leaves
  // the first in place and the second undone.
  EXPECT_FALSE(PasswordStore::is_configured());
}

}  // namespace
}  // namespace velkano::security
