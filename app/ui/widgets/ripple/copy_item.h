#pragma once

#include "app/ui/widgets/ripple/ripple_engine.h"

#include <QLabel>
#include <QPointer>
#include <QVariant>

#include <functional>

namespace velkano::ui {

class MinimalToast;

// A value label that copies its value to the clipboard on a click and reports it on the toast
// ("Скопировано: " and the value). The shown text and the copied value may differ (a masked
// phone is shown, the full number copied).
class ClickableRippleLabel final : public QLabel {
  Q_OBJECT
 public:
  ClickableRippleLabel(const QString& text, const QVariant& copy_value, MinimalToast* toast_ref,
                       QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(ClickableRippleLabel)

  QVariant copy_value() const { return copy_value_; }
  // Replaces the label's own press and release handling: a press then does nothing, and the
  // release of any mouse button runs only `action` (no ripple, no copy). An empty action
  // restores the copying.
  void set_click_action(std::function<void()> action) { click_action_ = std::move(action); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  RippleMixin ripple_;
  QVariant copy_value_;
  QPointer<MinimalToast> toast_ref_;
  std::function<void()> click_action_;
};

// A titled value row of the detail dialogs: an optional dim title above a bold value that copies
// on a click.
class CopyRippleItem final : public QWidget {
  Q_OBJECT
 public:
  CopyRippleItem(const QString& label_title, const QString& text_value, const QVariant& copy_value,
                 MinimalToast* toast_ref, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(CopyRippleItem)

  QLabel* title_label() const { return title_label_; }  // nullptr without a title
  ClickableRippleLabel* val_lbl() const { return val_lbl_; }

 private:
  QLabel* title_label_ = nullptr;
  ClickableRippleLabel* val_lbl_ = nullptr;
};

}  // namespace velkano::ui
