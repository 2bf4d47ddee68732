// The packaging materials page: its two sets with their previews, a set with a missing file, a
// print through the program's own worker to a private CUPS queue, the failure texts, the veil
// that stays at least 500 ms, and a running job ended at shutdown.
#include "app/config/config.h"
#include "app/features/printing/materials_page.h"
#include "app/features/printing/print_loader.h"
#include "app/services/isolated_print.h"
#include "app/ui/dialogs/dimming.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/loading/loading_indicator.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "tests/printing/recorded_print_job.h"
#include "tests/printing/settings_test_support.h"
#include "tests/support/cups_server.h"
#include "tests/support/fake_windows.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>

namespace velkano::printing {
namespace {

using namespace std::chrono_literals;
using test_support::wait_until;

// Drives the materials page from a button click to its visible end: the click starts a job with a
// worker process, a loader covers the window meanwhile, and a toast carries the outcome. The
// worker is the fake one, steered by an environment variable set before the click, or the program
// itself against a private CUPS server. Waits poll the page's state, since the worker runs beside
// the test. process_gone sends signal 0, which only probes: ESRCH means no such process, and a
// child that has exited but is not yet reaped still counts as present.
bool process_gone(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// The page in a stand-in main window with a toast, shown, as the stage shows it.
struct MaterialsPageTest : ::testing::Test {
  // Theme and environment belong to the whole process, so both are put back to a known state here;
  // a worker mode left by an earlier test would otherwise carry over.
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    qunsetenv("VELKANO_FAKE_PRINT_WORKER");
    toast = new ui::MinimalToast(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // Overwrites the page pointer without deleting the page it held, so a test that makes several
  // pages deletes the old one first. Reparenting leaves a widget hidden, which is why show() comes
  // after setParent().
  PrintMaterialsPage* make_page(PrintMaterialsPageOptions options = {}) {
    page = new PrintMaterialsPage(&window, std::move(options));
    page->setParent(window.central_widget());
    page->setGeometry(0, 0, 1240, 640);
    page->show();
    return page;
  }

  QString toast_text() const { return toast->label()->text(); }
  bool buttons_enabled() const {
    for (const auto& card : page->cards()) {
      if (!card.button->isEnabled()) return false;
    }
    return true;
  }
  // Not the negation of buttons_enabled(): with one button of two enabled, both helpers return
  // false. A test can thus tell a half-switched page from either clean state.
  bool buttons_disabled() const {
    for (const auto& card : page->cards()) {
      if (card.button->isEnabled()) return false;
    }
    return true;
  }

  test_support::FakeMainWindow window;
  ui::MinimalToast* toast = nullptr;
  // Null until make_page() runs, and the button helpers dereference it unchecked. Deleting it
  // while null does nothing, so the loops below can delete before their first page.
  PrintMaterialsPage* page = nullptr;
};

TEST_F(MaterialsPageTest, EveryCardTakesTheColoursOfTheTheme) {
  make_page();
  struct Case {
    const char* theme;
    const char *page, *card, *title, *dim;
  };
  // SetUp leaves the theme dark, so light goes first: each round then has a real change to apply
  // to the same page, and colours kept from the round before would fail.
  for (const Case& c : {Case{"light", "#F3F4F6", "#FFFFFF", "#1D1D1F", "#73737B"},
                        Case{"dark", "#0B0B0D", "#242427", "#F5F5F7", "#AAAAB2"}}) {
    SCOPED_TRACE(c.theme);
    config::set_current_theme(QString::fromLatin1(c.theme));
    page->update_style();
    const QImage shot = page->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(QLatin1String(c.page)));
    EXPECT_EQ(page->intro()->palette().color(QPalette::WindowText), QColor(QLatin1String(c.dim)));
    for (const PrintMaterialsPage::Card& card : page->cards()) {
      // Inside the card's own margin, clear of its rounded corners and of every child.
      EXPECT_EQ(shot.pixelColor(card.frame->x() + 12, card.frame->geometry().center().y()),
                QColor(QLatin1String(c.card)));
      EXPECT_EQ(card.title->palette().color(QPalette::WindowText), QColor(QLatin1String(c.title)));
      EXPECT_EQ(card.description->palette().color(QPalette::WindowText), QColor(QLatin1String(c.dim)));
      EXPECT_EQ(card.count->palette().color(QPalette::WindowText), QColor(QLatin1String(c.dim)));
      EXPECT_EQ(card.button->palette().color(QPalette::ButtonText), QColor(Qt::white));
    }
  }
}

TEST_F(MaterialsPageTest, TwoSetsShowTheirLabelsAndCounts) {
  make_page();
  ASSERT_EQ(page->cards().size(), 2u);
  const auto& issue = page->cards()[0];
  const auto& safe = page->cards()[1];
  EXPECT_EQ(issue.title->text(), QStringLiteral("QR-коды для выдачи пакетов"));
  EXPECT_EQ(issue.button->text(), QStringLiteral("Печать 3 этикеток"));
  EXPECT_EQ(safe.button->text(), QStringLiteral("Печать 4 этикеток"));
  EXPECT_EQ(issue.count->text(), QStringLiteral("3 отдельных этикетки"));
  EXPECT_EQ(safe.count->text(), QStringLiteral("4 отдельных этикетки"));
  ASSERT_EQ(issue.previews.size(), 3u);
  ASSERT_EQ(safe.previews.size(), 4u);
  // The shipped artwork is found beside the program and fits its boxes.
  for (const auto& [previews, box] :
       {std::pair{issue.previews, QSize(112, 170)}, std::pair{safe.previews, QSize(88, 145)}}) {
    for (QLabel* preview : previews) {
      EXPECT_EQ(preview->size(), box);
      const QPixmap pixmap = preview->pixmap();
      ASSERT_FALSE(pixmap.isNull());
      EXPECT_LE(pixmap.width(), box.width());
      EXPECT_LE(pixmap.height(), box.height());
      // Touching the box on at least one side shows that the artwork was scaled to fill it; the
      // two limits above would also accept a tiny picture.
      EXPECT_TRUE(pixmap.width() == box.width() || pixmap.height() == box.height());
    }
  }

  const std::vector<std::pair<int, QString>> counts = {{1, QStringLiteral("1 отдельных этикеток")},
                                                       {3, QStringLiteral("3 отдельных этикетки")},
                                                       {4, QStringLiteral("4 отдельных этикетки")},
                                                       {7, QStringLiteral("7 отдельных этикеток")}};
  for (const auto& [count, text] : counts) EXPECT_EQ(material_count_text(count), text) << count;
}

TEST_F(MaterialsPageTest, ASetWithAMissingFileStartsNothingAndTheOtherSetStillPrints) {
  QTemporaryDir folder;
  for (const MaterialSet& set : MATERIALS()) {
    for (const QString& file : set.files) {
      // Leaves out one file of the second set, its third, so that the first set stays complete and
      // the preview at index 2 is the one expected to be empty.
      if (file == QLatin1String("safe_large.png")) continue;
      ASSERT_TRUE(QFile::copy(config::resource_path(QStringLiteral("print_materials/") + file), folder.filePath(file)));
    }
  }
  // A worker that never ends keeps the first set's job alive long enough to read its process id
  // and to show that shutdown() ends it.
  qputenv("VELKANO_FAKE_PRINT_WORKER", "hang");
  make_page({folder.path(), QStringLiteral(VELKANO_FAKE_PRINT_WORKER)});
  EXPECT_TRUE(page->cards()[1].previews[2]->pixmap().isNull());
  EXPECT_FALSE(page->cards()[1].previews[1]->pixmap().isNull());

  page->cards()[1].button->click();
  EXPECT_EQ(toast_text(), QStringLiteral("Не удалось найти файлы для печати"));
  // Checked without waiting: the missing file has to be noticed within the click itself, before
  // the loader appears or a job is pending.
  EXPECT_FALSE(page->print_pending());
  EXPECT_FALSE(page->print_loader()->is_shown());
  EXPECT_TRUE(buttons_enabled());

  page->cards()[0].button->click();
  EXPECT_TRUE(page->print_pending());
  ASSERT_TRUE(wait_until([&] { return page->print_job() && page->print_job()->worker_process_id() > 0; }));
  // Read before shutdown(), after which the page no longer hands out the job.
  const qint64 pid = page->print_job()->worker_process_id();
  page->shutdown();
  EXPECT_TRUE(wait_until([&] { return process_gone(pid); }, 30000));
}

TEST_F(MaterialsPageTest, AFailedJobShowsThePagesOwnTextAfterTheVeilHasStoodItsMinimum) {
  struct Case {
    const char* name;
    QString program;
    const char* fake_mode;
  };
  const std::vector<Case> cases = {
      {"a worker that cannot start (fails within start)", QStringLiteral("/nonexistent/velkano-print-worker"), ""},
      {"a worker that ends without a result", QStringLiteral(VELKANO_FAKE_PRINT_WORKER), "none"},
      {"a worker that reports a failure without text", QStringLiteral(VELKANO_FAKE_PRINT_WORKER), "empty_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake worker reads its mode when it starts, so the variable has to be set before the
    // click.
    qputenv("VELKANO_FAKE_PRINT_WORKER", c.fake_mode);
    delete page;
    make_page({QString(), c.program});
    // The wait below ends on any non-empty toast, so text left over from the case before would end
    // it at once.
    toast->label()->clear();
    QElapsedTimer clock;
    // Started before the click, so the time measured covers the whole life of the veil.
    clock.start();
    page->cards()[0].button->click();
    EXPECT_TRUE(buttons_disabled());
    ASSERT_TRUE(page->print_loader()->is_shown());
    ASSERT_TRUE(page->print_loader()->veil().has_value());
    // Kept because the loader's veil() is read only while it is shown, whereas the dimmer's tokens
    // are checked after it has hidden.
    ui::ModalDimmer* veil = page->print_loader()->veil()->dimmer;
    ASSERT_NE(veil, nullptr);
    EXPECT_EQ(veil->target(), window.central_widget());
    EXPECT_EQ(page->print_loader()->indicator()->parentWidget(), veil);

    // The outcome comes in two steps: the toast and the enabled buttons first, then the loader's
    // end, which may be later. A worker failing after 20 ms still leaves the veil up for its
    // minimum time.
    ASSERT_TRUE(wait_until([&] { return !toast_text().isEmpty(); }, 30000));
    EXPECT_EQ(toast_text(), QStringLiteral("Не удалось отправить материалы на печать"));
    EXPECT_TRUE(buttons_enabled());
    EXPECT_FALSE(page->print_pending());
    ASSERT_TRUE(wait_until([&] { return !page->print_loader()->is_shown(); }, 30000));
    EXPECT_GE(clock.elapsed(), PrintLoader::kMinimumShownMs);
    EXPECT_TRUE(veil->tokens().empty());
  }
}

TEST_F(MaterialsPageTest, OneSetAtATimeAndShutdownEndsTheRunningChild) {
  qputenv("VELKANO_FAKE_PRINT_WORKER", "hang");
  make_page({QString(), QStringLiteral(VELKANO_FAKE_PRINT_WORKER)});
  page->cards()[1].button->click();
  ASSERT_TRUE(wait_until([&] { return page->print_job() && page->print_job()->worker_process_id() > 0; }));
  auto* job = page->print_job();
  const qint64 pid = job->worker_process_id();
  // Process id and folder are copied out now, since the job may not be used once shutdown() has
  // run.
  const QString folder = job->job_folder();
  EXPECT_TRUE(QFileInfo::exists(folder));
  // A second set asked for while one prints is ignored (the buttons are disabled; the call too).
  page->_print_material_set(MATERIALS()[0].files);
  // The same pointer means that the running job was neither replaced nor restarted.
  EXPECT_EQ(page->print_job(), job);

  toast->label()->clear();
  page->shutdown();
  // Job, loader and folder have to be gone when shutdown() returns; only the end of the process is
  // waited for.
  EXPECT_EQ(page->print_job(), nullptr);
  EXPECT_FALSE(page->print_loader()->is_shown());
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(wait_until([&] { return process_gone(pid); }, 30000));
  // Lets timers that are due soon fire, so that a late message from the ended job would show up in
  // the toast.
  test_support::run_timers_due_within(200);
  EXPECT_EQ(toast_text(), QString());
  // Nothing starts after shutdown.
  page->cards()[0].button->click();
  EXPECT_FALSE(page->print_pending());
}

// Through the program's own worker to the default queue: a queue that refuses jobs (cupsreject)
// makes the page say so and its printer gets nothing; accepting, it gets all three labels.
TEST_F(MaterialsPageTest, ASetGoesThroughTheProgramsOwnWorkerToTheDefaultQueue) {
  test_support::PrivateCupsServer cups;
  QString error;
  ASSERT_TRUE(cups.start(&error)) << error.toStdString();
  const QString queue = QStringLiteral("Counter_Labels");
  ASSERT_TRUE(cups.add_raw_queue(queue, &error)) << error.toStdString();
  ASSERT_TRUE(cups.set_default(queue));
  // Refusing goes first because job_count() keeps counting jobs already received; after an
  // accepted job the check for 0 could not hold.
  for (const bool accepting : {false, true}) {
    SCOPED_TRACE(accepting ? "accepting" : "refusing");
    ASSERT_TRUE(cups.set_accepting(queue, accepting, &error)) << error.toStdString();
    // No settings controller in this window: the default printer at 58 x 40 mm.
    delete page;
    make_page({QString(), QStringLiteral(VELKANO_EXECUTABLE)});
    toast->label()->clear();
    page->cards()[0].button->click();
    EXPECT_TRUE(buttons_disabled());
    EXPECT_TRUE(page->print_loader()->is_shown());
    ASSERT_TRUE(wait_until([&] { return !toast_text().isEmpty(); }, 120000));
    EXPECT_TRUE(buttons_enabled());
    if (!accepting) {
      EXPECT_EQ(toast_text(), QStringLiteral("Не удалось отправить материалы на печать"));
      EXPECT_EQ(cups.job_count(queue), 0);
      continue;
    }
    EXPECT_EQ(toast_text(), QStringLiteral("Отправлено на печать: 3 этикетки"));
    // The toast reports that the set was sent, not that the printer has it, so the arrival of the
    // document is waited for separately.
    const QByteArray document = cups.wait_for_job(queue, 90s);
    ASSERT_TRUE(document.startsWith("%PDF")) << document.left(64).toStdString();
    static const QRegularExpression box(QStringLiteral(R"(/MediaBox \[\s*0\s+0\s+([0-9.]+)\s+([0-9.]+)\s*\])"));
    int pages = 0;
    // Latin-1 maps each byte to one character, so the binary parts of the PDF cannot upset the
    // search for page boxes.
    for (auto it = box.globalMatch(QString::fromLatin1(document)); it.hasNext();) {
      const auto match = it.next();
      ++pages;
      // PDF lengths are in points, 72 to the inch of 25.4 mm: 58 mm is about 164.4 and 40 mm about
      // 113.4, with one point allowed for rounding.
      EXPECT_NEAR(match.captured(1).toDouble(), 58 * 72.0 / 25.4, 1.0);
      EXPECT_NEAR(match.captured(2).toDouble(), 40 * 72.0 / 25.4, 1.0);
    }
    // One document carries the whole set, a page for each of its three labels.
    EXPECT_EQ(pages, 3);
  }
}

// A set prints with the printer and label size chosen in the settings controller, as the job the
// worker is given says.
TEST_F(MaterialsPageTest, ASetPrintsWithThePrinterAndSizeOfTheSettings) {
  test_support::reset_settings();
  test_support::add_settings_controller(&window, QStringLiteral("Этикетки_7"), 75, 120);
  // The fake worker reports success only in its record mode, and SetUp has cleared that variable,
  // so this object has to exist before the click.
  test_support::RecordedPrintJob recorded;
  make_page({QString(), QStringLiteral(VELKANO_FAKE_PRINT_WORKER)});
  toast->label()->clear();
  page->cards()[1].button->click();
  ASSERT_TRUE(wait_until([&] { return !toast_text().isEmpty(); }, 30000));
  EXPECT_EQ(toast_text(), QStringLiteral("Отправлено на печать: 4 этикетки"));
  // Read after the success toast: the fake worker copies the job file before it writes its result,
  // so the copy is complete by then.
  const nlohmann::json job = recorded.job();
  ASSERT_TRUE(job.is_object());
  // The fallback values differ from the expected ones, so a key missing from the job fails its
  // comparison instead of passing unnoticed.
  EXPECT_EQ(job.value("printer_name", ""), "Этикетки_7");
  EXPECT_EQ(job.value("label_width", 0.0), 75.0);
  EXPECT_EQ(job.value("label_height", 0.0), 120.0);
  EXPECT_EQ(job.value("material_paths", nlohmann::json::array()).size(), 4u);
  // The settings outlive this test, so the printer and size chosen here are cleared for the tests
  // that follow.
  test_support::reset_settings();
}

}  // namespace
}  // namespace velkano::printing
