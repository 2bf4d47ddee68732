#pragma once

#include "app/config/config.h"
#include "tests/support/fixture_db.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <stdexcept>
#include <vector>

// RU Zadar beside a benchmark: a working point's file, and the writer process of the tests
// (tests/support/live_writer_probe.cpp, path VELKANO_LIVE_WRITER_PROBE) committing to it, with
// what it reports of its commits.
namespace velkano::bench {

// A working point of `goods` goods in the point, written afresh at `live`.
inline void make_working_point(const QString& live, int goods,
                               test_support::JournalMode mode = test_support::JournalMode::Rollback) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(live + QLatin1String(suffix));
  test_support::FixtureDb fixture(live, test_support::SchemaVariant::Current, mode);
  test_support::FixtureScale scale;
  scale.goods_in_point = goods;
  scale.clients = std::max(40, goods / 4);
  scale.cells = 300;
  scale.goods_on_way = std::max(60, goods / 10);
  scale.issued = std::max(150, goods / 5);
  fixture.populate(scale);
}

// The live file of a benchmark in `dir`, made the program's live database and written as a
// working point of 100 goods; its path.
inline QString use_live_point(const QTemporaryDir& dir) {
  const QString live = QDir(dir.path()).filePath(QStringLiteral("wb_dudov_db.sqlite"));
  qputenv("WB_DUDOV_DB_PATH", live.toUtf8());
  make_working_point(live, 100);
  config::reset_for_testing();
  return live;
}

// A point shaped as one of 43 620 goods in the point, 10 900 clients, 3 600 goods on the way and
// 8 400 issued, every count scaled by `factor`, written afresh at `live`. The fixture's file of
// factor 1 has 19.4 MB; factors 0.62, 0.826 and 2.22 give 12, 16 and 43 MB.
inline void make_counter_point(const QString& live, double factor) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(live + QLatin1String(suffix));
  test_support::FixtureDb fixture(live, test_support::SchemaVariant::Current, test_support::JournalMode::Rollback);
  test_support::FixtureScale scale;
  scale.goods_in_point = static_cast<int>(43620 * factor);
  scale.clients = static_cast<int>(10900 * factor);
  scale.cells = 300;
  scale.goods_on_way = static_cast<int>(3600 * factor);
  scale.issued = static_cast<int>(8400 * factor);
  fixture.populate(scale);
}

// Starts the writer at `pace` commits a second for `seconds` and returns once it is ready to
// commit; what it printed so far is in `out`. `small_only`: no large transaction, only the small
// ones of a counter (one item accepted, shelved, issued or added).
inline void start_live_writer(QProcess& writer, QByteArray& out, const QString& live, double seconds, double pace,
                              bool small_only = false) {
  QStringList args{live, QString::number(seconds), QString::number(pace)};
  if (small_only) args << QString() << QStringLiteral("0") << QStringLiteral("small");
  writer.start(QStringLiteral(VELKANO_LIVE_WRITER_PROBE), args);
  if (!writer.waitForStarted(30000)) throw std::runtime_error("the writer did not start");
  while (!out.contains("ready\n")) {
    if (!writer.waitForReadyRead(60000)) throw std::runtime_error("the writer did not get ready");
    out += writer.readAllStandardOutput();
  }
}

// What the writer reported once it ended: its commits, the ones refused, and their times.
struct WriterReport {
  int commits = 0;
  int refused = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  std::vector<double> commit_ms;
};

inline WriterReport writer_report(const QByteArray& out) {
  WriterReport report;
  for (const QByteArray& line : out.split('\n')) {
    const QList<QByteArray> words = line.split(' ');
    if (!words.isEmpty() && words[0] == "times") {
      for (qsizetype i = 1; i < words.size(); ++i) report.commit_ms.push_back(words[i].toDouble() / 1000.0);
    }
    if (words.size() == 5 && words[0] == "done") {
      report.commits = words[1].toInt();
      report.refused = words[2].toInt();
      report.p50_ms = words[3].toDouble() / 1000.0;
      report.p99_ms = words[4].toDouble() / 1000.0;
    }
  }
  return report;
}

}  // namespace velkano::bench
