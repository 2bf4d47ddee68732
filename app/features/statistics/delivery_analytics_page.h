#pragma once

#include "app/data/stats/stats_queries.h"
#include "app/features/statistics/stats_submit.h"
#include "app/services/background/work_future.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace velkano::runtime {
class PageDataTask;
class PageFutureNotifier;
}  // namespace velkano::runtime

namespace velkano::ui {
class SmoothScrollArea;
}

namespace velkano::stats {

class StatsPageHost;
class AnalyticsDayCard;

// What one day card shows.
struct DayCardDescriptor {
  QString day_text;
  std::int64_t count = 0;
  QString money;
  std::int64_t clients = 0;
  int bar_width = 5;  // whole per cent, 5 to 100
  friend bool operator==(const DayCardDescriptor&, const DayCardDescriptor&) = default;
};

// The delivery analytics page (stage 3): a summary card and one card per local day of issued
// goods, newest first, with a bar against the busiest day. The query runs in the worker-process
// pool or on the global thread pool; the day cards are built on the interface thread in batches
// of at most 48 cards and about 4 ms, one batch per 16 ms frame, with the scroll content frozen
// until the last card is in place. Day cards are reused by index between renders and hidden, not
// deleted, when fewer days come.
// Thread rule: interface thread only.
class DeliveryAnalyticsPage final : public QWidget {
  Q_OBJECT
 public:
  explicit DeliveryAnalyticsPage(QWidget* main_window);
  ~DeliveryAnalyticsPage() override;
  Q_DISABLE_COPY_MOVE(DeliveryAnalyticsPage)

  static constexpr int _RENDER_BATCH_SIZE = 48;
  static constexpr int _RENDER_FRAME_BUDGET_MS = 4;
  static constexpr int _RENDER_FRAME_INTERVAL_MS = 16;

  using Rows = std::vector<data::stats::DeliveryDayRow>;

  // Without rows: false when the shown result stands (also while the page tells that RU Zadar
  // writes and asks again by itself, unless forced), true when a load started or runs. With
  // rows: renders them (true while the batches run, false when there is nothing to build).
  bool load_analytics(bool force = false, std::optional<Rows> rows = std::nullopt);
  void refresh_theme();
  void invalidate_cache();

  static Rows _query_analytics(const QString& db_uri);
  // "%d.%m.%Y, " and the weekday's abbreviation for a "%Y-%m-%d" date; any other text as it is.
  static QString _format_day(const QString& day);
  static int bar_width(std::int64_t count, std::int64_t largest);

  // For tests and benchmarks.
  bool loaded_once() const { return loaded_once_; }
  bool running() const { return running_; }
  bool asking_again() const { return transient_retry_.waiting(); }
  // Telling that RU Zadar writes, while the page asks again by itself.
  bool shows_writing() const { return transient_retry_.writing(); }
  QLabel* status_label() const { return status_label_; }
  int built_card_count() const { return static_cast<int>(cards_.size()); }
  int visible_card_count() const { return visible_card_count_; }
  QFrame* day_card(int index) const;
  DayCardDescriptor card_descriptor(int index) const { return cards_[static_cast<std::size_t>(index)].descriptor; }
  QString card_figures_text(int index) const;
  QFrame* summary_card() const { return summary_card_; }
  QString summary_value(int index) const;
  int batches_run() const { return batches_run_; }
  bool content_frozen() const { return frozen_; }

 signals:
  // A load (or a render of given rows) ended. `loaded`: the days were read and shown; false after
  // a failed query or render.
  void load_finished(bool loaded);

 private:
  struct Style {
    QString background, border, main, dim, bar;
    friend bool operator==(const Style&, const Style&) = default;
  };
  struct DayCard {
    AnalyticsDayCard* frame = nullptr;
    std::optional<Style> style;
    DayCardDescriptor descriptor;
  };
  // Day cards live in groups of `_RENDER_BATCH_SIZE` (card i in group i / 48), each group a
  // plain widget with its own column layout in the scroll content. A group is laid out as soon
  // as its cards are built, while the scroll content is still frozen, so the thaw only places
  // the groups; and a card that needs repainting is checked against the cards of its own group,
  // not against every card of the page.
  struct CardGroup {
    QWidget* widget = nullptr;
    QVBoxLayout* layout = nullptr;
  };

  static Style current_style();
  void submit_query();
  void start_on_global_pool(const QString& uri);
  void on_future(const background::WorkFuture& future);
  // `transient`: the failure only says that RU Zadar held the file (stats_submit.h).
  void on_rows(std::optional<Rows> rows, bool transient = false);
  bool render(const Rows& rows);
  // Starts a series of batches (a render, or a restyle of the shown cards in the current theme),
  // stopping the batches of any earlier one, with the scroll content frozen.
  void begin_batches(bool restyle_only);
  void schedule_first_batch();
  // Restyles the shown cards when the theme changed since they were styled, keeping their texts,
  // the status and the page's state; a restyle neither runs as a load nor emits load_finished.
  void restyle_shown_cards();
  void _add_next_analytics_batch(int render_generation);
  void build_summary_card();
  void style_summary_card();
  CardGroup& group_for_new_card();
  DayCard make_day_card(CardGroup& group);
  void lay_out_group(CardGroup& group);
  int prepare_group_width();
  void release_held_bar();
  void prepare_summary_card();
  void show_groups_of_visible_cards();
  void _update_day_card(DayCard& card, const DayCardDescriptor& descriptor);
  static QString figures_text(const DayCardDescriptor& d);
  void clear_results();
  void freeze();
  void thaw();
  void fail_render(const char* what);
  void style_status();
  StatsPageHost* host() const;

  QPointer<QWidget> main_app_;
  bool loaded_once_ = false;
  bool running_ = false;
  int load_generation_ = 0;
  int future_generation_ = 0;
  TransientRetry transient_retry_;  // of the current load
  std::shared_ptr<runtime::PageDataTask> task_;
  background::WorkFuture future_;
  std::optional<Rows> last_rows_;
  int render_generation_ = 0;
  std::deque<std::pair<int, DayCardDescriptor>> pending_cards_;
  std::optional<Style> style_;
  std::vector<DayCard> cards_;
  std::vector<CardGroup> groups_;
  QFrame* summary_card_ = nullptr;
  std::optional<Style> summary_style_;
  std::array<QLabel*, 4> summary_titles_{};
  std::array<QLabel*, 4> summary_values_{};
  int visible_card_count_ = 0;
  int group_width_ = -1;           // the width the groups will have once shown, found by the first batch
  bool summary_prepared_ = false;  // the summary card's shadow was prepared for this render
  bool bar_held_ = false;          // the vertical scroll bar is held shown for a render being built
  bool frozen_ = false;
  bool restyle_only_ = false;  // the running batches restyle the shown cards, they render no answer
  bool load_failed_ = false;   // the last load or render failed: the cards do not show its answer
  bool layout_was_enabled_ = true;
  int batches_run_ = 0;
  runtime::PageFutureNotifier* notifier_ = nullptr;

  QLabel* status_label_ = nullptr;
  ui::SmoothScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* content_layout_ = nullptr;
};

}  // namespace velkano::stats
