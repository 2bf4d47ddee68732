/*
 * Holds the chosen print settings in memory, writes changes through to the settings store, and
 * runs the logon registration work in page tasks whose results come back as signals. The
 * constructor loads the saved values and starts the first query of the logon state. A dialog is
 * either kept ready in dialog_cache_ or on show in dialog_, and open_dialog() moves it from the
 * one to the other. A restart gives up the instance claims, starts the new process and then quits
 * this one, or takes the claims back when the start fails.
 */
#include "app/features/settings/settings_page.h"

#include "app/config/config.h"
#include "app/config/db_path_env.h"
#include "app/config/settings_store.h"
#include "app/features/settings/print_settings_dialog.h"
#include "app/features/shared/page_host.h"
#include "app/runtime/page_task.h"
#include "app/platform/logon_registration.h"
#include "app/services/background/worker_pool.h"
#include "app/services/windows_startup.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/window_hooks.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cmath>

namespace velkano::print_settings {

namespace {

SettingsStore& store() { return config::settings(); }

// Rethrowing is the way to reach the message inside an exception_ptr; a null pointer gives an
// empty text.
QString error_text(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Неизвестная ошибка");
  }
}

}  // namespace

bool start_detached(const QString& program, const QStringList& arguments, const QString& folder,
                    const QProcessEnvironment& environment) {
  try {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    return process.startDetached();
  } catch (...) {
    return false;
  }
}

std::optional<int> scale_in_effect() {
  const QByteArray raw = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR") : QByteArray("1");
  bool ok = false;
  const double factor = QString::fromLatin1(raw).trimmed().toDouble(&ok);
  // Text such as "nan" or "inf" can parse as a number, but converting it to int would be
  // undefined.
  if (!ok || !std::isfinite(factor)) return std::nullopt;
  // Rounding matters here: 1.15 * 100.0 comes out just under 115 in binary, and a plain cast would
  // cut it to 114.
  return ui_scale::normalize_ui_scale(static_cast<int>(std::nearbyint(factor * 100.0)));
}

SettingsPage::SettingsPage(QWidget* main_window, Options options)
    : QWidget(main_window), main_window_(main_window), options_(std::move(options)) {
  setObjectName(QStringLiteral("settings_page"));

  saved_printer_ = store().value_string(QString::fromLatin1(PRINTER_SETTINGS_KEY), QString());
  // An empty stored name means that no printer was chosen, so selected_printer_ stays without a
  // value.
  if (!saved_printer_.isEmpty()) selected_printer_ = saved_printer_;

  QString size = store().value_string(QString::fromLatin1(LABEL_SIZE_SETTINGS_KEY), QString());
  if (size.isEmpty()) size = QString::fromLatin1(DEFAULT_LABEL_SIZE_KEY);
  selected_label_size_ = size_from_key(size);

  selected_ui_scale_ = ui_scale::normalize_ui_scale(
      store().value(QString::fromLatin1(ui_scale::UI_SCALE_SETTINGS_KEY), ui_scale::DEFAULT_UI_SCALE));
  // The scale this process runs with, which can differ from the saved one until a restart; an
  // unreadable factor falls back to the saved scale.
  applied_ui_scale_ = scale_in_effect().value_or(selected_ui_scale_);

  // The cached state serves until the query at the end of this constructor reports the registered
  // one.
  startup_enabled_ = store().value_bool(QString::fromLatin1(STARTUP_CACHE_SETTINGS_KEY), false);
  autoprint_on_startup_ = store().value_bool(QString::fromLatin1(AUTOPRINT_SETTINGS_KEY), true);

  QPointer<QWidget> window = main_window_;
  printer_query_ = new PrinterQuery(
      [window]() -> std::unique_ptr<background::WorkerPool> {
        // Once the window is destroyed the pointer is null, the cast gives null too, and the query
        // is told that there is no pool.
        auto* host = dynamic_cast<PrinterPoolHost*>(window.data());
        return host ? host->make_printer_pool() : nullptr;
      },
      options_.printer_query_timeout_ms, this);

  hide();
  _query_startup_state();
}

// The dialog keeps a raw pointer to this controller, so the prebuilt copy is deleted at once
// rather than on a later loop turn.
SettingsPage::~SettingsPage() {
  // A prebuilt dialog is a child of the main window, not of this controller.
  if (dialog_cache_) delete dialog_cache_.data();
}

platform::LogonRegistration& SettingsPage::logon_registration() const {
  return options_.logon_registration ? *options_.logon_registration : platform::system_logon_registration();
}

// ---- Chosen values ----------------------------------------------------------------------------

void SettingsPage::set_selected_printer(const std::optional<QString>& printer) {
  // Null and empty are made the same before the comparison, so switching between them writes
  // nothing to the store.
  const std::optional<QString> chosen = printer && !printer->isEmpty() ? printer : std::nullopt;
  if (chosen == selected_printer_) return;
  selected_printer_ = chosen;
  saved_printer_ = chosen.value_or(QString());
  store().setValue(QString::fromLatin1(PRINTER_SETTINGS_KEY), saved_printer_);
  store().sync();
}

void SettingsPage::set_selected_dimensions(int width, int height) {
  const std::optional<LabelSizeEntry> entry = entry_for(width, height);
  // A pair of dimensions that yields no entry is ignored, and the earlier size stays selected and
  // saved.
  if (!entry) return;
  if (*entry == selected_label_size_) return;
  selected_label_size_ = *entry;
  store().setValue(QString::fromLatin1(LABEL_SIZE_SETTINGS_KEY), size_key(width, height));
  store().sync();
}

// Returns the scale also when it was already selected; no value means only that the index was out
// of range. The applied scale is left alone, so the caller can compare the two.
std::optional<int> SettingsPage::set_selected_ui_scale(int index) {
  if (index < 0 || index >= static_cast<int>(ui_scale::UI_SCALE_OPTIONS.size())) return std::nullopt;
  const int scale = ui_scale::UI_SCALE_OPTIONS[static_cast<std::size_t>(index)];
  if (scale != selected_ui_scale_) {
    selected_ui_scale_ = scale;
    store().setValue(QString::fromLatin1(ui_scale::UI_SCALE_SETTINGS_KEY), scale);
    store().sync();
  }
  return scale;
}

void SettingsPage::set_autoprint_on_startup(bool enabled) {
  if (enabled == autoprint_on_startup_) return;
  autoprint_on_startup_ = enabled;
  store().setValue(QString::fromLatin1(AUTOPRINT_SETTINGS_KEY), enabled);
  store().sync();
}

// The index of the default scale is noted during the search, so a normalized value missing from
// the options lands on the default, or on index 0 if that is missing as well.
int SettingsPage::_index_for_ui_scale(const QVariant& scale) const {
  const int normalized = ui_scale::normalize_ui_scale(scale);
  int default_index = 0;
  for (std::size_t i = 0; i < ui_scale::UI_SCALE_OPTIONS.size(); ++i) {
    if (ui_scale::UI_SCALE_OPTIONS[i] == normalized) return static_cast<int>(i);
    if (ui_scale::UI_SCALE_OPTIONS[i] == ui_scale::DEFAULT_UI_SCALE) default_index = static_cast<int>(i);
  }
  return default_index;
}

// ---- Start at logon ---------------------------------------------------------------------------

bool SettingsPage::startup_change_pending() const { return startup_query_task_ != nullptr || startup_task_ != nullptr; }

// While a change runs, this gives the state asked for and not the old one: with startup_enabled_
// false and a request for true, it returns true until the task reports.
bool SettingsPage::pending_startup_state() const {
  return startup_task_ && startup_requested_state_ ? *startup_requested_state_ : startup_enabled_;
}

void SettingsPage::_query_startup_state() {
  if (startup_query_task_) return;
  // The task captures this address and not the page, so the registration has to outlive the
  // running task.
  platform::LogonRegistration* registration = &logon_registration();
  auto task =
      runtime::PageDataTask::create([registration] { return windows_startup::is_startup_enabled(*registration); });
  startup_query_task_ = task;
  runtime::PageDataTask* reporting = task.get();
  connect(task->task_signals(), &runtime::PageDataSignals::finished, this,
          [this, reporting](const std::any& result, const std::exception_ptr& error) {
            // The raw pointer serves only to compare identities: a report from a task that is no
            // longer the stored one is dropped.
            if (startup_query_task_.get() != reporting) return;
            _finish_startup_query(result, error);
          });
  // Started only after the task is stored and connected, so even a very early report is received
  // and recognised as current.
  runtime::start_page_task(task);
}

void SettingsPage::_finish_startup_query(const std::any& result, const std::exception_ptr& error) {
  startup_query_task_.reset();
  // On an error the cached state stands, yet the signal below is still emitted with it, so
  // listeners do not wait forever. A result that holds no bool counts as disabled.
  if (!error) {
    const bool* enabled = runtime::task_result<bool>(result);
    startup_enabled_ = enabled && *enabled;
    store().setValue(QString::fromLatin1(STARTUP_CACHE_SETTINGS_KEY), startup_enabled_);
  }
  emit startupStateResolved(startup_enabled_);
}

bool SettingsPage::request_startup_enabled(bool enabled) {
  // Also refused while the first query runs, because its late result could otherwise overwrite the
  // outcome of the change.
  if (startup_change_pending()) return false;
  platform::LogonRegistration* registration = &logon_registration();
  const bool packaged = config::is_packaged_build();
  auto task = runtime::PageDataTask::create([registration, enabled, packaged] {
    return windows_startup::set_startup_enabled(*registration, enabled, packaged);
  });
  startup_task_ = task;
  startup_requested_state_ = enabled;
  runtime::PageDataTask* reporting = task.get();
  connect(task->task_signals(), &runtime::PageDataSignals::finished, this,
          [this, reporting](const std::any& result, const std::exception_ptr& error) {
            if (startup_task_.get() != reporting) return;
            _finish_startup_change(result, error);
          });
  runtime::start_page_task(task);
  return true;
}

void SettingsPage::_finish_startup_change(const std::any& result, const std::exception_ptr& error) {
  // Both are cleared before either signal goes out, so a slot that reacts to it sees no pending
  // change and may request the next one.
  startup_task_.reset();
  startup_requested_state_.reset();
  if (error) {
    // A failure carries an invalid state and the error text, a success the state and an invalid
    // error. After a failure startup_enabled_ and the stored cache keep their old value.
    emit startupChangeFinished(QVariant(), error_text(error));
    return;
  }
  const bool* enabled = runtime::task_result<bool>(result);
  startup_enabled_ = enabled && *enabled;
  store().setValue(QString::fromLatin1(STARTUP_CACHE_SETTINGS_KEY), startup_enabled_);
  emit startupChangeFinished(startup_enabled_, QVariant());
}

// ---- Printers ---------------------------------------------------------------------------------

background::WorkFuture SettingsPage::submit_printer_query() { return printer_query_->ask(); }

void SettingsPage::shutdown_printer_query() { printer_query_->shutdown(); }

// ---- The dialog -------------------------------------------------------------------------------

PrintSettingsDialog* SettingsPage::_create_dialog() {
  // The saved printer seeds the list, so it can be shown before the dialog's own query has
  // answered.
  const QStringList seed = saved_printer_.isEmpty() ? QStringList() : QStringList{saved_printer_};
  return new PrintSettingsDialog(this, seed, std::nullopt, main_window_.data());
}

PrintSettingsDialog* SettingsPage::shown_dialog() const { return dialog_; }

PrintSettingsDialog* SettingsPage::prebuilt_dialog() const { return dialog_cache_; }

// Does nothing while a dialog is on show or a copy in the current theme is ready; a copy in
// another theme is replaced.
void SettingsPage::prewarm_dialog() {
  if (dialog_) return;
  const QString theme = config::CURRENT_THEME();
  if (dialog_cache_) {
    if (dialog_cache_theme_ == theme) return;
    discard_dialog_cache();
  }
  dialog_cache_ = nullptr;
  dialog_cache_theme_.clear();
  try {
    dialog_cache_ = _create_dialog();
    dialog_cache_theme_ = theme;
  } catch (...) {
    // A failed build only leaves the cache empty, and open_dialog() then builds a dialog itself.
    dialog_cache_ = nullptr;
    dialog_cache_theme_.clear();
  }
}

void SettingsPage::discard_dialog_cache() {
  QPointer<PrintSettingsDialog> cached = dialog_cache_;
  // The cache lets go of the dialog first, so nobody can be handed one that is waiting for its
  // deletion.
  dialog_cache_ = nullptr;
  dialog_cache_theme_.clear();
  if (cached) {
    cached->hide();
    cached->deleteLater();
  }
}

void SettingsPage::open_dialog() {
  if (dialog_) {
    dialog_->raise();
    dialog_->activateWindow();
    return;
  }
  QPointer<PrintSettingsDialog> dialog = dialog_cache_;
  if (!dialog || dialog_cache_theme_ != config::CURRENT_THEME()) {
    discard_dialog_cache();
    dialog = _create_dialog();
  }
  // The dialog leaves the cache before exec(), whose event loop may call update_style() or
  // prewarm_dialog(); these must find it in dialog_ and not discard it as a spare copy.
  dialog_cache_ = nullptr;
  dialog_cache_theme_.clear();
  dialog_ = dialog;

  // Events handled inside exec() can destroy this page or the dialog, so both are watched by
  // guarded pointers and checked before they are used again.
  QPointer<SettingsPage> self(this);
  try {
    dialog->exec();
  } catch (...) {
    // The dialog is let go as after any close; the next opening builds a fresh one.
  }
  if (!self) return;
  dialog_ = nullptr;
  if (dialog) dialog->deleteLater();
  // With this page as its context the timer is dropped if the page goes first.
  QTimer::singleShot(kPrewarmAfterCloseMs, this, [this] { prewarm_dialog(); });
}

// A dialog on show is restyled in place, since it holds the user's current view; a hidden copy is
// simply built again in the new theme.
void SettingsPage::update_style() {
  if (dialog_) {
    dialog_->update_style();
    return;
  }
  discard_dialog_cache();
  prewarm_dialog();
}

// ---- Restart ----------------------------------------------------------------------------------

bool SettingsPage::restart_application() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;

  const QString program = QCoreApplication::applicationFilePath();
  // The first argument is the program itself, which is passed separately.
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  const QString folder = QFileInfo(program).absolutePath();
  // The new instance gets this run's environment but starts in the executable's folder, where a
  // relative database path would name another file (or none): it gets the path made absolute.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QString db_path = config::absolute_db_path_env();
  if (!db_path.isEmpty()) environment.insert(QString::fromLatin1(config::DB_PATH_ENV), db_path);

  // Both claims go first, so the new instance can take the single instance for itself although
  // this one has not exited yet.
  auto* claim_host = ui::window_hook<pages::InstanceClaimHost>(main_window_.data());
  pages::InstanceClaim* instance = claim_host != nullptr ? claim_host->instance_claim() : nullptr;
  // What is held is noted before release(), so that a failed start takes back only what this
  // instance had.
  const bool had_server = instance && instance->listening();
  const bool had_memory = instance && instance->holds_claim();
  if (instance) instance->release();

  const ProcessStarter& starter = options_.process_starter;
  bool started = false;
  try {
    started = starter ? starter(program, arguments, folder, environment)
                      : start_detached(program, arguments, folder, environment);
  } catch (...) {
    started = false;
  }

  if (!started) {
    // Errors of the re-claim are ignored: the alert is shown either way.
    if (instance && had_memory) instance->claim();
    if (instance && had_server) instance->listen();
    ui::ErrorDialog alert(QString::fromUtf8(MSG_RESTART_FAILED_TITLE), QString::fromUtf8(MSG_RESTART_FAILED_TEXT),
                          main_window_.data());
    alert.exec();
    return false;
  }

  // The permission comes before close(), so a window that heeds it does not turn the request down.
  if (auto* host = dynamic_cast<CloseControlHost*>(main_window_.data())) host->set_allow_close(true);
  if (main_window_) main_window_->close();
  if (options_.quit) {
    options_.quit();
  } else {
    QCoreApplication::quit();
  }
  return true;
}

}  // namespace velkano::print_settings
