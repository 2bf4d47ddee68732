#pragma once

#include <QByteArray>
#include <QImage>

// Images of the label and QR drawing turned into QImage for previews and printing.
namespace velkano::runtime {

// The image as 8-bit RGB (QImage::Format_RGB888; palette, grey and alpha images converted, an
// RGB image copied unchanged); the result owns its pixels.
QImage rgb_image_to_qimage(const QImage& image);

// Pixels given as rows of 3 bytes per pixel (R, G, B) without gaps, top to bottom, as an RGB888
// image that owns a copy of them; a null image when the sizes do not match the bytes.
QImage rgb_bytes_to_qimage(int width, int height, const QByteArray& rgb);

}  // namespace velkano::runtime
