// Search of the main window's header: the four fields of the table sections (applied while the
// operator types), the warehouse filters, the status pill of a product-name search, and the width
// of the search row per section.
#include "app/data/models/table_model.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/selection_check_box.h"
#include "app/ui/widgets/views/table_view.h"

#include <QAbstractAnimation>
#include <QLabel>
#include <QLayout>
#include <QPropertyAnimation>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTimer>

namespace velkano::shell {

namespace {

// The table's viewport does not paint for the life of the scope, unless a veiled load already
// holds its painting (then the scope leaves it to that load).
class SuspendedTablePainting final {
 public:
  explicit SuspendedTablePainting(QWidget* viewport, bool active)
      : viewport_(active && viewport->updatesEnabled() ? viewport : nullptr) {
    if (viewport_ != nullptr) viewport_->setUpdatesEnabled(false);
  }
  ~SuspendedTablePainting() {
    if (viewport_ == nullptr) return;
    viewport_->setUpdatesEnabled(true);
    viewport_->update();
  }
  Q_DISABLE_COPY_MOVE(SuspendedTablePainting)

 private:
  QWidget* viewport_;
};

}  // namespace

ui::OutlinedSearchLineEdit* MaterialDesignApp::make_search_field(const QString& hint, int max_digits) {
  auto* field = new ui::OutlinedSearchLineEdit(hint);
  // Digits only, enforced while typing; the name field takes free text.
  if (max_digits > 0) {
    field->setMaxLength(max_digits);
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(max_digits)), field));
  }
  return field;
}

void MaterialDesignApp::connect_search_fields() {
  for (ui::OutlinedSearchLineEdit* field : {header_.search_cell, header_.search_id, header_.search_item_name}) {
    connect(field, &QLineEdit::textChanged, this, [this] { execute_advanced_search(); });
  }
  connect(header_.search_phone, &QLineEdit::textChanged, this, &MaterialDesignApp::execute_phone_search);
  for (ui::MaterialSelectionCheckBox* box : {header_.filter_supplier, header_.filter_expensive}) {
    connect(box, &ui::MaterialSelectionCheckBox::toggled, this, [this] { _apply_warehouse_filters(); });
  }
}

void MaterialDesignApp::clear_search_fields() {
  for (ui::OutlinedSearchLineEdit* field :
       {header_.search_cell, header_.search_id, header_.search_phone, header_.search_item_name}) {
    field->clear();
  }
}

bool MaterialDesignApp::any_search_text() const {
  for (const ui::OutlinedSearchLineEdit* field :
       {header_.search_cell, header_.search_id, header_.search_phone, header_.search_item_name}) {
    if (!field->text().isEmpty()) return true;
  }
  return false;
}

void MaterialDesignApp::dismiss_search_focus() { ui::OutlinedSearchLineEdit::dismiss_all_visual_focus(nullptr, true); }

void MaterialDesignApp::_configure_advanced_search(const QString& key) {
  const bool with_cell = key == QLatin1String(ACTION_WAREHOUSE_BUYERS) || key == QLatin1String(GOODS_NOT_IN_PICKPOINT);
  header_.search_cell->setVisible(with_cell);
  header_.search_id->show();
  header_.search_phone->show();
  header_.search_item_name->show();
  nav_.advanced_search_width = with_cell ? 640 : 490;
}

void MaterialDesignApp::switch_search_mode(int mode) {
  header_.search_stack->setFixedWidth(nav_.advanced_search_width);
  header_.search_stack->setCurrentIndex(mode);
  header_.search_stack->show();
  if (QLayout* layout = header_.advanced_search_row->layout()) layout->activate();
  if (QWidget* row = header_.search_stack->parentWidget(); row != nullptr && row->layout() != nullptr) {
    row->layout()->activate();
  }
}

void MaterialDesignApp::execute_advanced_search() { search_.adv_search_timer->start(); }

void MaterialDesignApp::execute_phone_search(const QString& text) {
  const QString digits = data::HighSpeedTableModel::_normalize_phone_digits(text);
  const QString previous = std::exchange(search_.last_phone_filter_digits, digits);
  // One to three digits filter nothing; a search of the other fields still waiting then runs as
  // it would have.
  if (digits.size() != 4 && previous.size() != 4) return;
  // The search below takes every field's text, so a waiting one has nothing left to do.
  search_.adv_search_timer->stop();
  _apply_advanced_filter();
  // A client not among the rows may have come since the last load: reload in the background;
  // the reload renders with the search applied again.
  if (digits.size() == 4 && table_view_.model->rowCount() == 0 && is_table_section(nav_.current_action)) {
    refresh_data(true, true);
  }
}

void MaterialDesignApp::_apply_advanced_filter(bool suspend_repaints) {
  data::HighSpeedTableModel* model = table_view_.model;
  const int columns_before = model->columnCount();
  {
    const SuspendedTablePainting scope(pages_.table_view->viewport(), suspend_repaints);
    const data::AdvancedSearchStats stats =
        model->apply_advanced_search(header_.search_cell->text(), header_.search_id->text(),
                                     header_.search_phone->text(), header_.search_item_name->text());
    _show_item_search_status(stats);
  }
  if (model->columnCount() != columns_before || table_view_.columns_resized_for != nav_.current_action) {
    table_view_.columns_resized_for.clear();
    _schedule_column_resize();
  }
}

void MaterialDesignApp::_apply_warehouse_filters() {
  if (nav_.current_action != QLatin1String(ACTION_WAREHOUSE_BUYERS)) return;
  search_.warehouse_filter_timer->start();  // both boxes ticked at once give one commit
}

void MaterialDesignApp::_commit_warehouse_filters() {
  if (nav_.current_action != QLatin1String(ACTION_WAREHOUSE_BUYERS)) return;
  {
    const SuspendedTablePainting scope(pages_.table_view->viewport(), true);
    table_view_.model->apply_warehouse_item_filter(header_.filter_supplier->isChecked(),
                                                   header_.filter_expensive->isChecked());
    _apply_advanced_filter(false);
  }
  table_view_.columns_resized_for.clear();
  _schedule_column_resize();
}

void MaterialDesignApp::_show_item_search_status(const data::AdvancedSearchStats& stats) {
  QLabel* pill = header_.search_status_label;
  if (header_.search_item_name->text().trimmed().isEmpty()) {
    pill->hide();
    return;
  }
  QString text;
  if (nav_.current_action == QLatin1String(ACTION_WAREHOUSE_BUYERS)) {
    text = stats.clients == 0 ? QStringLiteral("Совпадений нет")
                              : QStringLiteral("Клиентов: %1  •  Товаров: %2").arg(stats.clients).arg(stats.items);
  } else {
    text = stats.rows == 0 ? QStringLiteral("Совпадений нет") : QStringLiteral("Товаров: %1").arg(stats.rows);
  }
  pill->setText(text);
  pill->show();
  if (auto* anim = pill->findChild<QPropertyAnimation*>(QStringLiteral("search_status_anim"))) {
    anim->stop();
    anim->setStartValue(0.35);
    anim->setEndValue(1.0);
    anim->start();
  }
}

}  // namespace velkano::shell
