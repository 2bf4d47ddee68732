// Opening the cell dialog with 50 items: the time from exec() to the first and to the last card,
// and the longest the interface thread went without turning its loop meanwhile (a 1 ms heartbeat
// timer: the longest gap between two beats). Beside them: the same 50 cards built in one go, the
// stall the dialog would cause without building between frames.
#include "app/config/config.h"
#include "app/services/crash_handler.h"
#include "app/shell/dialogs/detail_dialogs.h"
#include "app/ui/typography.h"
#include "bench/bench_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

using namespace velkano;

namespace {

// Each item gets its own code and price, while the sizes repeat every ten: item 12 has size 46,
// code 1000012 and price 1444 ₽.
std::vector<data::WarehouseItem> items(int count) {
  std::vector<data::WarehouseItem> out;
  for (int i = 0; i < count; ++i) {
    data::WarehouseItem item;
    item.name = QStringLiteral("Куртка демисезонная мужская, размер %1, цвет тёмно-синий").arg(44 + i % 10);
    item.shk = QString::number(1000000 + i);
    item.price = QStringLiteral("%1 ₽").arg(1000 + i * 37);
    item.vendor_code = QString::number(120000000 + i);
    out.push_back(item);
  }
  return out;
}

struct Opening {
  double first_card_ms = 0, last_card_ms = 0, longest_stall_ms = 0;
};

// Blocks in exec() until the heartbeat closes the dialog; the beats fill `result` by reference
// while the dialog's loop runs.
Opening open_once(QWidget& host, int count) {
  shell::ClientDetailsDialog dialog(QStringLiteral("12"), QStringLiteral("2001"), QStringLiteral("+79991234567"),
                                    QStringLiteral("99 999 ₽"), items(count), nullptr, &host, QStringLiteral("50"));
  Opening result;
  QElapsedTimer clock;
  // -1 means no beat yet, so the wait from the clock's start to the first beat is not counted as a
  // stall.
  qint64 last_beat = -1;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  beat.setInterval(1);
  QObject::connect(&beat, &QTimer::timeout, &dialog, [&] {
    const qint64 now = clock.nsecsElapsed();
    // Beats at 3.0 ms and 21.5 ms give a gap of 18.5 ms; it replaces the longest only if larger.
    if (last_beat >= 0) result.longest_stall_ms = std::max(result.longest_stall_ms, (now - last_beat) / 1e6);
    if (last_beat >= 0 && (now - last_beat) / 1e6 > 16 && qEnvironmentVariableIsSet("BENCH_TRACE"))
      std::fprintf(stderr, "gap %.1f ms at %.1f: built %d finished %d loading %d\n", (now - last_beat) / 1e6, now / 1e6,
                   dialog.card_builder().cards_built(), dialog.card_builder().finished(), dialog.loading_content());
    last_beat = now;
    const auto& builder = dialog.card_builder();
    // Zero stands for "not seen yet", so only the first beat that finds a card sets the time. That
    // beat may come late by as long as the thread was busy.
    if (result.first_card_ms == 0 && builder.cards_built() > 0) result.first_card_ms = now / 1e6;
    if (result.last_card_ms == 0 && builder.finished()) result.last_card_ms = now / 1e6;
    // Ends exec(). It waits for both the cards and the content, and is_closing() keeps later beats
    // from calling done() again while the dialog closes.
    if (builder.finished() && !dialog.loading_content() && !dialog.is_closing()) dialog.done(QDialog::Accepted);
  });
  // The clock has to run before the first beat reads it; beats arrive only once exec() turns the
  // loop.
  clock.start();
  beat.start();
  dialog.exec();
  return result;
}

// The dialog starts with no items and is never executed, so the cards are built here in one
// uninterrupted loop.
double build_in_one_go(QWidget& host, int count) {
  shell::ClientDetailsDialog dialog(QStringLiteral("12"), QStringLiteral("2001"), QStringLiteral("+79991234567"),
                                    QStringLiteral("99 999 ₽"), {}, nullptr, &host);
  // Made before the clock starts, so that only the cards' building is timed.
  const std::vector<data::WarehouseItem> list = items(count);
  QElapsedTimer clock;
  clock.start();
  for (const data::WarehouseItem& item : list) {
    // Inserting before the layout's last entry keeps the cards in list order and that entry at the
    // end.
    dialog.list_layout()->insertWidget(dialog.list_layout()->count() - 1, dialog._build_client_item_card(item));
  }
  // Forces the layout pass now; otherwise it would wait for the event loop and fall outside the
  // measured time.
  dialog.list_layout()->activate();
  return clock.nsecsElapsed() / 1e6;
}

// Sorts its own copy. Needs at least one value; seven runs give the fourth smallest, an even count
// the upper of the middle two.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads the platform when the application is constructed, so this must come first; a platform
  // already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  crash::ExceptionGuardedApplication<QApplication> app(argc, argv);
  ui::install_material_typography(&app);
  config::set_current_theme(QStringLiteral("dark"));
  QWidget host;
  host.resize(1280, 800);
  host.show();

  constexpr int kItems = 50;
  constexpr int kRuns = 7;
  std::vector<double> first, last, stall, one_go;
  open_once(host, kItems);  // the styles' and fonts' first use
  for (int run = 0; run < kRuns; ++run) {
    const Opening o = open_once(host, kItems);
    first.push_back(o.first_card_ms);
    last.push_back(o.last_card_ms);
    stall.push_back(o.longest_stall_ms);
    one_go.push_back(build_in_one_go(host, kItems));
  }
  const double reference = median(one_go);
  bench::print({"cell dialog, 50 items: first card after exec", median(first), "50 cards in one go", reference});
  bench::print({"cell dialog, 50 items: last card after exec", median(last), "50 cards in one go", reference});
  bench::print({"cell dialog, 50 items: longest interface stall (target <= 16 ms)", median(stall),
                "stall of 50 cards in one go", reference});
  return 0;
}
