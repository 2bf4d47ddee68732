// RU Zadar's writer as a process of its own, for the tests and the benchmark of reads beside a
// writer: for a given time it commits what a working pickup point commits, one transaction at a
// time (items accepted and later given a cell, items issued with the goods row deleted or marked
// in the same transaction, goods on the way added, a reshelve now and then) and, every so often, a
// large transaction of hundreds of rows that splits and merges pages of a table the program shows.
//
//   velkano_live_writer_probe DB_PATH SECONDS PACE [STATES_DIR [QUIET_EVERY [OPTIONS]]]
//
// PACE is the number of commits a second (0: as fast as it can). With STATES_DIR (not empty) every
// state the file has been in is copied there (state_<n>.sqlite, by SQLite's backup from the
// writer's own connection, so that a write-ahead log is included), state 0 being the file as
// found. OPTIONS, words joined by commas:
//   small   only small transactions (one item accepted, shelved, issued or added), never a large
//           one;
//   pages   (for a large point, whose whole copies at every commit would fill the disk and slow
//           the writer down) state 0 is copied as above and every later state n is kept as the
//           pages it changed: state_<n>.pages holds the database's size in bytes (8 bytes,
//           little-endian), then for each page that differs from state n-1 its number from 0 (4
//           bytes, little-endian) and its bytes;
//   told    the writer goes on until a line arrives on stdin (or stdin ends), looked for between
//           two commits without waiting; SECONDS is then only a bound that a test which hangs
//           reaches. Not with QUIET_EVERY.
// With
// QUIET_EVERY (seconds) the writer falls quiet after each such stretch of writing, as a counter
// does between clients: it prints "quiet" and commits nothing until a line arrives on stdin. The
// quiet time does not count toward SECONDS.
// Output on stdout, one line each, flushed:
//   ready                       after state 0 is known, before the first commit
//   quiet                       the writer waits for a line on stdin before its next commit
//   state N BEGIN_NS END_NS     state N began with the commit that ran between these steady-clock
//                               times (state 0: 0 and the start)
//   done COMMITS REFUSED P50_US P99_US   at the end: commits made, commits refused (busy or locked),
//                               and the commit times (BEGIN to the end of COMMIT) in microseconds
//   times US US ...             then every commit time, in microseconds
// The busy time-out is 0: a reader that holds a lock RU Zadar would wait for shows as a refusal.
#include "app/data/db/connection.h"
#include "app/data/db/errors.h"
#include "tests/support/fixture_db.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <random>
#include <thread>
#include <vector>

namespace {

using velkano::db::Connection;
using velkano::db::SqlValue;
using Clock = std::chrono::steady_clock;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::vector<QString> texts(const Connection& conn, const QString& sql) {
  std::vector<QString> out;
  for (const auto& row : conn.query(sql)) out.push_back(velkano::db::value_text(row.front()));
  return out;
}

void copy_state(const Connection& conn, const QString& path) {
  sqlite3* target = nullptr;
  if (sqlite3_open(path.toUtf8().constData(), &target) != SQLITE_OK) {
    sqlite3_close(target);
    throw std::runtime_error("cannot create a state copy");
  }
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", conn.handle(), "main");
  const int rc = backup ? sqlite3_backup_step(backup, -1) : SQLITE_ERROR;
  sqlite3_backup_finish(backup);
  sqlite3_close(target);
  if (rc != SQLITE_DONE) throw std::runtime_error("state copy failed");
}

// The database as the writer's connection sees it, a write-ahead log included.
// The database as the writer's connection sees it: in rollback-journal mode the file itself, which
// holds the state whole once a commit has ended (read in one go, far cheaper than through the
// connection's pages at every commit), with a write-ahead log SQLite's own serialization.
QByteArray image_of(const Connection& conn, const QString& path, bool wal) {
  if (!wal) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the state");
    return file.readAll();
  }
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(conn.handle(), "main", &size, 0);
  if (bytes == nullptr) throw std::runtime_error("cannot serialize the state");
  QByteArray image(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
  sqlite3_free(bytes);
  return image;
}

template <typename T>
void put_le(QByteArray& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The pages of `after` that differ from `before`, as the header of this file describes them.
void write_changed_pages(const QByteArray& before, const QByteArray& after, const QString& path) {
  const int stored = (static_cast<unsigned char>(after[16]) << 8) | static_cast<unsigned char>(after[17]);
  const int page = stored == 1 ? 65536 : stored;  // the header stores 65536 as 1
  QByteArray out;
  put_le<std::uint64_t>(out, static_cast<std::uint64_t>(after.size()));
  for (qsizetype offset = 0; offset < after.size(); offset += page) {
    const QByteArrayView now(after.constData() + offset, std::min<qsizetype>(page, after.size() - offset));
    if (offset + now.size() <= before.size() && now == QByteArrayView(before.constData() + offset, now.size()))
      continue;
    put_le<std::uint32_t>(out, static_cast<std::uint32_t>(offset / page));
    out.append(now.data(), now.size());
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
    throw std::runtime_error("cannot write a state's pages");
  }
}

class Writer {
 public:
  Writer(const QString& path, std::uint32_t seed)
      : conn_(Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX)), rng_(seed) {
    conn_.set_busy_timeout_ms(0);
    for (const QString& uid : texts(conn_, QStringLiteral("SELECT item_uid FROM goods_on_way WHERE item_uid NOT IN "
                                                          "(SELECT item_uid FROM goods_in_pick_dudov WHERE item_uid "
                                                          "IS NOT NULL) AND status = 'GOODS_ON_WAY'"))) {
      on_way_.push_back(uid);
    }
    for (const QString& uid :
         texts(conn_, QStringLiteral("SELECT item_uid FROM goods_in_pick_dudov WHERE status = 'GOODS_READY' AND "
                                     "cell IS NOT NULL AND item_uid IS NOT NULL"))) {
      shelved_.push_back(uid);
    }
  }

  const Connection& connection() const { return conn_; }

  // One transaction; false when SQLite refused it (busy or locked).
  bool commit_one(int number, bool large) {
    try {
      conn_.exec(QStringLiteral("BEGIN IMMEDIATE"));
    } catch (const velkano::db::DatabaseError& e) {
      if (e.transient()) return false;
      throw;
    }
    try {
      if (large) {
        large_transaction(number);
      } else {
        small_transaction(number);
      }
      conn_.exec(QStringLiteral("COMMIT"));
      return true;
    } catch (const velkano::db::DatabaseError& e) {
      conn_.exec(QStringLiteral("ROLLBACK"));
      if (e.transient()) return false;
      throw;
    }
  }

 private:
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  QString take(std::deque<QString>& from) {
    const auto at = from.begin() + below(static_cast<int>(from.size()));
    const QString uid = *at;
    from.erase(at);
    return uid;
  }

  void run(const QString& sql, const std::vector<SqlValue>& values = {}) { conn_.query(sql, values); }

  void small_transaction(int number) {
    const std::int64_t unix_now = QDateTime::currentSecsSinceEpoch();
    const int kind = below(100);
    if (kind < 30 && !on_way_.empty()) {
      // Accepted: the item on the way arrives, still without a cell.
      const QString uid = take(on_way_);
      run(QStringLiteral("INSERT INTO goods_in_pick_dudov (item_uid, scanned_code, shk_code, info, price, status, "
                         "buyer_sid, acceptance_unix_timestamp) SELECT item_uid, 'SC-' || item_uid, shk_code, info, "
                         "price, 'GOODS_READY', buyer_sid, ? FROM goods_on_way WHERE item_uid = ? LIMIT 1"),
          {SqlValue(unix_now), SqlValue(uid)});
      unshelved_.push_back(uid);
    } else if (kind < 55 && !unshelved_.empty()) {
      // RU Zadar gives the accepted item its cell.
      const QString uid = take(unshelved_);
      const QString cell = QString::number(1 + below(40));
      run(QStringLiteral("UPDATE goods_in_pick_dudov SET cell = ?, place = ? WHERE item_uid = ?"),
          {SqlValue(cell), SqlValue(cell), SqlValue(uid)});
      shelved_.push_back(uid);
    } else if (kind < 80 && !shelved_.empty()) {
      // Issued: the issue is recorded and the goods row deleted or marked, in one transaction.
      const QString uid = take(shelved_);
      run(QStringLiteral("INSERT INTO goods_not_in_pickpoint (goods_uid, action_unix_timestamp, status, buyer_sid) "
                         "SELECT item_uid, ?, 'GOODS_RECIEVED', buyer_sid FROM goods_in_pick_dudov WHERE item_uid = ?"),
          {SqlValue(unix_now), SqlValue(uid)});
      if (below(2) == 0) {
        run(QStringLiteral("DELETE FROM goods_in_pick_dudov WHERE item_uid = ?"), {SqlValue(uid)});
      } else {
        run(QStringLiteral("UPDATE goods_in_pick_dudov SET status = 'GOODS_RECIEVED' WHERE item_uid = ?"),
            {SqlValue(uid)});
      }
    } else if (kind < 95) {
      // A new item on the way.
      const QString uid = QStringLiteral("WRITER-%1").arg(number);
      run(QStringLiteral(
              "INSERT INTO goods_on_way (item_uid, shk_code, buyer_sid, info, price, status, status_updated) "
              "VALUES (?, ?, (SELECT buyer_sid FROM buyers ORDER BY id LIMIT 1 OFFSET ?), ?, ?, "
              "'GOODS_ON_WAY', ?)"),
          {SqlValue(uid), SqlValue(std::int64_t{900000000} + number), SqlValue(std::int64_t{below(20)}),
           SqlValue(
               velkano::test_support::product_json(QStringLiteral("name"), QStringLiteral("Товар %1").arg(number))),
           SqlValue(std::int64_t{100 + below(5000)}),
           SqlValue(velkano::test_support::iso_local(QDateTime::currentDateTime()))});
      on_way_.push_back(uid);
    } else if (!shelved_.empty()) {
      // A reshelve.
      const QString uid = shelved_[static_cast<std::size_t>(below(static_cast<int>(shelved_.size())))];
      const QString cell = QString::number(1 + below(40));
      run(QStringLiteral("UPDATE goods_in_pick_dudov SET cell = ?, place = ? WHERE item_uid = ?"),
          {SqlValue(cell), SqlValue(cell), SqlValue(uid)});
    }
  }

  // Hundreds of rows of a shown table at once, added and later removed: pages split and merge.
  void large_transaction(int number) {
    if (bulk_rows_ == 0) {
      const QString info = velkano::test_support::product_json(QStringLiteral("name"), QString(200, QChar(0x0416)));
      constexpr int kRows = 400;
      for (int i = 0; i < kRows; ++i) {
        run(QStringLiteral("INSERT INTO goods_on_way (item_uid, shk_code, info, price, status, status_updated) "
                           "VALUES (?, ?, ?, ?, 'GOODS_ON_WAY', ?)"),
            {SqlValue(QStringLiteral("BULK-%1-%2").arg(number).arg(i)), SqlValue(std::int64_t{800000000} + i),
             SqlValue(info), SqlValue(std::int64_t{500}),
             SqlValue(velkano::test_support::iso_local(QDateTime::currentDateTime()))});
      }
      bulk_rows_ = kRows;
    } else {
      run(QStringLiteral("DELETE FROM goods_on_way WHERE item_uid LIKE 'BULK-%'"));
      bulk_rows_ = 0;
    }
  }

  Connection conn_;
  std::mt19937 rng_;
  std::deque<QString> on_way_;
  std::deque<QString> unshelved_;
  std::deque<QString> shelved_;
  int bulk_rows_ = 0;
};

// True once a line (or the end) waits on stdin; never waits itself.
bool told_to_stop() {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  return ::poll(&in, 1, 0) > 0 && (in.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const QStringList options = args.size() == 7 ? args[6].split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList();
  const bool known = std::all_of(options.begin(), options.end(), [](const QString& option) {
    return option == QLatin1String("pages") || option == QLatin1String("small") || option == QLatin1String("told");
  });
  const bool until_told = options.contains(QLatin1String("told"));
  if (args.size() < 4 || args.size() > 7 || !known || (until_told && args[5].toDouble() > 0)) {
    std::fprintf(stderr,
                 "usage: velkano_live_writer_probe DB_PATH SECONDS PACE [STATES_DIR [QUIET_EVERY [OPTIONS]]]\n");
    return 2;
  }
  try {
    const double seconds = args[2].toDouble();
    const double pace = args[3].toDouble();
    const QString states = args.size() >= 5 ? args[4] : QString();
    const double quiet_every = args.size() >= 6 ? args[5].toDouble() : 0.0;
    const bool as_pages = options.contains(QLatin1String("pages"));
    const bool small_only = options.contains(QLatin1String("small"));
    Writer writer(args[1], 7);
    // Every 25th commit is a large one (a second or so apart at a counter's pace).
    constexpr int kLargeEvery = 25;
    if (!states.isEmpty()) copy_state(writer.connection(), QDir(states).filePath(QStringLiteral("state_0.sqlite")));
    const bool wal = texts(writer.connection(), QStringLiteral("PRAGMA journal_mode")).front() == QLatin1String("wal");
    QByteArray last_image = as_pages ? image_of(writer.connection(), args[1], wal) : QByteArray();
    const std::int64_t start = now_ns();
    std::printf("ready\nstate 0 0 %lld\n", static_cast<long long>(start));
    std::fflush(stdout);

    const auto after = [](double s) {
      return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    auto deadline = after(seconds);
    auto next_quiet = quiet_every > 0 ? after(quiet_every) : Clock::time_point::max();
    const auto period = pace > 0 ? std::chrono::duration<double>(1.0 / pace) : std::chrono::duration<double>(0);
    auto next = Clock::now();
    std::vector<double> commit_us;
    int commits = 0;
    int refused = 0;
    for (int number = 1; Clock::now() < deadline && !(until_told && told_to_stop()); ++number) {
      const std::int64_t begin = now_ns();
      const bool ok = writer.commit_one(number, !small_only && number % kLargeEvery == 0);
      const std::int64_t end = now_ns();
      if (!ok) {
        ++refused;
        continue;
      }
      commit_us.push_back(static_cast<double>(end - begin) / 1000.0);
      ++commits;
      if (!states.isEmpty() && as_pages) {
        QByteArray image = image_of(writer.connection(), args[1], wal);
        write_changed_pages(last_image, image, QDir(states).filePath(QStringLiteral("state_%1.pages").arg(commits)));
        last_image = std::move(image);
      } else if (!states.isEmpty()) {
        copy_state(writer.connection(), QDir(states).filePath(QStringLiteral("state_%1.sqlite").arg(commits)));
      }
      std::printf("state %d %lld %lld\n", commits, static_cast<long long>(begin), static_cast<long long>(end));
      std::fflush(stdout);
      if (pace > 0) {
        next += std::chrono::duration_cast<Clock::duration>(period);
        std::this_thread::sleep_until(next);
      }
      if (Clock::now() >= next_quiet && Clock::now() < deadline) {
        const auto quiet_from = Clock::now();
        std::printf("quiet\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin)) break;
        const auto waited = Clock::now() - quiet_from;
        deadline += waited;
        next += waited;
        next_quiet = after(quiet_every);
      }
    }
    std::sort(commit_us.begin(), commit_us.end());
    const auto at = [&](double q) {
      if (commit_us.empty()) return 0.0;
      return commit_us[std::min(commit_us.size() - 1,
                                static_cast<std::size_t>(q * static_cast<double>(commit_us.size())))];
    };
    std::printf("done %d %d %.1f %.1f\n", commits, refused, at(0.50), at(0.99));
    std::printf("times");
    for (const double us : commit_us) std::printf(" %.1f", us);
    std::printf("\n");
    std::fflush(stdout);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
