#pragma once

#include <QString>

// Addresses of RU Zadar databases. The live file (DB_PATH) is opened with `immutable=1`, so that
// reading it never takes a file lock RU Zadar would have to wait for; every other file (a daily
// copy) is opened read-only with normal shared locks. An empty address means the active database
// (DB_URI) at the moment of the call.
namespace velkano::db {

// The path a URI or path text names: "~" expanded, absolute, links resolved; a "file:" URI has
// its path part percent-decoded (and on Windows the slash before a drive letter dropped).
QString path_from_db_uri(const QString& db_uri = {});

// True when the address names the live file. A path that cannot be worked out counts as another
// file.
bool is_live_wb_database(const QString& db_uri = {});

// The read-only address of `db_uri`: `nolock` dropped, mode=ro and cache=private forced, and
// immutable=1 for the live file only (removed for every other file). Other parameters keep their
// order and values; the path and fragment stay as given.
QString force_readonly_uri(const QString& db_uri = {});
// The same for a caller that has already asked is_live_wb_database of `db_uri`: `live` is its
// answer, and the paths are not resolved again for it.
QString force_readonly_uri(const QString& db_uri, bool live);

// True while the live file's "-journal" companion exists with a size above 0, i.e. RU Zadar is in
// the middle of a write. Looks at the file system only; never opens the database.
bool live_database_write_in_progress();

// How paths are compared when telling the live file: on Windows case-insensitively with
// backslashes. Exposed so that the Windows rule is tested everywhere.
QString comparable_path(const QString& path, bool windows_rules);

}  // namespace velkano::db
