// The client-code dialog over a stand-in window: the short code, the phone, the status line and
// both sizes; the QR pixmap of every kind of picture; the card backdrop rendered once per ratio.
#include "app/config/config.h"
#include "app/integrations/backend/codes.h"
#include "app/shell/dialogs/client_code_dialog.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "tests/dialogs/dialog_window.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTest>

#include <gtest/gtest.h>

namespace velkano::shell {
namespace {

using test_support::DialogHostWindow;
using test_support::wait_until;

// QPixmap may only be made while a QGuiApplication exists, so the picture comes from a function
// that a test calls and not from a constant at namespace level. A new pixmap holds undefined
// pixels until it is filled.
QPixmap qr_pixmap() {
  QPixmap pixmap(208, 208);
  pixmap.fill(Qt::black);
  return pixmap;
}

// gtest builds a new fixture for each test, so no test sees a toast or a dialog left in another
// test's window. The theme is set through a free function, outside the fixture, so SetUp sets it
// again each time and does not rely on what ran before.
class CodeDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    window.show();
    // A fatal failure in SetUp makes gtest skip the test body, so no dialog is opened over a
    // window that never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  DialogHostWindow window;
};

TEST_F(CodeDialog, ShowsTheShortCodeThePhoneAndTheStatus) {
  struct Case {
    QString code, phone, status;
    QString shown_code, shown_phone, shown_status;
  };
  // Row one keeps what follows the last underscore, and masks the phone as its first four
  // characters, four stars and its last four. Row two has no underscore and a phone text without
  // digits, and both stay whole. Row three ends in an underscore, which leaves an empty short
  // code, turns an empty phone into a dash and has "Код за" replaced in both places of the status.
  const Case cases[] = {
      {"VLK_2001_A7K", "+79991234567", "Код за 16.12.2026", "A7K", "+799****4567", "Актуален на 16.12.2026"},
      {"PLAIN42", "Нет данных", "Готово", "PLAIN42", "Нет данных", "Готово"},
      {"A_", "", "Код за сегодня. Код за вчера", "", "—", "Актуален на сегодня. Актуален на вчера"},
  };
  for (const Case& c : cases) {
    // The dialog is never executed here: labels, card size and buttons must be ready when the
    // constructor returns.
    ClientCodeDialog dialog("2001", c.code, c.status, qr_pixmap(), window.toast, &window, c.phone);
    EXPECT_EQ(dialog.short_code(), c.shown_code) << c.code.toStdString();
    EXPECT_EQ(dialog.code_label()->text(), QStringLiteral("Код:  ") + c.shown_code);
    EXPECT_EQ(dialog.phone_label()->text(), QStringLiteral("Номер телефона:  ") + c.shown_phone);
    EXPECT_EQ(dialog.status_label()->text(), c.shown_status);
    EXPECT_EQ(dialog.client_label()->text(), QStringLiteral("Клиент 2001"));
    EXPECT_EQ(dialog.container()->size(), QSize(420, 535));
    // This holds for "A_" too, where the short code is empty but the code passed in is not.
    EXPECT_NE(dialog.copy_button(), nullptr);
  }
}

TEST_F(CodeDialog, WithoutACodeOrPictureTheSmallFormSaysSo) {
  struct Case {
    const char* what;
    QString code;
    QPixmap picture;
    bool copy_button;  // the copy button follows the code text alone
  };
  // The second row shows that the code decides the form: a good picture without a code still gives
  // the small card with no copy button.
  const Case cases[] = {
      {"no code, no picture", QString(), QPixmap(), false},
      {"a picture without code", QString(), qr_pixmap(), false},
  };
  for (const Case& c : cases) {
    ClientCodeDialog dialog("2001", c.code, "Не удалось подготовить код", c.picture, window.toast, &window);
    EXPECT_EQ(dialog.container()->size(), QSize(420, 285)) << c.what;
    EXPECT_FALSE(dialog.shows_code()) << c.what;
    // Fatal, because the next line dereferences the label.
    ASSERT_NE(dialog.missing_label(), nullptr) << c.what;
    EXPECT_EQ(dialog.missing_label()->text(), QStringLiteral("Код на сегодня не найден"));
    EXPECT_EQ(dialog.copy_button() != nullptr, c.copy_button) << c.what;
  }
}

// A good code whose picture did not decode (the server's bytes as received) keeps the code, the
// phone and the copy button, and says in the QR page's words what happened to the picture.
TEST_F(CodeDialog, ACodeWhosePictureDidNotDecodeKeepsTheCodeAndSaysWhy) {
  // The explicit length of 11 covers byte 0x89 and the ten characters after it, without the
  // closing zero. The data starts as a PNG does but breaks off inside the signature, so decoding
  // has to fail.
  const QPixmap undecodable = prepare_client_qr_pixmap(background::ClientQrImage(QByteArray("\x89PNG broken", 11)));
  // With a pixmap that did decode, the dialog would take its ordinary form and the checks below
  // would no longer test the broken picture.
  ASSERT_TRUE(undecodable.isNull());
  ClientCodeDialog dialog("2001", "VLK_2001_A7K", "Код за 16.12.2026", undecodable, window.toast, &window,
                          "+79991234567");
  ASSERT_NE(dialog.broken_picture_label(), nullptr);
  EXPECT_EQ(dialog.broken_picture_label()->text(), QString::fromUtf8(backend::CODE_IMAGE_BROKEN_MESSAGE));
  EXPECT_EQ(dialog.missing_label(), nullptr) << "the code was found";
  EXPECT_EQ(dialog.qr_card(), nullptr);
  EXPECT_TRUE(dialog.shows_code());
  EXPECT_EQ(dialog.code_label()->text(), QStringLiteral("Код:  A7K"));
  EXPECT_EQ(dialog.phone_label()->text(), QStringLiteral("Номер телефона:  +799****4567"));
  EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("Актуален на 16.12.2026"));
  ASSERT_NE(dialog.copy_button(), nullptr);
  test_support::run_open(
      dialog,
      [&] {
        // Positions are measured after the card animation has stopped, so that no widget is caught
        // on its way.
        return dialog.container()->isVisible() && dialog.card_animation()->state() != QAbstractAnimation::Running;
      },
      [&] {
        // Everything stands inside the card, one under the other.
        const QWidget* card = dialog.container();
        // A widget's own position counts from its direct parent. Mapping each one to the card
        // gives them a common origin, so their edges can be compared at whatever depth they are
        // nested.
        const auto box = [card](const QWidget* w) { return QRect(w->mapTo(card, QPoint(0, 0)), w->size()); };
        // QRect::bottom() is the last row inside the rectangle, so a strict "less than" against
        // the next top means that the two share no row.
        EXPECT_LT(box(dialog.broken_picture_label()).bottom(), box(dialog.code_label()).top());
        EXPECT_LT(box(dialog.code_label()).bottom(), box(dialog.status_label()).top());
        EXPECT_LT(box(dialog.status_label()).bottom(), box(dialog.copy_button()).top());
        EXPECT_LE(box(dialog.copy_button()).bottom(), card->height());
        QTest::mouseClick(dialog.copy_button(), Qt::LeftButton);
        dialog.close_animated();
      });
  // The clipboard belongs to the application, so the copied text can still be read after the
  // dialog has closed.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("A7K"));
}

TEST_F(CodeDialog, CopiesTheShortCodeAndClosesAnimated) {
  ClientCodeDialog dialog("2001", "VLK_2001_A7K", "Код за 16.12.2026", qr_pixmap(), window.toast, &window);
  QString toast;
  // The backdrop pointer is part of the condition because the callback dereferences it; a visible
  // card alone would not be enough.
  test_support::run_open(
      dialog, [&] { return dialog.container()->isVisible() && dialog.qr_card()->backdrop(); },
      [&] {
        QTest::mouseClick(dialog.copy_button(), Qt::LeftButton);
        // The toast is read right after the click, while the dialog is still open, and compared
        // once it has closed.
        toast = window.toast_text();
        EXPECT_TRUE(dialog.qr_card()->backdrop()->isVisible());
        // The backdrop begins 24 px left of the card and 18 px above it, which leaves a margin for
        // the shadow. A card at (100, 60) would have its backdrop at (76, 42).
        EXPECT_EQ(dialog.qr_card()->backdrop()->pos(), dialog.qr_card()->pos() - QPoint(24, 18));
        QTest::mouseClick(dialog.close_button(), Qt::LeftButton);
        EXPECT_TRUE(dialog.is_closing()) << "the close slides the card out";
      });
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("A7K"));
  EXPECT_EQ(toast, QStringLiteral("Скопировано: A7K"));
}

// The single white corner pixel on black lets the scaling test see where one source pixel ends up.
// PNG is lossless, so the pixel survives the encoding exactly.
QByteArray png(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::black);
  image.setPixel(0, 0, qRgb(255, 255, 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Describes the image as raw pixels. At four bytes per pixel, 208 px give lines of 832 bytes and
// 832 x 208 = 173056 bytes in all. The QByteArray constructor copies them, so the result does not
// depend on the local image.
background::PreparedQrImage prepared(int w, int h) {
  QImage image = QImage(w, h, QImage::Format_RGBA8888);
  image.fill(Qt::black);
  background::PreparedQrImage p;
  p.tag = QString::fromLatin1(background::PREPARED_QR_TAG);
  p.width = w;
  p.height = h;
  p.bytes_per_line = static_cast<int>(image.bytesPerLine());
  p.pixels = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
  return p;
}

TEST(ClientQrPixmap, FitsEveryKindOfPictureOrGivesNothing) {
  struct Case {
    const char* what;
    background::ClientQrImage image;
    QSize size;  // empty: no pixmap
  };
  // Each faulty picture starts as a valid one and has one field changed, so a refusal can only
  // come from that field. The shortened one lacks a single byte, and the narrow one claims 100
  // bytes per line where 832 are needed.
  background::PreparedQrImage wrong_tag = prepared(208, 208);
  wrong_tag.tag = "qt-rgba8888-208-v0";
  background::PreparedQrImage short_pixels = prepared(208, 208);
  short_pixels.pixels.chop(1);
  background::PreparedQrImage narrow_lines = prepared(208, 208);
  narrow_lines.bytes_per_line = 100;
  // Prepared pictures keep their size, while encoded ones are scaled into a 208 px square with
  // their proportions kept: 52 x 52 grows four times, and 100 x 200 becomes 104 x 208.
  const Case cases[] = {
      {"prepared", prepared(208, 208), {208, 208}},
      {"prepared, wider", prepared(208, 104), {208, 104}},
      {"encoded, small", png(52, 52), {208, 208}},
      {"encoded, tall", png(100, 200), {104, 208}},
      {"wrong tag", wrong_tag, {}},
      {"pixels cut short", short_pixels, {}},
      {"lines narrower than the width", narrow_lines, {}},
      {"undecodable bytes", QByteArray("not a picture"), {}},
      {"no bytes", QByteArray(), {}},
  };
  for (const Case& c : cases) {
    const QPixmap pixmap = prepare_client_qr_pixmap(c.image);
    // A default QSize is -1 x -1 and counts as empty, so this one comparison covers the rows with
    // a picture and those without.
    EXPECT_EQ(pixmap.isNull(), c.size.isEmpty()) << c.what;
    if (!c.size.isEmpty()) {
      EXPECT_EQ(pixmap.size(), c.size) << c.what;
    }
  }
  // Scaled without smoothing: a 52 px picture's corner pixel becomes a sharp 4 x 4 block.
  const QImage scaled = prepare_client_qr_pixmap(png(52, 52)).toImage();
  // The first source pixel covers target pixels 0 to 3 each way, so (3, 3) is its last and (4, 4)
  // belongs to its black neighbour. Blending would leave neither colour pure.
  EXPECT_EQ(scaled.pixelColor(3, 3), QColor(Qt::white));
  EXPECT_EQ(scaled.pixelColor(4, 4), QColor(Qt::black));
  const QPixmap given = qr_pixmap();
  // Copies of a QPixmap share one cache key, and painting or scaling gives a new one, so equal
  // keys prove that nothing was redrawn.
  EXPECT_EQ(prepare_client_qr_pixmap(given).cacheKey(), given.cacheKey()) << "a pixmap is returned unchanged";
}

TEST(ClientQrBackdrop, RendersOneLayerPerPixelRatio) {
  // The counter runs for the whole process, and dialogs of earlier tests may have raised it, so
  // only differences from this start value are compared.
  const int before = CachedQrCardBackdrop::layers_rendered();
  prewarm_client_qr_card_backdrop(1.75);
  EXPECT_EQ(CachedQrCardBackdrop::layers_rendered(), before + 1);
  prewarm_client_qr_card_backdrop(1.7500001);  // the same ratio to 3 decimals
  const QPixmap layer = CachedQrCardBackdrop::layer_for_dpr(1.75);
  EXPECT_EQ(CachedQrCardBackdrop::layers_rendered(), before + 1) << "prepared once, then copied";
  EXPECT_EQ(layer.deviceIndependentSize(), QSizeF(296, 296));
  const QImage image = layer.toImage();
  // toImage() is addressed in device pixels, so points given in layout units are multiplied by the
  // ratio: 148 becomes 259. rgb() leaves alpha out of the comparison.
  EXPECT_EQ(image.pixelColor(QPoint(148, 142) * 1.75).rgb(), QColor(Qt::white).rgb()) << "the white card";
  EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0) << "room for the shadow";
  EXPECT_GT(image.pixelColor(QPoint(148, 270) * 1.75).alpha(), 0) << "the shadow under the card";
  CachedQrCardBackdrop::layer_for_dpr(0.5);
  CachedQrCardBackdrop::layer_for_dpr(1.0);
  // "At most" and not "exactly", since an earlier dialog on a screen of ratio 1 may already have
  // had that layer drawn. Both calls together may add one layer.
  EXPECT_LE(CachedQrCardBackdrop::layers_rendered(), before + 2) << "a ratio below 1 is drawn as 1";
}

}  // namespace
}  // namespace velkano::shell
