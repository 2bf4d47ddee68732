#pragma once

#include "app/data/reviews/review_shaping.h"
#include "app/features/reviews/refused_code.h"

#include <QPointer>
#include <QWidget>

#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QModelIndex;
class QStackedWidget;

namespace velkano::runtime {
class PageDataTask;
}

namespace velkano::ui {
class MaterialSelectionCheckBox;
class OutlinedSearchLineEdit;
class RippleButton;
class RippledTableView;
}  // namespace velkano::ui

namespace velkano::reviews {

class WBReviewsApi;
class _ReviewsTableModel;

inline constexpr char AGREEMENT_VERSION_KEY[] = "wb_reviews_agreement_version";
inline constexpr char AGREEMENT_ACCEPTED_AT_KEY[] = "wb_reviews_agreement_accepted_at";

// The reviews section (stage 9): with the computer's WB session, the pickup point's negative
// ratings of the last 48 hours; without one, the WB authorisation by phone and code behind the
// user agreement. The section has no control that ends the session: another employee is chosen
// with the employee button, and a session the server reports as ended is dropped here.
//
// The page never trusts a session copy of its construction: sync_authorization_session re-reads
// the shared session, and a load whose session was replaced meanwhile is discarded and run again.
// Thread rule: interface thread only; the three requests (send, confirm, load) run one at a time
// on the global thread pool, each with everything it needs bound when it starts.
class ReviewsPage final : public QWidget {
  Q_OBJECT
 public:
  enum Page { LoadingPage = 0, AuthPage = 1, CodePage = 2, TablePage = 3, EmptyPage = 4 };
  // What the last ended load came to: the ratings read (a table or "none"), a failure shown, or
  // nothing read at all (no session: the authorisation form; a send or confirm held the slot).
  enum class LoadOutcome { Loaded, Failed, NotLoaded };

  // `window` is the main window: the details open through its dialog queue, with its toast.
  explicit ReviewsPage(QWidget* window);
  ~ReviewsPage() override;
  Q_DISABLE_COPY_MOVE(ReviewsPage)

  // Loads and shows the reviews. `on_complete` is called exactly once, when the load that serves
  // this call has ended, whatever its outcome (last_load_outcome() tells it then); it is skipped
  // when `context` was given and no longer exists. The page never shows a loader of its own
  // (`show_internal_loader` is accepted and changes nothing).
  void load_reviews(std::function<void()> on_complete = {}, bool show_internal_loader = false,
                    QObject* context = nullptr);
  // Re-reads the shared session; true when it holds a session id.
  bool sync_authorization_session();
  // Drops what belonged to the previous employee; true when a review load was running.
  bool reset_after_account_switch();
  void update_style();
  // Shows the authorisation form with the agreement gate reset; its phone field takes the typing.
  void show_auth();
  void send_code(bool resend = false);
  // "Подтвердить": confirms the field's code, also one refused before (an ask on purpose).
  void confirm_code();
  // Enter in the code field: as the button, except that a code the server refused for this
  // challenge is not sent again until it was changed.
  void confirm_code_on_enter();

  // State read by the window and by tests.
  int current_page() const;
  bool reviews_loading() const { return reviews_loading_; }
  LoadOutcome last_load_outcome() const { return last_load_outcome_; }
  bool auth_busy() const { return auth_busy_; }
  bool task_running() const { return static_cast<bool>(task_); }
  int session_generation() const { return session_generation_; }
  const QString& access_token() const { return access_token_; }
  const QString& temporary_token() const { return temporary_token_; }
  int code_length() const { return code_length_; }
  bool agreement_read_to_end() const { return agreement_read_to_end_; }
  ui::OutlinedSearchLineEdit* phone_input() const { return phone_input_; }
  ui::OutlinedSearchLineEdit* code_input() const { return code_input_; }
  ui::MaterialSelectionCheckBox* agreement_box() const { return agreement_box_; }
  QLabel* agreement_link() const { return agreement_link_; }
  ui::RippleButton* send_button() const { return send_button_; }
  ui::RippleButton* confirm_button() const { return confirm_button_; }
  ui::RippleButton* change_number_button() const { return change_number_button_; }
  ui::RippleButton* resend_button() const { return resend_button_; }
  QLabel* code_hint() const { return code_hint_; }
  QLabel* empty_title() const { return empty_title_; }
  QLabel* empty_text() const { return empty_text_; }
  ui::RippledTableView* reviews_table() const { return reviews_table_; }
  _ReviewsTableModel* review_model() const { return review_model_; }
  QStackedWidget* content_stack() const { return content_stack_; }

  // Agreement gate and rows, public for the window's tests and screenshots.
  void _open_user_agreement();
  void _unlock_agreement_checkbox(const QString& version);
  void _open_review_from_index(const QModelIndex& index);
  void _show_review_details(const Json& feedback);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Waiter {
    std::function<void()> callback;
    QPointer<QObject> context;
    bool has_context = false;
  };
  using Finished = std::function<void(const std::any& result, const std::exception_ptr& error)>;

  // reviews_page.cpp
  void build_layout();
  QWidget* build_loading_page();
  QWidget* build_auth_page();
  QWidget* build_code_page();
  QWidget* build_table_page();
  QWidget* build_empty_page();
  void watch_presses(QWidget* root);
  void set_page(Page page);
  // Runs an alert over the window; afterwards the window has the keys again and the field the
  // operator typed in takes them.
  void alert(const QString& title, const QString& message);
  bool _run(std::function<std::any()> callback, Finished finished);
  void _set_busy(bool busy);
  void update_send_button();

  // reviews_page_auth.cpp
  void _reset_agreement_gate();
  void _on_agreement_toggled(bool checked);
  void on_code_sent(const std::any& result, const std::exception_ptr& error);
  void on_code_confirmed(const std::any& result, const std::exception_ptr& error, const QString& challenge,
                         const QString& code);

  // reviews_page_load.cpp
  void on_reviews_loaded(const std::any& result, const std::exception_ptr& error, int generation,
                         const QString& session_id);
  void _finish_review_load_waiters(LoadOutcome outcome);
  void show_empty(const QString& title, const QString& text);
  void _render_feedback_payload(const ReviewsPayload& payload);
  void _clear_review_cards();

  QPointer<QWidget> window_;
  std::shared_ptr<const WBReviewsApi> api_;
  std::shared_ptr<runtime::PageDataTask> task_;
  QString access_token_;
  int session_generation_ = 0;
  QString temporary_token_;
  RefusedCode refused_code_;
  int code_length_ = 4;
  bool agreement_read_to_end_ = false;
  bool auth_busy_ = false;
  bool reviews_loading_ = false;
  LoadOutcome last_load_outcome_ = LoadOutcome::NotLoaded;
  std::vector<Waiter> review_load_waiters_;

  QFrame* filter_card_ = nullptr;
  QLabel* filter_text_ = nullptr;
  QStackedWidget* content_stack_ = nullptr;
  QWidget* loading_page_ = nullptr;
  QLabel* loading_caption_ = nullptr;
  QWidget* auth_page_ = nullptr;
  QFrame* auth_card_ = nullptr;
  QLabel* auth_title_ = nullptr;
  QLabel* auth_hint_ = nullptr;
  QLabel* auth_info_ = nullptr;
  ui::OutlinedSearchLineEdit* phone_input_ = nullptr;
  ui::MaterialSelectionCheckBox* agreement_box_ = nullptr;
  QLabel* agreement_link_ = nullptr;
  ui::RippleButton* send_button_ = nullptr;
  QWidget* code_page_ = nullptr;
  QFrame* code_card_ = nullptr;
  QLabel* code_title_ = nullptr;
  QLabel* code_hint_ = nullptr;
  ui::OutlinedSearchLineEdit* code_input_ = nullptr;
  ui::RippleButton* confirm_button_ = nullptr;
  ui::RippleButton* change_number_button_ = nullptr;
  ui::RippleButton* resend_button_ = nullptr;
  QWidget* reviews_view_ = nullptr;
  ui::RippledTableView* reviews_table_ = nullptr;
  _ReviewsTableModel* review_model_ = nullptr;
  QFrame* empty_page_ = nullptr;
  QLabel* empty_title_ = nullptr;
  QLabel* empty_text_ = nullptr;
  QString accent_;  // the link's colour, from update_style
};

// The empty page's hint for a refusal without an explanation.
inline constexpr char UNEXPLAINED_REFUSAL_HINT[] =
    "Сервер WB отклонил запрос без пояснения. Нажмите кнопку сотрудника справа внизу и подтвердите номер заново.";

}  // namespace velkano::reviews
