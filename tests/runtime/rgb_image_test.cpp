/*
 * Pins down two conversions to RGB888, one from an image in another mode and one from raw bytes
 * without row padding. Unusable input gives a null image.
 */
#include "app/runtime/rgb_image.h"

#include <gtest/gtest.h>

namespace velkano::runtime {
namespace {

TEST(RgbImageToQImage, EveryModeBecomesRgb888OfTheSameSize) {
  QImage palette(7, 5, QImage::Format_Indexed8);
  palette.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
  // Fills with colour index 1, which the table maps to blue.
  palette.fill(1);
  QImage grey(7, 5, QImage::Format_Grayscale8);
  grey.fill(128);
  QImage rgba(7, 5, QImage::Format_ARGB32);
  rgba.fill(qRgba(10, 20, 30, 40));
  QImage rgb(7, 5, QImage::Format_RGB888);
  rgb.fill(qRgb(1, 2, 3));
  const std::pair<QImage, QRgb> cases[] = {
      {palette, qRgb(0, 0, 255)}, {grey, qRgb(128, 128, 128)}, {rgba, qRgb(10, 20, 30)}, {rgb, qRgb(1, 2, 3)}};
  for (const auto& [image, pixel] : cases) {
    const QImage out = rgb_image_to_qimage(image);
    EXPECT_EQ(out.format(), QImage::Format_RGB888) << image.format();
    EXPECT_EQ(out.size(), image.size());
    // The last pixel shows a wrong row stride: 7 pixels take 21 bytes, padded to 24.
    EXPECT_EQ(out.pixel(6, 4), pixel) << image.format();
  }
  EXPECT_TRUE(rgb_image_to_qimage(QImage()).isNull());
}

TEST(RgbBytesToQImage, WrapsTightRowsAndOwnsThePixels) {
  // Width 3 gives rows of 9 bytes, which QImage would pad to 12 if it laid them out itself.
  QByteArray bytes;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) bytes.append(char(x * 10)).append(char(y * 10)).append(char(7));
  }
  QImage out = rgb_bytes_to_qimage(3, 2, bytes);
  bytes.fill('\0');  // the image keeps its own copy
  ASSERT_FALSE(out.isNull());
  EXPECT_EQ(out.format(), QImage::Format_RGB888);
  // Pixel (2, 1) starts at byte 1 * 9 + 2 * 3 = 15.
  EXPECT_EQ(out.pixel(2, 1), qRgb(20, 10, 7));
  EXPECT_EQ(out.pixel(0, 0), qRgb(0, 0, 7));

  // One byte short of 3 * 2 * 3 = 18.
  EXPECT_TRUE(rgb_bytes_to_qimage(3, 2, QByteArray(17, '\0')).isNull());
  EXPECT_TRUE(rgb_bytes_to_qimage(0, 2, QByteArray()).isNull());
  // The product -1 * -3 * 3 is 9, matching the length, so the signs need their own check.
  EXPECT_TRUE(rgb_bytes_to_qimage(-1, -3, QByteArray(9, '\0')).isNull());
}

}  // namespace
}  // namespace velkano::runtime
