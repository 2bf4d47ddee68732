#include "app/features/printing/cell_autoprint.h"

#include "app/config/config.h"
#include "app/data/db/errors.h"
#include "app/data/db/readonly_uri.h"
#include "app/features/printing/scanner.h"
#include "app/features/printing/sticker_code.h"
#include "app/runtime/page_task.h"

#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <sqlite3.h>

namespace velkano::printing {

namespace {

QString database_uri() { return config::get_db_uri(config::DB_PATH()); }

db::DatabaseSignature live_signature() { return db::database_signature(config::DB_PATH()); }

bool is_operational(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const db::DatabaseOperationalError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Why the live file cannot be read, in the operator's words: told by the kind of the failure,
// never by its own text, which may name the file's path and the engine's internals.
QString unreadable_cause(const std::exception_ptr& error) {
  int code = -1;
  try {
    std::rethrow_exception(error);
  } catch (const db::DatabaseError& failure) {
    code = failure.primary_code();
  } catch (...) {
  }
  switch (code) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return QStringLiteral("Файл повреждён или это не файл RU Zadar");
    case SQLITE_CANTOPEN:
      return QStringLiteral("Файл RU Zadar не найден или не открывается");
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
      return QStringLiteral("Нет прав на чтение файла RU Zadar");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return QStringLiteral("Файл всё время занят записью RU Zadar");
    case SQLITE_ERROR:
    case SQLITE_SCHEMA:
      return QStringLiteral("В файле RU Zadar нет данных приёмки");
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_PROTOCOL:
      return QStringLiteral("Файл RU Zadar не читается с диска");
    default:
      return QStringLiteral("Файл RU Zadar не удалось прочитать");
  }
}

const QString kOff = QStringLiteral("off");
const QString kConnecting = QStringLiteral("connecting");
const QString kReady = QStringLiteral("ready");
const QString kWaiting = QStringLiteral("waiting");
const QString kPrinting = QStringLiteral("printing");
const QString kSuccess = QStringLiteral("success");
const QString kError = QStringLiteral("error");

// What a look-up that was disturbed (every read overlapped a commit) or refused (RU Zadar's
// rollback journal was non-empty) stands for: RU Zadar holding the file.
std::exception_ptr held_by_writer() {
  return std::make_exception_ptr(db::DatabaseOperationalError(db::WB_WRITE_IN_PROGRESS_MESSAGE, SQLITE_BUSY));
}

}  // namespace

CellAutoprintEngine::CellAutoprintEngine(CellAutoprintDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  if (!deps_.clock) deps_.clock = &monotonic_seconds;
  _scanner_listener = new GlobalScannerListener(this, deps_.clock);
  if (!deps_.seconds_since_last_key) {
    deps_.seconds_since_last_key = [listener = _scanner_listener] { return listener->seconds_since_last_key(); };
  }
  if (!deps_.scan_keys) deps_.scan_keys = &scan_lookup_keys;
  if (!deps_.print_target) deps_.print_target = [] { return PrintTarget{}; };
  connect(_scanner_listener, &GlobalScannerListener::scanned, this, &CellAutoprintEngine::_on_scanner_code);
  connect(_scanner_listener, &GlobalScannerListener::failed, this, &CellAutoprintEngine::_on_scanner_error);
  connect(_scanner_listener, &GlobalScannerListener::listening, this, &CellAutoprintEngine::_on_scanner_listening);

  _scanner_pool = new QThreadPool(this);
  _scanner_pool->setMaxThreadCount(1);
  _scanner_pool->setExpiryTimeout(-1);
  _print_pool = new QThreadPool(this);
  _print_pool->setMaxThreadCount(1);
  _print_pool->setExpiryTimeout(-1);

  _arrival_poll_timer = new QTimer(this);
  _arrival_poll_timer->setTimerType(Qt::PreciseTimer);
  _arrival_poll_timer->setInterval(deps_.poll_interval_ms > 0 ? deps_.poll_interval_ms : ARRIVAL_POLL_MS);
  connect(_arrival_poll_timer, &QTimer::timeout, this, &CellAutoprintEngine::_poll_pending_arrivals);
  _status_restore_timer = new QTimer(this);
  _status_restore_timer->setSingleShot(true);
  _status_restore_timer->setInterval(deps_.status_restore_ms);
  connect(_status_restore_timer, &QTimer::timeout, this, &CellAutoprintEngine::_restore_ready_status);
  _set_status(false);
}

CellAutoprintEngine::~CellAutoprintEngine() { shutdown(); }

bool CellAutoprintEngine::status_restore_pending() const { return _status_restore_timer->isActive(); }

void CellAutoprintEngine::_show_status(const QString& mode, const QString& title, const QString& detail) {
  _status_restore_timer->stop();
  // The card cross-fades at every change: the same status again is no change, so that a poll
  // that keeps finding the same state keeps the card still.
  const AutoprintStatus status{mode, title, detail};
  if (status == status_) return;
  status_ = status;
  emit status_changed(mode, title, detail);
}

void CellAutoprintEngine::_set_status(bool enabled, const QString& error_text) {
  if (!error_text.isEmpty()) {
    _show_status(kError, QStringLiteral("Печать не выполнена"), error_text);
  } else if (enabled) {
    _show_ready_status();
  } else {
    _show_status(kOff, QStringLiteral("Автопечать выключена"),
                 QStringLiteral("Включите переключатель, чтобы начать отслеживание"));
  }
}

void CellAutoprintEngine::_show_ready_status() {
  // "Ready" tells the operator that a scan will print, which only holds while the live file reads
  // and the listener reads the keyboards; the listener's own answer shows the status when it
  // comes.
  if (_unreadable_detail) {
    _show_status(kError, UNREADABLE_TITLE, *_unreadable_detail);
  } else if (scanner_state_ == ScannerState::Failed) {
    _show_status(kWaiting, QStringLiteral("Проверяю подключение сканера"), scanner_failure_);
  } else if (updating_failure_) {
    _show_updating_status();
  } else if (scanner_state_ == ScannerState::Listening) {
    _show_status(kReady, QStringLiteral("Готово к приёмке"),
                 QStringLiteral("Сканируйте товары — ячейки будут печататься сразу"));
  }
}

void CellAutoprintEngine::_reset_watch_state() {
  _scan_cell_index.clear();
  _pending_scan_events.clear();
  _assignment_monitor_ready = false;
  _assignment_init_task.reset();
  _last_arrival_signature.reset();
  _last_full_arrival_query_at = 0;
  _last_pending_lookup_at = 0;
  _reads_failing_since.reset();
  _unreadable_detail.reset();
  updating_failure_ = false;
}

bool CellAutoprintEngine::_label_holds_card() const {
  return !_print_tasks.empty() || _status_restore_timer->isActive();
}

bool CellAutoprintEngine::_note_unusable_read(const std::exception_ptr& error) {
  if (!_reads_failing_since) _reads_failing_since = now();
  if (now() - *_reads_failing_since < UNREADABLE_AFTER_SECONDS) return false;
  _unreadable_detail = unreadable_detail(error ? error : held_by_writer());
  return true;
}

bool CellAutoprintEngine::_note_stable_read() {
  const bool was_failure = _unreadable_detail.has_value() || updating_failure_;
  _reads_failing_since.reset();
  _unreadable_detail.reset();
  updating_failure_ = false;
  return was_failure;
}

void CellAutoprintEngine::_show_unreadable_status_unless_label() {
  if (_unreadable_detail && !_label_holds_card()) _show_status(kError, UNREADABLE_TITLE, *_unreadable_detail);
}

void CellAutoprintEngine::_show_updating_status() {
  _show_status(kWaiting, QStringLiteral("WB обновляет данные"),
               QStringLiteral("Приёмку можно продолжать — повторю проверку автоматически"));
}

void CellAutoprintEngine::_show_waiting_status() {
  if (_unreadable_detail) {
    _show_status(kError, UNREADABLE_TITLE, *_unreadable_detail);
  } else if (updating_failure_) {
    _show_updating_status();
  } else {
    _show_status(kWaiting, QStringLiteral("Товар отсканирован"), QStringLiteral("Жду, пока WB назначит ему ячейку"));
  }
}

void CellAutoprintEngine::_set_monitoring(bool enabled) {
  if (_shutting_down) return;
  if (enabled) {
    _status_restore_timer->stop();
    _arrival_poll_timer->stop();
    _reset_watch_state();
    monitoring_ = true;
    _show_status(kConnecting, QStringLiteral("Подключаюсь к WB"),
                 QStringLiteral("Проверяю данные и готовлю безопасную автопечать"));
    if (!_scanner_listener->isRunning()) {
      // A failure stays known until this start answers.
      if (scanner_state_ == ScannerState::Listening) scanner_state_ = ScannerState::Starting;
      _scanner_listener->start();
    }
    QTimer::singleShot(0, this, &CellAutoprintEngine::_initialize_assignment_monitor);
    return;
  }
  monitoring_ = false;
  _arrival_poll_timer->stop();
  _reset_watch_state();
  _scanner_listener->stop();
  _set_status(false);
}

void CellAutoprintEngine::_initialize_assignment_monitor() {
  if (!monitoring_ || _shutting_down || _assignment_init_task) return;
  auto task = runtime::PageDataTask::create([uri = database_uri()] { return load_cell_assignments_job(uri); });
  runtime::PageDataTask* raw = task.get();
  connect(task->task_signals(), &runtime::PageDataSignals::finished, this,
          [this, raw](const std::any& result, const std::exception_ptr& error) {
            _on_assignment_monitor_initialized(raw, result, error);
          });
  _assignment_init_task = task;
  ++full_lookups_started_;
  runtime::start_page_task(task, _scanner_pool);
}

void CellAutoprintEngine::_on_assignment_monitor_initialized(runtime::PageDataTask* task, const std::any& result,
                                                             const std::exception_ptr& error) {
  if (_assignment_init_task.get() != task || task == nullptr) return;
  _assignment_init_task.reset();
  if (!monitoring_ || _shutting_down) return;
  const CellLookupResult* lookup = runtime::task_result<CellLookupResult>(result);
  if (error || lookup == nullptr) {
    _on_initial_lookup_failed(error);
    QTimer::singleShot(INITIAL_RETRY_AFTER_ERROR_MS, this, &CellAutoprintEngine::_initialize_assignment_monitor);
    return;
  }
  if (!lookup->stable) {
    // RU Zadar changed the file during every read: the status stays unless that has gone on for
    // the bound, which no write of RU Zadar's takes.
    if (_note_unusable_read(nullptr)) _show_unreadable_status_unless_label();
    QTimer::singleShot(INITIAL_RETRY_AFTER_UNSTABLE_MS, this, &CellAutoprintEngine::_initialize_assignment_monitor);
    return;
  }
  _note_stable_read();
  _scan_cell_index = lookup->index;
  const QStringList cells = _resolve_pending_scan_events(_pending_scan_events, _scan_cell_index, now());
  for (const QString& cell : cells) _print_cell_label(cell, true);
  _last_arrival_signature = lookup->signature;
  _last_full_arrival_query_at = now();
  _assignment_monitor_ready = true;
  // A scan that arrived while the table was read and is still waiting keeps its waiting text.
  if (_pending_scan_events.empty() && _print_tasks.empty()) {
    _show_ready_status();
  } else if (_print_tasks.empty()) {
    _show_waiting_status();
  }
  if (deps_.poll_interval_ms > 0) _arrival_poll_timer->start();
}

QString CellAutoprintEngine::unreadable_detail(const std::exception_ptr& error) {
  return unreadable_cause(error) + QStringLiteral(". Повторяю попытку");
}

void CellAutoprintEngine::_on_initial_lookup_failed(const std::exception_ptr& error) {
  const bool unreadable = _note_unusable_read(error);
  // A label's outcome keeps the card until its restore time is over.
  if (_label_holds_card()) return;
  if (unreadable) {
    _show_status(kError, UNREADABLE_TITLE, *_unreadable_detail);
  } else if (scanner_state_ == ScannerState::Failed) {
    // The listener's failure says more than the sync text: no scan reaches the page at all.
    _show_status(kWaiting, QStringLiteral("Проверяю подключение сканера"), scanner_failure_);
  } else {
    _show_status(kConnecting, QStringLiteral("Синхронизация с WB"),
                 QStringLiteral("Приёмку можно продолжать — подключусь автоматически"));
  }
}

void CellAutoprintEngine::_on_scanner_code(const QString& code) {
  if (!monitoring_ || _shutting_down) return;
  if (code.trimmed().isEmpty()) return;
  const QStringList keys = deps_.scan_keys(code);
  for (const QString& key : keys) {
    if (const QString* cell = _scan_cell_index.find(key)) {
      _print_cell_label(*cell, true);
      return;
    }
  }
  // While the file cannot be read the scan still waits, so that it prints if the file comes back
  // in time, but the card goes on saying that nothing prints.
  _pending_scan_events.push_back({now(), keys});
  while (_pending_scan_events.size() > MAX_PENDING_SCANS) _pending_scan_events.pop_front();
  _show_waiting_status();
}

void CellAutoprintEngine::_on_scanner_error(const QString& message) {
  scanner_state_ = ScannerState::Failed;
  scanner_failure_ = message;
  if (!monitoring_ || _shutting_down) return;
  _show_status(kWaiting, QStringLiteral("Проверяю подключение сканера"), message);
}

void CellAutoprintEngine::_on_scanner_listening() {
  scanner_state_ = ScannerState::Listening;
  scanner_failure_.clear();
  if (!monitoring_ || _shutting_down || !_assignment_monitor_ready) return;
  if (_label_holds_card()) return;
  if (_pending_scan_events.empty()) {
    _show_ready_status();
  } else {
    _show_waiting_status();
  }
}

void CellAutoprintEngine::_poll_pending_arrivals() {
  if (!monitoring_ || !_assignment_monitor_ready || _shutting_down) {
    _arrival_poll_timer->stop();
    return;
  }
  if (_arrival_query_task) return;
  const db::DatabaseSignature signature = live_signature();
  const bool changed = !_last_arrival_signature || signature != *_last_arrival_signature;
  // A look-up that is due but refused while RU Zadar's rollback journal is non-empty counts as a
  // disturbed one: a journal that never empties leaves the file as unreadable as a failing read.
  const auto refused_while_writing = [this] {
    if (!db::live_database_write_in_progress()) return false;
    if (_note_unusable_read(nullptr)) _show_unreadable_status_unless_label();
    return true;
  };
  if (!_pending_scan_events.empty()) {
    if (deps_.seconds_since_last_key() < SCANNER_QUIET_SECONDS) return;
    const bool due = changed || now() - _last_pending_lookup_at >= PENDING_LOOKUP_INTERVAL_SECONDS;
    if (!due || refused_while_writing()) return;
    QStringList keys;
    QSet<QString> seen;
    for (const PendingScan& scan : _pending_scan_events) {
      for (const QString& key : scan.keys) {
        if (seen.contains(key)) continue;
        seen.insert(key);
        keys.push_back(key);
      }
    }
    _start_poll_lookup(false, keys);
    _last_pending_lookup_at = now();
    return;
  }
  if (!changed && now() - _last_full_arrival_query_at < FULL_LOOKUP_HEARTBEAT_SECONDS) return;
  if (!refused_while_writing()) _start_poll_lookup(true, {});
}

void CellAutoprintEngine::_start_poll_lookup(bool full, const QStringList& keys) {
  std::shared_ptr<runtime::PageDataTask> task;
  if (full) {
    task = runtime::PageDataTask::create([uri = database_uri()] { return load_cell_assignments_job(uri); });
    ++full_lookups_started_;
  } else {
    task = runtime::PageDataTask::create([uri = database_uri(), keys] { return load_pending_cells_job(uri, keys); });
    ++targeted_lookups_started_;
  }
  runtime::PageDataTask* raw = task.get();
  connect(task->task_signals(), &runtime::PageDataSignals::finished, this,
          [this, raw, full](const std::any& result, const std::exception_ptr& error) {
            _on_poll_lookup(raw, full, result, error);
          });
  _arrival_query_task = task;
  runtime::start_page_task(task, _scanner_pool);
}

void CellAutoprintEngine::_on_poll_lookup(runtime::PageDataTask* task, bool full, const std::any& result,
                                          const std::exception_ptr& error) {
  if (_arrival_query_task.get() != task || task == nullptr) return;
  _arrival_query_task.reset();
  if (!monitoring_ || _shutting_down) return;
  const CellLookupResult* lookup = runtime::task_result<CellLookupResult>(result);
  bool readable_again = false;
  bool updating_now = false;
  if (error || lookup == nullptr) {
    // A short failure may be a write of RU Zadar's: the operational kind is silent; any other
    // makes the updating text the card's resting status until a read is stable again, shown
    // once the card is free (a label's outcome keeps it until its restore time, a failed
    // listener keeps its own notice). Past the bound the card says that nothing prints, whatever
    // the kind.
    if (_note_unusable_read(error)) {
      _show_unreadable_status_unless_label();
    } else if (!error || !is_operational(error)) {
      updating_now = !updating_failure_;
      updating_failure_ = true;
    }
  } else if (!lookup->stable) {
    if (_note_unusable_read(nullptr)) _show_unreadable_status_unless_label();
  } else {
    readable_again = _note_stable_read();
    _last_arrival_signature = lookup->signature;
    if (full) {
      _last_full_arrival_query_at = now();
      _scan_cell_index = lookup->index;
    } else {
      _scan_cell_index.merge(lookup->index);
    }
    _consume_pending_scan_matches();
  }
  if (_label_holds_card()) return;
  if (_pending_scan_events.empty()) {
    _show_ready_status();
  } else if (readable_again || updating_now) {
    // While scans wait: the updating text once reads begin to fail; once a read is stable again,
    // the scans made meanwhile wait for their cells as usual.
    _show_waiting_status();
  }
}

void CellAutoprintEngine::_consume_pending_scan_matches() {
  const QStringList cells = _resolve_pending_scan_events(_pending_scan_events, _scan_cell_index, now());
  for (const QString& cell : cells) _print_cell_label(cell, true);
}

QStringList CellAutoprintEngine::_resolve_pending_scan_events(std::deque<PendingScan>& pending, const ScanIndex& index,
                                                              double now) {
  QStringList cells;
  std::deque<PendingScan> kept;
  for (PendingScan& scan : pending) {
    if (now - scan.at > PENDING_SCAN_TTL_SECONDS) continue;
    bool resolved = false;
    for (const QString& key : scan.keys) {
      if (const QString* cell = index.find(key)) {
        cells.push_back(*cell);
        resolved = true;
        break;
      }
    }
    if (!resolved) kept.push_back(std::move(scan));
  }
  pending.swap(kept);
  return cells;
}

void CellAutoprintEngine::_print_cell_label(const QString& cell_value, bool repeated) {
  const QString cell = cell_value;
  if (cell.trimmed().isEmpty() || _shutting_down) return;
  _show_status(kPrinting, QStringLiteral("Печатаю ячейку %1").arg(cell),
               QStringLiteral("Задание отправлено на принтер"));
  const bool told_elsewhere = !repeated && deps_.test_label_told_elsewhere && deps_.test_label_told_elsewhere();
  if (deps_.toast && !told_elsewhere) deps_.toast(QStringLiteral("Ячейка %1 добавлена в очередь печати").arg(cell));
  const PrintTarget target = deps_.print_target();
  auto task = runtime::PageDataTask::create([print = deps_.print_cell, cell, target] {
    if (!print) throw std::runtime_error("no print road");
    print(cell, target);
  });
  runtime::PageDataTask* raw = task.get();
  connect(task->task_signals(), &runtime::PageDataSignals::finished, this,
          [this, raw, cell, repeated](const std::any&, const std::exception_ptr& error) {
            _on_cell_labels_printed(raw, cell, repeated, error);
          });
  _print_tasks.insert(task);
  runtime::start_page_task(task, _print_pool);
}

void CellAutoprintEngine::_on_cell_labels_printed(runtime::PageDataTask* task, const QString& cell, bool repeated,
                                                  const std::exception_ptr& error) {
  for (auto it = _print_tasks.begin(); it != _print_tasks.end(); ++it) {
    if (it->get() == task) {
      _print_tasks.erase(it);
      break;
    }
  }
  // The failure's own text may name paths or the spooler's internals; the operator gets the
  // fixed text.
  const QString failure = QStringLiteral("Не удалось напечатать %1. Проверьте принтер.").arg(cell);
  const QString title = repeated ? QStringLiteral("Ячейка %1 напечатана повторно").arg(cell)
                                 : QStringLiteral("Ячейка %1 напечатана").arg(cell);
  if (error) {
    _set_status(false, failure);
  } else {
    const QString detail = _print_tasks.empty() ? QStringLiteral("Готово к следующему товару")
                                                : QStringLiteral("Следующая этикетка уже в очереди");
    _show_status(kSuccess, title, detail);
  }
  if (_print_tasks.empty() && !_shutting_down) _status_restore_timer->start();
  if (!repeated) emit test_label_finished(error ? failure : title, static_cast<bool>(error));
}

void CellAutoprintEngine::_restore_ready_status() {
  if (!monitoring_ || !_print_tasks.empty()) return;
  // Once a label's outcome has had its time, a file that cannot be read says so again, also
  // before the first read has succeeded.
  if (_unreadable_detail) {
    _show_ready_status();
    return;
  }
  if (!_assignment_monitor_ready) return;
  // A scan still waiting for its cell keeps saying so once the printed label's text has gone.
  if (!_pending_scan_events.empty()) {
    _show_waiting_status();
    return;
  }
  _show_ready_status();
}

void CellAutoprintEngine::shutdown() {
  if (_shutting_down) return;
  _shutting_down = true;
  _scanner_listener->stop();
  _arrival_poll_timer->stop();
  _status_restore_timer->stop();
  _assignment_init_task.reset();
  _scanner_pool->clear();
  _print_pool->clear();
  _scanner_pool->waitForDone(POOL_WAIT_MS);
  _print_pool->waitForDone(POOL_WAIT_MS);
  _print_tasks.clear();
}

}  // namespace velkano::printing
