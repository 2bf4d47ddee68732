// RU Zadar's writer as a process of its own, for the cell printing tests:
//   velkano_cell_writer_probe DB_PATH CELL SCANNED_CODE
//     commits one goods row with a cell and a scanned code into the database, then prints the
//     steady clock's time of the commit in nanoseconds ("committed <ns>") and exits;
//   velkano_cell_writer_probe DB_PATH --each-line [--empty-log]
//     commits one goods row (cell "W-<n mod 40>", scanned code "WRITER-<n>") for every line it
//     reads on stdin and answers each with "committed <n>" (n from 1), until stdin ends; a test
//     that asks from inside a read makes RU Zadar commit during that read. With --empty-log each
//     commit is checkpointed and the write-ahead log truncated to 0 bytes before the answer: the
//     writer stays open, so its log stays beside the file, empty, between two commits.
#include "tests/support/fixture_db.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <exception>

namespace {

void commit_row(velkano::test_support::FixtureWriter& writer, const QString& cell, const QString& code) {
  writer.insert_raw(QStringLiteral("goods_in_pick_dudov"), {{QStringLiteral("cell"), cell},
                                                            {QStringLiteral("place"), cell},
                                                            {QStringLiteral("scanned_code"), code},
                                                            {QStringLiteral("status"), QStringLiteral("GOODS_READY")}});
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const bool each_line = args.size() >= 3 && args[2] == QLatin1String("--each-line");
  const bool empty_log = each_line && args.size() == 4 && args[3] == QLatin1String("--empty-log");
  if (each_line ? args.size() != 3 && !empty_log : args.size() != 4) {
    std::fprintf(stderr,
                 "usage: velkano_cell_writer_probe DB_PATH CELL SCANNED_CODE\n"
                 "       velkano_cell_writer_probe DB_PATH --each-line [--empty-log]\n");
    return 2;
  }
  try {
    velkano::test_support::FixtureWriter writer(args[1]);
    if (each_line) {
      char line[64];
      for (int n = 1; std::fgets(line, sizeof line, stdin) != nullptr; ++n) {
        commit_row(writer, QStringLiteral("W-%1").arg(n % 40), QStringLiteral("WRITER-%1").arg(n));
        if (empty_log) writer.empty_log();
        std::printf("committed %d\n", n);
        std::fflush(stdout);
      }
      return 0;
    }
    commit_row(writer, args[2], args[3]);
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("committed %lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
