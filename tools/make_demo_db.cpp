// Writes a plausible RU Zadar database for a demo run (see write_demo_database), plus yesterday's
// daily copy in "backups" beside it.
// Usage: make_demo_db PATH
#include "tests/support/demo_db.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_db PATH\n");
    return 2;
  }
  const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  try {
    velkano::test_support::write_demo_database(path, QDateTime::currentDateTime());
    std::printf("%s\n", path.toLocal8Bit().constData());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_demo_db: %s\n", e.what());
    return 1;
  }
}
