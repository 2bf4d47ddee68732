#pragma once

#include <QString>

// Which paths of RU Zadar's image index may be opened: only a file on a local disk, named by an
// absolute path. A network share would make the computer connect (and sign in) to whatever
// server the index names, and a device path would read a device; both are refused by the path's
// form, before anything touches the file system.
namespace velkano::ui::product_images {

enum class PathRules { windows, posix };

// The rules of the system the program runs on.
PathRules system_path_rules();

// Windows: a drive letter, a colon and a separator; no "\\" or "//" start (shares, "\\?\" and
// "\\.\" device paths), no further colon (data streams), no reserved device name (CON, NUL, COM1,
// LPT1... with or without an extension) as a component.
// POSIX: an absolute path that does not start with "//" and is not under /dev, /proc or /sys.
// Both: no control characters.
bool is_local_file_path(const QString& path, PathRules rules = system_path_rules());

}  // namespace velkano::ui::product_images
