// Gallery pages of the inputs: outlined fields at rest, focused and filled with their context
// menu, toggles, filled selects closed and open both ways, and the agreement viewer at its top
// and at its end.
#include "app/ui/dialogs/user_agreement.h"
#include "app/ui/widgets/widgets.h"
#include "tools/kit_gallery/gallery.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>

namespace velkano::gallery {

namespace {

// Fills the pages with inputs in their initial state, then has stage functions find them by object
// name and type, text, check, disable or open them. A widget whose name is not found is skipped
// without an error, so names in the build and stage halves must match. Popups and menus that
// depend on on-screen positions are opened in staging, not while building. The agreement pages
// have no build step at all: their whole content is a dialog opened from a queued callback, since
// its exec() returns only when it closes.
QLabel* caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QStringLiteral("font-size: 12px;"));
  return label;
}

void build_fields(GalleryWindow& w) {
  QWidget* c = w.central_widget();
  w.content()->addWidget(section_title(QStringLiteral("Поля ввода"), c));
  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(18);
  // names and hints are joined by index and must stay the same length as the loop bound. The names
  // are the keys stage_fields uses to find each field.
  const char* names[] = {"field_rest", "field_focus", "field_filled", "field_menu"};
  const char* hints[] = {"Поиск по ячейке", "ID клиента", "Последние 4 цифры телефона", "Название товара"};
  for (int i = 0; i < 4; ++i) {
    auto* field = new ui::OutlinedSearchLineEdit(QString::fromUtf8(hints[i]), c);
    field->setObjectName(QString::fromLatin1(names[i]));
    field->setFixedWidth(300);
    // Fills a grid of two columns row by row: field 2, for example, lands in row 1, column 0.
    grid->addWidget(field, i / 2, i % 2);
  }
  w.content()->addLayout(grid);

  w.content()->addWidget(section_title(QStringLiteral("Переключатели"), c));
  auto* toggles = new QHBoxLayout();
  toggles->setSpacing(24);
  const std::pair<const char*, const char*> states[] = {{"toggle_off", "выкл."},
                                                        {"toggle_on", "вкл."},
                                                        {"toggle_disabled_off", "недоступен"},
                                                        {"toggle_disabled_on", "недоступен, вкл."}};
  // Every toggle is created alike here, whatever its caption says; the checked and disabled states
  // are applied later in stage_fields. toggle_off needs no staging and stays as created.
  for (const auto& [name, label] : states) {
    auto* column = new QVBoxLayout();
    auto* toggle = new ui::MaterialToggle(c);
    toggle->setObjectName(QString::fromLatin1(name));
    column->addWidget(toggle, 0, Qt::AlignHCenter);
    column->addWidget(caption(QString::fromUtf8(label), c), 0, Qt::AlignHCenter);
    toggles->addLayout(column);
  }
  toggles->addStretch();
  w.content()->addLayout(toggles);
  w.content()->addStretch();
}

void stage_fields(GalleryWindow& w) {
  if (auto* filled = w.findChild<ui::OutlinedSearchLineEdit*>(QStringLiteral("field_filled")))
    filled->setText(QStringLiteral("1234"));
  if (auto* menu_field = w.findChild<ui::OutlinedSearchLineEdit*>(QStringLiteral("field_menu"))) {
    menu_field->setText(QStringLiteral("Кроссовки «Бег» — 2 990 ₽"));
    // The nine selected characters are exactly the first word of the text, so the field already
    // has a selection when its context menu is built.
    menu_field->setSelection(0, 9);
  }
  if (auto* on = w.findChild<ui::MaterialToggle*>(QStringLiteral("toggle_on"))) on->setChecked(true);
  if (auto* off = w.findChild<ui::MaterialToggle*>(QStringLiteral("toggle_disabled_off"))) off->setEnabled(false);
  if (auto* on = w.findChild<ui::MaterialToggle*>(QStringLiteral("toggle_disabled_on"))) {
    on->setChecked(true);
    on->setEnabled(false);
  }
  // Focus is given after the other fields have their texts. field_rest is not touched by this
  // function, so it shows the field empty.
  if (auto* focus = w.findChild<ui::OutlinedSearchLineEdit*>(QStringLiteral("field_focus"))) {
    focus->setFocus(Qt::MouseFocusReason);
    focus->setText(QStringLiteral("482"));
  }
  // The menu is opened from a queued callback, after the rest of the staging has run. The field is
  // looked up again inside it instead of being captured, so a field that is gone by then is simply
  // skipped.
  later(300, [&w] {
    if (auto* menu_field = w.findChild<ui::OutlinedSearchLineEdit*>(QStringLiteral("field_menu"))) {
      ui::CustomContextMenu* menu = menu_field->build_context_menu();
      // The point (120, 30) lies in the field's own coordinates and is turned into a global one
      // for the menu.
      menu->show_animated(menu_field->mapToGlobal(QPoint(120, 30)));
    }
  });
}

void build_selects(GalleryWindow& w) {
  QWidget* c = w.central_widget();
  w.content()->addWidget(section_title(QStringLiteral("Выбор из списка"), c));
  const QStringList printers{QStringLiteral("XPrinter XP-365B"), QStringLiteral("Microsoft Print to PDF"),
                             QStringLiteral("Godex G500"),
                             QStringLiteral("HP LaserJet Pro M404dn с очень длинным именем устройства")};
  const QStringList sizes{QStringLiteral("58 × 40 мм"),  QStringLiteral("58 × 30 мм"),   QStringLiteral("40 × 30 мм"),
                          QStringLiteral("75 × 120 мм"), QStringLiteral("100 × 150 мм"), QStringLiteral("43 × 25 мм"),
                          QStringLiteral("Свой размер…")};
  auto* row = new QHBoxLayout();
  auto* closed = new ui::MaterialFilledComboBox(QStringLiteral("Принтер"), printers, c);
  // Index 3 is the longest printer name, so the closed box has to fit it into a width of 280.
  closed->setCurrentIndex(3);
  closed->setFixedWidth(280);
  auto* empty = new ui::MaterialFilledComboBox(QStringLiteral("Пустой список"), {}, c);
  empty->setFixedWidth(240);
  auto* down = new ui::MaterialFilledComboBox(QStringLiteral("Размер этикетки"), sizes, c);
  down->setObjectName(QStringLiteral("select_down"));
  down->setFixedWidth(280);
  row->addWidget(closed);
  row->addWidget(empty);
  row->addWidget(down);
  row->addStretch();
  w.content()->addLayout(row);
  // This stretch sits between the two rows and pushes the second one to the bottom of the page. It
  // leaves free space below select_down and above select_up, which lets their lists open in
  // opposite directions.
  w.content()->addStretch();
  auto* bottom = new QHBoxLayout();
  auto* disabled = new ui::MaterialFilledComboBox(QStringLiteral("Недоступно"), printers, c);
  disabled->setEnabled(false);
  disabled->setFixedWidth(280);
  auto* up = new ui::MaterialFilledComboBox(QStringLiteral("Масштаб интерфейса"),
                                            {QStringLiteral("90%"), QStringLiteral("100%"), QStringLiteral("110%"),
                                             QStringLiteral("125%"), QStringLiteral("150%")},
                                            c);
  up->setObjectName(QStringLiteral("select_up"));
  up->setCurrentIndex(1);
  up->setFixedWidth(280);
  bottom->addWidget(disabled);
  bottom->addWidget(up);
  bottom->addStretch();
  w.content()->addLayout(bottom);
}

void stage_selects(GalleryWindow& w) {
  if (auto* down = w.findChild<ui::MaterialFilledComboBox*>(QStringLiteral("select_down"))) {
    // The index is set before the popup opens, so the list comes up with its third entry, 40 × 30,
    // already current.
    down->setCurrentIndex(2);
    down->open_popup();
  }
  if (auto* up = w.findChild<ui::MaterialFilledComboBox*>(QStringLiteral("select_up"))) up->open_popup();
}

// Returns a stage function that opens the agreement viewer. The flag is captured by value, since
// the returned function runs after this call has ended.
std::function<void(GalleryWindow&)> stage_agreement(bool at_end) {
  return [at_end](GalleryWindow& w) {
    later(0, [&w, at_end] {
      ui::UserAgreementDialog viewer(&w);
      if (at_end) {
        // The scroll is queued before exec() and runs while the viewer is open. The bar's maximum
        // is read only then, because it depends on how the text is laid out in the viewer; read
        // too early, it could be 0 and the page would stay at the top.
        later(300, [&viewer] {
          QScrollBar* bar = viewer.document()->verticalScrollBar();
          bar->setValue(bar->maximum());
        });
      }
      viewer.exec();
    });
  };
}

}  // namespace

void register_input_pages() {
  register_page({QStringLiteral("fields"), QSize(760, 420), false, build_fields, stage_fields, 700});
  register_page({QStringLiteral("selects"), QSize(980, 520), false, build_selects, stage_selects, 400});
  // Both agreement pages pass an empty build function and differ only in the flag given to
  // stage_agreement, which is called here once per page to make the function that is stored.
  register_page({QStringLiteral("agreement-top"), QSize(1280, 800), true, {}, stage_agreement(false), 600});
  register_page({QStringLiteral("agreement-end"), QSize(1280, 800), true, {}, stage_agreement(true), 900});
}

}  // namespace velkano::gallery
