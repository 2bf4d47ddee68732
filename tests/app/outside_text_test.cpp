// Text the program did not write, through the whole window: RU Zadar's values in the sections,
// their detail dialogs, the statistics and the developer console, the maker's server in the client
// code, the reviews (list, details, its messages, the phone it echoes), the lock and the alerts, a
// stored printer in the settings dialog, an offered version in the update cards, an operator's
// text in a tooltip; and the user agreement's labels. Every value carries markup; each must show
// as typed, and the picture an <img> names must never be read.
#include "app/config/config.h"
#include "app/data/models/table_model.h"
#include "app/data/reviews/reviews_model.h"
#include "app/features/developer/dev_console_page.h"
#include "app/features/reviews/account_switch_dialog.h"
#include "app/features/reviews/review_details_dialog.h"
#include "app/features/reviews/reviews_page.h"
#include "app/features/security/lock_dialog.h"
#include "app/features/settings/print_settings_dialog.h"
#include "app/features/settings/settings_page.h"
#include "app/integrations/backend/codes.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/legal/user_agreement.h"
#include "app/shell/dialogs/client_code_dialog.h"
#include "app/shell/dialogs/detail_factory.h"
#include "app/features/shared/dialogs/item_action_popup.h"
#include "app/shell/main_window.h"
#include "app/services/update_types.h"
#include "app/ui/dialogs/base.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/dialogs/messages_download.h"
#include "app/ui/dialogs/user_agreement.h"
#include "app/ui/widgets/controls/toggle.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/copy_item.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/ripple/selection_check_box.h"
#include "app/ui/widgets/tooltips/tooltip.h"
#include "app/ui/widgets/views/account_fab.h"
#include "tests/reviews/reviews_test_env.h"
#include "tests/reviews/ui_driver.h"
#include "tests/security/lock_driver.h"
#include "tests/support/fixture_db.h"
#include "tests/support/gated_worker_pool.h"
#include "tests/support/https_test_server.h"
#include "tests/support/live_db.h"
#include "tests/support/outside_text.h"
#include "tests/support/recording_shell_opener.h"
#include "tests/support/shown_window.h"
#include "tests/support/wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace velkano::shell {
namespace {

using test_support::FixtureDb;
using test_support::FixtureRow;
using test_support::HttpsTestServer;
using test_support::ScriptedAnswer;
using test_support::shown_literally;
using test_support::wait_until;

QByteArray json_of(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

class OutsideTextWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::pin_time_zone();
    test_support::reset_reviews_environment(server);
    // A printer chosen once, which the system no longer has: the settings dialog lists it as
    // missing.
    config::settings().setValue(QString::fromLatin1(print_settings::PRINTER_SETTINGS_KEY), stored_printer());
    write_point();
    window = std::make_unique<MaterialDesignApp>(
        false, [shared = pool] { return std::make_unique<test_support::GatedWorkerPool>(shared); }, &opener);
    window->mark_session_unlocked();  // the PIN gate has tests of its own
    // The window's own detail dialogs, looked at once their cards are in (each shows the product
    // name), then closed.
    window->set_detail_card_builder([this](const DetailRequest& request) -> ui::AnimatedDialog* {
      ui::AnimatedDialog* dialog = build_detail_dialog(request, window->overlays().toast, window.get());
      look_when_open(dialog, product_name());
      return dialog;
    });
    ASSERT_TRUE(test_support::show_and_open_first_section(*window));
  }
  void TearDown() override {
    window.reset();
    backend::set_process_server_access({});
  }

  // One client whose cell, goods and issued goods carry the values, and a pickup point whose
  // address does.
  void write_point() {
    FixtureDb f(live.live_path());
    test_support::FixtureScale scale;
    scale.goods_in_point = 0;
    scale.goods_on_way = 0;
    scale.clients = 2;
    scale.issued = 4;
    f.populate(scale, 5);
    const QString name = product_name();
    f.insert("goods_in_pick_dudov", {{"cell", values.bold},
                                     {"buyer_sid", QStringLiteral("2001")},
                                     {"price", std::int64_t{4990}},
                                     {"status", QStringLiteral("GOODS_READY")},
                                     {"buyer_id", QStringLiteral("0")},
                                     {"shk", QStringLiteral("7001")},
                                     {"info", test_support::product_json("name", name)}});
    f.insert("buyers", {{"buyer_sid", QStringLiteral("2001")}, {"mobile", QStringLiteral("+79991234567")}});
    f.insert("goods_on_way", {{"item_uid", QStringLiteral("5001")},
                              {"shk", QStringLiteral("5001")},
                              {"buyer_sid", QStringLiteral("2001")},
                              {"info", test_support::product_json("name", name)},
                              {"is_paid", std::int64_t{1}},
                              {"price", std::int64_t{5000}},
                              {"vendor_code", QStringLiteral("123456789")},
                              {"status", QStringLiteral("GOODS_ON_WAY")},
                              {"status_updated", test_support::iso_local(f.now().addDays(-1))}});
    // An issued item: the issue record and the goods row it names.
    f.insert("goods_in_pick_dudov", {{"item_uid", QStringLiteral("9001")},
                                     {"cell", values.bold},
                                     {"buyer_sid", QStringLiteral("2001")},
                                     {"price", std::int64_t{700}},
                                     {"status", QStringLiteral("GOODS_RECIEVED")},
                                     {"buyer_id", QStringLiteral("0")},
                                     {"shk", QStringLiteral("9001")},
                                     {"info", test_support::product_json("name", name)}});
    f.insert("goods_not_in_pickpoint", {{"goods_uid", QStringLiteral("9001")},
                                        {"action_at", test_support::seconds_before(f.now(), 0.5)},
                                        {"status", QStringLiteral("GOODS_RECIEVED")},
                                        {"buyer_sid", QStringLiteral("2001")}});
    f.set_pickpoint(QString::fromUtf8(
        json_of({{"id", 1}, {"external_id", QStringLiteral("777")}, {"name", values.bold + values.entity}})));
  }

  QString product_name() const { return values.img + QStringLiteral(" ") + values.entity; }
  QString stored_printer() const { return values.img + values.bold; }
  // A server's words: without a path, so that no filter of storage details takes them.
  QString words() const { return values.bold + values.entity; }

  // The visible top-level dialog of type T that is not closing, if any.
  template <typename T>
  static T* open_dialog() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      for (T* d : top->findChildren<T*>()) {
        if (d->isVisible() && !d->is_closing()) return d;
      }
      if (auto* d = qobject_cast<T*>(top); d != nullptr && d->isVisible() && !d->is_closing()) return d;
    }
    return nullptr;
  }

  // Checks every window of the program now; `dialog`, when given, is painted first so that
  // anything its labels would load is loaded.
  QStringList look(QWidget* dialog = nullptr) {
    if (dialog != nullptr) dialog->grab();
    window->grab();
    return test_support::expect_every_label_plain(values);
  }
  // Looks at `dialog` once it shows `expected` as text of one of its labels (or after a generous
  // wait, when the check then fails), and closes it.
  void look_when_open(ui::AnimatedDialog* dialog, const QString& expected) {
    const QPointer<ui::AnimatedDialog> guarded(dialog);
    test_support::run_when(
        dialog,
        [this, guarded, expected] {
          if (!guarded || guarded->loading_content() || !guarded->isVisible()) return false;
          QStringList texts;
          for (const QLabel* label : guarded->findChildren<QLabel*>()) texts.push_back(label->text());
          return shown_literally(texts, expected);
        },
        [this, guarded] {
          if (!guarded) return;
          seen.push_back({guarded->metaObject()->className(), look(guarded)});
          if (guarded->isVisible()) guarded->done(QDialog::Accepted);
        },
        30000);
  }
  struct Seen {
    QString dialog;
    QStringList texts;
  };
  const Seen* seen_in(const char* class_name) const {
    for (const Seen& s : seen) {
      if (s.dialog == QLatin1String(class_name)) return &s;
    }
    return nullptr;
  }

  data::HighSpeedTableModel& model() const { return *window->model(); }
  int column(const QString& header) const {
    const auto& headers = model().headers();
    for (std::size_t i = 0; i < headers.size(); ++i) {
      if (headers[i] == header) return static_cast<int>(i);
    }
    return -1;
  }
  int row_where(int col, const std::function<bool(const QString&)>& test) const {
    for (int r = 0; r < model().rowCount(); ++r) {
      if (test(model().index(r, col).data().toString())) return r;
    }
    return -1;
  }
  void open(const QString& section) {
    window->handle_nav_action(section);
    ASSERT_TRUE(test_support::wait_until_settled(*window));
  }
  void click_and_wait(int row, int col, std::size_t dialogs_before) {
    ASSERT_GE(row, 0);
    ASSERT_GE(col, 0);
    window->on_table_click(model().index(row, col));
    ASSERT_TRUE(wait_until(
        [&] { return seen.size() > dialogs_before && !window->table_view_state().details_dialog_pending; }, 60000));
  }

  test_support::MarkupValues values;
  test_support::LiveDbFolder live;
  HttpsTestServer server;
  std::shared_ptr<test_support::GatedWorkerPool::Shared> pool =
      std::make_shared<test_support::GatedWorkerPool::Shared>();
  test_support::RecordingShellOpener opener;
  std::unique_ptr<MaterialDesignApp> window;
  std::vector<Seen> seen;
};

TEST_F(OutsideTextWindow, EveryPageAndDialogShowsOutsideTextAsTyped) {
  const QString kWarehouse = QString::fromLatin1(ACTION_WAREHOUSE_BUYERS);
  const QString kOnWay = QString::fromLatin1(GOODS_ON_WAY);

  // Every page of the stage, each once it is on screen.
  for (const char* action :
       {ACTION_CELL_PRINT, ACTION_WAREHOUSE_BUYERS, GOODS_ON_WAY, GOODS_NOT_IN_PICKPOINT, ACTION_DELIVERY_ANALYTICS,
        ACTION_PVZ_STATS, ACTION_DB_SELECTOR, ACTION_PRINT_MATERIALS, ACTION_QR_GENERATOR}) {
    SCOPED_TRACE(action);
    open(QString::fromLatin1(action));
    if (std::string_view(action) == ACTION_PVZ_STATS) {
      EXPECT_TRUE(wait_until([&] { return shown_literally(look(), values.bold + values.entity); }, 30000))
          << "the point's address as typed";
    }
    look();
  }

  // The detail dialogs of the warehouse row and of the goods on the way, and the item popup of a
  // product name.
  open(kWarehouse);
  const int ours = row_where(kWarehouseCell, [&](const QString& cell) { return cell == values.bold; });
  click_and_wait(ours, kWarehouseCell, 0);
  click_and_wait(ours, kWarehouseOnWay, seen.size());
  click_and_wait(ours, kWarehouseBought, seen.size());
  open(kOnWay);
  click_and_wait(
      row_where(column(QStringLiteral("Артикул")), [](const QString& article) { return article == "123456789"; }),
      column(QStringLiteral("Описание")), seen.size());
  for (const char* dialog : {"velkano::shell::ClientDetailsDialog", "velkano::shell::OnWayDetailsDialog",
                             "velkano::shell::PurchasedItemsDialog", "velkano::shell::ProductDetailsDialog"}) {
    SCOPED_TRACE(dialog);
    const Seen* s = seen_in(dialog);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(shown_literally(s->texts, product_name())) << "the product name";
  }
  EXPECT_TRUE(shown_literally(seen_in("velkano::shell::ClientDetailsDialog")->texts, values.bold)) << "the cell";
  {
    QPointer<ItemActionPopup> popup =
        new ItemActionPopup(values.img, QStringLiteral("123"), window->overlays().toast, window.get());
    popup->show_at(window->mapToGlobal(QPoint(200, 200)));
    EXPECT_TRUE(shown_literally(look(popup), values.img));
    if (popup) popup->close();  // it deletes itself
  }

  // The client code: the client ID and the server's status line.
  server.answer(backend::CODES_GENERATE_PATH,
                ScriptedAnswer::json(503, json_of({{"detail", values.img + values.bold + values.entity}})));
  test_support::run_when(
      window.get(),
      [&] {
        for (auto* d : window->findChildren<ClientCodeDialog*>()) {
          if (d->isVisible() && !d->loading_content()) return true;
        }
        return false;
      },
      [&] {
        for (auto* d : window->findChildren<ClientCodeDialog*>()) {
          if (!d->isVisible()) continue;
          const QStringList texts = look(d);
          EXPECT_TRUE(shown_literally(texts, QStringLiteral("Клиент ") + values.bold));
          EXPECT_TRUE(shown_literally(texts, values.img + values.bold + values.entity));
          d->done(QDialog::Accepted);
        }
      },
      30000);
  window->_start_client_code_loading(values.bold, QStringLiteral("+79991234567"));
  ASSERT_TRUE(
      wait_until([&] { return !window->client_code_state().pending && !window->client_code_state().task; }, 60000));

  // The reviews: a comment in the list and in its details, then the server's refusal on the
  // empty page, then the phone the server echoes on the code page.
  const QString comment = values.bold + values.img + values.entity;
  reviews::save_wb_session(QStringLiteral("sess-1"), {}, QStringLiteral("79990000001"));
  server.answer("/v1/reviews/list",
                ScriptedAnswer::json(200, json_of({{"feedbacks", QJsonArray{QJsonObject{
                                                                     {"id", "f1"},
                                                                     {"stars", 1},
                                                                     {"rate_dt", QDateTime::currentSecsSinceEpoch()},
                                                                     {"comment", comment},
                                                                     {"user_id", 1001},
                                                                 }}}})));
  open(QString::fromLatin1(ACTION_REVIEWS));
  auto* page = qobject_cast<reviews::ReviewsPage*>(window->pages().reviews_page);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(wait_until([&] { return page->current_page() == reviews::ReviewsPage::TablePage; }, 30000));
  look();
  const std::size_t before = seen.size();
  test_support::run_when(
      window.get(),
      [&] {
        for (auto* d : window->findChildren<reviews::ReviewDetailsDialog*>()) {
          if (d->isVisible()) return true;
        }
        return false;
      },
      [&] {
        for (auto* d : window->findChildren<reviews::ReviewDetailsDialog*>()) {
          if (d->isVisible()) look_when_open(d, comment);
        }
      },
      30000);
  page->_open_review_from_index(page->review_model()->index(0, 0));
  ASSERT_TRUE(wait_until([&] { return seen.size() > before; }, 60000));
  EXPECT_TRUE(shown_literally(seen.back().texts, comment)) << "the comment in the review's details";

  server.answer("/v1/reviews/list", ScriptedAnswer::json(500, json_of({{"detail", comment}})));
  bool loaded = false;
  page->load_reviews([&] { loaded = true; });
  ASSERT_TRUE(wait_until([&] { return loaded; }, 30000));
  ASSERT_EQ(page->current_page(), reviews::ReviewsPage::EmptyPage);
  EXPECT_EQ(page->empty_text()->text(), comment);
  look();

  server.answer("/v1/reviews/send-code",
                ScriptedAnswer::json(200, json_of({{"token", "ch-1"}, {"phone", values.bold}, {"code_length", 4}})));
  page->show_auth();
  page->_unlock_agreement_checkbox(QString::fromLatin1(legal::AGREEMENT_VERSION));
  page->agreement_box()->setChecked(true);
  page->phone_input()->setText(QStringLiteral("+79991234567"));
  page->send_code();
  ASSERT_TRUE(wait_until([&] { return page->current_page() == reviews::ReviewsPage::CodePage; }, 30000));
  look();

  // The employee switch dialog over a session whose phone carries markup.
  reviews::save_wb_session(QStringLiteral("sess-1"), {}, values.bold);
  test_support::run_when(
      window.get(), [&] { return test_support::visible_top_level<reviews::WBAccountSwitchDialog>() != nullptr; },
      [&] {
        auto* d = test_support::visible_top_level<reviews::WBAccountSwitchDialog>();
        if (d == nullptr) return;
        look(d);
        d->done(QDialog::Accepted);
      },
      30000);
  ASSERT_TRUE(window->frame().account_fab->isVisible());
  QTest::mouseClick(window->frame().account_fab, Qt::LeftButton);

  // The kit's tooltip.
  ui::MaterialTooltip* tip = ui::MaterialTooltip::instance();
  tip->show_tip(comment, window->mapToGlobal(QPoint(300, 300)), 0);
  ASSERT_TRUE(wait_until([&] { return tip->isVisible(); }, 30000));
  EXPECT_EQ(tip->label()->text(), comment);
  look(tip);
  tip->hide_tip();

  // No widget carries a native tooltip, which Qt would show as markup when it looks like it.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    for (const QWidget* w : top->findChildren<QWidget*>())
      EXPECT_TRUE(w->toolTip().isEmpty()) << w->objectName().toStdString();
  }
  EXPECT_FALSE(values.picture_was_read()) << "the picture named in an <img> source was opened";
}

// The screens that no section opens: the settings dialog, the lock, the update cards, the
// developer console, the user agreement and an alert.
TEST_F(OutsideTextWindow, TheScreensBesideTheSectionsShowOutsideTextAsTyped) {
  // The settings dialog: the stored printer in the list, marked missing, and in the status line
  // once chosen.
  bool settings_seen = false;
  test_support::run_when(
      window.get(),
      [&] {
        const print_settings::PrintSettingsDialog* d = window->settings_page()->shown_dialog();
        return d != nullptr && d->isVisible() && !d->loading_content() && !d->printer_query_running();
      },
      [&] {
        print_settings::PrintSettingsDialog* d = window->settings_page()->shown_dialog();
        if (d == nullptr) return;
        settings_seen = true;
        const QStringList items = d->printer_items();
        EXPECT_TRUE(items.size() > 1 && items.at(1).startsWith(stored_printer())) << items.join('|').toStdString();
        d->_on_printer_changed(1);
        EXPECT_TRUE(shown_literally(look(d), QStringLiteral("Выбран принтер: ") + stored_printer()));
        d->close_animated();
      },
      60000);
  window->open_settings();
  EXPECT_TRUE(settings_seen);

  // The lock, with the server's refusal of a code on its card.
  server.answer("/v1/reviews/send-code", ScriptedAnswer::json(503, json_of({{"detail", words()}})));
  {
    security::AppLockDialog lock(window.get());
    test_support::LockDriver driver;
    driver.answer_messages = false;
    driver.then([&] { return lock.isVisible() && lock.open_animation() == nullptr && !lock.page_motion_running(); },
                [&] {
                  ASSERT_EQ(lock.current_page(), security::AppLockDialog::PhonePage);
                  lock._unlock_agreement_checkbox(QString::fromLatin1(legal::AGREEMENT_VERSION));
                  lock.phone_page().agreement_box->setChecked(true);
                  lock.phone_page().phone->setText(QStringLiteral("+79991234567"));
                  lock._send_code();
                });
    driver.then(
        [] {
          const security::EmbeddedMaterialMessage* m = test_support::LockDriver::open_message();
          return m != nullptr && !m->panel_motion_active();
        },
        [&] {
          EXPECT_TRUE(shown_literally(look(&lock), words())) << "the server's words on the lock's card";
          QTest::mouseClick(test_support::LockDriver::open_message()->button(), Qt::LeftButton);
        });
    driver.then([&] { return !test_support::LockDriver::message_waiting() && !lock.task_running(); },
                [&] { lock.reject(); });
    EXPECT_EQ(lock.exec(), QDialog::Rejected);
    EXPECT_TRUE(driver.done());
  }

  // The update offer for a version that carries markup, and the download's card for it.
  update_check::UpdateInfo offer;
  offer.current_version = QStringLiteral("0.0.13");
  offer.available_version = values.bold;
  offer.download_url = QStringLiteral("https://127.0.0.1/setup.exe");
  offer.sha256 = QString(64, QLatin1Char('0'));
  offer.size = 1000000;
  bool offer_seen = false;
  test_support::run_when(
      window.get(),
      [&] {
        const ui::UpdateAvailableDialog* d = window->update_state().dialog;
        return d != nullptr && d->isVisible() && !d->opening();
      },
      [&] {
        ui::UpdateAvailableDialog* d = window->update_state().dialog;
        if (d == nullptr) return;
        offer_seen = true;
        EXPECT_TRUE(shown_literally(look(d), values.bold)) << "the offered version";
        d->secondary_button()->click();  // "Скрыть": nothing is downloaded
      },
      30000);
  window->_finish_update_check(offer, false);
  EXPECT_TRUE(offer_seen);
  {
    QPointer<ui::UpdateDownloadDialog> card = new ui::UpdateDownloadDialog(values.bold, offer.size, window.get());
    test_support::run_when(
        card, [card] { return card->isVisible() && !card->opening(); },
        [this, card] {
          look(card);
          EXPECT_TRUE(card->message_text()->text().contains(values.bold)) << card->message_text()->text().toStdString();
          card->finish();
        },
        30000);
    card->exec();
    if (card) card->deleteLater();
  }

  // The developer console (shown by no section) while the database gains a row of the values.
  auto* console = qobject_cast<developer::DevConsolePage*>(window->pages().dev_console_page);
  ASSERT_NE(console, nullptr);
  window->frame().stage->setCurrentWidget(console);
  console->toggle()->setChecked(true);
  ASSERT_TRUE(wait_until([&] { return console->poll_timer()->isActive(); }, 60000));
  test_support::FixtureWriter(live.live_path())
      .insert_raw(QStringLiteral("employee_events"), {{"event", words()}, {"payload", values.img}});
  ASSERT_TRUE(wait_until([&] { return !console->log_texts().filter(words()).isEmpty(); }, 60000))
      << console->log_texts().join('\n').toStdString();
  EXPECT_FALSE(console->log_texts().filter(values.img).isEmpty()) << console->log_texts().join('\n').toStdString();
  look();
  console->stop_monitoring();

  // The user agreement, opened from the reviews' sign-in.
  auto* page = qobject_cast<reviews::ReviewsPage*>(window->pages().reviews_page);
  ASSERT_NE(page, nullptr);
  bool agreement_seen = false;
  test_support::run_when(
      window.get(),
      [] {
        const ui::UserAgreementDialog* d = open_dialog<ui::UserAgreementDialog>();
        return d != nullptr && !d->loading_content();
      },
      [&] {
        ui::UserAgreementDialog* d = open_dialog<ui::UserAgreementDialog>();
        if (d == nullptr) return;
        agreement_seen = true;
        look(d);
        d->done(QDialog::Accepted);
      },
      30000);
  page->_open_user_agreement();
  EXPECT_TRUE(agreement_seen);

  // An alert with the server's words: the reviews' code request refused.
  open(QString::fromLatin1(ACTION_REVIEWS));
  page->show_auth();
  page->_unlock_agreement_checkbox(QString::fromLatin1(legal::AGREEMENT_VERSION));
  page->agreement_box()->setChecked(true);
  page->phone_input()->setText(QStringLiteral("+79991234567"));
  bool alert_seen = false;
  test_support::run_when(
      window.get(),
      [] {
        const ui::ErrorDialog* d = open_dialog<ui::ErrorDialog>();
        return d != nullptr && !d->opening();
      },
      [&] {
        ui::ErrorDialog* d = open_dialog<ui::ErrorDialog>();
        if (d == nullptr) return;
        alert_seen = true;
        EXPECT_TRUE(shown_literally(look(d), words())) << "the server's words in the alert";
        d->primary_button()->click();
      },
      60000);
  page->send_code();
  EXPECT_TRUE(wait_until([&] { return alert_seen && open_dialog<ui::ErrorDialog>() == nullptr; }, 90000));
  EXPECT_FALSE(values.picture_was_read()) << "the picture named in an <img> source was opened";
}

}  // namespace
}  // namespace velkano::shell
