/*
 * Registers the bundled font files with Qt and builds fonts from a fixed table of type roles. The
 * family name sits in one process-wide slot: loading writes it and material_font() reads it on
 * each call, so fonts made before loading keep the earlier name. install_material_typography()
 * therefore loads first and sets the application font second. roboto_points() stands apart, with a
 * fixed family name and sizes in points.
 */
#include "app/ui/typography.h"

#include "app/config/config.h"

#include <QApplication>
#include <QFontDatabase>

namespace velkano::ui {

namespace {

// Returned by reference so that load_material_fonts() can write through it; the initial name
// serves until a registration succeeds.
QString& loaded_family_slot() {
  static QString family = QString::fromLatin1(MATERIAL_FONT_FAMILY);
  return family;
}

}  // namespace

const std::map<QString, TypeStyle>& MATERIAL_TYPE_SCALE() {
  static const std::map<QString, TypeStyle> scale{
      {QStringLiteral("display_large"), {57, 64, QFont::Normal}},
      {QStringLiteral("display_medium"), {45, 52, QFont::Normal}},
      {QStringLiteral("display_small"), {36, 44, QFont::Normal}},
      {QStringLiteral("headline_large"), {32, 40, QFont::Normal}},
      {QStringLiteral("headline_medium"), {28, 36, QFont::Normal}},
      {QStringLiteral("headline_small"), {24, 32, QFont::Normal}},
      {QStringLiteral("title_large"), {22, 28, QFont::Medium}},
      {QStringLiteral("title_medium"), {16, 24, QFont::Medium}},
      {QStringLiteral("title_small"), {14, 20, QFont::Medium}},
      {QStringLiteral("label_large"), {14, 20, QFont::Medium}},
      {QStringLiteral("label_medium"), {12, 16, QFont::Medium}},
      {QStringLiteral("label_small"), {11, 16, QFont::Medium}},
      {QStringLiteral("body_large"), {16, 24, QFont::Normal}},
      {QStringLiteral("body_medium"), {14, 20, QFont::Normal}},
      {QStringLiteral("body_small"), {12, 16, QFont::Normal}},
  };
  return scale;
}

QStringList material_font_files() {
  QStringList files;
  for (const char* face : {"Roboto-Regular.ttf", "Roboto-Medium.ttf", "Roboto-Bold.ttf"}) {
    files << config::resource_path(QStringLiteral("app/assets/fonts/Roboto/") + QString::fromLatin1(face));
  }
  return files;
}

QString load_material_fonts() { return load_material_fonts(material_font_files()); }

QString load_material_fonts(const QStringList& files) {
  QStringList discovered;
  for (const QString& file : files) {
    const int id = QFontDatabase::addApplicationFont(file);
    // Qt returns -1 for a file it cannot load; the remaining files are still tried.
    if (id < 0) continue;
    discovered << QFontDatabase::applicationFontFamilies(id);
  }
  // The first reported family wins, so the file order matters. If nothing was registered, the slot
  // keeps its earlier value.
  if (!discovered.isEmpty()) loaded_family_slot() = discovered.first();
  return loaded_family_slot();
}

QString loaded_material_family() { return loaded_family_slot(); }

QFont roboto_points(qreal points, std::optional<QFont::Weight> weight) {
  QFont font(QStringLiteral("Roboto"));
  font.setPointSizeF(points);
  if (weight) font.setWeight(*weight);
  return font;
}

QFont material_font(const QString& role, const FontOptions& options) {
  const auto& scale = MATERIAL_TYPE_SCALE();
  auto it = scale.find(role);
  // The fallback is dereferenced without another check, so "body_medium" must stay in the table.
  if (it == scale.end()) it = scale.find(QStringLiteral("body_medium"));
  const TypeStyle& style = it->second;
  QFont font(loaded_family_slot());
  // Pixel sizes do not follow the screen's logical DPI, unlike the point sizes of roboto_points().
  font.setPixelSize(style.pixel_size);
  font.setWeight(options.weight.value_or(style.weight));
  font.setItalic(options.italic);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

QString install_material_typography(QApplication* application) {
  const QString family = load_material_fonts();
  // The pointer only tells whether an application exists; setFont() is static and acts on the
  // running one.
  if (application != nullptr) QApplication::setFont(material_font(QStringLiteral("body_medium")));
  return family;
}

}  // namespace velkano::ui
