#pragma once

#include "app/integrations/backend/server_access.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <stdexcept>

// Code generation by the maker's server ("/v1/codes/generate"): a client's pickup code, an item
// sticker or a return-box code, each as a text and a PNG picture.
// Thread rule: blocking; pool threads only (see client.h).
namespace velkano::backend {

inline constexpr char CODES_GENERATE_PATH[] = "/v1/codes/generate";
inline constexpr char CODE_IMAGE_BROKEN_MESSAGE[] = "Сервер вернул повреждённое изображение кода";
inline constexpr char CODE_IMAGE_TOO_LARGE_MESSAGE[] = "Сервер вернул слишком большое изображение кода";

// The largest code picture that is decoded: a code label is a few hundred pixels a side, and a
// picture beyond these bounds would cost hundreds of megabytes once decoded, previewed, cached
// and printed.
inline constexpr int MAX_CODE_IMAGE_SIDE = 4096;
inline constexpr qsizetype MAX_CODE_IMAGE_BYTES = qsizetype{16} << 20;

// A client's pickup code as the server sent it; the picture is not decoded here.
struct RemoteClientCode {
  QString encoded;
  QString message;
  QByteArray image_png;  // empty when the answer had none
};

// A label code with its picture as 8-bit RGB: three bytes per pixel, rows top to bottom with
// no padding (rgb.size() == width * height * 3).
struct LabelRgbPayload {
  QString encoded;
  QString message;
  int width = 0;
  int height = 0;
  QByteArray rgb;
};

// The server's picture of a code is missing, is no base64 or is no image. Not a BackendApiError:
// the request itself succeeded.
class CodeImageError : public std::runtime_error {
 public:
  CodeImageError() : CodeImageError(CODE_IMAGE_BROKEN_MESSAGE) {}
  QString message() const { return QString::fromUtf8(what()); }

 protected:
  explicit CodeImageError(const char* text) : std::runtime_error(text) {}
};

// The server's picture is larger than MAX_CODE_IMAGE_SIDE on a side or MAX_CODE_IMAGE_BYTES
// encoded; refused before it is decoded.
class CodeImageTooLargeError : public CodeImageError {
 public:
  CodeImageTooLargeError() : CodeImageError(CODE_IMAGE_TOO_LARGE_MESSAGE) {}
};

// kind is "client", "shk" or "bt". Throws BackendApiError for the request, CodeImageError for
// the picture.
LabelRgbPayload generate_remote_label_rgb_payload(const QString& kind, const QString& value,
                                                  const ServerAccess& access = process_server_access());

// The "client" code of a client id. Throws BackendApiError, and CodeImageError when the
// picture's base64 is malformed.
RemoteClientCode compute_remote_client_code_payload(const QString& client_id,
                                                    const ServerAccess& access = process_server_access());

// Encoded image bytes (PNG or any format Qt reads) decoded within the bounds above: throws
// CodeImageTooLargeError for a picture beyond them, judged by the byte count and the size in its
// header before any pixel is decoded. A null image when the bytes are no image.
QImage read_code_picture(const QByteArray& image_bytes);

// The packed RGB form of encoded image bytes (PNG or any format Qt reads); an alpha channel is
// dropped without blending. Throws CodeImageTooLargeError for a picture beyond the bounds above
// (read from its header, before any pixel is decoded), CodeImageError when the bytes are no image.
LabelRgbPayload decode_rgb_picture(const QByteArray& image_bytes);

}  // namespace velkano::backend
