/*
 * Checks how errors become text blocks in a journal file and, for some of them, an alert on
 * screen. The journal tests hand over an explicit path or point LOCALAPPDATA at a temporary
 * folder, then read the file back. The crash tests pass exception pointers to the handler, or
 * start a separate probe process, and count alerts through a presenter of their own. The variable,
 * the presenter and the event loop mark belong to the whole process: tests put back the first two,
 * while the mark stays set, so within one process the tests that count alerts have to run before
 * it.
 */
#include "app/services/crash_handler.h"
#include "app/services/error_logging.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velkano;
using namespace velkano::error_logging;

namespace {

// A file that cannot be opened reads as empty bytes, so a missing journal shows up as a failed
// content check in the calling test.
QByteArray read_all(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders first, because QFile creates a file but not its folder. A failed ASSERT
// here leaves only this helper; the calling test goes on.
void write_bytes(const QString& path, qint64 size, char fill) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QByteArray(size, fill));
}

}  // namespace

TEST(ErrorLogPath, UsesLocalAppDataElseHome) {
  // The first argument is used when it has text; when it is empty, the same tail is put under
  // AppData/Local of the home folder.
  EXPECT_EQ(error_log_path(QStringLiteral("/la"), QStringLiteral("/h")),
            QStringLiteral("/la/Dralvo/Velkano/logs/errors.log"));
  EXPECT_EQ(error_log_path(QString(), QStringLiteral("/h")),
            QStringLiteral("/h/AppData/Local/Dralvo/Velkano/logs/errors.log"));
}

TEST(ErrorLogBlock, HasTheFixedLineOrder) {
  // The offset is given in seconds, 3 * 3600 = 10800, and must come out as +03:00 beside the local
  // time, not converted to UTC.
  const QDateTime at(QDate(2026, 3, 5), QTime(14, 7, 9), QTimeZone(3 * 3600));
  const QString block =
      format_block({QStringLiteral("std::runtime_error"), QStringLiteral("boom"), QStringLiteral("  frame\n")}, at, 42,
                   QStringLiteral("MainThread"));
  const QStringList lines = block.split(QLatin1Char('\n'));
  // Stops the test before the indexing below could run past the end of a short list.
  ASSERT_GE(lines.size(), 6);
  // The block opens with a line break, so the first piece of the split is empty and the rule of 78
  // signs is the second.
  EXPECT_EQ(lines[0], QString());
  EXPECT_EQ(lines[1], QString(78, QLatin1Char('=')));
  EXPECT_EQ(lines[2], QStringLiteral("2026-03-05T14:07:09+03:00 pid=42 thread=MainThread"));
  EXPECT_TRUE(lines[3].contains(QStringLiteral(" frozen=false"))) << lines[3].toStdString();
  // The type and message close the block, so the frame text given as the third field cannot come
  // after them.
  EXPECT_TRUE(block.endsWith(QStringLiteral("std::runtime_error: boom\n")));

  // -(4 * 3600 + 30 * 60) is -16200 seconds. A negative offset with a half hour shows that the
  // sign is printed once and the minutes stay positive: -04:30.
  const QDateTime west(QDate(2026, 3, 5), QTime(1, 2, 3), QTimeZone(-(4 * 3600 + 30 * 60)));
  EXPECT_TRUE(
      format_block({}, west, 1, QStringLiteral("t")).contains(QStringLiteral("2026-03-05T01:02:03-04:30 pid=1")));
}

TEST(ErrorLogWrite, TwoBlocksAreSeparatedByOneEmptyLine) {
  QTemporaryDir dir;
  // The logs folder does not exist yet, so the first write has to create it.
  const QString path = dir.path() + QStringLiteral("/logs/errors.log");
  write_exception({QStringLiteral("A"), QStringLiteral("first"), {}}, path);
  write_exception({QStringLiteral("B"), QString::fromUtf8("второй"), {}}, path);
  const QString text = QString::fromUtf8(read_all(path));
  const QString rule(78, QLatin1Char('='));
  EXPECT_TRUE(text.startsWith(QLatin1Char('\n') + rule));
  // The first block ends with a line break and the second starts with one, which together leave
  // exactly one empty line between them.
  EXPECT_TRUE(text.contains(QStringLiteral("A: first\n\n") + rule));
  EXPECT_TRUE(text.endsWith(QString::fromUtf8("B: второй\n")));
  // QString::count also counts overlapping matches, so a rule of 79 signs would count twice. A
  // total of 2 therefore means two rules of exactly 78.
  EXPECT_EQ(text.count(rule), 2);
}

TEST(ErrorLogWrite, RotatesAtExactlyTwoMebibytes) {
  struct Case {
    qint64 size;
    bool rotates;
  };
  // The two sizes sit on either side of the limit: a file that has reached it is moved away before
  // the write, one byte less is still appended to.
  for (const Case c : {Case{MAX_LOG_BYTES, true}, Case{MAX_LOG_BYTES - 1, false}}) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/errors.log");
    const QString previous = dir.path() + QStringLiteral("/errors.previous.log");
    write_bytes(path, c.size, 'x');
    // Ten bytes mark the older journal. After a rotation this file has the size of the moved one,
    // so the old copy was replaced; otherwise it keeps its ten bytes.
    write_bytes(previous, 10, 'o');
    write_exception({QStringLiteral("E"), QStringLiteral("m"), {}}, path);
    const QByteArray current = read_all(path);
    if (c.rotates) {
      EXPECT_EQ(QFileInfo(previous).size(), MAX_LOG_BYTES);
      EXPECT_TRUE(current.startsWith("\n=")) << "the journal starts afresh";
      // Only the new block may be left in the current file, and that is far smaller than the
      // filler.
      EXPECT_LT(current.size(), 4096);
    } else {
      EXPECT_EQ(QFileInfo(previous).size(), 10);
      EXPECT_GT(current.size(), c.size);
      EXPECT_TRUE(current.startsWith("xxx"));
    }
  }
}

TEST(ErrorLogWrite, UnwritableFolderFailsSilently) {
  QTemporaryDir dir;
  const QString locked = dir.path() + QStringLiteral("/locked");
  // The folder has to exist before its mode is changed; with 0500 its owner can list and enter it
  // but not create anything inside.
  QDir().mkpath(locked);
  ::chmod(locked.toLocal8Bit().constData(), 0500);
  const QString path = locked + QStringLiteral("/Dralvo/Velkano/logs/errors.log");
  QString returned;
  EXPECT_NO_THROW(returned = write_exception({QStringLiteral("E"), QStringLiteral("m"), {}}, path));
  // The path comes back even though nothing was written, so a returned path is no proof that the
  // journal exists.
  EXPECT_EQ(returned, path);
  // Root ignores file modes; the check that matters is that nothing escaped.
  if (::geteuid() != 0) {
    EXPECT_FALSE(QFileInfo::exists(path));
  }
  ::chmod(locked.toLocal8Bit().constData(), 0700);

  // A path whose folder is a plain file cannot be created by anyone.
  const QString blocker = dir.path() + QStringLiteral("/file");
  write_bytes(blocker, 1, 'x');
  EXPECT_NO_THROW(
      write_exception({QStringLiteral("E"), QStringLiteral("m"), {}}, blocker + QStringLiteral("/errors.log")));
}

TEST(ErrorLogWrite, EnvironmentPathIsUsed) {
  QTemporaryDir dir;
  test_support::set_env("LOCALAPPDATA", dir.path());
  // This overload takes no path, so the journal must follow the variable set just before the call.
  const QString path = write_exception(QStringLiteral("T"), QStringLiteral("v"), QString());
  EXPECT_EQ(path, dir.path() + QStringLiteral("/Dralvo/Velkano/logs/errors.log"));
  EXPECT_TRUE(QFileInfo::exists(path));
  // The temporary folder is deleted when the test ends, so the variable must not go on pointing
  // into it.
  test_support::set_env("LOCALAPPDATA", {});
}

TEST(CrashProbe, EscapingSlotAndPoolTaskEachWriteOneBlock) {
  for (const char* mode : {"slot", "pool"}) {
    QTemporaryDir dir;
    // A child process keeps the escaped exception and the handler's state out of the test program.
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable changes only in the child's copy of the environment; this process keeps its own
    // value.
    env.insert(QStringLiteral("LOCALAPPDATA"), dir.path());
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(VELKANO_CRASH_PROBE), {QString::fromLatin1(mode)});
    // A probe that hangs fails the test after 30 seconds instead of blocking the whole run.
    ASSERT_TRUE(probe.waitForFinished(30000));
    // Exit code 0 means the probe outlived the exception and ended in the normal way.
    EXPECT_EQ(probe.exitCode(), 0) << mode;
    const QString text = QString::fromUtf8(read_all(dir.path() + QStringLiteral("/Dralvo/Velkano/logs/errors.log")));
    EXPECT_EQ(text.count(QString(78, QLatin1Char('='))), 1) << mode;
    EXPECT_TRUE(text.contains(QStringLiteral("escaped from a"))) << mode;
    // The full report, with the stack of the throw, goes to standard output.
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("escaped from a"))) << mode;
    // The two spaces after the line break require an indented line under the heading, so a heading
    // with nothing below it fails.
    EXPECT_TRUE(out.contains(QStringLiteral("Stack (most recent call first):\n  ")))
        << mode << ": " << out.toStdString();
  }
}

TEST(CrashAlertGate, OncePerFiveSecondsPerSignatureAndNeverTwoAtOnce) {
  qint64 now = 0;
  // The gate asks this function for the time, so the test moves the clock by assigning to now and
  // never has to wait.
  crash::CrashAlertGate gate([&] { return now; });
  EXPECT_TRUE(gate.begin_alert(QStringLiteral("A"), false));
  EXPECT_FALSE(gate.begin_alert(QStringLiteral("B"), false)) << "one alert at a time";
  gate.end_alert();
  EXPECT_FALSE(gate.begin_alert(QStringLiteral("A"), false)) << "same error within 5 s";
  // B passes at the same instant at which it was refused above, so a refusal does not start the
  // five seconds for its signature.
  EXPECT_TRUE(gate.begin_alert(QStringLiteral("B"), false));
  gate.end_alert();
  // A was shown at 0: at 4999 it is still held back, at 5000 it passes. The refused try at 4999
  // must not restart the wait.
  now = 4999;
  EXPECT_FALSE(gate.begin_alert(QStringLiteral("A"), false));
  now = 5000;
  EXPECT_TRUE(gate.begin_alert(QStringLiteral("A"), false));
  gate.end_alert();
  // C is new and no other alert is open, so only the flag can be the cause of the refusal.
  EXPECT_FALSE(gate.begin_alert(QStringLiteral("C"), true)) << "deleted objects never alert";
}

TEST(CrashAlertGate, RemembersSixtyFourSignatures) {
  qint64 now = 0;
  crash::CrashAlertGate gate([&] { return now; });
  // The clock stays at 0, so no wait ever runs out. The 65th signature pushes out the first, and
  // forgetting it is the only way "0" can pass again.
  for (int i = 0; i < 65; ++i) {
    ASSERT_TRUE(gate.begin_alert(QString::number(i), false));
    gate.end_alert();
  }
  EXPECT_TRUE(gate.begin_alert(QStringLiteral("0"), false)) << "the oldest was forgotten";
  gate.end_alert();
  // Taking "0" in again may push out another old entry, but "64" is among the newest and must
  // still be held back.
  EXPECT_FALSE(gate.begin_alert(QStringLiteral("64"), false));
}

// Two places that throw the same error text (kept apart: the optimizer would fold identical twins
// into one place).
[[gnu::noipa]] std::exception_ptr thrown_at_first_place() {
  // A real throw is needed, since the throwing place is what the test compares. current_exception
  // keeps the exception object alive after the handler has ended.
  try {
    throw std::runtime_error("the same text from two places");
  } catch (...) {
    return std::current_exception();
  }
}
[[gnu::noipa]] std::exception_ptr thrown_at_second_place() {
  try {
    // Type and text must stay equal to those of the first place; otherwise the two signatures
    // would differ for another reason than the location.
    throw std::runtime_error("the same text from two places");
  } catch (...) {
    return std::current_exception();
  }
}

TEST(CrashReport, ErrorsWithOneTextFromTwoPlacesAreTwoSignatures) {
  QTemporaryDir dir;
  test_support::set_env("LOCALAPPDATA", dir.path());
  int shown = 0;
  crash::set_alert_presenter([&](const QString&, const QString&) { ++shown; });
  const error_logging::ErrorReport first = error_logging::describe_exception(thrown_at_first_place());
  const error_logging::ErrorReport second = error_logging::describe_exception(thrown_at_second_place());
  EXPECT_FALSE(first.location.isEmpty());
  EXPECT_NE(first.location, second.location);
  // The location must also be stable from throw to throw, or a repeated fault would look new and
  // raise an alert each time.
  EXPECT_EQ(error_logging::describe_exception(thrown_at_first_place()).location, first.location)
      << "one place, one location";

  crash::report_uncaught_exception(thrown_at_first_place(), "test");
  crash::report_uncaught_exception(thrown_at_first_place(), "test");
  EXPECT_EQ(shown, 1) << "the same fault within 5 s raises one alert";
  // Type and text match the faults already reported and no time limit has passed, so only the
  // location can let this alert through.
  crash::report_uncaught_exception(thrown_at_second_place(), "test");
  EXPECT_EQ(shown, 2) << "another place is another fault";
  // The presenter holds a reference to the local counter and must be replaced before the test
  // returns.
  crash::set_alert_presenter({});
  test_support::set_env("LOCALAPPDATA", {});
}

TEST(CrashReport, SlotErrorReachesThePresenterOnce) {
  QTemporaryDir dir;
  test_support::set_env("LOCALAPPDATA", dir.path());
  int shown = 0;
  QString title;
  crash::set_alert_presenter([&](const QString& t, const QString&) {
    ++shown;
    title = t;
  });
  // Each round makes a new exception object, so the three are recognised as one fault by what they
  // say, not by their identity.
  for (int i = 0; i < 3; ++i) {
    crash::report_uncaught_exception(std::make_exception_ptr(std::runtime_error("same")), "test");
  }
  // The text "gone" is new, yet the count stays at 1 because errors of this type raise no alert.
  crash::report_uncaught_exception(std::make_exception_ptr(crash::DeletedObjectError("gone")), "test");
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(title, QString::fromUtf8("Критическая ошибка"));

  // Once the event loop runs, errors are only journalled.
  crash::mark_event_loop_active();
  // "other" has not been reported before, so the five second limit cannot be what holds this alert
  // back.
  crash::report_uncaught_exception(std::make_exception_ptr(std::runtime_error("other")), "test");
  EXPECT_EQ(shown, 1);
  // Called without arguments, error_log_path finds the journal through the variable set at the
  // start of the test.
  EXPECT_NE(QString::fromUtf8(read_all(error_logging::error_log_path())).indexOf(QStringLiteral("other")), -1);
  crash::set_alert_presenter({});
  test_support::set_env("LOCALAPPDATA", {});
}
