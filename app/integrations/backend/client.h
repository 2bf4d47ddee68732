#pragma once

#include "app/integrations/backend/backend_error.h"
#include "app/integrations/backend/server_access.h"
#include "app/version/version.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The program's only client of the maker's server: JSON over HTTPS with the program's fixed
// headers, every failure turned into a BackendApiError with its final Russian message.
//
// Thread rule: every operation blocks until the answer came or the time-out passed; run them on
// the global thread pool, never on the interface thread. They share nothing, so any number may
// run at once; each request opens its own connection and reads the pickup point afresh.
namespace velkano::backend {

using Json = nlohmann::ordered_json;

inline constexpr int PROTOCOL_VERSION = version::PROTOCOL_VERSION;
inline constexpr const char* APP_VERSION = version::API_CLIENT_VERSION;
inline constexpr double DEFAULT_TIMEOUT_SECONDS = 20.0;
inline constexpr char SERVER_URL_ENV[] = "VLK_SERVER_URL";
inline constexpr char BACKEND_URL_SETTINGS_KEY[] = "backend_url";

inline constexpr char CONNECT_FAILED_PREFIX[] = "Не удалось подключиться к серверу: ";
inline constexpr char ANSWER_TIMEOUT_MESSAGE[] = "Сервер не ответил вовремя";
inline constexpr char BROKEN_ANSWER_MESSAGE[] = "Сервер вернул повреждённый ответ";
inline constexpr char SERVER_ERROR_PREFIX[] = "Сервер вернул ошибку ";
// A redirect to another server is not followed: the request's session and pickup point's id
// would go with it.
inline constexpr char REDIRECT_REFUSED_MESSAGE[] = "Сервер перенаправил запрос на другой адрес; запрос прерван";
// Cause given after CONNECT_FAILED_PREFIX for an address that would travel unencrypted.
inline constexpr char PLAIN_HTTP_CAUSE[] = "адрес сервера должен начинаться с https://";
inline constexpr char BAD_ADDRESS_CAUSE[] = "неверный адрес сервера";

// Addresses of the maker's server, settings of the build.
QString DEFAULT_API_URL();
QString LEGACY_API_URL();

// The value (DEFAULT_API_URL when empty) trimmed, trailing "/" removed, "https://" put in front
// when it names no scheme; the legacy address (any letter case) gives the default.
QString _normalize_api_url(const QString& value);
// The first non-empty of VLK_SERVER_URL, the settings key backend_url and DEFAULT_API_URL,
// normalized.
QString api_url();

// The trimmed text of the body's "detail", "message" or "error" (the first non-blank text) when
// the body is a JSON object; otherwise the fallback.
QString _error_message(const QByteArray& body, const QString& fallback);

// One request: the URL is the base URL, "/", and the path. Returns the answer's JSON (an empty
// object for a blank body). Plain http:// is accepted for a loopback server only: anywhere else
// it would carry the WB session, the phone and the code unencrypted.
Json _json_request(const QString& base_url, const QByteArray& method, const QString& path,
                   const std::optional<Json>& payload = std::nullopt, double timeout_seconds = DEFAULT_TIMEOUT_SECONDS,
                   const ServerAccess& access = process_server_access());

// A POST to api_url().
Json _worker_request(const QString& path, const Json& payload, const ServerAccess& access = process_server_access());

// The reviews calls, against an address fixed when the client is made. Each returns the answer
// object and fails only with BackendApiError.
class BackendClient final {
 public:
  // An empty base URL means api_url(); any other is normalized.
  explicit BackendClient(const QString& base_url = {}, ServerAccess access = process_server_access());

  const QString& base_url() const noexcept { return base_url_; }

  Json reviews_send_code(const QString& phone, bool resend = false) const;
  Json reviews_confirm_code(const QString& challenge_id, const QString& code) const;
  Json reviews_list(const QString& session_id) const;
  // An empty session id answers {"ok": true} without a request.
  Json reviews_logout(const QString& session_id) const;

 private:
  Json post(const char* path, const Json& payload) const;

  QString base_url_;
  ServerAccess access_;
};

}  // namespace velkano::backend
