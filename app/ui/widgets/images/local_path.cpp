/*
 * Judges a path by its text alone, without asking the file system. Empty paths and control
 * characters are refused first under both rule sets, then the Windows or POSIX check decides. The
 * rule set is a parameter, so either can be applied on any system.
 */
#include "app/ui/widgets/images/local_path.h"

#include <QDir>
#include <QStringList>

namespace velkano::ui::product_images {

namespace {

bool has_control_characters(const QString& path) {
  for (const QChar c : path) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
  }
  return false;
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with superscript digits), CONIN$, CONOUT$: a file of
// that name, whatever its extension and trailing dots or blanks, is a device.
bool is_reserved_windows_name(QString component) {
  // Cutting at the first dot and then dropping trailing blanks turns "nul.tar.gz" into "nul" and
  // "con .txt" into "con".
  const qsizetype dot = component.indexOf(QLatin1Char('.'));
  if (dot >= 0) component.truncate(dot);
  while (component.endsWith(QLatin1Char(' '))) component.chop(1);
  const QString name = component.toUpper();
  static const QStringList plain = {QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                    QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
  if (plain.contains(name)) return true;
  // The length must be exactly four: "COM1" is refused, while "COM10" is an ordinary name.
  if (name.size() == 4 && (name.startsWith(QLatin1String("COM")) || name.startsWith(QLatin1String("LPT")))) {
    const QChar digit = name.at(3);
    return (digit >= QLatin1Char('0') && digit <= QLatin1Char('9')) || digit == QChar(0x00B9) ||
           digit == QChar(0x00B2) || digit == QChar(0x00B3);
  }
  return false;
}

bool is_local_windows_path(QString path) {
  // Slashes are unified first, so the checks below see one separator and mixed starts such as "/\"
  // count as a share too.
  path.replace(QLatin1Char('/'), QLatin1Char('\\'));
  // The length check also guards the at(1) and at(2) reads below.
  if (path.size() < 3 || path.startsWith(QLatin1String("\\\\"))) return false;
  const QChar drive = path.at(0).toUpper();
  // "C:pic.jpg" fails here: without the separator it is relative to the drive's current directory.
  if (drive < QLatin1Char('A') || drive > QLatin1Char('Z') || path.at(1) != QLatin1Char(':') ||
      path.at(2) != QLatin1Char('\\')) {
    return false;
  }
  // The search starts at index 2 to pass over the drive's own colon.
  if (path.indexOf(QLatin1Char(':'), 2) >= 0) return false;
  const QStringList components = path.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  for (const QString& component : components) {
    if (is_reserved_windows_name(component)) return false;
  }
  return true;
}

bool is_local_posix_path(const QString& written) {
  if (!written.startsWith(QLatin1Char('/')) || written.startsWith(QLatin1String("//"))) return false;
  // Cleaning also folds "..", so "/home/../dev/zero" is matched as "/dev/zero" below.
  const QString path = QDir::cleanPath(written);  // "/./dev/zero" is /dev/zero
  for (const char* root : {"/dev", "/proc", "/sys"}) {
    const QLatin1String prefix(root);
    // The added slash keeps "/device/a.jpg" allowed while "/dev" and what lies under it are
    // refused.
    if (path == prefix || path.startsWith(prefix + QLatin1Char('/'))) return false;
  }
  return true;
}

}  // namespace

PathRules system_path_rules() {
#ifdef Q_OS_WIN
  return PathRules::windows;
#else
  return PathRules::posix;
#endif
}

bool is_local_file_path(const QString& path, PathRules rules) {
  if (path.isEmpty() || has_control_characters(path)) return false;
  return rules == PathRules::windows ? is_local_windows_path(path) : is_local_posix_path(path);
}

}  // namespace velkano::ui::product_images
