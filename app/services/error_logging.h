#pragma once

#include <QDateTime>
#include <QString>

#include <exception>

// The crash journal: one block per uncaught error appended to errors.log in the user's local
// application-data folder. Nothing here ever fails: a block that cannot be written is lost.
// Thread rule: any thread may write; one process-wide lock keeps a block whole.
namespace velkano::error_logging {

inline constexpr qint64 MAX_LOG_BYTES = 2097152;  // rotation threshold, 2 MiB
inline constexpr char LOG_FILE_NAME[] = "errors.log";
inline constexpr char PREVIOUS_LOG_FILE_NAME[] = "errors.previous.log";

// An error as the journal describes it.
struct ErrorReport {
  QString type_name;  // the error's type, demangled
  QString message;
  QString trace;  // stack frames, one per line; may be empty
  // The innermost location of the trace (where the error was thrown); empty when unknown.
  QString location;
};

// The report of an exception in flight (type, what(), the current stack).
ErrorReport describe_exception(std::exception_ptr error);

// LOCALAPPDATA (else home + AppData/Local) + Dralvo/Velkano/logs/errors.log; creates nothing.
QString error_log_path();
QString error_log_path(const QString& local_appdata, const QString& home);

// The block's text: an empty line, 78 "=", time with UTC offset, pid and thread, the runtime
// line, then the error report ending with a line break.
QString format_block(const ErrorReport& report, const QDateTime& local_time, qint64 pid, const QString& thread_name);

// Appends one block and returns the journal's path; never throws.
QString write_exception(const QString& exc_type, const QString& exc_value, const QString& exc_traceback);
QString write_exception(const ErrorReport& report);
QString write_exception(const ErrorReport& report, const QString& path);

// Moves a journal of MAX_LOG_BYTES or more to errors.previous.log; failures do nothing.
void rotate(const QString& path);

// The name of the calling thread as the journal shows it.
QString current_thread_name();

}  // namespace velkano::error_logging
