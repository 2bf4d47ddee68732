/*
 * Registers the small work functions that worker-pool tests hand to a pool, and supplies the waits
 * and the process check with which those tests watch the outcome. A function takes its arguments
 * as a CBOR array and answers one CBOR value. StartMarker joins both sides through the file
 * system: the test passes its path as an argument, the function creates the file, and wait() sees
 * it appear. The waiting helpers poll and keep running the calling thread's events, so work that
 * depends on that thread can go on meanwhile.
 */
#include "tests/support/pool_test_support.h"

#include "app/platform/worker_channel.h"
#include "app/services/background/work_registry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#ifndef VELKANO_TEST_WORKER_HOST
#define VELKANO_TEST_WORKER_HOST ""
#endif

namespace velkano::test_support {

namespace {

// The std::any holds the QCborValue itself, so a reader must any_cast to exactly that type; a cast
// straight to bool or QString fails.
std::any identity(const QCborValue& value) { return value; }

}  // namespace

void register_test_work_functions() {
  using background::WorkFunction;
  // The whole argument array comes back as one value: arguments 1 and "a" answer the array [1,
  // "a"], and a single argument is still wrapped in an array.
  background::register_work_function(
      WorkFunction{QString::fromLatin1(TEST_ECHO), [](const QCborArray& args) { return QCborValue(args); }, identity});
  background::register_work_function(WorkFunction{QString::fromLatin1(TEST_SLEEP),
                                                  [](const QCborArray& args) {
                                                    // The marker is optional. It is created before the
                                                    // sleep, so a test that sees it knows the item is
                                                    // running with its sleep still ahead; the file stays
                                                    // empty, because its existence is the whole signal.
                                                    if (args.size() > 1) {
                                                      QFile marker(args.at(1).toString());
                                                      if (!marker.open(QIODevice::WriteOnly))
                                                        throw std::runtime_error("the start marker cannot be written");
                                                    }
                                                    // The duration is cast to unsigned, so it must not
                                                    // be negative.
                                                    QThread::msleep(static_cast<unsigned long>(args.at(0).toInteger()));
                                                    return QCborValue(true);
                                                  },
                                                  identity});
  background::register_work_function(WorkFunction{
      QString::fromLatin1(TEST_FAIL),
      [](const QCborArray& args) -> QCborValue { throw std::runtime_error(args.at(0).toString().toStdString()); },
      identity});
  background::register_work_function(WorkFunction{QString::fromLatin1(TEST_EXIT),
                                                  [](const QCborArray& args) -> QCborValue {
                                                    platform::WorkerChannel::exit_now(
                                                        static_cast<int>(args.at(0).toInteger()));
                                                  },
                                                  identity});
  // The id is read in the process that runs the function, so an answer different from the test's
  // own id shows that the item ran elsewhere.
  background::register_work_function(
      WorkFunction{QString::fromLatin1(TEST_PID),
                   [](const QCborArray&) { return QCborValue(QCoreApplication::applicationPid()); }, identity});
  background::register_work_function(WorkFunction{QString::fromLatin1(TEST_STRAY_OUTPUT),
                                                  [](const QCborArray&) {
                                                    // Both the C and the C++ stream are used, and each
                                                    // is flushed so that its text goes out before the
                                                    // answer is returned instead of waiting in a buffer.
                                                    std::printf("stray text on standard output\n");
                                                    std::fflush(stdout);
                                                    std::cout << "more stray text" << std::endl;
                                                    return QCborValue(true);
                                                  },
                                                  identity});
  background::register_work_function(WorkFunction{QString::fromLatin1(TEST_STUCK),
                                                  [](const QCborArray& args) -> QCborValue {
                                                    // The path travels as the script's $0, outside the
                                                    // script text, so the shell does not parse spaces or
                                                    // quotes in it. Both execs keep the process id, so
                                                    // the id of the worker becomes that of the sleep.
                                                    const QByteArray marker = args.at(0).toString().toLocal8Bit();
                                                    // An ignored signal stays ignored across exec.
                                                    ::signal(SIGTERM, SIG_IGN);
                                                    ::execl("/bin/sh", "sh", "-c", ": > \"$0\"; exec sleep 30",
                                                            marker.constData(), static_cast<char*>(nullptr));
                                                    // Reached only when execl fails, since a successful
                                                    // exec does not return.
                                                    throw std::runtime_error("the stuck worker could not start");
                                                  },
                                                  identity});
}

QString test_worker_host_path() { return QString::fromUtf8(VELKANO_TEST_WORKER_HOST); }

StartMarker::StartMarker() {
  QTemporaryDir dir;
  // QTemporaryDir is local here and would delete the folder as the constructor ends; with
  // auto-removal off, the folder lasts until ~StartMarker removes it.
  dir.setAutoRemove(false);
  if (!dir.isValid()) throw std::runtime_error("no temporary folder for a start marker");
  dir_ = dir.path();
  path_ = dir.filePath(QStringLiteral("started"));
}

StartMarker::~StartMarker() { QDir(dir_).removeRecursively(); }

bool StartMarker::wait(int timeout_ms) const {
  QDeadlineTimer deadline(timeout_ms);
  // The file is checked before the deadline, so an existing marker gives true even with a time-out
  // of 0. The short sleep keeps the loop from spinning when there are no events.
  while (!QFileInfo::exists(path_)) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

// Only done() is asked, so true tells that the item is finished, not how it ended.
bool wait_for(const background::WorkFuture& future, int timeout_ms) {
  QDeadlineTimer deadline(timeout_ms);
  while (!future.done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

bool process_alive(qint64 pid) {
  // Zero and negative ids address process groups in kill(), so they are turned away first.
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only probes. ESRCH alone proves absence; a refusal for lack of
  // permission still means that the process exists, so the check goes on to /proc.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  // pid (name) state ...: the state follows the last ')'.
  const qsizetype close = text.lastIndexOf(')');
  // A process name may itself contain ')'. In "7 (a)b) S 1" the last one is at index 6, and index
  // 8, past the space, holds the state S.
  if (close < 0 || close + 2 >= text.size()) return false;
  const char state = text.at(close + 2);
  return state != 'Z' && state != 'X';
}

}  // namespace velkano::test_support
