// Screenshots of the detail dialogs on the demo pickup point, in one theme:
//   detail_shots DIR dark|light   writes DIR/{cell,popup,product,client-code}-<theme>.png
// The main window runs over the demo database with RU Zadar's picture index written for the
// goods shown (pictures drawn here), and the client code answered here with a real QR. Needs a
// display with a compositor.
#include "app/config/config.h"
#include "app/data/models/table_model.h"
#include "app/features/shared/dialogs/item_action_popup.h"
#include "app/services/background/client_code.h"
#include "app/services/background/in_process_pool.h"
#include "app/services/crash_handler.h"
#include "app/shell/dialogs/client_code_dialog.h"
#include "app/shell/dialogs/detail_dialogs.h"
#include "app/shell/dialogs/product_details_dialog.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/images/image_sources.h"
#include "app/ui/widgets/images/product_image_widget.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/ripple/copy_item.h"
#include "tests/support/demo_db.h"
#include "tests/support/product_image_fixtures.h"
#include "tools/shot_support.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <qrencode.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <set>

using namespace velkano;

namespace {

// One entry of the queue that the timer in main works through. `ready` is polled until it holds or
// the wait runs out, `settle_ms` then passes, and `act` runs once. Steps run strictly in order, so
// an act may build on what the one before it opened.
struct Step {
  std::function<bool()> ready;
  std::function<void()> act;
  int settle_ms = 0;  // after `ready`, before `act`
};

// A picture that reads as a product: a soft gradient with a garment-like shape.
QByteArray product_picture(int n) {
  QImage image(450, 600, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, 0, 600);
  // Steps of 47 degrees keep neighbouring pictures apart in hue: n = 0, 1, 2 give 0, 47, 94, and n
  // = 8 wraps from 376 to 16. The shape below takes the opposite hue, 227 for n = 1.
  const QColor base = QColor::fromHsv((n * 47) % 360, 90, 230);
  g.setColorAt(0, base.lighter(130));
  g.setColorAt(1, base.darker(115));
  p.fillRect(image.rect(), g);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromHsv((n * 47 + 180) % 360, 120, 120));
  QPainterPath shape;
  shape.moveTo(150, 120);
  shape.lineTo(300, 120);
  shape.lineTo(380, 220);
  shape.lineTo(330, 250);
  shape.lineTo(320, 500);
  shape.lineTo(130, 500);
  shape.lineTo(120, 250);
  shape.lineTo(70, 220);
  shape.closeSubpath();
  p.drawPath(shape);
  // Painting has to be finished before the image is read for encoding.
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Encodes `text` as a PNG with one pixel per module and a white margin of two pixels on each side.
// Version 0 leaves the symbol size to the library. The text is read up to its first NUL byte.
QByteArray qr_png(const QByteArray& text) {
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M),
                                                  &QRcode_free);
  // The encoder returns null on failure. The image is then a blank white square of 21 + 4 = 25
  // pixels a side, since the loop below tests `code` first.
  const int modules = code ? code->width : 21;
  QImage image(modules + 4, modules + 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 0; code && y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // Only the lowest bit of a module's byte tells dark from light, so the others are masked
      // off. Rows follow one another: with 21 modules, x = 3 and y = 2 read byte 45 and paint
      // pixel (5, 4).
      if (code->data[y * modules + x] & 1) image.setPixel(x + 2, y + 2, qRgb(0, 0, 0));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Ties a run's output folder, theme and application data folder together. index_pictures has to
// run before a dialog with pictures opens, and shoot adds the theme to the name, so "cell" becomes
// "cell-dark".
class Shooter {
 public:
  Shooter(QDir out, QString theme, QString appdata)
      : out_(std::move(out)), theme_(std::move(theme)), appdata_(appdata) {}

  // Writes RU Zadar's picture index for the articles and pictures for each.
  void index_pictures(const std::set<QString>& articles) {
    std::vector<test_support::IndexLine> lines;
    int n = 0;
    for (const QString& article : articles) {
      bool ok = false;
      const long long number = article.toLongLong(&ok);
      // The picture path is built from the number, so an article that is empty or not numeric gets
      // neither a picture nor an index line.
      if (!ok) continue;
      const QString file = QDir(appdata_).filePath(QStringLiteral("pictures/%1.png").arg(article));
      // The counter moves only for indexed articles, and the set is sorted, so the same articles
      // get the same colours in each run.
      test_support::write_file(file, product_picture(n++));
      lines.push_back({QStringLiteral("https://basket-01.wbbasket.ru") + test_support::picture_path(number), file});
    }
    test_support::write_file(ui::product_images::product_image_index_file(), test_support::image_index_json(lines));
    // Has to follow the writing of the index, so that what is loaded after the reset comes from
    // the new file. The method runs once for each of two sections, both times with the same index
    // path.
    ui::product_images::reset_product_image_sources_for_testing();
  }

  bool shoot(QWidget& window, const QString& name) {
    return shots::shoot(window, out_, name + QStringLiteral("-") + theme_);
  }

 private:
  QDir out_;
  QString theme_;
  QString appdata_;
};

// Searches all descendants and returns the first visible one of type T, or null. The steps use it
// both to test that a dialog is up and to find it afresh in each act, so no dialog pointer is
// carried from one step to the next.
template <typename T>
T* visible_child(QWidget* parent) {
  for (T* child : parent->findChildren<T*>()) {
    if (child->isVisible()) return child;
  }
  return nullptr;
}

// False while a widget with a vendor code lacks its picture or is still revealing it. Widgets
// without a code are passed over, and a root with no picture widgets gives true, so callers check
// first that the dialog's content has loaded.
bool pictures_in(QWidget* root) {
  for (auto* picture : root->findChildren<ui::ProductImageWidget*>()) {
    if (!picture->vendor_code().isEmpty() && (!picture->has_picture() || picture->reveal() < 1.0)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: detail_shots DIR dark|light\n");
    return 2;
  }
  // Declared before the application and the window, so it is destroyed after them and the folder
  // outlives whatever they read from it.
  QTemporaryDir dir;
  // The environment is set before the application object and the first use of settings, which
  // keeps the run on the temporary folder instead of the user's own.
  qputenv("HOME", dir.filePath(QStringLiteral("home")).toUtf8());
  qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("home/.config")).toUtf8());
  qputenv("APPDATA", dir.filePath(QStringLiteral("appdata")).toUtf8());
  const QString database = dir.filePath(QStringLiteral("wb_dudov_db.sqlite"));
  qputenv(config::DB_PATH_ENV, database.toUtf8());
  test_support::write_demo_database(database, QDateTime::currentDateTime());

  crash::ExceptionGuardedApplication<QApplication> app(argc, argv);
  const QString theme = QString::fromLatin1(argv[2]);
  config::set_current_theme(theme);
  ui::install_material_typography(&app);
  ui::apply_text_selection_palette(&app, theme);
  QDir out(QString::fromLocal8Bit(argv[1]));
  out.mkpath(QStringLiteral("."));
  Shooter shooter(out, theme, dir.filePath(QStringLiteral("appdata")));

  shell::MaterialDesignApp window(false, [] { return std::make_unique<background::InProcessWorkerPool>(1); });
  window.mark_session_unlocked();  // the shots show the sections, not the PIN dialog
  window.move(60, 40);
  window.show();
  // Stands in for the client code request and has to be set before the last dialog's step. For
  // client id 5 the text is VLK_5_4F7K and the QR holds VLK-CLIENT-5; the second argument is not
  // used.
  window.set_client_code_source([](const QString& client_id, const QString&) {
    background::ClientCodePayload payload;
    payload.code_text = QStringLiteral("VLK_%1_4F7K").arg(client_id);
    payload.message = QStringLiteral("Код за ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    payload.image = background::prepare_client_qr_image(qr_png("VLK-CLIENT-" + client_id.toUtf8()));
    return payload;
  });

  const auto settled = [&] { return !window.stage_loading_overlay()->isVisible(); };
  // Ready means the section is current, the overlay is gone and there are rows. A section that
  // stays empty never passes, and its step goes on only by the timeout.
  const auto section_rows = [&](const char* section) {
    return window.navigation().current_action == QLatin1String(section) && settled() && window.model()->rowCount() > 0;
  };
  // Filled by the warehouse step and read by the client code step, after the table has moved on to
  // another section.
  QString client_id;
  std::deque<Step> steps;
  QElapsedTimer step_clock;
  // Only queues the step. The lambdas capture main's locals by reference, which holds because they
  // run inside app.exec() at the end of the same function.
  const auto go = [&](std::function<bool()> ready, std::function<void()> act, int settle_ms = 0) {
    steps.push_back({std::move(ready), std::move(act), settle_ms});
  };

  go([&] { return window.navigation().current_action == QLatin1String(shell::ACTION_CELL_PRINT) && settled(); },
     [&] { window.handle_nav_action(QString::fromLatin1(shell::ACTION_WAREHOUSE_BUYERS)); }, 600);
  go([&] { return section_rows(shell::ACTION_WAREHOUSE_BUYERS); },
     [&] {
       // The row with the most goods, and pictures for all of them.
       data::HighSpeedTableModel* model = window.model();
       int best = 0;
       std::size_t most = 0;
       std::set<QString> articles;
       for (int row = 0; row < model->rowCount(); ++row) {
         const auto* items =
             data::cell_record<std::vector<data::WarehouseItem>>(model->get_full_text(row, shell::kWarehouseItems));
         if (items == nullptr) continue;
         for (const auto& item : *items) articles.insert(item.vendor_code);
         // Rows with more than six goods cannot win, though their articles are still indexed.
         // Among equals the first stays: sizes 2, 9, 5, 5 choose row 2. If no row qualifies, row 0
         // is used.
         if (items->size() > most && items->size() <= 6) {
           most = items->size();
           best = row;
         }
       }
       shooter.index_pictures(articles);
       client_id = model->data(model->index(best, shell::kWarehouseClientId)).toString();
       window.on_table_click(model->index(best, shell::kWarehouseCell));
     },
     400);
  go(
      [&] {
        auto* d = visible_child<shell::ClientDetailsDialog>(&window);
        return d && !d->loading_content() && pictures_in(d);
      },
      [&] { shooter.shoot(window, QStringLiteral("cell")); }, 500);
  // The step before has already waited for the dialog, so this one acts on the next tick.
  go([] { return true; },
     [&] {
       auto* d = visible_child<shell::ClientDetailsDialog>(&window);
       if (d == nullptr) return;
       QWidget* first = nullptr;
       for (auto* row : d->findChildren<ui::CopyRippleItem*>()) {
         if (row->title_label() == nullptr) {
           first = row;
           break;
         }
       }
       if (first == nullptr) return;
       // The pointer goes to a third of the row's width and half its height before the popup is
       // asked for, because the popup opens at the pointer.
       QCursor::setPos(first->mapToGlobal(QPoint(first->width() / 3, first->height() / 2)));
       // What the name's release opens, at the pointer over the first card's name.
       auto* row = static_cast<ui::CopyRippleItem*>(first);
       d->_show_item_action(row->val_lbl()->text(), QStringLiteral("123456789"), d->toast());
     });
  go([&] { return visible_child<shell::ItemActionPopup>(&window) != nullptr; },
     [&] {
       shooter.shoot(window, QStringLiteral("popup"));
       if (auto* popup = visible_child<shell::ItemActionPopup>(&window)) popup->close();
       if (auto* d = visible_child<shell::ClientDetailsDialog>(&window)) d->done(QDialog::Accepted);
     },
     400);
  go([&] { return !window.table_view_state().details_dialog_pending; },
     [&] { window.handle_nav_action(QString::fromLatin1(shell::GOODS_NOT_IN_PICKPOINT)); }, 300);
  go([&] { return section_rows(shell::GOODS_NOT_IN_PICKPOINT); },
     [&] {
       data::HighSpeedTableModel* model = window.model();
       // A negative column means there is no product data to read: the loop does not run, `chosen`
       // stays null and no dialog is queued.
       const int column = window.table_view_state().columns.product_metadata;
       std::set<QString> articles;
       // Points at a record reached through the model, so it is used only within this act, before
       // the table can change.
       const data::ProductMeta* chosen = nullptr;
       for (int row = 0; row < model->rowCount() && column >= 0; ++row) {
         const auto* meta = data::cell_record<data::ProductMeta>(model->get_full_text(row, column));
         if (meta == nullptr) continue;
         articles.insert(meta->vendor_code.trimmed());
         if (chosen == nullptr && !meta->vendor_code.trimmed().isEmpty()) chosen = meta;
       }
       shooter.index_pictures(articles);
       if (chosen != nullptr) window._queue_product_details(*chosen);
     },
     400);
  go(
      [&] {
        auto* d = visible_child<shell::ProductDetailsDialog>(&window);
        return d && d->content_built() && !d->loading_content() && pictures_in(d);
      },
      [&] {
        shooter.shoot(window, QStringLiteral("product"));
        if (auto* d = visible_child<shell::ProductDetailsDialog>(&window)) d->done(QDialog::Accepted);
      },
      500);
  go([&] { return !window.table_view_state().details_dialog_pending; },
     [&] { window._start_client_code_loading(client_id, QStringLiteral("+79161234567")); }, 300);
  go(
      [&] {
        auto* d = visible_child<shell::ClientCodeDialog>(&window);
        // Waits for the container to stand at (20, 20) and for the QR card's progress to reach 1,
        // so that the shot does not catch either on its way.
        return d && d->container()->pos() == QPoint(20, 20) && d->qr_card() && d->qr_card()->progress() >= 1.0;
      },
      [&] {
        shooter.shoot(window, QStringLiteral("client-code"));
        if (auto* d = visible_child<shell::ClientCodeDialog>(&window)) d->done(QDialog::Accepted);
      },
      700);
  go([] { return true; }, [&] { app.quit(); }, 200);

  QTimer driver;
  driver.setInterval(20);
  std::optional<qint64> ready_at;
  // Adds 20 for each tick, which has to match the driver's interval; 20000 is thus 1000 ticks, and
  // longer in real time when ticks come late.
  int waited = 0;
  QObject::connect(&driver, &QTimer::timeout, &app, [&] {
    if (steps.empty()) return;
    Step& step = steps.front();
    // Once `ready` has held it is not asked again; only the settle time still counts, from the
    // moment stored here.
    if (!ready_at) {
      waited += 20;
      if (!step.ready() && waited < 20000) return;
      // A step that times out still runs its act, so acts check for null before they use a dialog.
      if (waited >= 20000) std::fprintf(stderr, "a step timed out; going on\n");
      ready_at = step_clock.elapsed();
    }
    if (step_clock.elapsed() - *ready_at < step.settle_ms) return;
    // The step leaves the queue and the wait state is cleared before the act runs. An act may open
    // a dialog with its own event loop, in which this timer keeps firing: the next tick must find
    // the next step, not this one again.
    Step done = std::move(step);
    steps.pop_front();
    ready_at.reset();
    waited = 0;
    done.act();
  });
  // The clock has to be started before the first tick reads its elapsed time.
  step_clock.start();
  driver.start();
  return app.exec();
}
