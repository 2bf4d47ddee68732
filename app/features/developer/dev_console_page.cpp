/*
 * Shows a log of database changes and drives the polling behind it from the interface thread, with
 * the reads themselves handed to pool tasks. Switching the toggle on takes a snapshot, and its
 * arrival starts the timer. A tick with no task in flight compares the file signature and, when it
 * differs, sends a copy of the figures to a poll. The answer replaces figures and signature and
 * becomes log lines. `task_` and the timer's active state together tell which answers still belong
 * to the current run.
 */
#include "app/features/developer/dev_console_page.h"

#include "app/config/config.h"
#include "app/data/db/consistent_read.h"
#include "app/runtime/page_task.h"
#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/ui/widgets/controls/toggle.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/views/smooth_scroll.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace velkano::developer {

namespace {

bool dark() { return ui::is_dark_theme(config::CURRENT_THEME()); }

// How soon the first figures are read again when RU Zadar was writing all the while.
constexpr int kTransientRetryMs = 250;

}  // namespace

DevConsolePage::DevConsolePage(QWidget* main_window) : QWidget(main_window) {
  setObjectName(QStringLiteral("dev_console_page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 12, 0, 0);
  layout->setSpacing(16);
  auto* header = new QHBoxLayout();
  toggle_ = new ui::MaterialToggle(this);
  status_label_ = new ui::PlainLabel(this);
  ui::allow_rich_text(status_label_);  // the program's own words, "включен" in colour
  clear_button_ = new ui::RippleButton(QStringLiteral("Очистить"), this);
  clear_button_->setFixedHeight(36);
  clear_button_->setMinimumWidth(144);
  header->addWidget(toggle_);
  header->addWidget(status_label_);
  header->addStretch(1);
  header->addWidget(clear_button_);
  layout->addLayout(header);

  scroll_ = new ui::SmoothScrollArea(this);
  scroll_->setObjectName(QStringLiteral("DevConsoleLog"));
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log_content_ = new QWidget();
  log_content_->setObjectName(QStringLiteral("DevConsoleLogContent"));
  log_layout_ = new QVBoxLayout(log_content_);
  log_layout_->setContentsMargins(0, 0, 0, 0);
  log_layout_->setSpacing(4);
  // This stretch stays the last item of the layout: it keeps a short log at the top, and _add_log
  // inserts in front of it.
  log_layout_->addStretch(1);
  scroll_->setWidget(log_content_);
  layout->addWidget(scroll_, 1);

  // Not started here: the timer runs only once a snapshot has been answered.
  poll_timer_ = new QTimer(this);
  poll_timer_->setInterval(kPollIntervalMs);
  connect(poll_timer_, &QTimer::timeout, this, &DevConsolePage::_poll_db);
  connect(toggle_, &ui::MaterialToggle::toggled, this, &DevConsolePage::on_toggled);
  connect(clear_button_, &ui::RippleButton::clicked, this, &DevConsolePage::_clear_log);
  // Comes last because it uses the status label and the scroll area created above.
  update_style();
}

DevConsolePage::~DevConsolePage() = default;

void DevConsolePage::update_style() {
  const bool d = dark();
  if (monitoring_) {
    status_label_->setText(QStringLiteral("Мониторинг <span style=\"color:#34C759;\">включен</span>"));
  } else {
    status_label_->setText(QStringLiteral("Мониторинг выключен"));
  }
  ui::set_style_sheet_if_changed(
      status_label_, QStringLiteral("QLabel { color: %1; font-size: 14px; font-weight: 600; background: transparent; }")
                         .arg(d ? QStringLiteral("#A1A1AA") : QStringLiteral("#8E8E93")));
  // Serves as both the frame of the log and the handle of its scroll bar.
  const QString border = d ? QStringLiteral("#2C2C2E") : QStringLiteral("#E5E5EA");
  ui::set_style_sheet_if_changed(
      scroll_,
      QStringLiteral("QScrollArea#DevConsoleLog { background-color: %1; border: 1px solid %2; border-radius: 12px; }"
                     " QWidget#DevConsoleLogContent { background: transparent; }"
                     " QScrollArea#DevConsoleLog > QWidget > QWidget { background: transparent; }"
                     " QScrollBar:vertical { background: transparent; width: 6px; margin: 4px 2px 4px 2px; }"
                     " QScrollBar::handle:vertical { background: %2; border-radius: 3px; min-height: 30px; }"
                     " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }")
          .arg(d ? QStringLiteral("#1C1C1E") : QStringLiteral("#FFFFFF"), border));
}

void DevConsolePage::on_toggled(bool on) {
  monitoring_ = on;
  // Stopped when switching on as well: until the new snapshot arrives, the inactive timer is how
  // the answer of an older poll is recognised.
  poll_timer_->stop();
  if (on) {
    _snapshot_counts();
  } else {
    // Dropped so that the next run is measured from its own snapshot, not from figures taken
    // before the pause.
    state_.clear();
    last_signature_.reset();
    _add_log(QStringLiteral("Мониторинг остановлен."), QStringLiteral("#FF453A"));
  }
  update_style();
}

void DevConsolePage::stop_monitoring() {
  if (!monitoring_) return;
  poll_timer_->stop();
  monitoring_ = false;
  state_.clear();
  last_signature_.reset();
  toggle_->setChecked(false);  // runs the switch-off handling with its log line
}

// `Result` must be the type that `work` returns, since the answer travels as a std::any and is
// read back by that type.
template <typename Result, typename Work, typename Done>
void DevConsolePage::run_task(Work work, Done done) {
  auto task = runtime::PageDataTask::create(std::move(work));
  runtime::PageDataTask* raw = task.get();
  // With the page as context, an answer that arrives after the page is gone is not delivered.
  connect(task->task_signals(), &runtime::PageDataSignals::finished, this,
          [this, raw, done = std::move(done)](const std::any& result, const std::exception_ptr& error) {
            if (task_.get() != raw) return;
            // Released before `done` runs, because `done` may start the next task and
            // _snapshot_counts returns at once while one is held.
            task_.reset();
            if (!monitoring_) return;
            done(error ? nullptr : runtime::task_result<Result>(result), db::is_transient_failure(error));
          });
  // Stored before the start, so that the answer finds its own task here.
  task_ = task;
  runtime::start_page_task(task);
}

void DevConsolePage::_snapshot_counts() {
  // A task of an earlier run still in flight: its result starts the poll once it arrives.
  if (task_) return;
  // Both paths are read here and captured by value, so the worker touches neither the page nor the
  // configuration.
  const QString uri = config::DB_URI();
  const QString path = config::ACTIVE_DB_PATH();
  run_task<MonitorSnapshot>(
      [uri, path] { return snapshot_counts(uri, path); },
      [this](const MonitorSnapshot* snapshot, bool transient) {
        if (snapshot == nullptr && transient) {
          // RU Zadar was writing all the while: the figures are taken again shortly.
          QTimer::singleShot(kTransientRetryMs, this, [this] {
            if (monitoring_) _snapshot_counts();
          });
          return;
        }
        if (snapshot == nullptr) {
          // The timer is started below even so; without a signature every tick goes on to a poll
          // until one succeeds.
          last_signature_.reset();
          _add_log(QStringLiteral("Не удалось подключиться к рабочим данным"), QStringLiteral("#FF453A"));
        } else {
          state_ = snapshot->state;
          last_signature_ = snapshot->signature;
          _add_log(QStringLiteral("Начальное состояние сохранено: %1 источников").arg(state_.size()));
        }
        _add_log(QStringLiteral("Мониторинг запущен. Ожидание изменений..."), QStringLiteral("#34C759"));
        poll_timer_->start();
      });
}

void DevConsolePage::_poll_db() {
  if (!monitoring_ || task_) return;
  const QString path = config::ACTIVE_DB_PATH();
  // Two file status reads here keep an unchanged database from being opened.
  if (last_signature_ && db::database_signature(path) == *last_signature_) return;
  const QString uri = config::DB_URI();
  run_task<PollResult>(
      [uri, path, state = state_, last = last_signature_] { return poll_changes(uri, path, state, last); },
      [this](const PollResult* poll, bool transient) {
        if (!poll_timer_->isActive()) {
          // Monitoring was switched off and on while this poll ran: its figures belong to the
          // earlier run, and the new run starts from a snapshot of its own.
          _snapshot_counts();
          return;
        }
        if (poll == nullptr) {
          // A read that kept overlapping RU Zadar's writes is no failure: the next tick reads again.
          if (transient) return;
          // Figures and signature stay as they were, so a later successful poll still reports the
          // changes since the last good read.
          _add_log(QStringLiteral("Не удалось обновить сведения"), QStringLiteral("#FF453A"));
          return;
        }
        state_ = poll->state;
        last_signature_ = poll->signature;
        for (const MonitorEvent& event : poll->events) _add_log(event.html, event.colour);
      });
}

// `html` goes in unescaped, so callers must escape foreign text. The text colour is that of the
// theme at the time of the call.
void DevConsolePage::_add_log(const QString& html, const QString& colour) {
  const QString text_colour = dark() ? QStringLiteral("#F4F4F5") : QStringLiteral("#1C1C1E");
  auto* line = new ui::PlainLabel(log_content_);
  ui::allow_rich_text(line);  // the monitor escapes every value it puts into its lines
  line->setWordWrap(true);
  // The four-argument arg() fills all places in one pass: a database value such as "50%2" in
  // `html` stays as it is instead of receiving the time.
  line->setText(QStringLiteral("<span style=\"color:%1; font-weight:600;\">[%2]</span> "
                               "<span style=\"color:%3; white-space:pre-wrap;\">%4</span>")
                    .arg(colour, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), text_colour, html));
  line->setStyleSheet(QStringLiteral("QLabel { background: transparent; padding: 4px 8px; font-size: 13px; }"));
  // The index just before the closing stretch: with two lines and the stretch, count() is 3 and
  // the new line goes in at 2.
  log_layout_->insertWidget(log_layout_->count() - 1, line);
  lines_.push_back(line);
  // `lines_` runs from oldest to newest, so the 401st line pushes out the first.
  while (static_cast<int>(lines_.size()) > kMaxLogLines) {
    QLabel* oldest = lines_.front();
    lines_.erase(lines_.begin());
    log_layout_->removeWidget(oldest);
    oldest->deleteLater();
  }
  QPointer<QScrollBar> bar = scroll_->verticalScrollBar();
  // The delay lets the layout take in the new line; read at once, maximum() would still be that of
  // the shorter log.
  QTimer::singleShot(50, this, [bar] {
    if (bar) bar->setValue(bar->maximum());
  });
}

// Removes the lines only: the stretch, the figures and the timer stay, so monitoring goes on from
// where it was.
void DevConsolePage::_clear_log() {
  for (QLabel* line : lines_) {
    log_layout_->removeWidget(line);
    line->deleteLater();
  }
  lines_.clear();
}

QStringList DevConsolePage::log_texts() const {
  QStringList out;
  for (const QLabel* line : lines_) {
    QTextDocument doc;
    // Reading the line back through a document drops the markup and turns entities into
    // characters, so "&lt;" comes out as "<".
    doc.setHtml(line->text());
    out << doc.toPlainText();
  }
  return out;
}

}  // namespace velkano::developer
