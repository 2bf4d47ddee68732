#pragma once

#include "app/data/db/signature.h"
#include "app/features/printing/cell_lookup.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <any>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class QThreadPool;
class QTimer;

namespace velkano::runtime {
class PageDataTask;
}

namespace velkano::printing {

class GlobalScannerListener;

// Where a label goes: the printer (no value: the system's default printer) and the label size.
struct PrintTarget {
  std::optional<QString> printer;
  double width_mm = 58;
  double height_mm = 40;
};

// One status of the status card.
struct AutoprintStatus {
  QString mode;
  QString title;
  QString detail;
  friend bool operator==(const AutoprintStatus&, const AutoprintStatus&) = default;
};

// What the engine needs from outside. Every member has a default except where said.
struct CellAutoprintDeps {
  // Monotonic seconds; default: the steady clock.
  std::function<double()> clock;
  // Seconds since the last key of any keyboard; default: the engine's listener.
  std::function<double()> seconds_since_last_key;
  // The lookup keys of a scanned text; default: scan_lookup_keys.
  std::function<QStringList(const QString& code)> scan_keys;
  // Prints the label of one cell; runs on the print thread and throws when the label was not
  // handed to the printer. Required for printing: without it every job fails.
  std::function<void(const QString& cell, const PrintTarget& target)> print_cell;
  // The printer and label size at the moment a label is queued (interface thread); default:
  // the default printer and 58 x 40 mm.
  std::function<PrintTarget()> print_target;
  // Shows a notice to the operator (the main window's toast); may be empty.
  std::function<void(const QString& text)> toast;
  // True while the one who asked for the test label tells its outcome on a line of its own (the
  // open settings dialog): the queued notice is then left out, since the toast would lie over
  // that line. May be empty (the notice is shown).
  std::function<bool()> test_label_told_elsewhere;
  // The poll's period; 0 leaves the poll to the caller (tests tick it themselves).
  int poll_interval_ms = 30;
  // How long a print's outcome stays before the ready status returns.
  int status_restore_ms = 1800;
};

// Cell autoprint without its widgets: every code scanned while RU Zadar shows its acceptance tab
// is looked up in RU Zadar's live database, waits as a pending scan until RU Zadar has given
// the item its cell, and the cell's label is printed at once.
//
// Reads: only the live file (DB_PATH), read-only, with a time-out of 0, never while RU Zadar's
// rollback journal is non-empty, trusted only when the file did not change during the read; on
// the engine's one-thread database pool. Prints: on a second one-thread pool, one label a job,
// in the order queued. The interface thread only compares file signatures every 30 ms and
// applies results.
//
// Safety: scanned codes are operator data; they are kept only as lookup keys in memory, never
// logged, journalled or shown (the texts show cells only).
//
// Thread rule: interface thread only, except the jobs, which get copies and touch no state.
class CellAutoprintEngine final : public QObject {
  Q_OBJECT
 public:
  static constexpr double PENDING_SCAN_TTL_SECONDS = 180.0;
  static constexpr std::size_t MAX_PENDING_SCANS = 1024;
  static constexpr double SCANNER_QUIET_SECONDS = 0.055;
  static constexpr double PENDING_LOOKUP_INTERVAL_SECONDS = 0.09;
  static constexpr double FULL_LOOKUP_HEARTBEAT_SECONDS = 5.0;
  static constexpr int ARRIVAL_POLL_MS = 30;
  static constexpr int STATUS_RESTORE_MS = 1800;
  static constexpr int INITIAL_RETRY_AFTER_ERROR_MS = 75;
  static constexpr int INITIAL_RETRY_AFTER_UNSTABLE_MS = 50;
  // How long every look-up of the live file (the first one and the poll's, full or targeted) may
  // keep failing or being disturbed before the card says that RU Zadar's data cannot be read,
  // whatever the failure's kind. RU Zadar holds its file for one transaction at a time, a matter
  // of milliseconds (a long write a fraction of a second), and a disturbed read is tried again
  // within 75 ms; 5 s of nothing but failures is no write of RU Zadar's, while the operator still
  // learns within moments that nothing will print. Shorter failures change nothing on screen,
  // except that a read failing outside the busy kind (a damaged page) shows the updating text,
  // steadily, where the ready text stood, until a read is stable again.
  static constexpr double UNREADABLE_AFTER_SECONDS = 5.0;
  static constexpr int POOL_WAIT_MS = 1000;
  static inline const QString TEST_CELL = QStringLiteral("123");
  static inline const QString UNREADABLE_TITLE = QStringLiteral("Данные RU Zadar не читаются — печать остановлена");

  struct PendingScan {
    double at = 0;
    QStringList keys;
  };

  explicit CellAutoprintEngine(CellAutoprintDeps deps, QObject* parent = nullptr);
  ~CellAutoprintEngine() override;
  Q_DISABLE_COPY_MOVE(CellAutoprintEngine)

  // ---- Operations of the page ---------------------------------------------------------------
  void _set_monitoring(bool enabled);
  void _on_scanner_code(const QString& code);
  void _on_scanner_error(const QString& message);
  void _poll_pending_arrivals();
  // Queues a label; `repeated` marks a scan print (its success title says "повторно").
  void _print_cell_label(const QString& cell, bool repeated);
  void print_test_label() { _print_cell_label(TEST_CELL, false); }
  void _restore_ready_status();
  void shutdown();
  // Shows the status the switch stands for: the ready status (on) or the off status (off). The
  // ready status waits for the listener: until its start reads the keyboards the status stays,
  // and while its last start failed the listener's failure shows instead.
  void _set_status(bool enabled, const QString& error_text = {});
  void _on_scanner_listening();

  // ---- State, read by the page and tests ----------------------------------------------------
  bool monitoring() const { return monitoring_; }
  bool monitor_ready() const { return _assignment_monitor_ready; }
  bool shutting_down() const { return _shutting_down; }
  const std::deque<PendingScan>& pending_scans() const { return _pending_scan_events; }
  const ScanIndex& scan_index() const { return _scan_cell_index; }
  std::size_t outstanding_prints() const { return _print_tasks.size(); }
  bool lookup_in_flight() const { return static_cast<bool>(_arrival_query_task); }
  bool initial_lookup_in_flight() const { return static_cast<bool>(_assignment_init_task); }
  int targeted_lookups_started() const { return targeted_lookups_started_; }
  int full_lookups_started() const { return full_lookups_started_; }
  const AutoprintStatus& status() const { return status_; }
  // What the engine knows of the listener's last start.
  enum class ScannerState { Starting, Listening, Failed };
  ScannerState scanner_state() const { return scanner_state_; }
  bool status_restore_pending() const;
  // Every read of the live file has failed for the bound: the card says that nothing prints.
  bool live_data_unreadable() const { return _unreadable_detail.has_value(); }
  GlobalScannerListener* listener() const { return _scanner_listener; }
  QThreadPool* scanner_pool() const { return _scanner_pool; }
  QThreadPool* print_pool() const { return _print_pool; }

  // The detail of the unreadable data's status: the cause the failure's kind gives (a missing
  // file, a damaged one, no right to read it...), never the failure's own text.
  static QString unreadable_detail(const std::exception_ptr& error);

  // The resolved cells of `index` among `pending` in pending order; drops scans older than the
  // time to live and removes the resolved ones.
  static QStringList _resolve_pending_scan_events(std::deque<PendingScan>& pending, const ScanIndex& index, double now);

 signals:
  // The card's status changed; the same status shown again is not signalled.
  void status_changed(const QString& mode, const QString& title, const QString& detail);
  // The outcome of a test label, as a line for the operator: "Ячейка 123 напечатана" or the
  // failure text of the status card (`failed`).
  void test_label_finished(const QString& outcome, bool failed);

 private:
  void _show_status(const QString& mode, const QString& title, const QString& detail);
  void _show_ready_status();
  void _initialize_assignment_monitor();
  // A failed first read: the sync text while it may still be RU Zadar at work, the unreadable
  // data and its cause once the reads have failed for UNREADABLE_AFTER_SECONDS.
  void _on_initial_lookup_failed(const std::exception_ptr& error);
  // A look-up of the live file that failed (`error`) or was disturbed or refused while RU Zadar
  // wrote (no error): true once every look-up since the last stable one has been so for
  // UNREADABLE_AFTER_SECONDS, and from then on the unreadable status is the card's resting one.
  bool _note_unusable_read(const std::exception_ptr& error);
  // A stable look-up: the file reads; true when the unreadable status was the resting one.
  bool _note_stable_read();
  // The unreadable status, unless a label's outcome holds the card until its restore time.
  void _show_unreadable_status_unless_label();
  // "A scan waits for its cell", or the failure's status while reads fail.
  void _show_waiting_status();
  // "WB обновляет данные": reads fail, outside the busy kind, for less than the bound.
  void _show_updating_status();
  bool _label_holds_card() const;
  void _on_assignment_monitor_initialized(runtime::PageDataTask* task, const std::any& result,
                                          const std::exception_ptr& error);
  void _on_poll_lookup(runtime::PageDataTask* task, bool full, const std::any& result, const std::exception_ptr& error);
  void _consume_pending_scan_matches();
  void _start_poll_lookup(bool full, const QStringList& keys);
  void _on_cell_labels_printed(runtime::PageDataTask* task, const QString& cell, bool repeated,
                               const std::exception_ptr& error);
  void _reset_watch_state();
  double now() const { return deps_.clock(); }

  CellAutoprintDeps deps_;
  bool monitoring_ = false;
  bool _assignment_monitor_ready = false;
  std::shared_ptr<runtime::PageDataTask> _assignment_init_task;
  std::shared_ptr<runtime::PageDataTask> _arrival_query_task;
  std::optional<db::DatabaseSignature> _last_arrival_signature;
  double _last_full_arrival_query_at = 0;
  double _last_pending_lookup_at = 0;
  // When the look-ups began to fail or be disturbed with no stable one since; no value while the
  // last one was stable.
  std::optional<double> _reads_failing_since;
  // The unreadable status's detail while the reads have failed past the bound; no value else.
  std::optional<QString> _unreadable_detail;
  // A poll's look-up failed outside the busy kind, before the bound, with no stable one since:
  // the updating text is the card's resting status.
  bool updating_failure_ = false;
  std::set<std::shared_ptr<runtime::PageDataTask>> _print_tasks;
  bool _shutting_down = false;
  ScanIndex _scan_cell_index;
  std::deque<PendingScan> _pending_scan_events;
  QThreadPool* _scanner_pool = nullptr;
  QThreadPool* _print_pool = nullptr;
  GlobalScannerListener* _scanner_listener = nullptr;
  QTimer* _arrival_poll_timer = nullptr;
  QTimer* _status_restore_timer = nullptr;
  AutoprintStatus status_;
  // Sticky across off and on: a failed start keeps its message until a start reads the keys.
  ScannerState scanner_state_ = ScannerState::Starting;
  QString scanner_failure_;
  int targeted_lookups_started_ = 0;
  int full_lookups_started_ = 0;
};

}  // namespace velkano::printing
