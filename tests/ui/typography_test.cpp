/*
 * Compares the type scale with a table of expected sizes and weights, then checks how font files
 * are loaded and installed. Loading reports a family name even when no file could be used, so the
 * name alone proves nothing about the glyphs; the last test therefore also asks which font was
 * really resolved. That test changes the font of the whole application.
 */
#include "app/ui/typography.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

struct Role {
  const char* name;
  int pixel_size;
  QFont::Weight weight;
};

TEST(TypeScale, EveryRoleHasItsSizeAndWeight) {
  const Role roles[] = {
      {"display_large", 57, QFont::Normal},   {"display_medium", 45, QFont::Normal},
      {"display_small", 36, QFont::Normal},   {"headline_large", 32, QFont::Normal},
      {"headline_medium", 28, QFont::Normal}, {"headline_small", 24, QFont::Normal},
      {"title_large", 22, QFont::Medium},     {"title_medium", 16, QFont::Medium},
      {"title_small", 14, QFont::Medium},     {"label_large", 14, QFont::Medium},
      {"label_medium", 12, QFont::Medium},    {"label_small", 11, QFont::Medium},
      {"body_large", 16, QFont::Normal},      {"body_medium", 14, QFont::Normal},
      {"body_small", 12, QFont::Normal},
  };
  // The loop alone would not notice an extra role, nor a missing body_medium, since an unknown
  // name falls back to the same 14 px normal font.
  EXPECT_EQ(MATERIAL_TYPE_SCALE().size(), std::size(roles));
  for (const Role& r : roles) {
    const QFont font = material_font(QString::fromLatin1(r.name));
    EXPECT_EQ(font.pixelSize(), r.pixel_size) << r.name;
    EXPECT_EQ(font.weight(), r.weight) << r.name;
    EXPECT_FALSE(font.italic()) << r.name;
    // The strategy is a set of flags, so the one of interest is masked out before it is compared.
    EXPECT_EQ(font.styleStrategy() & QFont::PreferAntialias, QFont::PreferAntialias) << r.name;
  }
}

TEST(TypeScale, UnknownRoleIsBodyMediumAndWeightAndItalicOverride) {
  const QFont unknown = material_font(QStringLiteral("no_such_role"));
  EXPECT_EQ(unknown.pixelSize(), 14);
  EXPECT_EQ(unknown.weight(), QFont::Normal);
  // Only the weight is overridden: the size stays the role's 14 px, while its medium weight gives
  // way to bold.
  const QFont bold = material_font(QStringLiteral("title_small"), {.weight = QFont::Bold});
  EXPECT_EQ(bold.pixelSize(), 14);
  EXPECT_EQ(bold.weight(), QFont::Bold);
  EXPECT_TRUE(material_font(QStringLiteral("body_small"), {.italic = true}).italic());
}

TEST(Typography, MissingFilesLeaveTheFamilyAndTheStartGoesOn) {
  QTemporaryDir dir;
  QFile broken(QDir(dir.path()).filePath(QStringLiteral("Roboto-Regular.ttf")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a font");
  broken.close();
  // Two different failures: a file that opens but holds no font, and a path where no file exists.
  const QStringList files{broken.fileName(), QDir(dir.path()).filePath(QStringLiteral("missing.ttf"))};
  EXPECT_EQ(load_material_fonts(files), QStringLiteral("Roboto"));
  EXPECT_EQ(loaded_material_family(), QStringLiteral("Roboto"));
}

TEST(Typography, InstallRegistersTheShippedFacesAndSetsTheBodyFont) {
  // Checked first, so that an absent file is reported by its path and not as a wrong font further
  // down.
  for (const QString& file : material_font_files()) ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
  EXPECT_EQ(install_material_typography(qApp), QStringLiteral("Roboto"));
  const QFont app_font = QApplication::font();
  EXPECT_EQ(app_font.family(), QStringLiteral("Roboto"));
  EXPECT_EQ(app_font.pixelSize(), 14);
  // QFont::family returns the name that was asked for; QFontInfo names the font in use and would
  // reveal a substitute.
  EXPECT_EQ(QFontInfo(app_font).family(), QStringLiteral("Roboto"));
}

}  // namespace
}  // namespace velkano::ui
