#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace velkano::backend {

// The one error of every JSON request to the maker's server. The message is the final Russian
// text for the user; callers decide by status and code.
class BackendApiError : public std::runtime_error {
 public:
  explicit BackendApiError(const QString& message, std::optional<int> status = std::nullopt, QString code = {})
      : std::runtime_error(message.toStdString()), message_(message), status_(status), code_(std::move(code)) {}
  // A failure raised here, before anything was sent, that carries a status as an answer would
  // (403 when the pickup point's id cannot be read).
  static BackendApiError raised_here(const QString& message, int status) {
    BackendApiError error(message, status);
    error.raised_here_ = true;
    return error;
  }

  const QString& message() const noexcept { return message_; }
  // The HTTP status of an error answer; 403 when the pickup point's id could not be read (then
  // nothing was sent); no value when no answer came or the answer was not JSON.
  std::optional<int> status() const noexcept { return status_; }
  // The answer's X-VLK-Error-Code header; empty when absent.
  const QString& code() const noexcept { return code_; }
  // The status is that of an error answer of the server: false when no answer came and for a
  // failure raised here.
  bool server_answered() const noexcept { return status_.has_value() && !raised_here_; }

 private:
  QString message_;
  std::optional<int> status_;
  QString code_;
  bool raised_here_ = false;
};

}  // namespace velkano::backend
