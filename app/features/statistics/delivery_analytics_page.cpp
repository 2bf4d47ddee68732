#include "app/features/statistics/delivery_analytics_page.h"

#include "app/config/config.h"
#include "app/data/db/consistent_read.h"
#include "app/features/shared/page_host.h"
#include "app/runtime/page_task.h"
#include "app/features/statistics/stats_submit.h"
#include "app/features/statistics/stats_texts.h"
#include "app/services/background/stats_work.h"
#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/ui/widgets/views/smooth_scroll.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace velkano::stats {

namespace {

using data::stats::DeliveryDayRow;

const char* const kSummaryTitles[4] = {"Всего за период", "Общая сумма", "Дней", "Среднее/день"};

// Inside a day card's 1 px border: 16 px left and right, 12 px top and bottom; 6 px from the top
// row to the bar, which is 6 px high with 3 px corners.
constexpr int kCardBorder = 1;
constexpr int kCardSide = 16;
constexpr int kCardTopBottom = 12;
constexpr int kCardRowSpacing = 6;
constexpr int kBarHeight = 6;
constexpr qreal kBarRadius = 3;

}  // namespace

// One day card. Its style sheet (set by the page with the render's colours) draws the background,
// border and corners; the card paints the date, the figures and the bar itself, from the texts
// and colours it holds, so that a card is a single widget: nothing inside it to polish, lay out
// or mark for repainting one by one when hundreds of days are shown.
class AnalyticsDayCard final : public QFrame {
 public:
  explicit AnalyticsDayCard(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("AnalyticsDayCard"));
    update_fonts();
  }

  void set_colours(const QColor& main, const QColor& dim, const QColor& track, const QColor& fill) {
    main_ = main;
    dim_ = dim;
    track_ = track;
    fill_ = fill;
    update();
  }
  void set_texts(const QString& date, const QString& figures) {
    if (date == date_ && figures == figures_) return;
    date_ = date;
    figures_ = figures;
    update_hint();
    update();
  }
  void set_bar_width(int percent) {
    if (percent == bar_percent_) return;
    bar_percent_ = percent;
    update();
  }
  const QString& figures() const { return figures_; }

  QSize sizeHint() const override { return hint_; }
  QSize minimumSizeHint() const override { return hint_; }

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange) update_fonts();
    QFrame::changeEvent(event);
  }

  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);  // background, border and corners from the style sheet
    QPainter painter(this);
    const QRect inner = rect().adjusted(kCardBorder + kCardSide, kCardBorder + kCardTopBottom,
                                        -(kCardBorder + kCardSide), -(kCardBorder + kCardTopBottom));
    const QRect row(inner.left(), inner.top(), inner.width(), row_height_);
    painter.setFont(date_font_);
    painter.setPen(main_);
    painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, date_);
    painter.setFont(figures_font_);
    painter.setPen(dim_);
    painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter, figures_);
    const QRect track(inner.left(), row.bottom() + 1 + kCardRowSpacing, inner.width(), kBarHeight);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track_);
    painter.drawRoundedRect(track, kBarRadius, kBarRadius);
    const int fill_width = qRound(track.width() * bar_percent_ / 100.0);
    if (fill_width > 0) {
      painter.setBrush(fill_);
      painter.drawRoundedRect(QRect(track.left(), track.top(), fill_width, kBarHeight), kBarRadius, kBarRadius);
    }
  }

 private:
  void update_fonts() {
    date_font_ = font();
    date_font_.setPixelSize(14);
    date_font_.setWeight(QFont::DemiBold);
    figures_font_ = font();
    figures_font_.setPixelSize(13);
    update_hint();
  }
  void update_hint() {
    const QFontMetrics date_metrics(date_font_);
    const QFontMetrics figures_metrics(figures_font_);
    // Measured as a label measures its single line (without centring, which would round), so the
    // card has the height of a row of labels.
    const QRect bounds(0, 0, 2000, 2000);
    const QSize date = date_metrics.boundingRect(bounds, Qt::AlignLeft, date_).size();
    const QSize figures = figures_metrics.boundingRect(bounds, Qt::AlignRight, figures_).size();
    row_height_ = std::max(date.height(), figures.height());
    const int text_width = date.width() + kCardRowSpacing * 2 + figures.width();
    const QSize hint(2 * (kCardBorder + kCardSide) + text_width,
                     2 * (kCardBorder + kCardTopBottom) + row_height_ + kCardRowSpacing + kBarHeight);
    if (hint != hint_) {
      hint_ = hint;
      updateGeometry();
    }
  }

  QString date_;
  QString figures_;
  int bar_percent_ = 5;
  QColor main_, dim_, track_, fill_;
  QFont date_font_, figures_font_;
  int row_height_ = 0;
  QSize hint_;
};

DeliveryAnalyticsPage::DeliveryAnalyticsPage(QWidget* main_window) : QWidget(main_window), main_app_(main_window) {
  setObjectName(QStringLiteral("delivery_analytics_page"));
  notifier_ = new runtime::PageFutureNotifier(this);
  connect(notifier_, &runtime::PageFutureNotifier::finished, this, &DeliveryAnalyticsPage::on_future);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 16, 0, 16);
  layout->setSpacing(16);
  status_label_ = new ui::PlainLabel(this);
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
  static const char16_t* const kWeekdays[7] = {u"Пн", u"Вт", u"Ср", u"Чт", u"Пт", u"Сб", u"Вс"};
  // The query's own form, "yyyy-MM-dd" with every digit written, is read and written here
  // directly: a render formats thousands of days while the interface waits.
  const auto digit = [&day](qsizetype i) { return day[i].unicode() >= u'0' && day[i].unicode() <= u'9'; };
  if (day.size() == 10 && day[4] == u'-' && day[7] == u'-' && digit(0) && digit(1) && digit(2) && digit(3) &&
      digit(5) && digit(6) && digit(8) && digit(9)) {
    const auto number = [&day](qsizetype from, qsizetype count) {
      int value = 0;
      for (qsizetype i = from; i < from + count; ++i) value = value * 10 + (day[i].unicode() - u'0');
      return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    if (!date.isValid()) return day;
    const char16_t text[] = {day[8].unicode(),
                             day[9].unicode(),
                             u'.',
                             day[5].unicode(),
                             day[6].unicode(),
                             u'.',
                             day[0].unicode(),
                             day[1].unicode(),
                             day[2].unicode(),
                             day[3].unicode(),
                             u',',
                             u' ',
                             kWeekdays[date.dayOfWeek() - 1][0],
                             kWeekdays[date.dayOfWeek() - 1][1]};
    return QString(reinterpret_cast<const QChar*>(text), static_cast<qsizetype>(std::size(text)));
  }
  const QDate date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid()) return day;
  return date.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(", ") +
         QString::fromUtf16(kWeekdays[date.dayOfWeek() - 1]);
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
  return cards_[static_cast<std::size_t>(index)].frame->figures();
}

QFrame* DeliveryAnalyticsPage::day_card(int index) const { return cards_[static_cast<std::size_t>(index)].frame; }

QString DeliveryAnalyticsPage::summary_value(int index) const {
  return summary_values_[static_cast<std::size_t>(index)] ? summary_values_[static_cast<std::size_t>(index)]->text()
                                                          : QString();
}

// ---- Loading -------------------------------------------------------------------------------------

bool DeliveryAnalyticsPage::load_analytics(bool force, std::optional<Rows> rows) {
  if (rows) return render(*rows);
  if (loaded_once_ && !force) return false;
  if (transient_retry_.writing()) {
    // The page says that RU Zadar writes and asks again by itself: an opening shows that at once;
    // a refresh loads afresh, so that its end tells how it went.
    if (!force) return false;
  } else if (running_) {
    return true;
  }
  ++load_generation_;
  transient_retry_.reset();
  future_ = {};
  task_.reset();
  submit_query();
  return true;
}

void DeliveryAnalyticsPage::submit_query() {
  running_ = true;
  const QString uri = config::DB_URI();
  if (background::WorkFuture future = submit_to_worker_pool(host(), background::delivery_analytics_item(uri));
      future.valid()) {
    future_ = future;
    future_generation_ = load_generation_;
    notifier_->watch(future);
    return;
  }
  start_on_global_pool(uri);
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
              on_rows(std::nullopt, db::is_transient_failure(error));
            } else {
              on_rows(*rows);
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
    on_rows(std::nullopt, is_transient_failure(future));
  } else {
    on_rows(*rows);
  }
}

void DeliveryAnalyticsPage::on_rows(std::optional<Rows> rows, bool transient) {
  // Not an answer: the cards shown stay, and the page asks again shortly.
  if (transient_retry_.ask_again(!rows && transient, this, [this, generation = load_generation_] {
        if (generation == load_generation_ && task_ == nullptr && !future_.valid()) submit_query();
      })) {
    if (transient_retry_.tell_writing()) {
      // Nothing of a read to show: the days shown stay, no longer fresh; the page asks on.
      loaded_once_ = false;
      load_failed_ = true;
      status_label_->setText(writing_text());
      restyle_shown_cards();  // a theme switch while the query ran did not restyle them
      emit load_finished(false);
    }
    return;
  }
  if (!rows) {
    running_ = false;
    loaded_once_ = false;  // the next opening loads again
    load_failed_ = true;
    status_label_->setText(QStringLiteral("Не удалось загрузить аналитику"));
    restyle_shown_cards();  // a theme switch while the query ran did not restyle them
    emit load_finished(false);
    return;
  }
  load_failed_ = false;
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
  for (CardGroup& group : groups_) group.layout->setEnabled(true);  // also after a batch that failed
  // The scroll area gives the content at least the layout's minimum height. Growing the content
  // to it before the layout runs spares a pass that would squeeze every group (and card) into
  // the old, smaller height, only to stretch them back once the scroll area resizes it.
  const int needed = content_layout_->totalMinimumSize().height();
  if (content_->height() < needed) content_->resize(content_->width(), needed);
  content_layout_->activate();
  content_->setUpdatesEnabled(true);
  content_->update();
  release_held_bar();
}

void DeliveryAnalyticsPage::clear_results() {
  if (summary_card_) summary_card_->hide();
  for (DayCard& card : cards_) card.frame->hide();
  visible_card_count_ = 0;
  show_groups_of_visible_cards();
}

void DeliveryAnalyticsPage::show_groups_of_visible_cards() {
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const bool wanted = static_cast<int>(g) * _RENDER_BATCH_SIZE < visible_card_count_;
    if (groups_[g].widget->isHidden() == wanted) groups_[g].widget->setVisible(wanted);
  }
}

DeliveryAnalyticsPage::CardGroup& DeliveryAnalyticsPage::group_for_new_card() {
  const std::size_t g = cards_.size() / _RENDER_BATCH_SIZE;
  if (g == groups_.size()) {
    CardGroup group;
    group.widget = new QWidget(content_);
    group.widget->setObjectName(QStringLiteral("AnalyticsDayGroup"));
    group.layout = new QVBoxLayout(group.widget);
    group.layout->setContentsMargins(0, 0, 0, 0);
    group.layout->setSpacing(content_layout_->spacing());
    content_layout_->insertWidget(content_layout_->count() - 1, group.widget);
    group.widget->show();
    groups_.push_back(group);
  }
  return groups_[g];
}

// Finds the width the groups will have once the render is shown. When the shown cards will not
// fit the viewport's height and no vertical scroll bar is shown yet, the bar is shown now (and
// the content held at the height it will have, so the bar looks as it will): the viewport
// narrows at once, the groups are laid out at their final width while the content is frozen,
// and the thaw does not have to lay every card out again when the bar comes.
int DeliveryAnalyticsPage::prepare_group_width() {
  const QMargins margins = content_layout_->contentsMargins();
  const int spacing = content_layout_->spacing();
  int needed = margins.top() + margins.bottom();
  if (summary_card_ != nullptr && !summary_card_->isHidden()) needed += summary_card_->sizeHint().height() + spacing;
  if (!cards_.empty() && visible_card_count_ > 0)
    needed += visible_card_count_ * (cards_.front().frame->sizeHint().height() + spacing) - spacing;
  if (scroll_->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && needed > scroll_->viewport()->height() &&
      !scroll_->verticalScrollBar()->isVisibleTo(scroll_)) {
    content_->setMinimumHeight(needed);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    bar_held_ = true;
  }
  return scroll_->viewport()->width() - margins.left() - margins.right();
}

// Gives the summary card the size the thaw will give it and blurs its drop shadow now, so that
// the first paint after the thaw finds the shadow ready (it is blurred again only when the
// card's size or the colours change).
void DeliveryAnalyticsPage::prepare_summary_card() {
  summary_prepared_ = true;
  if (summary_card_ == nullptr || summary_card_->isHidden()) return;
  const QSize size(group_width_, summary_card_->sizeHint().height());
  if (summary_card_->size() != size) summary_card_->resize(size);
  ui::prepare_soft_shadow(summary_card_);
}

void DeliveryAnalyticsPage::release_held_bar() {
  if (!bar_held_) return;
  bar_held_ = false;
  content_->setMinimumHeight(0);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// Gives the group its final width and the height of its shown cards, and lays its cards out:
// done while the content is frozen, so that the thaw finds every card in place and only has to
// place the groups.
void DeliveryAnalyticsPage::lay_out_group(CardGroup& group) {
  group.layout->setEnabled(true);
  if (group.widget->isHidden()) return;
  if (group_width_ < 0) group_width_ = prepare_group_width();
  if (group_width_ <= 0) return;
  group.widget->resize(group_width_, group.layout->sizeHint().height());
  group.layout->activate();
}

void DeliveryAnalyticsPage::fail_render(const char* what) {
  pending_cards_.clear();
  thaw();
  std::fprintf(stderr, "delivery analytics render failed: %s\n", what);
  if (restyle_only_) return;  // the status and the state stay those of the load
  running_ = false;
  loaded_once_ = false;
  load_failed_ = true;
  status_label_->setText(QStringLiteral("Не удалось подготовить аналитику"));
  emit load_finished(false);
}

void DeliveryAnalyticsPage::begin_batches(bool restyle_only) {
  ++render_generation_;
  pending_cards_.clear();
  group_width_ = -1;
  summary_prepared_ = false;
  restyle_only_ = restyle_only;
  freeze();
}

void DeliveryAnalyticsPage::schedule_first_batch() {
  const int generation = render_generation_;
  QTimer::singleShot(0, this, [this, generation] { _add_next_analytics_batch(generation); });
}

bool DeliveryAnalyticsPage::render(const Rows& rows) {
  begin_batches(false);
  running_ = true;
  if (rows.empty()) {
    clear_results();
    thaw();
    style_status();
    status_label_->setText(QStringLiteral("Нет данных о выдачах"));
    loaded_once_ = true;
    load_failed_ = false;
    running_ = false;
    emit load_finished(true);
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
    schedule_first_batch();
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
    // A render over cards built before knows its groups' width at once; the summary card's shadow
    // is then prepared within this batch's time, not in the frame that shows the render.
    if (group_width_ < 0 && !cards_.empty()) group_width_ = prepare_group_width();
    if (!summary_prepared_ && group_width_ > 0) prepare_summary_card();
    int handled = 0;
    int first_group = -1;
    int last_group = -1;
    while (!pending_cards_.empty() && handled < _RENDER_BATCH_SIZE) {
      auto [index, descriptor] = std::move(pending_cards_.front());
      pending_cards_.pop_front();
      // The group's layout is held off while its cards are built: Qt lays a widget's parent out
      // again each time the widget is shown, which would squeeze the group's cards into its old
      // height once per new card. `lay_out_group` lays the group out once, at the batch's end.
      if (index < static_cast<int>(cards_.size())) {
        CardGroup& group = groups_[static_cast<std::size_t>(index / _RENDER_BATCH_SIZE)];
        group.layout->setEnabled(false);
        if (group.widget->isHidden()) group.widget->show();
        _update_day_card(cards_[static_cast<std::size_t>(index)], descriptor);
      } else {
        CardGroup& group = group_for_new_card();
        group.layout->setEnabled(false);
        cards_.push_back(make_day_card(group));
        _update_day_card(cards_.back(), descriptor);
      }
      if (first_group < 0) first_group = index / _RENDER_BATCH_SIZE;
      last_group = index / _RENDER_BATCH_SIZE;
      ++handled;
      if (clock.elapsed() >= _RENDER_FRAME_BUDGET_MS) break;
    }
    for (int g = first_group; g >= 0 && g <= last_group; ++g) lay_out_group(groups_[static_cast<std::size_t>(g)]);
    if (!pending_cards_.empty()) {
      const int delay = std::max<qint64>(1, _RENDER_FRAME_INTERVAL_MS - clock.elapsed());
      QTimer::singleShot(delay, Qt::PreciseTimer, this,
                         [this, render_generation] { _add_next_analytics_batch(render_generation); });
      return;
    }
    for (std::size_t i = static_cast<std::size_t>(visible_card_count_); i < cards_.size(); ++i) cards_[i].frame->hide();
    show_groups_of_visible_cards();
    if (visible_card_count_ > 0)
      lay_out_group(groups_[static_cast<std::size_t>((visible_card_count_ - 1) / _RENDER_BATCH_SIZE)]);
    thaw();
    style_status();
    if (restyle_only_) return;  // the status and the state stay those of the load
    status_label_->setText(updated_now_text());
    loaded_once_ = true;
    load_failed_ = false;
    running_ = false;
    emit load_finished(true);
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
      summary_titles_[static_cast<std::size_t>(i)] =
          new ui::PlainLabel(QString::fromUtf8(kSummaryTitles[i]), summary_card_);
      summary_values_[static_cast<std::size_t>(i)] = new ui::PlainLabel(QStringLiteral("—"), summary_card_);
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

DeliveryAnalyticsPage::DayCard DeliveryAnalyticsPage::make_day_card(CardGroup& group) {
  DayCard card;
  card.frame = new AnalyticsDayCard(group.widget);
  group.layout->addWidget(card.frame);
  return card;
}

void DeliveryAnalyticsPage::_update_day_card(DayCard& card, const DayCardDescriptor& d) {
  if (card.style != style_) {
    const Style& s = *style_;
    card.frame->setStyleSheet(
        QStringLiteral("QFrame#AnalyticsDayCard { background-color: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(s.background, s.border));
    card.frame->set_colours(QColor(s.main), QColor(s.dim), QColor(s.border), QColor(s.bar));
    card.style = s;
  }
  card.frame->set_texts(d.day_text, figures_text(d));
  card.frame->set_bar_width(d.bar_width);
  card.descriptor = d;
  card.frame->show();
}

void DeliveryAnalyticsPage::refresh_theme() {
  style_status();
  // The answer's render, or its failure, restyles the cards; so does the answer a transient one
  // waits for (rendering the earlier days now would pass them off as this load's).
  // While the page tells that RU Zadar writes, the days shown are restyled as after a failure.
  const bool writing = transient_retry_.writing();
  if (!writing && (task_ || future_.valid() || transient_retry_.waiting())) return;
  if (last_rows_ && !load_failed_) {
    load_analytics(true, *last_rows_);
  } else if (!running_ || writing) {
    // After a failed load (or without an answer) the cards are restyled only: their figures are
    // not fresh, so the status and the unloaded state stay as they are.
    restyle_shown_cards();
  }
}

void DeliveryAnalyticsPage::restyle_shown_cards() {
  const Style style = current_style();
  const int shown = std::min(visible_card_count_, static_cast<int>(cards_.size()));
  bool stale = summary_card_ != nullptr && !summary_card_->isHidden() && summary_style_ != style;
  for (int i = 0; i < shown && !stale; ++i) stale = cards_[static_cast<std::size_t>(i)].style != style;
  if (!stale) {
    if (restyle_only_ && !pending_cards_.empty()) {
      // A restyle to another theme had not reached any card yet: it stops, nothing is left to do.
      ++render_generation_;
      pending_cards_.clear();
      thaw();
    }
    return;
  }
  begin_batches(true);
  style_ = style;
  if (summary_card_ != nullptr && summary_style_ != style_) style_summary_card();
  for (int i = 0; i < shown; ++i) pending_cards_.emplace_back(i, cards_[static_cast<std::size_t>(i)].descriptor);
  visible_card_count_ = shown;
  schedule_first_batch();
}

void DeliveryAnalyticsPage::invalidate_cache() {
  thaw();
  loaded_once_ = false;
  last_rows_.reset();
  ++load_generation_;
  transient_retry_.reset();
  task_.reset();
  future_ = {};
  running_ = false;
  ++render_generation_;
  pending_cards_.clear();
}

}  // namespace velkano::stats
