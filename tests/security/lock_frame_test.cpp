/*
 * Runs the lock dialog and the messages on its card through their real event loops and checks
 * size, text, colours and the ways they close. exec() blocks until the window closes, so a test
 * first queues its actions, through run_when() or LockDriver::then(), as pairs of a condition and
 * an action, and only then calls exec(). The actions run inside that wait, and one of them has to
 * close the window, or exec() does not return. The LockMessage tests need just a bare card; the
 * LockFrame tests share a fixture with a shown main window and a fresh settings store.
 */
#include "app/config/config.h"
#include "app/features/security/lock_dialog.h"
#include "app/features/security/lock_frame.h"
#include "app/features/security/password_store.h"
#include "app/ui/dialogs/dimming.h"
#include "app/ui/user_safe.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "tests/security/lock_driver.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QParallelAnimationGroup>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace velkano::security {
namespace {

using test_support::LockDriver;
using test_support::wait_until;

// A card of the lock's size in a shown window, for messages on their own.
struct CardHost {
  // The card is made before show(), because a child created after its parent is shown stays hidden
  // until it is shown itself. The window owns the card and deletes it with itself, unless a test
  // has deleted it earlier.
  CardHost() {
    window.resize(600, 600);
    card = new QFrame(&window);
    card->setGeometry(80, 40, AppLockDialog::kCardWidth, AppLockDialog::kCardHeight);
    window.show();
  }
  QWidget window;
  QFrame* card = nullptr;
};

// A text is compact when it has at most 96 characters and at most one line break, counted after
// trimming. Compact panels are 360 wide, others 400, and the label is 56 narrower: 304 or 344.
TEST(LockMessage, WidthAndHeightFollowTheText) {
  CardHost host;
  // 47 letters, the line break and 48 letters make exactly 96, so one more character crosses the
  // limit.
  const QString line96 = QString(47, QLatin1Char('a')) + QLatin1Char('\n') + QString(48, QLatin1Char('b'));
  struct Case {
    const char* name;
    QString text;
    bool compact;
  };
  // The second row fails by length alone and the third, only five characters long, by its two
  // breaks alone. The last row has 102 raw characters, of which 96 remain after trimming.
  const Case cases[] = {
      {"96 characters with one line break", line96, true},
      {"97 characters", line96 + QLatin1Char('c'), false},
      {"two line breaks", QStringLiteral("a\nb\nc"), false},
      {"blanks around do not count", QStringLiteral("   ") + QString(96, QLatin1Char('x')) + QStringLiteral("  \n"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmbeddedMaterialMessage message(QStringLiteral("Заголовок"), c.text, host.card);
    EXPECT_EQ(message.is_compact(), c.compact);
    EXPECT_EQ(message.panel()->width(), c.compact ? 360 : 400);
    EXPECT_EQ(message.message_label()->width(), message.panel()->width() - 56);
  }

  EmbeddedMaterialMessage one_line(QStringLiteral("Неверный PIN-код"), QStringLiteral("Проверьте цифры."), host.card);
  // A short text still gets a panel at least 154 high.
  EXPECT_GE(one_line.panel()->height(), 154);
  QString very_long;
  // 120 copies of a 33-character sentence give nearly 4000 characters, far more than fits, so the
  // panel stops growing at 380.
  for (int i = 0; i < 120; ++i) very_long += QStringLiteral("Очень длинное пояснение сервера. ");
  EmbeddedMaterialMessage tall(QStringLiteral("Ошибка"), very_long, host.card);
  EXPECT_EQ(tall.panel()->height(), 380);
  // The button stays inside the panel however long the text is.
  tall.panel()->layout()->activate();
  // This message was never opened, so without activate() the button might not have been placed yet
  // and its geometry would prove nothing.
  EXPECT_LE(tall.button()->geometry().bottom(), tall.panel()->height());
}

TEST(LockMessage, TextsWithLocalPathsOrStorageDetailsAreFiltered) {
  CardHost host;
  // Taken from the program's constant, so a new wording of the fallback needs no change here.
  const QString fallback = QString::fromUtf8(ui::SAFE_USER_TEXT_FALLBACK);
  const struct {
    const char* text;
    bool replaced;
  } cases[] = {
      {"Не удалось защитить сессию Wildberries: /home/operator/.config/Dralvo/velkano-secret.key: Permission denied",
       true},
      {"Ошибка: C:\\Users\\operator\\AppData\\Roaming\\com.example\\wb_dudov_db.sqlite", true},
      {"  Сервис WB временно недоступен  ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EmbeddedMaterialMessage message(QStringLiteral("Ошибка"), QString::fromUtf8(c.text), host.card);
    if (c.replaced) {
      // Equality with the fallback shows that the whole text is replaced, not just the path inside
      // it.
      EXPECT_EQ(message.shown_message(), fallback);
    } else {
      EXPECT_EQ(message.shown_message(), QString::fromUtf8(c.text).trimmed());
    }
    // The label must carry the filtered text too, since that is what the user reads.
    EXPECT_EQ(message.message_label()->text(), message.shown_message());
  }
}

TEST(LockMessage, OnlyTheButtonClosesItAndTheWaitEnds) {
  CardHost host;
  auto* message = new EmbeddedMaterialMessage(QStringLiteral("Код не запрошен"),
                                              QStringLiteral("Сначала запросите новый код подтверждения."), host.card);
  bool returned = false;
  bool open_after_scrim_click = false;
  // The checks wait for the panel to come to rest, because opacity and effect have their final
  // values only after the opening motion.
  test_support::run_when(
      message, [&] { return message->is_open() && !message->panel_motion_active(); },
      [&] {
        // The message covers the whole card, so clicks beside the panel land on the message and
        // not on the controls below.
        EXPECT_EQ(message->geometry(), host.card->rect());
        EXPECT_DOUBLE_EQ(message->fade_opacity(), 1.0);
        EXPECT_FALSE(message->panel_effect()->isEnabled());
        // A press on the scrim, outside the panel, is swallowed.
        QTest::mouseClick(message, Qt::LeftButton, {}, QPoint(6, 6));
        // A message that is closing can still be visible during its motion, so visibility alone
        // would not show that the click was ignored.
        open_after_scrim_click = message->isVisible() && !message->is_closing();
        QTest::mouseClick(message->button(), Qt::LeftButton);
      });
  message->exec();
  returned = true;
  EXPECT_TRUE(returned);
  EXPECT_TRUE(open_after_scrim_click);
  EXPECT_FALSE(message->isVisible());
  EXPECT_FALSE(message->is_open());
  delete message;
}

TEST(LockMessage, AMessageDestroyedWithItsCardEndsItsWait) {
  auto host = std::make_unique<CardHost>();
  auto* message = new EmbeddedMaterialMessage(QStringLiteral("Ошибка"), QStringLiteral("Текст"), host->card);
  // The action destroys the message, so the scheduled call hangs on a separate object that lives
  // through it. After exec() the message pointer dangles and must not be used or deleted.
  QObject context;
  test_support::run_when(
      &context, [&] { return message->is_open(); }, [&] { delete host->card; });
  message->exec();  // returns: the card and the message are gone
  SUCCEED();
}

// ---- The lock's window -----------------------------------------------------------------------------

class LockFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    // The theme is global and the last test of this fixture leaves it on light, so it is set again
    // for each test.
    config::set_current_theme(QStringLiteral("dark"));
    // The probe only serves to find the path of the settings file. The file is deleted before the
    // new store is created, so no PIN from an earlier test is read back.
    QSettings probe(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(SETTINGS_ORGANIZATION),
                    QString::fromLatin1(SETTINGS_APPLICATION));
    QFile::remove(probe.fileName());
    config::reset_for_testing(create_native_settings());
    main_window.resize(1000, 700);
    main_window.show();
    // A failed assertion in SetUp() skips the test body, so no test runs against a window that
    // never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main_window));
  }
  // A set PIN, "2580", so that the lock opens on its login page.
  static void store_pin() {
    // Call this before constructing the lock: the login page is already expected right after the
    // constructor. Salt, hash and count belong together; changing one of them alone means "2580"
    // no longer verifies.
    SettingsStore& s = config::settings();
    s.setValue(QString::fromLatin1(APP_LOCK_SALT_KEY), QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="));
    s.setValue(QString::fromLatin1(APP_LOCK_HASH_KEY), QStringLiteral("QigJmGvd9W5y2NLMdaOWrqz6k2P1OeX0Zy1+1PUGEWA="));
    s.setValue(QString::fromLatin1(APP_LOCK_ITERATIONS_KEY), 310000);
    s.setValue(QString::fromLatin1(APP_LOCK_CREDENTIAL_TYPE_KEY), QStringLiteral("pin_v1"));
    s.sync();
  }
  // Looked up at each call and not kept, because the veil may be gone once its fade has ended.
  ui::ModalDimmer* veil() const { return ui::surface_dimmer(&main_window); }
  // True only at rest: shown, opening animation finished, no close begun. Steps wait for this so
  // that they do not act in the middle of a motion.
  static bool stands(const AppLockDialog& lock) {
    return lock.isVisible() && lock.open_animation() == nullptr && !lock.closing_started();
  }

  // A member of the fixture, so it outlives the locks that the tests create on the stack with it
  // as parent.
  QWidget main_window;
};

TEST_F(LockFrame, TheWindowIsOneRoundedCardOverTheDimmedParent) {
  store_pin();
  AppLockDialog lock(&main_window);
  EXPECT_FALSE(lock.isVisible());
  EXPECT_EQ(lock.current_page(), AppLockDialog::LoginPage);
  LockDriver driver;
  driver.then(
      [&] { return stands(lock); },
      [&] {
        EXPECT_EQ(lock.size(), QSize(440, 520));
        EXPECT_EQ(lock.card()->objectName(), "app_lock_card");
        EXPECT_EQ(lock.card()->geometry(), QRect(0, 0, 440, 520));
        EXPECT_DOUBLE_EQ(lock.windowOpacity(), 1.0);
        EXPECT_EQ(lock.stack()->currentWidget()->graphicsEffect(), nullptr);
        // The veil keeps clicks from the main window. Qt modality would block the veil as well,
        // and a click on it could then not reject the lock.
        EXPECT_FALSE(lock.isModal());
        // The corners are cut at radius 18; nothing shows outside the card.
        const QRegion mask = lock.mask();
        // The arc's centre is at (18, 18). The point (3, 3) lies 15 away on both axes, about 21.2
        // in all, so it is beyond the radius and cut off.
        for (const QPoint corner : {QPoint(0, 0), QPoint(439, 0), QPoint(0, 519), QPoint(439, 519), QPoint(3, 3)}) {
          EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
        }
        // (12, 12) is about 8.5 from the arc's centre and so inside, while (18, 0) is where the
        // arc meets the straight top edge.
        for (const QPoint inside : {QPoint(220, 260), QPoint(18, 0), QPoint(0, 260), QPoint(12, 12)}) {
          EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
        }
        ASSERT_NE(veil(), nullptr);
        EXPECT_TRUE(veil()->isVisible());
        EXPECT_TRUE(lock.holds_dimmer());
        // Centred on its parent.
        const QPoint centre = main_window.geometry().center();
        EXPECT_LE(std::abs(lock.geometry().center().x() - centre.x()), 2);
        EXPECT_LE(std::abs(lock.geometry().center().y() - centre.y()), 2);
        QTest::mouseClick(lock.close_button(), Qt::LeftButton);
      });
  EXPECT_EQ(lock.exec(), QDialog::Rejected);
  // exec() could also return early, with steps still queued; done() shows that they ran.
  EXPECT_TRUE(driver.done());
  EXPECT_FALSE(lock.holds_dimmer());
  // The veil over the main window fades out, and the window takes clicks again.
  EXPECT_TRUE(wait_until([&] { return veil() == nullptr || !veil()->isVisible(); }));
}

TEST_F(LockFrame, AClickOnTheDimmedWindowRejectsAfterTheCloseMotion) {
  store_pin();
  AppLockDialog lock(&main_window);
  LockDriver driver;
  bool visible_during_motion = false;
  // The lock is 440 by 520 and centred on a 1000 by 700 window, so (10, 10) lies well outside it
  // and hits the veil.
  driver.then([&] { return stands(lock); }, [&] { QTest::mouseClick(veil(), Qt::LeftButton, {}, QPoint(10, 10)); });
  // This step runs between the click and the return of exec(), and shows that the lock stays
  // visible while it closes.
  driver.then([&] { return lock.closing_started(); }, [&] { visible_during_motion = lock.isVisible(); });
  EXPECT_EQ(lock.exec(), QDialog::Rejected);
  EXPECT_TRUE(visible_during_motion);
  EXPECT_TRUE(driver.done());
}

TEST_F(LockFrame, TheFirstCloseRequestDecidesTheResult) {
  store_pin();
  AppLockDialog lock(&main_window);
  LockDriver driver;
  driver.then([&] { return stands(lock); },
              [&] {
                // The first request fixes the result as Accepted. The later calls must neither
                // change it nor start another animation, hence the comparison of the pointers.
                lock.accept_animated();
                QParallelAnimationGroup* first = lock.close_content_animation();
                lock.reject_animated();
                lock.reject();
                lock.accept_animated();
                EXPECT_EQ(lock.close_content_animation(), first);
              });
  EXPECT_EQ(lock.exec(), QDialog::Accepted);
}

TEST_F(LockFrame, NoCloseWhileAMessageWaitsSoNoWaitOutlivesTheLock) {
  store_pin();
  AppLockDialog lock(&main_window);
  LockDriver driver;
  // The driver must leave the message alone here, since the steps below need it open.
  driver.answer_messages = false;
  bool still_open = false;
  // The login opens a message that waits in its own loop, nested in the lock's. The following
  // steps run inside that inner wait.
  driver.then([&] { return stands(lock); }, [&] { lock._login(); });  // an empty field: a message
  driver.then(
      [&] { return LockDriver::open_message() != nullptr && !LockDriver::open_message()->panel_motion_active(); },
      [&] {
        // Four ways to close are tried while the message is open: Escape, reject(), close() and a
        // click on the veil. If one worked, the lock would end with the message's wait still on
        // the stack.
        EXPECT_TRUE(lock.close_refused());
        QTest::keyClick(&lock, Qt::Key_Escape);
        lock.reject();
        lock.close();
        QTest::mouseClick(veil(), Qt::LeftButton, {}, QPoint(10, 10));
      });
  // The veil hands its click over on the next loop turn: wait past it.
  driver.then([&] { return test_support::run_timers_due_within(50); },
              [&] {
                // The veil over the main window stays with the lock.
                still_open = lock.isVisible() && !lock.closing_started() && LockDriver::open_message() != nullptr &&
                             lock.holds_dimmer() && veil()->isVisible();
                QTest::mouseClick(LockDriver::open_message()->button(), Qt::LeftButton);
              });
  // The refusal lasts only as long as the message; afterwards the same reject() goes through.
  driver.then([&] { return lock.open_message() == nullptr; }, [&] { lock.reject(); });
  EXPECT_EQ(lock.exec(), QDialog::Rejected);
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(still_open);
  // Exactly one message: the refused attempts raised no further one. The assertion also guards the
  // index below.
  ASSERT_EQ(driver.messages().size(), 1u);
  EXPECT_EQ(driver.messages()[0].title, "Введите PIN-код");
  EXPECT_EQ(driver.messages()[0].text, "Введите четыре цифры для входа.");
}

TEST_F(LockFrame, ThemesGiveTheirCardColours) {
  for (const char* theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    // Set before the lock is constructed, because the style sheet is read without the lock ever
    // being opened.
    config::set_current_theme(QString::fromLatin1(theme));
    AppLockDialog lock(&main_window);
    const bool dark = QLatin1String(theme) == QLatin1String("dark");
    EXPECT_TRUE(lock.styleSheet().contains(dark ? "#18181B" : "#FFFFFF"));
    EXPECT_TRUE(lock.styleSheet().contains(dark ? "#2C2C2E" : "#E5E7EB"));
    // Style sheets reach the palette when a widget is polished, which normally happens on first
    // show. These locks are never shown, so polishing is forced.
    lock.ensurePolished();
    lock.card()->ensurePolished();
    EXPECT_EQ(lock.card()->palette().color(QPalette::Window), dark ? QColor("#18181B") : QColor("#FFFFFF"));
  }
}

}  // namespace
}  // namespace velkano::security
