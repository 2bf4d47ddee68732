/*
 * Both conversions end in a deep copy or a newly converted image.
 */
#include "app/runtime/rgb_image.h"

namespace velkano::runtime {

QImage rgb_image_to_qimage(const QImage& image) {
  if (image.isNull()) return {};
  if (image.format() == QImage::Format_RGB888) return image.copy();
  return image.convertToFormat(QImage::Format_RGB888);
}

QImage rgb_bytes_to_qimage(int width, int height, const QByteArray& rgb) {
  if (width <= 0 || height <= 0) return {};
  const qint64 line = qint64(width) * 3;
  if (line * height != rgb.size()) return {};
  // The row length is explicit because QImage otherwise assumes 4-byte alignment: 5 pixels take 15
  // bytes, not 16. `wrapped` only borrows the bytes of `rgb`.
  const QImage wrapped(reinterpret_cast<const uchar*>(rgb.constData()), width, height, static_cast<qsizetype>(line),
                       QImage::Format_RGB888);
  return wrapped.copy();
}

}  // namespace velkano::runtime
