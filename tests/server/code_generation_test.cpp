#include "app/integrations/backend/client.h"
#include "app/integrations/backend/codes.h"
#include "app/services/client_qr_image.h"
#include "tests/support/https_test_server.h"
#include "tests/support/test_env.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace velkano::backend {
namespace {

using test_support::HttpsTestServer;
using test_support::ScriptedAnswer;

QByteArray png_of(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray answer_with_image(const QByteArray& image_field) {
  return R"({"encoded":"VLK-1","message":"Код клиента","image_png":")" + image_field + R"("})";
}

class CodeGeneration : public ::testing::Test {
 protected:
  void SetUp() override { test_support::set_env(SERVER_URL_ENV, server.base_url()); }

  ServerAccess access() const {
    return ServerAccess{server.trusted(),
                        [] { return std::optional<data::PickpointInfo>(data::PickpointInfo{77, nullptr, "ПВЗ"}); }};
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
  const QByteArray expected("\xc8\x0a\x14" "\x01\x02\x03" "\xfa\xfb\xfc"
                            "\x00\x00\x00" "\x28\x32\x3c" "\xff\xff\xff", 18);
  EXPECT_EQ(label.rgb, expected);

  const auto requests = server.requests_to(CODES_GENERATE_PATH);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"kind":"shk","value":"1234567","hashes":[]})");
  EXPECT_EQ(requests[0].header("X-VLK-Pickpoint-ID"), "77");
}

TEST_F(CodeGeneration, BrokenPicturesAreNotServerErrors) {
  for (const QByteArray& field : {QByteArray("%%%not-base64"), QByteArray("aGVsbG8="), QByteArray()}) {
    SCOPED_TRACE(field.toStdString());
    server.answer(CODES_GENERATE_PATH, ScriptedAnswer::json(200, answer_with_image(field)));
    EXPECT_THROW(generate_remote_label_rgb_payload("bt", "x", access()), CodeImageError);
  }
  server.answer(CODES_GENERATE_PATH, ScriptedAnswer::json(503, R"({"detail":"Генератор недоступен"})"));
  try {
    generate_remote_label_rgb_payload("bt", "x", access());
    ADD_FAILURE() << "no error";
  } catch (const BackendApiError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Генератор недоступен"));
    EXPECT_EQ(error.status(), 503);
  }
}

TEST_F(CodeGeneration, ClientCodeKeepsThePictureBytes) {
  const QByteArray png = png_of(QImage(4, 4, QImage::Format_RGB32));
  server.answer(CODES_GENERATE_PATH, ScriptedAnswer::json(200, answer_with_image(png.toBase64())));
  const RemoteClientCode code = compute_remote_client_code_payload(QStringLiteral("Клиент 5"), access());
  EXPECT_EQ(code.encoded, "VLK-1");
  EXPECT_EQ(code.image_png, png);
  EXPECT_EQ(server.requests_to(CODES_GENERATE_PATH).at(0).body,
            QByteArray(R"({"kind":"client","value":"Клиент 5","hashes":[]})"));

  server.answer(CODES_GENERATE_PATH, ScriptedAnswer::json(200, R"({"encoded":"E"})"));
  EXPECT_TRUE(compute_remote_client_code_payload("5", access()).image_png.isEmpty());
}

// ---- Prepared QR picture ------------------------------------------------------------------------

TEST(PreparedQrImage, ScaledToFitAndConvertedToRgba) {
  const struct {
    QSize in;
    QSize out;
  } cases[] = {{{104, 104}, {208, 208}}, {{300, 150}, {208, 104}}, {{50, 400}, {26, 208}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.width());
    QImage image(c.in, QImage::Format_RGB32);
    image.fill(qRgb(255, 0, 0));
    const auto prepared = background::prepare_client_qr_image(png_of(image));
    ASSERT_TRUE(std::holds_alternative<background::PreparedQrImage>(prepared));
    const auto& qr = std::get<background::PreparedQrImage>(prepared);
    EXPECT_EQ(qr.tag, "qt-rgba8888-208-v1");
    EXPECT_EQ(QSize(qr.width, qr.height), c.out);
    EXPECT_EQ(qr.pixels.size(), qsizetype(qr.height) * qr.bytes_per_line);
    EXPECT_EQ(qr.pixels.left(4), QByteArray("\xff\x00\x00\xff", 4));
  }
}

TEST(PreparedQrImage, UndecodableBytesComeBackUnchanged) {
  for (const QByteArray& bytes : {QByteArray(), QByteArray("not a picture")}) {
    const auto prepared = background::prepare_client_qr_image(bytes);
    ASSERT_TRUE(std::holds_alternative<QByteArray>(prepared));
    EXPECT_EQ(std::get<QByteArray>(prepared), bytes);
  }
}

}  // namespace
}  // namespace velkano::backend
