#pragma once

#include "app/ui/widgets/ripple/ripple_engine.h"

#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QStringList>
#include <QWidget>

#include <tuple>
#include <vector>

class QPropertyAnimation;
class QScrollArea;
class QVariantAnimation;

namespace velkano::ui {

class MaterialFilledComboBox;

// One row of the dropdown: a flat 40 px button with a hover tint, a tint for the highlighted row
// and the press ripple.
class MaterialDropdownItem final : public QPushButton {
  Q_OBJECT
 public:
  MaterialDropdownItem(const QString& text, int index, bool selected = false, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(MaterialDropdownItem)

  int index() const { return index_; }
  bool selected() const { return selected_; }
  void set_selected(bool selected);
  // Reads the theme's tints and ink; the popup's update_style() calls it.
  void update_style();
  qreal hover() const { return hover_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  RippleMixin ripple_;
  int index_;
  bool selected_;
  qreal hover_ = 0;
  QVariantAnimation* hover_anim_ = nullptr;
  bool ripple_press_armed_ = false;
  QColor hover_tint_, selected_tint_, ink_;
};

// The list a filled select opens: an opaque child widget of a host inside the select's own window
// (a card dialog's overlay), kept inside given bounds, attached to the field's underline and
// opening downward or upward. It unrolls through its widget mask (no graphics effect: the host
// lies in a translucent frameless window), takes the keyboard and outside presses of the whole
// application while it is open, reports a pick to its field, rolls back and deletes itself.
// Thread rule: interface thread only.
class MaterialDropdownPopup final : public QWidget {
  Q_OBJECT
  Q_PROPERTY(qreal revealProgress READ reveal_progress WRITE _set_reveal_progress)
 public:
  static constexpr int ROW_HEIGHT = 40;
  static constexpr int MAX_VISIBLE_ROWS = 6;

  MaterialDropdownPopup(MaterialFilledComboBox* owner, QWidget* host, const QStringList& items, int current_index,
                        const QRect& bounds = {});
  Q_DISABLE_COPY_MOVE(MaterialDropdownPopup)

  void open_animated();
  void close_animated();
  void update_style();

  qreal reveal_progress() const { return reveal_progress_; }
  void _set_reveal_progress(qreal value);
  bool opens_upward() const { return opens_upward_; }
  bool closing() const { return closing_; }
  int current_index() const { return current_index_; }
  QRect target_geometry() const { return target_geometry_; }
  QScrollArea* scroll_area() const { return scroll_; }
  const std::vector<MaterialDropdownItem*>& rows() const { return rows_; }
  // Where the popup goes in host coordinates; decides the direction.
  QRect _calculate_target_geometry();
  // Removes the application-wide filter (the owner's immediate close).
  void detach_filter();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void item_clicked(int index);
  void commit_selection(int index);
  void position_selected_item();
  void mark_rows();
  void finish_close();
  QPolygon outer_edge_outline(int w, int h) const;

  QPointer<MaterialFilledComboBox> owner_;
  QPointer<QWidget> host_;
  QStringList items_;
  int current_index_ = -1;
  bool closing_ = false;
  QPointer<QPropertyAnimation> open_anim_;
  QPointer<QPropertyAnimation> close_anim_;
  QRect target_geometry_;
  bool opens_upward_ = false;
  qreal reveal_progress_ = 1;
  QRect bounds_;
  QColor background_;
  QRegion rounded_region_;
  std::tuple<int, int, bool> rounded_region_key_{-1, -1, false};
  bool filter_installed_ = false;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  std::vector<MaterialDropdownItem*> rows_;
};

}  // namespace velkano::ui
