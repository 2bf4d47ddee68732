/*
 * Computes the process's paths, database address, settings store and theme name on first use and
 * keeps them in one State. The location rules take their inputs as arguments and callbacks, and
 * the overloads without arguments feed them the real environment and file system. A database path
 * goes from the environment override or the standard candidates through resolve_db_path() and
 * DB_PATH() into the active snapshot, together with its URI. The state's mutex is not recursive,
 * so a getter that needs another getter calls it with the lock released and then checks again.
 * mark_worker_process() must run before the first settings() call, which fixes the kind of store.
 */
#include "app/config/config.h"
#include "app/config/db_path_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <optional>

#ifndef VELKANO_BUILD_TREE
#define VELKANO_BUILD_TREE ""
#endif

namespace velkano::config {

namespace {

std::atomic<bool> g_worker_process{false};

// An empty optional or a null pointer means the value has not been computed yet. The fields are
// read and written only with the mutex held.
struct State {
  std::mutex mutex;
  std::optional<QString> asset_dir;
  std::optional<QString> db_path;
  std::shared_ptr<const ActiveDatabase> active;
  std::unique_ptr<SettingsStore> settings;
  std::optional<QString> theme;
};

State& state() {
  // Built on the first call, so it does not depend on the order in which static objects are
  // initialised.
  static State s;
  return s;
}

QString executable_dir() {
  // applicationDirPath() needs a living application object. Before there is one, the Linux link to
  // the running binary answers, and failing that the working folder.
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  const QFileInfo self(QStringLiteral("/proc/self/exe"));
  if (self.exists()) return QFileInfo(self.canonicalFilePath()).absolutePath();
  return QDir::currentPath();
}

QString compute_asset_dir() {
  const QString start = executable_dir();
  QDir dir(start);
  // Looks in the start folder and at most five parents: from /b/tests/x with /b/app/assets
  // present, the third pass returns /b. Without a match the start folder is the result.
  for (int depth = 0; depth < 6; ++depth) {
    if (QFileInfo(dir.filePath(QStringLiteral("app/assets"))).isDir()) return dir.absolutePath();
    if (!dir.cdUp()) break;
  }
  return start;
}

QString join(const QString& root, std::initializer_list<const char*> parts) {
  QString out = root;
  for (const char* part : parts) {
    if (!out.endsWith(QLatin1Char('/')) && !out.endsWith(QLatin1Char('\\'))) out += QLatin1Char('/');
    out += QString::fromUtf8(part);
  }
  return out;
}

QString expand_tilde(const QString& path, const QString& home) {
  if (path == QLatin1String("~")) return home;
  // Only the user's own home is expanded; a form such as ~name is returned unchanged.
  if (path.startsWith(QLatin1String("~/")) || path.startsWith(QLatin1String("~\\"))) {
    QString base = home;
    if (!base.endsWith(QLatin1Char('/')) && !base.endsWith(QLatin1Char('\\'))) base += QLatin1Char('/');
    return base + path.mid(2);
  }
  return path;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

// Works on UTF-8 bytes, not characters: a space (0x20) becomes %20 and é (bytes C3 A9) becomes
// %C3%A9. Slashes stay as separators, but a colon is encoded.
QString percent_encode_path(const QString& path) {
  static const char hex[] = "0123456789ABCDEF";
  const QByteArray bytes = path.toUtf8();
  QString out;
  out.reserve(bytes.size() * 3);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += QLatin1Char(static_cast<char>(c));
    } else {
      out += QLatin1Char('%');
      out += QLatin1Char(hex[c >> 4]);
      out += QLatin1Char(hex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace

void mark_worker_process() { g_worker_process.store(true); }
bool is_main_process() { return !g_worker_process.load(); }

QString ASSET_DIR() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.asset_dir) s.asset_dir = compute_asset_dir();
  return *s.asset_dir;
}

QString resource_path(const QString& relative_path) { return QDir(ASSET_DIR()).filePath(relative_path); }

bool is_packaged_build() {
  const QString tree = QString::fromUtf8(VELKANO_BUILD_TREE);
  if (tree.isEmpty()) return true;
  const QString exe_dir = QDir::cleanPath(executable_dir());
  const QString build = QDir::cleanPath(tree);
  // The added slash keeps a sibling folder from matching: with the tree /w/build, /w/build/tests
  // is inside it and /w/build2 is not.
  return !(exe_dir == build || exe_dir.startsWith(build + QLatin1Char('/')));
}

QStringList db_path_candidates(const DbLocationInputs& inputs) {
  QStringList roots;
  for (const char* var : {"APPDATA", "LOCALAPPDATA"}) {
    const QString value = inputs.env ? inputs.env(QString::fromLatin1(var)) : QString();
    if (!value.isEmpty()) roots << value;
  }
  // These three roots are added whatever the environment holds, so the list is never empty and
  // resolve_db_path() can take its front. With only APPDATA set there are four candidates, the one
  // under APPDATA first.
  roots << join(inputs.home, {"AppData", "Roaming"}) << join(inputs.home, {"AppData", "Local"})
        << join(inputs.home, {".config"});
  QStringList candidates;
  for (const QString& root : roots) {
    candidates << join(root, {"com.example", "wb_dudov_desktop", "wb_dudov_db.sqlite"});
  }
  return candidates;
}

QString resolve_db_path(const DbLocationInputs& inputs) {
  const QString override_path = inputs.env ? inputs.env(QString::fromLatin1(DB_PATH_ENV)) : QString();
  if (!override_path.isEmpty()) {
    const QString expanded = expand_tilde(override_path, inputs.home);
    const QString resolved = inputs.canonical_path ? inputs.canonical_path(expanded) : expanded;
    // An override that names no regular file is passed over without an error, and the standard
    // candidates decide.
    if (!resolved.isEmpty() && inputs.is_regular_file && inputs.is_regular_file(resolved)) {
      return resolved;
    }
  }
  const QStringList candidates = db_path_candidates(inputs);
  for (const QString& candidate : candidates) {
    if (inputs.is_regular_file && inputs.is_regular_file(candidate)) return candidate;
  }
  return candidates.front();
}

DbLocationInputs system_db_location_inputs() {
  DbLocationInputs inputs;
  inputs.env = [](const QString& name) { return qEnvironmentVariable(name.toLatin1().constData()); };
  inputs.home = QDir::homePath();
  inputs.is_regular_file = [](const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile();
  };
  inputs.canonical_path = [](const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist, so the absolute path keeps the
    // name usable for a later check or message.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
  };
  return inputs;
}

QString resolve_db_path() { return resolve_db_path(system_db_location_inputs()); }

QString absolute_db_path_env(const DbLocationInputs& inputs) {
  const QString value = inputs.env ? inputs.env(QString::fromLatin1(DB_PATH_ENV)) : QString();
  if (value.isEmpty()) return {};
  const QString expanded = expand_tilde(value, inputs.home);
  return inputs.canonical_path ? inputs.canonical_path(expanded) : expanded;
}

QString absolute_db_path_env() { return absolute_db_path_env(system_db_location_inputs()); }

QString file_uri(const QString& path) {
  QString absolute = path;
  QString normalized = absolute;
  normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const bool windows_drive = normalized.size() >= 2 && normalized[1] == QLatin1Char(':') && normalized[0].isLetter();
  QString uri;
  if (windows_drive) {
    uri = QStringLiteral("file:///") + normalized.left(2) + percent_encode_path(normalized.mid(2));
  } else if (normalized.startsWith(QLatin1String("//"))) {
    // A network path: its host stands where the authority goes.
    uri = QStringLiteral("file:") + percent_encode_path(normalized);
  } else {
    if (!QDir::isAbsolutePath(normalized)) normalized = QDir(QDir::currentPath()).absoluteFilePath(normalized);
    uri = QStringLiteral("file://") + percent_encode_path(normalized);
  }
  return uri;
}

// A question mark or hash in the file name is already encoded as %3F or %23, so the query starts
// only at the one appended here.
QString get_db_uri(const QString& path) { return file_uri(path) + QStringLiteral("?mode=ro&cache=private"); }

QString DB_PATH() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.db_path) s.db_path = resolve_db_path();
  return *s.db_path;
}

// Follows the live path, not the active one, so the folder stays the same while a daily copy is
// active.
QString BACKUP_DIR() { return QFileInfo(DB_PATH()).absoluteDir().filePath(QStringLiteral("backups")); }

QString local_data_dir(const QString& local_appdata, const QString& home) {
  const QString root = local_appdata.isEmpty() ? QDir(home).filePath(QStringLiteral("AppData/Local")) : local_appdata;
  return QDir(root).filePath(QStringLiteral("Dralvo/Velkano"));
}

QString local_data_dir() { return local_data_dir(qEnvironmentVariable("LOCALAPPDATA"), QDir::homePath()); }

std::shared_ptr<const ActiveDatabase> active_database() {
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.active) return s.active;
  }
  // DB_PATH() takes the same mutex, so calling it with the lock held would deadlock.
  const QString live = DB_PATH();
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Checked again because set_active_database() may have run while the lock was released; its
  // choice must win over the default.
  if (!s.active) s.active = std::make_shared<const ActiveDatabase>(ActiveDatabase{live, get_db_uri(live)});
  return s.active;
}

// Each of these two calls takes its own snapshot, and a switch can fall between them. Code that
// needs a matching path and URI should take both from one active_database() result.
QString ACTIVE_DB_PATH() { return active_database()->path; }
QString DB_URI() { return active_database()->uri; }

void set_active_database(const QString& path) {
  // A new snapshot replaces the old one instead of changing it, so a reader still holding the old
  // pointer keeps a consistent pair.
  auto next = std::make_shared<const ActiveDatabase>(ActiveDatabase{path, get_db_uri(path)});
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.active = std::move(next);
}

SettingsStore& settings() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The role is read only when the store is created; marking the process as a worker later does
  // not change an existing store.
  if (!s.settings) s.settings = create_settings(is_main_process());
  return *s.settings;
}

QString CURRENT_THEME() {
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.theme) return *s.theme;
  }
  // settings() locks the same mutex, so the lock is released first. The later check keeps a theme
  // set in the meantime from being overwritten by the stored one.
  const QString stored = settings().value_string(QString::fromLatin1(THEME_SETTINGS_KEY), QStringLiteral("dark"));
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.theme) s.theme = stored;
  return *s.theme;
}

bool theme_is_dark() { return CURRENT_THEME() == QLatin1String("dark"); }

void set_current_theme(const QString& theme) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.theme = theme;
}

// Destroys the current store, so references obtained from settings() earlier become invalid. The
// worker mark is not cleared.
void reset_for_testing(std::unique_ptr<SettingsStore> store) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.asset_dir.reset();
  s.db_path.reset();
  s.active.reset();
  s.theme.reset();
  s.settings = std::move(store);
}

}  // namespace velkano::config
