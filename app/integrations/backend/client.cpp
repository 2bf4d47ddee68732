/*
 * Sends JSON requests to the backend and turns the ways an exchange can fail into BackendApiError.
 * The base address is normalized before it reaches _json_request, which checks the full URL,
 * builds headers and body, and runs the exchange with at most one repeat. The status is judged
 * first, then the body's length, then its JSON, and that order decides which error the caller
 * sees. BackendClient keeps the address and access it was made with, while _worker_request works
 * the address out again on each call.
 */
#include "app/integrations/backend/client.h"

#include "app/build_settings.h"
#include "app/config/config.h"
#include "app/data/json_limits.h"
#include "app/integrations/backend/http_exchange.h"

#include <QHostAddress>
#include <QThread>
#include <QUrl>

namespace velkano::backend {

namespace {

constexpr unsigned long kTlsRetryDelayMs = 180;

QString connect_failed(const QString& cause) { return QString::fromUtf8(CONNECT_FAILED_PREFIX) + cause; }

bool is_loopback_host(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// The request's URL, refused unless it is https, or http to this computer.
QUrl request_url(const QString& base_url, const QString& path) {
  QString base = base_url;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  QString tail = path;
  while (tail.startsWith(QLatin1Char('/'))) tail.remove(0, 1);
  const QUrl url(base + QLatin1Char('/') + tail);
  if (!url.isValid() || url.host().isEmpty())
    throw BackendApiError(connect_failed(QString::fromUtf8(BAD_ADDRESS_CAUSE)));
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return url;
  if (scheme == QLatin1String("http") && is_loopback_host(url.host())) return url;
  throw BackendApiError(connect_failed(QString::fromUtf8(PLAIN_HTTP_CAUSE)));
}

// Only a failed TLS handshake is tried again, once, after a short pause. The handshake precedes
// the request on its connection, so the repeat does not deliver the same POST twice. An answer
// time-out means the request had already left and the server may have acted on it, so that ends
// the call. A second handshake failure is reported like any other connection failure.
HttpAnswer exchange_with_tls_retry(const HttpRequest& request) {
  for (int attempt = 1;; ++attempt) {
    HttpOutcome outcome = perform_exchange(request);
    if (auto* answer = std::get_if<HttpAnswer>(&outcome)) return std::move(*answer);
    const HttpFailure& failure = std::get<HttpFailure>(outcome);
    if (failure.kind == HttpFailure::Kind::AnswerTimeout) {
      throw BackendApiError(QString::fromUtf8(ANSWER_TIMEOUT_MESSAGE));
    }
    if (failure.kind == HttpFailure::Kind::Redirect) throw BackendApiError(QString::fromUtf8(REDIRECT_REFUSED_MESSAGE));
    if (failure.kind == HttpFailure::Kind::Tls && attempt == 1) {
      QThread::msleep(kTlsRetryDelayMs);
      continue;
    }
    throw BackendApiError(connect_failed(failure.cause));
  }
}

}  // namespace

QString DEFAULT_API_URL() { return QString::fromUtf8(build_settings::DEFAULT_API_URL); }
QString LEGACY_API_URL() { return QString::fromUtf8(build_settings::LEGACY_API_URL); }

QString _normalize_api_url(const QString& value) {
  QString text = (value.isEmpty() ? DEFAULT_API_URL() : value).trimmed();
  while (text.endsWith(QLatin1Char('/'))) text.chop(1);
  if (!text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) &&
      !text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
    text.prepend(QLatin1String("https://"));
  }
  // Compared after the slashes and the scheme are settled, so a legacy address saved without its
  // scheme or with a trailing slash is tested in the same form as one saved in full.
  if (text.compare(LEGACY_API_URL(), Qt::CaseInsensitive) == 0) return DEFAULT_API_URL();
  return text;
}

QString api_url() {
  QString value = qEnvironmentVariable(SERVER_URL_ENV).trimmed();
  if (value.isEmpty()) {
    value = config::settings().value_string(QString::fromUtf8(BACKEND_URL_SETTINGS_KEY), DEFAULT_API_URL()).trimmed();
  }
  return _normalize_api_url(value.isEmpty() ? DEFAULT_API_URL() : value);
}

// A body that does not parse, such as an HTML error page, is no object and gives the fallback. A
// key whose value is blank or not a string is passed over: {"detail": [], "message": "Busy"} gives
// "Busy".
QString _error_message(const QByteArray& body, const QString& fallback) {
  const Json parsed = data::parse_bounded_json<Json>(QString::fromUtf8(body).toStdString());
  if (!parsed.is_object()) return fallback;
  for (const char* key : {"detail", "message", "error"}) {
    const auto it = parsed.find(key);
    if (it == parsed.end() || !it->is_string()) continue;
    const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
    if (!text.isEmpty()) return text;
  }
  return fallback;
}

Json _json_request(const QString& base_url, const QByteArray& method, const QString& path,
                   const std::optional<Json>& payload, double timeout_seconds, const ServerAccess& access) {
  HttpRequest request;
  request.url = request_url(base_url, path);
  request.method = method;
  // A limit on silence, not on the whole call: the exchange restarts it at each sign of progress,
  // so a slow answer that keeps arriving may take longer in total.
  request.timeout_seconds = timeout_seconds;
  // The pickup point's id is read while the headers are built, so a failure to read it ends the
  // call before anything is sent.
  request.headers = {
      {"Accept", "application/json"},
      {"Content-Type", "application/json"},
      {"User-Agent", QByteArray("Velkano/") + APP_VERSION},
      {"X-VLK-Protocol", QByteArray::number(PROTOCOL_VERSION)},
      {"X-VLK-Pickpoint-ID", current_pickpoint_id(access.pickpoint_reader).toUtf8()},
  };
  if (payload) {
    // Invalid UTF-8 in a string is replaced. The library's default is to throw its own exception,
    // which callers that expect BackendApiError would not catch.
    request.body = QByteArray::fromStdString(payload->dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  // Plain http, which request_url lets through for a loopback host only, has no certificate to
  // check and leaves the authorities unset.
  if (request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
    request.ca_certificates = trusted_authorities(access);
  }
  request.max_body_bytes = static_cast<qint64>(data::MAX_JSON_ANSWER_BYTES);

  const HttpAnswer answer = exchange_with_tls_retry(request);
  // An error's body that was too long to read gives no message: the status's own text.
  if (answer.status >= 400) {
    const QString fallback = QString::fromUtf8(SERVER_ERROR_PREFIX) + QString::number(answer.status);
    throw BackendApiError(_error_message(answer.body, fallback), answer.status,
                          QString::fromUtf8(answer.header("X-VLK-Error-Code").value_or(QByteArray())));
  }
  // Must stay ahead of the blank test: a body over the limit arrives here empty and would
  // otherwise be returned as an empty object, like a success.
  if (answer.body_over_limit) throw BackendApiError(QString::fromUtf8(BROKEN_ANSWER_MESSAGE));
  const QString text = QString::fromUtf8(answer.body);
  if (text.trimmed().isEmpty()) return Json::object();
  Json parsed = data::parse_bounded_json<Json>(text.toStdString());
  if (parsed.is_discarded()) throw BackendApiError(QString::fromUtf8(BROKEN_ANSWER_MESSAGE));
  return parsed;
}

Json _worker_request(const QString& path, const Json& payload, const ServerAccess& access) {
  return _json_request(api_url(), "POST", path, payload, DEFAULT_TIMEOUT_SECONDS, access);
}

// ---- BackendClient ------------------------------------------------------------------------------

BackendClient::BackendClient(const QString& base_url, ServerAccess access)
    : base_url_(base_url.isEmpty() ? api_url() : _normalize_api_url(base_url)), access_(std::move(access)) {}

Json BackendClient::post(const char* path, const Json& payload) const {
  return _json_request(base_url_, "POST", QString::fromLatin1(path), payload, DEFAULT_TIMEOUT_SECONDS, access_);
}

Json BackendClient::reviews_send_code(const QString& phone, bool resend) const {
  return post("/v1/reviews/send-code", Json{{"phone", phone.toStdString()}, {"resend", resend}});
}

// Blanks around the code are cut, while the challenge id is sent exactly as given.
Json BackendClient::reviews_confirm_code(const QString& challenge_id, const QString& code) const {
  return post("/v1/reviews/confirm-code",
              Json{{"challenge_id", challenge_id.toStdString()}, {"code", code.trimmed().toStdString()}});
}

Json BackendClient::reviews_list(const QString& session_id) const {
  return post("/v1/reviews/list", Json{{"session_id", session_id.toStdString()}});
}

Json BackendClient::reviews_logout(const QString& session_id) const {
  if (session_id.isEmpty()) return Json{{"ok", true}};
  return post("/v1/reviews/logout", Json{{"session_id", session_id.toStdString()}});
}

}  // namespace velkano::backend
