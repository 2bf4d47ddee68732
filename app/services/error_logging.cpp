/*
 * Turns an exception into an ErrorReport and appends it as a text block to a journal that is
 * rotated by size. describe_exception rethrows the error to learn its type, message and stack;
 * format_block lays the report out as text; write_exception then creates the folder, rotates and
 * appends, holding one lock for all three steps. The write_exception overloads without a path end
 * in the one that takes it, which returns that path whether or not the block was written.
 */
#include "app/services/error_logging.h"

#include "app/config/config.h"
#include "app/platform/stack_trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace velkano::error_logging {

namespace {

// Built on first use, so it is ready even for an error reported during static initialization.
std::recursive_mutex& journal_lock() {
  static std::recursive_mutex lock;
  return lock;
}

QString demangle(const char* name) {
  if (!name) return QStringLiteral("unknown");
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free. A name it cannot demangle is
  // returned as it stands.
  std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return QString::fromUtf8(status == 0 && out ? out.get() : name);
}

QString iso_time_with_offset(const QDateTime& local_time) {
  const int offset = local_time.offsetFromUtc();
  // The sign is written separately, so the division works on the absolute value: -12600 seconds
  // gives 210 minutes and "-03:30".
  const int minutes = std::abs(offset) / 60;
  return local_time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
         (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
         QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString runtime_line() {
  return QStringLiteral("C++ (GCC %1), Qt %2 frozen=%3")
      .arg(QString::fromLatin1(__VERSION__), QString::fromLatin1(qVersion()),
           config::is_packaged_build() ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace

ErrorReport describe_exception(std::exception_ptr error) {
  ErrorReport report;
  // The stack at the throw when this thread threw it; else the stack of the report.
  const auto use_throw_site = [&report](const void* thrown_object) {
    if (const auto site = platform::throw_site(thrown_object)) {
      report.trace = QString::fromStdString(site->trace);
      report.location = QString::fromStdString(site->location);
    }
  };
  // Taken first as the fallback; use_throw_site replaces it only when a throw site is found.
  report.trace = QString::fromStdString(platform::capture_stack_trace());
  if (!error) {
    report.type_name = QStringLiteral("unknown");
    report.message = QStringLiteral("no exception in flight");
    return report;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    report.type_name = demangle(typeid(e).name());
    report.message = QString::fromUtf8(e.what());
    // The cast to void yields the address of the complete thrown object, which can differ from &e
    // when std::exception is not at its start.
    use_throw_site(dynamic_cast<const void*>(&e));
  } catch (...) {
    // An object not derived from std::exception has no what(), but its type can still be read
    // while it is being handled. Its trace stays that of the report and its location stays empty.
    const std::type_info* type = abi::__cxa_current_exception_type();
    report.type_name = demangle(type ? type->name() : nullptr);
    report.message = QStringLiteral("(no message)");
  }
  return report;
}

QString error_log_path(const QString& local_appdata, const QString& home) {
  return QDir(config::local_data_dir(local_appdata, home))
      .filePath(QStringLiteral("logs/") + QLatin1String(LOG_FILE_NAME));
}

QString error_log_path() { return error_log_path(qEnvironmentVariable("LOCALAPPDATA"), QDir::homePath()); }

QString format_block(const ErrorReport& report, const QDateTime& local_time, qint64 pid, const QString& thread_name) {
  QString block;
  block += QLatin1Char('\n');
  block += QString(78, QLatin1Char('=')) + QLatin1Char('\n');
  block += iso_time_with_offset(local_time) + QStringLiteral(" pid=%1 thread=%2\n").arg(pid).arg(thread_name);
  block += runtime_line() + QLatin1Char('\n');
  if (!report.trace.isEmpty()) {
    block += QStringLiteral("Stack (most recent call first):\n") + report.trace;
    if (!block.endsWith(QLatin1Char('\n'))) block += QLatin1Char('\n');
  }
  block += report.type_name + QStringLiteral(": ") + report.message;
  // A message that already ends with a line break gets no second one.
  if (!block.endsWith(QLatin1Char('\n'))) block += QLatin1Char('\n');
  return block;
}

void rotate(const QString& path) {
  const QFileInfo info(path);
  // The size is checked before the append, so a journal of 2097151 bytes still takes a whole block
  // and is moved only at the next write.
  if (!info.exists() || info.size() < MAX_LOG_BYTES) return;
  const QString previous = info.dir().filePath(QLatin1String(PREVIOUS_LOG_FILE_NAME));
  // QFile::rename does not overwrite, so the older file has to go first. If it cannot be removed,
  // the journal stays in place and keeps growing.
  if (QFileInfo::exists(previous) && !QFile::remove(previous)) return;
  QFile::rename(path, previous);
}

QString current_thread_name() {
  QThread* thread = QThread::currentThread();
  // A thread's own object name wins, even on the application's thread.
  if (thread && !thread->objectName().isEmpty()) return thread->objectName();
  if (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread()) {
    return QStringLiteral("MainThread");
  }
  return QStringLiteral("Thread-%1").arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16);
}

QString write_exception(const ErrorReport& report, const QString& path) {
  try {
    // Formatted before the lock is taken, so other writers wait only for file work; the time shown
    // is therefore from before the wait, and blocks can land slightly out of time order.
    const QByteArray block =
        format_block(report, QDateTime::currentDateTime(), QCoreApplication::applicationPid(), current_thread_name())
            .toUtf8();
    std::lock_guard lock(journal_lock());
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return path;
    // Must precede the open, so that the block starts a new journal instead of following the moved
    // one.
    rotate(path);
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly)) return path;
    file.write(block);
    file.flush();
    file.close();
  } catch (...) {
    // The journal never disturbs the program.
  }
  return path;
}

QString write_exception(const ErrorReport& report) { return write_exception(report, error_log_path()); }

QString write_exception(const QString& exc_type, const QString& exc_value, const QString& exc_traceback) {
  // The location stays empty; format_block does not print it.
  return write_exception(ErrorReport{exc_type, exc_value, exc_traceback});
}

}  // namespace velkano::error_logging
