#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

namespace {

// An exchange still waiting for its answer when the application object ends must not keep the
// process alive: Qt delivers no event after that point, so the exchange would wait for good and
// the process would never exit.
TEST(ExchangeAtExit, AnExchangeStillWaitingWhenTheApplicationEndsIsStoppedAndTheProcessEnds) {
  QProcess probe;
  // What the stopped exchange's network thread hands to deleteLater is never freed, since no
  // event is delivered any more: the leak checker of a sanitizer build would fail the probe.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
  env.insert(QStringLiteral("ASAN_OPTIONS"),
             (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
  probe.setProcessEnvironment(env);
  probe.start(QStringLiteral(VELKANO_EXCHANGE_EXIT_PROBE), {});
  ASSERT_TRUE(probe.waitForStarted(30000));
  // The exchange's own limit is an hour: ending at all shows that it was stopped.
  const bool ended = probe.waitForFinished(120000);
  if (!ended) probe.kill();
  ASSERT_TRUE(ended) << "the process hung as it ended";
  EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(probe.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("программа завершает работу"));
}

}  // namespace
