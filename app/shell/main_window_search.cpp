// Search row of the main window's header: the four fields of the table sections and the width of
// the row per section.
#include "app/shell/main_window.h"
#include "app/shell/sections.h"

#include "app/ui/widgets/menus/outlined_field.h"

#include <QLayout>
#include <QRegularExpressionValidator>
#include <QStackedWidget>

namespace velkano::shell {

ui::OutlinedSearchLineEdit* MaterialDesignApp::make_search_field(const QString& hint, int max_digits) {
  auto* field = new ui::OutlinedSearchLineEdit(hint);
  // Digits only, enforced while typing; the name field takes free text.
  if (max_digits > 0) {
    field->setMaxLength(max_digits);
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,%1}").arg(max_digits)), field));
  }
  return field;
}

void MaterialDesignApp::clear_search_fields() {
  for (ui::OutlinedSearchLineEdit* field :
       {header_.search_cell, header_.search_id, header_.search_phone, header_.search_item_name}) {
    field->clear();
  }
}

void MaterialDesignApp::dismiss_search_focus() { ui::OutlinedSearchLineEdit::dismiss_all_visual_focus(nullptr, true); }

void MaterialDesignApp::_configure_advanced_search(const QString& key) {
  const bool with_cell =
      key == QLatin1String(ACTION_WAREHOUSE_BUYERS) || key == QLatin1String(GOODS_NOT_IN_PICKPOINT);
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

}  // namespace velkano::shell
