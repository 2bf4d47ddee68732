// The printer list of the settings dialog against a private CUPS scheduler, enumerated by the
// program's own executable as a worker process, as in the running program.
#include "app/features/settings/print_settings_dialog.h"
#include "app/features/settings/settings_page.h"
#include "app/platform/print_spooler.h"
#include "app/services/background/process_pool.h"
#include "app/ui/widgets/controls/dropdown.h"
#include "app/ui/widgets/controls/filled_select.h"
#include "tests/printing/settings_test_support.h"
#include "tests/support/cups_server.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace velkano::print_settings {
namespace {

using test_support::PrivateCupsServer;
using test_support::reset_settings;
using test_support::SettingsHostWindow;
using test_support::wait_until;

const QString kDefault = QString::fromUtf8(DEFAULT_PRINTER_LABEL);

// Handed to the host window as its pool factory. The pool runs the executable named by the build's
// macro, with a single worker, so the printer list crosses a process boundary before it reaches
// the dialog.
std::unique_ptr<background::WorkerPool> program_worker_pool() {
  background::ProcessPoolOptions options;
  options.program = QStringLiteral(VELKANO_EXECUTABLE);
  options.size = 1;
  return std::make_unique<background::ProcessWorkerPool>(options);
}

// Runs three stored values against the same three queues. The scheduler's default, Label_B,
// differs from all of the stored names, so a mix-up between the stored printer and the system
// default would show.
TEST(PrintSettingsWithCups, PrinterListComesFromTheSpoolerWithTheStoredPrinterSelectedOrMarkedMissing) {
  PrivateCupsServer cups;
  QString error;
  ASSERT_TRUE(cups.start(&error)) << error.toStdString();
  for (const char* queue : {"Label_A", "Label_B", "Office"}) {
    ASSERT_TRUE(cups.add_raw_queue(QString::fromLatin1(queue), &error)) << error.toStdString();
  }
  ASSERT_TRUE(cups.set_default(QStringLiteral("Label_B")));

  struct Case {
    const char* name;
    const char* stored;  // "" for nothing stored
    QStringList entries;
    int selected;
    // No value stands for the system's default printer; a name is passed on even when the spooler
    // no longer lists it.
    std::optional<QString> printer;  // what printing asks for
  };
  const QStringList installed{QStringLiteral("Label_A"), QStringLiteral("Label_B"), QStringLiteral("Office")};
  // The default entry is at 0, so Office, the third queue, is at 3. A missing printer is inserted
  // right behind the default entry: Label_Gone is at 1 and the list grows from four entries to
  // five.
  const Case cases[] = {
      {"nothing stored: the system's default printer", "", QStringList{kDefault} + installed, 0, std::nullopt},
      {"a stored printer that exists", "Office", QStringList{kDefault} + installed, 3, QStringLiteral("Office")},
      {"a stored printer that no longer exists", "Label_Gone",
       QStringList{kDefault, QStringLiteral("Label_Gone (недоступен)")} + installed, 1, QStringLiteral("Label_Gone")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored name has to be in the settings before the page is built, since the page and its
    // prebuilt dialog start from it.
    reset_settings({{"print_printer_name", QString::fromLatin1(c.stored)}});
    SettingsHostWindow host(&program_worker_pool);
    SettingsPage page(&host);
    page.prewarm_dialog();  // as the main window does: the hidden copy queries by itself
    PrintSettingsDialog* dialog = page.prebuilt_dialog();
    ASSERT_NE(dialog, nullptr);
    // The entry count tells when the answer has arrived: the list has four or five entries only
    // once the three queues are in it. On a timeout the entries found so far are printed.
    ASSERT_TRUE(wait_until([&] { return dialog->printer_items().size() == c.entries.size(); }, 60000))
        << dialog->printer_items().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(dialog->printer_items(), c.entries);
    EXPECT_EQ(dialog->printer_select()->currentIndex(), c.selected);
    EXPECT_EQ(page.get_selected_printer(), c.printer) << "a missing printer stays chosen";
    // The query a dialog makes by itself reports nothing in the status line; only a requested
    // refresh does.
    EXPECT_TRUE(dialog->status_label()->text().isEmpty());
  }

  // With nothing chosen, printing goes to the spooler's default destination.
  EXPECT_EQ(platform::create_system_print_spooler()->default_printer(), std::optional<std::string>("Label_B"));
}

// Follows one open dialog through the loss of its chosen queue. The choice must stay with the name
// Label_B although its place in the list changes.
TEST(PrintSettingsWithCups, RefreshShowsAPrinterThatWentAwayAsMissing) {
  PrivateCupsServer cups;
  QString error;
  ASSERT_TRUE(cups.start(&error)) << error.toStdString();
  ASSERT_TRUE(cups.add_raw_queue(QStringLiteral("Label_A"), &error)) << error.toStdString();
  ASSERT_TRUE(cups.add_raw_queue(QStringLiteral("Label_B"), &error)) << error.toStdString();
  ASSERT_TRUE(cups.set_default(QStringLiteral("Label_A")));
  reset_settings({{"print_printer_name", "Label_B"}});

  SettingsHostWindow host(&program_worker_pool);
  SettingsPage page(&host);
  PrintSettingsDialog dialog(&page, {QStringLiteral("Label_B")}, std::nullopt, &host);
  // Waiting for the pending callbacks as well makes sure the first answer has been applied before
  // the queue is removed; otherwise the refresh below could be mixed up with the first query.
  ASSERT_TRUE(wait_until([&] { return !dialog.printer_query_running() && dialog.pending_callbacks() == 0; }, 60000));
  EXPECT_EQ(dialog.printer_items(), (QStringList{kDefault, QStringLiteral("Label_A"), QStringLiteral("Label_B")}));
  EXPECT_EQ(dialog.printer_select()->currentIndex(), 2);

  ASSERT_TRUE(cups.remove_queue(QStringLiteral("Label_B"), &error)) << error.toStdString();
  dialog.reload_printers();
  ASSERT_TRUE(wait_until([&] { return !dialog.printer_query_running(); }, 60000));
  EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("Принтеры обновлены"));
  // Label_B moves from the last place to the one behind the default entry and gets its mark, so
  // the selected index goes from 2 to 1 while the chosen printer stays the same.
  EXPECT_EQ(dialog.printer_items(),
            (QStringList{kDefault, QStringLiteral("Label_B (недоступен)"), QStringLiteral("Label_A")}));
  EXPECT_EQ(dialog.printer_select()->currentIndex(), 1);
}

// A scheduler that answers but has no queue ("No destinations added.") is an empty spooler: the
// list holds only the system's default printer and "Принтеры не найдены", and its refresh
// succeeds. A scheduler that does
// not answer is the failure, which the refresh tells in red.
TEST(PrintSettingsWithCups, AnEmptySpoolerIsAnEmptyListAndASchedulerThatDoesNotAnswerIsTheFailure) {
  PrivateCupsServer cups;
  QString error;
  ASSERT_TRUE(cups.start(&error)) << error.toStdString();
  // The placeholder entry makes the empty check meaningful: the vector becomes empty only if the
  // call returned an empty list, not because it started that way.
  std::vector<std::string> names{"not asked"};
  EXPECT_NO_THROW(names = platform::create_system_print_spooler()->enumerate_printers());
  EXPECT_TRUE(names.empty());
  reset_settings({{"print_printer_name", ""}});

  SettingsHostWindow host(&program_worker_pool);
  SettingsPage page(&host);
  PrintSettingsDialog dialog(&page, {}, std::nullopt, &host);
  // Asks for a refresh and waits until the query is over and the line has a text. It is used
  // before and after the scheduler stops, so both outcomes are read from the same dialog in the
  // same way.
  const auto refreshed = [&] {
    dialog.reload_printers();
    return wait_until([&] { return !dialog.printer_query_running() && !dialog.status_label()->text().isEmpty(); },
                      60000);
  };
  ASSERT_TRUE(refreshed());
  EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("Принтеры обновлены"));
  EXPECT_EQ(dialog.printer_items(), (QStringList{kDefault, QString::fromUtf8(NO_PRINTER_LABEL)}));

  cups.stop();
  // The spooler itself throws here, while it returned an empty list above. That difference is what
  // lets the dialog tell a failure from having no printers.
  EXPECT_THROW(platform::create_system_print_spooler()->enumerate_printers(), platform::SpoolerError);
  ASSERT_TRUE(refreshed());
  EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("Не удалось получить список принтеров"));
  // The entries are the same as after the successful refresh, so the status text is what tells the
  // two states apart.
  EXPECT_EQ(dialog.printer_items(), (QStringList{kDefault, QString::fromUtf8(NO_PRINTER_LABEL)}));
}

}  // namespace
}  // namespace velkano::print_settings
