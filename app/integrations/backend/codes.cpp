/*
 * Asks the server for a code and unpacks the texts and the picture from its answer. Both public
 * requests go through generate(). The label form decodes the picture to packed RGB at once, and
 * the client form returns the image bytes still encoded. The size bounds are kept in
 * read_code_picture, which decode_rgb_picture calls before it touches a pixel.
 */
#include "app/integrations/backend/codes.h"

#include "app/integrations/backend/client.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstring>

namespace velkano::backend {

namespace {

// Never fails on an odd answer: a missing or null field gives an empty text, and a value that is
// no string gives its JSON form, so the number 123 becomes "123".
QString text_field(const Json& answer, const char* key) {
  if (!answer.is_object()) return {};
  const auto it = answer.find(key);
  if (it == answer.end() || it->is_null()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return QString::fromStdString(it->dump());
}

// The answer's "image_png" decoded from base64; line breaks and blanks inside it are ignored.
QByteArray image_bytes(const Json& answer) {
  QByteArray text = text_field(answer, "image_png").toLatin1();
  // The decoder below stops at the first character outside the alphabet, so base64 wrapped into
  // lines would be refused without this.
  text.replace(' ', QByteArray()).replace('\n', QByteArray()).replace('\r', QByteArray());
  if (text.isEmpty()) return {};
  auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw CodeImageError();
  return *decoded;
}

Json generate(const QString& kind, const QString& value, const ServerAccess& access) {
  const Json payload{{"kind", kind.toStdString()}, {"value", value.toStdString()}, {"hashes", Json::array()}};
  return _worker_request(QString::fromLatin1(CODES_GENERATE_PATH), payload, access);
}

}  // namespace

QImage read_code_picture(const QByteArray& image_bytes) {
  if (image_bytes.size() > MAX_CODE_IMAGE_BYTES) throw CodeImageTooLargeError();
  QByteArray bytes = image_bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize declared = reader.size();
  // A reader that cannot tell the size gives -1 by -1, which passes here; the check after decoding
  // covers that case.
  if (declared.width() > MAX_CODE_IMAGE_SIDE || declared.height() > MAX_CODE_IMAGE_SIDE) throw CodeImageTooLargeError();
  QImage image;
  if (!reader.read(&image) || image.isNull()) return {};
  // A format that states no size in its header is judged once decoded.
  if (image.width() > MAX_CODE_IMAGE_SIDE || image.height() > MAX_CODE_IMAGE_SIDE) throw CodeImageTooLargeError();
  return image;
}

LabelRgbPayload decode_rgb_picture(const QByteArray& image_bytes) {
  if (image_bytes.isEmpty()) throw CodeImageError();
  QImage image = read_code_picture(image_bytes);
  if (image.isNull()) throw CodeImageError();
  // Not premultiplied, so dropping alpha keeps each pixel's own colour.
  image = image.convertToFormat(QImage::Format_ARGB32);
  LabelRgbPayload out;
  out.width = image.width();
  out.height = image.height();
  // At the largest size, 4096 by 4096, this is 50,331,648 bytes.
  out.rgb.resize(static_cast<qsizetype>(out.width) * out.height * 3);
  // dst runs on from row to row without a gap: in a picture 2 pixels wide, the second row starts
  // at byte 6.
  char* dst = out.rgb.data();
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < out.width; ++x) {
      *dst++ = static_cast<char>(qRed(row[x]));
      *dst++ = static_cast<char>(qGreen(row[x]));
      *dst++ = static_cast<char>(qBlue(row[x]));
    }
  }
  return out;
}

LabelRgbPayload generate_remote_label_rgb_payload(const QString& kind, const QString& value,
                                                  const ServerAccess& access) {
  const Json answer = generate(kind, value, access);
  // The picture comes first: without a usable one this throws and the texts are not read.
  LabelRgbPayload out = decode_rgb_picture(image_bytes(answer));
  out.encoded = text_field(answer, "encoded");
  out.message = text_field(answer, "message");
  return out;
}

RemoteClientCode compute_remote_client_code_payload(const QString& client_id, const ServerAccess& access) {
  const Json answer = generate(QStringLiteral("client"), client_id, access);
  // A missing picture is no error here, unlike in the label form: image_png is then empty. The
  // size bounds are not applied to these bytes either.
  return RemoteClientCode{text_field(answer, "encoded"), text_field(answer, "message"), image_bytes(answer)};
}

}  // namespace velkano::backend
