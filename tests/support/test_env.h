#pragma once

#include <QString>

namespace velkano::test_support {

// Gives this test process a fresh, empty home folder (HOME, XDG_*), and removes every variable
// of the program's configuration (WB_DUDOV_DB_PATH, VLK_SERVER_URL, APPDATA, LOCALAPPDATA,
// QT_SCALE_FACTOR...), so no test reads or writes the developer's own files. Call first in main.
void isolate_environment();

// The home folder made by isolate_environment().
QString test_home();

// Sets or (for an empty value) unsets an environment variable for the rest of the test.
void set_env(const char* name, const QString& value);

}  // namespace velkano::test_support
