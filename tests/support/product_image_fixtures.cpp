/*
 * Makes product picture test data in memory: encoded pictures, a damaged one derived from a good
 * one, article paths and the JSON index. The write helper puts such bytes on disk and counts a
 * short write as failure.
 */
#include "tests/support/product_image_fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velkano::test_support {

QByteArray encoded_picture(QSize size, const QColor& color, const char* format) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 90);
  return bytes;
}

QByteArray broken_webp() {
  QByteArray bytes = encoded_picture(QSize(64, 64), Qt::green, "WEBP");
  // The length and bytes 0 to 29 stay as encoded. The rest depends only on the index, so each run
  // gives the same garbage: byte 30 becomes 0xA5 ^ 0x1E = 0xBB.
  for (qsizetype i = 30; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i & 0xFF));
  return bytes;
}

QString picture_path(long long article) {
  // Integer division drops the low digits: article 123456789 gives vol1234 and part123456.
  return QStringLiteral("/vol%1/part%2/%3/images/big/1.webp").arg(article / 100000).arg(article / 1000).arg(article);
}

QByteArray image_index_json(const std::vector<IndexLine>& lines) {
  QJsonArray saved;
  for (const IndexLine& line : lines) {
    QJsonObject entry;
    entry.insert(QStringLiteral("imageUrl"), line.image_url);
    entry.insert(QStringLiteral("filePath"), line.file_path);
    saved.append(entry);
  }
  QJsonObject top;
  top.insert(QStringLiteral("savedImages"), saved);
  return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

bool write_file(const QString& path, const QByteArray& bytes) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace velkano::test_support
