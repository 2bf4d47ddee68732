#pragma once

#include "tests/support/fixture_db.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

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
