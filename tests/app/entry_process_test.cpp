// The program's executable as a whole: a second start, a stale claim and the print worker's mode,
// each in a private temporary folder (where the single instance's segment and channel live on
// this system), so nothing meets the developer's own instance or another test.
#include "app/shell/single_instance.h"
#include "tests/support/fixture_db.h"
#include "tests/support/wait.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

using velkano::shell::ACTIVATION_CHANNEL_NAME;
using velkano::shell::SINGLE_INSTANCE_MEMORY_KEY;
using velkano::test_support::wait_for_output;

// A start of the sanitizer build on a loaded machine may take many seconds.
constexpr int kStartWaitMs = 90000;

struct Entry : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    QDir(root.path()).mkpath(QStringLiteral("home"));
    QDir(root.path()).mkpath(QStringLiteral("tmp"));
    database = root.filePath(QStringLiteral("wb_dudov_db.sqlite"));
    velkano::test_support::FixtureDb fixture(database);
    fixture.populate();
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("home/.config")));
    env.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No session bus for the program: Qt's accessibility bridge could block its start on one.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.insert(QStringLiteral("WB_DUDOV_DB_PATH"), database);
    return env;
  }

  void start(QProcess& process, const QString& program, const QStringList& args = {},
             const QString& tmpdir = {}) const {
    QProcessEnvironment env = environment();
    if (!tmpdir.isEmpty()) env.insert(QStringLiteral("TMPDIR"), tmpdir);
    process.setProcessEnvironment(env);
    process.start(program, args);
    ASSERT_TRUE(process.waitForStarted());
  }

  // Holds the program's own claim names in this test's temporary folder.
  void start_holder(QProcess& holder, const QString& tmpdir = {}) const {
    start(holder, QStringLiteral(VELKANO_INSTANCE_PROBE),
          {QString::fromLatin1(SINGLE_INSTANCE_MEMORY_KEY), QString::fromLatin1(ACTIVATION_CHANNEL_NAME)}, tmpdir);
    ASSERT_TRUE(wait_for_output(holder, "claimed"));
  }

  // A killed process leaves its segment in the system; claiming and releasing it with the same
  // temporary folder removes it.
  void TearDown() override {
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", root.filePath(QStringLiteral("tmp")).toUtf8());
    {
      velkano::shell::SingleInstance cleanup(nullptr);
      if (cleanup.claim()) cleanup.release();
    }
    qputenv("TMPDIR", saved);
  }

  static void end(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
    }
  }

  QTemporaryDir root;
  QString database;
};

TEST_F(Entry, ASecondStartSendsActivateToTheRunningInstanceAndExitsZero) {
  QProcess holder;
  start_holder(holder);

  QProcess second;
  start(second, QStringLiteral(VELKANO_EXECUTABLE));
  ASSERT_TRUE(second.waitForFinished(kStartWaitMs));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(wait_for_output(holder, "activated"));
  end(holder);
}

TEST_F(Entry, AClaimLeftByAKilledInstanceDoesNotBlockTheNextStart) {
  QProcess killed;
  start_holder(killed);
  killed.kill();  // SIGKILL: the segment and the channel's socket file stay behind
  ASSERT_TRUE(killed.waitForFinished());

  const QString channel = root.filePath(QStringLiteral("tmp/")) + QString::fromLatin1(ACTIVATION_CHANNEL_NAME);
  const QDateTime stale = QFileInfo(channel).fileTime(QFileDevice::FileModificationTime);
  ASSERT_TRUE(stale.isValid()) << "the killed holder's channel stays behind";

  QProcess first;
  start(first, QStringLiteral(VELKANO_EXECUTABLE));
  // It has taken over once it listens on a channel of its own.
  ASSERT_TRUE(velkano::test_support::wait_until(
      [&] {
        const QDateTime made = QFileInfo(channel).fileTime(QFileDevice::FileModificationTime);
        return (made.isValid() && made > stale) || first.state() == QProcess::NotRunning;
      },
      kStartWaitMs));
  EXPECT_EQ(first.state(), QProcess::Running) << "the program runs: " << first.readAllStandardError().toStdString();

  // It holds the claim and listens: a further start hands over to it.
  QProcess second;
  start(second, QStringLiteral(VELKANO_EXECUTABLE));
  ASSERT_TRUE(second.waitForFinished(kStartWaitMs));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  end(first);
}

// The System V segment of the claim made under `tmpdir`: Qt names it by a key file there.
int claim_segment(const QString& tmpdir) {
  const QStringList files = QDir(tmpdir).entryList({QStringLiteral("qipc_sharedmemory_*")}, QDir::Files);
  if (files.size() != 1) return -1;
  const key_t key = ::ftok(QFile::encodeName(QDir(tmpdir).filePath(files[0])).constData(), 'Q');
  return key == -1 ? -1 : ::shmget(key, 0, 0);
}

bool segment_exists(int id) {
  struct shmid_ds status {};
  return ::shmctl(id, IPC_STAT, &status) == 0;
}

TEST_F(Entry, AStartRemovesTheClaimsThatKilledInstancesLeftBehind) {
  // Killed where its temporary folder was then removed (a private TMPDIR): no name finds it.
  auto elsewhere = std::make_unique<QTemporaryDir>();
  QProcess killed_elsewhere;
  start_holder(killed_elsewhere, elsewhere->path());
  const int orphan = claim_segment(elsewhere->path());
  ASSERT_GE(orphan, 0);
  killed_elsewhere.kill();
  ASSERT_TRUE(killed_elsewhere.waitForFinished());
  elsewhere.reset();
  ASSERT_TRUE(segment_exists(orphan)) << "a killed claim stays in the system";

  // Killed in the same folder: the next start takes its claim over.
  QProcess killed_here;
  start_holder(killed_here);
  const int taken_over = claim_segment(root.filePath(QStringLiteral("tmp")));
  ASSERT_GE(taken_over, 0);
  killed_here.kill();
  ASSERT_TRUE(killed_here.waitForFinished());

  QProcess first;
  start(first, QStringLiteral(VELKANO_EXECUTABLE));
  const QString channel = root.filePath(QStringLiteral("tmp/") + QLatin1String(ACTIVATION_CHANNEL_NAME));
  // The program listens on its channel once its claim is made.
  ASSERT_TRUE(velkano::test_support::wait_until(
      [&] {
        QLocalSocket probe;
        probe.connectToServer(channel);
        return probe.waitForConnected(200);
      },
      20000))
      << first.readAllStandardError().toStdString();
  EXPECT_FALSE(segment_exists(taken_over)) << "the claim taken over is gone";
  EXPECT_FALSE(segment_exists(orphan)) << "the claim nothing could find is gone";
  EXPECT_TRUE(segment_exists(claim_segment(root.filePath(QStringLiteral("tmp"))))) << "its own claim stays";
  end(first);
}

TEST_F(Entry, ThePrintWorkersModeRunsTheWorkerEvenBesideARunningInstance) {
  // A second start would hand over and exit with 0; the print worker never meets the claim and
  // ends with its own code (1: this job is not in a private job folder).
  QProcess holder;
  start_holder(holder);
  QProcess worker;
  start(worker, QStringLiteral(VELKANO_EXECUTABLE), {QStringLiteral("--wb-print-worker"), root.filePath("job.json")});
  ASSERT_TRUE(worker.waitForFinished(60000));
  EXPECT_EQ(worker.exitCode(), 1);
  EXPECT_TRUE(worker.readAllStandardError().contains(
      "Velkano print worker: the print job is not in a private vlk_print_ folder"));
  end(holder);
}

TEST_F(Entry, TheFirstInstanceSweepsPrintJobFoldersThatEarlierRunsLeft) {
  const QDir tmp(root.filePath(QStringLiteral("tmp")));
  ASSERT_TRUE(tmp.mkpath(QStringLiteral("vlk_print_stale1/sub")));
  ASSERT_TRUE(tmp.mkpath(QStringLiteral("other_folder")));
  QProcess first;
  start(first, QStringLiteral(VELKANO_EXECUTABLE));
  EXPECT_TRUE(
      velkano::test_support::wait_until([&] { return !tmp.exists(QStringLiteral("vlk_print_stale1")); }, 60000));
  EXPECT_TRUE(tmp.exists(QStringLiteral("other_folder")));
  end(first);
}

}  // namespace
