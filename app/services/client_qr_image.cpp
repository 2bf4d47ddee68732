/*
 * Decodes an encoded picture and scales it into a self-contained pixel record, or hands the input
 * back when it cannot.
 */
#include "app/services/client_qr_image.h"

#include <QImage>

namespace velkano::background {

std::variant<PreparedQrImage, QByteArray> prepare_client_qr_image(const QByteArray& image_data) {
  if (image_data.isEmpty()) return image_data;
  QImage image;
  if (!image.loadFromData(image_data)) return image_data;
  // A 416 x 208 picture becomes 208 x 104, with 832 bytes per line.
  image = image.scaled(PREPARED_QR_SIDE, PREPARED_QR_SIDE, Qt::KeepAspectRatio, Qt::FastTransformation)
              .convertToFormat(QImage::Format_RGBA8888);
  PreparedQrImage prepared;
  prepared.width = image.width();
  prepared.height = image.height();
  prepared.bytes_per_line = static_cast<int>(image.bytesPerLine());
  // A deep copy, so the pixels outlive `image`.
  prepared.pixels = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
  return prepared;
}

}  // namespace velkano::background
