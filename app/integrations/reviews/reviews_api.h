#pragma once

#include "app/integrations/backend/client.h"

#include <QString>

#include <exception>

#include <optional>
#include <stdexcept>
#include <vector>

// The program's side of the reviews protocol: the maker's server runs the whole WB workflow, the
// program only normalises phones, makes the three calls and turns every failure into one error
// whose message callers show unchanged.
//
// Thread rule: the calls block; run them on the global thread pool. They keep no state, so one
// instance may serve calls on several threads at once. normalize_phone may run anywhere.
namespace velkano::reviews {

using Json = backend::Json;

inline constexpr char PHONE_FORMAT_MESSAGE[] =
    "Введите номер РФ, Казахстана или Беларуси: +79991234567, +77011234567 или +375291234567";
inline constexpr char NO_CHALLENGE_MESSAGE[] = "Сервер не вернул данные подтверждения";
inline constexpr char CODE_REFUSED_MESSAGE[] = "Код не принят. Проверьте цифры и попробуйте снова";
inline constexpr char SESSION_EXPIRED_CODE[] = "WB_SESSION_EXPIRED";
// More reviews than a pickup point gets in months; anything beyond is not copied.
inline constexpr std::size_t MAX_FEEDBACKS = 20000;

class WBReviewsApiError : public std::runtime_error {
 public:
  explicit WBReviewsApiError(const QString& message, std::optional<int> status = std::nullopt, QString code = {})
      : std::runtime_error(message.toStdString()), message_(message), status_(status), code_(std::move(code)) {}
  // The request's failure as it is, whether the server answered it or it was raised here.
  explicit WBReviewsApiError(const backend::BackendApiError& error)
      : WBReviewsApiError(error.message(), error.status(), error.code()) {
    server_answered_ = error.server_answered();
  }

  const QString& message() const noexcept { return message_; }
  // The status of the server's error answer, 403 when the pickup point's id could not be read;
  // no value when no answer came, the answer was not JSON, or the error arose here.
  std::optional<int> status() const noexcept { return status_; }
  // The server's X-VLK-Error-Code; empty when absent.
  const QString& code() const noexcept { return code_; }
  // The server ended the session (401 with WB_SESSION_EXPIRED); any other 401 keeps it.
  bool session_expired() const { return status_ == 401 && code_ == QLatin1String(SESSION_EXPIRED_CODE); }
  // The status is that of an error answer of the server, not of a failure raised here before
  // anything was sent.
  bool server_answered() const noexcept { return server_answered_; }

 private:
  QString message_;
  std::optional<int> status_;
  QString code_;
  bool server_answered_ = status_.has_value();
};

struct SentCode {
  QString phone;  // the server's echo, else the normalised digits
  QString token;  // the challenge id
  int code_length = 4;
};

struct ConfirmedSession {
  QString access_token;  // the server-side WB session id, never empty
  QString refresh_token;
};

// One element of the list answer's "feedbacks", passed on as the server sent it.
using FeedbackList = std::vector<Json>;

class WBReviewsApi final {
 public:
  // The client of the configured server address.
  WBReviewsApi();
  explicit WBReviewsApi(backend::BackendClient client);

  // The digits of a Russian or Kazakh (11 digits from 77 or 79) or Belarusian (12 digits from
  // 375 and an operator code) number; throws WBReviewsApiError(PHONE_FORMAT_MESSAGE) otherwise.
  static QString normalize_phone(const QString& value);

  SentCode send_code(const QString& phone, bool resend = false) const;
  ConfirmedSession confirm_code(const QString& challenge_token, const QString& code) const;
  FeedbackList get_feedbacks(const QString& session_id) const;

 private:
  backend::BackendClient client_;
};

// The words of a failure of the WB roads (the server's message, the session store's, or any
// exception's own); empty for no failure or one without words.
QString wb_failure_message(const std::exception_ptr& error);

}  // namespace velkano::reviews
