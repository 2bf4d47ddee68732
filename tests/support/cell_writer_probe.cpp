// RU Zadar's writer as a process of its own, for the end-to-end cell printing tests: commits one
// goods row with a cell and a scanned code into the database, then prints the steady clock's
// time of the commit in nanoseconds ("committed <ns>") and exits.
//   velkano_cell_writer_probe DB_PATH CELL SCANNED_CODE
#include "tests/support/fixture_db.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: velkano_cell_writer_probe DB_PATH CELL SCANNED_CODE\n");
    return 2;
  }
  try {
    velkano::test_support::FixtureWriter writer(args[1]);
    writer.insert_raw(QStringLiteral("goods_in_pick_dudov"),
                      {{QStringLiteral("cell"), args[2]},
                       {QStringLiteral("place"), args[2]},
                       {QStringLiteral("scanned_code"), args[3]},
                       {QStringLiteral("status"), QStringLiteral("GOODS_READY")}});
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
