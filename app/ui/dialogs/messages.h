#pragma once

#include "app/ui/dialogs/dimming.h"
#include "app/ui/window_hooks.h"

#include <QDialog>
#include <QPointer>
#include <QVariant>

#include <optional>

class QEventLoop;
class QLabel;
class QPropertyAnimation;
class QSpacerItem;
class QVBoxLayout;

namespace velkano::ui {

class RippleButton;
class RoundedModalOverlay;

struct AlertOptions {
  QString primary_text = QStringLiteral("Понятно");
  QString secondary_text;  // empty: one button
  std::optional<int> container_width;
  int minimum_height = 154;
};

// The system's one alert: a small card with a centred title, a centred message and one or two
// buttons, which blocks its caller in exec() until the user answers. Without native modality:
// the parent's surface is darkened by its veil and a local event loop runs. The caller reads
// confirmed() afterwards; it is true only after the primary button, since a click on the veil
// answers Accepted too. The message passes safe_user_text; the title is shown unchanged.
// Thread rule: interface thread only.
class ErrorDialog : public QDialog, public ContainerHost, public AnimatedCloseTarget {
  Q_OBJECT
 public:
  ErrorDialog(const QVariant& title, const QVariant& message, QWidget* parent = nullptr,
              const AlertOptions& options = {});
  ~ErrorDialog() override;
  Q_DISABLE_COPY_MOVE(ErrorDialog)

  int exec() override;
  void done(int result) override;
  void reject() override;
  // The animated close with Accepted (the veil's dismiss action) or Rejected; once only.
  void close_animated() override;
  virtual void dismiss_animated();
  // The card is still sliding in.
  bool opening() const;

  bool confirmed() const { return confirmed_; }
  QWidget* container() const override { return container_; }
  RoundedModalOverlay* overlay() const { return overlay_; }
  QLabel* title_label() const { return title_label_; }
  QLabel* message_label() const { return message_label_; }
  RippleButton* primary_button() const { return primary_button_; }
  RippleButton* secondary_button() const { return secondary_button_; }
  QString shown_message() const { return message_; }
  bool is_compact() const { return compact_; }
  bool is_closing() const { return closing_; }
  bool holds_dimmer() const { return parent_dimmer_handle_.has_value(); }
  // True when the message needed more room than the card's 380 px leave and scrolls.
  bool message_scrolls() const { return message_scrolls_; }

  static constexpr int kWindowMargin = 10;
  static constexpr int kMaxCardHeight = 380;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  // For the presets that rearrange the card.
  QVBoxLayout* card_layout() const { return card_layout_; }
  QSpacerItem* title_gap() const { return title_gap_; }
  QSpacerItem* button_gap() const { return button_gap_; }
  QWidget* message_area() const { return message_area_; }
  int content_width() const { return content_width_; }
  void fix_card_height(int height);
  void stop_slides();

 private:
  void animated_close_with(int result);

  bool confirmed_ = false;
  bool compact_ = true;
  bool closing_ = false;
  bool message_scrolls_ = false;
  int pending_result_ = QDialog::Rejected;
  int content_width_ = 0;
  QString message_;
  RoundedModalOverlay* overlay_ = nullptr;
  QWidget* container_ = nullptr;
  QVBoxLayout* card_layout_ = nullptr;
  QLabel* title_label_ = nullptr;
  QLabel* message_label_ = nullptr;
  QWidget* message_area_ = nullptr;  // the label, or the scroll area that holds it
  QSpacerItem* title_gap_ = nullptr;
  QSpacerItem* button_gap_ = nullptr;
  RippleButton* primary_button_ = nullptr;
  RippleButton* secondary_button_ = nullptr;
  QPropertyAnimation* open_animation_ = nullptr;
  QPropertyAnimation* close_animation_ = nullptr;
  std::optional<DimmerHandle> parent_dimmer_handle_;
  QEventLoop* local_loop_ = nullptr;
};

// "Требуется перезапуск": asks whether to restart now.
class RestartRequiredDialog final : public ErrorDialog {
  Q_OBJECT
 public:
  explicit RestartRequiredDialog(QWidget* parent = nullptr);
};

// "Доступно обновление": offers a newer release.
class UpdateAvailableDialog final : public ErrorDialog {
  Q_OBJECT
 public:
  UpdateAvailableDialog(const QString& current_version, const QString& available_version, QWidget* parent = nullptr);
};

// The text of a value to show as a message: no value shows as empty.
QString alert_text(const QVariant& value);

// Runs `alert` over `owner` until it is answered and deletes it later. The alert held the keys,
// and its window gives them up only after it has gone: the owner's window takes them back at
// once, unless another window took them meanwhile, so that what the operator types next reaches
// the owner's fields. False when the owner is gone by then.
bool run_alert_over(QWidget* owner, ErrorDialog* alert);

}  // namespace velkano::ui
