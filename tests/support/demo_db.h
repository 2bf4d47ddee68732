#pragma once

#include <QDateTime>
#include <QString>

namespace velkano::test_support {

// Writes the demo pickup point at `path` (an existing file is replaced): a few hundred goods in
// the point over a few dozen cells, goods on the way, two weeks of issued goods and the pickup
// point's record, plus yesterday's daily copy in "backups" beside it, all dated from `now`.
// Used by tools/make_demo_db and the benchmarks that run on the demo database.
void write_demo_database(const QString& path, const QDateTime& now);

}  // namespace velkano::test_support
