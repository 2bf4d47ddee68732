#pragma once

#include "app/config/settings_store.h"
#include "app/version/version.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Process-wide configuration: the asset folder, the live RU Zadar database, the active database
// (the live file or a daily copy), the folder of the daily copies, the settings store and the
// theme name. Every process computes these values for itself when it first uses them; nothing is
// shared between processes (work sent to a worker process carries the database address).
//
// The values are functions named after the values they return and are read at the moment of
// use, never copied at start, so that a database switch or a theme change is seen by the next
// read. The active database is an immutable snapshot, safe to read from any thread.
namespace velkano::config {

using version::API_CLIENT_VERSION;
using version::RELEASE_VERSION;

// ---- Process role -------------------------------------------------------------------------------

// Called by the entry before anything else in a worker process of the worker-process pool.
void mark_worker_process();
bool is_main_process();

// ---- Assets -------------------------------------------------------------------------------------

// The folder that holds app/assets: the executable's folder in an installed tree and in the
// build tree; for programs deeper in the build tree (tests, tools) the nearest parent that holds
// app/assets.
QString ASSET_DIR();
QString resource_path(const QString& relative_path);
// True for an installed build, false for a run from the build tree.
bool is_packaged_build();

// ---- Database location --------------------------------------------------------------------------

inline constexpr char DB_PATH_ENV[] = "WB_DUDOV_DB_PATH";

// What the location rules read, so that tests can run the Windows rules anywhere.
struct DbLocationInputs {
  std::function<QString(const QString& name)> env;  // empty when unset
  QString home;                                     // the user's home folder
  std::function<bool(const QString& path)> is_regular_file;
  std::function<QString(const QString& path)> canonical_path;  // absolute, links resolved
};

// The candidates of the standard locations, in the order they are tried.
QStringList db_path_candidates(const DbLocationInputs& inputs);
// The live database: an existing file named by WB_DUDOV_DB_PATH, else the first existing
// candidate, else the first candidate.
QString resolve_db_path(const DbLocationInputs& inputs);
// The same for this process's environment, home folder and file system.
DbLocationInputs system_db_location_inputs();
QString resolve_db_path();

// The standard file URI of the absolute path, percent-encoded (three slashes before a Windows
// drive letter), without a query.
QString file_uri(const QString& path);
// file_uri(path) followed by "?mode=ro&cache=private".
QString get_db_uri(const QString& path);

// Path of the live RU Zadar database, resolved once per process and never changed.
QString DB_PATH();
// Folder of the daily copies: "backups" beside the live file.
QString BACKUP_DIR();

struct ActiveDatabase {
  QString path;  // ACTIVE_DB_PATH
  QString uri;   // DB_URI
};
// The active database as one immutable snapshot.
std::shared_ptr<const ActiveDatabase> active_database();
QString ACTIVE_DB_PATH();
QString DB_URI();
// Makes `path` the active database (interface process only; the file is not checked).
void set_active_database(const QString& path);

// ---- The program's own files -------------------------------------------------------------------

// The local data folder (crash journal, downloaded updates): LOCALAPPDATA, when unset or empty
// the home folder + AppData/Local, then Dralvo/Velkano. Creates nothing.
QString local_data_dir(const QString& local_appdata, const QString& home);
QString local_data_dir();

// ---- Settings and theme -------------------------------------------------------------------------

SettingsStore& settings();

inline constexpr char THEME_SETTINGS_KEY[] = "theme";
// "dark" (default) or "light"; read from the settings store when first used.
QString CURRENT_THEME();
bool theme_is_dark();
// Flips the process-wide theme name; the caller stores it (the theme switch does).
void set_current_theme(const QString& theme);

// ---- Tests --------------------------------------------------------------------------------------

// Forgets every computed value, so the next use recomputes it from the environment. The settings
// store may be replaced (nullptr: create the store of this process's role again).
void reset_for_testing(std::unique_ptr<SettingsStore> store = nullptr);

}  // namespace velkano::config
