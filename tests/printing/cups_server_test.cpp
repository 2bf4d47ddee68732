// The private CUPS scheduler of the printing tests: queues reach the system spooler layer, and a
// raw job reaches the queue's printer byte for byte.
#include "app/platform/print_spooler.h"
#include "tests/support/cups_server.h"

#include <cups/cups.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace velkano {
namespace {

using namespace std::chrono_literals;
using test_support::PrivateCupsServer;

// Sends `bytes` as one raw job to `queue` through libcups; the job id, 0 on failure.
int print_raw(const char* queue, const QByteArray& bytes) {
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue, "test", 0, nullptr);
  if (job <= 0) return 0;
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue, job, "label", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) return 0;
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.constData(), static_cast<size_t>(bytes.size())) !=
      HTTP_STATUS_CONTINUE) {
    return 0;
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue) != IPP_STATUS_OK) return 0;
  return job;
}

TEST(PrivateCupsServer, QueuesAndDefaultReachTheSystemSpoolerAndRawJobsArriveUnchanged) {
  PrivateCupsServer cups;
  QString error;
  ASSERT_TRUE(cups.start(&error)) << error.toStdString();
  ASSERT_TRUE(cups.add_raw_queue(QStringLiteral("Label_A"), &error)) << error.toStdString();
  ASSERT_TRUE(cups.add_raw_queue(QStringLiteral("Label_B"), &error)) << error.toStdString();
  ASSERT_TRUE(cups.set_default(QStringLiteral("Label_B")));
  EXPECT_EQ(qgetenv("CUPS_SERVER"), cups.server().toUtf8());

  auto spooler = platform::create_system_print_spooler();
  std::vector<std::string> names = spooler->enumerate_printers();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Label_A", "Label_B"}));
  EXPECT_EQ(spooler->default_printer(), std::optional<std::string>("Label_B"));
  // A raw queue's make and model is the scheduler's own text for a printer without a driver.
  const std::optional<std::string> driver = spooler->driver_name("Label_A");
  ASSERT_TRUE(driver.has_value());
  EXPECT_NE(driver->find("Raw"), std::string::npos) << *driver;
  EXPECT_EQ(spooler->driver_name("Label_A/instance"), driver) << "an instance has its printer's driver";
  EXPECT_EQ(spooler->driver_name("No_Such_Printer"), std::nullopt);

  // Every byte value, a NUL among them, and two jobs in order: each is returned once.
  QByteArray first;
  for (int i = 0; i < 256; ++i) first.append(static_cast<char>(i));
  first += QByteArray("^XA^FO20,20^FDcell 17^FS^XZ\r\n");
  const QByteArray second("SIZE 58 mm,40 mm\r\nPRINT 1\r\n");
  ASSERT_GT(print_raw("Label_A", first), 0) << cupsLastErrorString();
  EXPECT_EQ(cups.wait_for_job(QStringLiteral("Label_A"), 60s), first);
  ASSERT_GT(print_raw("Label_A", second), 0) << cupsLastErrorString();
  EXPECT_EQ(cups.wait_for_job(QStringLiteral("Label_A"), 60s), second);
  EXPECT_EQ(cups.job_count(QStringLiteral("Label_A")), 2);
  EXPECT_EQ(cups.job_count(QStringLiteral("Label_B")), 0);

  // A removed queue is gone from the spooler's list.
  ASSERT_TRUE(cups.remove_queue(QStringLiteral("Label_A"), &error)) << error.toStdString();
  EXPECT_EQ(spooler->enumerate_printers(), (std::vector<std::string>{"Label_B"}));
}

TEST(PrivateCupsServer, NoJobIsAnEmptyAnswerAfterTheTimeout) {
  PrivateCupsServer cups;
  QString error;
  ASSERT_TRUE(cups.start(&error)) << error.toStdString();
  ASSERT_TRUE(cups.add_raw_queue(QStringLiteral("Idle"), &error)) << error.toStdString();
  EXPECT_TRUE(cups.wait_for_job(QStringLiteral("Idle"), 200ms).isEmpty());
  EXPECT_TRUE(cups.wait_for_job(QStringLiteral("Unknown"), 200ms).isEmpty());
}

}  // namespace
}  // namespace velkano
