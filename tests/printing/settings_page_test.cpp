// The settings controller: what it reads at start, what its setters store, the start-at-logon
// work, the printer query's pool and the restart.
#include "app/features/settings/print_settings_dialog.h"
#include "app/features/settings/settings_page.h"
#include "app/services/background/in_process_pool.h"
#include "app/services/windows_startup.h"
#include "app/shell/single_instance.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "tests/printing/settings_test_support.h"
#include "tests/support/fake_print_spooler.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace velkano::print_settings {
namespace {

using test_support::GatedLogonRegistration;
using test_support::reset_settings;
using test_support::settings_file_text;
using test_support::SettingsHostWindow;
using test_support::wait_until;

// Waits for the start-at-logon query every controller makes when it is built.
void wait_for_startup_query(SettingsPage& page) {
  // A fatal assertion returns only from the function it stands in. On a time-out the failure is
  // recorded here, but the calling test runs on with the query still unanswered.
  ASSERT_TRUE(wait_until([&] { return !page.startup_change_pending(); }, 20000));
}

// Each row writes the settings and the environment first and builds the page afterwards, because
// the getters report what the constructor read. The logon query is held back until the getters
// have been compared, then let through so that it has ended before the row's objects are
// destroyed.
TEST(SettingsPage, StoredValuesAreReadOnceWhenBuilt) {
  struct Case {
    const char* name;
    std::vector<std::pair<QString, QVariant>> stored;
    QByteArray scale_env;  // QT_SCALE_FACTOR; empty: unset
    // No value means the default printer. A missing key and a stored empty name both read as no
    // value, while saved_printer() gives an empty string for the same state.
    std::optional<QString> printer;
    LabelSizeEntry size;
    // The selected scale comes from the stored setting, the applied one from QT_SCALE_FACTOR of
    // the running process, so the two can differ: a stored "big" with "1.25" in the environment
    // gives 100 selected and 125 applied.
    int selected_scale;
    int applied_scale;
    bool autoprint;
    bool startup;
  };
  const LabelSizeEntry preset = default_label_size();
  // Worked values: "1.5" applies 150. "fast" is no number, so the stored "75%" is taken and 75 is
  // applied. "1.1" would be 110, which is not an option, so 100 is applied. An unreadable label
  // size falls back to the preset, and a missing autoprint key reads as true.
  const Case cases[] = {
      {"nothing stored", {}, {}, std::nullopt, preset, 100, 100, true, false},
      {"every key stored",
       {{"print_printer_name", "Label_1"},
        {"print_label_size", "70x45"},
        {"application_ui_scale", "150"},
        {"autoprint_on_startup", false},
        {"startup_enabled_cache", true}},
       "1.5",
       QStringLiteral("Label_1"),
       {QStringLiteral("70 × 45 мм (свой)"), 70, 45},
       150,
       150,
       false,
       true},
      {"unreadable values",
       {{"print_printer_name", ""}, {"print_label_size", "huge"}, {"application_ui_scale", "big"}},
       "1.25",
       std::nullopt,
       preset,
       100,
       125,
       true,
       false},
      {"an environment scale that is no number counts as the stored one",
       {{"application_ui_scale", "75%"}},
       "fast",
       std::nullopt,
       preset,
       75,
       75,
       true,
       false},
      {"an environment scale outside the list is 100", {}, "1.1", std::nullopt, preset, 100, 100, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_settings(c.stored);
    test_support::set_env("QT_SCALE_FACTOR", QString::fromLatin1(c.scale_env));
    SettingsHostWindow host;
    GatedLogonRegistration registration(false);  // the query must not overwrite the cached state yet
    // The registration is declared before the page and so is destroyed after it; the page keeps a
    // pointer to it. The empty second option is the program starter, which only the restart tests
    // supply.
    SettingsPage page(&host, {&registration, {}});
    EXPECT_EQ(page.get_selected_printer(), c.printer);
    EXPECT_EQ(page.saved_printer(), c.printer.value_or(QString()));
    EXPECT_EQ(page.get_selected_size(), c.size);
    EXPECT_EQ(page.selected_ui_scale(), c.selected_scale);
    EXPECT_EQ(page.applied_ui_scale(), c.applied_scale);
    EXPECT_EQ(page.get_autoprint_on_startup(), c.autoprint);
    EXPECT_EQ(page.startup_enabled(), c.startup);
    EXPECT_FALSE(page.isVisible());
    registration.open_gate();
    wait_for_startup_query(page);
  }
  // Unset again, so that the last row's scale does not reach pages built by later tests in this
  // process.
  test_support::set_env("QT_SCALE_FACTOR", QString());
}

// The unchanged setter must leave no trace in a file that has lost the key; the changed one must
// put the key there. Checking the file rather than the getters shows whether a write took place at
// all.
TEST(SettingsPage, SettersStoreChangesAtOnceAndWriteNothingWhenNothingChanged) {
  struct Case {
    const char* name;
    // Sets the value that the row's starting settings already hold, so the setter has to notice
    // that nothing differs.
    std::function<void(SettingsPage&)> unchanged;
    std::function<void(SettingsPage&)> changed;
    const char* key;
    QByteArray written;  // the key's line in the file after the change
  };
  // The scale setter takes an index into the list of options and returns the percentage chosen:
  // index 2 is 100 and index 4 is 150. Choosing the default printer stores an empty value, so the
  // key stays in the file as "print_printer_name=".
  const Case cases[] = {
      {"printer", [](SettingsPage& p) { p.set_selected_printer(QStringLiteral("Label_1")); },
       [](SettingsPage& p) { p.set_selected_printer(QStringLiteral("Label_2")); }, "print_printer_name",
       "print_printer_name=Label_2"},
      {"default printer", [](SettingsPage& p) { p.set_selected_printer(QStringLiteral("Label_1")); },
       [](SettingsPage& p) { p.set_selected_printer(QString()); }, "print_printer_name", "print_printer_name="},
      {"label size", [](SettingsPage& p) { p.set_selected_dimensions(58, 40); },
       [](SettingsPage& p) { p.set_selected_dimensions(70, 45); }, "print_label_size", "print_label_size=70x45"},
      {"interface scale", [](SettingsPage& p) { EXPECT_EQ(p.set_selected_ui_scale(2), 100); },
       [](SettingsPage& p) { EXPECT_EQ(p.set_selected_ui_scale(4), 150); }, "application_ui_scale",
       "application_ui_scale=150"},
      {"autoprint at start", [](SettingsPage& p) { p.set_autoprint_on_startup(true); },
       [](SettingsPage& p) { p.set_autoprint_on_startup(false); }, "autoprint_on_startup",
       "autoprint_on_startup=false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_settings({{"print_printer_name", "Label_1"},
                    {"print_label_size", "58x40"},
                    {"application_ui_scale", 100},
                    {"autoprint_on_startup", true}});
    SettingsHostWindow host;
    GatedLogonRegistration registration;
    SettingsPage page(&host, {&registration, {}});
    wait_for_startup_query(page);
    // Writes still pending from the reset or from the logon query go to disk now. Left until
    // later, they would land in the replaced file at the next sync and look like a write of the
    // unchanged setter.
    config::settings().sync();

    // The file is replaced behind the store's back: a setter that writes puts its key back.
    {
      // The inner block ends before the setters run, so the file is flushed and closed by its
      // destructor and the store meets the complete replacement.
      QFile file(test_support::settings_file_path());
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write("[General]\nmarker=replaced-behind-the-store\n");
    }
    c.unchanged(page);
    // Forces out anything the setter may have left pending; without this a wrongly stored value
    // could stay in memory and the check would pass.
    config::settings().sync();
    const QByteArray after_unchanged = settings_file_text();
    EXPECT_TRUE(after_unchanged.contains("marker=replaced-behind-the-store")) << after_unchanged.constData();
    EXPECT_FALSE(after_unchanged.contains(c.key)) << after_unchanged.constData();

    c.changed(page);
    // No sync is called between the setter and this read, so the text can only be there if the
    // setter synced the store itself.
    EXPECT_TRUE(settings_file_text().contains(c.written)) << "synced at once: " << settings_file_text().constData();
  }
}

TEST(SettingsPage, ChoicesOutsideTheirRangeChangeAndStoreNothing) {
  reset_settings();
  SettingsHostWindow host;
  GatedLogonRegistration registration;
  SettingsPage page(&host, {&registration, {}});
  wait_for_startup_query(page);
  const QByteArray before = settings_file_text();

  // The width is refused at 9 and at 201, the height at 301. In each call the other dimension is
  // acceptable, so one bad value is enough to reject the pair.
  page.set_selected_dimensions(9, 40);
  page.set_selected_dimensions(201, 40);
  page.set_selected_dimensions(58, 301);
  EXPECT_EQ(page.set_selected_ui_scale(11), std::nullopt) << "one past the last option";
  EXPECT_EQ(page.set_selected_ui_scale(-1), std::nullopt);
  // Brings any pending write into the file. The settings were reset to empty, so the keys must be
  // missing altogether, not merely unchanged.
  config::settings().sync();
  EXPECT_EQ(page.get_selected_size(), default_label_size());
  EXPECT_EQ(page.selected_ui_scale(), 100);
  EXPECT_FALSE(settings_file_text().contains("print_label_size"));
  EXPECT_FALSE(settings_file_text().contains("application_ui_scale"));

  page.set_selected_dimensions(70, 45);
  EXPECT_EQ(page.get_selected_size().name, QStringLiteral("70 × 45 мм (свой)"));
  page.set_selected_dimensions(58, 40);
  EXPECT_EQ(page.get_selected_size(), default_label_size()) << "a preset's dimensions choose the preset";

  // Surrounding spaces and the percent sign are dropped before the lookup, so " 150% " finds 150
  // at index 4.
  EXPECT_EQ(page._index_for_ui_scale(QStringLiteral(" 150% ")), 4);
  EXPECT_EQ(page._index_for_ui_scale(QStringLiteral("130")), 2) << "unknown scales point at 100";
}

// The cache says false while the registration says true, which makes the query's answer
// distinguishable from the cached value. The closed gate holds the page in the unanswered state
// for as long as the refusals are being checked.
TEST(SettingsPage, StartAtLogonChangeIsRefusedUntilTheFirstQueryHasAnswered) {
  reset_settings({{"startup_enabled_cache", false}});
  SettingsHostWindow host;
  GatedLogonRegistration registration(false);
  registration.task = true;  // registered already: the query will say so
  SettingsPage page(&host, {&registration, {}});
  QSignalSpy resolved(&page, &SettingsPage::startupStateResolved);
  QSignalSpy finished(&page, &SettingsPage::startupChangeFinished);

  EXPECT_TRUE(page.startup_change_pending());
  EXPECT_FALSE(page.pending_startup_state()) << "the cached state until the query answers";
  // Both directions are refused, even the one that equals the cached state, because the real state
  // is not known until the query has answered.
  EXPECT_FALSE(page.request_startup_enabled(false));
  EXPECT_FALSE(page.request_startup_enabled(true));

  registration.open_gate();
  ASSERT_TRUE(resolved.wait(20000));
  EXPECT_EQ(resolved.at(0).at(0).toBool(), true);
  EXPECT_TRUE(page.startup_enabled());
  EXPECT_FALSE(page.startup_change_pending());
  EXPECT_EQ(registration.commands(), std::vector<std::string>{"/Query"}) << "no change was started while refused";
  // The answer also replaces the cached value on disk, false becoming true, so the next start
  // shows the right state before its own query returns.
  config::settings().sync();
  EXPECT_TRUE(settings_file_text().contains("startup_enabled_cache=true"));

  ASSERT_TRUE(page.request_startup_enabled(false));
  EXPECT_TRUE(page.startup_change_pending());
  EXPECT_FALSE(page.pending_startup_state()) << "the requested state while the change runs";
  EXPECT_FALSE(page.request_startup_enabled(true)) << "one change at a time";
  ASSERT_TRUE(finished.wait(20000));
  // The first argument carries the new state and the second the error text. On success the second
  // is an invalid QVariant; on failure it is the first that is invalid.
  EXPECT_EQ(finished.at(0).at(0), QVariant(false));
  EXPECT_FALSE(finished.at(0).at(1).isValid());
  EXPECT_FALSE(page.startup_enabled());
  EXPECT_EQ(resolved.count(), 1) << "the query runs once only";
}

TEST(SettingsPage, FailedStartAtLogonWorkKeepsTheKnownState) {
  reset_settings({{"startup_enabled_cache", true}});
  SettingsHostWindow host;
  GatedLogonRegistration registration;
  registration.is_supported = false;  // every system but Windows
  SettingsPage page(&host, {&registration, {}});
  // The spy is attached after the constructor has started the query and no gate holds it here.
  // This relies on the answer being delivered through the event loop; a signal sent from inside
  // the constructor would be missed and the wait would time out.
  QSignalSpy resolved(&page, &SettingsPage::startupStateResolved);
  ASSERT_TRUE(resolved.wait(20000));
  // The query reports "not registered" here (it never fails); a failed change keeps that state.
  EXPECT_FALSE(page.startup_enabled());

  QSignalSpy finished(&page, &SettingsPage::startupChangeFinished);
  ASSERT_TRUE(page.request_startup_enabled(true));
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_FALSE(finished.at(0).at(0).isValid());
  EXPECT_EQ(finished.at(0).at(1).toString(), QString::fromUtf8(windows_startup::MSG_ONLY_WINDOWS));
  EXPECT_FALSE(page.startup_enabled());
  // With the change finished, the requested "true" is dropped and the pending state falls back to
  // the known one.
  EXPECT_FALSE(page.pending_startup_state());
}

// A pool whose every submission is refused, as a broken pool's are.
class RefusingPool final : public background::WorkerPool {
 public:
  background::WorkFuture submit(background::WorkItem) override {
    ++submissions;
    // The future is already failed when it is returned, so the caller can see the refusal at once
    // without running the event loop.
    return background::failed_future(background::WorkErrorKind::PoolBroken, QStringLiteral("broken"));
  }
  void shutdown() override {}
  void retire(std::function<void()> drained) override {
    // No work is ever accepted, so there is nothing to wait for and the callback runs immediately,
    // inside the call.
    if (drained) drained();
  }
  bool broken() const override { return true; }
  int size() const override { return 1; }
  int submissions = 0;
};

TEST(SettingsPage, PrinterQueryNeedsThePoolAndReplacesARefusingPoolOnce) {
  reset_settings();
  {
    SettingsHostWindow host;  // no pool at all
    SettingsPage page(&host);
    // Caught by hand because the message is checked too, which EXPECT_THROW would not allow.
    try {
      page.submit_printer_query();
      ADD_FAILURE() << "no pool must raise";
    } catch (const PrinterQueryError& e) {
      EXPECT_STREQ(e.what(), "Фоновый обработчик принтеров ещё не готов");
    }
  }
  {
    // The first call of the factory gives a pool that refuses and the second a working one, so a
    // single replacement is enough for the query to be accepted.
    int made = 0;
    SettingsHostWindow host([&]() -> std::unique_ptr<background::WorkerPool> {
      if (++made == 1) return std::make_unique<RefusingPool>();
      return std::make_unique<background::InProcessWorkerPool>(1);
    });
    SettingsPage page(&host);
    const background::WorkFuture future = page.submit_printer_query();
    EXPECT_EQ(host.pools_made, 2);
    // Only the broken-pool error is ruled out. The query may still fail for other reasons,
    // depending on the printing system of the machine running the test.
    EXPECT_FALSE(future.failed() && future.error()->kind == background::WorkErrorKind::PoolBroken)
        << "submitted again to the new pool";
    // The future must be done before the block ends, as the page and the host with its pool are
    // destroyed there.
    ASSERT_TRUE(wait_until([&] { return future.done(); }, 20000));
  }
  {
    SettingsHostWindow host([] { return std::make_unique<RefusingPool>(); });
    SettingsPage page(&host);
    const background::WorkFuture future = page.submit_printer_query();
    EXPECT_EQ(host.pools_made, 2) << "replaced once only";
    EXPECT_TRUE(future.failed()) << "the second refusal goes to the caller";
  }
  {
    SettingsHostWindow host([] { return std::make_unique<background::InProcessWorkerPool>(1); });
    SettingsPage page(&host);
    host.drop_pool();  // the main window shut its background services down
    // A pool that has been dropped is reported by the same exception as one that never existed.
    EXPECT_THROW(page.submit_printer_query(), PrinterQueryError);
  }
}

// A spooler that hangs: the dialogs' asks share one enumeration, each answer comes within the
// time-out (the fallback entries, and the refresh's failure text), asks while the hung one is still
// in flight start no second one, and once it has ended the next ask starts afresh.
TEST(SettingsPage, AHungSpoolerIsAskedOnceAndEveryDialogHasItsAnswerWithinTheTimeOut) {
  reset_settings();
  auto held = std::make_unique<test_support::HeldPrintSpooler>();
  // Ownership moves into the scope object on the next line, so this pointer is valid only while
  // that scope lives. The scope is declared before the host and the page and therefore outlives
  // both.
  test_support::HeldPrintSpooler* spooler = held.get();
  test_support::SpoolerScope scope(std::move(held));
  SettingsHostWindow host([] { return std::make_unique<background::InProcessWorkerPool>(1); });
  SettingsPage::Options options;
  // Short, so that the hung spooler runs into the time-out quickly. It is raised further down,
  // before the query that is meant to succeed.
  options.printer_query_timeout_ms = 300;
  SettingsPage page(&host, options);
  const QStringList fallback{QString::fromUtf8(DEFAULT_PRINTER_LABEL), QString::fromUtf8(NO_PRINTER_LABEL)};
  {
    // Built one after the other, as the prebuilt copy is after every close.
    PrintSettingsDialog first(&page, {}, std::nullopt, &host);
    PrintSettingsDialog second(&page, {}, std::nullopt, &host);
    // Waits until the enumeration has really begun. Both dialogs asked when they were built, yet
    // the spooler must have been entered just once.
    ASSERT_TRUE(wait_until([&] { return spooler->enumerations() == 1; }, 20000));
    ASSERT_TRUE(wait_until([&] { return !first.printer_query_running() && !second.printer_query_running(); }, 20000))
        << "both have their answer while the spooler still hangs";
    EXPECT_EQ(first.printer_items(), fallback);
    EXPECT_EQ(second.printer_items(), fallback);

    second.reload_printers();
    ASSERT_TRUE(wait_until([&] { return !second.printer_query_running(); }, 20000));
    EXPECT_EQ(second.status_label()->text(), QStringLiteral("Не удалось получить список принтеров"));
    EXPECT_TRUE(second.refresh_button()->isEnabled());
    EXPECT_TRUE(page.printer_query().in_flight()) << "the hung query is still the one in flight";
    // Three asks have been made by now, two by building the dialogs and one by the refresh, and
    // all of them share the one query. A time-out ends the dialog's waiting, not the query itself.
    EXPECT_EQ(page.printer_query().started(), 1);
    EXPECT_EQ(host.pools_made, 1);
    EXPECT_EQ(spooler->enumerations(), 1);

    spooler->release();
    // The old query has to be gone before the next refresh; a refresh made while it is in flight
    // would join it instead of starting a second one.
    ASSERT_TRUE(wait_until([&] { return !page.printer_query().in_flight(); }, 20000));
    page.printer_query().set_timeout_ms(120000);  // a slow machine's answer is no time-out
    second.reload_printers();
    ASSERT_TRUE(wait_until([&] { return !second.printer_query_running(); }, 20000));
    EXPECT_EQ(second.status_label()->text(), QStringLiteral("Принтеры обновлены"));
    // A real answer keeps the default entry and puts the found printer where the "no printer"
    // entry stood.
    EXPECT_EQ(second.printer_items(), (QStringList{fallback.front(), QStringLiteral("Label_1")}));
  }
  EXPECT_EQ(page.printer_query().started(), 2);
  EXPECT_EQ(spooler->enumerations(), 2);
}

TEST(SettingsPage, FailedRestartClaimsTheSingleInstanceAgainAndSaysSo) {
  reset_settings();
  // Random names keep the claim and the channel apart from those of a running program and of other
  // test runs on the same machine.
  const QString key = QStringLiteral("VelkanoTest_") + QUuid::createUuid().toString(QUuid::Id128);
  const QString channel = QStringLiteral("VelkanoTestChannel_") + QUuid::createUuid().toString(QUuid::Id128);
  auto* instance = new shell::SingleInstance(qApp, key, channel);
  ASSERT_TRUE(instance->claim());
  ASSERT_TRUE(instance->listen());

  struct Start {
    QString program;
    QStringList arguments;
    QString folder;
    bool claim_was_free = false;
    bool channel_was_free = false;
  } start;
  SettingsHostWindow host;
  // The host hands this instance to the page, which gives up its claim and channel before starting
  // the new process and takes them back when the start fails.
  host.claim = instance;
  host.show();
  SettingsPage page(&host, {nullptr, [&](const QString& program, const QStringList& arguments, const QString& folder,
                                         const QProcessEnvironment&) {
                              start.program = program;
                              start.arguments = arguments;
                              start.folder = folder;
                              // Both were given up before the start: a new instance could take them.
                              shell::SingleInstance probe(nullptr, key, channel);
                              // The probe uses the same key, so it can claim it only if the first
                              // instance has let go. The notification below likewise fails only
                              // when nobody listens on the channel.
                              start.claim_was_free = probe.claim();
                              start.channel_was_free = !shell::SingleInstance::notify_running_instance(channel);
                              // Released before the failure is returned, so that the page finds
                              // the key free when it claims it again.
                              probe.release();
                              return false;
                            }});
  QString alert_title;
  QString alert_message;
  // Must exist before the restart is requested: the alert appears and is dismissed during
  // restart_application(), as the count checked right after the call shows.
  test_support::TopLevelCloser<ui::ErrorDialog> closer([&](ui::ErrorDialog* alert) {
    alert_title = alert->title_label()->text();
    alert_message = alert->shown_message();
    alert->reject();
  });

  EXPECT_FALSE(page.restart_application());
  EXPECT_EQ(start.program, QCoreApplication::applicationFilePath());
  // The program's own name is cut off because the path is handed over separately; only the real
  // arguments are repeated.
  EXPECT_EQ(start.arguments, QCoreApplication::arguments().mid(1));
  EXPECT_EQ(start.folder, QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
  EXPECT_TRUE(start.claim_was_free);
  EXPECT_TRUE(start.channel_was_free);

  EXPECT_EQ(closer.handled, 1);
  EXPECT_EQ(alert_title, QStringLiteral("Не удалось перезапустить"));
  EXPECT_EQ(alert_message, QStringLiteral("Закройте и запустите программу вручную."));
  EXPECT_FALSE(host.allow_close) << "the program keeps running";

  EXPECT_TRUE(instance->holds_claim());
  shell::SingleInstance second(nullptr, key, channel);
  EXPECT_FALSE(second.claim()) << "a later start still finds this instance";
  QSignalSpy activation(instance, &shell::SingleInstance::activation_requested);
  EXPECT_TRUE(shell::SingleInstance::notify_running_instance(channel));
  EXPECT_TRUE(activation.wait(5000)) << "the activation channel answers again";
  // Deleted by hand because its parent, the application object, outlives the test; otherwise the
  // claim and the channel would stay taken for the rest of the run.
  delete instance;
}

// The new instance starts in the executable's folder with this run's environment: a database
// path relative to this run's working folder (or under the home folder) must reach it absolute,
// naming the same file; the rest of the environment is passed on as it is.
TEST(SettingsPage, RestartHandsTheNewInstanceTheDatabasePathAbsolute) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("data")));
  const QString in_work = work.filePath(QStringLiteral("data/live.sqlite"));
  const QString in_home = QDir(test_support::test_home()).filePath(QStringLiteral("home_live.sqlite"));
  // The files have to exist, since canonicalFilePath() returns an empty string for a missing file
  // and two empty strings would compare equal.
  for (const QString& file : {in_work, in_home})
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly)) << file.toStdString();
  struct Case {
    const char* name;
    QString value;     // WB_DUDOV_DB_PATH of this run; empty: unset
    QString expected;  // the file the new instance is given; empty: the variable stays unset
  };
  const Case cases[] = {
      {"relative to the working folder", QStringLiteral("data/live.sqlite"), in_work},
      {"relative, through a dot", QStringLiteral("./data/../data/live.sqlite"), in_work},
      {"under the home folder", QStringLiteral("~/home_live.sqlite"), in_home},
      {"already absolute", in_work, in_work},
      {"unset", QString(), QString()},
  };
  const QString previous_folder = QDir::currentPath();
  // Relative values are resolved against the working folder, so it is switched before a page is
  // built or a restart requested.
  ASSERT_TRUE(QDir::setCurrent(work.path()));
  for (const Case& c : cases) {
    reset_settings();
    test_support::set_env("WB_DUDOV_DB_PATH", c.value);
    // Stays empty if the starter is never called, which tells that case apart from an environment
    // passed on without the variable.
    std::optional<QProcessEnvironment> passed;
    QString passed_folder;
    SettingsHostWindow host;
    host.show();
    SettingsPage page(&host, {nullptr, [&](const QString&, const QStringList&, const QString& folder,
                                           const QProcessEnvironment& environment) {
                                passed = environment;
                                passed_folder = folder;
                                return false;
                              }});
    test_support::TopLevelCloser<ui::ErrorDialog> closer([](ui::ErrorDialog* alert) { alert->reject(); });
    EXPECT_FALSE(page.restart_application()) << c.name;
    ASSERT_TRUE(passed) << c.name;
    EXPECT_EQ(passed->value(QStringLiteral("HOME")), qEnvironmentVariable("HOME")) << c.name;
    if (c.expected.isEmpty()) {
      // An unset variable must stay absent; passing it on as an empty value would be a different
      // environment. There is no path to compare, so the rest of the row is skipped.
      EXPECT_FALSE(passed->contains(QStringLiteral("WB_DUDOV_DB_PATH"))) << c.name;
      continue;
    }
    const QString given = passed->value(QStringLiteral("WB_DUDOV_DB_PATH"));
    EXPECT_TRUE(QDir::isAbsolutePath(given)) << c.name << ": " << given.toStdString();
    // Read from the new instance's own folder, it names this run's file.
    EXPECT_EQ(QFileInfo(QDir(passed_folder), given).canonicalFilePath(), QFileInfo(c.expected).canonicalFilePath())
        << c.name;
  }
  QDir::setCurrent(previous_folder);
  test_support::set_env("WB_DUDOV_DB_PATH", {});
}

// The default starter gives the new process its folder and exactly the environment it is handed.
TEST(SettingsPage, DefaultStarterStartsTheProgramInItsFolderWithTheGivenEnvironment) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString out = folder.filePath(QStringLiteral("seen.txt"));
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("WB_DUDOV_DB_PATH"), QStringLiteral("/db/live.sqlite"));
  // Nothing is inherited from this process, so PATH is put in explicitly for the shell to find its
  // commands.
  environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
  // The argument after the script becomes $0, which is the output path. The script writes to a
  // ".part" file and renames it, so once the awaited name exists its content is complete. "pwd -P"
  // prints the folder with symbolic links resolved, hence the canonical path in the comparison.
  ASSERT_TRUE(start_detached(
      QStringLiteral("/bin/sh"),
      {QStringLiteral("-c"),
       QStringLiteral("printf '%s|%s' \"$(pwd -P)\" \"$WB_DUDOV_DB_PATH\" > \"$0.part\" && mv \"$0.part\" \"$0\""),
       out},
      folder.path(), environment));
  ASSERT_TRUE(wait_until([&] { return QFileInfo::exists(out); }, 20000));
  QFile seen(out);
  ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(seen.readAll()),
            QFileInfo(folder.path()).canonicalFilePath() + QStringLiteral("|/db/live.sqlite"));
}

TEST(SettingsPage, DialogIsPrebuiltForTheThemeReplacedOnAThemeSwitchAndNeverDoubled) {
  reset_settings();
  config::set_current_theme(QStringLiteral("dark"));
  SettingsHostWindow host;
  SettingsPage page(&host);
  page.prewarm_dialog();
  // A QPointer turns null when its dialog is destroyed, which lets the test see the later deletion
  // without touching a dangling pointer.
  QPointer<PrintSettingsDialog> first = page.prebuilt_dialog();
  ASSERT_TRUE(first);
  EXPECT_EQ(page.prebuilt_dialog_theme(), QStringLiteral("dark"));
  page.prewarm_dialog();
  EXPECT_EQ(page.prebuilt_dialog(), first.data()) << "one for this theme is kept";

  config::set_current_theme(QStringLiteral("light"));
  // The theme is set first because the page compares it with the one the dialog was built for. The
  // replacement is there when the call returns, while the old dialog is deleted later from the
  // event loop.
  page.update_style();
  EXPECT_NE(page.prebuilt_dialog(), first.data());
  EXPECT_EQ(page.prebuilt_dialog_theme(), QStringLiteral("light"));
  EXPECT_TRUE(wait_until([&] { return first.isNull(); })) << "the dark one is deleted";

  // Opening: the prebuilt dialog is shown, a second opening only raises it.
  QPointer<PrintSettingsDialog> light = page.prebuilt_dialog();
  int opened = 0;
  // Opening blocks until the dialog closes, so the checks are queued beforehand and run inside its
  // event loop. The nested open_dialog() returns at once, and done() then ends the outer call.
  QTimer::singleShot(0, &page, [&] {
    EXPECT_EQ(page.shown_dialog(), light.data());
    EXPECT_EQ(page.prebuilt_dialog(), nullptr);
    page.open_dialog();  // raises the one shown
    ++opened;
    EXPECT_EQ(page.shown_dialog(), light.data());
    light->done(QDialog::Rejected);
  });
  page.open_dialog();
  // Shows that the queued checks really ran, exactly once, before the blocking call returned.
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(page.shown_dialog(), nullptr);
  EXPECT_TRUE(wait_until([&] { return light.isNull(); })) << "deleted after it closed";
  EXPECT_TRUE(wait_until([&] { return page.prebuilt_dialog() != nullptr; })) << "prebuilt again later";
  config::set_current_theme(QStringLiteral("dark"));
}

}  // namespace
}  // namespace velkano::print_settings
