#pragma once

#include "app/ui/plain_label.h"
#include "app/ui/widgets/ripple/ripple_engine.h"

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QVariant>

#include <array>
#include <functional>

namespace velkano::ui {

class MinimalToast;

// A value label that copies its value to the clipboard on a click and reports it on the toast
// ("Скопировано: " and the value). The shown text and the copied value may differ (a masked
// phone is shown, the full number copied). The value is shown as plain text: it is RU Zadar's or
// the server's, never markup.
class ClickableRippleLabel final : public PlainLabel {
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

  // QLabel's answer, kept for the last few widths asked: a word-wrapped label shapes its whole
  // text anew on every call, and the layouts of a list of cards ask each label several times per
  // pass. The kept answers hold while the text and everything that shapes it stay the same.
  int heightForWidth(int width) const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // What QLabel's height for a width depends on.
  struct TextShape {
    QString text;
    QFont font;
    QMargins margins;
    int frame_width = 0;
    int margin = 0;
    int indent = 0;
    int alignment = 0;
    int format = 0;
    bool word_wrap = false;
    bool operator==(const TextShape& other) const;
  };
  TextShape text_shape() const;

  RippleMixin ripple_;
  mutable TextShape measured_shape_;
  mutable std::array<std::pair<int, int>, 4> measured_heights_{};  // (width, height); width -1: free
  mutable std::size_t next_measure_slot_ = 0;
  QVariant copy_value_;
  QPointer<MinimalToast> toast_ref_;
  std::function<void()> click_action_;
};

// A titled value row of the detail dialogs: an optional dim title above a bold value that copies
// on a click. Both are plain text.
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
