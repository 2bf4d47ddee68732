/*
 * Turns the server's answer for a client ID into a payload for display. The two-argument overload
 * passes the backend call as the source; the other runs it, moves the text out and prepares the
 * picture. An exception on that path is caught and becomes a payload that carries just a message.
 */
#include "app/services/background/client_code.h"

#include <QImage>

#include <exception>
#include <stdexcept>

namespace velkano::background {

namespace {

QString failure_message(std::exception_ptr error) {
  QString text;
  try {
    // An exception_ptr gives no access to what it holds, so it is rethrown to reach what(); other
    // exception types leave the text empty.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what()).trimmed();
  } catch (...) {
  }
  return text.isEmpty() ? QString::fromUtf8(CLIENT_CODE_FALLBACK_MESSAGE) : text;
}

}  // namespace

ClientQrImage prepare_client_qr_image(const QByteArray& image_data) {
  if (image_data.isEmpty()) return image_data;
  const QImage image = backend::read_code_picture(image_data);
  if (image.isNull()) return image_data;
  const QImage scaled =
      image.scaled(PREPARED_QR_MAX_SIDE, PREPARED_QR_MAX_SIDE, Qt::KeepAspectRatio, Qt::FastTransformation)
          .convertToFormat(QImage::Format_RGBA8888);
  if (scaled.isNull()) return image_data;
  PreparedQrImage prepared;
  prepared.tag = QString::fromLatin1(PREPARED_QR_TAG);
  prepared.width = scaled.width();
  prepared.height = scaled.height();
  prepared.bytes_per_line = static_cast<int>(scaled.bytesPerLine());
  // This constructor copies the pixels, so they outlive `scaled`, whose buffer is freed on return.
  prepared.pixels = QByteArray(reinterpret_cast<const char*>(scaled.constBits()), scaled.sizeInBytes());
  return prepared;
}

ClientCodePayload compute_client_code_payload(const QString& client_id, const QString& db_uri,
                                              const ClientCodeSource& source) {
  Q_UNUSED(db_uri);
  try {
    if (!source) throw std::runtime_error("");
    backend::RemoteClientCode answer = source(client_id);
    ClientCodePayload payload;
    payload.code_text = std::move(answer.encoded);
    payload.message = std::move(answer.message);
    // Stays inside the try: if the picture throws, the code text already stored is dropped with
    // this payload.
    payload.image = prepare_client_qr_image(answer.image_png);
    return payload;
  } catch (...) {
    return ClientCodePayload{std::nullopt, failure_message(std::current_exception()), std::nullopt};
  }
}

ClientCodePayload compute_client_code_payload(const QString& client_id, const QString& db_uri) {
  return compute_client_code_payload(client_id, db_uri,
                                     [](const QString& id) { return backend::compute_remote_client_code_payload(id); });
}

}  // namespace velkano::background
