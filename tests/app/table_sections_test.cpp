// The three table sections through the real window, over fixture databases: loads in the worker
// pool and the payload cache, the change poll, failures, clicks, search and filters.
#include "app/config/config.h"
#include "app/data/db/consistent_read.h"
#include "app/features/settings/print_settings_dialog.h"
#include "app/features/settings/settings_page.h"
#include "app/platform/print_spooler.h"
#include "app/data/loader/frame.h"
#include "app/data/models/table_model.h"
#include "app/data/table/table_payload.h"
#include "app/shell/content_reveal_overlay.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/dialogs/base.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/selection_check_box.h"
#include "app/ui/widgets/views/table_view.h"
#include "tests/support/fixture_db.h"
#include "tests/support/fake_print_spooler.h"
#include "tests/support/gated_worker_pool.h"
#include "tests/support/live_db.h"
#include "tests/support/recording_shell_opener.h"
#include "tests/support/shown_window.h"
#include "tests/support/wait.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace velkano::shell {
namespace {

using test_support::FixtureDb;
using test_support::FixtureRow;
using test_support::GatedWorkerPool;
using test_support::product_json;
using test_support::wait_until;
using Gate = GatedWorkerPool::Gate;

const QString kWarehouse = QString::fromLatin1(ACTION_WAREHOUSE_BUYERS);
const QString kOnWay = QString::fromLatin1(GOODS_ON_WAY);
const QString kIssued = QString::fromLatin1(GOODS_NOT_IN_PICKPOINT);

FixtureRow ready(const char* cell, const char* sid, std::int64_t price, const char* name, FixtureRow extra = {}) {
  FixtureRow row{{"cell", QString::fromUtf8(cell)},
                 {"buyer_sid", QString::fromUtf8(sid)},
                 {"price", price},
                 {"status", QStringLiteral("GOODS_READY")},
                 {"buyer_id", QStringLiteral("0")},
                 {"info", product_json("name", QString::fromUtf8(name))}};
  for (auto& [k, v] : extra) row[k] = v;
  return row;
}

// Three clients in the point (one with two pairs of boots and a supplier return, one with an
// expensive kettle), two goods on the way (one with an article that is no number), and the
// generated issued goods of a small pickup point.
void write_point(FixtureDb& f) {
  test_support::FixtureScale scale;
  scale.goods_in_point = 0;
  scale.goods_on_way = 0;
  scale.clients = 6;
  scale.issued = 30;
  f.populate(scale, 7);
  f.insert("goods_in_pick_dudov", ready("7", "2001", 4990, "Сапоги резиновые"));
  f.insert("goods_in_pick_dudov", ready("7", "2001", 2500, "Сапоги резиновые детские"));
  f.insert("goods_in_pick_dudov",
           ready("7", "2001", 300, "Зонт складной", {{"payment_type_value", QStringLiteral("sr_refund")}}));
  f.insert("goods_in_pick_dudov", ready("8", "2002", 15000, "Чайник стеклянный"));
  f.insert("goods_in_pick_dudov", ready("15", "2003", 500, "Термос"));
  f.insert("buyers", {{"buyer_sid", QStringLiteral("2001")}, {"mobile", QStringLiteral("+79991234567")}});
  f.insert("buyers", {{"buyer_sid", QStringLiteral("2002")}, {"mobile", QStringLiteral("+79990001111")}});
  f.insert("buyers", {{"buyer_sid", QStringLiteral("2003")}, {"mobile", QStringLiteral("+79995554444")}});
  const QString recent = test_support::iso_local(f.now().addDays(-1));
  for (const auto& [shk, sid, vendor] :
       {std::tuple{"5001", "2001", "123456789"}, std::tuple{"5002", "2003", "AB-12"}}) {
    f.insert("goods_on_way", {{"item_uid", QString::fromLatin1(shk)},
                              {"shk", QString::fromLatin1(shk)},
                              {"buyer_sid", QString::fromLatin1(sid)},
                              {"info", product_json("name", QStringLiteral("Плащ"))},
                              {"is_paid", std::int64_t{1}},
                              {"price", std::int64_t{5000}},
                              {"vendor_code", QString::fromLatin1(vendor)},
                              {"status", QStringLiteral("GOODS_ON_WAY")},
                              {"status_updated", recent}});
  }
}

// RU Zadar commits one item ready in `cell` for a client not in the point yet: the warehouse gains
// a row.
void ru_zadar_shelves_a_client(const QString& path, const QString& cell, const QString& client) {
  test_support::FixtureWriter(path).insert_raw(QStringLiteral("goods_in_pick_dudov"),
                                               {{"place", cell},
                                                {"cell", cell},
                                                {"buyer_sid", client},
                                                {"price", std::int64_t{100}},
                                                {"status", QStringLiteral("GOODS_READY")}});
}

class TableSections : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::pin_time_zone();
    config::set_current_theme(QStringLiteral("dark"));
    {
      FixtureDb f(live.live_path());
      write_point(f);
    }
    config::reset_for_testing();
    window = std::make_unique<MaterialDesignApp>(
        false, [shared = pool] { return std::make_unique<GatedWorkerPool>(shared); }, &opener);
    window->mark_session_unlocked();  // the PIN gate has tests of its own
    window->set_detail_card_builder([this](const DetailRequest& request) -> ui::AnimatedDialog* {
      cards.push_back(request);
      if (!open_real_card) return nullptr;
      card = new ui::AnimatedDialog(QStringLiteral("Карточка"), 300, 200, window.get());
      QTimer::singleShot(150, card, [this] {
        if (on_card_open) on_card_open();
      });
      return card;
    });
    record_toasts();
    ASSERT_TRUE(test_support::show_and_open_first_section(*window));
  }
  void settle() { ASSERT_TRUE(test_support::wait_until_settled(*window)); }
  // Opens a section and waits until its rows are revealed.
  void open(const QString& section) {
    toasts.clear();
    window->handle_nav_action(section);
    settle();
    ASSERT_EQ(window->frame().stage->currentIndex(), kTableStage);
  }
  data::HighSpeedTableModel& model() const { return *window->model(); }
  ui::RippledTableView& view() const { return *window->pages().table_view; }
  int column(const char* header) const {
    const auto& headers = model().headers();
    for (std::size_t i = 0; i < headers.size(); ++i) {
      if (headers[i] == QString::fromUtf8(header)) return static_cast<int>(i);
    }
    return -1;
  }
  QStringList column_texts(const char* header) const {
    QStringList out;
    const int c = column(header);
    for (int r = 0; r < model().rowCount(); ++r) out << model().data(model().index(r, c)).toString();
    return out;
  }
  int row_of(const char* header, const char* text) const {
    return static_cast<int>(column_texts(header).indexOf(QString::fromUtf8(text)));
  }
  // The client-code road opens its dialog with a local loop of its own: it is closed from in there.
  void close_client_code_dialog_when_open() {
    window->set_client_code_source([](const QString&, const QString&) {
      return background::ClientCodePayload{std::nullopt, QStringLiteral("Нет кода"), std::nullopt};
    });
    test_support::run_when(
        window.get(), [this] { return open_client_code_dialog() != nullptr; },
        [this] {
          if (QDialog* d = open_client_code_dialog()) d->done(QDialog::Accepted);
        },
        20000);
  }
  QDialog* open_client_code_dialog() const {
    for (auto* d : window->findChildren<QDialog*>(QStringLiteral("ClientCodeDialog"))) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }
  bool wait_until_client_code_closed() const {
    return wait_until(
        [this] {
          const auto& road = window->client_code_state();
          return !road.pending && !road.task && !road.pending_dialog && open_client_code_dialog() == nullptr;
        },
        20000);
  }
  // The toast's pill stays a short while only, and a loaded machine may take longer than that to
  // settle a section: its messages are recorded as they begin to show, and checked afterwards.
  void record_toasts() {
    QObject::connect(window->toast(), &ui::MinimalToast::message_shown, window.get(),
                     [this](const QString& text) { toasts.push_back(text); });
  }
  // How often `text` was shown since `toasts` was cleared.
  long times_told(const char* text) const { return std::count(toasts.begin(), toasts.end(), QString::fromUtf8(text)); }
  // The last message shown since `toasts` was cleared, once one has shown (empty if none does).
  QString toast_text() const {
    wait_until([this] { return !toasts.empty(); }, 30000);
    return toasts.empty() ? QString() : toasts.back();
  }
  // Key events one character at a time, as a keyboard gives them (Cyrillic included).
  void type_into(ui::OutlinedSearchLineEdit* field, const char* text) {
    field->setFocus();
    for (const QChar c : QString::fromUtf8(text)) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(field, &press);
      QCoreApplication::sendEvent(field, &release);
    }
  }

  test_support::LiveDbFolder live;
  std::shared_ptr<GatedWorkerPool::Shared> pool = std::make_shared<GatedWorkerPool::Shared>();
  test_support::RecordingShellOpener opener;
  std::vector<DetailRequest> cards;
  bool open_real_card = false;
  QPointer<ui::AnimatedDialog> card;
  std::function<void()> on_card_open;
  std::vector<QString> toasts;
  std::unique_ptr<MaterialDesignApp> window;
};

TEST_F(TableSections, EachSectionShowsItsColumnsAndRowsAndAReturnAnswersFromTheCache) {
  struct Expect {
    const QString& section;
    std::vector<QString> first_headers;
  };
  const Expect expects[] = {
      {kWarehouse, {"Ячейка", "ID Клиента", "Телефон", "Кол-во товаров", "Общая сумма", "В пути", "Выкупленные ШК"}},
      {kOnWay, {"ШК", "ID клиента", "Описание", "Тип оплаты", "Цена", "Артикул"}},
      {kIssued, {"Дата выдачи"}},
  };
  int loads = 0;
  for (const Expect& e : expects) {
    open(e.section);
    ++loads;
    EXPECT_EQ(pool->table_items, loads) << e.section.toStdString() << ": the first visit loads in a worker";
    EXPECT_GT(model().rowCount(), 0) << e.section.toStdString();
    for (std::size_t i = 0; i < e.first_headers.size(); ++i) {
      EXPECT_EQ(model().headerData(static_cast<int>(i), Qt::Horizontal).toString(), e.first_headers[i])
          << e.section.toStdString();
    }
    EXPECT_EQ(toast_text(), QStringLiteral("Обновлено"));
    EXPECT_EQ(view().model(), &model()) << "attached again at the reveal";
    EXPECT_TRUE(view().viewport()->updatesEnabled());
  }
  EXPECT_EQ(window->table_road().table_payload_cache.size(), 3u);

  // Back to the warehouse: the same database state is answered from the cache, behind the veil.
  open(kWarehouse);
  EXPECT_EQ(pool->table_items, loads) << "no second load";
  EXPECT_EQ(model().rowCount(), 3);
  EXPECT_EQ(toast_text(), QStringLiteral("Обновлено"));

  // The refresh button always loads.
  window->request_refresh();
  settle();
  EXPECT_EQ(pool->table_items, loads + 1);
}

// The window over a spooler that hangs (as a frozen scheduler does) from its start.
class TableSectionsWithAHungSpooler : public TableSections {
 protected:
  void SetUp() override {
    auto held = std::make_unique<test_support::HeldPrintSpooler>();
    spooler = held.get();
    platform::set_print_spooler(std::move(held));
    TableSections::SetUp();
  }
  void TearDown() override {
    spooler->release();
    window.reset();  // its printer pool waits for the enumeration it runs
    platform::set_print_spooler(nullptr);
  }
  test_support::HeldPrintSpooler* spooler = nullptr;
};

TEST_F(TableSectionsWithAHungSpooler, TheSettingsPrinterQueryIsAskedOnceAndNeverHoldsUpATableLoad) {
  print_settings::SettingsPage* settings = window->settings_page();
  ASSERT_TRUE(wait_until([&] { return spooler->enumerations() == 1; }, 20000)) << "the prebuilt dialog asks";
  // Opened and closed twice: each close builds a new hidden dialog, which asks again.
  for (int round = 0; round < 2; ++round) {
    test_support::run_when(
        window.get(), [&] { return settings->shown_dialog() != nullptr; },
        [&] {
          if (print_settings::PrintSettingsDialog* dialog = settings->shown_dialog()) dialog->close_animated();
        },
        20000);
    window->open_settings();
    ASSERT_TRUE(wait_until(
        [&] {
          const print_settings::PrintSettingsDialog* prebuilt = settings->prebuilt_dialog();
          return prebuilt && prebuilt->pending_callbacks() == 0;
        },
        20000))
        << "built again, its first ask made";
  }
  open(kOnWay);
  EXPECT_GT(model().rowCount(), 0);
  EXPECT_EQ(spooler->enumerations(), 1) << "the hung enumeration is the only one";
  EXPECT_EQ(settings->printer_query().started(), 1);
}

TEST_F(TableSections, AChangeOfTheDatabaseReloadsTheShownSectionSilently) {
  open(kWarehouse);
  ASSERT_EQ(model().rowCount(), 3);
  const int loads = pool->table_items;
  bool veiled = false;
  QObject::connect(window->stage_loading_overlay(), &ui::MaterialLoadingOverlay::ready_to_reveal,
                   [&] { veiled = true; });
  ru_zadar_shelves_a_client(live.live_path(), QStringLiteral("21"), QStringLiteral("2077"));
  ASSERT_TRUE(wait_until([&] { return model().rowCount() == 4; }, 3000)) << "reloaded within the poll";
  EXPECT_EQ(pool->table_items, loads + 1);
  EXPECT_FALSE(veiled) << "no veil for a silent reload";
  EXPECT_FALSE(window->stage_loading_overlay()->isVisible());
  EXPECT_EQ(window->table_road().table_payload_cache.size(), 1u) << "the newer state replaced the older one";
  int ticks = 0;
  const QObject ticks_context;  // disconnects before `ticks` goes
  QObject::connect(window->table_road().db_poll_timer, &QTimer::timeout, &ticks_context, [&] { ++ticks; });
  ASSERT_TRUE(wait_until([&] { return ticks >= 2; }, 10000));
  EXPECT_EQ(pool->table_items, loads + 1) << "an unchanged file loads nothing";
}

TEST_F(TableSections, ABusyDatabaseDuringASilentReloadKeepsTheRowsAndTriesAgain) {
  open(kWarehouse);
  const QStringList before = column_texts("Ячейка");
  const int loads = pool->table_items;
  ru_zadar_shelves_a_client(live.live_path(), QStringLiteral("21"), QStringLiteral("2077"));
  auto write = std::make_unique<test_support::HeldWrite>(live.live_path());  // RU Zadar writes now
  ASSERT_TRUE(wait_until([&] { return pool->table_items >= loads + 2; }, 5000)) << "a refusal is tried again";
  EXPECT_EQ(column_texts("Ячейка"), before) << "the rows stay while RU Zadar writes";
  EXPECT_EQ(window->table_road().table_payload_cache.size(), 1u) << "a refusal is never cached";

  write.reset();
  ASSERT_TRUE(wait_until([&] { return model().rowCount() == 4; }, 5000));
  EXPECT_EQ(model().columnCount(), 7);
}

// RU Zadar commits faster than even a copy of its file can be taken (here it commits after every
// read of the file): a section with nothing to keep says so in the program's words, never in the
// database's, and loads by itself, one load at each tick of the change poll (the test's own clock
// here), until RU Zadar pauses and a read fits.
TEST_F(TableSections, WhileEveryReadIsOvertakenTheSectionSaysRuZadarWritesAndLoadsByItself) {
  window->table_road().db_poll_timer->stop();
  std::atomic<bool> writing{true};
  struct HookGuard {
    ~HookGuard() { db::set_after_read_hook({}); }
  } guard;
  db::set_after_read_hook([&] {
    if (writing) {
      test_support::FixtureWriter(live.live_path())
          .insert_raw(QStringLiteral("employee_events"), {{"event", QStringLiteral("commit")}});
    }
  });
  const auto says_writing = [&] {
    return model().rowCount() == 1 && model().columnCount() == 2 &&
           model().data(model().index(0, 0)).toString() == QString::fromUtf8(data::loader::RU_ZADAR_WRITING) &&
           model().data(model().index(0, 1)).toString() == QString::fromUtf8(data::loader::LOADS_BY_ITSELF);
  };
  const auto loading = [&] { return window->table_road().running_load.has_value(); };
  open(kWarehouse);
  EXPECT_TRUE(says_writing());
  EXPECT_EQ(times_told("Обновлено"), 0) << "no update was read";
  EXPECT_EQ(times_told("Не удалось открыть данные"), 0) << "the section has not failed: it loads by itself";
  for (int tick = 0; tick < 3; ++tick) {
    const int loads = pool->table_items;
    window->_poll_database_changes();
    EXPECT_EQ(pool->table_items, loads + 1) << "each tick asks once";
    ASSERT_TRUE(wait_until([&] { return !loading(); }, 60000));
    EXPECT_TRUE(says_writing());
  }
  EXPECT_EQ(window->table_road().table_payload_cache.size(), 0u) << "a refusal is never cached";

  writing = false;  // RU Zadar pauses
  window->_poll_database_changes();
  ASSERT_TRUE(wait_until([&] { return model().rowCount() == 3 && model().columnCount() == 7; }, 60000));
}

TEST_F(TableSections, AFailedLoadIsShownAsSuchAndNeverCached) {
  pool->gate = Gate::Fail;
  open(kOnWay);
  ASSERT_EQ(model().rowCount(), 1);
  EXPECT_EQ(model().data(model().index(0, 0)).toString(), QStringLiteral("Не удалось загрузить данные"));
  EXPECT_EQ(model().data(model().index(0, 1)).toString(), QStringLiteral("Запустите RU Zadar и нажмите «Обновить»"));
  EXPECT_EQ(toast_text(), QStringLiteral("Не удалось открыть данные")) << "a failure is not reported as an update";
  EXPECT_EQ(window->table_road().table_payload_cache.size(), 0u);

  // Working again: the next visit loads; then a silent reload that fails leaves the rows.
  pool->gate = Gate::Open;
  open(kWarehouse);
  ASSERT_EQ(model().rowCount(), 3);
  pool->gate = Gate::Fail;
  const int loads = pool->table_items;
  {
    test_support::FixtureWriter writer(live.live_path());
    writer.insert_raw(QStringLiteral("buyers"), {{"buyer_sid", QStringLiteral("3000")}});
  }
  ASSERT_TRUE(wait_until([&] { return pool->table_items >= loads + 2; }, 5000)) << "tried again on the next tick";
  EXPECT_EQ(model().rowCount(), 3);
  EXPECT_EQ(model().data(model().index(0, 0)).toString().isEmpty(), false);
  EXPECT_EQ(column("Статус"), -1) << "no status row after a silent failure";
}

TEST_F(TableSections, AStatusPayloadIsReadByItsKindNotByItsTexts) {
  struct Case {
    const char* name;
    data::TableKind kind;
    const char* status;
    const char* details;
    const char* notice;
  };
  const Case cases[] = {
      {"the loader's failure", data::TableKind::LoadFailure, "Ошибка загрузки", "unable to open database file",
       "Не удалось открыть данные"},
      {"a failure in other words", data::TableKind::LoadFailure, "Нет доступа", "disk I/O error",
       "Не удалось открыть данные"},
      {"a status of the data", data::TableKind::Status, "Нет данных", "Нет подходящих столбцов", "Обновлено"},
      {"rows that read like a failure", data::TableKind::Rows, "Ошибка загрузки", "текст строки", "Обновлено"},
  };
  open(kOnWay);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data::LoadedTable loaded;
    loaded.headers = {QStringLiteral("Статус"), QStringLiteral("Детали")};
    loaded.rows.push_back({QString::fromUtf8(c.status), QString::fromUtf8(c.details)});
    loaded.kind = c.kind;
    pool->answer = data::table::share_table_payload(data::table::build_table_payload(loaded, -1, false));
    pool->gate = Gate::Answer;
    toasts.clear();
    window->request_refresh();
    EXPECT_EQ(toast_text(), QString::fromUtf8(c.notice));
    settle();
    ASSERT_EQ(model().rowCount(), 1);
    EXPECT_EQ(model().data(model().index(0, 0)).toString(), QString::fromUtf8(c.status));
    // A loader's answer, failure or not, is an ordinary result: kept until the database changes.
    EXPECT_EQ(window->table_road().table_payload_cache.size(), 1u);
  }
}

// The width of `text` as the style lays it out to draw it: in fractions of a pixel.
qreal laid_out_width(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  QTextOption one_line;
  one_line.setWrapMode(QTextOption::ManualWrap);
  layout.setTextOption(one_line);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(1e6);  // one line, however long
  layout.endLayout();
  return line.naturalTextWidth();
}

// Whether a cell's text shows whole at the view's present widths: its laid-out width fits the room
// the style leaves for a text in that cell (the cell's padding and text margins off), which the
// style elides a text beyond. The style gives a text that fits its own width as its rectangle, so
// the room is that of a text far wider than the cell.
bool shows_whole(const ui::RippledTableView& view, const QModelIndex& index) {
  QStyleOptionViewItem option;
  option.initFrom(view.viewport());
  option.rect = view.visualRect(index);
  option.font = view.font();
  option.fontMetrics = view.fontMetrics();
  option.features = QStyleOptionViewItem::HasDisplay;
  option.text = QString(option.rect.width(), QLatin1Char('W'));
  option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  QStyle* style = view.style();
  const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, &view);
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, &view) + 1;
  return laid_out_width(index.data().toString(), option.font) <= text.width() - 2 * margin;
}

// A status row shows its whole status text on every table section ("Ошибка загрузки" on
// "Выданные" was cut to "Ошибка загр…"), its details on the rest of the row, all of it on screen;
// also a status that is laid out wider than its advance in whole pixels says.
TEST_F(TableSections, AStatusRowShowsItsWholeTextOnEverySection) {
  const data::LoadedTable statuses[] = {
      data::loader::load_failure_payload(QStringLiteral("Не удалось получить рабочие данные. Повторите действие.")),
      data::loader::status_payload(QStringLiteral("Нет подходящих данных"), QStringLiteral("Повторите действие")),
  };
  const QString wider = data::cell_text(statuses[1].rows.front().front());
  ASSERT_GT(laid_out_width(wider, view().font()), view().fontMetrics().horizontalAdvance(wider))
      << "a status laid out wider than its rounded advance is needed here";
  for (const QString& section : {kIssued, kOnWay, kWarehouse}) {
    open(section);
    for (const data::LoadedTable& status : statuses) {
      const QString text = data::cell_text(status.rows.front().front());
      SCOPED_TRACE(section.toStdString() + ": " + text.toStdString());
      pool->answer = data::table::share_table_payload(data::table::build_table_payload(status, -1, false));
      pool->gate = Gate::Answer;
      window->request_refresh();
      settle();
      ASSERT_TRUE(wait_until([&] { return !window->table_view_state().column_resize_timer->isActive(); }));
      ASSERT_EQ(model().rowCount(), 1);
      ASSERT_EQ(model().data(model().index(0, 0)).toString(), text);
      EXPECT_TRUE(shows_whole(view(), model().index(0, 0))) << "the status is cut";
      EXPECT_TRUE(shows_whole(view(), model().index(0, 1))) << "the details are cut";
      const QHeaderView* header = view().horizontalHeader();
      EXPECT_LE(header->sectionViewportPosition(1) + header->sectionSize(1), view().viewport()->width());
    }
    pool->gate = Gate::Open;
  }
}

// While RU Zadar holds its file, a section opened for the first time says so in its status row,
// whole, and tells neither an update nor a failure: it has not failed, and it loads by itself once
// RU Zadar is done.
TEST_F(TableSections, WhileRUZadarHoldsTheFileASectionSaysSoWholeAndTellsNoFailure) {
  auto write = std::make_unique<test_support::HeldWrite>(live.live_path());  // RU Zadar writes now
  for (const QString& section : {kIssued, kOnWay, kWarehouse}) {
    SCOPED_TRACE(section.toStdString());
    open(section);
    ASSERT_TRUE(wait_until([&] { return !window->table_view_state().column_resize_timer->isActive(); }));
    ASSERT_EQ(model().rowCount(), 1);
    ASSERT_EQ(model().data(model().index(0, 0)).toString(), QString::fromUtf8(data::loader::RU_ZADAR_WRITING));
    EXPECT_TRUE(shows_whole(view(), model().index(0, 0))) << "the status is cut";
    EXPECT_TRUE(shows_whole(view(), model().index(0, 1))) << "the details are cut";
    EXPECT_EQ(times_told("Не удалось открыть данные"), 0) << "a failure was told for a section that loads by itself";
    EXPECT_EQ(times_told("Обновлено"), 0) << "no update was read";
  }
  write.reset();
  ASSERT_TRUE(wait_until([&] { return model().rowCount() == 3 && model().columnCount() == 7; }, 60000))
      << "the section loads by itself once RU Zadar is done";
}

// A user's load ends, and before its result reaches the window (a loop turn later) the change poll
// ticks or a silent request comes (the phone rule): the veil raised for the user's load still ends
// with an answer of the section, and the change poll reloads silently afterwards.
TEST_F(TableSections, AUsersVeilEndsWithTheSectionsAnswerWhateverComesBetweenALoadsEndAndItsResult) {
  window->table_road().db_poll_timer->stop();  // the poll ticks here at the moments the test means
  enum class Between { ChangePoll, SilentRequest };
  struct Case {
    const char* name;
    bool refresh;          // the refresh button on the section shown; otherwise a first visit
    bool ru_zadar_writes;  // RU Zadar commits a row between the load's end and its result
    Between between;
    // The visit waits behind the poll's retry of the section before, which RU Zadar held: the
    // retry reads nothing either, so the poll is due again at once.
    bool behind_a_held_retry = false;
  };
  const Case cases[] = {
      {"a first visit, the change poll after RU Zadar wrote", false, true, Between::ChangePoll},
      {"the refresh button, a silent request of the same file", true, false, Between::SilentRequest},
      {"the refresh button, a silent request after RU Zadar wrote", true, true, Between::SilentRequest},
      {"a first visit behind a held retry, the change poll over the same file", false, false, Between::ChangePoll,
       true},
  };
  int commits = 0;
  const auto commit_a_client = [&] {
    const QString cell = QString::number(40 + commits);
    const QString client = QString::number(4000 + commits++);
    ru_zadar_shelves_a_client(live.live_path(), cell, client);
  };
  const auto file_now = [] {
    return data::table::share_table_payload(data::table::compute_table_payload(kWarehouse, config::DB_URI()));
  };
  const data::table::SharedTablePayload held_file = data::table::share_table_payload(
      data::table::build_table_payload(data::loader::ru_zadar_writing_payload(), -1, false));
  ASSERT_TRUE(held_file->transient);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pool->gate = Gate::Open;
    if (c.refresh) {
      open(kWarehouse);
    } else {
      if (c.behind_a_held_retry) {
        pool->answer = held_file;
        pool->gate = Gate::Answer;
      }
      open(kOnWay);
      commit_a_client();  // the warehouse's cached answer, if any, is of an older file
    }
    pool->gate = Gate::HoldRunning;
    const int loads = pool->table_items;
    if (c.behind_a_held_retry) {
      window->_poll_database_changes();
      ASSERT_EQ(pool->table_items, loads + 1) << "the poll retries the section RU Zadar held";
    }
    toasts.clear();
    if (c.refresh) {
      window->request_refresh();
    } else {
      window->handle_nav_action(kWarehouse);
    }
    if (c.behind_a_held_retry) {
      ASSERT_TRUE(wait_until([&] { return window->table_road().pending_table_request.has_value(); }));
      pool->answer_held(held_file);
    }
    const int users_load = c.behind_a_held_retry ? loads + 2 : loads + 1;
    ASSERT_TRUE(wait_until([&] { return pool->table_items == users_load && pool->held.size() == 1; }))
        << "the user's load runs";

    pool->gate = Gate::Open;
    const data::table::SharedTablePayload answer = file_now();
    if (c.ru_zadar_writes) commit_a_client();
    // The load ends; its result is taken on a later turn, and this comes first.
    pool->answer_held(answer);
    if (c.between == Between::ChangePoll) {
      window->_poll_database_changes();
    } else {
      window->refresh_data(true, true);
    }

    ASSERT_TRUE(test_support::wait_until_settled(*window)) << "the veil stays up";
    EXPECT_EQ(window->frame().stage->currentIndex(), kTableStage);
    EXPECT_EQ(model().columnCount(), 7);
    EXPECT_GE(model().rowCount(), static_cast<int>(answer->rows.size())) << "the section shows no answer";
    EXPECT_EQ(times_told("Обновлено"), 1);

    // Whatever the answer behind the veil was, the poll brings the file as it is now, silently.
    const int rows_now = static_cast<int>(file_now()->rows.size());
    window->_poll_database_changes();
    ASSERT_TRUE(wait_until([&] { return !window->table_road().running_load && model().rowCount() == rows_now; }))
        << "the change poll reloads afterwards";
    EXPECT_FALSE(window->stage_loading_overlay()->isVisible());
    EXPECT_EQ(times_told("Обновлено"), 1) << "a silent reload tells nothing";
  }
}

TEST_F(TableSections, LeavingForAnotherSectionCancelsAQueuedLoadAndLetsARunningOneFinishIntoTheCache) {
  pool->gate = Gate::HoldQueued;
  window->handle_nav_action(kWarehouse);
  ASSERT_TRUE(wait_until([&] { return pool->table_items == 1; }));
  ASSERT_TRUE(window->table_road().running_load);
  const background::WorkFuture queued = window->table_road().running_load->future;
  window->handle_nav_action(QString::fromLatin1(ACTION_PVZ_STATS));
  ASSERT_TRUE(wait_until([&] { return queued.done(); }));
  EXPECT_TRUE(queued.cancelled()) << "a load that had not started is cancelled";
  settle();

  // Between table sections: the queued load is cancelled and the new one sent at once.
  window->handle_nav_action(kWarehouse);
  ASSERT_TRUE(wait_until([&] { return pool->table_items == 2; }));
  ASSERT_TRUE(window->table_road().running_load);
  const background::WorkFuture second = window->table_road().running_load->future;
  window->handle_nav_action(kOnWay);
  ASSERT_TRUE(wait_until([&] { return pool->table_items == 3; }));
  EXPECT_TRUE(second.cancelled());
  EXPECT_EQ(pool->submitted.back().args[0].toString(), kOnWay);
  pool->gate = Gate::Open;
  pool->release();
  settle();
  EXPECT_EQ(column("Артикул"), 5);

  // A running load: the other section waits behind it; the first result is cached, not shown.
  pool->gate = Gate::HoldRunning;
  window->request_refresh();
  ASSERT_TRUE(wait_until([&] { return pool->table_items == 4; }));
  window->handle_nav_action(kIssued);
  ASSERT_TRUE(wait_until([&] { return window->table_road().pending_table_request.has_value(); }));
  EXPECT_EQ(pool->table_items, 4) << "the issued goods wait for the running load";
  pool->gate = Gate::Open;
  pool->release();
  settle();
  EXPECT_EQ(pool->table_items, 5);
  EXPECT_EQ(model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Дата выдачи"));
  EXPECT_EQ(window->table_road().table_payload_cache.size(), 2u) << "the goods on the way were cached on the way";
}

TEST_F(TableSections, ClicksGoToTheirFollowUps) {
  open(kWarehouse);
  const int boots = row_of("Ячейка", "7");
  ASSERT_GE(boots, 0);

  // The cell opens the client's card with the row's full values; the client id its code.
  window->on_table_click(model().index(boots, 0));
  ASSERT_TRUE(wait_until([&] { return cards.size() == 1 && !window->table_view_state().details_dialog_pending; }));
  const auto& client = std::get<ClientDetails>(cards[0]);
  EXPECT_EQ(client.client_id, QStringLiteral("2001"));
  EXPECT_EQ(client.phone, QStringLiteral("+79991234567"));
  EXPECT_EQ(client.items.size(), 3u);
  EXPECT_EQ(client.qty, QStringLiteral("3"));
  close_client_code_dialog_when_open();
  window->on_table_click(model().index(boots, 1));
  ASSERT_TRUE(window->client_code_state().requested.has_value());
  EXPECT_EQ(window->client_code_state().requested->client_id, QStringLiteral("2001"));
  ASSERT_TRUE(wait_until_client_code_closed());
  toasts.clear();
  window->on_table_click(model().index(row_of("Ячейка", "8"), 5));
  EXPECT_EQ(toast_text(), QStringLiteral("Нет товаров в пути"));

  // One detail dialog at a time: its own loop runs until it closes, so the test looks from in
  // there, clicks once more, then closes it.
  open_real_card = true;
  bool seen_open = false;
  on_card_open = [&] {
    seen_open = card && card->isVisible() && window->table_view_state().details_dialog_pending;
    window->on_table_click(model().index(boots, 0));
    EXPECT_TRUE(test_support::run_timers_due_within(50)) << "a card the click would open is open by now";
    card->reject();
  };
  window->on_table_click(model().index(boots, 0));
  window->on_table_click(model().index(boots, 0));
  ASSERT_TRUE(wait_until([&] { return cards.size() == 2 && !window->table_view_state().details_dialog_pending; }));
  EXPECT_TRUE(seen_open);
  EXPECT_EQ(cards.size(), 2u) << "clicks while a card opens or is open are ignored";
  open_real_card = false;
  window->on_table_click(model().index(boots, 0));
  ASSERT_TRUE(wait_until([&] { return cards.size() == 3; })) << "after it closed, the next click opens a card";

  // Goods on the way: the article opens the product page over https, only for a number.
  open(kOnWay);
  const int article = column("Артикул");
  const int numbered = row_of("Артикул", "123456789");
  const int lettered = row_of("Артикул", "AB-12");
  ASSERT_GE(numbered, 0);
  ASSERT_GE(lettered, 0);
  toasts.clear();
  window->on_table_click(model().index(numbered, article));
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0], "https://www.wildberries.ru/catalog/123456789/detail.aspx");
  EXPECT_EQ(toast_text(), QStringLiteral("Открыта страница товара"));
  window->on_table_click(model().index(lettered, article));
  EXPECT_EQ(opener.opened.size(), 1u) << "an article that is no number opens nothing";
  window->on_table_click(model().index(numbered, column("Описание")));
  ASSERT_TRUE(wait_until([&] { return cards.size() == 4; }));
  EXPECT_EQ(std::get<ProductDetails>(cards[3]).product.vendor_code, QStringLiteral("123456789"));
  EXPECT_TRUE(view().clickable_columns().contains(column("Описание")));
  EXPECT_FALSE(view().copy_blocked_columns().contains(article)) << "the article is copied on click";

  // Through the view: a click on a client id of goods on the way asks for the client's code.
  const int id_column = column("ID клиента");
  const QRect cell = view().visualRect(model().index(numbered, id_column));
  close_client_code_dialog_when_open();
  QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, cell.center());
  ASSERT_TRUE(window->client_code_state().requested.has_value());
  EXPECT_EQ(window->client_code_state().requested->client_id, QStringLiteral("2001"));
  ASSERT_TRUE(wait_until_client_code_closed());
}

TEST_F(TableSections, TheSearchFieldsNarrowTheRowsWhileTyping) {
  open(kWarehouse);
  const MaterialDesignApp::Header& header = window->header();

  // A client id part, 140 ms after the last keystroke.
  type_into(header.search_id, "200");
  EXPECT_EQ(model().rowCount(), 3) << "nothing before the debounce";
  ASSERT_TRUE(
      wait_until([&] { return model().rowCount() == 3 && !window->search_state().adv_search_timer->isActive(); }));
  type_into(header.search_id, "2");
  ASSERT_TRUE(wait_until([&] { return model().rowCount() == 1; }));
  EXPECT_FALSE(header.search_status_label->isVisible()) << "the pill shows for a product name only";
  header.search_id->clear();
  ASSERT_TRUE(wait_until([&] { return model().rowCount() == 3; }));

  // The phone: three digits change nothing, the fourth filters at once, one less undoes it.
  type_into(header.search_phone, "111");
  ASSERT_TRUE(wait_until([&] { return !window->search_state().adv_search_timer->isActive(); }));
  EXPECT_EQ(model().rowCount(), 3);
  type_into(header.search_phone, "1");
  EXPECT_EQ(model().rowCount(), 1) << "at once";
  QTest::keyClick(header.search_phone, Qt::Key_Backspace);
  EXPECT_EQ(model().rowCount(), 3);
  header.search_phone->clear();

  // A product name: all terms in one item; the pill counts clients and goods.
  type_into(header.search_item_name, "сапоги");
  ASSERT_TRUE(wait_until([&] { return model().rowCount() == 1; }));
  EXPECT_TRUE(header.search_status_label->isVisible());
  EXPECT_EQ(header.search_status_label->text(), QStringLiteral("Клиентов: 1  •  Товаров: 2"));
  EXPECT_EQ(model().headerData(model().columnCount() - 1, Qt::Horizontal).toString(),
            QStringLiteral("Найденный товар"));
  ASSERT_TRUE(wait_until([&] { return !window->table_view_state().column_resize_timer->isActive(); }));
  EXPECT_GE(view().horizontalHeader()->sectionSize(model().columnCount() - 1), 120);
  EXPECT_EQ(view().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  type_into(header.search_item_name, " зимние");
  ASSERT_TRUE(wait_until([&] { return model().rowCount() == 0; }));
  EXPECT_EQ(header.search_status_label->text(), QStringLiteral("Совпадений нет"));

  // Goods on the way: "Товаров: N".
  open(kOnWay);
  EXPECT_TRUE(header.search_item_name->text().isEmpty()) << "the fields are emptied on a switch";
  EXPECT_FALSE(header.search_status_label->isVisible());
  type_into(header.search_item_name, "плащ");
  ASSERT_TRUE(wait_until([&] { return header.search_status_label->isVisible(); }));
  EXPECT_EQ(header.search_status_label->text(), QStringLiteral("Товаров: 2"));
}

TEST_F(TableSections, TheWarehouseFiltersKeepTheMatchingGoodsAndLastAcrossSections) {
  open(kWarehouse);
  const MaterialDesignApp::Header& header = window->header();
  QTest::mouseClick(header.filter_supplier, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return model().rowCount() == 1; }));
  EXPECT_EQ(column_texts("Ячейка"), QStringList{QStringLiteral("7")});
  EXPECT_EQ(column_texts("Кол-во товаров"), QStringList{QStringLiteral("1")}) << "the supplier return only";
  EXPECT_EQ(column_texts("Общая сумма"), QStringList{QStringLiteral("300 ₽")});
  window->on_table_click(model().index(0, 0));
  ASSERT_TRUE(wait_until([&] { return cards.size() == 1; }));
  EXPECT_EQ(std::get<ClientDetails>(cards[0]).items.size(), 1u) << "the card lists the filtered goods";

  QTest::mouseClick(header.filter_expensive, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return model().rowCount() == 2; }));
  EXPECT_EQ(column_texts("Ячейка"), (QStringList{QStringLiteral("7"), QStringLiteral("8")}));

  // Kept across sections and applied again on the way back.
  open(kOnWay);
  EXPECT_TRUE(header.filter_supplier->isChecked());
  open(kWarehouse);
  EXPECT_EQ(model().rowCount(), 2);
  QTest::mouseClick(header.filter_supplier, Qt::LeftButton);
  QTest::mouseClick(header.filter_expensive, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return model().rowCount() == 3; }));
}

TEST_F(TableSections, TheIssuedGoodsFitTheViewWithTheirDescription) {
  open(kIssued);
  ASSERT_TRUE(wait_until([&] { return !window->table_view_state().column_resize_timer->isActive(); }));
  const int description = column("Описание");
  ASSERT_GE(description, 0);
  EXPECT_GE(view().horizontalHeader()->sectionSize(description), 110);
  EXPECT_EQ(view().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_FALSE(view().horizontalHeader()->stretchLastSection());
  int total = 0;
  for (int c = 0; c < model().columnCount(); ++c) total += view().horizontalHeader()->sectionSize(c);
  EXPECT_EQ(total, view().viewport()->width() - 2);
}

// The widths of the shown columns, left to right.
std::vector<int> widths_of(const ui::RippledTableView& view) {
  std::vector<int> out;
  for (int c = 0; c < view.model()->columnCount(); ++c) out.push_back(view.horizontalHeader()->sectionSize(c));
  return out;
}

// The column widths at the moment the reveal's snapshot is taken (the cover shows itself then).
class SnapshotWidths final : public QObject {
 public:
  SnapshotWidths(QWidget* cover, const ui::RippledTableView& view) : view_(view) { cover->installEventFilter(this); }
  std::vector<std::vector<int>> seen;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show && view_.model() != nullptr) seen.push_back(widths_of(view_));
    return false;
  }

 private:
  const ui::RippledTableView& view_;
};

TEST_F(TableSections, EverySectionIsRevealedWithItsColumnsAlreadySized) {
  SnapshotWidths snapshots(window->overlays().content_reveal_overlay, view());
  for (const QString& section : {kWarehouse, kOnWay, kIssued, kWarehouse}) {
    snapshots.seen.clear();
    open(section);
    // The reveal has ended: a sizing asked for at its start has run by now.
    ASSERT_TRUE(wait_until([&] { return !window->table_view_state().column_resize_timer->isActive(); }));
    ASSERT_EQ(snapshots.seen.size(), 1u) << section.toStdString();
    EXPECT_EQ(snapshots.seen[0], widths_of(view())) << section.toStdString() << ": the snapshot shows the final widths";
    int total = 0;
    for (const int w : snapshots.seen[0]) total += w;
    EXPECT_LE(total, view().viewport()->width()) << section.toStdString() << ": every column on screen";
  }
}

TEST_F(TableSections, RowsAfterABusyStatusRowAreSizedForTheirOwnColumns) {
  auto write = std::make_unique<test_support::HeldWrite>(live.live_path());  // RU Zadar writes now
  open(kWarehouse);
  ASSERT_EQ(model().columnCount(), 2) << "the status row of a busy database";
  EXPECT_EQ(model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Статус"));
  EXPECT_EQ(model().data(model().index(0, 0)).toString(), QString::fromUtf8(data::loader::RU_ZADAR_WRITING));

  write.reset();
  ASSERT_TRUE(wait_until([&] { return model().rowCount() == 3 && model().columnCount() == 7; }, 5000))
      << "the silent reload brings the rows";
  ASSERT_TRUE(wait_until([&] { return !window->table_view_state().column_resize_timer->isActive(); }));
  const int last = model().columnCount() - 1;
  const QHeaderView* header = view().horizontalHeader();
  EXPECT_LE(header->sectionViewportPosition(last) + header->sectionSize(last), view().viewport()->width())
      << "all seven columns fit the view";
  EXPECT_GE(header->sectionSize(column("Выкупленные ШК")), 152);
  EXPECT_EQ(view().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  // A silent reload with the same columns keeps the widths.
  const std::vector<int> widths = widths_of(view());
  ru_zadar_shelves_a_client(live.live_path(), QStringLiteral("21"), QStringLiteral("2077"));
  ASSERT_TRUE(wait_until([&] { return model().rowCount() == 4; }, 5000));
  ASSERT_TRUE(wait_until([&] { return !window->table_view_state().column_resize_timer->isActive(); }));
  EXPECT_EQ(widths_of(view()), widths);
}

TEST_F(TableSections, TheNameSearchPillGoesWithTheSearchFields) {
  const MaterialDesignApp::Header& header = window->header();
  for (const char* other : {ACTION_CELL_PRINT, ACTION_PVZ_STATS, ACTION_DB_SELECTOR, ACTION_QR_GENERATOR}) {
    open(kWarehouse);
    type_into(header.search_item_name, "сапоги");
    ASSERT_TRUE(wait_until([&] { return header.search_status_label->isVisible(); }));
    window->handle_nav_action(QString::fromLatin1(other));
    settle();
    EXPECT_FALSE(header.search_stack->isVisible()) << other;
    EXPECT_FALSE(header.search_status_label->isVisible()) << other << ": no pill without its fields";
  }
}

// Every header text the style is asked to draw, with the room it was given and its width in the
// painter's font at that moment.
class HeaderTextRecorder final : public QProxyStyle {
 public:
  struct Drawn {
    QString text;
    int room = 0;
    int advance = 0;
  };
  void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                    const QString& text, QPalette::ColorRole role) const override {
    drawn.push_back({text, rect.width(), painter->fontMetrics().horizontalAdvance(text)});
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
  }
  mutable std::vector<Drawn> drawn;
};

TEST_F(TableSections, HeaderTextsThatDoNotFitAreElidedNotCut) {
  open(kWarehouse);
  type_into(window->header().search_item_name, "сапоги");
  ASSERT_TRUE(wait_until(
      [&] { return model().rowCount() == 1 && !window->table_view_state().column_resize_timer->isActive(); }));
  ASSERT_EQ(model().headerData(model().columnCount() - 1, Qt::Horizontal).toString(),
            QStringLiteral("Найденный товар"));
  QHeaderView* header = view().horizontalHeader();
  HeaderTextRecorder recorder;
  header->setStyle(&recorder);

  // As the sections are sized with the found item's column, and squeezed as a user can drag them.
  for (const bool squeezed : {false, true}) {
    if (squeezed) {
      for (int c = 0; c < model().columnCount(); ++c) header->resizeSection(c, 64);
    }
    recorder.drawn.clear();
    (void)header->viewport()->grab();
    ASSERT_FALSE(recorder.drawn.empty());
    int elided = 0;
    for (const auto& drawn : recorder.drawn) {
      EXPECT_LE(drawn.advance, drawn.room) << (squeezed ? "squeezed: " : "sized: ") << drawn.text.toStdString();
      if (drawn.text.endsWith(QChar(0x2026))) ++elided;
    }
    if (squeezed) {
      EXPECT_GT(elided, 0) << "64 px are too few for every header";
    }
  }
  header->setStyle(nullptr);
}

TEST_F(TableSections, ColumnsAreMeasuredByTheCellsOwnTextNotItsShortenedDisplay) {
  // Two other columns at their cap, so that little spare width is left over for the description.
  const QString client = QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWW-client");
  const QString article = QStringLiteral("ART-ABCDEFGHIJKLMNOPQRSTUVWXYZ-ABCDEFGHIJ");
  const QString description = QString(77, QChar(u'i')) + QString(40, QChar(u'Ш'));
  {
    test_support::FixtureWriter writer(live.live_path());
    writer.insert_raw(QStringLiteral("goods_on_way"),
                      {{"item_uid", QStringLiteral("wide-row-uid")},
                       {"shk_code", QStringLiteral("5003")},
                       {"buyer_sid", client},
                       {"info", product_json("name", description)},
                       {"is_paid", std::int64_t{1}},
                       {"price", std::int64_t{5000}},
                       {"vendor_code", article},
                       {"status", QStringLiteral("GOODS_ON_WAY")},
                       {"status_updated", test_support::iso_local(QDateTime::currentDateTime().addDays(-1))}});
  }
  open(kOnWay);
  ASSERT_TRUE(wait_until([&] { return !window->table_view_state().column_resize_timer->isActive(); }));
  const int row = static_cast<int>(column_texts("ID клиента").indexOf(client));
  ASSERT_GE(row, 0) << column_texts("ID клиента").join(QLatin1Char(' ')).toStdString();
  ASSERT_NE(model().data(model().index(row, column("Описание"))).toString(), description) << "shown shortened";
  EXPECT_EQ(view().horizontalHeader()->sectionSize(column("ID клиента")), 260);
  EXPECT_GE(view().horizontalHeader()->sectionSize(column("Описание")), 520) << "the full text reaches the cap";
}

}  // namespace
}  // namespace velkano::shell
