#pragma once

#include "app/data/db/signature.h"
#include "app/data/table/table_payload.h"
#include "app/features/settings/settings_page.h"
#include "app/features/shared/dialogs/item_action_popup.h"
#include "app/features/shared/page_host.h"
#include "app/services/background/work_future.h"
#include "app/services/background/client_code.h"
#include "app/shell/client_code_cache.h"
#include "app/services/update_check.h"
#include "app/shell/table_cache.h"
#include "app/shell/table_clicks.h"
#include "app/ui/window_hooks.h"

#include <QDate>
#include <QDialog>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <any>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QModelIndex;
class QStackedWidget;
class QTimer;
class QVariantAnimation;

namespace velkano::background {
class WorkerPool;
}

namespace velkano::data {
class HighSpeedTableModel;
struct AdvancedSearchStats;
}  // namespace velkano::data

namespace velkano::platform {
class InstallerLauncher;
class ShellOpener;
}  // namespace velkano::platform

namespace velkano::printing {
class CellPrintPage;
}

namespace velkano::runtime {
class PageDataTask;
class PageFutureNotifier;
}  // namespace velkano::runtime

namespace velkano::security {
class AppLockDialog;
}

namespace velkano::ui {
class AnimatedDialog;
class CustomTitleBar;
class MaterialAccountFab;
class MaterialBottomNav;
class MaterialLoadingIndicator;
class MaterialLoadingOverlay;
class MaterialSelectionCheckBox;
class MinimalToast;
class OutlinedSearchLineEdit;
class RippledTableView;
class UpdateAvailableDialog;
class UpdateDownloadDialog;
}  // namespace velkano::ui

namespace velkano::shell {

class ContentRevealOverlay;
class UpdateDownloadSignals;

// Makes the window's worker-process pool. The program's own (the default) starts worker
// processes of this executable; tests give a pool of threads of their own process (the printer
// enumeration then runs on a thread of this process too).
using WorkerPoolFactory = std::function<std::unique_ptr<background::WorkerPool>()>;
std::unique_ptr<background::WorkerPool> make_process_worker_pool();
// The printer enumeration's pools: one worker process, or one thread of this process.
std::unique_ptr<background::WorkerPool> make_printer_process_pool();
std::unique_ptr<background::WorkerPool> make_printer_thread_pool();

// Answers a client-code request: the client ID and the live file's read-only address. Runs on a
// thread of the global pool.
using ClientCodeSource =
    std::function<background::ClientCodePayload(const QString& client_id, const QString& live_db_uri)>;

// Builds one detail dialog; the dialog queue runs it. Returning nullptr opens nothing.
using DetailsDialogFactory = std::function<ui::AnimatedDialog*()>;
// Builds the dialog of a detail request with the window as parent in place of the program's own
// detail dialogs (for tests).
using DetailCardBuilder = std::function<ui::AnimatedDialog*(const DetailRequest& request)>;

// One table load as the window asks for it: what goes to the worker and the key its result is
// cached under. Whether its answer is shown behind the veil is the window's (TableRoad::veil_waits),
// not the request's: a silent request may serve a veil that waits.
struct TableLoadRequest {
  data::table::TableRequest work;
  TableCacheKey cache_key;
};

// What the window takes from the system at run time. The program runs with the defaults; tests
// give a tray of their own, record the quit and the installer start, and trust their own server.
struct RuntimeSeams {
  std::function<bool()> tray_available;  // empty: whether the desktop offers a system tray
  std::function<void()> quit;            // empty: QCoreApplication::quit
  update_check::UpdateAccess update_access;
  platform::InstallerLauncher* installer_launcher = nullptr;  // null: the system's
};

// The main window and the composition root of the program: its constructor builds the frame and
// header, the stage of ten pages, the hidden settings controller, the pools, the overlays and the
// timers. The behaviour groups of the window (theme, data refresh, tray and shutdown,
// navigation, table interaction, client code, search) are files of their own
// (main_window_<group>.cpp) that keep no state: every field lives here, grouped by the behaviour
// that works on it.
//
// Pages and dialogs reach the window only through the members of the page contract (`toast`,
// `stage_loading_overlay`, `settings_page`, `central_widget`, `request_refresh`, the close
// permission and `close`); the title bar finds `request_refresh`, `open_settings` and
// `toggle_theme` through the kit's window hooks.
// Thread rule: interface thread only.
class MaterialDesignApp final : public QMainWindow,
                                public ui::CentralWidgetHost,
                                public ui::RefreshRequestTarget,
                                public ui::SettingsTarget,
                                public ui::ThemeToggleTarget,
                                public print_settings::PrinterPoolHost,
                                public print_settings::CloseControlHost,
                                public stats::StatsPageHost,
                                public pages::DetailsDialogHost,
                                public pages::InstanceClaimHost,
                                public ShellOpenerHost {
  Q_OBJECT
 public:
  // The entry passes true: the window is built hidden and its runtime services start when the
  // open fade ends. With false they start during construction.
  // `shell_opener` opens product pages (default: the system's browser).
  explicit MaterialDesignApp(bool preload_hidden = false, WorkerPoolFactory pool_factory = {},
                             platform::ShellOpener* shell_opener = nullptr);
  ~MaterialDesignApp() override;
  Q_DISABLE_COPY_MOVE(MaterialDesignApp)

  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 800;
  static constexpr int kOpenFadeMs = 260;
  static constexpr int kShowFadeMs = 500;
  static constexpr int kNavigationDelayMs = 100;
  static constexpr int kSectionWorkDelayMs = 30;
  static constexpr int kRevealMs = 320;

  // ---- Page contract ----------------------------------------------------------------------------
  ui::MinimalToast* toast() const override { return overlays_.toast; }
  ui::MaterialLoadingOverlay* stage_loading_overlay() const override { return overlays_.stage_loading_overlay; }
  print_settings::SettingsPage* settings_page() const { return pages_.settings_page; }
  QWidget* central_widget() const override { return frame_.central_widget; }
  // The worker-process pool: pages submit named work functions with plain arguments to it.
  background::WorkerPool* _table_executor() const override { return pools_.table_executor.get(); }
  // Replaces the pool after a failed submission; the caller then submits once more.
  void _restart_table_executor();
  // The settings' printer enumeration runs in a pool of its own, never in the table loads' one.
  std::unique_ptr<background::WorkerPool> make_printer_pool() override;
  // True makes the next close a real exit instead of hiding to the tray (the settings restart).
  void set_allow_close(bool allow) override { close_.allow_close = allow; }
  void request_refresh() override;
  void open_settings() override;
  void toggle_theme() override;
  // Opens one detail dialog at a time: a request while one is opening or open is ignored.
  void _queue_details_dialog(DetailsDialogFactory factory) override;
  // The claim the entry made for this application, or nullptr.
  pages::InstanceClaim* instance_claim() const override;
  // Opens the product pages of the detail dialogs over this window.
  platform::ShellOpener* shell_opener() const override { return table_view_.shell_opener; }

  // ---- Start ------------------------------------------------------------------------------------
  // Starts the tray, the change poll and the delayed warm-ups; only the first call acts.
  void activate_runtime_services();
  // Before the runtime services start.
  void set_runtime_seams(RuntimeSeams seams) { seams_ = std::move(seams); }
  // Arms the open fade for the next show event: opacity 0 until then.
  void prepare_open_fade();
  void set_skip_next_startup_fade(bool skip) { start_.skip_next_startup_fade = skip; }

  // ---- Navigation -------------------------------------------------------------------------------
  void setup_navigation();
  void handle_nav_action(const QString& key);
  void _begin_stage_loading(const QString& key);
  void _finish_stage_loading(const QString& key, int delay_ms = 90);
  void animate_stage_transition(int index);

  // ---- Theme ------------------------------------------------------------------------------------
  static constexpr int kThemeFadeOutMs = 250;
  static constexpr int kThemeFadeInMs = 350;
  // Restyles the window and everything long-lived for CURRENT_THEME (no fade).
  void apply_theme();

  // ---- PIN gate (main_window_lock.cpp) ----------------------------------------------------------
  // True when the sections behind the PIN are open; otherwise runs the PIN dialog (the prebuilt
  // one when it matches the theme) and answers whether it was accepted.
  bool _unlock_protected_sections();
  // Keeps one hidden PIN dialog ready for the current theme.
  void _prewarm_unlock_dialog();
  void _discard_unlock_dialog_cache();
  // Opens every section until the program exits, as an accepted PIN dialog does; the tests of the
  // sections behind the PIN start from here.
  void mark_session_unlocked();

  // ---- Table sections ---------------------------------------------------------------------------
  // Refreshes the section on screen; `silent` shows no veil and no notice (the change poll, the
  // phone rule), `force` skips the payload cache.
  void refresh_data(bool silent = false, bool force = false);
  void _poll_database_changes();
  void _commit_pending_table_render();
  void on_table_click(const QModelIndex& index);
  // The follow-ups of a click. The client-code road (main_window_client_code.cpp): a veil over
  // the window, an answer from the per-day cache or one request on the global thread pool, and
  // the client-code dialog once the veil is gone.
  void _start_client_code_loading(const QString& client_id, const QString& phone);
  // Replaces the maker's server (tests) and the local date (tests).
  void set_client_code_source(ClientCodeSource source) { client_code_.source = std::move(source); }
  void set_client_code_today(std::function<QDate()> today) { client_code_.today = std::move(today); }
  // Forgets every cached client code (the archive switch).
  void clear_client_code_cache() { client_code_.cache.clear(); }
  void _queue_product_details(const data::ProductMeta& product);
  void set_detail_card_builder(DetailCardBuilder builder) { table_view_.detail_card_builder = std::move(builder); }
  // The search over the four fields and the warehouse filters.
  void execute_advanced_search();
  void execute_phone_search(const QString& text);
  void _apply_advanced_filter(bool suspend_repaints = true);
  void _apply_warehouse_filters();
  void _commit_warehouse_filters();
  data::HighSpeedTableModel* model() const { return table_view_.model; }

  // ---- Tray, close and shutdown -----------------------------------------------------------------
  void _show_from_tray();
  // "Выход": a real close and quit on the next loop turn; nothing once the shutdown has begun.
  void _exit_from_tray();
  void _quit_application();
  void _on_tray_activated(QSystemTrayIcon::ActivationReason reason);
  void _update_tray_menu_style();
  // Ends every background service, once: connected to the application's about-to-quit and run
  // by a real close.
  void _shutdown_background_services();

  // ---- Update offer -----------------------------------------------------------------------------
  static constexpr int kUpdateCheckDelayMs = 1200;
  void _start_update_check();
  void _finish_update_check(const std::optional<update_check::UpdateInfo>& update_info, bool failed);
  void _start_update_download(const update_check::UpdateInfo& update_info);
  void _finish_update_download(const update_check::VerifiedInstaller& installer, const QString& error);
  void _handle_update_download_result(const update_check::VerifiedInstaller& installer, const QString& error);

  // ---- State, read by tests and the entry -------------------------------------------------------
  struct Frame {
    QWidget* central_widget = nullptr;  // MainContainer
    ui::CustomTitleBar* title_bar = nullptr;
    QWidget* content_area = nullptr;  // ContentArea
    QLabel* title_label = nullptr;
    QStackedWidget* stage = nullptr;
    ui::MaterialBottomNav* bottom_nav = nullptr;
    ui::MaterialAccountFab* account_fab = nullptr;
  };
  struct Header {
    QWidget* warehouse_filter_widget = nullptr;
    ui::MaterialSelectionCheckBox* filter_supplier = nullptr;
    ui::MaterialSelectionCheckBox* filter_expensive = nullptr;
    QLabel* search_status_label = nullptr;
    QStackedWidget* search_stack = nullptr;  // page 1: the advanced search row
    QWidget* advanced_search_row = nullptr;
    ui::OutlinedSearchLineEdit* search_cell = nullptr;
    ui::OutlinedSearchLineEdit* search_id = nullptr;
    ui::OutlinedSearchLineEdit* search_phone = nullptr;
    ui::OutlinedSearchLineEdit* search_item_name = nullptr;
  };
  struct Pages {
    QWidget* spinner_container = nullptr;
    ui::MaterialLoadingIndicator* spinner = nullptr;
    ui::RippledTableView* table_view = nullptr;  // shared by the three table sections
    QWidget* pvz_stats_page = nullptr;
    QWidget* delivery_analytics_page = nullptr;
    QWidget* db_selector_page = nullptr;
    QWidget* dev_console_page = nullptr;
    QWidget* qr_generator_page = nullptr;
    printing::CellPrintPage* cell_print_page = nullptr;
    QWidget* print_materials_page = nullptr;
    QWidget* reviews_page = nullptr;
    print_settings::SettingsPage* settings_page = nullptr;  // hidden, outside the stage
  };
  struct Overlays {
    ContentRevealOverlay* content_reveal_overlay = nullptr;
    ui::MaterialLoadingOverlay* stage_loading_overlay = nullptr;
    ui::MaterialLoadingOverlay* client_code_loading_overlay = nullptr;
    ui::MinimalToast* toast = nullptr;
  };
  struct StartState {
    bool preload_hidden = false;
    bool runtime_services_started = false;
    bool open_fade_pending = false;
    bool skip_next_startup_fade = false;
    QPointer<QVariantAnimation> open_fade_animation;
    QPointer<QVariantAnimation> startup_anim;  // the show fade of every later show
    QPointer<QWidget> wb_account_dialog;
  };
  struct NavigationState {
    QString current_action;
    QString loading_action;  // the section of the stage veil's current episode
    int advanced_search_width = 640;
    std::map<QString, QString> nav_titles;
    std::map<QString, QString> full_titles;
    bool stage_reveal_requested = false;
    QPointer<QVariantAnimation> stage_reveal_animation;
    // The statistics section whose refresh tells its outcome when the page's load ends; empty
    // when none waits (a section switch drops it).
    QString refresh_outcome_owed;
  };
  // A payload held until the stage veil's ready_to_reveal.
  struct PendingTableRender {
    QString section;
    data::table::SharedTablePayload payload;
    bool sorted_as_shown = true;  // ordered by the model's current sort column and order
    bool failed = false;          // the load failed: the notice says so instead of "Обновлено"
    bool keep_shown = false;      // a passing refusal: the section's rows on screen stay
    bool passing = false;         // RU Zadar held the file: no notice, the section loads by itself
  };
  // The one table load there is: from its submission until the interface thread has taken its
  // result (its future is done a loop turn before that), or until it was cancelled before it
  // started. Its future, section and key come and go together.
  struct RunningTableLoad {
    background::WorkFuture future;
    QString section;
    TableCacheKey cache_key;
  };
  struct TableRoad {
    QString current_loading_action;
    std::optional<RunningTableLoad> running_load;
    std::optional<TableLoadRequest> pending_table_request;
    std::optional<PendingTableRender> pending_table_render;
    TablePayloadCache table_payload_cache;
    runtime::PageFutureNotifier* table_notifier = nullptr;
    // The veil over the section being loaded waits for its answer: set by the user's request
    // (a section switch, the refresh button), cleared once an answer is handed to the veil. Every
    // answer of that section, silent or not and whichever load brought it, ends the veil while
    // this is set; otherwise answers are rendered silently.
    bool veil_waits = false;
    // Taken with every table request; empty after a silent load failed, so the next poll tick
    // tries again.
    std::optional<db::DatabaseSignature> last_db_signature;
    QTimer* db_poll_timer = nullptr;
    int submissions = 0;  // table loads sent to the pool, for tests and benchmarks
  };
  struct TableViewState {
    data::HighSpeedTableModel* model = nullptr;
    TableColumnRoles columns;       // of the payload shown
    QString shown_section;          // the section whose payload the model holds
    bool status_row_shown = false;  // that payload is a status row (of the data, or a failed load)
    QString columns_resized_for;
    QTimer* column_resize_timer = nullptr;
    bool details_dialog_pending = false;
    DetailCardBuilder detail_card_builder;
    platform::ShellOpener* shell_opener = nullptr;
  };
  struct SearchState {
    QString last_phone_filter_digits;
    QTimer* adv_search_timer = nullptr;
    QTimer* warehouse_filter_timer = nullptr;
  };
  // The client code in progress: the click, then the answer.
  struct PendingClientCode {
    QString client_id;
    QString phone;
    QString section;  // the section of the click
    quint64 generation = 0;
    bool answered = false;
    QString code_text;
    QString message;
    QPixmap qr_pixmap;
  };
  struct ClientCodeState {
    // The request of the road's latest click.
    std::optional<ClientCodeRequest> requested;
    std::optional<PendingClientCode> pending;  // from the click until ready_to_reveal
    std::shared_ptr<runtime::PageDataTask> task;
    quint64 task_serial = 0;  // of `task`; an answer of another task is dropped
    quint64 generation = 0;   // of the latest click
    ClientCodeCache cache;
    QPointer<QDialog> pending_dialog;  // built at ready_to_reveal, run after hidden
    QMetaObject::Connection reveal_connection;
    QMetaObject::Connection hidden_connection;
    QObject* hide_watch = nullptr;
    // Ends with these fields: the hide watch, a child of the window, acts only while they live
    // (the window's own destruction hides it after its fields are gone).
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
    ClientCodeSource source;       // the maker's server unless a test gives another
    std::function<QDate()> today;  // the local date unless a test gives another
    int requests = 0;              // requests started, for tests and benchmarks
  };
  struct Pools {
    WorkerPoolFactory factory;
    WorkerPoolFactory printer_factory;  // one worker each
    std::unique_ptr<background::WorkerPool> table_executor;
    background::WorkFuture table_warm_future;
    // Replaced pools whose running items have not all finished yet.
    std::vector<std::unique_ptr<background::WorkerPool>> retired;
  };
  struct CloseState {
    bool allow_close = false;
    bool shutdown_started = false;
    bool exit_requested = false;  // "Выход" was chosen; the quit follows on the next loop turn
  };
  struct ThemeState {
    bool switching = false;
    QPointer<QVariantAnimation> fade_out;
    QPointer<QVariantAnimation> fade_in;
  };
  struct TrayState {
    bool set_up = false;
    QPointer<QSystemTrayIcon> tray_icon;  // null on a desktop without a tray
    QPointer<QMenu> tray_menu;
  };
  // A finished download: the verified installer, or an error (neither means the server sent none).
  struct UpdateDownloadResult {
    update_check::VerifiedInstaller installer;
    QString error;
  };
  struct UpdateState {
    bool check_started = false;
    std::shared_ptr<runtime::PageDataTask> check_task;
    QPointer<ui::UpdateAvailableDialog> dialog;
    QPointer<ui::UpdateDownloadDialog> download_dialog;
    QPointer<UpdateDownloadSignals> download_task;  // the running download's reports
    std::optional<UpdateDownloadResult> download_result;
    bool launched = false;  // an installer was started; the program quits
  };
  // The PIN gate. The unlock lasts for the run and is never stored.
  struct LockGate {
    bool session_unlocked = false;
    bool unlock_dialog_active = false;
    QPointer<security::AppLockDialog> unlock_dialog_cache;
    QString unlock_dialog_cache_theme;
  };

  const Frame& frame() const { return frame_; }
  const Header& header() const { return header_; }
  const Pages& pages() const { return pages_; }
  const Overlays& overlays() const { return overlays_; }
  const StartState& start_state() const { return start_; }
  const NavigationState& navigation() const { return nav_; }
  const TableRoad& table_road() const { return table_; }
  const TableViewState& table_view_state() const { return table_view_; }
  const SearchState& search_state() const { return search_; }
  const ClientCodeState& client_code_state() const { return client_code_; }
  const Pools& pools() const { return pools_; }
  const CloseState& close_state() const { return close_; }
  const ThemeState& theme_state() const { return theme_; }
  const TrayState& tray() const { return tray_; }
  const UpdateState& update_state() const { return update_; }
  const LockGate& lock_gate() const { return lock_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Construction (main_window_build.cpp).
  void build_frame();
  void build_header(QWidget* content_area);
  void build_stage();
  void build_pages();
  void build_overlays();
  void build_navigation_bar();

  // Start and show (main_window.cpp).
  void set_preload_hidden(bool hidden);
  void _start_open_fade();
  void _position_account_fab();
  void open_wb_account_switcher();
  void _on_wb_reviews_account_changed(const QString& phone);
  void _prewarm_details_dialogs();

  // Navigation (main_window_navigation.cpp).
  void _do_nav_action(const QString& key);
  void _disconnect_worker();
  void _prepare_stage_reveal();
  void _restore_table_updates();
  void _start_stage_reveal();
  void _play_stage_reveal();
  void _finish_stage_reveal(QVariantAnimation* animation);
  void _ensure_stage_revealed();
  void _tell_section_shown() const;
  void hide_search_panel();
  bool pin_gate_allows(const QString& key);

  // Data refresh (main_window_refresh.cpp, main_window_loads.cpp).
  db::DatabaseSignature _database_signature() const;
  // The notice of a refresh that loaded: "Обновлено", or the table sections' failure text.
  void show_refresh_outcome(bool loaded);
  // A statistics page ended a load: its veil ends, and a refresh waiting for it is told.
  void _on_data_page_loaded(const QString& key, bool loaded);
  void request_table(const QString& section, bool silent, bool force);
  void _submit_table_request(const TableLoadRequest& request);
  void _poll_table_result(const background::WorkFuture& future);
  void _use_cached_table_payload(const QString& section, const data::table::SharedTablePayload& payload,
                                 bool sorted_as_shown);
  // Shows an answer of `section`: behind the veil when one waits for it, otherwise at once.
  void show_table_answer(PendingTableRender render);
  void submit_or_drop_pending_request();
  // A load was submitted and its result not taken yet.
  bool table_load_running() const;
  // Cancels the running load when it has not started: it is no longer the window's load, and its
  // completion is dropped. False when there is none or it runs already.
  bool cancel_queued_table_load();
  bool sorted_as_shown(const TableCacheKey& key) const;

  // Table interaction (main_window_table.cpp, main_window_columns.cpp).
  ui::RippledTableView* make_table_view();
  void suspend_table_painting();
  bool resume_table_painting();
  void attach_table_model();
  void detach_table_model();
  // Puts a payload into the model: at the veil's reveal (`during_reveal`, with the section's notice),
  // or silently at once.
  void render_table_data(const PendingTableRender& render, bool during_reveal = false);
  void open_detail_card(const DetailRequest& request);
  void open_product_page(const QString& article);
  void _schedule_column_resize(int delay_ms = 0);
  // Sizes the columns at once (a pending sizing is dropped); for the reveal's commit.
  void size_columns_now();
  void _deferred_resize_columns();

  // Search (main_window_search.cpp).
  ui::OutlinedSearchLineEdit* make_search_field(const QString& hint, int max_digits);
  void _configure_advanced_search(const QString& key);
  void switch_search_mode(int mode);
  void clear_search_fields();
  void dismiss_search_focus();
  void connect_search_fields();
  void _show_item_search_status(const data::AdvancedSearchStats& stats);
  bool any_search_text() const;

  // Client code (main_window_client_code.cpp).
  void _launch_client_code_worker();
  void _client_code_request_ready(quint64 task_serial, const std::any& result, const std::exception_ptr& error);
  void _finish_client_code_result(const std::any& result, const std::exception_ptr& error);
  void _client_code_loaded(const QString& code_text, const QString& message,
                           const std::optional<background::ClientQrImage>& image_data);
  void _prepare_client_code_dialog();
  void _open_pending_client_code_dialog();
  // The window was hidden while a client code was on its way: the veil announces nothing while
  // hidden, so the road ends here (veil off, nothing pending, a late answer dropped).
  void _abandon_client_code();
  ClientCodeCacheKey _client_code_key(const QString& client_id) const;
  // The data pages of stages 2 to 5 (main_window_pages.cpp). load_data_page answers false for a
  // key that is not one of them; otherwise it starts the page's load (or ends the veil at once
  // when the shown result stands).
  void build_data_pages();
  bool load_data_page(const QString& key, bool force);
  void restyle_data_pages();
  void invalidate_data_pages();
  void stop_data_pages();
  // The archive page made another file active: every cache goes, the section on screen reloads.
  void _on_db_switched();

  // Theme (main_window_theme.cpp): every long-lived widget and page that restyles itself, in the
  // order of the switch; a page joins with one line.
  std::vector<std::function<void()>> long_lived_restylers();
  void _finish_theme_switch();
  void _rebuild_prebuilt_dialogs();

  // Tray and shutdown (main_window_tray.cpp, main_window_shutdown.cpp).
  void _setup_system_tray();
  // The shutdown of every page that owns background work, in order; a page joins with one line.
  std::vector<std::function<void()>> page_shutdowns();
  void _shutdown_worker_pools();

  Frame frame_;
  Header header_;
  Pages pages_;
  Overlays overlays_;
  StartState start_;
  NavigationState nav_;
  TableRoad table_;
  TableViewState table_view_;
  SearchState search_;
  ClientCodeState client_code_;
  Pools pools_;
  CloseState close_;
  ThemeState theme_;
  TrayState tray_;
  UpdateState update_;
  RuntimeSeams seams_;
  LockGate lock_;
};

}  // namespace velkano::shell
