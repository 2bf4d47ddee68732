// The print settings dialog over a stand-in main window: printer entries and their texts when
// the printer worker is not ready or fails, the size list with the custom-size card, the scale
// with its restart prompt, and the status line.
#include "app/features/settings/custom_label_size_dialog.h"
#include "app/features/settings/print_settings_dialog.h"
#include "app/features/settings/settings_page.h"
#include "app/platform/print_spooler.h"
#include "app/services/background/in_process_pool.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/widgets/controls/dropdown.h"
#include "app/ui/widgets/controls/filled_select.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/ripple/selection_check_box.h"
#include "tests/printing/settings_test_support.h"
#include "tests/support/fake_print_spooler.h"
#include "tests/support/test_env.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace velkano::print_settings {
namespace {

using test_support::reset_settings;
using test_support::SettingsHostWindow;
using test_support::SpoolerScope;
using test_support::TopLevelCloser;
using test_support::wait_until;

const QString kDefault = QString::fromUtf8(DEFAULT_PRINTER_LABEL);
const QString kNone = QString::fromUtf8(NO_PRINTER_LABEL);

// Runs the printer query inside the test process, with one worker. The spooler installed by
// SpoolerScope exists only in this process, so a separate worker process would not reach it.
std::unique_ptr<background::WorkerPool> in_process_pool() {
  return std::make_unique<background::InProcessWorkerPool>(1);
}

// Waits until the query a dialog starts by itself is over and its callbacks have run. Entries and
// status are settled only then; checking after the query alone could still see the seeded list.
bool wait_for_first_query(const PrintSettingsDialog& dialog) {
  return wait_until([&] { return !dialog.printer_query_running() && dialog.pending_callbacks() == 0; }, 20000);
}

// Having no pool and having a spooler that throws must look the same to the operator. Each case
// goes through three states: the seeded entries, the silent first failure, and a requested refresh
// that reports its failure and unlocks the controls again.
TEST(PrintSettingsDialog, PrinterWorkerNotReadyOrFailingLeavesTheDefaultEntriesAndARefreshSaysSo) {
  struct Case {
    const char* name;
    bool with_pool;       // false: the main window has no worker-process pool
    const char* stored;   // the stored printer, "" for none
    QStringList seeded;   // entries before the first query answered
    QStringList entries;  // entries after it
    int selected;
  };
  // A stored printer is seeded without a mark, because nothing has been asked yet. When the query
  // ends without a list, the name is marked unavailable and the "not found" entry is added: two
  // entries become three, with the stored printer still at 1. With nothing stored the list stays
  // the same two entries.
  const Case cases[] = {
      {"no pool, nothing stored", false, "", {kDefault, kNone}, {kDefault, kNone}, 0},
      {"no pool, a stored printer",
       false,
       "Label_Old",
       {kDefault, QStringLiteral("Label_Old")},
       {kDefault, QStringLiteral("Label_Old (недоступен)"), kNone},
       1},
      {"enumeration fails, nothing stored", true, "", {kDefault, kNone}, {kDefault, kNone}, 0},
      {"enumeration fails, a stored printer",
       true,
       "Label_Old",
       {kDefault, QStringLiteral("Label_Old")},
       {kDefault, QStringLiteral("Label_Old (недоступен)"), kNone},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_settings({{"print_printer_name", QString::fromUtf8(c.stored)}});
    // The failing spooler is installed in the cases without a pool too, so the pool alone makes
    // the difference between the two groups.
    auto spooler = std::make_unique<test_support::FakePrintSpooler>();
    spooler->failure = "Служба печати недоступна";
    SpoolerScope scope(std::move(spooler));
    SettingsHostWindow host(c.with_pool ? SettingsHostWindow::PoolFactory(&in_process_pool) : nullptr);
    SettingsPage page(&host);
    // The seed holds the saved printer alone or nothing, and must be taken from the page before
    // the dialog is built.
    const QStringList seed = page.saved_printer().isEmpty() ? QStringList() : QStringList{page.saved_printer()};
    PrintSettingsDialog dialog(&page, seed, std::nullopt, &host);
    EXPECT_EQ(dialog.printer_items(), c.seeded);
    // Both seeded lists have two entries, so the size of the seed decides: with a saved printer
    // the second entry is that printer and index 1 is selected; without one it is the "not found"
    // label and index 0 stays selected.
    EXPECT_EQ(dialog.printer_select()->currentIndex(), c.seeded.size() == 2 && seed.size() == 1 ? 1 : 0);

    ASSERT_TRUE(wait_for_first_query(dialog));
    EXPECT_EQ(dialog.printer_items(), c.entries);
    EXPECT_EQ(dialog.printer_select()->items(), c.entries);
    EXPECT_EQ(dialog.printer_select()->currentIndex(), c.selected);
    EXPECT_TRUE(dialog.status_label()->text().isEmpty()) << "the first query fails silently";
    EXPECT_TRUE(dialog.status_label()->isHidden());

    // The checks that follow run without returning to the event loop, so the text and the locks
    // have to be set inside the call itself and not when the answer arrives.
    dialog.reload_printers();
    EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("Обновляю список принтеров..."));
    EXPECT_FALSE(dialog.refresh_button()->isEnabled());
    EXPECT_FALSE(dialog.test_print_button()->isEnabled());
    EXPECT_FALSE(dialog.printer_select()->isEnabled());
    EXPECT_FALSE(dialog.size_select()->isEnabled());
    EXPECT_TRUE(dialog.scale_select()->isEnabled()) << "the scale stays usable";
    ASSERT_TRUE(wait_until([&] { return !dialog.printer_query_running(); }, 20000));
    EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("Не удалось получить список принтеров"));
    // A second failure leaves the entries as they were: the stored name does not get a second mark
    // or a second line.
    EXPECT_EQ(dialog.printer_items(), c.entries);
    EXPECT_TRUE(dialog.refresh_button()->isEnabled());
    EXPECT_TRUE(dialog.test_print_button()->isEnabled());
    EXPECT_TRUE(dialog.printer_select()->isEnabled());
    EXPECT_TRUE(dialog.size_select()->isEnabled());
    EXPECT_TRUE(dialog.status_shows_failure()) << "it stays until the next action";
  }
}

// Shows what each line of the list means for the stored setting. The host has no worker pool, so
// the stored printer is listed with its mark and the "not found" line is there to be picked.
TEST(PrintSettingsDialog, PickedPrintersAreStoredWithoutTheirMarkAndConfirmed) {
  reset_settings({{"print_printer_name", "Label_Old"}});
  SettingsHostWindow host;
  SettingsPage page(&host);
  PrintSettingsDialog dialog(&page, {QStringLiteral("Label_Old")}, std::nullopt, &host);
  ASSERT_TRUE(wait_for_first_query(dialog));
  // An assertion that stops the test, since the indexes in the table below have a meaning only
  // with exactly these three entries.
  ASSERT_EQ(dialog.printer_items(), (QStringList{kDefault, QStringLiteral("Label_Old (недоступен)"), kNone}));

  // What one pick leaves behind: no stored value means printing goes to the system's default
  // printer.
  struct Pick {
    int index;
    std::optional<QString> stored;
    QString status;
  };
  const Pick picks[] = {
      {0, std::nullopt, QStringLiteral("Выбран принтер: Системный принтер по умолчанию")},
      {1, QStringLiteral("Label_Old"), QStringLiteral("Выбран принтер: Label_Old")},
      {2, std::nullopt, QStringLiteral("Выбран принтер: Системный принтер по умолчанию")},  // "not found"
      {7, std::nullopt, QStringLiteral("Выбран принтер: Системный принтер по умолчанию")},  // outside the list
  };
  // The picks run in order on one dialog and each builds on the last. Index 1 stores Label_Old, so
  // the following pick of the "not found" line must actually clear a stored name to pass.
  for (const Pick& pick : picks) {
    dialog._on_printer_changed(pick.index);
    EXPECT_EQ(page.get_selected_printer(), pick.stored) << pick.index;
    EXPECT_EQ(dialog.status_label()->text(), pick.status) << pick.index;
  }
}

// "Обновить список" while the dialog's own first query still waits on a slow spooler: the list is
// shown as being read (the line, the veil, the locked controls) at once, and the first query's
// answer ends it as a refresh; the spooler is asked once.
TEST(PrintSettingsDialog, RefreshWhileTheFirstQueryRunsShowsTheListBeingRead) {
  reset_settings();
  auto held = std::make_unique<test_support::HeldPrintSpooler>();
  // The scope takes over ownership, so this plain pointer is kept to count and release the held
  // call. It can be used as long as the scope holds the spooler.
  test_support::HeldPrintSpooler* spooler = held.get();
  SpoolerScope scope(std::move(held));
  SettingsHostWindow host(&in_process_pool);
  SettingsPage page(&host);
  PrintSettingsDialog dialog(&page, {}, std::nullopt, &host);
  host.show();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Waiting for the count to reach 1 proves that the worker is already inside the spooler call, so
  // the refresh below falls in the middle of the first query and not before it.
  ASSERT_TRUE(wait_until([&] { return dialog.printer_query_running() && spooler->enumerations() == 1; }));
  dialog.reload_printers();
  EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("Обновляю список принтеров..."));
  EXPECT_TRUE(dialog.status_label()->isVisibleTo(&dialog));
  EXPECT_TRUE(dialog.loading_overlay()->isVisible()) << "the dialog's veil";
  EXPECT_FALSE(dialog.refresh_button()->isEnabled());
  EXPECT_FALSE(dialog.test_print_button()->isEnabled());
  dialog.reload_printers();  // the button is locked; a call changes nothing
  // Until this point the spooler gives no answer, which is why the busy state above could be
  // checked without a race.
  spooler->release();
  ASSERT_TRUE(wait_until([&] { return !dialog.printer_query_running(); }, 20000));
  EXPECT_EQ(dialog.printer_items(), (QStringList{kDefault, QStringLiteral("Label_1")}));
  EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("Принтеры обновлены"));
  EXPECT_TRUE(dialog.refresh_button()->isEnabled());
  EXPECT_TRUE(dialog.test_print_button()->isEnabled());
  EXPECT_TRUE(dialog.printer_select()->isEnabled());
  // The veil has its own wait because it may still be visible for a while after the query has
  // ended.
  EXPECT_TRUE(wait_until([&] { return !dialog.loading_overlay()->isVisible(); }, 20000));
  EXPECT_EQ(spooler->enumerations(), 1) << "one question at a time";
  // Counted in the page as well as in the spooler: the refresh joined the running query and did
  // not start or queue another one.
  EXPECT_EQ(page.printer_query().started(), 1);
}

// The first part saves prepared texts directly and covers the limits; the second part types with
// key events and covers what the fields let in.
TEST(PrintSettingsDialog, CustomSizeCardChecksItsFieldsAndOnlyAValidSizeIsSaved) {
  struct Case {
    const char* width;
    const char* height;
    QString error;  // empty: saved
  };
  const QString range = QStringLiteral("Допустимо: ширина 10–200 мм, высота 10–300 мм");
  // The limits themselves are allowed: 10 x 10 and 200 x 300 are saved, while 9 and 201 for the
  // width and 9 and 301 for the height are refused. A "0" counts as entered, so it gets the range
  // text and not the one for an empty field.
  const Case cases[] = {
      {"", "40", QStringLiteral("Введите ширину и высоту")},
      {"58", "", QStringLiteral("Введите ширину и высоту")},
      {"0", "40", range},
      {"9", "40", range},
      {"201", "40", range},
      {"58", "301", range},
      {"58", "9", range},
      {"10", "10", {}},
      {"200", "300", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width) + "x" + c.height);
    // A new card for each case, because a saved one is closing. The size passed in is not written
    // into the width field; it is what selected_size() returns until another size is saved.
    CustomLabelSizeDialog card(LabelDimensions{58, 40});
    EXPECT_TRUE(card.width_field()->text().isEmpty());
    EXPECT_EQ(card.selected_size().width, 58);
    card.width_field()->setText(QString::fromLatin1(c.width));
    card.height_field()->setText(QString::fromLatin1(c.height));
    card._save();
    EXPECT_EQ(card.error_label()->text(), c.error);
    EXPECT_EQ(card.confirmed(), c.error.isEmpty());
    EXPECT_EQ(card.is_closing(), c.error.isEmpty()) << "an invalid size keeps the card open";
    if (c.error.isEmpty()) {
      // The new size is read back only after a valid save, and must be the numbers as typed.
      EXPECT_EQ(card.selected_size().width, QString::fromLatin1(c.width).toInt());
      EXPECT_EQ(card.selected_size().height, QString::fromLatin1(c.height).toInt());
    }
  }

  CustomLabelSizeDialog card(LabelDimensions{58, 40});
  card.show();
  card.width_field()->setFocus();
  // Key clicks pass through the field's own typing limits, so of "1234" only "123" remains.
  QTest::keyClicks(card.width_field(), QStringLiteral("1234"));
  EXPECT_EQ(card.width_field()->text(), QStringLiteral("123")) << "a fourth digit cannot be typed";
  card.height_field()->setFocus();
  QTest::keyClicks(card.height_field(), QStringLiteral("4a-5"));
  EXPECT_EQ(card.height_field()->text(), QStringLiteral("45")) << "digits only";
  // The fields now hold 123 and 45, both within the range, so Return can complete the save.
  QTest::keyClick(card.height_field(), Qt::Key_Return);
  EXPECT_TRUE(card.confirmed()) << "Enter saves";
}

// The size list has one line more than there are sizes: 46 entries and 47 lines, the last of which
// is an action and not a size. The test follows how that line moves when a custom size is added
// and taken away.
TEST(PrintSettingsDialog, LastSizeLineOpensTheCustomCardAndASavedSizeIsListedAndChosen) {
  reset_settings();
  SettingsHostWindow host;
  SettingsPage page(&host);
  PrintSettingsDialog dialog(&page, {}, std::nullopt, &host);
  ASSERT_EQ(dialog.size_entries().size(), 46u);
  ASSERT_EQ(dialog.size_select()->items().size(), 47);
  EXPECT_EQ(dialog.size_select()->items().last(), QStringLiteral("Свой размер…"));
  // With nothing stored, the preset at index 26 is selected.
  EXPECT_EQ(dialog.size_select()->currentIndex(), 26);

  dialog.size_select()->_select_index(5, true);  // as the list reports a pick
  // An index in the list is also the index in LABEL_SIZES(), so a change in the order of the
  // presets changes what the numbers here mean.
  EXPECT_EQ(page.get_selected_size(), LABEL_SIZES()[5]);
  EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("Выбран размер: 30 × 30 мм"));

  // One visit to the custom card: what is typed there, and the chosen size, number of entries and
  // status text expected afterwards.
  struct Step {
    const char* width;  // nullptr: "Отмена"
    const char* height;
    LabelSizeEntry chosen;
    int entries;
    std::optional<QString> status;  // no value: whatever the line showed before
  };
  // The steps depend on each other. Cancelling keeps the preset picked above and 46 entries; 70 x
  // 45 adds a custom entry, making 47; 58 x 40 matches a preset, so the custom entry goes and the
  // count is 46 again.
  const Step steps[] = {
      {nullptr, nullptr, LABEL_SIZES()[5], 46, std::nullopt},
      {"70", "45", {QStringLiteral("70 × 45 мм (свой)"), 70, 45}, 47, QStringLiteral("Выбран размер: 70 × 45 мм")},
      // A custom size equal to a preset chooses the preset and lists no custom entry.
      {"58", "40", default_label_size(), 46, QStringLiteral("Выбран размер: 58 × 40 мм")},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.width ? step.width : "cancel");
    // Remembered to show that the action line never stays selected: the list must return to this
    // index before the card has been answered.
    const int before = dialog.size_select()->currentIndex();
    // Set up before the line is picked, so that it is ready when the card appears. It fills in and
    // closes the card while the test waits below.
    TopLevelCloser<CustomLabelSizeDialog> closer([&](CustomLabelSizeDialog* card) {
      EXPECT_EQ(card->selected_size().width, page.get_selected_size().width) << "starts on the chosen size";
      if (!step.width) {
        card->cancel_button()->click();
        return;
      }
      card->width_field()->setText(QString::fromLatin1(step.width));
      card->height_field()->setText(QString::fromLatin1(step.height));
      card->save_button()->click();
    });
    // The number of entries is the index of the action line. It is 46 in the first two steps and
    // 47 in the third, when the custom entry sits in front of it.
    dialog.size_select()->_select_index(static_cast<int>(dialog.size_entries().size()), true);
    EXPECT_EQ(dialog.size_select()->currentIndex(), before) << "the chosen size shows again at once";
    // One handled card and no callbacks left mean that the card's result has been processed. The
    // chosen size gets its own wait, as it may reach the page later.
    ASSERT_TRUE(wait_until([&] { return closer.handled == 1 && dialog.pending_callbacks() == 0; }, 10000));
    ASSERT_TRUE(wait_until([&] { return page.get_selected_size() == step.chosen; }, 10000));
    EXPECT_EQ(static_cast<int>(dialog.size_entries().size()), step.entries);
    // The control shows the entry's full name, including the mark for a custom size, while the
    // status line gives the measurements without it.
    EXPECT_EQ(dialog.size_select()->currentText(), step.chosen.name);
    if (step.status) {
      EXPECT_EQ(dialog.status_label()->text(), *step.status);
    }
  }
}

// A pick is stored immediately, but the question about restarting is put off, so a second pick
// made in the meantime replaces the first. The scale in effect does not change during the whole
// test.
TEST(PrintSettingsDialog, ScalePicksStoreAtOnceAndOnlyTheLastPickOfAnotherScaleAsksToRestart) {
  reset_settings();
  // Fixes the scale in effect at 100%, whatever the environment of the test run says. It has to be
  // set before the page is created.
  test_support::set_env("QT_SCALE_FACTOR", QStringLiteral("1"));
  SettingsHostWindow host;
  host.show();
  SettingsPage page(&host);
  PrintSettingsDialog dialog(&page, {}, std::nullopt, &host);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_TRUE(wait_for_first_query(dialog));
  EXPECT_EQ(dialog.scale_select()->items().first(), QStringLiteral("50%"));
  EXPECT_EQ(dialog.scale_select()->items().last(), QStringLiteral("300%"));
  // Index 2 is 100%, the scale in effect; the picks below use 3 for 125% and 4 for 150%.
  EXPECT_EQ(dialog.scale_select()->currentIndex(), 2);

  // The scale in effect: stored, confirmed, nothing asked.
  dialog._on_scale_changed(2);
  EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("Масштаб 100% уже применён"));
  EXPECT_EQ(dialog.pending_callbacks(), 0u) << "no prompt is scheduled";

  // Collects the status text seen at the moment each prompt opens. One element therefore proves
  // both that a single prompt came up and which pick it belongs to.
  QStringList prompts;
  TopLevelCloser<ui::RestartRequiredDialog> closer([&](ui::RestartRequiredDialog* prompt) {
    prompts.append(dialog.status_label()->text());
    prompt->secondary_button()->click();  // "Скрыть"
  });
  dialog._on_scale_changed(3);
  EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("Выбран масштаб: 125%"));
  // Follows the first pick without a turn of the event loop, so the prompt for 125% cannot have
  // opened yet. If each pick asked for itself, two texts would be collected.
  dialog._on_scale_changed(4);
  EXPECT_EQ(page.selected_ui_scale(), 150);
  // Writes the settings out first, because the next check reads the file and not the values in
  // memory.
  config::settings().sync();
  EXPECT_TRUE(test_support::settings_file_text().contains("application_ui_scale=150"));
  ASSERT_TRUE(wait_until(
      [&] { return dialog.status_label()->text() == QStringLiteral("Масштаб 150% применится после перезапуска"); },
      10000));
  // Waits until no prompt is open or due, so a late second one would still be collected before the
  // list is compared.
  ASSERT_TRUE(wait_until([&] { return dialog.pending_callbacks() == 0 && !dialog.restart_prompt_active(); }));
  EXPECT_EQ(prompts, QStringList{QStringLiteral("Выбран масштаб: 150%")}) << "one prompt, for the second pick";
  EXPECT_EQ(page.applied_ui_scale(), 100) << "the scale in effect stays until the next start";
  // The environment belongs to the whole process, so the value set above must not remain for the
  // tests that run later.
  test_support::set_env("QT_SCALE_FACTOR", QString());
}

// A confirmed restart prompt closes the dialog and, 180 ms after, starts one new instance and
// ends this one once.
TEST(PrintSettingsDialog, AConfirmedRestartClosesTheDialogAndQuitsOnce) {
  reset_settings();
  test_support::set_env("QT_SCALE_FACTOR", QStringLiteral("1"));
  SettingsHostWindow host;
  host.show();
  // Both counters are declared before the page, whose callbacks refer to them, so they outlive it.
  int starts = 0;
  int quits = 0;
  // The callbacks stand in for starting a program and for ending this one, so a confirmed restart
  // can run to its end inside the test. Returning true reports that the new instance was started.
  SettingsPage page(&host, {nullptr,
                            [&](const QString&, const QStringList&, const QString&, const QProcessEnvironment&) {
                              ++starts;
                              return true;
                            },
                            [&] { ++quits; }});
  PrintSettingsDialog dialog(&page, {}, std::nullopt, &host);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_TRUE(wait_for_first_query(dialog));

  QElapsedTimer since_confirm;
  TopLevelCloser<ui::RestartRequiredDialog> closer([&](ui::RestartRequiredDialog* prompt) {
    // The clock starts before the click, so the measured time includes the whole delay and the
    // lower bound below cannot fail by a late start of the measurement.
    since_confirm.start();
    prompt->primary_button()->click();  // "Перезапустить"
  });
  // Index 3 is 125%, different from the 100% in effect; picking the current scale would open no
  // prompt.
  dialog._on_scale_changed(3);
  ASSERT_TRUE(wait_until([&] { return quits > 0; }, 20000));
  EXPECT_GE(since_confirm.elapsed(), 180) << "the restart waits 180 ms for the close";
  EXPECT_TRUE(dialog.is_closing()) << "the dialog closes on the confirmation";
  // The host's flag tells a real exit from an ordinary close of its window, so checking only that
  // the window is hidden would not be enough.
  EXPECT_TRUE(host.allow_close) << "the window's close is a real exit";
  EXPECT_FALSE(host.isVisible()) << "the window was closed";
  // Nothing due later starts or quits a second time.
  ASSERT_TRUE(test_support::run_timers_due_within(500));
  EXPECT_EQ(closer.handled, 1);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(quits, 1);
  test_support::set_env("QT_SCALE_FACTOR", QString());
}

// A refused start-at-logon change says what would help: administrator rights where the system
// can register the program, and that it cannot where it has no task scheduler (this system).
TEST(PrintSettingsDialog, ARefusedStartAtLogonChangeSaysWhatWouldHelp) {
  test_support::GatedLogonRegistration refusing_windows;
  refusing_windows.refuse_writes = true;
  struct Case {
    const char* name;
    platform::LogonRegistration* registration;  // nullptr: this system's
    QString message;
  };
  // Both cases end in the same alert title, so the message is what tells the operator whether
  // another attempt can help.
  const Case cases[] = {
      {"a system without start at logon", nullptr, QStringLiteral("Автозапуск поддерживается только в Windows")},
      {"Windows refusing the registration", &refusing_windows,
       QStringLiteral("Запустите программу от имени администратора и повторите действие.")},
  };
  for (const Case& c : cases) {
    reset_settings();
    SettingsHostWindow host;
    host.show();
    SettingsPage page(&host, {c.registration, {}});
    PrintSettingsDialog dialog(&page, {}, std::nullopt, &host);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog)) << c.name;
    // The page first asks for the current state. The change must come after that, or the wait
    // further down could end on the first query and not on the change.
    ASSERT_TRUE(wait_until([&] { return !page.startup_change_pending(); }, 20000)) << c.name;
    QString title;
    QString message;
    // The texts are copied while the alert is open, then the alert is rejected so that the wait
    // below can go on.
    TopLevelCloser<ui::ErrorDialog> closer([&](ui::ErrorDialog* alert) {
      title = alert->title_label()->text();
      message = alert->shown_message();
      alert->reject();
    });
    dialog.startup_check()->setChecked(true);  // a click
    ASSERT_TRUE(wait_until([&] { return closer.handled == 1 && !page.startup_change_pending(); }, 20000)) << c.name;
    EXPECT_EQ(title, QStringLiteral("Не удалось изменить автозапуск")) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    EXPECT_FALSE(page.startup_enabled()) << c.name;
    // The box is put back to match the page's state, possibly a little after the alert is gone, so
    // it is waited for and not read once.
    ASSERT_TRUE(wait_until([&] { return !dialog.startup_check()->isChecked(); })) << c.name << ": the box goes back";
  }
}

// Goes through the three actions that confirm in the status line. Start at logon is the slow one:
// its box shows a cached state, is locked while a request runs, and takes over the controller's
// answer.
TEST(PrintSettingsDialog, AutoprintAndTestPrintConfirmAndStartAtLogonFollowsTheController) {
  reset_settings({{"autoprint_on_startup", true}});
  SettingsHostWindow host;
  // The closed gate holds back the first answer. The task is registered while the cached state
  // says it is not, so the box changing to checked proves that the answer was applied.
  test_support::GatedLogonRegistration registration(false);
  registration.task = true;
  SettingsPage page(&host, {&registration, {}});
  PrintSettingsDialog dialog(&page, {}, std::nullopt, &host);
  EXPECT_TRUE(dialog.autoprint_check()->isChecked());
  EXPECT_FALSE(dialog.startup_check()->isChecked()) << "the cached state while the query runs";
  // The lock makes the box ignore the mouse without disabling it. Calls to setChecked() still
  // work, which is how the test makes its clicks.
  EXPECT_TRUE(dialog.startup_check()->testAttribute(Qt::WA_TransparentForMouseEvents));

  registration.open_gate();
  ASSERT_TRUE(wait_until([&] { return dialog.startup_check()->isChecked(); }, 20000));
  EXPECT_FALSE(dialog.startup_check()->testAttribute(Qt::WA_TransparentForMouseEvents));

  dialog._on_autoprint_toggled(false);
  EXPECT_FALSE(page.get_autoprint_on_startup());
  EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("Автопечать не будет включаться при запуске"));

  // The dialog does not print by itself: the button makes the page emit a signal, and the sending
  // text is shown at the click, before any outcome is known.
  QSignalSpy test_print(&page, &SettingsPage::testPrintRequested);
  dialog.test_print_button()->click();
  EXPECT_EQ(test_print.count(), 1);
  EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("Отправляю пробную этикетку..."));

  dialog.startup_check()->setChecked(false);  // a click
  // Checked straight after the click, before the event loop runs, so the lock has to be set
  // together with the request; a second click could otherwise overtake the first.
  EXPECT_TRUE(dialog.startup_check()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "locked until the outcome";
  ASSERT_TRUE(
      wait_until([&] { return dialog.status_label()->text() == QStringLiteral("Автозапуск выключен"); }, 20000));
  // Success leaves the box as the operator set it and unlocks it, unlike a refused change, which
  // puts it back.
  EXPECT_FALSE(dialog.startup_check()->isChecked());
  EXPECT_FALSE(dialog.startup_check()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Whether the status line is drawn in the error colour: a pixel of its text is red.
bool drawn_in_error_colour(QLabel* line) {
  // Looks at the line as it is really painted, so a wrong palette or style shows up and not just a
  // wrong flag. A line without any size gives an empty image and therefore false.
  const QImage shot = line->grab().toImage();
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      // Red must be strong and the other two channels weak. A pixel of 220, 40, 40 counts; white
      // fails on green and blue, black fails on red. Softened edges of letters may fail too, but
      // one pixel is enough.
      if (c.red() > 200 && c.green() < 140 && c.blue() < 140) return true;
    }
  }
  return false;
}

// The test label's outcome replaces the sending text while the dialog is open. A printed label
// stands its own time (the sending text's timer, due earlier, leaves it) in the line's usual
// colour; a failure is drawn in the error colour and stays, whatever timers fire, until the
// operator's next action in the dialog. The hidden prebuilt copy shows nothing.
TEST(PrintSettingsDialog, TheTestLabelsOutcomeShowsWhileTheDialogIsOpen) {
  reset_settings();
  SettingsHostWindow host;
  test_support::GatedLogonRegistration registration;
  SettingsPage page(&host, {&registration, {}});
  // Two dialogs share one page and both could react to its signal. This one is never shown, so its
  // line has to stay empty.
  PrintSettingsDialog prebuilt(&page, {}, std::nullopt, &host);
  PrintSettingsDialog dialog(&page, {}, std::nullopt, &host);
  host.show();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QString printed = QStringLiteral("Ячейка 123 напечатана");
  const QString failure = QStringLiteral("Не удалось напечатать 123. Проверьте принтер.");
  // Success comes first because its text disappears by itself, which leaves an empty line for the
  // failure case.
  for (const bool failed : {false, true}) {
    const QString& outcome = failed ? failure : printed;
    SCOPED_TRACE(outcome.toStdString());
    dialog.test_print_button()->click();
    ASSERT_EQ(dialog.status_label()->text(), QStringLiteral("Отправляю пробную этикетку..."));
    EXPECT_FALSE(drawn_in_error_colour(dialog.status_label()));
    // The test emits the outcome itself, so its moment is known: the sending text's timer is still
    // running. The second argument says whether printing failed.
    emit page.testPrintFinished(outcome, failed);
    EXPECT_EQ(dialog.status_label()->text(), outcome);
    EXPECT_TRUE(dialog.status_label()->isVisibleTo(&dialog));
    EXPECT_EQ(drawn_in_error_colour(dialog.status_label()), failed);
    EXPECT_TRUE(prebuilt.status_label()->text().isEmpty());
    // Long enough for the sending text's timer to fire, yet short enough for a printed label's own
    // text to remain.
    ASSERT_TRUE(test_support::run_timers_due_within(1500));
    EXPECT_EQ(dialog.status_label()->text(), outcome) << "the sending text's timer took the outcome away";
    if (!failed) {
      // A success ends by itself; the rest of the loop is about a failure, which does not.
      ASSERT_TRUE(wait_until([&] { return dialog.status_label()->text().isEmpty(); }, 20000));
      continue;
    }
    // Well past every confirmation's time (the longest is 2.6 s, on a coarse timer).
    ASSERT_TRUE(test_support::run_timers_due_within(4000));
    EXPECT_EQ(dialog.status_label()->text(), failure) << "a failure waits for the next action";
    EXPECT_TRUE(drawn_in_error_colour(dialog.status_label()));
    // Any action that writes a new text ends the failure. The colour has to be reset with it, or a
    // plain confirmation would look like an error.
    dialog._on_autoprint_toggled(false);
    EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("Автопечать не будет включаться при запуске"));
    EXPECT_FALSE(drawn_in_error_colour(dialog.status_label())) << "the next text in the usual colour";
  }
}

// A list refresh whose printer query timed out, and a test label that failed right after a
// refresh, are failures: both are drawn in the error colour and stay, whatever timers fire (the
// refresh's end among them), until the operator's next action in the dialog.
TEST(PrintSettingsDialog, AFailedListAndALabelFailedAfterARefreshStayUntilTheNextAction) {
  reset_settings();
  auto held = std::make_unique<test_support::HeldPrintSpooler>();
  test_support::HeldPrintSpooler* spooler = held.get();
  SpoolerScope scope(std::move(held));
  SettingsHostWindow host(&in_process_pool);
  SettingsPage::Options options;
  // A short limit lets the held query end as a failure after 300 ms, so the test does not wait for
  // the page's usual timeout.
  options.printer_query_timeout_ms = 300;
  SettingsPage page(&host, options);
  PrintSettingsDialog dialog(&page, {}, std::nullopt, &host);
  host.show();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The dialog's own query is now stuck in the spooler. The refresh below joins it and so gets its
  // timeout as a reported failure.
  ASSERT_TRUE(wait_until([&] { return dialog.printer_query_running() && spooler->enumerations() == 1; }));
  const QString list_failure = QStringLiteral("Не удалось получить список принтеров");
  const QString label_failure = QStringLiteral("Не удалось напечатать 123. Проверьте принтер.");

  dialog.reload_printers();  // the spooler hangs: the query times out
  ASSERT_TRUE(wait_until([&] { return !dialog.printer_query_running(); }, 20000));
  EXPECT_EQ(dialog.status_label()->text(), list_failure);
  // Well past every confirmation's time and the refresh's end (1.5 s).
  ASSERT_TRUE(test_support::run_timers_due_within(3000));
  EXPECT_EQ(dialog.status_label()->text(), list_failure) << "a failure waits for the next action";
  EXPECT_TRUE(drawn_in_error_colour(dialog.status_label()));
  EXPECT_TRUE(dialog.status_label()->isVisibleTo(&dialog));
  // Stands for the operator's next action, which replaces the failure text and its colour.
  dialog._on_autoprint_toggled(true);
  EXPECT_FALSE(drawn_in_error_colour(dialog.status_label())) << "the next text in the usual colour";

  spooler->release();
  // The timeout ended the dialog's wait but not the call inside the spooler. That call has to
  // finish first, so that the next refresh starts a query of its own and gets a list.
  ASSERT_TRUE(wait_until([&] { return !page.printer_query().in_flight(); }, 20000));
  dialog.reload_printers();
  ASSERT_TRUE(wait_until([&] { return !dialog.printer_query_running(); }, 20000));
  ASSERT_EQ(dialog.status_label()->text(), QStringLiteral("Принтеры обновлены"));
  // Clicked right after the successful refresh, while the end of that refresh is still due. That
  // timer must leave a text which is no longer its own.
  dialog.test_print_button()->click();
  emit page.testPrintFinished(label_failure, true);
  // Three seconds pass the refresh's end at 1.5 s, so a timer that cleared the line without
  // checking what it shows would be caught here.
  ASSERT_TRUE(test_support::run_timers_due_within(3000));
  EXPECT_EQ(dialog.status_label()->text(), label_failure) << "the refresh's end took the failure away";
  EXPECT_TRUE(drawn_in_error_colour(dialog.status_label()));
}

}  // namespace
}  // namespace velkano::print_settings
