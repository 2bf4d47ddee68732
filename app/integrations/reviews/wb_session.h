#pragma once

#include <QString>

#include <stdexcept>

// The computer's one WB employee session in the settings store: the server-side session id and
// its refresh token, kept protected for the current user, and the two phone bindings (the
// reviews employee and PIN recovery), kept plain.
//
// Users of the session never keep a copy from their construction: each reads it at the moment it
// uses it, since the lock and the employee switch replace it while the pages live.
// Thread rule: interface thread only (worker processes have a store that keeps nothing).
namespace velkano::reviews {

inline constexpr char WB_SESSION_KEY[] = "wb_reviews_server_session_v1";
inline constexpr char WB_REFRESH_KEY[] = "wb_reviews_server_refresh_v1";
inline constexpr char WB_PHONE_KEY[] = "wb_reviews_phone";
inline constexpr char WB_RECOVERY_PHONE_KEY[] = "app_lock_recovery_phone";
// Keys of earlier versions, which held the tokens in the clear: removed on every save and clear,
// and on the first load of a run.
inline constexpr const char* _LEGACY_KEYS[] = {"wb_reviews_access_token", "wb_reviews_refresh_token"};

inline constexpr char EMPTY_SESSION_MESSAGE[] = "Пустая сессия Wildberries";
inline constexpr char PROTECTION_FAILED_PREFIX[] = "Не удалось защитить сессию Wildberries: ";

struct WBSession {
  QString access_token;   // the server-side session id; empty: no session
  QString refresh_token;  // stored, never sent
  QString phone;          // the reviews employee's digits, else the recovery phone's, else empty
};

// A session that cannot be stored: an empty id (EMPTY_SESSION_MESSAGE), or a system that could
// not protect it (PROTECTION_FAILED_PREFIX and the reason). Nothing was written in either case.
class WBSessionError : public std::runtime_error {
 public:
  explicit WBSessionError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const noexcept { return message_; }

 private:
  QString message_;
};

struct SaveOptions {
  bool bind_recovery = false;  // the confirmed phone also becomes the PIN recovery phone
};

// The session as stored now. A protected value that cannot be opened (altered, another user's)
// reads as empty: no session. The first call of a run also removes the legacy keys and protects
// a plain value that an earlier version left under the current keys.
WBSession load_wb_session();

// Stores a new session and syncs the store. The phone, when given, becomes the reviews employee;
// a previous reviews employee becomes the recovery phone when none is bound, and bind_recovery
// makes the new phone the recovery phone. Throws WBSessionError before writing anything.
void save_wb_session(const QString& access_token, const QString& refresh_token = {}, const QString& phone = {},
                     SaveOptions options = {});

// Ends the session on this computer: the session id, the refresh token and the legacy keys are
// removed; both phones stay. Syncs the store.
void clear_wb_session();

// Tests: the next load is the first of a run again.
void reset_session_migration_for_testing();

}  // namespace velkano::reviews
