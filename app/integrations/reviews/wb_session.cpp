#include "app/integrations/reviews/wb_session.h"

#include "app/config/config.h"
#include "app/platform/secret_protection.h"

#include <atomic>
#include <optional>

namespace velkano::reviews {

namespace {

std::atomic<bool> g_migrated{false};

QString key(const char* name) { return QString::fromLatin1(name); }

QString stored_text(const char* name) { return config::settings().value_string(key(name), QString()); }

// The plain value of a stored session field: a protected value opened, a plain one as it is
// (left by an earlier version), empty when a protected value cannot be opened.
QString open_stored(const QString& stored) {
  const std::string bytes = stored.toStdString();
  if (!platform::is_protected_secret(bytes)) return stored;
  const std::optional<std::string> plain = platform::unprotect_secret(bytes);
  return plain ? QString::fromStdString(*plain) : QString();
}

std::optional<QString> protect(const QString& plain, QString* reason) {
  std::string error;
  const std::optional<std::string> sealed = platform::protect_secret(plain.toStdString(), &error);
  if (!sealed) {
    if (reason != nullptr) *reason = QString::fromStdString(error);
    return std::nullopt;
  }
  return QString::fromStdString(*sealed);
}

void remove_legacy_keys() {
  for (const char* legacy : _LEGACY_KEYS) config::settings().remove(key(legacy));
}

// Once per run: the legacy clear-text keys go, and a plain value under the current keys is
// protected in place. A value that cannot be protected now stays as it is (it is still the
// session) and is protected by the next save.
void migrate_once() {
  if (g_migrated.exchange(true)) return;
  SettingsStore& store = config::settings();
  bool changed = false;
  for (const char* legacy : _LEGACY_KEYS) {
    if (store.value(key(legacy), QVariant()).isValid()) {
      store.remove(key(legacy));
      changed = true;
    }
  }
  for (const char* name : {WB_SESSION_KEY, WB_REFRESH_KEY}) {
    const QString stored = stored_text(name);
    if (stored.isEmpty() || platform::is_protected_secret(stored.toStdString())) continue;
    if (const std::optional<QString> sealed = protect(stored, nullptr)) {
      store.setValue(key(name), *sealed);
      changed = true;
    }
  }
  if (changed) store.sync();
}

}  // namespace

WBSession load_wb_session() {
  migrate_once();
  WBSession session;
  session.access_token = open_stored(stored_text(WB_SESSION_KEY));
  session.refresh_token = open_stored(stored_text(WB_REFRESH_KEY));
  const QString phone = stored_text(WB_PHONE_KEY);
  session.phone = !phone.isEmpty() ? phone : stored_text(WB_RECOVERY_PHONE_KEY);
  return session;
}

void save_wb_session(const QString& access_token, const QString& refresh_token, const QString& phone,
                     SaveOptions options) {
  const QString session_id = access_token.trimmed();
  if (session_id.isEmpty()) throw WBSessionError(QString::fromUtf8(EMPTY_SESSION_MESSAGE));
  // Both values are protected before anything is written: a session that cannot be protected is
  // refused whole, never stored in the clear.
  QString reason;
  const std::optional<QString> sealed_id = protect(session_id, &reason);
  const std::optional<QString> sealed_refresh = sealed_id ? protect(refresh_token, &reason) : std::nullopt;
  if (!sealed_id || !sealed_refresh) {
    throw WBSessionError(QString::fromUtf8(PROTECTION_FAILED_PREFIX) +
                         (reason.isEmpty() ? QStringLiteral("защита данных недоступна") : reason));
  }

  SettingsStore& store = config::settings();
  store.setValue(key(WB_SESSION_KEY), *sealed_id);
  store.setValue(key(WB_REFRESH_KEY), *sealed_refresh);

  const QString new_phone = phone.trimmed();
  const QString previous_phone = stored_text(WB_PHONE_KEY).trimmed();
  if (!new_phone.isEmpty()) {
    // Switching the reviews employee never leaves the first confirmed phone without a recovery
    // binding, and never replaces a recovery phone that exists.
    if (!options.bind_recovery && !previous_phone.isEmpty() && stored_text(WB_RECOVERY_PHONE_KEY).isEmpty()) {
      store.setValue(key(WB_RECOVERY_PHONE_KEY), previous_phone);
    }
    store.setValue(key(WB_PHONE_KEY), new_phone);
    if (options.bind_recovery) store.setValue(key(WB_RECOVERY_PHONE_KEY), new_phone);
  }
  remove_legacy_keys();
  store.sync();
}

void clear_wb_session() {
  SettingsStore& store = config::settings();
  store.remove(key(WB_SESSION_KEY));
  store.remove(key(WB_REFRESH_KEY));
  remove_legacy_keys();
  store.sync();
}

void reset_session_migration_for_testing() { g_migrated = false; }

}  // namespace velkano::reviews
