/*
 * Shows a pickup point's header, five figure cards and a status line, and fills them from one
 * statistics query that runs off the interface thread. A load goes to the worker pool or, when
 * that gives no valid future, to the global thread pool; both routes end in one handler that takes
 * an Answer. That handler asks again after a transient failure, holds the answer while the host's
 * loading veil is visible, or renders it at once. A generation counter, raised by each new load
 * and each invalidation, makes late answers and retries recognisable as stale. The running flag
 * stays set from submission until a render or an invalidation, through retries and held answers
 * too.
 */
#include "app/features/statistics/pvz_stats_page.h"

#include "app/config/config.h"
#include "app/data/db/consistent_read.h"
#include "app/features/shared/page_host.h"
#include "app/runtime/page_task.h"
#include "app/features/shared/stat_card.h"
#include "app/features/statistics/stats_submit.h"
#include "app/features/statistics/stats_texts.h"
#include "app/services/background/stats_work.h"
#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/ui/widgets/loading/loading_overlay.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace velkano::stats {

namespace {

using data::stats::PvzStatsResult;

struct Colours {
  QString background, border, main, dim;
};

// Reads the current theme on every call, so running the style methods again is enough to follow a
// theme change.
Colours colours() {
  if (ui::is_dark_theme(config::CURRENT_THEME())) {
    return {QStringLiteral("#1C1C1E"), QStringLiteral("#2C2C2E"), QStringLiteral("#F4F4F5"), QStringLiteral("#A1A1AA")};
  }
  return {QStringLiteral("#FFFFFF"), QStringLiteral("#E5E5EA"), QStringLiteral("#1C1C1E"), QStringLiteral("#8E8E93")};
}

// The order is tied to the indexes used in _render_stats_result: entries 0 to 3 have a count and a
// sum, entry 4 counts people. Reordering here alone would put figures under the wrong titles.
const char* const kTitles[PvzStatsPage::kCardCount] = {"Товары в ПВЗ", "Товары в пути", "На возврате сейчас",
                                                       "Выдано сегодня", "Получили заказ сегодня"};

// The text of a stored pickup-point id: a JSON text as it is, any other value as JSON; empty for
// no value or an empty text.
QString id_text(const nlohmann::json& value) {
  // Strings are taken out directly because dump() would keep their JSON quotes. The number 42
  // becomes "42", and a text of spaces is trimmed to empty, which lets header_text go on to its
  // next choice.
  if (value.is_null()) return {};
  if (value.is_string()) return QString::fromStdString(value.get<std::string>()).trimmed();
  return QString::fromStdString(value.dump());
}

// Takes the external id first, then the internal one, then a dash. With a null external id and an
// id of 17 the header reads "ПВЗ №17" followed by the address; a blank address is replaced by the
// unknown-address text.
QString header_text(const std::optional<data::PickpointInfo>& point) {
  if (!point) return QString::fromUtf8(PvzStatsPage::kNoPointHeaderText);
  QString id = id_text(point->external_id);
  if (id.isEmpty()) id = id_text(point->id);
  if (id.isEmpty()) id = QStringLiteral("—");
  const QString address =
      point->address.trimmed().isEmpty() ? QString::fromUtf8(data::UNKNOWN_ADDRESS) : point->address;
  // Both values go into a single arg call, so a "%1" or "%2" inside the id or the address is not
  // taken for a placeholder.
  return QStringLiteral("ПВЗ №%1  •  %2").arg(id, address);
}

QString error_text_of(const background::WorkFuture& future) {
  const background::WorkError* error = future.error();
  return error && !error->message.isEmpty() ? error->message : QStringLiteral("error");
}

}  // namespace

// One notifier serves every worker-pool future of the page, which is why on_future has to check
// which future it was told about. Nothing is loaded here: the header keeps its loading text until
// load_stats is called.
PvzStatsPage::PvzStatsPage(QWidget* main_window) : QWidget(main_window), main_app_(main_window) {
  setObjectName(QStringLiteral("pvz_stats_page"));
  notifier_ = new runtime::PageFutureNotifier(this);
  connect(notifier_, &runtime::PageFutureNotifier::finished, this, &PvzStatsPage::on_future);
  build();
}

PvzStatsPage::~PvzStatsPage() = default;

// Null when the main window is not a StatsPageHost; _on_stats_loaded then renders without looking
// for a veil.
StatsPageHost* PvzStatsPage::host() const { return dynamic_cast<StatsPageHost*>(main_app_.data()); }

void PvzStatsPage::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 16, 0, 16);
  layout->setSpacing(20);

  header_card_ = new QFrame(this);
  header_card_->setObjectName(QStringLiteral("PvzHeaderCard"));
  auto* header_row = new QHBoxLayout(header_card_);
  header_row->setContentsMargins(20, 16, 20, 16);
  header_row->setSpacing(4);
  header_label_ = new ui::PlainLabel(QString::fromUtf8(kLoadingHeaderText), header_card_);
  header_label_->setWordWrap(true);
  header_row->addWidget(header_label_, 1);
  layout->addWidget(header_card_);

  auto* grid = new QGridLayout();
  grid->setSpacing(16);
  for (int i = 0; i < kCardCount; ++i) {
    Card& c = cards_[static_cast<std::size_t>(i)];
    c.card = new HoverStatCard(this);
    // The name has to be set before style_cards runs, since the card's style sheet selects by it.
    c.card->setObjectName(QStringLiteral("PvzStatCard%1").arg(i));
    auto* column = new QVBoxLayout(c.card);
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(6);
    c.title = new ui::PlainLabel(QString::fromUtf8(kTitles[i]), c.card);
    column->addWidget(c.title);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    c.count = new ui::PlainLabel(QStringLiteral("—"), c.card);
    c.sum = new ui::PlainLabel(c.card);
    c.sum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    c.sum->hide();
    row->addWidget(c.count);
    row->addStretch(1);
    row->addWidget(c.sum);
    column->addLayout(row);
    // The first four cards fill two rows of two, so card 3 lands in row 1, column 1. The fifth
    // takes row 2 across both columns.
    if (i < 4) {
      grid->addWidget(c.card, i / 2, i % 2);
    } else {
      grid->addWidget(c.card, 2, 0, 1, 2);
    }
  }
  layout->addLayout(grid);
  layout->addStretch(1);
  status_label_ = new ui::PlainLabel(this);
  status_label_->setAlignment(Qt::AlignCenter);
  layout->addWidget(status_label_);
  style_header();
  style_cards();
}

// Also colours the status line from status_error_, so code that changes that flag has to call this
// afterwards or the old colour stays.
void PvzStatsPage::style_header() {
  const Colours c = colours();
  const bool dark = ui::is_dark_theme(config::CURRENT_THEME());
  ui::set_style_sheet_if_changed(
      header_card_,
      QStringLiteral("QFrame#PvzHeaderCard { background-color: %1; border: 1px solid %2; border-radius: 16px; }"
                     " QFrame#PvzHeaderCard QLabel { background: transparent; border: none; color: %3;"
                     " font-size: 15px; font-weight: 600; }")
          .arg(c.background, c.border, c.main));
  ui::apply_soft_shadow(header_card_, 20, dark ? 45 : 20, 3);
  ui::set_style_sheet_if_changed(status_label_,
                                 QStringLiteral("QLabel { color: %1; font-size: 13px; background: transparent; }")
                                     .arg(status_error_ ? QStringLiteral("#FF453A") : c.dim));
}

void PvzStatsPage::style_cards() {
  const Colours c = colours();
  const bool dark = ui::is_dark_theme(config::CURRENT_THEME());
  for (Card& card : cards_) {
    // The rule names the card because QLabel derives from QFrame: a plain QFrame rule would draw
    // the border and background around the labels inside as well.
    ui::set_style_sheet_if_changed(
        card.card, QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; border-radius: 16px; }")
                       .arg(card.card->objectName(), c.background, c.border));
    ui::set_style_sheet_if_changed(
        card.title,
        QStringLiteral("background: transparent; border: none; color: %1; font-size: 13px; font-weight: 500;")
            .arg(c.dim));
    ui::set_style_sheet_if_changed(card.count,
                                   QStringLiteral("background: transparent; border: none; color: %1; font-size: 24px;"
                                                  " font-weight: 600; letter-spacing: -0.5px;")
                                       .arg(c.main));
    ui::set_style_sheet_if_changed(
        card.sum, QStringLiteral("background: transparent; border: none; color: %1; font-size: 15px; font-weight: 500;")
                      .arg(c.dim));
    ui::apply_soft_shadow(card.card, 20, dark ? 40 : 18, 3);
    card.card->forget_applied_style();
  }
}

PvzStatsResult PvzStatsPage::_query_stats(const QString& db_uri) { return data::stats::query_pvz_stats(db_uri); }

// Returns true when a load was started, is running or has an answer waiting for the veil, and
// false when what the page shows stands.
bool PvzStatsPage::load_stats(bool force) {
  if (loaded_once_ && !force) return false;
  if (pending_) {
    // The answer waits for a veil: end the new veil too, whose reveal shows the held answer.
    QTimer::singleShot(0, this, [this] {
      // Checked again because the held answer may have been rendered or invalidated before the
      // timer fires. The timer also delays the signal until load_stats has returned.
      if (pending_) emit load_finished(pending_->result.has_value());
    });
    return true;
  }
  // Tested before running_, which also stays true while the page waits to ask again; the other
  // order would swallow a forced refresh in that state.
  if (transient_retry_.writing()) {
    // The page says that RU Zadar writes and asks again by itself: an opening shows that at once;
    // a refresh loads afresh, so that its end tells how it went.
    if (!force) return false;
  } else if (running_) {
    return true;
  }
  style_header();
  // From here on, answers and retries of earlier loads no longer match and are dropped.
  ++generation_;
  transient_retry_.reset();
  future_ = {};
  task_.reset();
  submit_query();
  return true;
}

// Serves both first attempts and retries. It leaves the generation alone, so a retry still belongs
// to the load that asked for it.
void PvzStatsPage::submit_query() {
  running_ = true;
  const QString uri = config::DB_URI();
  if (background::WorkFuture future = submit_to_worker_pool(host(), background::pvz_stats_item(uri)); future.valid()) {
    // The future and its generation are stored before watching starts, because on_future accepts
    // only a future that matches both.
    future_ = future;
    future_generation_ = generation_;
    notifier_->watch(future);
    return;
  }
  start_on_global_pool(uri);
}

void PvzStatsPage::start_on_global_pool(const QString& uri) {
  // The job captures only a copy of the URI and calls a static function, so it does not touch the
  // page from the pool thread.
  auto task = runtime::PageDataTask::create([uri] { return _query_stats(uri); });
  const int generation = generation_;
  // Used only to compare identity, never dereferenced.
  runtime::PageDataTask* raw = task.get();
  // With the page as context object, Qt delivers the result in the page's thread and drops the
  // connection when the page is destroyed.
  connect(task->task_signals(), &runtime::PageDataSignals::finished, this,
          [this, raw, generation](const std::any& result, const std::exception_ptr& error) {
            if (task_.get() != raw || generation != generation_) return;  // stale
            // Cleared before the answer is handled: the retry submits only when no task is held,
            // and the render would otherwise count this finished query as still in flight.
            task_.reset();
            Answer answer;
            answer.transient = db::is_transient_failure(error);
            if (error) {
              try {
                std::rethrow_exception(error);
              } catch (const std::exception& e) {
                answer.error = QString::fromUtf8(e.what());
              } catch (...) {
                answer.error = QStringLiteral("error");
              }
            } else if (const auto* value = runtime::task_result<PvzStatsResult>(result)) {
              answer.result = *value;
            } else {
              answer.error = QStringLiteral("no result");
            }
            _on_stats_loaded(answer);
          });
  // Stored before the start, so that the finished handler finds its own task here and does not
  // take the result for stale.
  task_ = task;
  future_ = {};
  runtime::start_page_task(task);
}

void PvzStatsPage::on_future(const background::WorkFuture& future) {
  // Drops a future that was replaced, one that belongs to an earlier generation and one that is
  // not done yet.
  if (!(future == future_) || future_generation_ != generation_ || !future.done()) return;
  future_ = {};
  Answer answer;
  answer.transient = is_transient_failure(future);
  if (future.failed()) {
    answer.error = error_text_of(future);
  } else if (const auto* value = future.value<PvzStatsResult>()) {
    answer.result = *value;
  } else {
    answer.error = QStringLiteral("no result");
  }
  _on_stats_loaded(answer);
}

void PvzStatsPage::_on_stats_loaded(const Answer& answer) {
  // Not an answer: the page goes on showing what it showed (under the veil, if one is up) and
  // asks again shortly.
  if (transient_retry_.ask_again(answer.transient, this, [this, generation = generation_] {
        // The generation test stops a retry after a newer load or an invalidation; the other two
        // prevent a second query beside one already in flight.
        if (generation == generation_ && task_ == nullptr && !future_.valid()) submit_query();
      })) {
    if (transient_retry_.tell_writing()) show_writing();
    return;
  }
  StatsPageHost* h = host();
  ui::MaterialLoadingOverlay* veil = h ? h->stage_loading_overlay() : nullptr;
  if (veil != nullptr && veil->isVisible()) {
    // While the veil covers the page the answer is only stored. load_finished goes out now, and
    // the figures are filled in when the veil signals that it is ready to reveal.
    pending_ = answer;
    if (veil_connected_ != veil) {
      // The host may show a different veil from last time; letting go of the old one keeps its
      // signal from rendering this answer early.
      if (veil_connected_) disconnect(veil_connected_, nullptr, this, nullptr);
      connect(veil, &ui::MaterialLoadingOverlay::ready_to_reveal, this, &PvzStatsPage::_render_pending_stats,
              Qt::UniqueConnection);
      veil_connected_ = veil;
    }
    emit load_finished(answer.result.has_value());
    return;
  }
  _render_stats_result(answer, true);
}

// running_ stays true here, so a theme change meanwhile only restyles and does not replace the
// writing text with an update time.
void PvzStatsPage::show_writing() {
  // Nothing of a read to show: the figures shown stay, the point not yet read is still loading.
  loaded_once_ = false;
  status_error_ = false;
  status_label_->setText(writing_text());
  if (!header_shows_answer_) header_label_->setText(QString::fromUtf8(kLoadingHeaderText));
  style_header();
  emit load_finished(false);
}

// Each connection to a veil serves one reveal. The answer is copied out before pending_ is
// emptied, and the render emits nothing because load_finished was sent when the answer was stored.
void PvzStatsPage::_render_pending_stats() {
  if (veil_connected_) disconnect(veil_connected_, nullptr, this, nullptr);
  veil_connected_ = nullptr;
  if (!pending_) return;
  const Answer answer = *pending_;
  pending_.reset();
  _render_stats_result(answer, false);
}

void PvzStatsPage::_render_stats_result(const Answer& answer, bool emit_finished) {
  // A query still in flight (a theme re-render meanwhile) keeps the page running.
  const bool in_flight = task_ != nullptr || future_.valid();
  if (!answer.result) {
    running_ = in_flight;
    loaded_once_ = false;  // the next opening loads again
    status_error_ = true;
    status_label_->setText(QString::fromUtf8(kLoadErrorText));
    // The header keeps a point shown before; one that never came is unavailable, not loading.
    if (!header_shows_answer_) header_label_->setText(QString::fromUtf8(kNoPointHeaderText));
    style_header();
    if (emit_finished) emit load_finished(false);
    return;
  }
  const PvzStatsResult& r = *answer.result;
  // Kept so that refresh_theme can render the same figures without a query.
  last_result_ = r;
  // Repainting is held back until the header and all cards have their new texts, so old and new
  // figures are not seen side by side.
  setUpdatesEnabled(false);
  header_label_->setText(header_text(r.pickpoint));
  header_shows_answer_ = true;
  const std::array<std::pair<std::int64_t, double>, 4> figures{
      std::pair{r.in_point_count, r.in_point_sum}, std::pair{r.on_way_count, r.on_way_sum},
      std::pair{r.return_count, r.return_sum}, std::pair{r.issued_today_count, r.issued_today_sum}};
  for (std::size_t i = 0; i < figures.size(); ++i) {
    cards_[i].count->setText(QString::number(figures[i].first) + QStringLiteral(" шт."));
    cards_[i].sum->setText(stats_money_text(figures[i].second));
    // The sums are hidden from construction until the first figures arrive.
    cards_[i].sum->show();
  }
  cards_[4].count->setText(QString::number(r.clients_today) + QStringLiteral(" чел."));
  cards_[4].sum->hide();
  setUpdatesEnabled(true);
  status_error_ = false;
  status_label_->setText(updated_now_text());
  style_header();
  // The state is set before the signal, so a listener that calls load_stats without force finds
  // the page loaded.
  loaded_once_ = true;
  running_ = in_flight;
  if (emit_finished) emit load_finished(true);
}

void PvzStatsPage::refresh_theme() {
  style_header();
  style_cards();
  // After a failed load the figures shown are not fresh: the restyle keeps the error status, and
  // the page stays unloaded so that the next opening tries again. While a load runs (or its answer
  // waits for the veil) its own render comes in the new colours: rendering the older figures now
  // would stamp them with the time of a read that has not answered, and end a refresh's veil.
  if (last_result_ && !status_error_ && !running_) {
    // Holds only during the call, as the render sets running_ again from the queries in flight.
    // Listeners receive load_finished(true) here just as after a real load.
    running_ = true;
    _render_stats_result(Answer{last_result_, {}}, true);
  }
}

// Forgets the result and abandons any load, held answer or retry without emitting load_finished.
// The labels keep their texts until the next load changes them, and a later reveal finds nothing
// to render.
void PvzStatsPage::invalidate_cache() {
  loaded_once_ = false;
  last_result_.reset();
  ++generation_;
  transient_retry_.reset();
  task_.reset();
  future_ = {};
  running_ = false;
  pending_.reset();
}

}  // namespace velkano::stats
