// Draws the artwork of the packaging-material labels that the materials page prints:
//   make_print_materials DIR   writes the seven PNG files into DIR
// The program ships the output (assets/print_materials/); run this tool again only to change
// the artwork. Each file is one label, portrait, for the worker to turn onto the roll: a white
// card on a transparent ground (the worker flattens the ground onto the set's colour and frames
// the edges), the kind of bag in large type and a QR code that holds the file's own name, so a
// scanned label says plainly which label it is. The bottom 11 % of a "package_" file is painted
// over when it is printed, so those cards end above it.
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <qrencode.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 720;
constexpr int kInset = 36;  // clear of the frame the worker paints: max(4, 4 % of 480) = 19 px

struct Label {
  const char* file;
  const char* kind;  // first line
  const char* size;  // second line
};

constexpr Label kLabels[] = {
    {"package_medium.png", "Пакет", "средний"},   {"package_large.png", "Пакет", "большой"},
    {"package_tshirt.png", "Пакет", "майка"},     {"safe_small.png", "Сейф-пакет", "малый"},
    {"safe_medium.png", "Сейф-пакет", "средний"}, {"safe_large.png", "Сейф-пакет", "большой"},
    {"safe_oversized.png", "Сейф-пакет", "КГТ"},
};

QString load_roboto(const char* face) {
  const QString path = QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/") + QLatin1String(face);
  const int id = QFontDatabase::addApplicationFont(path);
  if (id < 0) return {};
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  return families.isEmpty() ? QString() : families.first();
}

void draw_qr(QPainter& painter, const QString& text, const QRect& area) {
  const QByteArray bytes = text.toUtf8();
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M),
                                                       &QRcode_free);
  if (!code) return;
  const int modules = code->width + 2;  // a quiet zone of one module each side
  const int cell = area.width() / modules;
  const int side = cell * modules;
  const QPoint origin(area.x() + (area.width() - side) / 2 + cell, area.y() + (area.height() - side) / 2 + cell);
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      if (code->data[y * code->width + x] & 1)
        painter.fillRect(origin.x() + x * cell, origin.y() + y * cell, cell, cell, Qt::black);
    }
  }
}

QImage draw_label(const Label& label, const QString& family) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const bool package = QByteArray(label.file).startsWith("package_");
  const int bottom = package ? kHeight * 85 / 100 : kHeight - kInset;
  const QRect card(kInset, kInset, kWidth - 2 * kInset, bottom - kInset);
  QPainterPath path;
  path.addRoundedRect(card, 28, 28);
  painter.fillPath(path, Qt::white);

  painter.setPen(Qt::black);
  QFont kind(family);
  kind.setPixelSize(40);
  kind.setWeight(QFont::Medium);
  painter.setFont(kind);
  painter.drawText(QRect(card.x(), card.y() + 28, card.width(), 52), Qt::AlignCenter, QString::fromUtf8(label.kind));
  QFont size(family);
  size.setPixelSize(64);
  size.setWeight(QFont::Bold);
  painter.setFont(size);
  painter.drawText(QRect(card.x(), card.y() + 80, card.width(), 80), Qt::AlignCenter, QString::fromUtf8(label.size));

  const int qr_top = card.y() + 180;
  const int qr_side = std::min(card.width() - 48, card.bottom() - qr_top - 24);
  const QString stem = QString::fromLatin1(label.file).section(QLatin1Char('.'), 0, 0);
  draw_qr(painter, stem, QRect(card.x() + (card.width() - qr_side) / 2, qr_top, qr_side, qr_side));
  painter.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_print_materials DIR\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString family = load_roboto("Roboto-Bold.ttf");
  load_roboto("Roboto-Medium.ttf");
  if (family.isEmpty()) {
    std::fprintf(stderr, "make_print_materials: Roboto is missing (fonts-roboto-unhinted)\n");
    return 1;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(out.path());
  bool ok = true;
  for (const Label& label : kLabels) {
    const QString file = out.filePath(QString::fromLatin1(label.file));
    const bool saved = draw_label(label, family).save(file, "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    ok &= saved;
  }
  return ok ? 0 : 1;
}
