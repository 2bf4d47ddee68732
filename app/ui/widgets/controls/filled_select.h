#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QVariantAnimation;

namespace velkano::ui {

class MaterialDropdownPopup;

// The kit's select field: a filled rounded field 52 px high with a floating hint, the current
// choice, an underline that grows into an accent line while the list is open and a turning
// chevron. A left click opens the dropdown inside the same window. currentIndexChanged() is
// emitted only for a user pick that changes the choice; every change made in code is silent.
class MaterialFilledComboBox final : public QWidget {
  Q_OBJECT
 public:
  explicit MaterialFilledComboBox(const QString& hint = {}, const QStringList& items = {}, QWidget* parent = nullptr);
  ~MaterialFilledComboBox() override;
  Q_DISABLE_COPY_MOVE(MaterialFilledComboBox)

  void set_items(const QStringList& items, int current_index = 0);
  void setCurrentIndex(int index);
  int currentIndex() const { return current_index_; }
  QString currentText() const;
  QStringList items() const { return items_; }
  QString hint() const { return hint_; }

  void open_popup();
  void close_popup(bool immediate = false);
  void setEnabled(bool enabled);
  void update_style();

  // Called back by the dropdown.
  void _select_index(int index, bool emit_signal);
  void _popup_closed(MaterialDropdownPopup* popup);

  MaterialDropdownPopup* popup() const { return popup_; }
  bool expanded() const { return expanded_; }
  qreal active_progress() const { return active_progress_; }
  qreal arrow_progress() const { return arrow_progress_; }
  qreal float_progress() const { return float_progress_; }
  qreal hover_progress() const { return hover_progress_; }

 signals:
  void currentIndexChanged(int index);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int clamped(int index) const;
  void animate(QVariantAnimation* animation, qreal target, int duration_ms);
  void animate_float();

  QString hint_;
  QStringList items_;
  int current_index_ = -1;
  QPointer<MaterialDropdownPopup> popup_;
  bool expanded_ = false;
  qreal hover_progress_ = 0;
  qreal active_progress_ = 0;
  qreal arrow_progress_ = 0;
  qreal float_progress_ = 0;
  QVariantAnimation* hover_anim_ = nullptr;
  QVariantAnimation* active_anim_ = nullptr;
  QVariantAnimation* arrow_anim_ = nullptr;
  QVariantAnimation* float_anim_ = nullptr;
};

}  // namespace velkano::ui
