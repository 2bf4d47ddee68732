#pragma once

#include "app/features/reviews/refused_code.h"
#include "app/features/security/lock_frame.h"
#include "app/runtime/timeout.h"
#include "app/ui/dialogs/dimming.h"
#include "app/ui/window_hooks.h"

#include <QDialog>
#include <QPointer>

#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QEventLoop;
class QFrame;
class QGraphicsOpacityEffect;
class QLabel;
class QParallelAnimationGroup;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace velkano::reviews {
class WBReviewsApi;
}

namespace velkano::ui {
class MaterialLoadingOverlay;
class MaterialSelectionCheckBox;
class OutlinedSearchLineEdit;
class RippleButton;
}  // namespace velkano::ui

namespace velkano::security {

// The application PIN lock: a frameless window that is exactly one rounded card, shown over its
// dimmed parent (the main window) without native modality. It serves one of three flows:
// `login` (a PIN is set: enter it), `onboarding` (no PIN yet: accept the agreement, confirm a WB
// employee's phone by code, choose a PIN) and `recovery` (the PIN is forgotten: the same with the
// code sent to the stored recovery phone, then a new PIN). A confirmed code saves the computer's
// shared WB session with that phone bound to PIN recovery. exec() returns Accepted after a right
// PIN or a stored new PIN, Rejected when the operator closes the lock.
//
// Built hidden in advance by its owner; reads the theme, the PIN state and the phones when built;
// used for one exec() and then deleted by its owner. Closing is refused while a PIN check, a code
// request or a confirmation runs, and while an in-card message waits for "Понятно", so no wait of
// the flow outlives the dialog. Every outcome of background work shows only after the loading
// veil has faded.
// Thread rule: interface thread only; the PIN check and the server calls run on the global thread
// pool with everything they need bound when they start.
class AppLockDialog final : public QDialog, public ui::CardHost, public ui::OpenAnimationHost {
  Q_OBJECT
 public:
  enum class Flow { login, onboarding, recovery };
  enum Page { SetupPage = 0, LoginPage = 1, PhonePage = 2, CodePage = 3, ResetPage = 4 };

  static constexpr int kCardWidth = 440;
  static constexpr int kCardHeight = 520;
  static constexpr int kCornerRadius = 18;
  static constexpr int kConfirmWatchdogMs = 25000;

  // `confirm_watchdog` is the confirmation's time-out; without one, the real wait of
  // kConfirmWatchdogMs. Tests hand in one they expire themselves.
  explicit AppLockDialog(QWidget* parent = nullptr, std::unique_ptr<runtime::Timeout> confirm_watchdog = nullptr);
  ~AppLockDialog() override;
  Q_DISABLE_COPY_MOVE(AppLockDialog)

  int exec() override;
  void done(int result) override;
  // Escape and the window system's close.
  void reject() override;
  // The close motion, then Accepted / Rejected; a dialog closes once. The rejection is refused
  // while background work runs or an in-card message is open; it is also the veil's dismiss.
  void accept_animated();
  void reject_animated();
  bool close_refused() const;

  QWidget* card() const override { return card_; }
  QAbstractAnimation* open_animation() const override;

  // ---- Flows (lock_dialog_flows.cpp) ------------------------------------------------------------
  void _login();
  void _begin_recovery();
  void _back_to_login();
  void _show_phone();
  void _open_user_agreement();
  void _unlock_agreement_checkbox(const QString& version);
  void _send_code(bool resend = false);
  void _confirm_code();
  // Enter in the code field: the code, unless it is the one the server refused for this challenge.
  void _confirm_code_on_enter();
  void _save_new_pin();

  // ---- State, read by the owner and by tests ---------------------------------------------------
  Flow flow() const { return flow_; }
  int current_page() const;
  bool auth_busy() const { return auth_busy_; }
  bool task_running() const { return static_cast<bool>(task_); }
  bool confirm_running() const { return static_cast<bool>(confirm_task_); }
  int confirm_request_id() const { return confirm_request_id_; }
  const QString& temporary_token() const { return temporary_token_; }
  int code_length() const { return code_length_; }
  const QString& recovery_phone() const { return recovery_phone_; }
  bool agreement_read_to_end() const { return agreement_read_to_end_; }
  bool closing_started() const { return close_started_; }
  bool page_motion_running() const { return page_animation_ != nullptr; }
  bool holds_dimmer() const { return parent_dimmer_handle_.has_value(); }
  // The message on the card while one waits for "Понятно".
  EmbeddedMaterialMessage* open_message() const { return open_message_; }
  const runtime::Timeout& confirm_watchdog() const { return *confirm_watchdog_; }
  ui::MaterialLoadingOverlay* loading_overlay() const { return loading_; }
  QStackedWidget* stack() const { return stack_; }
  ui::RippleButton* close_button() const { return close_button_; }
  QLabel* brand_label() const { return brand_; }
  QParallelAnimationGroup* close_content_animation() const { return close_content_animation_; }

  struct SetupWidgets {
    QLabel* title = nullptr;
    PasswordLineEdit* first = nullptr;
    PasswordLineEdit* second = nullptr;
    ui::RippleButton* save = nullptr;
  };
  struct LoginWidgets {
    PasswordLineEdit* pin = nullptr;
    ui::RippleButton* enter = nullptr;
    ui::RippleButton* forgot = nullptr;
  };
  struct PhoneWidgets {
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    ui::OutlinedSearchLineEdit* phone = nullptr;
    QFrame* agreement_panel = nullptr;
    QLabel* agreement_status = nullptr;
    ui::RippleButton* agreement_open = nullptr;
    ui::MaterialSelectionCheckBox* agreement_box = nullptr;
    ui::RippleButton* send = nullptr;
    ui::RippleButton* back = nullptr;
  };
  struct CodeWidgets {
    ui::OutlinedSearchLineEdit* code = nullptr;
    ui::RippleButton* confirm = nullptr;
    ui::RippleButton* other_number = nullptr;
    ui::RippleButton* resend = nullptr;
  };
  const SetupWidgets& setup_page() const { return setup_; }
  const LoginWidgets& login_page() const { return login_; }
  const PhoneWidgets& phone_page() const { return phone_; }
  const CodeWidgets& code_page() const { return code_; }
  const SetupWidgets& reset_page() const { return reset_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Outcome = std::function<void(const std::any& result, const std::exception_ptr& error)>;

  // Frame (lock_dialog.cpp).
  void build_frame();
  void apply_style();
  void apply_mask();
  void start_open_motion();
  void start_close_motion(int result);
  void stop_page_motion();
  QWidget* current_page_widget() const;
  QGraphicsOpacityEffect* page_effect(QWidget* page, qreal opacity);
  void clear_page_effect(QWidget* page);

  // Pages (lock_dialog_pages.cpp).
  void build_pages();
  QVBoxLayout* page_layout(QWidget* page, QLabel** title, QLabel** subtitle, const QString& title_text,
                           const QString& subtitle_text);
  QWidget* build_new_pin_page(SetupWidgets& widgets, const QString& title, const QString& subtitle,
                              const QString& first_hint, const QString& button);
  QWidget* build_login_page();
  QWidget* build_phone_page();
  QWidget* build_code_page();
  void watch_presses(QWidget* root);

  // Flows (lock_dialog_flows.cpp).
  void _configure_phone_page();
  void _reset_agreement_gate();
  void _on_agreement_toggled(bool checked);
  void _update_send_button();
  void _set_busy(bool busy);
  void _show_page(QWidget* page);
  // The field that takes the operator's typing on a page: the first one of a page with two.
  ui::OutlinedSearchLineEdit* typing_field(const QWidget* page) const;
  // Gives the keyboard focus to the current page's typing field, when it can take input.
  void focus_typing_field(bool select_all = false);
  void _activate_code_page();
  void _after_loading(std::function<void()> step);
  void _run_after_loading();
  bool _run(std::function<std::any()> callable, Outcome outcome);
  void _on_confirmed(int request_id, const QString& challenge, const QString& code, const std::any& result,
                     const std::exception_ptr& error);
  void _on_confirm_watchdog();
  // Shows an in-card message and returns once "Понятно" closed it: true while the dialog still
  // exists, so that the caller may go on.
  bool _show_error(const QString& title, const QString& text);
  bool _show_error(const QString& title, const std::exception_ptr& error);
  SetupWidgets& new_pin_widgets();

  // Frame.
  QFrame* card_ = nullptr;
  QLabel* brand_ = nullptr;
  ui::RippleButton* close_button_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  ui::MaterialLoadingOverlay* loading_ = nullptr;
  std::optional<ui::DimmerHandle> parent_dimmer_handle_;
  QParallelAnimationGroup* open_content_animation_ = nullptr;
  QParallelAnimationGroup* close_content_animation_ = nullptr;
  QParallelAnimationGroup* page_animation_ = nullptr;
  QPointer<QWidget> page_animation_target_;
  bool close_started_ = false;
  QEventLoop* local_loop_ = nullptr;
  QPointer<EmbeddedMaterialMessage> open_message_;

  // Flow state.
  std::shared_ptr<const reviews::WBReviewsApi> api_;
  std::shared_ptr<AuthTask> task_;
  std::shared_ptr<AuthTask> confirm_task_;
  int confirm_request_id_ = 0;
  std::unique_ptr<runtime::Timeout> confirm_watchdog_;
  QString temporary_token_;
  reviews::RefusedCode refused_code_;
  int code_length_ = 4;
  QString recovery_phone_;
  Flow flow_ = Flow::login;
  bool agreement_read_to_end_ = false;
  bool auth_busy_ = false;
  std::function<void()> after_loading_;

  SetupWidgets setup_;
  LoginWidgets login_;
  PhoneWidgets phone_;
  CodeWidgets code_;
  SetupWidgets reset_;
  QWidget* setup_widget_ = nullptr;
  QWidget* login_widget_ = nullptr;
  QWidget* phone_widget_ = nullptr;
  QWidget* code_widget_ = nullptr;
  QWidget* reset_widget_ = nullptr;
};

// The user agreement's acceptance as the lock records it.
inline constexpr char USER_AGREEMENT_VERSION_KEY[] = "user_agreement_version";
inline constexpr char USER_AGREEMENT_ACCEPTED_AT_KEY[] = "user_agreement_accepted_at";

}  // namespace velkano::security
