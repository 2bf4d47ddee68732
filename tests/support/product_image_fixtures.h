#pragma once

#include <QByteArray>
#include <QColor>
#include <QJsonValue>
#include <QSize>
#include <QString>

#include <vector>

// Test data of product pictures: encoded pictures, a picture that only starts like one, and
// RU Zadar's image index written from a list of entries.
namespace velkano::test_support {

// A picture of one colour, encoded in `format` ("WEBP", "PNG", ...).
QByteArray encoded_picture(QSize size, const QColor& color, const char* format = "WEBP");
// A WebP whose header is intact and whose picture data is garbage: it is recognised as WebP
// and fails to decode.
QByteArray broken_webp();

// The path of an article's big picture: "/vol{vol}/part{part}/{nm}/images/big/1.webp".
QString picture_path(long long article);

// One entry of the index; a value that is not text stays what it is.
struct IndexLine {
  QJsonValue image_url;
  QJsonValue file_path = QString();
};
// {"savedImages": [{"imageUrl": ..., "filePath": ...}, ...]} as UTF-8 JSON.
QByteArray image_index_json(const std::vector<IndexLine>& lines);
// Writes `bytes` to `path` (parents made); false on failure.
bool write_file(const QString& path, const QByteArray& bytes);

}  // namespace velkano::test_support
