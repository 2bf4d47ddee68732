#include "app/shell/entry.h"

#include "app/config/config.h"
#include "app/features/printing/print_worker.h"
#include "app/features/reviews/reviews_page.h"
#include "app/services/isolated_print.h"
#include "app/services/background/worker_loop.h"
#include "app/services/crash_handler.h"
#include "app/services/daily_copy.h"
#include "app/services/frame_pacing.h"
#include "app/services/performance/background_process.h"
#include "app/shell/activation.h"
#include "app/shell/main_window.h"
#include "app/shell/single_instance.h"
#include "app/ui/dialogs/crash_alert.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui_scale/ui_scale.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>

#include <openssl/crypto.h>

#include <cstdio>

namespace velkano::shell {

namespace {

using Application = crash::ExceptionGuardedApplication<QApplication>;

class SystemStartupSteps final : public StartupSteps {
 public:
  SystemStartupSteps() = default;
  Q_DISABLE_COPY_MOVE(SystemStartupSteps)

  ~SystemStartupSteps() override {
    // The window and the activation state go before the application object they live in.
    window_.reset();
    daily_copy_.reset();
    activation_.reset();
    app_.reset();
  }

  void configure_ui_scale() override { ui_scale::configure_ui_scale(); }
  void configure_pre_qt_60fps() override { frame_pacing::configure_pre_qt_60fps(); }
  void install_exception_hook() override { crash::install_process_exception_hook(); }

  std::optional<int> run_pool_worker(int argc, char** argv) override {
    if (!background::is_pool_worker_start(argc, argv)) return std::nullopt;
    // A worker gets the null settings store, the background priority and the work loop, and
    // never an application object of the interface.
    config::mark_worker_process();
    crash::install_process_exception_hook();
    performance::configure_background_process();
    return background::run_worker_loop(argc, argv);
  }

  int run_print_worker(const QString& job_path) override {
    // A child of the interface process: it inherits neither its settings writes nor a window.
    config::mark_worker_process();
    return printing::run_print_worker(job_path);
  }

  void create_application(int& argc, char** argv) override {
    argc_ = argc;  // Qt keeps a reference to the count for the application's whole life
    app_ = std::make_unique<Application>(argc_, argv);
    activation_ = std::make_unique<InstanceActivation>();
  }
  void configure_qt_60fps() override { frame_pacing::configure_qt_60fps(app_.get()); }
  void install_material_typography() override { ui::install_material_typography(app_.get()); }
  void apply_text_selection_palette() override {
    ui::apply_text_selection_palette(app_.get(), config::CURRENT_THEME());
  }
  void install_crash_alert() override { ui::install_crash_alert_presenter(); }

  bool claim_single_instance() override {
    instance_ = new SingleInstance(app_.get());
    return instance_->claim();
  }
  void notify_running_instance() override { SingleInstance::notify_running_instance(); }
  void listen_for_activation() override {
    QObject::connect(instance_, &SingleInstance::activation_requested, activation_.get(),
                     &InstanceActivation::activate_existing_instance);
    instance_->listen();
  }

  void sweep_stale_print_jobs() override { isolated_print::sweep_stale_print_folders(QDir::tempPath()); }

  void set_window_icon() override {
    const QString icon =
        QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(APPLICATION_ICON_FILE));
    if (QFileInfo(icon).isFile()) QApplication::setWindowIcon(QIcon(icon));
  }

  bool live_database_exists() override { return QFileInfo(config::DB_PATH()).isFile(); }
  void show_missing_database_alert() override { shell::show_missing_database_alert(); }
  void start_daily_backup() override { daily_copy_ = daily_copy::start_beside_application(*app_); }

  void prepare_main_window() override {
    if (window_) return;
    window_ = std::make_unique<MaterialDesignApp>(true);
    window_->set_skip_next_startup_fade(true);
    activation_->set_window(window_.get());
  }
  void sync_authorization_session() override {
    if (!window_) return;
    if (auto* reviews = qobject_cast<reviews::ReviewsPage*>(window_->pages().reviews_page)) {
      reviews->sync_authorization_session();
    }
  }
  void reveal_main_window() override {
    prepare_main_window();
    window_->stage_loading_overlay()->stop_immediately();
    window_->prepare_open_fade();
    window_->show();
    window_->raise();
    window_->activateWindow();
  }

  void mark_event_loop_active() override { crash::mark_event_loop_active(); }
  int exec_event_loop() override { return QApplication::exec(); }
  void report_startup_failure(std::exception_ptr error) override {
    crash::report_uncaught_exception(error, "start-up");
  }

 private:
  int argc_ = 0;
  std::unique_ptr<Application> app_;
  SingleInstance* instance_ = nullptr;  // a child of the application object
  std::unique_ptr<InstanceActivation> activation_;
  std::unique_ptr<daily_copy::DailyCopyService> daily_copy_;
  std::unique_ptr<MaterialDesignApp> window_;
};

}  // namespace

std::unique_ptr<StartupSteps> make_system_startup_steps() { return std::make_unique<SystemStartupSteps>(); }

void show_missing_database_alert() {
  ui::ErrorDialog alert(QString::fromUtf8(MISSING_DATABASE_TITLE), QString::fromUtf8(MISSING_DATABASE_MESSAGE));
  alert.exec();
}

int run_entry(int argc, char** argv) {
  // OpenSSL's clean-up at exit may free a thread's state a second time after that thread's own
  // exit freed it (seen with the network threads), which crashes the program as it ends. The
  // system takes the memory back at exit anyway, so that clean-up is left out.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  const std::unique_ptr<StartupSteps> steps = make_system_startup_steps();
  return run_startup(argc, argv, *steps);
}

}  // namespace velkano::shell
