#pragma once

#include "app/features/reviews/refused_code.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/ui/dialogs/base.h"

#include <QPointer>
#include <QWidget>

#include <any>
#include <exception>
#include <functional>
#include <memory>

class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVariantAnimation;

namespace velkano::runtime {
class PageDataTask;
}

namespace velkano::ui {
class MaterialLoadingIndicator;
class OutlinedSearchLineEdit;
class RippleButton;
}  // namespace velkano::ui

namespace velkano::reviews {

class WBReviewsApi;

// The dialog's 72 x 72 account glyph; the theme is read at each paint.
class _AccountAvatar final : public QWidget {
  Q_OBJECT
 public:
  explicit _AccountAvatar(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Shows which WB employee the reviews section works for and replaces that employee: another
// employee's phone is confirmed with a WB code and saved as the computer's shared session, with
// recovery binding off (a phone bound to PIN recovery stays). Until a new session is saved the
// previous employee's session stays in force; nothing is saved or emitted once closing began.
// Built anew for every opening. Thread rule: interface thread only; send and confirm run one at a
// time on the global thread pool.
class WBAccountSwitchDialog final : public ui::AnimatedDialog {
  Q_OBJECT
 public:
  enum Page { OverviewPage = 0, PhonePage = 1, CodePage = 2, LoadingPage = 3 };

  // Reads the shared session and builds the pages; makes no request.
  explicit WBAccountSwitchDialog(QWidget* parent = nullptr);
  ~WBAccountSwitchDialog() override;
  Q_DISABLE_COPY_MOVE(WBAccountSwitchDialog)

  // The phone mask of the dialog: masked, "+" in front, "Не выбран" when empty.
  static QString masked_phone(const QString& phone);

  int current_page() const;
  bool busy() const { return busy_; }
  const QString& temporary_token() const { return temporary_token_; }
  const QString& pending_phone() const { return pending_phone_; }
  int code_length() const { return code_length_; }
  QLabel* current_phone_label() const { return current_phone_; }
  QLabel* code_hint() const { return code_hint_; }
  QLabel* loading_caption() const { return loading_caption_; }
  ui::OutlinedSearchLineEdit* phone_input() const { return phone_input_; }
  ui::OutlinedSearchLineEdit* code_input() const { return code_input_; }
  ui::RippleButton* overview_primary() const { return overview_primary_; }
  ui::RippleButton* close_button() const { return close_button_; }
  ui::RippleButton* back_button() const { return back_button_; }
  ui::RippleButton* send_button() const { return send_button_; }
  ui::RippleButton* confirm_button() const { return confirm_button_; }
  ui::RippleButton* other_number_button() const { return other_number_button_; }
  ui::RippleButton* resend_button() const { return resend_button_; }

  void _open_phone_page();
  void _send_code(bool resend = false);
  // "Подтвердить смену": confirms the field's code, also one refused before (an ask on purpose).
  void _confirm_code();
  // Enter in the code field: as the button, except that a code the server refused for this
  // challenge is not sent again until it was changed.
  void _confirm_code_on_enter();

 signals:
  void accountChanged(const QString& phone);

 protected:
  bool has_deferred_content() const override { return true; }
  void _start_deferred_content() override;
  void _shutdown_async_work() override;

 private:
  using Finished = std::function<void(const std::any& result, const std::exception_ptr& error)>;

  QWidget* build_overview_page();
  QWidget* build_phone_page();
  QWidget* build_code_page();
  QWidget* build_loading_page();
  void _apply_style();
  void _show_page(QWidget* page, QWidget* focus = nullptr);
  void _show_loading(const QString& text);
  void _hide_loading();
  void _set_busy(bool busy);
  bool _run(std::function<std::any()> callback, Finished finished);
  // The error display: the page shown, the alert, then `focus` takes the typing again, with its
  // text selected when `select_all` (a refused code, which the corrected one replaces).
  void _show_error(const QString& title, const std::exception_ptr& error, QWidget* page, QLineEdit* focus,
                   bool select_all = false);
  void _show_error(const QString& title, const QString& message, QWidget* page, QLineEdit* focus,
                   bool select_all = false);
  // Runs an alert over the dialog; afterwards the dialog has the keys again and the field the
  // operator typed in takes them.
  void alert(const QString& title, const QString& message);

  std::shared_ptr<const WBReviewsApi> api_;
  std::shared_ptr<runtime::PageDataTask> task_;
  QString temporary_token_;
  QString pending_phone_;
  RefusedCode refused_code_;
  int code_length_ = 4;
  bool busy_ = false;
  WBSession session_;
  QPointer<QVariantAnimation> page_animation_;
  QPointer<QGraphicsOpacityEffect> page_effect_;
  QPointer<QWidget> effect_page_;

  QStackedWidget* stack_ = nullptr;
  QWidget* overview_page_ = nullptr;
  QWidget* phone_page_ = nullptr;
  QWidget* code_page_ = nullptr;
  QWidget* loading_page_ = nullptr;
  QLabel* current_phone_ = nullptr;
  QLabel* code_hint_ = nullptr;
  QLabel* loading_caption_ = nullptr;
  QPointer<ui::MaterialLoadingIndicator> indicator_;
  ui::OutlinedSearchLineEdit* phone_input_ = nullptr;
  ui::OutlinedSearchLineEdit* code_input_ = nullptr;
  ui::RippleButton* overview_primary_ = nullptr;
  ui::RippleButton* close_button_ = nullptr;
  ui::RippleButton* back_button_ = nullptr;
  ui::RippleButton* send_button_ = nullptr;
  ui::RippleButton* confirm_button_ = nullptr;
  ui::RippleButton* other_number_button_ = nullptr;
  ui::RippleButton* resend_button_ = nullptr;
};

}  // namespace velkano::reviews
