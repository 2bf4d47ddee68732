// Writes a plausible RU Zadar database for a demo run: a few hundred goods in the point over a
// few dozen cells, goods on the way, two weeks of issued goods and the pickup point's record,
// plus yesterday's daily copy in "backups" beside it.
// Usage: make_demo_db PATH
#include "tests/support/fixture_db.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <exception>

using velkano::test_support::FixtureDb;
using velkano::test_support::FixtureScale;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_db PATH\n");
    return 2;
  }
  const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  try {
    const QDir folder = QFileInfo(path).absoluteDir();
    QDir().mkpath(folder.absolutePath());
    FixtureScale scale;
    scale.goods_in_point = 320;
    scale.clients = 140;
    scale.cells = 36;
    scale.goods_on_way = 180;
    scale.issued = 420;
    scale.issued_days = 14;
    const QDateTime now = QDateTime::currentDateTime();
    {
      FixtureDb live(path, velkano::test_support::SchemaVariant::Current, velkano::test_support::JournalMode::Rollback,
                     now);
      live.populate(scale, 2026);
    }
    // Yesterday's copy, as the program's own daily copy would have left it.
    const QString backups = folder.filePath(QStringLiteral("backups"));
    QDir().mkpath(backups);
    const QDate yesterday = now.date().addDays(-1);
    const QString copy = QDir(backups).filePath(
        QStringLiteral("wb_dudov_db_%1.sqlite").arg(yesterday.toString(QStringLiteral("yyyy-MM-dd"))));
    {
      FixtureDb previous(copy, velkano::test_support::SchemaVariant::Current,
                         velkano::test_support::JournalMode::Rollback, now.addDays(-1));
      scale.goods_in_point = 300;
      previous.populate(scale, 2025);
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_demo_db: %s\n", e.what());
    return 1;
  }
}
