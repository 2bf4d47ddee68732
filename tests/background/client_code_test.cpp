/*
 * Checks how a client's code answer becomes something to show: the picture is fitted to a square
 * and turned into raw pixels, and every failure becomes a plain message. Most tests inject a
 * source function in place of the server, which lets them return or throw anything. The last one
 * leaves the source out and runs the same path against a local HTTPS server, using process-wide
 * access settings that it clears at the end.
 */
#include "app/services/background/client_code.h"
#include "app/integrations/backend/client.h"
#include "app/integrations/backend/server_access.h"
#include "tests/support/https_test_server.h"
#include "tests/support/test_env.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velkano::background {
namespace {

// RGB32 has no transparency, so the default colour decodes to fully opaque red, which the pixel
// check below relies on.
QByteArray png_of(int width, int height, QColor color = Qt::red) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The 54-byte head of a 24-bit BMP that states this size and carries no pixels.
QByteArray bmp_head_claiming(qint32 width, qint32 height) {
  QByteArray head;
  QDataStream out(&head, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  // Raw bytes, because streaming a C string with << would put a length in front of it.
  out.writeRawData("BM", 2);
  out << quint32(54) << quint32(0) << quint32(54);                     // file head
  // The sizes add up to the stated head: 14 bytes of file head, 16 on this line and 24 on the next
  // make 54.
  out << quint32(40) << width << height << quint16(1) << quint16(24);  // info head
  out << quint32(0) << quint32(0) << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
  return head;
}

// The longer side becomes 208 and the other keeps the proportion: 300 x 150 shrinks to 208 x 104,
// and 50 x 200 grows by 1.04 to 52 x 208. Small pictures are enlarged too, down to a single pixel.
TEST(PrepareClientQrImage, FitsThePictureInto208Square) {
  struct Case {
    int width, height, fitted_width, fitted_height;
  };
  const Case cases[] = {
      {104, 104, 208, 208}, {208, 208, 208, 208}, {300, 150, 208, 104},
      {416, 416, 208, 208}, {50, 200, 52, 208},   {1, 1, 208, 208},
  };
  for (const Case& c : cases) {
    const ClientQrImage result = prepare_client_qr_image(png_of(c.width, c.height));
    const auto* prepared = std::get_if<PreparedQrImage>(&result);
    ASSERT_TRUE(prepared) << c.width << "x" << c.height;
    EXPECT_EQ(prepared->tag, QStringLiteral("qt-rgba8888-208-v1"));
    EXPECT_EQ(prepared->width, c.fitted_width);
    EXPECT_EQ(prepared->height, c.fitted_height);
    // A row may be padded beyond its four bytes per pixel, so the buffer size is checked against
    // the row length: at 208 x 208 without padding that is 832 x 208 = 173056 bytes.
    EXPECT_GE(prepared->bytes_per_line, prepared->width * 4);
    ASSERT_EQ(prepared->pixels.size(), qsizetype(prepared->bytes_per_line) * prepared->height);
    // R, G, B, A of an opaque red pixel.
    EXPECT_EQ(prepared->pixels.left(4), QByteArray("\xff\x00\x00\xff", 4));
  }
}

// The result is a variant: prepared pixels on success, the original bytes otherwise. The third
// input is a real PNG cut after 20 bytes, inside its header, so it has a valid signature but can't
// be decoded.
TEST(PrepareClientQrImage, LeavesUndecodableAndEmptyDataUnchanged) {
  for (const QByteArray& data : {QByteArray(), QByteArray("not a picture"), png_of(10, 10).left(20)}) {
    const ClientQrImage result = prepare_client_qr_image(data);
    const auto* bytes = std::get_if<QByteArray>(&result);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, data);
  }
}

TEST(ComputeClientCodePayload, PreparesTheAnswer) {
  const QByteArray png = png_of(104, 104);
  const ClientCodePayload payload = compute_client_code_payload(
      QStringLiteral("12345"), QStringLiteral("file:///db?mode=ro"), [&](const QString& client_id) {
        // The id must reach the source unchanged.
        EXPECT_EQ(client_id, QStringLiteral("12345"));
        return backend::RemoteClientCode{QStringLiteral("CODE-1"), QStringLiteral("Готово"), png};
      });
  ASSERT_TRUE(payload.code_text);
  EXPECT_EQ(*payload.code_text, QStringLiteral("CODE-1"));
  EXPECT_EQ(payload.message, QStringLiteral("Готово"));
  ASSERT_TRUE(payload.image);
  // Asserted first, because std::get throws on the wrong alternative.
  ASSERT_TRUE(std::holds_alternative<PreparedQrImage>(*payload.image));
  EXPECT_EQ(std::get<PreparedQrImage>(*payload.image).width, 208);

  // An answer without a picture keeps its empty bytes; texts may be empty.
  const ClientCodePayload bare = compute_client_code_payload(
      QStringLiteral("1"), QString(), [](const QString&) { return backend::RemoteClientCode{}; });
  // Present but empty is different from absent: a failure leaves both optionals unset, while an
  // empty answer sets them.
  ASSERT_TRUE(bare.code_text && bare.image);
  EXPECT_TRUE(bare.code_text->isEmpty());
  EXPECT_EQ(std::get<QByteArray>(*bare.image), QByteArray());
}

// Whatever the source does, the caller gets a payload with a message. The text of a std::exception
// is trimmed and used; blank text, a thrown value of another type and an empty source function all
// lead to the fallback.
TEST(ComputeClientCodePayload, NeverRaises) {
  const QString fallback = QString::fromUtf8(CLIENT_CODE_FALLBACK_MESSAGE);
  struct Case {
    ClientCodeSource source;
    QString message;
  };
  const Case cases[] = {
      {[](const QString&) -> backend::RemoteClientCode { throw std::runtime_error("  Сервер не ответил вовремя \n"); },
       QStringLiteral("Сервер не ответил вовремя")},
      {[](const QString&) -> backend::RemoteClientCode { throw std::runtime_error("   "); }, fallback},
      {[](const QString&) -> backend::RemoteClientCode { throw 42; }, fallback},
      {ClientCodeSource(), fallback},
  };
  for (const Case& c : cases) {
    const ClientCodePayload payload = compute_client_code_payload(QStringLiteral("1"), QString(), c.source);
    EXPECT_FALSE(payload.code_text);
    EXPECT_FALSE(payload.image);
    EXPECT_EQ(payload.message, c.message);
  }
}

// The bounds of every code picture, judged before the picture is decoded.
TEST(ComputeClientCodePayload, PicturesBeyondTheCodeBoundsGiveTheirMessage) {
  QByteArray past_16_mib = png_of(4, 4);
  // Zero bytes fill the file up to exactly one past the limit. The picture itself is only 4 x 4,
  // so nothing but the byte count can cause the refusal.
  past_16_mib.append(QByteArray(backend::MAX_CODE_IMAGE_BYTES + 1 - past_16_mib.size(), '\0'));
  // The limit is inclusive: 4096 pixels pass and 4097 do not, on either side. The bare BMP head
  // has no pixels to decode, so its message can only come from the size it states; a failed decode
  // would have kept the bytes and the code text.
  const struct {
    const char* name;
    QByteArray picture;
    bool refused;
  } cases[] = {
      {"4097 px wide", png_of(4097, 8), true},
      {"4097 px high", png_of(8, 4097), true},
      {"a head that states 5000 x 5000", bmp_head_claiming(5000, 5000), true},
      {"one byte past 16 MiB", past_16_mib, true},
      {"4096 px a side", png_of(4096, 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClientCodePayload payload = compute_client_code_payload(QStringLiteral("1"), QString(), [&](const QString&) {
      return backend::RemoteClientCode{QStringLiteral("CODE-1"), QStringLiteral("Готово"), c.picture};
    });
    if (c.refused) {
      // A refused picture takes the code text with it, so the payload looks like any other failure
      // and not like half an answer.
      EXPECT_FALSE(payload.code_text);
      EXPECT_FALSE(payload.image);
      EXPECT_EQ(payload.message, QString::fromUtf8(backend::CODE_IMAGE_TOO_LARGE_MESSAGE));
    } else {
      ASSERT_TRUE(payload.code_text && payload.image);
      EXPECT_TRUE(std::holds_alternative<PreparedQrImage>(*payload.image));
    }
  }
}

// The program's own source: code generation of the maker's server.
TEST(ComputeClientCodePayload, AsksTheServerForTheClientsCode) {
  test_support::HttpsTestServer server;
  test_support::set_env(backend::SERVER_URL_ENV, server.base_url());
  // Shared by the whole process, so it is reset on the last line to keep later tests from reaching
  // this server.
  backend::set_process_server_access(
      backend::ServerAccess{server.trusted(), [] {
                              return std::optional<data::PickpointInfo>(data::PickpointInfo{77, nullptr, "ПВЗ"});
                            }});

  server.answer(backend::CODES_GENERATE_PATH,
                test_support::ScriptedAnswer::json(200, R"({"encoded":"VLK-5","message":"Код клиента","image_png":")" +
                                                            png_of(104, 104).toBase64() + R"("})"));
  // Without a third argument the default source is used, which sends a real request to the test
  // server.
  const ClientCodePayload payload = compute_client_code_payload(QStringLiteral("5"), QStringLiteral("unused"));
  ASSERT_TRUE(payload.code_text) << payload.message.toStdString();
  EXPECT_EQ(*payload.code_text, QStringLiteral("VLK-5"));
  EXPECT_EQ(payload.message, QStringLiteral("Код клиента"));
  ASSERT_TRUE(payload.image && std::holds_alternative<PreparedQrImage>(*payload.image));
  // Compared as raw bytes, so the order of the keys and the empty hashes list are part of what is
  // checked.
  EXPECT_EQ(server.requests_to(backend::CODES_GENERATE_PATH).at(0).body,
            QByteArray(R"({"kind":"client","value":"5","hashes":[]})"));

  // The next answer for the same path is an error, and its detail text must become the user's
  // message.
  server.answer(backend::CODES_GENERATE_PATH,
                test_support::ScriptedAnswer::json(503, R"({"detail":"Генератор недоступен"})"));
  const ClientCodePayload failed = compute_client_code_payload(QStringLiteral("5"), QStringLiteral("unused"));
  EXPECT_FALSE(failed.code_text);
  EXPECT_FALSE(failed.image);
  EXPECT_EQ(failed.message, QStringLiteral("Генератор недоступен"));
  backend::set_process_server_access({});
}

}  // namespace
}  // namespace velkano::background
