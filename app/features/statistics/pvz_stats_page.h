#pragma once

#include "app/data/stats/stats_queries.h"
#include "app/features/statistics/stats_submit.h"
#include "app/services/background/work_future.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QFrame;
class QLabel;

namespace velkano::runtime {
class PageDataTask;
class PageFutureNotifier;
}  // namespace velkano::runtime

namespace velkano::stats {

class HoverStatCard;
class StatsPageHost;

// The PVZ statistics page (stage 2): a header card with the pickup point's number and address
// and five figure cards over the active database. The query runs in the worker-process pool, or
// on the global thread pool when there is none or it refuses. While the stage veil is up, the
// answer is held and shown at the veil's ready_to_reveal, so new figures appear with its fade.
// Never polled: it loads on the first opening, on a refresh, after a failure and after a switch
// of the active database (invalidate_cache).
// Thread rule: interface thread only; the query reads only its address and the database.
class PvzStatsPage final : public QWidget {
  Q_OBJECT
 public:
  // `main_window` provides the pool and the stage veil when it is a StatsPageHost.
  explicit PvzStatsPage(QWidget* main_window);
  ~PvzStatsPage() override;
  Q_DISABLE_COPY_MOVE(PvzStatsPage)

  static constexpr int kCardCount = 5;
  static constexpr char kLoadErrorText[] = "Не удалось загрузить статистику. Нажмите «Обновить».";
  static constexpr char kLoadingHeaderText[] = "Загрузка данных о ПВЗ...";
  static constexpr char kNoPointHeaderText[] = "ID и адрес ПВЗ недоступны";

  // False: the shown result stands and nothing started (also while the page tells that RU Zadar
  // writes and asks again by itself, unless forced). True: a load started or is running (or an
  // answer waits for the veil), and load_finished follows, telling whether it answered.
  bool load_stats(bool force = false);
  // Restyles the page; the last result is rendered again only while no load runs, so that a
  // load's end is the only load_finished while it runs.
  void refresh_theme();
  void invalidate_cache();

  static data::stats::PvzStatsResult _query_stats(const QString& db_uri);

  // For tests and the shell.
  bool loaded_once() const { return loaded_once_; }
  bool running() const { return running_; }
  // Telling that RU Zadar writes, while the page asks again by itself.
  bool shows_writing() const { return transient_retry_.writing(); }
  bool holds_answer() const { return pending_.has_value(); }
  QLabel* header_label() const { return header_label_; }
  QLabel* status_label() const { return status_label_; }
  HoverStatCard* card(int index) const { return cards_[static_cast<std::size_t>(index)].card; }
  QLabel* count_label(int index) const { return cards_[static_cast<std::size_t>(index)].count; }
  QLabel* sum_label(int index) const { return cards_[static_cast<std::size_t>(index)].sum; }

 signals:
  // A load ended (its answer shown, or held for the veil's reveal), or the last result was
  // rendered again for a new theme. `loaded`: figures were read; false after a failure.
  void load_finished(bool loaded);

 private:
  struct Answer {
    std::optional<data::stats::PvzStatsResult> result;
    QString error;           // empty on success
    bool transient = false;  // RU Zadar held the file: no answer, asked again (stats_submit.h)
  };
  struct Card {
    HoverStatCard* card = nullptr;
    QLabel* title = nullptr;
    QLabel* count = nullptr;
    QLabel* sum = nullptr;
  };

  void build();
  void style_header();
  void style_cards();
  void submit_query();
  void start_on_global_pool(const QString& uri);
  void on_future(const background::WorkFuture& future);
  void _on_stats_loaded(const Answer& answer);
  // RU Zadar's writes kept every read of the load from fitting: the page says so, lets the veil
  // go and goes on asking (stats_submit.h).
  void show_writing();
  void _render_pending_stats();
  void _render_stats_result(const Answer& answer, bool emit_finished);
  StatsPageHost* host() const;

  QPointer<QWidget> main_app_;
  bool loaded_once_ = false;
  bool running_ = false;
  int generation_ = 0;
  std::shared_ptr<runtime::PageDataTask> task_;
  background::WorkFuture future_;
  int future_generation_ = 0;
  std::optional<Answer> pending_;
  TransientRetry transient_retry_;  // of the current load
  std::optional<data::stats::PvzStatsResult> last_result_;
  QPointer<QObject> veil_connected_;
  runtime::PageFutureNotifier* notifier_ = nullptr;

  QFrame* header_card_ = nullptr;
  QLabel* header_label_ = nullptr;
  std::array<Card, kCardCount> cards_{};
  QLabel* status_label_ = nullptr;
  bool status_error_ = false;         // the last load failed
  bool header_shows_answer_ = false;  // the header names what an answer said, not the loading text
};

}  // namespace velkano::stats
