// The database change monitor: what one poll finds between two states of a fixture database, and
// the page's switch on, polling, failures and log.
#include "app/config/config.h"
#include "app/data/db/consistent_read.h"
#include "app/data/db/errors.h"
#include "app/features/developer/change_monitor.h"
#include "app/features/developer/dev_console_page.h"
#include "app/ui/widgets/controls/toggle.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"
#include "tests/support/read_seams.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QLabel>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace velkano;
using namespace velkano::test_support;
using developer::DevConsolePage;
using developer::MonitorState;

namespace {

// Gives each event as the text a reader sees. The pre-wrap span keeps leading spaces, as in "  ...
// и ещё", which HTML would otherwise collapse. Parsing the markup also shows whether values were
// escaped: a raw tag would be taken as markup and vanish from the text.
QStringList plain(const std::vector<developer::MonitorEvent>& events) {
  QStringList out;
  for (const auto& e : events) {
    QTextDocument doc;
    doc.setHtml(QStringLiteral("<span style=\"white-space:pre-wrap;\">") + e.html + QStringLiteral("</span>"));
    out << doc.toPlainText();
  }
  return out;
}

// A database of the monitor's own making: a plain table, one whose columns are all hidden, and
// RU Zadar's storage table.
class ChangeMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    path = live.file("watched.sqlite");
    db = std::make_unique<FixtureDb>(path, SchemaVariant::Tableless);
    db->exec(QStringLiteral(
        "CREATE TABLE goods_on_way (id INTEGER PRIMARY KEY AUTOINCREMENT, item_uid TEXT, info TEXT, price)"));
    db->exec(QStringLiteral("CREATE TABLE shadow (_hidden_a TEXT, _hidden_b TEXT)"));
    db->exec(QStringLiteral("CREATE TABLE local_storage_table (key TEXT PRIMARY KEY, value TEXT)"));
    uri = config::get_db_uri(path);
    // The starting point is taken after the tables are made, so that the first poll() doesn't
    // report them as new sources.
    const auto snapshot = developer::snapshot_counts(uri, path);
    state = snapshot.state;
    signature = snapshot.signature;
  }
  // Carries the state and the signature over to the next call, so each call reports only what
  // changed since the one before. A test that leaves out a poll() gets the changes of both steps
  // together.
  QStringList poll() {
    const developer::PollResult r = developer::poll_changes(uri, path, state, signature);
    state = r.state;
    signature = r.signature;
    return plain(r.events);
  }
  // Writes the n rows in one transaction. The item_uid values start again from u0 at each call,
  // while id goes on growing, so rows of two calls differ by id and by info.
  void add_goods(int n, const QString& info = QStringLiteral("Плащ")) {
    db->begin();
    for (int i = 0; i < n; ++i) {
      db->insert_raw(QStringLiteral("goods_on_way"), {{"item_uid", QStringLiteral("u%1").arg(i)}, {"info", info}});
    }
    db->commit();
  }

  // Declared before db, so that the connection is destroyed first and the folder object after it.
  LiveDbFolder live;
  QString path;
  QString uri;
  std::unique_ptr<FixtureDb> db;
  MonitorState state;
  std::optional<db::DatabaseSignature> signature;
};

TEST_F(ChangeMonitor, ManyNewRowsGiveTenLinesAndTheLowerBoundOfTheRest) {
  // Three tables from SetUp and the builder's filler make four. The sqlite_sequence table, which
  // SQLite adds for AUTOINCREMENT, is not among them.
  ASSERT_EQ(state.size(), 4u);  // the filler table of the builder too
  add_goods(25);
  const QStringList lines = poll();
  ASSERT_EQ(lines.size(), 11) << lines.join('\n').toStdString();
  // The price was never set, and a column without a value is left out of the line. The info column
  // appears under its label, while id and item_uid keep their own names.
  EXPECT_EQ(lines[0], QStringLiteral("+ Товары в пути → id: 1 · item_uid: u0 · Описание: Плащ"));
  // 25 new rows less the 10 listed leave 15.
  EXPECT_EQ(lines[10], QStringLiteral("  ... и ещё не менее 15 записей в Товары в пути"));
  EXPECT_TRUE(poll().isEmpty());  // nothing changed since
}

TEST_F(ChangeMonitor, RowsReplacedInEqualNumberShowOnlyTheNewOnes) {
  add_goods(5);
  poll();
  db->exec(QStringLiteral("DELETE FROM goods_on_way"));
  add_goods(5, QStringLiteral("Зонт"));
  // The table held 5 rows at the last poll and holds 5 now, so a comparison of counts alone would
  // find nothing. The new rows are recognised all the same, and the five deleted ones get no line.
  const QStringList lines = poll();
  ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
  for (const QString& line : lines) EXPECT_TRUE(line.endsWith(QStringLiteral("Описание: Зонт"))) << line.toStdString();
  // AUTOINCREMENT doesn't reuse ids, so the rows present are 6 to 10. The odd ones, 7 and 9, go: 2
  // deleted, 3 left.
  db->exec(QStringLiteral("DELETE FROM goods_on_way WHERE id % 2 = 1"));
  EXPECT_EQ(poll(), QStringList{QStringLiteral("− Товары в пути: удалено 2 (осталось: 3)")});
}

TEST_F(ChangeMonitor, TableOfHiddenColumnsLogsOnlyItsFall) {
  db->exec(QStringLiteral("INSERT INTO shadow (_hidden_a) VALUES ('a'), ('b')"));
  // There is no visible column to print, so the two new rows give no line. The count of 2 must
  // still be remembered, or the fall to 1 below could not be reported.
  EXPECT_TRUE(poll().isEmpty());
  db->exec(QStringLiteral("DELETE FROM shadow WHERE _hidden_a = 'a'"));
  EXPECT_EQ(poll(), QStringList{QStringLiteral("− shadow: удалено 1 (осталось: 1)")});
}

TEST_F(ChangeMonitor, StorageTableChangesShowTheirKeysNeverTheValues) {
  db->exec(QStringLiteral("INSERT INTO local_storage_table VALUES ('wbSession', '{\"name\":\"секретный-токен\"}')"));
  db->exec(QStringLiteral("INSERT OR REPLACE INTO local_storage_table VALUES ('pickDudov', 'ещё-секрет')"));
  const QStringList lines = poll();
  ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(": wbSession"))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(": pickDudov"))) << lines[1].toStdString();
  // Both stored values contain "секрет", so this one search covers the plain value and the one
  // inside the JSON.
  for (const QString& line : lines) {
    EXPECT_FALSE(line.contains(QStringLiteral("секрет"))) << line.toStdString();
  }
}

TEST_F(ChangeMonitor, NewAndVanishedTablesAreLoggedAndValuesStayText) {
  db->exec(QStringLiteral("CREATE TABLE extra (id INTEGER PRIMARY KEY, note TEXT)"));
  db->exec(QStringLiteral("INSERT INTO extra (note) VALUES ('<b>жирный</b>'), ('x')"));
  db->exec(QStringLiteral("DROP TABLE shadow"));
  // Rows already in a table when it is first seen are counted, not listed. Only the row added
  // after this poll, with id 3, gets a line of its own.
  EXPECT_EQ(poll(), (QStringList{QStringLiteral("Новый источник данных: extra (2 записей)"),
                                 QStringLiteral("Источник данных удалён: shadow")}));
  db->exec(QStringLiteral("INSERT INTO extra (note) VALUES ('<img src=x>')"));
  // The tag comes back as text only if the event escaped it; unescaped, the document would treat
  // it as an image.
  EXPECT_EQ(poll(), QStringList{QStringLiteral("+ extra → id: 3 · note: <img src=x>")});
  // A dropped table has to leave the state as well, or each later poll would report it as removed
  // again.
  EXPECT_EQ(state.count(QStringLiteral("shadow")), 0u);
}

TEST_F(ChangeMonitor, UnchangedSignatureOpensNothing) {
  // The same signature with an address that cannot be opened: no events, no error.
  const developer::PollResult r = developer::poll_changes(live.file("missing.sqlite"), path, state, signature);
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(r.state, state);
  // Here the watched path is missing too, so its signature no longer matches the stored one. The
  // database is then really opened, and the failure reaches the caller as an exception instead of
  // an empty result.
  EXPECT_THROW(developer::poll_changes(config::get_db_uri(live.file("missing.sqlite")), live.file("missing.sqlite"),
                                       state, signature),
               db::DatabaseError);
}

TEST(ChangeMonitorValues, FormatsEachValueOfANewRow) {
  const QString hundred(100, QLatin1Char('x'));
  struct Case {
    std::vector<QString> columns;
    std::vector<QString> values;
    QString text;
  };
  // A value of 100 characters is cut to 77 and three dots, 80 in all. An info object without a
  // name or brand keeps its label with nothing after it, while info that is not valid JSON is left
  // out. Null and blank values are skipped, and a row with nothing left reads "(пустая запись)".
  const std::vector<Case> cases{
      {{"note"}, {hundred}, "note: " + QString(77, QLatin1Char('x')) + "..."},
      {{"info", "note"}, {R"({"id": 5, "active": "yes"})", "a"}, "Описание:  · note: a"},
      {{"info", "note"}, {"{не json", "a"}, "note: a"},
      {{"info"}, {R"({"name": "Плащ", "brand": "Bosch"})"}, "Описание: Плащ | Бренд: Bosch"},
      {{"note", "other"}, {QString(), "   "}, "(пустая запись)"},
      {{"item_uid", "price"}, {"u1", "12.5"}, "item_uid: u1 · Цена: 12.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(developer::format_row_values(QStringLiteral("t"), c.columns, c.values), c.text) << c.text.toStdString();
  }
}

// ---- The page ------------------------------------------------------------------------------------

TEST(DevConsolePage, UnreadableDatabaseLogsThenTheFirstReadablePollFindsEveryTable) {
  LiveDbFolder live;
  QFile::remove(live.live_path());  // DB_PATH stays; the file cannot be opened until it is made
  config::set_current_theme(QStringLiteral("dark"));
  QWidget window;
  auto* page = new DevConsolePage(&window);
  EXPECT_EQ(page->poll_timer()->interval(), 1500);
  EXPECT_EQ(page->status_label()->text(), QStringLiteral("Мониторинг выключен"));
  page->toggle()->setChecked(true);
  // Two lines are expected because a failed first read doesn't stop the start: the failure is
  // logged first, then monitoring begins and the timer runs.
  ASSERT_TRUE(wait_until([&] { return page->log_texts().size() >= 2; }, 60000));
  QStringList log = page->log_texts();
  // Lines are compared by their ends, since each begins with a prefix closed by a bracket.
  EXPECT_TRUE(log[0].endsWith(QStringLiteral("] Не удалось подключиться к рабочим данным")))
      << log.join('\n').toStdString();
  EXPECT_TRUE(log[1].endsWith(QStringLiteral("] Мониторинг запущен. Ожидание изменений..."))) << log[1].toStdString();
  EXPECT_TRUE(page->poll_timer()->isActive());
  {
    // The status is the program's own rich text: it reads "Мониторинг включен", not its markup.
    EXPECT_EQ(page->status_label()->textFormat(), Qt::RichText);
    QTextDocument status;
    status.setHtml(page->status_label()->text());
    EXPECT_EQ(status.toPlainText(), QStringLiteral("Мониторинг включен"));
  }
  // The third line comes from the first poll, which fails on the same missing file. The timer goes
  // on after it, which is what lets a later poll succeed.
  ASSERT_TRUE(wait_until([&] { return page->log_texts().size() >= 3; }, 60000));
  EXPECT_TRUE(page->log_texts()[2].endsWith(QStringLiteral("] Не удалось обновить сведения")));

  { FixtureDb(live.live_path()).populate(); }
  // The start could read nothing, so the monitor has no tables to compare with, and the first poll
  // that succeeds reports each one as a new source.
  ASSERT_TRUE(wait_until(
      [&] { return page->log_texts().filter(QStringLiteral("Новый источник данных: ")).size() >= 5; }, 60000));
  EXPECT_FALSE(page->log_texts().filter(QStringLiteral("Новый источник данных: Товары в ПВЗ (")).isEmpty());

  // Off and on again while a poll is in flight: the new run still starts polling.
  { FixtureWriter(live.live_path()).insert_raw(QStringLiteral("employee_events"), {{"event", QStringLiteral("x")}}); }
  page->_poll_db();  // usually still running when the toggle goes off and on
  page->toggle()->setChecked(false);
  page->toggle()->setChecked(true);
  // The earlier poll may finish only after monitoring is on again. Its end must not keep the new
  // run from starting the timer.
  ASSERT_TRUE(wait_until([&] { return page->poll_timer()->isActive(); }, 60000));

  page->stop_monitoring();
  EXPECT_FALSE(page->monitoring());
  EXPECT_FALSE(page->poll_timer()->isActive());
  EXPECT_FALSE(page->toggle()->isChecked());
  EXPECT_TRUE(page->log_texts().last().endsWith(QStringLiteral("] Мониторинг остановлен.")));
  const int lines = static_cast<int>(page->log_texts().size());
  page->stop_monitoring();  // already off: nothing
  EXPECT_EQ(page->log_texts().size(), lines);
  // A background read may outlast the stop, so the test waits for it before the page and the
  // database folder are destroyed.
  ASSERT_TRUE(wait_until([&] { return !page->task_in_flight(); }, 60000));
}

// While RU Zadar writes during every read, the monitor logs no failure: the first figures are
// taken again shortly and a poll is read again at the next tick.
TEST(DevConsolePage, ReadsThatKeepOverlappingRuZadarsWritesLogNoFailure) {
  LiveDbFolder live;
  { FixtureDb(live.live_path()).populate(); }
  // Atomic, because the seam's callback may run on another thread than the test's.
  std::atomic<int> reads{0};
  std::atomic<bool> writing{true};
  // Adds a row after each read while writing is set, so the file has changed by the time the read
  // is checked. Destroyed before the counters and the folder, which it holds by reference.
  const test_support::AfterReadSeam seam([&] {
    ++reads;
    if (writing)
      FixtureWriter(live.live_path()).insert_raw(QStringLiteral("employee_events"), {{"event", QStringLiteral("w")}});
  });
  config::set_current_theme(QStringLiteral("dark"));
  QWidget window;
  auto* page = new DevConsolePage(&window);
  page->toggle()->setChecked(true);
  // Waits for enough reads to fill three rounds of attempts, so the log is checked after whole
  // rounds have failed and not in the middle of the first.
  ASSERT_TRUE(wait_until([&] { return reads >= 3 * db::LIVE_READ_ATTEMPTS; }, 60000));
  EXPECT_TRUE(page->log_texts().filter(QStringLiteral("Не удалось")).isEmpty())
      << page->log_texts().join('\n').toStdString();
  // From here reads are left undisturbed, and the starting figures must be saved without the
  // monitor being switched on again.
  writing = false;
  ASSERT_TRUE(wait_until(
      [&] { return !page->log_texts().filter(QStringLiteral("Начальное состояние сохранено")).isEmpty(); }, 60000));

  // Counted after the starting figures are saved, so that the reads awaited below belong to polls.
  const int before = reads;
  writing = true;
  // Written directly, because an unchanged file would let the poll end without a read, and then
  // the seam would never run.
  FixtureWriter(live.live_path()).insert_raw(QStringLiteral("employee_events"), {{"event", QStringLiteral("first")}});
  ASSERT_TRUE(wait_until([&] { return reads >= before + 2 * db::LIVE_READ_ATTEMPTS; }, 60000));
  writing = false;
  // Once the writes stop, the rows of the failed polls must still appear: a poll that could not
  // read must not record them as seen.
  ASSERT_TRUE(wait_until([&] { return !page->log_texts().filter(QStringLiteral("+ ")).isEmpty(); }, 60000));
  EXPECT_TRUE(page->log_texts().filter(QStringLiteral("Не удалось")).isEmpty())
      << page->log_texts().join('\n').toStdString();
  page->stop_monitoring();
  ASSERT_TRUE(wait_until([&] { return !page->task_in_flight(); }, 60000));
}

TEST(DevConsolePage, KeepsTheNewestFourHundredLinesAndClearsOnRequest) {
  QWidget window;
  auto* page = new DevConsolePage(&window);
  for (int i = 1; i <= 401; ++i) page->_add_log(QStringLiteral("строка %1").arg(i));
  const QStringList log = page->log_texts();
  ASSERT_EQ(log.size(), 400);
  EXPECT_TRUE(log.first().endsWith(QStringLiteral("строка 2")));
  EXPECT_TRUE(log.last().endsWith(QStringLiteral("строка 401")));
  page->_clear_log();
  EXPECT_TRUE(page->log_texts().isEmpty());
  // The lines were added and cleared without the toggle, and neither step may switch monitoring
  // on.
  EXPECT_FALSE(page->monitoring());
}

}  // namespace
