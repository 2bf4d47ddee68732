// Gallery pages of the shared look and the press feedback: type scale, section icons, ripple
// controls, tooltip and toast.
#include "app/config/config.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/widgets.h"
#include "tools/kit_gallery/gallery.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QApplication>
#include <QMouseEvent>
#include <QVariantAnimation>
#include <QTimer>

namespace velkano::gallery {

namespace {

// Puts each page together in two steps. A build function fills the window's content layout with
// widgets, and where rest state is not enough a stage function then drives some of them into
// mid-interaction. The two halves share no pointers: staging finds its widgets again by object
// name and type, so a name changed on one side only makes the lookup come back empty and that
// effect is silently left out. register_basic_pages pairs the halves under a page name and size,
// and leaves the stage empty for pages that are finished once built.
const QString kSample = QStringLiteral("Склад · В пути — 12 345 ₽ … • Выданные");

// Every section glyph and the person glyph, at the navigation size and doubled, and the
// navigation's dim-to-active blend.
class IconSheet final : public QWidget {
 public:
  // The minimum size has to hold the fixed coordinates used in paintEvent: the last column is
  // centred at 50 + 9 * 96 = 914 and its caption ends at 962, while the note at the bottom ends at
  // y = 260.
  explicit IconSheet(QWidget* parent) : QWidget(parent) { setMinimumSize(1000, 330); }

 protected:
  void paintEvent(QPaintEvent*) override {
    static const char* const keys[] = {"qr",        "warehouse", "shipping", "delivered", "reviews",
                                       "analytics", "store",     "history",  "barcode",   "account"};
    const bool dark = ui::current_theme_is_dark();
    // Colours are looked up on every paint instead of being stored, so a repaint after a theme
    // change uses the new palette.
    const QColor ink(ui::palette_color(ui::PaletteRole::text_main, config::CURRENT_THEME()));
    const QColor dim(ui::palette_color(ui::PaletteRole::text_dim, config::CURRENT_THEME()));
    const QColor accent(dark ? "#A78BFA" : "#7C3AED");
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(ui::material_font(QStringLiteral("label_medium")));
    // The bound must equal the number of entries in keys, and the minimum width must grow with it.
    for (int i = 0; i < 10; ++i) {
      // x is the centre of a column. Columns are 96 apart and captions are 96 wide, so
      // neighbouring captions meet without overlapping: the first spans 2 to 98, the second 98 to
      // 194.
      const qreal x = 50 + i * 96;
      const QString key = QString::fromLatin1(keys[i]);
      // Only the person glyph is drawn with the filled flag; the nine section glyphs are drawn
      // without it.
      const bool filled = key == QLatin1String("account");
      ui::draw_nav_icon(p, x, 30, 25, key, filled, ink);
      ui::draw_nav_icon(p, x, 100, 50, key, filled, ink);
      p.setPen(dim);
      p.drawText(QRectF(x - 48, 140, 96, 20), Qt::AlignCenter, key);
      for (int step = 0; step < 3; ++step) {
        // Dividing by 2.0 keeps the blend fractional, giving 0, 0.5 and 1; integer division would
        // give 0, 0 and 1 and lose the middle tone. The 28 px step leaves 3 px between glyphs of
        // size 25.
        ui::draw_nav_icon(p, x - 28 + step * 28, 200, 25, key, filled, ui::_blend(dim, accent, step / 2.0));
      }
      // The box the glyph must stay inside.
      p.setPen(QPen(dim, 1, Qt::DotLine));
      // With no brush the box is only an outline, so it can be drawn over the large glyph without
      // hiding it. It is centred on (x, 100), the same point that glyph was given.
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(x - 25, 75, 50, 50));
    }
    p.setPen(dim);
    p.drawText(QRectF(0, 240, width(), 20), Qt::AlignLeft,
               QStringLiteral("25 px и 50 px; ряд ниже — переход цвета 0 / 0,5 / 1"));
  }
};

// Each role name serves both as the key for material_font and as the start of the label's text, so
// a row always names the font it is set in. The closing stretch takes the spare height and keeps
// the rows packed at the top.
void build_type(GalleryWindow& w) {
  auto* layout = w.content();
  layout->addWidget(section_title(QStringLiteral("Шрифт Roboto: шкала начертаний"), w.central_widget()));
  // The display roles do not fit one line of this page.
  for (const char* name :
       {"display_small", "headline_large", "headline_medium", "headline_small", "title_large", "title_medium",
        "title_small", "label_large", "label_medium", "label_small", "body_large", "body_medium", "body_small"}) {
    const QString role = QString::fromLatin1(name);
    auto* label = new QLabel(role + QStringLiteral("  ") + kSample, w.central_widget());
    label->setFont(ui::material_font(role));
    layout->addWidget(label);
  }
  auto* glyphs = new QLabel(QStringLiteral("Символы из запасного шрифта: ⟳ обновить   ✕ закрыть   – свернуть"),
                            w.central_widget());
  glyphs->setFont(ui::material_font(QStringLiteral("title_medium")));
  layout->addWidget(glyphs);
  auto* header = new QLabel(QStringLiteral("Печать ячеек"), w.central_widget());
  // Unlike the rows above, this label gets no font here, only an object name, so any special look
  // has to come from styling applied elsewhere.
  header->setObjectName(QStringLiteral("title_label"));
  layout->addWidget(header);
  layout->addStretch();
}

void build_icons(GalleryWindow& w) {
  w.content()->addWidget(section_title(QStringLiteral("Значки разделов"), w.central_widget()));
  w.content()->addWidget(new IconSheet(w.central_widget()));
  w.content()->addStretch();
}

// Lays out the page as a row of buttons above a second row with the menu, the check boxes with the
// copy rows, and the table. Widgets that stage_controls must find again get an object name; the
// others stay as they are built here.
void build_controls(GalleryWindow& w) {
  QWidget* c = w.central_widget();
  auto* layout = w.content();
  layout->addWidget(section_title(QStringLiteral("Кнопки с волной"), c));
  auto* buttons = new QHBoxLayout();
  for (const QString& text : {QStringLiteral("Печать"), QStringLiteral("Удержание…"), QStringLiteral("Отмена")}) {
    auto* b = new ui::RippleButton(text, c);
    b->setFixedHeight(40);
    // All three buttons carry the same name because stage_controls fetches them as one list and
    // picks them by position.
    b->setObjectName(QStringLiteral("gallery_button"));
    buttons->addWidget(b);
  }
  buttons->addStretch();
  layout->addLayout(buttons);

  auto* row = new QHBoxLayout();
  auto* menu = new QFrame(c);
  menu->setObjectName(QStringLiteral("MenuContainer"));
  auto* menu_layout = new QVBoxLayout(menu);
  menu_layout->setContentsMargins(6, 6, 6, 6);
  menu_layout->setSpacing(2);
  // rows and labels are parallel arrays joined by index, so an entry added to one needs its
  // partner in the other and a new loop bound. The ids and shortcuts are plain ASCII and go
  // through fromLatin1, while the Cyrillic labels need fromUtf8.
  const std::pair<const char*, const char*> rows[] = {{"undo", "Ctrl+Z"},  {"cut", "Ctrl+X"}, {"copy", "Ctrl+C"},
                                                      {"paste", "Ctrl+V"}, {"clear", ""},     {"select_all", "Ctrl+A"}};
  const char* labels[] = {"Отменить", "Вырезать", "Копировать", "Вставить", "Удалить", "Выделить всё"};
  for (int i = 0; i < 6; ++i) {
    auto* item = new ui::ContextMenuButton(QString::fromUtf8(labels[i]), QString::fromLatin1(rows[i].first),
                                           QString::fromLatin1(rows[i].second), menu);
    item->setObjectName(QStringLiteral("menu_row_%1").arg(i));
    // Only row 0, the undo entry, is disabled, which puts a disabled row next to enabled ones.
    item->setEnabled(i != 0);
    menu_layout->addWidget(item);
  }
  row->addWidget(menu);

  auto* boxes = new QVBoxLayout();
  auto* off = new ui::MaterialSelectionCheckBox(QStringLiteral("Возвраты поставщику"), c);
  auto* on = new ui::MaterialSelectionCheckBox(QStringLiteral("Дорогие товары"), c);
  on->set_checked_state(true);
  auto* disabled = new ui::MaterialSelectionCheckBox(QStringLiteral("Недоступно (включено)"), c);
  disabled->set_checked_state(true);
  disabled->setEnabled(false);
  auto* moving = new ui::MaterialSelectionCheckBox(QStringLiteral("В движении"), c);
  moving->setObjectName(QStringLiteral("moving_box"));
  for (auto* box : {off, on, disabled, moving}) boxes->addWidget(box);
  // The text on display and the value passed after it are separate arguments: here a masked phone
  // number against the full one, and in the row below a formatted sum against the bare number
  // 1234.
  auto* copy = new ui::CopyRippleItem(QStringLiteral("Телефон"), QStringLiteral("+799*****1234"),
                                      QStringLiteral("+79991231234"), nullptr, c);
  copy->setObjectName(QStringLiteral("copy_row"));
  boxes->addWidget(copy);
  boxes->addWidget(new ui::CopyRippleItem(QString(), QStringLiteral("Сумма: 1 234 ₽"), 1234, nullptr, c));
  boxes->addStretch();
  row->addLayout(boxes);

  auto* table = new ui::RippledTableView(c);
  table->setObjectName(QStringLiteral("gallery_table"));
  // The table is made the model's parent because setModel does not take ownership; this way the
  // model is deleted together with the table.
  auto* model = new QStandardItemModel(5, 3, table);
  model->setHorizontalHeaderLabels({QStringLiteral("Ячейка"), QStringLiteral("Клиент"), QStringLiteral("Сумма")});
  for (int r = 0; r < 5; ++r) {
    model->setItem(r, 0, new QStandardItem(QString::number(100 + r * 7)));
    model->setItem(r, 1, new QStandardItem(QStringLiteral("Клиент %1").arg(r + 1)));
    model->setItem(r, 2, new QStandardItem(QStringLiteral("%1 ₽").arg((r + 1) * 1250)));
  }
  table->setModel(model);
  table->verticalHeader()->hide();
  table->setAlternatingRowColors(true);
  table->setFixedSize(380, 260);
  row->addWidget(table);
  layout->addLayout(row);
  layout->addStretch();
}

void stage_controls(GalleryWindow& w) {
  // Presses held and released at different times, so the shot shows ripples mid-way.
  const auto buttons = w.findChildren<ui::RippleButton*>(QStringLiteral("gallery_button"));
  // The check covers the indexing below. The third button is not pressed and stays at rest beside
  // the other two.
  if (buttons.size() >= 3) {
    press(buttons[0], QPoint(20, 20), true);
    press(buttons[1], QPoint(buttons[1]->width() / 2, 20), false);
  }
  if (auto* row = w.findChild<ui::ContextMenuButton*>(QStringLiteral("menu_row_2"))) press(row, QPoint(60, 20));
  if (auto* box = w.findChild<ui::MaterialSelectionCheckBox*>(QStringLiteral("moving_box"))) {
    press(box, QPoint(20, 20), true);
  }
  // The press is aimed at the value label inside the row, not at the row widget itself.
  if (auto* copy = w.findChild<ui::CopyRippleItem*>(QStringLiteral("copy_row"))) press(copy->val_lbl(), QPoint(30, 14));
  if (auto* table = w.findChild<ui::RippledTableView*>(QStringLiteral("gallery_table"))) {
    // The pointer over row 1, cell (3, 1) held down.
    const QPoint over = table->visualRect(table->model()->index(1, 0)).center();
    // visualRect gives viewport coordinates, so both the global position and the delivery go
    // through the viewport and not the table, whose origin can differ by the header and frame.
    QMouseEvent move(QEvent::MouseMove, QPointF(over), QPointF(table->viewport()->mapToGlobal(over)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event may live on the stack and its effect is
    // in place for the next line.
    QApplication::sendEvent(table->viewport(), &move);
    // Jumping to the full duration puts the hover effect in its final state at once, whatever
    // moment the picture is taken.
    table->hover_animation()->setCurrentTime(table->hover_animation()->duration());
    const QModelIndex cell = table->model()->index(3, 1);
    // The ripple is started directly on the delegate, 30 px left of the cell's centre. No mouse
    // event is sent for it, so the pointer position set above still stands for row 1.
    table->ripple_delegate()->press_ripple(cell, table->visualRect(cell).center() - QPoint(30, 0));
  }
}

void build_feedback(GalleryWindow& w) {
  QWidget* c = w.central_widget();
  w.content()->addWidget(section_title(QStringLiteral("Подсказка и уведомление"), c));
  auto* row = new QHBoxLayout();
  auto* anchor = new ui::RippleButton(QStringLiteral("Кнопка с подсказкой"), c);
  anchor->setObjectName(QStringLiteral("tip_anchor"));
  anchor->setFixedHeight(40);
  row->addWidget(anchor);
  row->addStretch();
  w.content()->addLayout(row);
  w.content()->addStretch();
  // The toast is a child of the window itself and is added to no layout, so it takes no room among
  // the page's rows.
  auto* toast = new ui::MinimalToast(&w);
  toast->setObjectName(QStringLiteral("gallery_toast"));
}

void stage_feedback(GalleryWindow& w) {
  if (auto* anchor = w.findChild<QWidget*>(QStringLiteral("tip_anchor"))) {
    // The tip is given the middle of the button's bottom edge in global coordinates. The button's
    // size is read here, during staging, and not in the build step, where the layout may not have
    // been applied yet.
    ui::MaterialTooltip::instance()->show_tip(QStringLiteral("Обновить данные • ⟳"),
                                              anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height())), 0);
  }
  if (auto* toast = w.findChild<ui::MinimalToast*>(QStringLiteral("gallery_toast"))) {
    toast->show_msg(QStringLiteral(
        "Скопировано: 1 234 ₽ — заказ 5678 и ещё очень длинный хвост"));
  }
}

}  // namespace

void register_basic_pages() {
  register_page({QStringLiteral("type"), QSize(980, 640), false, build_type, {}, 100});
  register_page({QStringLiteral("icons"), QSize(1040, 380), false, build_icons, {}, 100});
  register_page({QStringLiteral("controls"), QSize(1040, 420), false, build_controls, stage_controls, 260});
  register_page({QStringLiteral("feedback"), QSize(700, 380), false, build_feedback, stage_feedback, 500});
}

}  // namespace velkano::gallery
