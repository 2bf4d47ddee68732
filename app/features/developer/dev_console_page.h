#pragma once

#include "app/features/developer/change_monitor.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace velkano::runtime {
class PageDataTask;
}
namespace velkano::ui {
class MaterialToggle;
class RippleButton;
class SmoothScrollArea;
}  // namespace velkano::ui

namespace velkano::developer {

// The database change monitor (stage 5, shown by no section): while monitoring is on it polls
// the active database every 1500 ms and logs rows added (with their values), rows removed and
// tables that appeared or vanished. A poll opens the database only when the file's signature
// changed. For RU Zadar's own storage table only the changed keys are logged, never the values.
// Thread rule: interface thread only; snapshot and poll run one at a time on the global pool.
class DevConsolePage final : public QWidget {
  Q_OBJECT
 public:
  explicit DevConsolePage(QWidget* main_window);
  ~DevConsolePage() override;
  Q_DISABLE_COPY_MOVE(DevConsolePage)

  static constexpr int kPollIntervalMs = 1500;
  static constexpr int kMaxLogLines = 400;

  void update_style();
  void stop_monitoring();

  // For tests: the toggle, the timer, the log as plain texts, one poll now.
  ui::MaterialToggle* toggle() const { return toggle_; }
  QTimer* poll_timer() const { return poll_timer_; }
  QLabel* status_label() const { return status_label_; }
  bool monitoring() const { return monitoring_; }
  bool task_in_flight() const { return task_ != nullptr; }
  QStringList log_texts() const;
  void _poll_db();
  void _clear_log();
  void _add_log(const QString& html, const QString& colour = QStringLiteral("#A1A1AA"));

 private:
  void on_toggled(bool on);
  void _snapshot_counts();
  // Runs `work` on the global pool as the page's one task; its answer reaches `done` (the
  // result, or null when the work failed) only while it is still the page's task and the
  // monitoring is on.
  template <typename Result, typename Work, typename Done>
  void run_task(Work work, Done done);

  bool monitoring_ = false;
  MonitorState state_;
  std::optional<db::DatabaseSignature> last_signature_;
  std::shared_ptr<runtime::PageDataTask> task_;
  QTimer* poll_timer_ = nullptr;

  ui::MaterialToggle* toggle_ = nullptr;
  QLabel* status_label_ = nullptr;
  ui::RippleButton* clear_button_ = nullptr;
  ui::SmoothScrollArea* scroll_ = nullptr;
  QWidget* log_content_ = nullptr;
  QVBoxLayout* log_layout_ = nullptr;
  std::vector<QLabel*> lines_;
};

}  // namespace velkano::developer
