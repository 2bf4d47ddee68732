#pragma once

#include "app/integrations/backend/codes.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

// The client's pickup code: the server's answer for a client ID with its QR picture prepared
// for display. Runs on a thread of the global thread pool; uses QImage, never a pixmap.
namespace velkano::background {

inline constexpr char PREPARED_QR_TAG[] = "qt-rgba8888-208-v1";
inline constexpr int PREPARED_QR_MAX_SIDE = 208;

// A decoded QR picture, fit into 208 x 208: QImage::Format_RGBA8888 pixels (R, G, B, A per
// pixel), height x bytes_per_line bytes. The dialog checks the tag before it reads the rest.
struct PreparedQrImage {
  QString tag;
  int width = 0;
  int height = 0;
  int bytes_per_line = 0;
  QByteArray pixels;
};

// The prepared picture, or the server's bytes unchanged when they do not decode (empty when it
// sent none).
using ClientQrImage = std::variant<PreparedQrImage, QByteArray>;

// Empty data and data that does not decode are returned unchanged; a picture is scaled to fit
// 208 x 208 (also up) with the fast transformation and converted to RGBA8888. A picture beyond
// the bounds of every code picture (backend::read_code_picture) throws CodeImageTooLargeError
// before it is decoded.
ClientQrImage prepare_client_qr_image(const QByteArray& image_data);

// Success: the code text and message of the answer (each possibly empty) and the picture.
// Failure: no code text, the failure's message, no picture.
struct ClientCodePayload {
  std::optional<QString> code_text;
  QString message;
  std::optional<ClientQrImage> image;
};

inline constexpr char CLIENT_CODE_FALLBACK_MESSAGE[] = "Не удалось подготовить код. Повторите попытку.";

// The server's answer for a client ID (code generation of the maker's server). Throws on failure.
using ClientCodeSource = std::function<backend::RemoteClientCode(const QString& client_id)>;

// Asks the maker's server for the client's code and prepares its picture. Never throws: a
// failure gives its text without surrounding blanks, or CLIENT_CODE_FALLBACK_MESSAGE when that
// is empty. The database address is not needed for the request (the server client reads the
// pickup point's id from the live database itself); callers pass the live file's address.
ClientCodePayload compute_client_code_payload(const QString& client_id, const QString& db_uri);
// The same with another source of answers.
ClientCodePayload compute_client_code_payload(const QString& client_id, const QString& db_uri,
                                              const ClientCodeSource& source);

}  // namespace velkano::background
