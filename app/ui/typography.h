#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

class QApplication;

// The type scale on the program's own Roboto faces. The faces are registered for this process
// only, before the first widget exists, so that every widget is measured and painted in Roboto
// whether or not the font is installed on the computer.
namespace velkano::ui {

inline constexpr char MATERIAL_FONT_FAMILY[] = "Roboto";

struct TypeStyle {
  int pixel_size;
  int line_height;  // travels with the role; fonts use size and weight only
  QFont::Weight weight;
};

// Role name -> style: the fifteen roles of the Material type scale.
const std::map<QString, TypeStyle>& MATERIAL_TYPE_SCALE();

// The font files in registration order, as resource paths below the asset folder.
QStringList material_font_files();

// Registers the font files (missing or broken files are skipped silently) and returns the loaded
// family: the first family a registration reports, else the family loaded before ("Roboto" at
// first).
QString load_material_fonts();
QString load_material_fonts(const QStringList& files);
// The family every material_font uses.
QString loaded_material_family();

struct FontOptions {
  std::optional<QFont::Weight> weight;
  bool italic = false;
};
// A font for the type role (an unknown role means "body_medium") at the role's pixel size, with
// the given weight or the role's own, antialiasing preferred.
QFont material_font(const QString& role = QStringLiteral("body_medium"), const FontOptions& options = {});

// Roboto at `points` points, of `weight` when one is given (else the weight stays unset, so a
// widget's own weight still applies).
QFont roboto_points(qreal points, std::optional<QFont::Weight> weight = std::nullopt);

// load_material_fonts(), then the body_medium font as the application font. Returns the family.
QString install_material_typography(QApplication* application);

}  // namespace velkano::ui
