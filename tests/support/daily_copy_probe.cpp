// The daily copy in a process of its own, as a second instance of the program makes it beside the
// first: one perform_daily_backup of the live file that WB_DUDOV_DB_PATH names, for the given date.
//
//   velkano_daily_copy_probe YYYY-MM-DD [hold-opened] [hold-whole] [file-size-limit=BYTES]
//
// hold-opened: whenever a read of the live file has its connection open (nothing of the file read
// yet, no copy file made for that read), prints "opened" and waits for a line on stdin.
// hold-whole: once the copy is whole, checked, flushed and closed, right before its rename, prints
// "whole" and waits for a line on stdin.
// file-size-limit: no file this process writes may grow beyond BYTES (RLIMIT_FSIZE, with SIGXFSZ
// ignored, so that a write past it fails as on a full disk instead of ending the process).
// Then prints one line and ends with 0: "made", "not-needed", "file-error: MESSAGE" (BackupFileError),
// "transient: MESSAGE", "database-error: MESSAGE" or "error: MESSAGE"; 2 for a wrong command line.
#include "app/config/config.h"
#include "app/data/db/consistent_read.h"
#include "app/data/db/daily_backup.h"
#include "app/data/db/errors.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void hold(const char* word) {
  say(word);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) return;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const QDate day = args.size() >= 2 ? QDate::fromString(args[1], QStringLiteral("yyyy-MM-dd")) : QDate();
  if (!day.isValid()) {
    std::fprintf(stderr,
                 "usage: velkano_daily_copy_probe YYYY-MM-DD [hold-opened] [hold-whole] "
                 "[file-size-limit=BYTES]\n");
    return 2;
  }
  velkano::config::mark_worker_process();
  velkano::db::DailyBackupOptions options;
  options.today = day;
  for (const QString& arg : args.mid(2)) {
    if (arg == QLatin1String("hold-opened")) {
      velkano::db::set_opened_hook([] { hold("opened"); });
    } else if (arg == QLatin1String("hold-whole")) {
      options.before_rename = [] { hold("whole"); };
    } else if (arg.startsWith(QLatin1String("file-size-limit="))) {
      bool number = false;
      const rlim_t limit = arg.section(QLatin1Char('='), 1).toULongLong(&number);
      const struct rlimit bound { limit, limit };
      if (!number || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &bound) != 0) {
        std::fprintf(stderr, "velkano_daily_copy_probe: cannot set the file-size limit\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "velkano_daily_copy_probe: unknown argument %s\n", arg.toLocal8Bit().constData());
      return 2;
    }
  }
  try {
    say(velkano::db::perform_daily_backup(options) ? "made" : "not-needed");
  } catch (const velkano::db::BackupFileError& e) {
    say(std::string("file-error: ") + e.what());
  } catch (const velkano::db::DatabaseError& e) {
    say(std::string(e.transient() ? "transient: " : "database-error: ") + e.what());
  } catch (const std::exception& e) {
    say(std::string("error: ") + e.what());
  }
  return 0;
}
