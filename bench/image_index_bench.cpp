// Parsing RU Zadar's image index of 50k entries (what one refresh does: read the file, walk it,
// keep the checked addresses), beside reading the same file into memory and beside a whole-
// document parse of the same bytes with Qt's JSON reader.
#include "app/ui/widgets/images/image_hosts.h"
#include "app/ui/widgets/images/image_index.h"
#include "bench/bench_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>

using namespace velkano;

namespace {

// Entries as RU Zadar writes them: the picture's address on a numbered host and the saved copy.
QByteArray index_of(int entries) {
  QByteArray json = "{\"savedImages\":[";
  for (int i = 0; i < entries; ++i) {
    const long long article = 100000000LL + 7919LL * i;
    const QByteArray nm = QByteArray::number(article);
    if (i > 0) json += ',';
    json += "{\"imageUrl\":\"https://basket-" + QByteArray::number(1 + i % 30).rightJustified(2, '0') +
            ".wbbasket.ru/vol" + QByteArray::number(article / 100000) + "/part" + QByteArray::number(article / 1000) +
            "/" + nm +
            "/images/big/1.webp\",\"filePath\":\"C:\\\\Users\\\\pvz\\\\AppData\\\\Roaming\\\\com.example\\\\"
            "wb_dudov_desktop\\\\images\\\\" +
            nm + ".webp\",\"savedAt\":1717000000}";
  }
  json += "],\"version\":3}";
  return json;
}

QByteArray read_all(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("cached_image_data.txt"));
  constexpr int kEntries = 50000;
  {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(index_of(kEntries));
  }
  const auto hosts =
      *ui::product_images::ImageHostTemplate::parse(QLatin1String(ui::product_images::DEFAULT_HOST_TEMPLATE));

  int articles = 0;
  const double ours = bench::median_ms(
      [&] {
        articles =
            static_cast<int>(ui::product_images::parse_product_image_index(read_all(path), hosts).by_vendor.size());
      },
      9);
  qsizetype bytes = 0;
  const double read = bench::median_ms([&] { bytes = read_all(path).size(); }, 9);
  const double dom = bench::median_ms([&] { QJsonDocument::fromJson(read_all(path)); }, 9);
  if (articles != kEntries) std::fprintf(stderr, "image index: %d of %d entries parsed\n", articles, kEntries);
  const std::string name = "image index 50k entries (" + std::to_string(bytes / 1024) + " KiB)";
  bench::print({name, ours, "read the file into memory", read});
  bench::print({name, ours, "QJsonDocument parse of it", dom});
  return 0;
}
