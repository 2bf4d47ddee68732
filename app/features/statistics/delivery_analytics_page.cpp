#include "app/features/statistics/delivery_analytics_page.h"

#include "app/config/config.h"
#include "app/features/shared/page_host.h"
#include "app/features/shared/runtime/page_task.h"
#include "app/features/statistics/stats_texts.h"
#include "app/services/background/stats_work.h"
#include "app/services/background/worker_pool.h"
#include "app/ui/styles.h"
#include "app/ui/widgets/views/smooth_scroll.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace velkano::stats {

namespace {

using data::stats::DeliveryDayRow;

bool pool_refused(const background::WorkFuture& future) {
  if (!future.done() || !future.failed()) return false;
  const background::WorkErrorKind kind = future.error()->kind;
  return kind == background::WorkErrorKind::PoolBroken || kind == background::WorkErrorKind::PoolShutDown;
}

const char* const kSummaryTitles[4] = {"Всего за период", "Общая сумма", "Дней", "Среднее/день"};

}  // namespace

DeliveryAnalyticsPage::DeliveryAnalyticsPage(QWidget* main_window) : QWidget(main_window), main_app_(main_window) {
  setObjectName(QStringLiteral("delivery_analytics_page"));
  notifier_ = new runtime::PageFutureNotifier(this);
  connect(notifier_, &runtime::PageFutureNotifier::finished, this, &DeliveryAnalyticsPage::on_future);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 16, 0, 16);
  layout->setSpacing(16);
  status_label_ = new QLabel(this);
  status_label_->setAlignment(Qt::AlignCenter);
  layout->addWidget(status_label_);
  scroll_ = new ui::SmoothScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  content_ = new QWidget();
  content_->setObjectName(QStringLiteral("ScrollContent"));
  content_->setStyleSheet(QStringLiteral("QWidget#ScrollContent { background: transparent; }"));
  content_layout_ = new QVBoxLayout(content_);
  content_layout_->setContentsMargins(0, 0, 10, 0);
  content_layout_->setSpacing(12);
  content_layout_->addStretch(1);
  scroll_->setWidget(content_);
  scroll_->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll_, 1);
  style_status();
}

DeliveryAnalyticsPage::~DeliveryAnalyticsPage() = default;

StatsPageHost* DeliveryAnalyticsPage::host() const { return dynamic_cast<StatsPageHost*>(main_app_.data()); }

DeliveryAnalyticsPage::Style DeliveryAnalyticsPage::current_style() {
  if (ui::is_dark_theme(config::CURRENT_THEME())) {
    return {QStringLiteral("#1C1C1E"), QStringLiteral("#2C2C2E"), QStringLiteral("#F4F4F5"), QStringLiteral("#A1A1AA"),
            QStringLiteral("#0A84FF")};
  }
  return {QStringLiteral("#FFFFFF"), QStringLiteral("#E5E5EA"), QStringLiteral("#1C1C1E"), QStringLiteral("#8E8E93"),
          QStringLiteral("#007AFF")};
}

void DeliveryAnalyticsPage::style_status() {
  ui::set_style_sheet_if_changed(
      status_label_,
      QStringLiteral("QLabel { color: %1; font-size: 13px; background: transparent; }").arg(current_style().dim));
}

DeliveryAnalyticsPage::Rows DeliveryAnalyticsPage::_query_analytics(const QString& db_uri) {
  return data::stats::query_delivery_analytics(db_uri);
}

QString DeliveryAnalyticsPage::_format_day(const QString& day) {
  const QDate date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid()) return day;
  static const char* const kWeekdays[7] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
  return date.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(", ") +
         QString::fromUtf8(kWeekdays[date.dayOfWeek() - 1]);
}

int DeliveryAnalyticsPage::bar_width(std::int64_t count, std::int64_t largest) {
  if (largest <= 0) return 5;
  const auto width = static_cast<int>(static_cast<double>(count) / static_cast<double>(largest) * 100.0);
  return std::clamp(width, 5, 100);
}

QString DeliveryAnalyticsPage::figures_text(const DayCardDescriptor& d) {
  return QStringLiteral("%1 шт.  •  %2  •  %3 клиентов").arg(d.count).arg(d.money).arg(d.clients);
}

QString DeliveryAnalyticsPage::card_figures_text(int index) const {
  return cards_[static_cast<std::size_t>(index)].figures->text();
}

QString DeliveryAnalyticsPage::summary_value(int index) const {
  return summary_values_[static_cast<std::size_t>(index)] ? summary_values_[static_cast<std::size_t>(index)]->text()
                                                          : QString();
}

// ---- Loading -------------------------------------------------------------------------------------

bool DeliveryAnalyticsPage::load_analytics(bool force, std::optional<Rows> rows) {
  if (rows) return render(*rows);
  if (loaded_once_ && !force) return false;
  if (running_) return true;
  running_ = true;
  const int generation = ++load_generation_;
  const QString uri = config::DB_URI();
  if (StatsPageHost* h = host()) {
    if (background::WorkerPool* pool = h->_table_executor(); pool != nullptr && !pool->broken()) {
      background::WorkFuture future = pool->submit(background::delivery_analytics_item(uri));
      if (!pool_refused(future)) {
        future_ = future;
        future_generation_ = generation;
        notifier_->watch(future);
        return true;
      }
    }
  }
  start_on_global_pool(uri);
  return true;
}

void DeliveryAnalyticsPage::start_on_global_pool(const QString& uri) {
  auto task = runtime::PageDataTask::create([uri] { return _query_analytics(uri); });
  const int generation = load_generation_;
  runtime::PageDataTask* raw = task.get();
  connect(task->task_signals(), &runtime::PageDataSignals::finished, this,
          [this, raw, generation](const std::any& result, const std::exception_ptr& error) {
            if (task_.get() != raw || generation != load_generation_) return;  // stale
            task_.reset();
            const auto* rows = runtime::task_result<Rows>(result);
            if (error || rows == nullptr) {
              on_rows(std::nullopt, QStringLiteral("error"));
            } else {
              on_rows(*rows, {});
            }
          });
  task_ = task;
  future_ = {};
  runtime::start_page_task(task);
}

void DeliveryAnalyticsPage::on_future(const background::WorkFuture& future) {
  if (!(future == future_) || future_generation_ != load_generation_ || !future.done()) return;
  future_ = {};
  const Rows* rows = future.failed() ? nullptr : future.value<Rows>();
  if (rows == nullptr) {
    on_rows(std::nullopt, QStringLiteral("error"));
  } else {
    on_rows(*rows, {});
  }
}

void DeliveryAnalyticsPage::on_rows(std::optional<Rows> rows, const QString& error) {
  if (!rows) {
    Q_UNUSED(error);
    running_ = false;
    loaded_once_ = false;  // the next opening loads again
    status_label_->setText(QStringLiteral("Не удалось загрузить аналитику"));
    emit load_finished();
    return;
  }
  last_rows_ = *rows;
  load_analytics(true, std::move(rows));
}

// ---- Rendering -----------------------------------------------------------------------------------

void DeliveryAnalyticsPage::freeze() {
  if (frozen_) return;
  frozen_ = true;
  content_->setUpdatesEnabled(false);
  layout_was_enabled_ = content_layout_->isEnabled();
  content_layout_->setEnabled(false);
}

void DeliveryAnalyticsPage::thaw() {
  if (!frozen_) return;
  frozen_ = false;
  content_layout_->setEnabled(layout_was_enabled_);
  content_layout_->activate();
  content_->setUpdatesEnabled(true);
  content_->update();
}

void DeliveryAnalyticsPage::clear_results() {
  if (summary_card_) summary_card_->hide();
  for (DayCard& card : cards_) card.frame->hide();
  visible_card_count_ = 0;
}

void DeliveryAnalyticsPage::fail_render(const char* what) {
  pending_cards_.clear();
  thaw();
  running_ = false;
  loaded_once_ = false;
  status_label_->setText(QStringLiteral("Не удалось подготовить аналитику"));
  std::fprintf(stderr, "delivery analytics render failed: %s\n", what);
  emit load_finished();
}

bool DeliveryAnalyticsPage::render(const Rows& rows) {
  ++render_generation_;
  pending_cards_.clear();
  running_ = true;
  freeze();
  if (rows.empty()) {
    clear_results();
    thaw();
    style_status();
    status_label_->setText(QStringLiteral("Нет данных о выдачах"));
    loaded_once_ = true;
    running_ = false;
    emit load_finished();
    return false;
  }
  try {
    style_ = current_style();
    std::int64_t items = 0;
    double sum = 0;
    std::int64_t largest = 0;
    for (const DeliveryDayRow& row : rows) {
      items += row.count;
      sum += row.sum;
      largest = std::max(largest, row.count);
    }
    build_summary_card();
    const auto days = static_cast<std::int64_t>(rows.size());
    summary_values_[0]->setText(QString::number(items) + QStringLiteral(" шт."));
    summary_values_[1]->setText(stats_money_text(sum));
    summary_values_[2]->setText(QString::number(days));
    summary_values_[3]->setText(QString::number(items / days) + QStringLiteral(" шт."));
    summary_card_->show();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const DeliveryDayRow& row = rows[i];
      pending_cards_.emplace_back(static_cast<int>(i),
                                  DayCardDescriptor{_format_day(row.day), row.count, stats_money_text(row.sum),
                                                    row.clients, bar_width(row.count, largest)});
    }
    visible_card_count_ = static_cast<int>(rows.size());
    const int generation = render_generation_;
    QTimer::singleShot(0, this, [this, generation] { _add_next_analytics_batch(generation); });
    return true;
  } catch (const std::exception& e) {
    fail_render(e.what());
  } catch (...) {
    fail_render("unknown error");
  }
  return false;
}

void DeliveryAnalyticsPage::_add_next_analytics_batch(int render_generation) {
  if (render_generation != render_generation_) return;
  try {
    ++batches_run_;
    QElapsedTimer clock;
    clock.start();
    int handled = 0;
    while (!pending_cards_.empty() && handled < _RENDER_BATCH_SIZE) {
      auto [index, descriptor] = std::move(pending_cards_.front());
      pending_cards_.pop_front();
      if (index < static_cast<int>(cards_.size())) {
        _update_day_card(cards_[static_cast<std::size_t>(index)], descriptor);
      } else {
        cards_.push_back(make_day_card());
        content_layout_->insertWidget(content_layout_->count() - 1, cards_.back().frame);
        _update_day_card(cards_.back(), descriptor);
      }
      ++handled;
      if (clock.elapsed() >= _RENDER_FRAME_BUDGET_MS) break;
    }
    if (!pending_cards_.empty()) {
      const int delay = std::max<qint64>(1, _RENDER_FRAME_INTERVAL_MS - clock.elapsed());
      QTimer::singleShot(delay, Qt::PreciseTimer, this,
                         [this, render_generation] { _add_next_analytics_batch(render_generation); });
      return;
    }
    for (std::size_t i = static_cast<std::size_t>(visible_card_count_); i < cards_.size(); ++i) cards_[i].frame->hide();
    thaw();
    style_status();
    status_label_->setText(updated_now_text());
    loaded_once_ = true;
    running_ = false;
    emit load_finished();
  } catch (const std::exception& e) {
    fail_render(e.what());
  } catch (...) {
    fail_render("unknown error");
  }
}

void DeliveryAnalyticsPage::build_summary_card() {
  if (summary_card_ == nullptr) {
    summary_card_ = new QFrame(content_);
    summary_card_->setObjectName(QStringLiteral("AnalyticsSummaryCard"));
    auto* row = new QHBoxLayout(summary_card_);
    row->setContentsMargins(22, 18, 22, 18);
    for (int i = 0; i < 4; ++i) {
      auto* pair = new QVBoxLayout();
      pair->setContentsMargins(0, 0, 0, 0);
      pair->setSpacing(2);
      summary_titles_[static_cast<std::size_t>(i)] = new QLabel(QString::fromUtf8(kSummaryTitles[i]), summary_card_);
      summary_values_[static_cast<std::size_t>(i)] = new QLabel(QStringLiteral("—"), summary_card_);
      pair->addWidget(summary_titles_[static_cast<std::size_t>(i)]);
      pair->addWidget(summary_values_[static_cast<std::size_t>(i)]);
      row->addLayout(pair);
    }
    content_layout_->insertWidget(0, summary_card_);
  }
  if (summary_style_ != style_) style_summary_card();
}

void DeliveryAnalyticsPage::style_summary_card() {
  const Style& s = *style_;
  summary_style_ = s;
  summary_card_->setStyleSheet(
      QStringLiteral("QFrame#AnalyticsSummaryCard { background-color: %1; border: 1px solid %2; border-radius: 16px; }"
                     " QFrame#AnalyticsSummaryCard QLabel { background: transparent; border: none; }")
          .arg(s.background, s.border));
  for (QLabel* title : summary_titles_) title->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(s.dim));
  for (QLabel* value : summary_values_) {
    value->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; font-weight: 600;").arg(s.main));
  }
  ui::apply_soft_shadow(summary_card_, 20, ui::is_dark_theme(config::CURRENT_THEME()) ? 40 : 18, 3);
}

DeliveryAnalyticsPage::DayCard DeliveryAnalyticsPage::make_day_card() {
  DayCard card;
  card.frame = new QFrame(content_);
  card.frame->setObjectName(QStringLiteral("AnalyticsDayCard"));
  auto* column = new QVBoxLayout(card.frame);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(6);
  auto* top = new QHBoxLayout();
  card.date = new QLabel(card.frame);
  card.figures = new QLabel(card.frame);
  card.figures->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  top->addWidget(card.date);
  top->addStretch(1);
  top->addWidget(card.figures);
  column->addLayout(top);
  card.track = new QFrame(card.frame);
  card.track->setObjectName(QStringLiteral("AnalyticsTrack"));
  card.track->setFixedHeight(6);
  auto* bar = new QHBoxLayout(card.track);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(0);
  card.fill = new QFrame(card.track);
  card.fill->setObjectName(QStringLiteral("AnalyticsFill"));
  card.fill->setFixedHeight(6);
  card.rest = new QWidget(card.track);
  bar->addWidget(card.fill, 5);
  bar->addWidget(card.rest, 95);
  column->addWidget(card.track);
  return card;
}

void DeliveryAnalyticsPage::_update_day_card(DayCard& card, const DayCardDescriptor& d) {
  auto* bar = static_cast<QHBoxLayout*>(card.track->layout());
  if (card.style == style_) {
    if (card.date->text() != d.day_text) card.date->setText(d.day_text);
    const QString figures = figures_text(d);
    if (card.figures->text() != figures) card.figures->setText(figures);
  } else {
    const Style& s = *style_;
    card.frame->setStyleSheet(
        QStringLiteral("QFrame#AnalyticsDayCard { background-color: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(s.background, s.border));
    card.date->setStyleSheet(
        QStringLiteral("background: transparent; border: none; color: %1; font-size: 14px; font-weight: 600;")
            .arg(s.main));
    card.figures->setStyleSheet(
        QStringLiteral("background: transparent; border: none; color: %1; font-size: 13px;").arg(s.dim));
    card.track->setStyleSheet(
        QStringLiteral("QFrame#AnalyticsTrack { background-color: %1; border: none; border-radius: 3px; }")
            .arg(s.border));
    card.fill->setStyleSheet(
        QStringLiteral("QFrame#AnalyticsFill { background-color: %1; border: none; border-radius: 3px; }").arg(s.bar));
    card.date->setText(d.day_text);
    card.figures->setText(figures_text(d));
    card.style = s;
  }
  bar->setStretch(0, d.bar_width);
  bar->setStretch(1, 100 - d.bar_width);
  card.descriptor = d;
  card.frame->show();
}

void DeliveryAnalyticsPage::refresh_theme() {
  style_status();
  if (last_rows_ && !task_ && !future_.valid()) load_analytics(true, *last_rows_);
}

void DeliveryAnalyticsPage::invalidate_cache() {
  thaw();
  loaded_once_ = false;
  last_rows_.reset();
  ++load_generation_;
  task_.reset();
  future_ = {};
  running_ = false;
  ++render_generation_;
  pending_cards_.clear();
}

}  // namespace velkano::stats
