/*
 * Drives the real main window through the whole update flow, from a signed manifest on a local
 * HTTPS server to the offer card, the download, and either a recorded launch and quit or an alert.
 * SetUp publishes a manifest and a matching installer. A test may replace either one, but does so
 * before open(), which injects the test doubles and starts the window's services. The dialogs are
 * answered by actions queued with run_when, which copy what was shown into fixture fields. The
 * test body then waits on those fields or on the quit counter before it checks the outcome.
 */
#include "app/config/config.h"
#include "app/services/background/in_process_pool.h"
#include "app/services/update_check.h"
#include "app/services/update_manifest.h"
#include "app/shell/main_window.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/dialogs/messages_download.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "tests/support/https_test_server.h"
#include "tests/support/recording_installer_launcher.h"
#include "tests/support/test_env.h"
#include "tests/support/test_signing_key.h"
#include "tests/support/wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

namespace velkano::shell {
namespace {

using test_support::HttpsTestServer;
using test_support::run_when;
using test_support::ScriptedAnswer;
using test_support::wait_until;

// In bytes. The slow download test uses four times this, 4000000, which is 3.81 when divided by
// 1048576 and so is shown as 3,8 МБ.
constexpr qint64 kInstallerSize = 1000000;

// The content is fixed by the index alone, so two calls with the same size give identical bytes
// and the same digest. That lets a test serve a fresh copy that still matches the manifest made in
// SetUp. The size must be at least 2, because the first two bytes are overwritten.
QByteArray installer_bytes(qint64 size = kInstallerSize) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31) & 0xff);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  return bytes;
}

// The window against the local server, which offers 0.0.14 signed with the test's release key
// and serves its installer at /setup.exe.
class UpdateOffer : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::set_env("VLK_SERVER_URL", server.base_url());
    test_support::set_env("LOCALAPPDATA", test_support::test_home() + "/local");
    // Starts each test with no downloaded installer. The quit test takes the presence of that file
    // as proof that its download finished, so a leftover would end its wait too early.
    QDir(update_check::updates_dir()).removeRecursively();
    config::set_current_theme(QStringLiteral("dark"));
    const QByteArray installer = installer_bytes();
    offer(installer);
    serve_installer(installer);
  }
  // The installer streamed slowly: each piece the server sends is made `pause_ms` after the last.
  static ScriptedAnswer streamed_slowly(const QByteArray& installer, int pause_ms) {
    ScriptedAnswer slow;
    slow.headers.push_back({"Content-Type", "application/octet-stream"});
    slow.streamed_size = installer.size();
    // Captures the installer by value, since the server calls this after the function has
    // returned. The pause applies to every piece, so the total time grows with the number of
    // pieces the server asks for.
    slow.stream = [installer, pause_ms](qint64 offset, qint64 length) {
      QThread::msleep(static_cast<unsigned long>(pause_ms));
      return installer.mid(offset, length);
    };
    return slow;
  }
  // The signed manifest of 0.0.14 for this installer.
  void offer(const QByteArray& installer) {
    // The size and digest are taken from the bytes passed in, so a test that serves a genuine
    // installer of another size must call offer() again. The canonical bytes are made from these
    // four fields before the algorithm and signature are added; the signature covers that text,
    // not the JSON finally served.
    update_check::Manifest fields{
        {"current_version", "0.0.14"},
        {"download_url", server.url(QStringLiteral("/setup.exe")).toStdString()},
        {"sha256", QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex().toStdString()},
        {"size", installer.size()}};
    const std::string canonical = update_check::canonical_manifest_bytes(fields);
    fields["signature_algorithm"] = "ed25519";
    fields["signature"] = key.sign_b64url(QByteArray::fromStdString(canonical)).toStdString();
    server.answer(QStringLiteral("/v1/client/update"),
                  ScriptedAnswer::json(200, QByteArray::fromStdString(fields.dump())));
  }
  void TearDown() override {
    // The window is null when a test never reached open(), as when the screenshot test skips
    // itself; TearDown runs even then.
    if (window) window->_shutdown_background_services();
  }

  // SetUp has already registered an answer for this path, and tests call this again to put altered
  // or delayed bytes in its place. The manifest is left as it was.
  void serve_installer(const QByteArray& bytes, int delay_ms = 0) {
    ScriptedAnswer answer = ScriptedAnswer::with_body(200, "application/octet-stream", bytes);
    answer.delay_ms = delay_ms;
    server.answer(QStringLiteral("/setup.exe"), answer);
  }

  void open() {
    window =
        std::make_unique<MaterialDesignApp>(true, [] { return std::make_unique<background::InProcessWorkerPool>(1); });
    window->mark_session_unlocked();  // the PIN gate is tested on its own
    // The seams must be in place before activate_runtime_services() below, because the update
    // check started from there needs the local server's access data and the test's public key.
    // Quitting only raises a counter, so the test process lives on and can assert how often it was
    // asked to quit.
    RuntimeSeams seams;
    seams.tray_available = [] { return false; };
    seams.quit = [this] { ++quits; };
    seams.update_access = update_check::UpdateAccess{server.trusted(), key.public_key_b64url()};
    seams.installer_launcher = &launcher;
    window->set_runtime_seams(std::move(seams));
    window->set_skip_next_startup_fade(true);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activate_runtime_services();
  }

  // Once the offer card is open, presses its "Скачать" (or "Скрыть"); the card's own loop runs
  // meanwhile, so the press is made from a timer of the window.
  void answer_offer(bool download) {
    // Queued before the card exists: the test calls this and carries on, and the press happens
    // once the window reports an offer dialog.
    run_when(
        window.get(), [this] { return window->update_state().dialog != nullptr; },
        [this, download] {
          ui::UpdateAvailableDialog* offer = window->update_state().dialog;
          ASSERT_NE(offer, nullptr);
          // Title and message are copied before the click, since the card closes after it. Tests
          // also use a non-empty offer_title as the sign that the offer was answered.
          offer_title = offer->title_label()->text();
          offer_message = offer->shown_message();
          (download ? offer->primary_button() : offer->secondary_button())->click();
        },
        20000);
  }

  // Once an alert opens, keeps its title and message and closes it.
  void answer_alert() {
    // Can be queued together with answer_offer(), because open_alert() passes over the offer and
    // progress cards and this action therefore waits for a real alert.
    run_when(
        window.get(), [this] { return open_alert() != nullptr; },
        [this] {
          ui::ErrorDialog* alert = open_alert();
          ASSERT_NE(alert, nullptr);
          // A non-empty alert_title tells the test that the alert appeared. It is set before the
          // click, so tests wait separately for the alert to be gone.
          alert_title = alert->title_label()->text();
          alert_message = alert->shown_message();
          alert->primary_button()->click();
        },
        30000);
  }

  // The open alert that is neither the offer nor the progress card.
  ui::ErrorDialog* open_alert() const {
    // The offer and progress cards are also found as ErrorDialog children, so they are excluded by
    // type. Without that, answer_alert() would press the offer's own primary button. Dialogs that
    // are hidden or already closing do not count as open.
    for (ui::ErrorDialog* dialog : window->findChildren<ui::ErrorDialog*>()) {
      if (dialog->isVisible() && !dialog->is_closing() && qobject_cast<ui::UpdateAvailableDialog*>(dialog) == nullptr &&
          qobject_cast<ui::UpdateDownloadDialog*>(dialog) == nullptr) {
        return dialog;
      }
    }
    return nullptr;
  }

  // Members are destroyed in reverse order, so the window goes before the launcher it holds a
  // pointer to, and before the key and the server. Keep the window declared after these three.
  HttpsTestServer server;
  test_support::TestSigningKey key;
  test_support::RecordingInstallerLauncher launcher;
  std::unique_ptr<MaterialDesignApp> window;
  int quits = 0;
  QString offer_title;
  QString offer_message;
  QString alert_title;
  QString alert_message;
};

TEST_F(UpdateOffer, ANewerSignedReleaseIsOfferedOnceAndHideEndsTheFlow) {
  QElapsedTimer since;
  // Started before open(), so the measured time includes building and showing the window. It can
  // show that the offer did not come too early, but sets no tight upper limit.
  since.start();
  open();
  answer_offer(false);
  ASSERT_TRUE(wait_until([&] { return !offer_title.isEmpty(); }, 20000));
  EXPECT_GE(since.elapsed(), MaterialDesignApp::kUpdateCheckDelayMs) << "the check waits 1200 ms";
  EXPECT_EQ(offer_title, QStringLiteral("Доступно обновление"));
  EXPECT_EQ(offer_message, QStringLiteral("Доступна новая версия 0.0.14.\nСейчас установлена версия 0.0.13."));
  ASSERT_TRUE(wait_until([&] { return window->update_state().dialog == nullptr; }));

  window->_start_update_check();  // once per run
  ASSERT_TRUE(test_support::run_timers_due_within(100));
  // Still one request after the second _start_update_check() call above.
  EXPECT_EQ(server.requests_to(QStringLiteral("/v1/client/update")).size(), 1u);
  EXPECT_TRUE(server.requests_to(QStringLiteral("/setup.exe")).empty()) << "\"Скрыть\" downloads nothing";
  EXPECT_EQ(window->update_state().download_dialog, nullptr);
  EXPECT_EQ(quits, 0);
}

TEST_F(UpdateOffer, ADownloadThatFailsItsCheckIsToldInAnAlertAndTheProgramGoesOn) {
  QByteArray tampered = installer_bytes();
  // Flips the lowest bit of one byte: index 500 holds 500 * 31 = 15500, whose low byte is 140, and
  // it becomes 141. The length stays equal to the size in the manifest, so only the digest can
  // reveal the change.
  tampered[500] = static_cast<char>(tampered[500] ^ 1);
  serve_installer(tampered);
  open();
  answer_offer(true);
  answer_alert();
  ASSERT_TRUE(wait_until([&] { return !alert_title.isEmpty(); }, 30000));
  EXPECT_EQ(alert_title, QStringLiteral("Не удалось скачать обновление"));
  EXPECT_EQ(alert_message, QString::fromUtf8(update_check::INTEGRITY_MESSAGE));
  // The alert's text is recorded before its button is pressed, so both the alert and the progress
  // card may still be closing at this point.
  ASSERT_TRUE(wait_until([&] { return window->update_state().download_dialog == nullptr && open_alert() == nullptr; }));
  EXPECT_TRUE(launcher.opened.empty());
  EXPECT_EQ(quits, 0);
  EXPECT_FALSE(window->close_state().shutdown_started);
}

TEST_F(UpdateOffer, AVerifiedInstallerIsLaunchedAndTheProgramQuits) {
  serve_installer(installer_bytes(), 600);  // the card is open a while before any byte arrives
  open();
  answer_offer(true);
  // Starts false and is set only inside the queued action, so the later check also fails if the
  // progress card never appeared.
  bool refused_close = false;
  run_when(
      window.get(), [this] { return window->update_state().download_dialog != nullptr; },
      [&] {
        ui::UpdateDownloadDialog* card = window->update_state().download_dialog;
        ASSERT_NE(card, nullptr);
        // The user's ways of closing it change nothing.
        card->reject();
        card->close_animated();
        card->close();
        // All three must hold after the close attempts: still visible, no closing animation begun,
        // and still the card the window tracks.
        refused_close = card->isVisible() && !card->is_closing() && window->update_state().download_dialog == card;
      },
      20000);
  ASSERT_TRUE(wait_until([&] { return quits > 0; }, 30000));
  EXPECT_TRUE(refused_close) << "the progress card closed before the download ended";
  // Fatal on purpose, because the next line reads the first entry.
  ASSERT_EQ(launcher.opened.size(), 1u);
  const QFileInfo started(QString::fromStdString(launcher.opened[0]));
  EXPECT_EQ(started.fileName(), QStringLiteral("Velkano_Setup_0.0.14.exe"));
  EXPECT_EQ(started.absolutePath(), QFileInfo(update_check::updates_dir()).absoluteFilePath());
  EXPECT_TRUE(window->update_state().launched);
  // The wait above ends at the first quit; this makes sure there was no second one.
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(open_alert(), nullptr);
}

TEST_F(UpdateOffer, AnInstallerThatCannotBeStartedIsToldInAnAlertAndTheProgramGoesOn) {
  // The launcher reports this text as its failure, and the same text is expected as the alert's
  // message.
  launcher.fail_with = "Windows не смог открыть установщик";
  open();
  answer_offer(true);
  answer_alert();
  ASSERT_TRUE(wait_until([&] { return !alert_title.isEmpty(); }, 30000));
  EXPECT_EQ(alert_title, QStringLiteral("Не удалось запустить обновление"));
  EXPECT_EQ(alert_message, QStringLiteral("Windows не смог открыть установщик"));
  ASSERT_TRUE(wait_until([&] { return window->update_state().download_dialog == nullptr && open_alert() == nullptr; }));
  EXPECT_EQ(launcher.opened.size(), 1u) << "the start was tried once";
  EXPECT_FALSE(window->update_state().launched);
  // Lets pending timers run first, so that a quit scheduled after the alert would be counted
  // before the checks below.
  ASSERT_TRUE(test_support::run_timers_due_within(200));
  EXPECT_EQ(quits, 0);
  EXPECT_FALSE(window->close_state().shutdown_started);
  EXPECT_TRUE(window->isVisible()) << "the program goes on";
}

// The download's reports reach the card while it runs: its percent line moves between 0 and 100
// with the bytes received (a 4 MB installer, one piece every 150 ms).
TEST_F(UpdateOffer, TheDownloadsPercentReachesTheCardWhileItRuns) {
  const QByteArray installer = installer_bytes(4 * kInstallerSize);
  // The manifest from SetUp describes the 1000000-byte installer, so the larger one needs its own
  // signed size and digest.
  offer(installer);
  server.answer(QStringLiteral("/setup.exe"), streamed_slowly(installer, 150));
  open();
  answer_offer(true);
  QString percent;
  QString bytes;
  run_when(
      window.get(),
      [this] {
        const ui::UpdateDownloadDialog* card = window->update_state().download_dialog;
        if (card == nullptr) return false;
        // Takes the text before the percent sign, so "37%" gives 37. Empty or non-numeric text
        // gives 0, which does not count as progress.
        const int shown = card->percent_label()->text().section(QLatin1Char('%'), 0, 0).toInt();
        return shown > 0 && shown < 100;
      },
      [&] {
        if (const ui::UpdateDownloadDialog* card = window->update_state().download_dialog) {
          // Copied while the card is open, because the checks run after the quit. If no value
          // between 0 and 100 was ever seen, the string stays empty, parses as 0 and fails the
          // first check.
          percent = card->percent_label()->text();
          bytes = card->bytes_label()->text();
        }
      },
      60000);
  ASSERT_TRUE(wait_until([&] { return quits > 0; }, 60000));
  const int shown = percent.section(QLatin1Char('%'), 0, 0).toInt();
  EXPECT_GT(shown, 0) << "the card showed " << percent.toStdString() << " while the download ran";
  EXPECT_LT(shown, 100) << percent.toStdString();
  EXPECT_TRUE(bytes.endsWith(QStringLiteral(" из 3,8 МБ"))) << bytes.toStdString();
  EXPECT_FALSE(bytes.startsWith(QStringLiteral("0 Б"))) << bytes.toStdString();
}

TEST_F(UpdateOffer, AQuitDuringTheDownloadShowsNothingAndLaunchesNothing) {
  // The delay holds the response back for 1500 ms, so the exit below is requested while the
  // download is still under way.
  serve_installer(installer_bytes(), 1500);
  open();
  answer_offer(true);
  run_when(
      window.get(), [this] { return window->update_state().download_dialog != nullptr; },
      [this] { window->_exit_from_tray(); }, 20000);
  ASSERT_TRUE(wait_until([&] { return quits > 0; }, 20000));
  EXPECT_TRUE(window->close_state().shutdown_started);
  ASSERT_TRUE(wait_until([&] { return window->update_state().download_dialog == nullptr; }));
  // The download already running ends on its own; its result is then ignored.
  const QString installer = QDir(update_check::updates_dir()).filePath(QStringLiteral("Velkano_Setup_0.0.14.exe"));
  // The file's appearance shows that the download did finish after the quit. Only then, with the
  // pending timers run, does the absence of a launch, an alert or a second quit mean anything.
  ASSERT_TRUE(wait_until([&] { return QFileInfo::exists(installer); }, 30000));
  ASSERT_TRUE(test_support::run_timers_due_within(200));
  EXPECT_TRUE(launcher.opened.empty());
  EXPECT_EQ(open_alert(), nullptr);
  EXPECT_EQ(quits, 1);
}

// Not a check: with VELKANO_SHOT_DIR set (under Xvfb with a compositor, QT_QPA_PLATFORM=xcb), writes
// the screen with the offer card and with the progress card part-way through a slow download.
TEST_F(UpdateOffer, ScreensOfTheOfferAndTheDownloadWhenAsked) {
  const QString dir = qEnvironmentVariable("VELKANO_SHOT_DIR");
  // Skips before open(), so an ordinary run creates no window here.
  if (dir.isEmpty()) GTEST_SKIP() << "screens are written only when VELKANO_SHOT_DIR is set";
  const QByteArray installer = installer_bytes();
  server.answer(QStringLiteral("/setup.exe"), streamed_slowly(installer, 1500));
  // Window id 0 grabs the whole screen, so the picture holds the main window together with the
  // card over it.
  const auto save_screen = [&dir](const char* name) {
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(dir).filePath(QString::fromLatin1(name)));
  };
  open();
  run_when(
      window.get(),
      [this] {
        const auto* offer = window->update_state().dialog.data();
        return offer != nullptr && offer->isVisible() && !offer->opening();  // the card at rest
      },
      [&] {
        // The picture is taken before the click, which closes the card.
        save_screen("update_offer.png");
        window->update_state().dialog->primary_button()->click();
      },
      20000);
  bool saved = false;
  run_when(
      window.get(),
      [this] {
        const ui::UpdateDownloadDialog* card = window->update_state().download_dialog;
        // There is no upper limit, so a piece that carries the figure well past 20 still triggers
        // the picture.
        return card != nullptr && card->percent_label()->text().section(QLatin1Char('%'), 0, 0).trimmed().toInt() >= 20;
      },
      [&] {
        save_screen("update_download.png");
        saved = true;
      },
      60000);
  // The flow is allowed to run to its quit, so the download is over before TearDown shuts the
  // services down.
  ASSERT_TRUE(wait_until([&] { return quits > 0; }, 60000));
  EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace velkano::shell
