/*
 * Fills a live database and, in a folder beside it, a copy dated one day earlier, both from one
 * scale.
 */
#include "tests/support/demo_db.h"

#include "tests/support/fixture_db.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

namespace velkano::test_support {

void write_demo_database(const QString& path, const QDateTime& now) {
  const QDir folder = QFileInfo(path).absoluteDir();
  QDir().mkpath(folder.absolutePath());
  FixtureScale scale;
  scale.goods_in_point = 320;
  scale.clients = 140;
  scale.cells = 36;
  scale.goods_on_way = 180;
  scale.issued = 420;
  scale.issued_days = 14;
  {
    // The block ends this writer, and with it its connection, before the copy is started.
    FixtureDb live(path, SchemaVariant::Current, JournalMode::Rollback, now);
    live.populate(scale, 2026);
  }
  // Yesterday's copy, as the program's own daily copy would have left it.
  const QString backups = folder.filePath(QStringLiteral("backups"));
  QDir().mkpath(backups);
  const QDate yesterday = now.date().addDays(-1);
  const QString copy = QDir(backups).filePath(
      QStringLiteral("wb_dudov_db_%1.sqlite").arg(yesterday.toString(QStringLiteral("yyyy-MM-dd"))));
  FixtureDb previous(copy, SchemaVariant::Current, JournalMode::Rollback, now.addDays(-1));
  // Twenty goods fewer than the live file's 320, and another seed below, keep the two databases
  // from having equal contents.
  scale.goods_in_point = 300;
  previous.populate(scale, 2025);
}

}  // namespace velkano::test_support
