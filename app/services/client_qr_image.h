#pragma once

#include <QByteArray>
#include <QString>

#include <variant>

// The picture of a client's pickup code, decoded and scaled off the interface thread into a
// plain pixel record that the client-code dialog turns into a pixmap.
namespace velkano::background {

inline constexpr char PREPARED_QR_TAG[] = "qt-rgba8888-208-v1";
inline constexpr int PREPARED_QR_SIDE = 208;

struct PreparedQrImage {
  QString tag = QString::fromLatin1(PREPARED_QR_TAG);  // the form; the dialog checks it first
  int width = 0;                                       // at most PREPARED_QR_SIDE
  int height = 0;                                      // at most PREPARED_QR_SIDE
  int bytes_per_line = 0;
  QByteArray pixels;  // QImage::Format_RGBA8888 (R, G, B, A per pixel), height * bytes_per_line
};

// The server's encoded picture scaled to fit 208 x 208 (up or down, aspect kept, nearest pixel)
// as RGBA8888; bytes that are empty or do not decode come back unchanged.
// Thread rule: any thread (QImage only, no pixmap).
std::variant<PreparedQrImage, QByteArray> prepare_client_qr_image(const QByteArray& image_data);

}  // namespace velkano::background
