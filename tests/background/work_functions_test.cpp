/*
 * Checks how the printer list is cleaned and how it travels through an in-process pool, with a
 * fake spooler in place of the system's. The list is read either from a spooler passed in or from
 * one installed for the whole process. Tests that install one must put nullptr back at the end,
 * since the setting outlives the test.
 */
#include "app/services/background/in_process_pool.h"
#include "app/services/background/work_functions.h"
#include "tests/support/fake_print_spooler.h"
#include "tests/support/pool_test_support.h"

#include <gtest/gtest.h>

namespace velkano::background {
namespace {

using test_support::FakePrintSpooler;

// In the second case seven reported names become three: trimming makes the two spellings of the
// office printer equal, blanks go, and the first occurrence sets the position.
TEST(QueryPrinterNames, TrimsDropsBlanksAndRepeatsInSpoolerOrder) {
  struct Case {
    std::vector<std::string> reported;
    QStringList listed;
  };
  const Case cases[] = {
      {{}, {}},
      {{"XP-365B", "  Офисный принтер ", "XP-365B", "", "   ", "Офисный принтер", "PDF"},
       {QStringLiteral("XP-365B"), QStringLiteral("Офисный принтер"), QStringLiteral("PDF")}},
      {{"\\\\server\\Label", "\\\\server\\Label"}, {QStringLiteral("\\\\server\\Label")}},
  };
  for (const Case& c : cases) {
    FakePrintSpooler spooler;
    spooler.printers = c.reported;
    EXPECT_EQ(query_printer_names(spooler), c.listed);
  }
}

TEST(QueryPrinterNames, PassesASpoolerFailureOn) {
  auto fake = std::make_unique<FakePrintSpooler>();
  fake->failure = "Служба печати недоступна";
  platform::set_print_spooler(std::move(fake));
  // The call without an argument uses the installed fake, so its error is thrown directly to the
  // caller.
  EXPECT_THROW(query_printer_names(), platform::SpoolerError);

  // In a pool the failure arrives through the future.
  InProcessWorkerPool pool(1);
  const WorkFuture future = pool.submit(query_printer_names_item());
  ASSERT_TRUE(test_support::wait_for(future));
  ASSERT_TRUE(future.failed());
  EXPECT_EQ(future.error()->kind, WorkErrorKind::Failed);
  EXPECT_EQ(future.error()->message, QStringLiteral("Служба печати недоступна"));
  platform::set_print_spooler(nullptr);
}

TEST(QueryPrinterNames, ArrivesAsTextsThroughAPool) {
  auto fake = std::make_unique<FakePrintSpooler>();
  fake->printers = {"B", "A", "B"};
  platform::set_print_spooler(std::move(fake));
  InProcessWorkerPool pool(1);
  const WorkFuture future = pool.submit(query_printer_names_item());
  ASSERT_TRUE(test_support::wait_for(future));
  ASSERT_FALSE(future.failed());
  // The order B, A also shows that the names are not sorted.
  EXPECT_EQ(*future.value<QStringList>(), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
  platform::set_print_spooler(nullptr);
}

}  // namespace
}  // namespace velkano::background
