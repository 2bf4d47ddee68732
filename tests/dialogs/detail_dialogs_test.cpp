// The five detail dialogs over a stand-in window: titles, sizes, the rows each shows and copies
// for present and missing values, the issued total, the product card's pieces and its failure,
// and the product name's popup.
#include "app/config/config.h"
#include "app/features/reviews/review_details_dialog.h"
#include "app/features/shared/dialogs/item_action_popup.h"
#include "app/shell/dialogs/detail_dialogs.h"
#include "app/shell/dialogs/product_details_dialog.h"
#include "app/ui/widgets/images/product_image_widget.h"
#include "app/ui/widgets/ripple/copy_item.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/titlebar/title_bar.h"
#include "tests/dialogs/dialog_window.h"

#include <QClipboard>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace velkano::shell {
namespace {

using test_support::DialogHostWindow;
using test_support::run_open;
using test_support::wait_until;

// The two texts are kept apart because a row may copy something other than it shows, such as the
// full number behind a masked phone.
struct Row {
  QString shown;
  QString copied;
};

// The copy row titled `title` inside `root`; a row without title is found by an empty title.
std::optional<Row> row_titled(const QWidget* root, const QString& title) {
  // The search goes through all levels below `root` and returns the first match, so a title that
  // occurs in several cards must be looked up within one card, not in the whole dialog.
  for (const ui::CopyRippleItem* item : root->findChildren<ui::CopyRippleItem*>()) {
    const QString own = item->title_label() != nullptr ? item->title_label()->text() : QString();
    if (own == title) return Row{item->val_lbl()->text(), item->val_lbl()->copy_value().toString()};
  }
  // An absent row is a valid answer: the quantity test relies on it to tell "no row" from a row
  // with empty text.
  return std::nullopt;
}

// Returns the cards in layout order, top down, so an index matches the position of the item passed
// to the dialog. The builder's reserve is a widget in the same layout and is left out by its
// object name; the stretch has no widget and drops out by itself.
std::vector<QWidget*> cards_of(const DetailListDialog& dialog) {
  std::vector<QWidget*> out;
  QVBoxLayout* list = dialog.list_layout();
  for (int i = 0; i < list->count(); ++i) {
    if (QWidget* w = list->itemAt(i)->widget(); w != nullptr && w->objectName() != "deferred_cards_reserve") {
      out.push_back(w);
    }
  }
  return out;
}

// Both halves are needed: the builder can finish while the loading indicator still stays for its
// minimum time, and until then the list is not shown.
bool list_revealed(const DetailListDialog& d) { return d.card_builder().finished() && !d.loading_content(); }

// The texts hold Cyrillic letters and the ruble sign, so they are decoded as UTF-8. Fields not
// named here keep their defaults.
data::WarehouseItem warehouse_item(const char* name, const char* shk, const char* price, const char* vendor) {
  data::WarehouseItem item;
  item.name = QString::fromUtf8(name);
  item.shk = QString::fromUtf8(shk);
  item.price = QString::fromUtf8(price);
  item.vendor_code = QString::fromUtf8(vendor);
  return item;
}

// The parameter is the theme name, and each test below runs once for every theme listed at the end
// of the file. Dialogs made inside a test body are destroyed before the fixture's window, which is
// their parent.
class DetailDialogs : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    config::set_current_theme(QString::fromLatin1(GetParam()));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  DialogHostWindow window;
};

TEST_P(DetailDialogs, TitlesAndCardSizes) {
  struct Case {
    // Dialogs cannot be copied into a table, so each row holds a factory. The dialog is made
    // inside the loop, and only one exists at a time.
    std::function<ui::AnimatedDialog*()> make;
    QString title;
    QSize size;
  };
  ui::MinimalToast* toast = window.toast;
  const Case cases[] = {
      {[&] { return new reviews::ReviewDetailsDialog(QStringLiteral("Отзыв 1 / 5 · 01.02.2026"), {}, toast, &window); },
       QStringLiteral("Отзыв 1 / 5 · 01.02.2026"),
       {620, 680}},
      {[&] { return new ClientDetailsDialog("A7", "2001", "", "", {}, toast, &window); },
       QStringLiteral("Детали ячейки: A7"),
       {560, 660}},
      {[&] { return new OnWayDetailsDialog("2001", {}, toast, &window); },
       QStringLiteral("Товары в пути — 2001"),
       {520, 520}},
      {[&] { return new PurchasedItemsDialog("2001", {}, toast, &window); },
       QStringLiteral("Выкупленные товары — 2001"),
       {640, 700}},
      {[&] { return new ProductDetailsDialog({}, toast, &window); },
       QStringLiteral("Подробности о товаре"),
       {690, 560}},
  };
  for (const Case& c : cases) {
    // The window is the dialog's parent and would delete it only when the window itself goes. The
    // unique_ptr ends it with each pass, which also takes it off the parent's list of children.
    std::unique_ptr<ui::AnimatedDialog> dialog(c.make());
    EXPECT_EQ(dialog->title_bar()->title_label()->text(), c.title);
    EXPECT_EQ(dialog->container()->size(), c.size) << c.title.toStdString();
    EXPECT_EQ(dialog->pending_callbacks(), 0u) << "nothing is scheduled before exec";
  }
}

TEST_P(DetailDialogs, CellDialogShowsTheClientAndOneCardPerItem) {
  const std::vector<data::WarehouseItem> items = {warehouse_item("Сапоги", "5001", "4 990 ₽", "123456"),
                                                  warehouse_item("Зонт", "5002", "300 ₽", "")};
  struct Case {
    std::optional<QString> qty;
    std::optional<QString> shown_qty;  // no value: no quantity row
  };
  // No quantity means no row. A blank one is replaced by the number of items, here 2. A given one
  // is shown as passed, even though "5" does not match the two items.
  const Case cases[] = {{std::nullopt, std::nullopt},
                        {QStringLiteral("  "), QStringLiteral("2")},
                        {QStringLiteral("5"), QStringLiteral("5")}};
  for (const Case& c : cases) {
    ClientDetailsDialog dialog("7", "2001", "+79991234567", "5 290 ₽", items, window.toast, &window, c.qty);
    const QWidget* header = dialog.header_card();
    EXPECT_EQ(row_titled(header, "ID Клиента:")->copied, QStringLiteral("2001"));
    const Row phone = *row_titled(header, "Телефон:");
    EXPECT_EQ(phone.shown, QStringLiteral("+799****4567"));
    EXPECT_EQ(phone.copied, QStringLiteral("+79991234567")) << "the full phone is copied";
    EXPECT_EQ(row_titled(header, "Общая сумма:")->shown, QStringLiteral("5 290 ₽"));
    const std::optional<Row> qty = row_titled(header, "Количество товаров:");
    // Fatal when only one side has a value, so that the comparison below never reads an empty
    // optional.
    ASSERT_EQ(qty.has_value(), c.shown_qty.has_value());
    if (qty) {
      EXPECT_EQ(qty->shown, *c.shown_qty);
    }
  }

  // Built without the quantity argument. Three characters are too few to mask: the form with four
  // characters at each end would not fit them.
  ClientDetailsDialog dialog("7", "2001", "555", "5 290 ₽", items, window.toast, &window);
  EXPECT_EQ(row_titled(dialog.header_card(), "Телефон:")->shown, QStringLiteral("555")) << "a short phone unmasked";
  EXPECT_EQ(dialog.minimum_loading_ms(), 500);
  // Header rows are readable right after construction, but item cards are built while the dialog
  // runs, so they are checked only once the list is revealed.
  run_open(
      dialog, [&] { return list_revealed(dialog); },
      [&] {
        const std::vector<QWidget*> cards = cards_of(dialog);
        // An ASSERT inside a lambda leaves only that lambda. It guards the indexing below but does
        // not end the test function.
        ASSERT_EQ(cards.size(), 2u);
        EXPECT_EQ(cards[0]->height(), 132);
        const Row shk_price = *row_titled(cards[0], "ШК | Цена:");
        // One row carries two values with a separator between them, and its copy value has to be
        // set apart from its text.
        EXPECT_EQ(shk_price.shown, QStringLiteral("5001   |   4 990 ₽"));
        EXPECT_EQ(shk_price.copied, QStringLiteral("5001")) << "the shk alone is copied";
        // The product name stands in a row without a title label, which is why it is looked up by
        // an empty title.
        EXPECT_EQ(row_titled(cards[0], "")->shown, QStringLiteral("Сапоги"));
        ASSERT_EQ(cards[1]->findChildren<ui::ProductImageWidget*>().size(), 1u);
        EXPECT_EQ(cards[1]->findChildren<ui::ProductImageWidget*>()[0]->size(), QSize(88, 112));
      });
}

TEST_P(DetailDialogs, IssuedGoodsTotalTheirValuesAndNameMissingFields) {
  // The price text and the numeric value differ on purpose: a total of 1 000 would reveal that the
  // text had been summed.
  data::BoughtItem full;
  full.name = "Плащ";
  full.shk = "7001";
  full.price = "1 000 ₽";  // the shown text is not what is summed
  full.price_value = 1234.5;
  full.date = "01.02.2026 10:00";
  full.status = "Получен клиентом";
  data::BoughtItem bare;  // no field at all, no price_value
  data::BoughtItem second;
  second.name = "Шарф";
  second.price_value = 2000;
  // 1234.5 + 2000 = 3234.5, shown as 3 234: the half ruble is not rounded up. The item without a
  // value adds nothing and does not spoil the sum.
  EXPECT_EQ(PurchasedItemsDialog::issued_total({full, bare, second}), QStringLiteral("3 234 ₽"));
  EXPECT_EQ(PurchasedItemsDialog::issued_total({}), QStringLiteral("0 ₽"));

  PurchasedItemsDialog dialog("2001", {full, bare}, window.toast, &window);
  EXPECT_EQ(row_titled(dialog.header_card(), "Товаров:")->shown, QStringLiteral("2"));
  // Only the first two items are passed here, so the total is 1234.5, again shown without its
  // half. The count above still includes the item that has no value.
  EXPECT_EQ(row_titled(dialog.header_card(), "Общая сумма:")->shown, QStringLiteral("1 234 ₽"));
  run_open(
      dialog, [&] { return list_revealed(dialog); },
      [&] {
        const std::vector<QWidget*> cards = cards_of(dialog);
        ASSERT_EQ(cards.size(), 2u);
        EXPECT_EQ(cards[0]->height(), 220);
        struct Expect {
          int card;
          const char* title;
          const char* shown;
          const char* copied;
        };
        // The second card shows what stands in for missing fields. Those placeholders copy an
        // empty text, so "Дата неизвестна" never reaches the clipboard as if it were a date. The
        // name is the exception and copies its placeholder.
        const Expect rows[] = {
            {0, "", "Плащ", "Плащ"},
            {0, "ШК | Цена:", "7001   |   1 000 ₽", "7001"},
            {0, "Дата выдачи:", "01.02.2026 10:00", "01.02.2026 10:00"},
            {0, "Статус:", "Получен клиентом", "Получен клиентом"},
            {1, "", "Неизвестный товар", "Неизвестный товар"},
            {1, "ШК | Цена:", "Нет ШК   |   0 ₽", ""},
            {1, "Дата выдачи:", "Дата неизвестна", ""},
            {1, "Статус:", "—", ""},
        };
        for (const Expect& e : rows) {
          // The lookup stays within one card, since both cards have rows with the same titles.
          const std::optional<Row> row =
              row_titled(cards[static_cast<std::size_t>(e.card)], QString::fromUtf8(e.title));
          // Names the title in the output and stops before the empty optional would be read.
          ASSERT_TRUE(row) << e.title;
          EXPECT_EQ(row->shown, QString::fromUtf8(e.shown)) << e.title;
          EXPECT_EQ(row->copied, QString::fromUtf8(e.copied)) << e.title;
        }
      });
}

TEST_P(DetailDialogs, OnWayDialogCountsItsGoods) {
  // The same item is passed three times: the dialog has to count and show entries, not distinct
  // goods.
  data::OnWayItem item{QStringLiteral("Плащ"), QStringLiteral("5 000 ₽"), QStringLiteral("123")};
  OnWayDetailsDialog dialog("2003", {item, item, item}, window.toast, &window);
  EXPECT_EQ(row_titled(dialog.header_card(), "Товаров в пути:")->shown, QStringLiteral("3"));
  run_open(
      dialog, [&] { return list_revealed(dialog); },
      [&] {
        ASSERT_EQ(cards_of(dialog).size(), 3u);
        // Index 2 is the last card, so this also shows that the final item was filled in and not
        // only counted.
        EXPECT_EQ(row_titled(cards_of(dialog)[2], "Цена:")->copied, QStringLiteral("5 000 ₽"));
      });
}

TEST_P(DetailDialogs, ReviewSectionsShowEveryValueOrWhatWasNotPassed) {
  // Each section becomes one card, in the order given.
  std::vector<reviews::ReviewSection> sections(2);
  sections[0].title = "Оценка";
  // Zero is a real value and must show as "0". An empty string and an invalid QVariant both count
  // as not passed, so a check for "falsy" values would wrongly hide the zero.
  sections[0].rows = {{QStringLiteral("Звёзды"), QVariant(0)},
                      {QStringLiteral("Текст"), QVariant(QString())},
                      {QStringLiteral("Дата"), QVariant()}};
  sections[1].title = "Товар";
  sections[1].rows = {{QStringLiteral("Артикул"), QVariant(QStringLiteral("123"))}};
  reviews::ReviewDetailsDialog dialog("Отзыв", sections, window.toast, &window);
  // With no minimum loading time the list may be revealed as soon as it is built, unlike the cell
  // dialog, which asks for 500 ms.
  EXPECT_EQ(dialog.minimum_loading_ms(), 0);
  EXPECT_EQ(dialog.header_card(), nullptr) << "no header";
  run_open(
      dialog, [&] { return list_revealed(dialog); },
      [&] {
        const std::vector<QWidget*> cards = cards_of(dialog);
        ASSERT_EQ(cards.size(), 2u);
        EXPECT_EQ(row_titled(cards[0], "Звёзды")->shown, QStringLiteral("0"));
        EXPECT_EQ(row_titled(cards[0], "Текст")->shown, QStringLiteral("WB не передал"));
        // Here the placeholder is also what gets copied, unlike the issued goods, whose missing
        // fields copy an empty text.
        EXPECT_EQ(row_titled(cards[0], "Дата")->copied, QStringLiteral("WB не передал"));
        EXPECT_EQ(row_titled(cards[1], "Артикул")->shown, QStringLiteral("123"));
        EXPECT_TRUE(cards[0]->findChildren<ui::ProductImageWidget*>().empty()) << "text only";
      });
}

// The base product for the tests below, which copy it and change single fields. The name and the
// article carry blanks at both ends so that trimming shows in the results.
data::ProductMeta issued_product() {
  data::ProductMeta p;
  p.name = "  Плащ дождевой  ";
  p.price = "5 000 ₽";
  p.shk = "7001";
  p.vendor_code = " 123456789 ";
  p.client_id = "2001";
  p.phone = "+79991234567";
  p.source = QString::fromLatin1(data::GOODS_NOT_IN_PICKPOINT);
  p.date = "01.02.2026 10:00";
  p.cell = "15";
  p.status = "Получен клиентом";
  p.payment = "Оплачен";  // belongs to the other section
  return p;
}

TEST_P(DetailDialogs, ProductFieldsFollowTheSectionAndLeaveOutWhatIsMissing) {
  using Labels = std::vector<QString>;
  // Reduces the fields to their labels, so one comparison checks which fields appear and in what
  // order. shown_fields is static and needs no dialog.
  const auto labels = [](const data::ProductMeta& p) {
    Labels out;
    for (const auto& f : ProductDetailsDialog::shown_fields(p)) out.push_back(f.label);
    return out;
  };
  // The payment is set in the product but must not appear, because `source` decides which fields
  // belong to the section.
  EXPECT_EQ(labels(issued_product()),
            (Labels{"Цена:", "ШК:", "Артикул:", "Дата выдачи:", "Ячейка:", "Статус:", "ID клиента:", "Телефон:"}));
  data::ProductMeta on_way = issued_product();
  on_way.source = QString::fromLatin1(data::GOODS_ON_WAY);
  // The same data under the other source: date, cell, status and phone drop out although they are
  // filled in, and the payment takes its place after the article.
  EXPECT_EQ(labels(on_way), (Labels{"Цена:", "ШК:", "Артикул:", "Оплата:", "ID клиента:"}));

  // Four fields are emptied in four different ways: the "no data" text, blanks only, an unset
  // optional and an empty string. All count as missing, so four of the eight labels remain.
  data::ProductMeta sparse = issued_product();
  sparse.shk = "Нет данных";
  sparse.vendor_code = "   ";
  sparse.date.reset();
  sparse.cell = "";
  EXPECT_EQ(labels(sparse), (Labels{"Цена:", "Статус:", "ID клиента:", "Телефон:"}));

  // The indexes follow the label order checked above: 2 is the article and 7 the phone.
  const std::vector<ProductDetailsDialog::Field> fields = ProductDetailsDialog::shown_fields(issued_product());
  EXPECT_EQ(fields[2].shown, QStringLiteral("123456789")) << "blanks stripped";
  EXPECT_EQ(fields[7].shown, QStringLiteral("+799****4567"));
  EXPECT_EQ(fields[7].copied, QStringLiteral("+799****4567")) << "the product dialog copies the masked phone";
}

TEST_P(DetailDialogs, ProductCardIsMadeInPiecesAndOpensTheProductPage) {
  struct Case {
    const char* what;
    data::ProductMeta product;
    int pieces;
    bool open_button;
    QString name;
  };
  // The "no data" price counts as missing like the unset fields, so this product shows no field at
  // all.
  data::ProductMeta empty_fields;
  empty_fields.price = "Нет данных";
  // The second row proves that the card is still completed when nothing is known: five pieces are
  // made, the name falls back to a placeholder, and with no article there is no button to a
  // product page.
  const Case cases[] = {
      {"all eight fields", issued_product(), 14, true, QStringLiteral("Плащ дождевой")},
      {"nothing known", empty_fields, 5, false, QStringLiteral("Неизвестный товар")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The window and its opener serve both rows, so the record is cleared to make the count of one
    // below belong to this dialog alone.
    window.opener.opened.clear();
    ProductDetailsDialog dialog(c.product, window.toast, &window);
    EXPECT_EQ(dialog.piece_count(), c.pieces);
    EXPECT_EQ(dialog.product_card(), nullptr) << "nothing is made before exec";
    // The card is built in steps while the dialog runs, so the getters used in the callback are
    // read only after the last piece is in place and loading has ended.
    run_open(
        dialog, [&] { return dialog.content_built() && !dialog.loading_content(); },
        [&] {
          EXPECT_EQ(dialog.pieces_made(), c.pieces);
          EXPECT_EQ(dialog.name_label()->text(), c.name);
          EXPECT_EQ(dialog.picture()->size(), QSize(170, 224));
          EXPECT_EQ(dialog.open_button() != nullptr, c.open_button);
          const int fields = static_cast<int>(ProductDetailsDialog::shown_fields(c.product).size());
          // One grid entry per shown field: a missing field must not leave an empty cell behind.
          EXPECT_EQ(dialog.field_grid()->count(), fields);
          // Counted two to a row, the fourth field has index 3 and lands in row 3 / 2 = 1, column
          // 3 % 2 = 1. With fewer fields that place would be empty, hence the condition.
          if (fields > 3) {
            EXPECT_NE(dialog.field_grid()->itemAtPosition(1, 1), nullptr) << "the fourth field in row 1";
          }
          if (dialog.open_button() != nullptr) {
            QTest::mouseClick(dialog.open_button(), Qt::LeftButton);
            ASSERT_EQ(window.opener.opened.size(), 1u);
            // The address holds the article without the blanks that surround it in the product.
            EXPECT_EQ(window.opener.opened[0], "https://www.wildberries.ru/catalog/123456789/detail.aspx");
            EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
          }
        });
  }
}

TEST_P(DetailDialogs, AProductCardThatFailsToBuildRejectsTheDialog) {
  ProductDetailsDialog dialog(issued_product(), window.toast, &window);
  // Must be set before exec, since that is when the pieces are made.
  dialog.fail_at_piece_for_testing(4);
  // Nothing here closes the dialog: exec has to return by itself once the building fails, or the
  // test would hang.
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  // Pieces count from zero, so a failure at piece 4 comes after pieces 0 to 3, and the failing one
  // is included in the five.
  EXPECT_EQ(dialog.pieces_made(), 5);
  EXPECT_FALSE(dialog.content_built());
  EXPECT_EQ(dialog.loading_indicator(), nullptr) << "the indicator is gone";
  // A dimmer still held after the failure would leave the window behind it darkened.
  EXPECT_FALSE(dialog.holds_dimmer());
}

TEST_P(DetailDialogs, AProductNameOpensThePopupOnAnyButtonAndNeverCopies) {
  // A known text is put in first, so that a copy made by any of the clicks would show up as a
  // change at the end.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  ClientDetailsDialog dialog("7", "2001", "", "", {warehouse_item("Сапоги", "5001", "1 ₽", "123456")}, window.toast,
                             &window);
  run_open(
      dialog, [&] { return list_revealed(dialog); },
      [&] {
        // The name is the one row without a title label; the titled rows of the card copy on a
        // click and would not open the popup.
        ui::CopyRippleItem* name = nullptr;
        for (auto* row : cards_of(dialog)[0]->findChildren<ui::CopyRippleItem*>()) {
          if (row->title_label() == nullptr) name = row;
        }
        ASSERT_NE(name, nullptr);
        for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
          // Press and release go to the value label itself, the widget under the pointer when a
          // user clicks the name.
          QTest::mousePress(name->val_lbl(), button);
          QTest::mouseRelease(name->val_lbl(), button);
          const auto popups = dialog.findChildren<ItemActionPopup*>();
          // Exactly one popup per click: a second would mean that the press and the release each
          // opened one, or that the popup of the previous button still exists.
          ASSERT_EQ(popups.size(), 1u) << button;
          EXPECT_TRUE(popups[0]->isVisible());
          EXPECT_EQ(popups[0]->heading()->text(), QStringLiteral("Сапоги"));
          ASSERT_NE(popups[0]->open_row(), nullptr);
          popups[0]->close();
          // A deferred deletion normally waits for the event loop, which does not run between
          // passes of this loop. Delivering it here removes the closed popup before the next
          // search for children.
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
      });
}

// Without this line the TEST_P bodies would have no parameter to run with. Every test of the suite
// runs twice, once per theme, so its expected texts and sizes must hold in both.
INSTANTIATE_TEST_SUITE_P(Themes, DetailDialogs, ::testing::Values("dark", "light"));

}  // namespace
}  // namespace velkano::shell
