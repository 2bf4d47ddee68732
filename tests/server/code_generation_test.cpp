/*
 * Runs the client's code generation calls against a scripted HTTPS server and checks both
 * directions: the JSON body and pickup point header that go out, and the picture, text or error
 * that comes back. Each test scripts the answer for the generate path before it makes the call.
 * The calls take no server address, so the fixture hands it over through an environment variable.
 */
#include "app/integrations/backend/client.h"
#include "app/integrations/backend/codes.h"
#include "tests/support/https_test_server.h"
#include "tests/support/test_env.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace velkano::backend {
namespace {

using test_support::HttpsTestServer;
using test_support::ScriptedAnswer;

// PNG is lossless, so the pixel values a test sets can be compared exactly after the round trip.
QByteArray png_of(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The field is spliced in unescaped, so it must hold no quote or backslash; base64 text never
// does.
QByteArray answer_with_image(const QByteArray& image_field) {
  return R"({"encoded":"VLK-1","message":"Код клиента","image_png":")" + image_field + R"("})";
}

class CodeGeneration : public ::testing::Test {
 protected:
  void SetUp() override { test_support::set_env(SERVER_URL_ENV, server.base_url()); }

  // The reader returns a fixed id, 77, which the request must carry in its pickup point header.
  ServerAccess access() const {
    return ServerAccess{server.trusted(), [] {
                          return std::optional<data::PickpointInfo>(data::PickpointInfo{77, nullptr, "ПВЗ"});
                        }};
  }

  HttpsTestServer server;
};

TEST_F(CodeGeneration, LabelPictureBecomesPackedRgb) {
  // An odd width (rows would be padded in Qt's RGB888) and partly transparent pixels.
  QImage image(3, 2, QImage::Format_ARGB32);
  const QRgb pixels[2][3] = {{qRgba(200, 10, 20, 255), qRgba(1, 2, 3, 128), qRgba(250, 251, 252, 0)},
                             {qRgba(0, 0, 0, 255), qRgba(40, 50, 60, 10), qRgba(255, 255, 255, 255)}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) image.setPixel(x, y, pixels[y][x]);
  }
  server.answer(CODES_GENERATE_PATH, ScriptedAnswer::json(200, answer_with_image(png_of(image).toBase64())));

  const LabelRgbPayload label = generate_remote_label_rgb_payload("shk", "1234567", access());

  EXPECT_EQ(label.encoded, "VLK-1");
  EXPECT_EQ(label.message, QStringLiteral("Код клиента"));
  EXPECT_EQ(label.width, 3);
  EXPECT_EQ(label.height, 2);
  // Two rows of 3 pixels at 3 bytes each make 18 bytes, where RGB888 rows aligned to 4 bytes would
  // take 24. Alpha is dropped, not blended: the fully transparent pixel keeps 250, 251, 252. The
  // explicit length is needed because the black pixel's zero bytes would otherwise end the literal
  // early.
  const QByteArray expected(
      "\xc8\x0a\x14"
      "\x01\x02\x03"
      "\xfa\xfb\xfc"
      "\x00\x00\x00"
      "\x28\x32\x3c"
      "\xff\xff\xff",
      18);
  EXPECT_EQ(label.rgb, expected);

  const auto requests = server.requests_to(CODES_GENERATE_PATH);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"kind":"shk","value":"1234567","hashes":[]})");
  EXPECT_EQ(requests[0].header("X-VLK-Pickpoint-ID"), "77");
}

// A 200 answer with an unusable picture raises CodeImageError, while a 503 raises BackendApiError
// with the server's own detail text and status.
TEST_F(CodeGeneration, BrokenPicturesAreNotServerErrors) {
  for (const QByteArray& field : {QByteArray("%%%not-base64"), QByteArray("aGVsbG8="), QByteArray()}) {
    SCOPED_TRACE(field.toStdString());
    server.answer(CODES_GENERATE_PATH, ScriptedAnswer::json(200, answer_with_image(field)));
    EXPECT_THROW(generate_remote_label_rgb_payload("bt", "x", access()), CodeImageError);
  }
  server.answer(CODES_GENERATE_PATH, ScriptedAnswer::json(503, R"({"detail":"Генератор недоступен"})"));
  try {
    generate_remote_label_rgb_payload("bt", "x", access());
    // Reached only when the call returns normally; without it a missing exception would pass
    // unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const BackendApiError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Генератор недоступен"));
    EXPECT_EQ(error.status(), 503);
  }
}

TEST_F(CodeGeneration, PicturesBeyondTheBoundsAreRefusedBeforeDecoding) {
  struct Case {
    QSize size;
    bool refused;
  };
  // Each side is bounded on its own: 4097 is refused as width or as height though the other side
  // is only 8, and a width of 4096 is still taken.
  for (const Case& c : {Case{{4097, 8}, true}, Case{{8, 4097}, true}, Case{{4096, 2}, false}}) {
    SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
    QImage image(c.size, QImage::Format_RGB32);
    image.fill(Qt::white);
    server.answer(CODES_GENERATE_PATH, ScriptedAnswer::json(200, answer_with_image(png_of(image).toBase64())));
    if (c.refused) {
      try {
        generate_remote_label_rgb_payload("shk", "1", access());
        ADD_FAILURE() << "no error";
      } catch (const CodeImageTooLargeError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Сервер вернул слишком большое изображение кода"));
      }
    } else {
      EXPECT_EQ(generate_remote_label_rgb_payload("shk", "1", access()).width, c.size.width());
    }
  }
  // More than 16 MiB of picture: a valid small PNG padded past the bound is not even read.
  QByteArray padded = png_of(QImage(4, 4, QImage::Format_RGB32));
  padded.append(QByteArray((16 << 20) + 1 - padded.size(), '\0'));
  EXPECT_THROW(decode_rgb_picture(padded), CodeImageTooLargeError);
  // Leaves exactly 16777216 bytes, the largest size accepted; the zeros after the PNG's end do not
  // disturb decoding.
  padded.chop(1);
  EXPECT_EQ(decode_rgb_picture(padded).width, 4);
}

TEST_F(CodeGeneration, ClientCodeKeepsThePictureBytes) {
  const QByteArray png = png_of(QImage(4, 4, QImage::Format_RGB32));
  server.answer(CODES_GENERATE_PATH, ScriptedAnswer::json(200, answer_with_image(png.toBase64())));
  const RemoteClientCode code = compute_remote_client_code_payload(QStringLiteral("Клиент 5"), access());
  EXPECT_EQ(code.encoded, "VLK-1");
  EXPECT_EQ(code.image_png, png);
  EXPECT_EQ(server.requests_to(CODES_GENERATE_PATH).at(0).body,
            QByteArray(R"({"kind":"client","value":"Клиент 5","hashes":[]})"));

  // Here an answer without a picture field is no error: the picture just stays empty.
  server.answer(CODES_GENERATE_PATH, ScriptedAnswer::json(200, R"({"encoded":"E"})"));
  EXPECT_TRUE(compute_remote_client_code_payload("5", access()).image_png.isEmpty());
}

}  // namespace
}  // namespace velkano::backend
