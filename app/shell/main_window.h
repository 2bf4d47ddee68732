#pragma once

#include "app/data/db/signature.h"
#include "app/services/background/work_future.h"
#include "app/ui/window_hooks.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QLabel;
class QStackedWidget;
class QTimer;
class QVariantAnimation;

namespace velkano::background {
class WorkerPool;
}

namespace velkano::ui {
class CustomTitleBar;
class MaterialAccountFab;
class MaterialBottomNav;
class MaterialLoadingIndicator;
class MaterialLoadingOverlay;
class MaterialSelectionCheckBox;
class MinimalToast;
class OutlinedSearchLineEdit;
class RippledTableView;
}  // namespace velkano::ui

namespace velkano::shell {

class ContentRevealOverlay;

// Makes the window's worker-process pool. The program's own (the default) starts worker
// processes of this executable; tests give a pool of threads of their own process.
using WorkerPoolFactory = std::function<std::unique_ptr<background::WorkerPool>()>;
std::unique_ptr<background::WorkerPool> make_process_worker_pool();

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
                                public ui::ThemeToggleTarget {
  Q_OBJECT
 public:
  // The entry passes true: the window is built hidden and its runtime services start when the
  // open fade ends. With false they start during construction.
  explicit MaterialDesignApp(bool preload_hidden = false, WorkerPoolFactory pool_factory = {});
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
  ui::MinimalToast* toast() const { return overlays_.toast; }
  ui::MaterialLoadingOverlay* stage_loading_overlay() const { return overlays_.stage_loading_overlay; }
  QWidget* settings_page() const { return pages_.settings_page; }
  QWidget* central_widget() const override { return frame_.central_widget; }
  // The worker-process pool: pages submit named work functions with plain arguments to it.
  background::WorkerPool* _table_executor() const { return pools_.table_executor.get(); }
  // Replaces the pool after a failed submission; the caller then submits once more.
  void _restart_table_executor();
  void request_refresh() override;
  void open_settings() override;
  void toggle_theme() override;
  // True makes the next close a real exit instead of hiding to the tray.
  void set_allow_close(bool allow) { close_.allow_close = allow; }

  // ---- Start ------------------------------------------------------------------------------------
  // Starts the tray, the change poll and the delayed warm-ups; only the first call acts.
  void activate_runtime_services();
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
  void apply_theme();

  // ---- Shutdown ---------------------------------------------------------------------------------
  void _shutdown_background_services();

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
    QWidget* cell_print_page = nullptr;
    QWidget* print_materials_page = nullptr;
    QWidget* reviews_page = nullptr;
    QWidget* settings_page = nullptr;  // hidden, outside the stage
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
  };
  struct TableRoad {
    QString current_loading_action;
    db::DatabaseSignature last_db_signature;
    QTimer* db_poll_timer = nullptr;
    QTimer* column_resize_timer = nullptr;
    QString columns_resized_for;
  };
  struct Pools {
    WorkerPoolFactory factory;
    std::unique_ptr<background::WorkerPool> table_executor;
    background::WorkFuture table_warm_future;
  };
  struct CloseState {
    bool allow_close = false;
    bool shutdown_started = false;
  };

  const Frame& frame() const { return frame_; }
  const Header& header() const { return header_; }
  const Pages& pages() const { return pages_; }
  const Overlays& overlays() const { return overlays_; }
  const StartState& start_state() const { return start_; }
  const NavigationState& navigation() const { return nav_; }
  const TableRoad& table_road() const { return table_; }
  const Pools& pools() const { return pools_; }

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
  void hide_search_panel();
  bool pin_gate_allows(const QString& key);

  // Data refresh (main_window_refresh.cpp).
  void refresh_data(bool silent = false, bool force = false);
  void _poll_database_changes();
  db::DatabaseSignature _database_signature() const;

  // Table interaction (main_window_table.cpp).
  ui::RippledTableView* make_table_view();
  void suspend_table_painting();
  bool resume_table_painting();
  void _schedule_column_resize(int delay_ms = 0);
  void _deferred_resize_columns();

  // Search (main_window_search.cpp).
  ui::OutlinedSearchLineEdit* make_search_field(const QString& hint, int max_digits);
  void _configure_advanced_search(const QString& key);
  void switch_search_mode(int mode);
  void clear_search_fields();
  void dismiss_search_focus();

  // Tray and shutdown (main_window_tray.cpp).
  void _setup_system_tray();

  Frame frame_;
  Header header_;
  Pages pages_;
  Overlays overlays_;
  StartState start_;
  NavigationState nav_;
  TableRoad table_;
  Pools pools_;
  CloseState close_;
};

}  // namespace velkano::shell
