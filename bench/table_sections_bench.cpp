// The three table sections through the real main window, offscreen, on a pickup point of 50k
// goods, with the program's own worker processes: a section switch, the return to a cached
// section, a search keystroke, a filter toggle, and a silent reload while the operator types.
// Each is printed beside the bare part of the same step measured in the same run: the stage
// veil's fixed motion, a debounce timer and a repaint of the same view without the search, or
// the same typing without a reload. Stalls are the longest single event the interface thread
// handled; the model reset of a fresh payload is printed apart from the others.
#include "app/config/config.h"
#include "app/data/models/table_model.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/selection_check_box.h"
#include "app/ui/widgets/views/table_view.h"
#include "bench/bench_report.h"
#include "bench/window_bench_support.h"
#include "tests/support/fixture_db.h"

#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>

using namespace velkano;
using bench::median;
using bench::ms_since;
using bench::spin_until;
using bench::timing;

namespace {

using Clock = std::chrono::steady_clock;

// Counts the paints of a widget.
class PaintCounter final : public QObject {
 public:
  // The counter only watches: it doesn't own the widget.
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Counted as the event arrives; returning false below lets the widget paint as usual.
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Delivered by sendEvent straight to the field, so everything the field does directly on the key
// has run when this returns, and the caller can then look at the timers. A character travels in
// `text`; a key such as Backspace travels in `key` with an empty text.
void type_key(QWidget* field, const QString& text, Qt::Key key = Qt::Key_unknown) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(field, &press);
  QCoreApplication::sendEvent(field, &release);
}

struct Bench {
  shell::MaterialDesignApp& window;
  PaintCounter& paints;

  // Both must hold: the veil may already be hidden while the reveal is still running.
  bool settled() const {
    return !window.stage_loading_overlay()->isVisible() && window.navigation().stage_reveal_animation == nullptr;
  }
  // A switch from the click to the end of its reveal.
  double switch_to(const QString& section) {
    const auto start = Clock::now();
    window.handle_nav_action(section);
    // Waits briefly for the veil first, because just after the click the window may still look
    // settled from the previous section, and the next wait would end at once. If the veil isn't
    // seen within the limit, the measurement goes on.
    spin_until([&] { return window.stage_loading_overlay()->isVisible(); }, 100);
    spin_until([&] { return settled(); }, 60000);
    return ms_since(start);
  }
  // From an event to the viewport's next paint after `changed` holds.
  double to_paint(const std::function<void()>& act, const std::function<bool()>& changed) {
    // Taken before the action, so that a paint it causes directly isn't missed.
    const int seen = paints.paints;
    const auto start = Clock::now();
    act();
    spin_until([&] { return changed() && paints.paints > seen; }, 5000);
    return ms_since(start);
  }
};

void run(const QString& database) {
  shell::MaterialDesignApp window(false);
  window.mark_session_unlocked();
  window.show();
  // Marks the event in which the model resets, which lets the timing keep resets apart from other
  // stalls.
  QObject::connect(window.model(), &QAbstractItemModel::modelAboutToBeReset, [] { timing()->mark_model_reset(); });
  PaintCounter paints(window.pages().table_view->viewport());
  Bench b{window, paints};
  // Start-up has to be over before anything is timed: the first section reached, its reveal ended
  // and the table warm-up done. Otherwise their work would be counted in the first visit.
  spin_until([&] { return window.navigation().current_action == QLatin1String(shell::ACTION_CELL_PRINT); });
  spin_until([&] { return b.settled(); });
  spin_until([&] { return window.pools().table_warm_future.done(); });

  // First visits: each section loads in a worker.
  const QString sections[] = {QString::fromLatin1(shell::ACTION_WAREHOUSE_BUYERS),
                              QString::fromLatin1(shell::GOODS_ON_WAY),
                              QString::fromLatin1(shell::GOODS_NOT_IN_PICKPOINT)};
  std::vector<double> first;
  std::vector<double> first_widths;
  // These keep the worst of the three sections, while the click-to-reveal times are printed as a
  // median.
  double first_stall = 0, first_reset = 0, first_busy = 0, first_longest = 0;
  // When the columns reach their final widths on screen: with the snapshot when they were sized
  // before it was taken, else only when the reveal's cover goes and the live table shows.
  int resizes_after_snapshot = 0;
  // The resize handler below reads this by reference, so setting it anew for each section also
  // restarts the handler's clock.
  auto switch_start = Clock::now();
  double snapshot_at = 0, last_resize_at = 0;
  const auto resized =
      QObject::connect(window.pages().table_view->horizontalHeader(), &QHeaderView::sectionResized, [&] {
        last_resize_at = ms_since(switch_start);
        // A running reveal means the snapshot has been taken, so this resize can't be in it.
        if (window.navigation().stage_reveal_animation != nullptr) {
          ++resizes_after_snapshot;
        }
      });
  for (const QString& section : sections) {
    resizes_after_snapshot = 0;
    snapshot_at = last_resize_at = 0;
    timing()->start_recording();
    switch_start = Clock::now();
    window.handle_nav_action(section);
    spin_until([&] { return window.stage_loading_overlay()->isVisible(); }, 100);
    // The second condition covers a reveal that is never seen running, which would otherwise hold
    // the loop until the limit.
    spin_until([&] { return window.navigation().stage_reveal_animation != nullptr || b.settled(); }, 60000);
    snapshot_at = ms_since(switch_start);
    spin_until([&] { return b.settled(); }, 60000);
    first.push_back(ms_since(switch_start));
    timing()->recording = false;
    // With a snapshot at 400 ms, a reveal ending at 700 and no later resize, the widths count as
    // final at 400. One resize at 500 during the reveal makes it 700, since the cover hides the
    // live table until then.
    first_widths.push_back(resizes_after_snapshot == 0 ? snapshot_at : std::max(first.back(), last_resize_at));
    std::fprintf(stderr, "# first visit %s: snapshot at %.1f ms, %d column resizes after it\n", qPrintable(section),
                 snapshot_at, resizes_after_snapshot);
    // This one includes resets; the next leaves them out, so the two differ when a reset was the
    // longest event.
    first_longest = std::max(first_longest, timing()->longest_ms);
    first_stall = std::max(first_stall, timing()->longest_without_reset_ms);
    std::fprintf(stderr, "# first visit %s: longest other event %.1f ms: %s\n", qPrintable(section),
                 timing()->longest_without_reset_ms, timing()->longest_what.constData());
    first_reset = std::max(first_reset, timing()->longest_reset_ms);
    first_busy = std::max(first_busy, timing()->total_ms);
  }
  // The handler refers to locals of the first-visit measurement and has no part in the later
  // switches.
  QObject::disconnect(resized);
  // Returns: answered from the cache.
  std::vector<double> returns;
  double return_stall = 0, return_reset = 0;
  // Going round the sections in order means each switch really leaves another one: the first
  // return goes from the third section to the first. Three rounds give nine samples.
  for (int round = 0; round < 3; ++round) {
    for (const QString& section : sections) {
      timing()->start_recording();
      returns.push_back(b.switch_to(section));
      timing()->recording = false;
      return_stall = std::max(return_stall, timing()->longest_without_reset_ms);
      return_reset = std::max(return_reset, timing()->longest_reset_ms);
    }
  }
  double motion_stall = 0;
  const double motion = bench::bare_switch_motion(9, motion_stall);
  bench::print(
      {"table switch, first visit (50k goods): click to reveal", median(first), "veil + reveal motion alone", motion});
  bench::print({"table switch, first visit: click to final column widths on screen", median(first_widths),
                "veil + reveal motion alone", motion});
  bench::print({"table switch, first visit: interface-thread time", first_busy, "veil + reveal motion alone", motion});
  bench::print({"table switch, first visit: longest interface-thread stall", first_longest, "the same, motion alone",
                motion_stall});
  bench::print({"table switch, first visit: longest stall besides the reset", first_stall, "the same, motion alone",
                motion_stall});
  bench::print({"table switch, first visit: the model reset", first_reset, "the same, motion alone", motion_stall});
  bench::print({"table switch, cached return: click to reveal", median(returns), "veil + reveal motion alone", motion});
  bench::print({"table switch, cached return: longest stall besides the reset", return_stall, "the same, motion alone",
                motion_stall});
  bench::print({"table switch, cached return: the model reset", return_reset, "the same, motion alone", motion_stall});

  // Keystrokes on the warehouse section (its largest table).
  b.switch_to(sections[0]);
  data::HighSpeedTableModel& model = *window.model();
  // Counted with no search or filter typed yet, to compare with the count after the reload.
  const int all_rows = model.rowCount();
  std::fprintf(stderr, "# warehouse rows shown: %d\n", all_rows);
  ui::OutlinedSearchLineEdit* id = window.header().search_id;
  ui::OutlinedSearchLineEdit* phone = window.header().search_phone;
  ui::OutlinedSearchLineEdit* name = window.header().search_item_name;
  // Also true before any key, so it only tells something once the key has been delivered. type_key
  // delivers it before returning, hence before the first check.
  const auto searched = [&] { return !window.search_state().adv_search_timer->isActive(); };
  std::vector<double> keys;
  timing()->start_recording();
  for (const char* text : {"1", "2", "3"}) {
    id->setFocus();
    keys.push_back(b.to_paint([&] { type_key(id, QString::fromLatin1(text)); }, searched));
  }
  // Three Backspaces undo the three digits, so the id field is empty again before the name field
  // is tested.
  for (int i = 0; i < 3; ++i) {
    keys.push_back(b.to_paint([&] { type_key(id, {}, Qt::Key_Backspace); }, searched));
  }
  for (const char* text : {"к", "р", "о"}) {
    keys.push_back(b.to_paint([&] { type_key(name, QString::fromUtf8(text)); }, searched));
  }
  // Clearing starts one more search. It is waited for here, so that it can't run into the phone
  // measurement.
  name->clear();
  spin_until(searched);
  timing()->recording = false;
  // Copied now, because the same timing object records the next measurement.
  const double key_stall = timing()->longest_without_reset_ms;
  const double key_reset = timing()->longest_reset_ms;

  std::vector<double> phone_keys;
  timing()->start_recording();
  for (int round = 0; round < 3; ++round) {
    // The first three digits only prepare the field and aren't timed. The fourth completes the
    // number's ending, and Backspace then takes the field back to three, so a round gives two
    // samples.
    for (const char* text : {"1", "2", "3"}) type_key(phone, QString::fromLatin1(text));
    phone_keys.push_back(b.to_paint([&] { type_key(phone, QStringLiteral("4")); }, [] { return true; }));
    phone_keys.push_back(b.to_paint([&] { type_key(phone, {}, Qt::Key_Backspace); }, [] { return true; }));
    phone->clear();
  }
  timing()->recording = false;
  const double phone_stall = timing()->longest_without_reset_ms;
  const double phone_reset = timing()->longest_reset_ms;

  // The reference: the same debounce timer and a repaint of the same view, without a search.
  QLineEdit plain(&window);
  plain.setGeometry(-200, -200, 100, 30);
  plain.show();
  QTimer debounce;
  debounce.setSingleShot(true);
  debounce.setInterval(140);
  // update() only asks for a repaint; the paint itself comes later through the event loop, which
  // is what to_paint waits for.
  QObject::connect(&debounce, &QTimer::timeout, [&] { window.pages().table_view->viewport()->update(); });
  QObject::connect(&plain, &QLineEdit::textChanged, [&] { debounce.start(); });
  std::vector<double> bare_keys;
  std::vector<double> bare_repaints;
  timing()->start_recording();
  // Nine keys, as many as in the searches above. Each adds a character, so the text really changes
  // and the timer starts every time.
  for (int i = 0; i < 9; ++i) {
    bare_keys.push_back(
        b.to_paint([&] { type_key(&plain, QStringLiteral("1")); }, [&] { return !debounce.isActive(); }));
    bare_repaints.push_back(b.to_paint([&] { window.pages().table_view->viewport()->update(); }, [] { return true; }));
  }
  timing()->recording = false;
  const double bare_stall = timing()->longest_ms;
  bench::print({"search keystroke (140 ms debounce): key to repainted view", median(keys),
                "debounce + repaint without search", median(bare_keys)});
  bench::print({"search keystroke: longest stall besides the reset", key_stall, "the same without search", bare_stall});
  bench::print({"search keystroke: the search's model reset", key_reset, "the same without search", bare_stall});
  bench::print({"phone 4th digit (no debounce): key to repainted view", median(phone_keys), "repaint alone",
                median(bare_repaints)});
  bench::print(
      {"phone keystroke: longest stall besides the reset", phone_stall, "the same without search", bare_stall});
  bench::print({"phone keystroke: the search's model reset", phone_reset, "the same without search", bare_stall});

  // A filter toggle: both filters' commit after 16 ms.
  std::vector<double> toggles;
  timing()->start_recording();
  // Each box is clicked twice. From two clear boxes the filter goes through supplier, both,
  // expensive and none, so the section ends as it started.
  for (ui::MaterialSelectionCheckBox* box : {window.header().filter_supplier, window.header().filter_expensive,
                                             window.header().filter_supplier, window.header().filter_expensive}) {
    toggles.push_back(
        b.to_paint([&] { box->click(); }, [&] { return !window.search_state().warehouse_filter_timer->isActive(); }));
  }
  timing()->recording = false;
  const double toggle_stall = timing()->longest_without_reset_ms;
  const double toggle_reset = timing()->longest_reset_ms;
  std::vector<double> bare_toggles;
  QTimer commit;
  commit.setSingleShot(true);
  commit.setInterval(16);
  QObject::connect(&commit, &QTimer::timeout, [&] { window.pages().table_view->viewport()->update(); });
  for (int i = 0; i < 4; ++i)
    bare_toggles.push_back(b.to_paint([&] { commit.start(); }, [&] { return !commit.isActive(); }));
  bench::print(
      {"filter toggle: click to repainted view", median(toggles), "16 ms timer + repaint alone", median(bare_toggles)});
  bench::print({"filter toggle: longest stall besides the reset", toggle_stall, "the same without filter", bare_stall});
  bench::print({"filter toggle: the filter's model reset", toggle_reset, "the same without filter", bare_stall});

  // A silent reload while the operator types: RU Zadar adds a client, the poll reloads.
  const auto type_for = [&](int ms) {
    const auto start = Clock::now();
    int i = 0;
    while (ms_since(start) < ms) {
      type_key(name, QString(QChar(u"абвгде"[i++ % 6])));
      // The condition never holds, so this simply runs the event loop for the pause between keys.
      spin_until([] { return false; }, 60);
      if (i % 4 == 0) name->clear();
    }
    name->clear();
  };
  timing()->start_recording();
  // Recorded before the database changes, as the reference for the same typing during a reload.
  type_for(1500);
  timing()->recording = false;
  const double typing_stall = timing()->longest_ms;
  // Read before the row is written, so that any load submitted because of it raises the count.
  const int loads = window.table_road().submissions;
  {
    // The block closes the writer before the wait for the reload begins.
    test_support::FixtureWriter writer(database);
    writer.insert_raw(QStringLiteral("goods_in_pick_dudov"), {{"place", QStringLiteral("9999")},
                                                              {"cell", QStringLiteral("9999")},
                                                              {"buyer_sid", QStringLiteral("99999999")},
                                                              {"price", std::int64_t{100}},
                                                              {"status", QStringLiteral("GOODS_READY")}});
  }
  timing()->start_recording();
  const auto reload_start = Clock::now();
  std::fprintf(stderr, "# viewport updates enabled: %d\n", window.pages().table_view->viewport()->updatesEnabled());
  // Both parts are needed: the count alone rises when a load is only submitted, and an idle road
  // alone is also the state before the poll notices the change.
  const auto reloaded = [&] { return window.table_road().submissions > loads && !window.table_road().running_load; };
  while (!reloaded() && ms_since(reload_start) < 60000) type_for(200);
  // Typing goes on a little after the load ends, so that work following it on the interface thread
  // is still recorded.
  type_for(300);
  timing()->recording = false;
  std::fprintf(stderr, "# reload: longest other event: %s\n", timing()->longest_what.constData());
  bench::print({"silent reload while typing: longest stall besides the reset", timing()->longest_without_reset_ms,
                "the same typing without a reload", typing_stall});
  bench::print({"silent reload while typing: the model reset", timing()->longest_reset_ms,
                "the same typing without a reload", typing_stall});
  // The last clear may have left a search waiting. Counting before it runs could give the rows of
  // the earlier text.
  spin_until(searched);
  std::fprintf(stderr, "# rows after the reload: %d (before %d)\n", model.rowCount(), all_rows);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come first: when this program is started as a pool worker, it does that job and leaves
  // here, without building a database or a window.
  if (int code = 0; bench::run_as_pool_worker(argc, argv, code)) return code;
  QTemporaryDir dir;
  // Declared before the application, the directory is removed only after the application is gone.
  const QString database = bench::use_private_home(dir);
  {
    // The fixture is filled and closed in its own block, so the window starts on a finished
    // database.
    test_support::FixtureDb fixture(database, test_support::SchemaVariant::Current, test_support::JournalMode::Rollback,
                                    QDateTime::currentDateTime());
    fixture.populate({.goods_in_point = 50000, .clients = 30000, .cells = 1000, .goods_on_way = 20000, .issued = 20000},
                     13);
  }
  bench::TimingApplication app(argc, argv);
  bench::style_application(app);
  run(database);
  return 0;
}
