#include "app/shell/main_window.h"

#include "app/shell/timing.h"

#include "app/features/reviews/account_switch_dialog.h"
#include "app/features/reviews/reviews_page.h"
#include "app/shell/dialogs/detail_factory.h"
#include "app/shell/sections.h"
#include "app/shell/single_instance.h"

#include "app/data/models/table_model.h"
#include "app/features/printing/cell_print.h"
#include "app/runtime/page_task.h"
#include "app/platform/shell_open.h"
#include "app/services/background/in_process_pool.h"
#include "app/services/background/process_pool.h"
#include "app/services/background/work_functions.h"
#include "app/services/frame_pacing.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/images/image_tasks.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/views/account_fab.h"
#include "app/ui/widgets/views/bottom_nav.h"

#include <QApplication>
#include <QShowEvent>
#include <QThreadPool>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace velkano::shell {

namespace {

void stop_animation(const QPointer<QVariantAnimation>& animation) {
  if (animation) animation->stop();
}

}  // namespace

std::unique_ptr<background::WorkerPool> make_process_worker_pool() {
  return std::make_unique<background::ProcessWorkerPool>();
}

std::unique_ptr<background::WorkerPool> make_printer_process_pool() {
  background::ProcessPoolOptions options;
  options.size = 1;
  return std::make_unique<background::ProcessWorkerPool>(options);
}

std::unique_ptr<background::WorkerPool> make_printer_thread_pool() {
  return std::make_unique<background::InProcessWorkerPool>(1);
}

MaterialDesignApp::MaterialDesignApp(bool preload_hidden, WorkerPoolFactory pool_factory,
                                     platform::ShellOpener* shell_opener)
    : QMainWindow(nullptr) {
  // Start fields; the frameless, translucent, fixed window.
  set_preload_hidden(preload_hidden);
  setObjectName(QStringLiteral("MaterialDesignApp"));
  setWindowTitle(QStringLiteral("Velkano - Dralvo"));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground, true);
  setFixedSize(kWidth, kHeight);

  // Pools. The worker-process pool starts a worker at once with its warm-up item, so the
  // first table load does not wait for a process start.
  QThreadPool* global = QThreadPool::globalInstance();
  global->setMaxThreadCount(frame_pacing::recommended_qt_workers());
  global->setExpiryTimeout(-1);
  // The printer enumeration has pools of its own: a worker process of this executable, or, for a
  // window whose test gave a pool of threads, a thread of this process.
  pools_.printer_factory =
      pool_factory ? WorkerPoolFactory(&make_printer_thread_pool) : WorkerPoolFactory(&make_printer_process_pool);
  pools_.factory = pool_factory ? std::move(pool_factory) : WorkerPoolFactory(&make_process_worker_pool);
  pools_.table_executor = pools_.factory();
  pools_.table_warm_future = pools_.table_executor->submit(background::warm_process_item());

  // Table fields. The change poll's timer exists before a window that is not preloaded starts
  // its runtime services below; it runs only from then on.
  table_.table_notifier = new runtime::PageFutureNotifier(this);
  connect(table_.table_notifier, &runtime::PageFutureNotifier::finished, this, &MaterialDesignApp::_poll_table_result);
  table_.db_poll_timer = new QTimer(this);
  table_.db_poll_timer->setTimerType(Qt::PreciseTimer);
  table_.db_poll_timer->setInterval(300);
  connect(table_.db_poll_timer, &QTimer::timeout, this, &MaterialDesignApp::_poll_database_changes);
  table_view_.model = new data::HighSpeedTableModel(this);
  table_view_.shell_opener = shell_opener != nullptr ? shell_opener : &platform::system_shell_opener();
  table_view_.column_resize_timer = new QTimer(this);
  table_view_.column_resize_timer->setSingleShot(true);
  connect(table_view_.column_resize_timer, &QTimer::timeout, this, &MaterialDesignApp::_deferred_resize_columns);
  search_.adv_search_timer = new QTimer(this);
  search_.adv_search_timer->setTimerType(Qt::PreciseTimer);
  search_.adv_search_timer->setSingleShot(true);
  search_.adv_search_timer->setInterval(140);
  connect(search_.adv_search_timer, &QTimer::timeout, this, [this] { _apply_advanced_filter(); });
  search_.warehouse_filter_timer = new QTimer(this);
  search_.warehouse_filter_timer->setTimerType(Qt::PreciseTimer);
  search_.warehouse_filter_timer->setSingleShot(true);
  search_.warehouse_filter_timer->setInterval(16);
  connect(search_.warehouse_filter_timer, &QTimer::timeout, this, &MaterialDesignApp::_commit_warehouse_filters);

  // Frame and header, stage, toast (before any page, which takes it), pages, overlays,
  // navigation.
  build_frame();
  build_stage();
  connect_search_fields();
  overlays_.toast = new ui::MinimalToast(this);
  build_pages();
  build_overlays();
  build_navigation_bar();

  // The runtime services start here unless the window is preloaded hidden (then when its open
  // fade ends); the background services end with the application.
  if (!preload_hidden) activate_runtime_services();
  connect(qApp, &QCoreApplication::aboutToQuit, this, &MaterialDesignApp::_shutdown_background_services);

  // The first styling of everything, then the dialogs whose first opening must be fast.
  apply_theme();
  _prewarm_details_dialogs();
  // The theme above prebuilt the settings dialog already; this finds it and builds nothing.
  pages_.settings_page->prewarm_dialog();

  // The change poll's baseline.
  table_.last_db_signature = _database_signature();

  // The first section opens once the event loop runs: with the hidden preload of the
  // entry, during the first loop turns after the reveal.
  call_later(this, kNavigationDelayMs, [](MaterialDesignApp* w) { w->setup_navigation(); });
}

MaterialDesignApp::~MaterialDesignApp() = default;

void MaterialDesignApp::set_preload_hidden(bool hidden) {
  start_.preload_hidden = hidden;
  setProperty(ui::PRELOAD_HIDDEN_PROPERTY, hidden);
}

void MaterialDesignApp::_prewarm_details_dialogs() {
  // Built and discarded once, so that the first opening does not pay the style and font set-up.
  prewarm_detail_dialogs(overlays_.toast, this);
  try {
    auto* switcher = new reviews::WBAccountSwitchDialog(this);
    call_later(this, 0, [switcher = QPointer<QWidget>(switcher)](MaterialDesignApp*) {
      if (switcher) switcher->deleteLater();
    });
  } catch (...) {
  }
}

void MaterialDesignApp::activate_runtime_services() {
  if (start_.runtime_services_started) return;
  start_.runtime_services_started = true;
  set_preload_hidden(false);
  _setup_system_tray();
  // Automatic cell printing as the operator left it (on unless switched off in the settings).
  pages_.cell_print_page->apply_startup_preference();
  table_.db_poll_timer->start();
  // RU Zadar's picture index is parsed in the background, at the lowest priority.
  call_later(this, 900, [](MaterialDesignApp*) { ui::product_images::prewarm_product_image_cache(); });
  // The update offer, once per run.
  call_later(this, kUpdateCheckDelayMs, [](MaterialDesignApp* w) { w->_start_update_check(); });
}

void MaterialDesignApp::prepare_open_fade() {
  stop_animation(start_.open_fade_animation);
  start_.open_fade_animation = nullptr;
  start_.open_fade_pending = true;
  start_.skip_next_startup_fade = true;
  setWindowOpacity(0.0);
}

void MaterialDesignApp::_start_open_fade() {
  if (!isVisible()) return;  // the fade stays pending for the next show event
  start_.open_fade_pending = false;
  setWindowOpacity(0.0);
  QVariantAnimation* fade =
      make_progress_animation(this, kOpenFadeMs, QEasingCurve::OutCubic, [this](qreal v) { setWindowOpacity(v); });
  connect(fade, &QVariantAnimation::finished, this, [this, fade] {
    if (start_.open_fade_animation == fade) start_.open_fade_animation = nullptr;
    fade->deleteLater();
    setWindowOpacity(1.0);
    activate_runtime_services();
  });
  start_.open_fade_animation = fade;
  fade->start();
}

void MaterialDesignApp::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  _position_account_fab();
  table_view_.columns_resized_for.clear();
  _schedule_column_resize(0);
  call_later(this, 120, [](MaterialDesignApp* w) { w->_schedule_column_resize(0); });

  if (start_.open_fade_pending) {
    start_.skip_next_startup_fade = false;
    stop_animation(start_.startup_anim);
    setWindowOpacity(0.0);
    call_later(this, 0, [](MaterialDesignApp* w) {
      if (w->start_.open_fade_pending) w->_start_open_fade();
    });
    return;
  }
  if (start_.skip_next_startup_fade) {
    start_.skip_next_startup_fade = false;
    stop_animation(start_.startup_anim);
    setWindowOpacity(1.0);
    return;
  }
  // Every later show (from the tray, by a second start, a restored minimised window) fades in.
  stop_animation(start_.startup_anim);
  if (start_.startup_anim) start_.startup_anim->deleteLater();
  setWindowOpacity(0.0);
  start_.startup_anim =
      make_progress_animation(this, kShowFadeMs, QEasingCurve::OutQuart, [this](qreal v) { setWindowOpacity(v); });
  start_.startup_anim->start();
}

void MaterialDesignApp::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  _position_account_fab();
  table_view_.columns_resized_for.clear();
  _schedule_column_resize(0);
}

void MaterialDesignApp::_position_account_fab() {
  QWidget* fab = frame_.account_fab;
  QWidget* nav = frame_.bottom_nav;
  QWidget* central = frame_.central_widget;
  if (fab == nullptr || nav == nullptr || central == nullptr) return;
  // Before the first layout the navigation sits at 0: take its place from the bottom instead.
  const int nav_top = nav->y() > 0 ? nav->y() : central->height() - nav->height();
  fab->move(std::max(0, central->width() - fab->width() - 12), std::max(0, nav_top - fab->height() - 2));
  fab->raise();
}

void MaterialDesignApp::open_wb_account_switcher() {
  if (start_.wb_account_dialog && start_.wb_account_dialog->isVisible()) {
    start_.wb_account_dialog->raise();
    start_.wb_account_dialog->activateWindow();
    return;
  }
  // Not behind the PIN: the dialog shows and changes the reviews employee only.
  QPointer<MaterialDesignApp> self(this);
  QPointer<reviews::WBAccountSwitchDialog> dialog = new reviews::WBAccountSwitchDialog(this);
  start_.wb_account_dialog = dialog.data();
  connect(dialog, &reviews::WBAccountSwitchDialog::accountChanged, this,
          &MaterialDesignApp::_on_wb_reviews_account_changed);
  dialog->exec();
  if (!self) return;
  if (start_.wb_account_dialog == dialog.data()) start_.wb_account_dialog = nullptr;
  if (dialog) dialog->deleteLater();
}

void MaterialDesignApp::_on_wb_reviews_account_changed(const QString& phone) {
  Q_UNUSED(phone);
  auto* page = qobject_cast<reviews::ReviewsPage*>(pages_.reviews_page);
  const bool was_loading = page != nullptr && page->reset_after_account_switch();
  overlays_.toast->show_msg(QStringLiteral("Сотрудник для раздела «Отзывы» изменён"));
  if (nav_.current_action == QLatin1String(ACTION_REVIEWS) && !was_loading) {
    call_later(this, 180, [](MaterialDesignApp* w) {
      if (w->nav_.current_action == QLatin1String(ACTION_REVIEWS)) w->request_refresh();
    });
  }
}

pages::InstanceClaim* MaterialDesignApp::instance_claim() const {
  return SingleInstance::of(QCoreApplication::instance());
}

}  // namespace velkano::shell
