// The cell page's widgets: the status card, the QR preview and the page with its switch, its
// start-up preference and its theme.
#include "app/config/config.h"
#include "app/config/settings_store.h"
#include "app/features/printing/cell_print.h"
#include "app/features/printing/qr_preview.h"
#include "app/features/printing/scanner.h"
#include "app/features/printing/status_card.h"
#include "app/services/background/in_process_pool.h"
#include "app/shell/main_window.h"
#include "app/data/db/errors.h"
#include "app/ui/typography.h"
#include "app/ui/user_safe.h"
#include "app/ui/widgets/controls/toggle.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"
#include "tests/support/simulated_desktop.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QTest>

#include <qrencode.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace velkano::printing {
namespace {

using test_support::wait_until;

// Drives the real widgets and reads back their state, grabbed pixels and sizes. The card and the
// preview come first and on their own; their motion depends on being visible, so those cases wait
// for an exposed host window before they look at it. The page cases share a fixture with a
// temporary database, whose page records printed cells in a list. What the page does in the
// background is awaited with wait_until, while effects that must be immediate are checked straight
// after the call. The theme and the stored preference outlive a test, so cases that change them
// set them back at their end.
QColor pixel_of(QWidget& widget, QPoint at) { return widget.grab().toImage().pixelColor(at); }

TEST(StatusCard, AChangeWhileVisibleCrossFadesAndTheSameStateDoesNothing) {
  QWidget host;
  host.resize(560, 100);
  // The host owns the card through the Qt parent link, so nothing here deletes it.
  auto* card = new AnimatedAutoPrintStatus(&host);
  card->setGeometry(0, 0, 560, 76);
  // Before the card is shown: at once, no cross-fade.
  card->set_state("ready", "Готово к приёмке", "Сканируйте товары — ячейки будут печататься сразу");
  EXPECT_EQ(card->transition(), 1.0);
  EXPECT_TRUE(card->previous_mode().isEmpty());
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  EXPECT_TRUE(card->pulsing());

  card->set_state("waiting", "Товар отсканирован", "Жду, пока WB назначит ему ячейку");
  // Checked before any event is processed, so the fade has to begin inside set_state. The mode
  // being left is kept for as long as the old picture is blended out.
  EXPECT_TRUE(card->fading());
  EXPECT_EQ(card->previous_mode(), "ready");
  ASSERT_TRUE(wait_until([&] { return !card->fading(); }));
  EXPECT_EQ(card->transition(), 1.0);

  // The same state again: no cross-fade and no repaint (a still mode, so that no pulse repaints).
  card->set_state("error", "Печать не выполнена", "Не удалось напечатать 7. Проверьте принтер.");
  ASSERT_TRUE(wait_until([&] { return !card->fading(); }));
  // Lets paints still pending from the fade arrive before the count is taken; otherwise they would
  // be blamed on the repeated call.
  QApplication::processEvents();
  const int repaints = card->repaints();
  card->set_state("error", "Печать не выполнена", "Не удалось напечатать 7. Проверьте принтер.");
  EXPECT_FALSE(card->fading());
  // A repaint that was only requested is delivered here, so leaving this out would let the
  // comparison pass without proving anything.
  QApplication::processEvents();
  EXPECT_EQ(card->repaints(), repaints);

  // An empty mode is "off", which stands still.
  card->set_state("", "Автопечать выключена", "");
  EXPECT_EQ(card->mode(), "off");
  EXPECT_FALSE(card->pulsing());
  // The phase goes back to zero instead of stopping halfway, so a still mode does not keep a
  // half-pulsed look.
  EXPECT_EQ(card->pulse_phase(), 0.0);
  card->set_state("error", "Печать не выполнена", "Не удалось напечатать 7. Проверьте принтер.");
  EXPECT_FALSE(card->pulsing());
  card->set_state("printing", "Печатаю ячейку 7", "Задание отправлено на принтер");
  EXPECT_TRUE(card->pulsing());
  // The printing mode pulses, so it is the hiding alone that stops it here.
  host.hide();
  EXPECT_FALSE(card->pulsing());
  // A change while hidden shows at once.
  card->set_state("success", "Ячейка 7 напечатана повторно", "Готово к следующему товару");
  EXPECT_FALSE(card->fading());
  EXPECT_EQ(card->transition(), 1.0);
}

// At rest (no cross-fade) a full paint draws the title line and the detail line, each in its band
// right of the glyph.
TEST(StatusCard, AtRestTheTitleAndDetailAreDrawn) {
  AnimatedAutoPrintStatus card;
  card.resize(560, 76);
  card.set_state("ready", "Готово к приёмке", "Сканируйте товары — ячейки будут печататься сразу");
  // In a cross-fade the texts could be partly transparent, and the ink counts below would depend
  // on the moment of the grab.
  ASSERT_FALSE(card.fading());
  const QImage shot = card.grab().toImage();
  // A point on the card below both text bands, taken as plain background; a pixel that differs
  // from it counts as ink.
  const QColor fill = shot.pixelColor(300, 70);
  const auto inked = [&](int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
      // Starts right of the glyph. The span from 78 to 540 is 462 pixels, the same as the text
      // width of a card 560 wide.
      for (int x = 78; x < 540; ++x) count += shot.pixelColor(x, y) != fill ? 1 : 0;
    }
    return count;
  };
  // The band has 22 × 462 = 10164 pixels, so a floor of 100 tells drawn text from an empty band
  // without tying the test to one font.
  EXPECT_GT(inked(13, 35), 100) << "the title";
  EXPECT_GT(inked(39, 58), 100) << "the detail";
}

TEST(StatusCard, ModeColoursAndThemeColours) {
  // Several modes share a colour, such as connecting and printing, so a colour alone does not
  // identify the mode.
  const std::vector<std::pair<QString, QColor>> modes = {
      {"off", QColor("#8E8E93")},     {"unknown", QColor("#8E8E93")}, {"connecting", QColor("#0A84FF")},
      {"ready", QColor("#30D158")},   {"waiting", QColor("#FF9F0A")}, {"printing", QColor("#0A84FF")},
      {"success", QColor("#30D158")}, {"error", QColor("#FF453A")},
  };
  for (const auto& [mode, colour] : modes)
    EXPECT_EQ(AnimatedAutoPrintStatus::mode_color(mode), colour) << mode.toStdString();

  AnimatedAutoPrintStatus card;
  card.resize(560, 76);
  card.set_state("off", "Автопечать выключена", "Включите переключатель, чтобы начать отслеживание");
  for (const auto& [theme, fill] : {std::pair{"dark", QColor("#1D1D21")}, std::pair{"light", QColor("#F7F7FA")}}) {
    config::set_current_theme(QString::fromLatin1(theme));
    // Takes over the colours of the theme in force, so it has to follow the change of theme.
    card.update_colors();
    EXPECT_EQ(pixel_of(card, {300, 70}), fill) << theme;
  }
  // The loop ends on light, and the theme is global: later cases would start with it.
  config::set_current_theme(QStringLiteral("dark"));
}

TEST(StatusCard, KeepsAtMostFourTextLayers) {
  QWidget host;
  host.resize(560, 100);
  auto* card = new AnimatedAutoPrintStatus(&host);
  card->setGeometry(0, 0, 560, 76);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  // Six different titles, plus a detail that stays the same, are more texts than the cache may
  // hold, so older layers have to make room.
  for (int i = 0; i < 6; ++i) {
    card->set_state("printing", QStringLiteral("Печатаю ячейку %1").arg(i), "Задание отправлено на принтер");
    // Paints at once, so each title really needs its layer; update() would merge the requests and
    // only the last title might be drawn.
    card->repaint();
  }
  // Equality shows that the cache was filled up to its limit, not merely that it stayed below it.
  EXPECT_EQ(card->text_layers_cached(), AnimatedAutoPrintStatus::kMaxTextLayers);
  EXPECT_EQ(card->text_width(), 560 - 98);
}

TEST(QrPreview, TheMarkIsTheSmallestQrOfThePreviewText) {
  // Version 0 lets libqrencode pick the smallest symbol that holds the text at level M. The result
  // belongs to the caller, hence QRcode_free as the deleter.
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit("CELL-PRINT-PREVIEW-ONLY", 0, QR_ECLEVEL_M),
                                                  &QRcode_free);
  ASSERT_TRUE(code);
  // A version 2 symbol has 17 + 4 × 2 = 25 modules a side; with two quiet modules on each side
  // that makes the 29 of the mark.
  EXPECT_EQ(code->version, 2);
  const QImage mark = AnimatedCellQrPreview::make_mark();
  ASSERT_EQ(mark.size(), QSize(174, 174));
  ASSERT_EQ(mark.format(), QImage::Format_RGB888);
  // 29 modules of 6 px: the quiet zone is white, the finder pattern's corner module black, the
  // ring inside it white.
  const auto grey = [&](int x, int y) { return qGray(mark.pixel(x, y)); };
  EXPECT_GT(grey(5, 5), 224);
  // Pixel 15 is the middle of module 2, the first one after the quiet zone, and pixel 21 the
  // middle of module 3. Middles are sampled because resampling changes the edges most, and the
  // limits 32 and 224 leave room for what ringing remains.
  EXPECT_LT(grey(2 * 6 + 3, 2 * 6 + 3), 32);
  EXPECT_GT(grey(3 * 6 + 3, 3 * 6 + 3), 224);
}

// The mark is resampled with the Lanczos filter (whose exact values the label tests check): its
// module edges carry the filter's wide grey steps and ringing, unlike whole-pixel repetition
// (black and white only) and Qt's bilinear smoothing.
TEST(QrPreview, TheMarkIsScaledWithTheLanczosFilter) {
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit("CELL-PRINT-PREVIEW-ONLY", 0, QR_ECLEVEL_M),
                                                  &QRcode_free);
  ASSERT_TRUE(code);
  const int side = code->width + 4;
  QImage modules(side, side, QImage::Format_RGB888);
  modules.fill(Qt::white);
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      // Only the lowest bit of a libqrencode data byte says whether the module is black; the
      // others carry flags. The shift by 2 leaves the quiet zone white.
      if (code->data[y * code->width + x] & 1) modules.setPixelColor(x + 2, y + 2, Qt::black);
    }
  }
  const QImage mark = AnimatedCellQrPreview::make_mark();
  // 174 / 29 is exactly 6, so this is pure repetition of pixels and holds no grey.
  const QImage nearest = modules.scaled(174, 174, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  const QImage bilinear = modules.scaled(174, 174, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  std::set<int> greys;
  int unlike_nearest = 0, unlike_bilinear = 0;
  for (int y = 0; y < 174; ++y) {
    for (int x = 0; x < 174; ++x) {
      const int value = qGray(mark.pixel(x, y));
      greys.insert(value);
      // Differences of up to 8 grey levels are let through, so small rounding differences do not
      // count as another filter.
      if (std::abs(value - qGray(nearest.pixel(x, y))) > 8) ++unlike_nearest;
      if (std::abs(value - qGray(bilinear.pixel(x, y))) > 8) ++unlike_bilinear;
    }
  }
  // Whole-pixel repetition would give two values, black and white.
  EXPECT_GT(greys.size(), 16u);
  // 174 × 4 = 696 of the 30276 pixels have to differ, far more than a few stray ones.
  EXPECT_GT(unlike_nearest, 174 * 4);
  EXPECT_GT(unlike_bilinear, 174 * 4);
}

TEST(QrPreview, MotionAndLayers) {
  struct Case {
    qreal phase;
    QPointF card;
    qreal shadow_y;
    int mark_side;
  };
  // The card swings by 7 around y = 18: 25 at a quarter of the phase, 11 at three quarters and 18
  // at the start. The shadow goes the other way, by 2.1 around 225. The mark is larger only at the
  // quarter, where its side is 178 instead of 174.
  for (const Case& c :
       {Case{0.25, {18, 25}, 222.9, 178}, Case{0.75, {18, 11}, 227.1, 174}, Case{0, {18, 18}, 225, 174}}) {
    const AnimatedCellQrPreview::Frame f = AnimatedCellQrPreview::frame_at(c.phase, 1.0);
    EXPECT_NEAR(f.card.x(), c.card.x(), 1e-9);
    EXPECT_NEAR(f.card.y(), c.card.y(), 1e-9) << c.phase;
    EXPECT_NEAR(f.shadow_y, c.shadow_y, 1e-9) << c.phase;
    EXPECT_EQ(f.mark_side, c.mark_side) << c.phase;
  }
  AnimatedCellQrPreview preview;
  preview.make_layers(1.0);
  EXPECT_EQ(preview.size_cache_range(), std::make_pair(174, 178));
  preview.make_layers(2.0);
  // The upper end is 357 and not 2 × 178 = 356, so the range for one ratio cannot be had by
  // doubling that of another.
  EXPECT_EQ(preview.size_cache_range(), std::make_pair(348, 357));
  EXPECT_EQ(preview.layer_ratio(), 2.0);
  // A paint at another ratio makes the layers anew.
  preview.grab();
  // A grab paints at the widget's own device pixel ratio, so this expects the tests to run on a
  // screen with ratio 1.
  EXPECT_EQ(preview.layer_ratio(), 1.0);
}

TEST(QrPreview, MovesOnlyWhileShown) {
  QWidget host;
  auto* preview = new AnimatedCellQrPreview(&host);
  EXPECT_FALSE(preview->animating());
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  EXPECT_TRUE(preview->animating());
  host.hide();
  EXPECT_FALSE(preview->animating());
  host.show();
  // Needs no wait, since Qt delivers the show event within show() and the motion starts from
  // there.
  EXPECT_TRUE(preview->animating());
}

// A case makes its page as a local object, so the page is destroyed before the window and the list
// that its callback refers to. Although window is its parent it is not deleted twice, because a
// destroyed child leaves its parent's list.
struct PageFixture : ::testing::Test {
  test_support::LiveDbFolder live;
  test_support::FixtureDb db{live.live_path()};
  test_support::SimulatedKeyboard keyboard;
  QWidget window;
  QStringList printed;

  std::unique_ptr<CellPrintPage> make_page() {
    CellPrintPageOptions options;
    options.print_cell = [this](const QString& cell, const PrintTarget&) {
      // Runs the append in the window's thread, queued when the call comes from another one, so
      // the list is touched by one thread only. The cell is captured by value because the
      // reference may be gone by the time the append runs.
      QMetaObject::invokeMethod(&window, [this, cell] { printed << cell; });
    };
    return std::make_unique<CellPrintPage>(&window, options);
  }
};

TEST_F(PageFixture, StartsOffAndTheStartUpPreferenceTurnsItOnOnce) {
  auto page = make_page();
  EXPECT_FALSE(page->toggle()->isChecked());
  EXPECT_EQ(page->status_card()->title(), "Автопечать выключена");
  EXPECT_FALSE(page->engine()->listener()->isRunning());

  page->apply_startup_preference();  // default: on
  EXPECT_TRUE(page->toggle()->isChecked());
  // This title is there as soon as the switch turns on; the ready title has to be waited for.
  EXPECT_EQ(page->status_card()->title(), "Подключаюсь к WB");
  ASSERT_TRUE(wait_until([&] { return page->status_card()->title() == "Готово к приёмке"; }));
  EXPECT_TRUE(page->engine()->monitor_ready());

  // Turned off by hand first, as the second call could otherwise not be told from one that
  // switches on again.
  page->toggle()->setChecked(false);
  page->apply_startup_preference();  // a second call does nothing
  EXPECT_FALSE(page->toggle()->isChecked());
  EXPECT_EQ(page->status_card()->title(), "Автопечать выключена");
}

TEST_F(PageFixture, AStoredOffOnlyRefreshesTheStatus) {
  config::settings().setValue(QLatin1String(CellPrintPage::STARTUP_SETTINGS_KEY), false);
  auto page = make_page();
  // Leaves a success message on the card while the switch is off, so that the refresh below has
  // something to replace.
  page->print_test_label();
  ASSERT_TRUE(wait_until([&] { return page->status_card()->title() == "Ячейка 123 напечатана"; }));
  page->apply_startup_preference();
  EXPECT_FALSE(page->toggle()->isChecked());
  EXPECT_EQ(page->status_card()->title(), "Автопечать выключена");
  // Later cases rely on the default, which is on.
  config::settings().remove(QLatin1String(CellPrintPage::STARTUP_SETTINGS_KEY));
}

TEST_F(PageFixture, AfterShutdownNothingStartsOrPrints) {
  auto page = make_page();
  page->shutdown();
  page->apply_startup_preference();
  EXPECT_FALSE(page->toggle()->isChecked());
  page->print_test_label();
  // A print counts as outstanding from the moment it is asked for, so zero can be checked without
  // waiting.
  EXPECT_EQ(page->engine()->outstanding_prints(), 0u);
}

// A scanner types into whatever window has the focus, Enter included. The switch never takes
// the focus, neither by a click nor by Tab, so a code typed into the program's own window leaves
// automatic printing on.
TEST_F(PageFixture, AScannerTypingIntoTheWindowLeavesTheSwitchAlone) {
  auto page = make_page();
  window.resize(1000, 760);
  page->resize(window.size());
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Turned on by a real click and not by setChecked, because a click is one of the ways a control
  // can gain the focus.
  QTest::mouseClick(page->toggle(), Qt::LeftButton, {}, page->toggle()->rect().center());
  ASSERT_TRUE(page->toggle()->isChecked());
  EXPECT_FALSE(page->toggle()->hasFocus());
  for (int i = 0; i < 4; ++i) {
    // Read anew for each press, since Tab moves the focus; the window takes the key when no widget
    // has it.
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused != nullptr ? focused : &window, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), page->toggle());
  }
  QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &window;
  QTest::keyClicks(target, QStringLiteral("AEmWAtIV"));
  // These three keys can activate a focused control. As their number is odd, the switch would end
  // up off even if each of them toggled it.
  QTest::keyClick(target, Qt::Key_Return);
  QTest::keyClick(target, Qt::Key_Enter);
  QTest::keyClick(target, Qt::Key_Space);
  EXPECT_TRUE(page->toggle()->isChecked());
  EXPECT_TRUE(page->engine()->monitoring());
}

TEST_F(PageFixture, ThemeColoursOfThePageAndItsCard) {
  auto page = make_page();
  page->resize(1000, 700);
  for (const auto& [theme, background, card] :
       {std::tuple{"dark", "#161618", "#242427"}, std::tuple{"light", "#F3F4F6", "#FFFFFF"}}) {
    config::set_current_theme(QString::fromLatin1(theme));
    page->update_style();
    EXPECT_TRUE(page->styleSheet().contains(QLatin1String(background))) << theme;
    EXPECT_TRUE(page->card()->styleSheet().contains(QLatin1String(card))) << theme;
    const QImage shot = page->grab().toImage();
    // The corner lies outside the card, so it shows the page's own background and proves that the
    // style sheet is applied and not just set.
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(QLatin1String(background))) << theme;
  }
  config::set_current_theme(QStringLiteral("dark"));
  // On a page 1000 wide the card keeps within these bounds instead of stretching with the page.
  EXPECT_GE(page->card()->width(), 620);
  EXPECT_LE(page->card()->width(), 650);
}

// Over a live file of random bytes the card says, once the reads have failed for the bound,
// that RU Zadar's data cannot be read and why. Every cause it can give is the program's own
// sentence: it passes the filter in front of shown errors unchanged (no path, no engine words),
// and title and detail show whole on the card at its narrowest.
TEST_F(PageFixture, AnUnreadableFileIsToldOnTheCardWithACauseThatShowsWhole) {
  // Closes the fixture's connection before the file under it is overwritten.
  db.close();
  test_support::write_noise_file(live.live_path(), 16384, 7);
  // Time moves only when the test adds to it, so the bound is passed without waiting for it. It is
  // atomic because the page's callback may read it from another thread.
  std::atomic<double> clock{500.0};
  CellPrintPageOptions options;
  options.clock = [&clock] { return clock.load(); };
  options.print_cell = [](const QString&, const PrintTarget&) {};
  auto page = std::make_unique<CellPrintPage>(&window, options);
  // The narrowest the page lets its card be.
  window.resize(page->card()->minimumWidth() + 48, 760);
  page->resize(window.size());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  page->toggle()->setChecked(true);
  // Makes sure the page is at its reads while the clock stands at 500. Moving the clock earlier
  // could move the start of the bound along with it.
  ASSERT_TRUE(wait_until([&] { return page->status_card()->title() == "Синхронизация с WB"; }));
  clock = clock + CellAutoprintEngine::UNREADABLE_AFTER_SECONDS;
  ASSERT_TRUE(wait_until([&] { return page->status_card()->title() == CellAutoprintEngine::UNREADABLE_TITLE; }));
  EXPECT_EQ(page->status_card()->mode(), "error");
  EXPECT_EQ(page->status_card()->detail(), "Файл повреждён или это не файл RU Zadar. Повторяю попытку");

  // Taken at the card's least width, which the next line confirms, so the length checks below use
  // the smallest room a text can get.
  const int room = page->status_card()->text_width();
  ASSERT_EQ(page->card()->width(), page->card()->minimumWidth());
  const QFontMetrics title_metrics(ui::material_font(QStringLiteral("title_small")));
  const QFontMetrics detail_metrics(ui::material_font(QStringLiteral("body_small")));
  EXPECT_LE(title_metrics.horizontalAdvance(CellAutoprintEngine::UNREADABLE_TITLE), room);
  // Each kind of failure with the cause it is told by; two kinds that came to share a sentence
  // would fail their rows.
  struct Cause {
    // An exception_ptr keeps the type it was made from, so one table can hold database errors,
    // operational ones and a plain runtime_error.
    std::exception_ptr failure;
    const char* text;
  };
  // make_exception_ptr stores the static type of its argument, hence one maker for each error
  // class.
  const auto error = [](const char* what, int code) { return std::make_exception_ptr(db::DatabaseError(what, code)); };
  const auto operational = [](const char* what, int code) {
    return std::make_exception_ptr(db::DatabaseOperationalError(what, code));
  };
  const char* const damaged = "Файл повреждён или это не файл RU Zadar";
  const char* const unopened = "Файл RU Zadar не найден или не открывается";
  const char* const no_rights = "Нет прав на чтение файла RU Zadar";
  const char* const busy = "Файл всё время занят записью RU Zadar";
  const char* const no_data = "В файле RU Zadar нет данных приёмки";
  const char* const disk = "Файл RU Zadar не читается с диска";
  const char* const unread = "Файл RU Zadar не удалось прочитать";
  // SQLITE_IOERR_READ is an extended code with SQLITE_IOERR in its low byte, and it must still get
  // the disk sentence. The last two rows, with code 0 and with no code at all, get the general
  // sentence, and the path in their message must not reach the user.
  const std::vector<Cause> causes = {
      {error("file is not a database", SQLITE_NOTADB), damaged},
      {error("database disk image is malformed", SQLITE_CORRUPT), damaged},
      {operational("unable to open database file", SQLITE_CANTOPEN), unopened},
      {operational("access permission denied", SQLITE_PERM), no_rights},
      {operational("attempt to write a readonly database", SQLITE_READONLY), no_rights},
      {error("not authorized", SQLITE_AUTH), no_rights},
      {operational(db::WB_WRITE_IN_PROGRESS_MESSAGE, SQLITE_BUSY), busy},
      {operational("database table is locked", SQLITE_LOCKED), busy},
      {operational("no such table: goods_in_pick_dudov", SQLITE_ERROR), no_data},
      {operational("database schema has changed", SQLITE_SCHEMA), no_data},
      {operational("disk I/O error", SQLITE_IOERR_READ), disk},
      {operational("database or disk is full", SQLITE_FULL), disk},
      {operational("locking protocol", SQLITE_PROTOCOL), disk},
      {error("C:\\Users\\pvz\\AppData\\wb_dudov_db.sqlite", 0), unread},
      {std::make_exception_ptr(std::runtime_error("/home/pvz/wb_dudov_db: out of memory")), unread},
  };
  for (const Cause& cause : causes) {
    const QString detail = CellAutoprintEngine::unreadable_detail(cause.failure);
    SCOPED_TRACE(detail.toStdString());
    // The sentence about trying again is added to whatever the cause is, so the width below is
    // that of the whole line.
    EXPECT_EQ(detail, QString::fromUtf8(cause.text) + QStringLiteral(". Повторяю попытку"));
    EXPECT_EQ(ui::safe_user_text(detail), detail);
    EXPECT_LE(detail_metrics.horizontalAdvance(detail), room);
  }
  // Stops the engine while the clock it reads through a captured reference still exists.
  page->shutdown();
}

TEST_F(PageFixture, InTheMainWindowTheSettingsTestPrintPrintsTheTestLabelAndStartUpSwitchesOn) {
  shell::MaterialDesignApp main_window(false, [] { return std::make_unique<background::InProcessWorkerPool>(); });
  CellPrintPage* page = main_window.pages().cell_print_page;
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->objectName(), "cell_print_page");
  // The runtime services applied the start-up preference (default on).
  EXPECT_TRUE(page->toggle()->isChecked());
  // The two checks that follow run before any event is processed, so the print has to be started
  // within the signal and cannot have been reported as finished yet.
  emit main_window.settings_page()->testPrintRequested();
  EXPECT_EQ(page->engine()->status().title, "Печатаю ячейку 123");
  EXPECT_EQ(page->engine()->outstanding_prints(), 1u);
  // Closing shuts the engine down but leaves the page in place until main_window is destroyed, so
  // the pointer can still be read below.
  main_window.close();
  EXPECT_TRUE(page->engine()->shutting_down());
}

}  // namespace
}  // namespace velkano::printing
