#pragma once

#include "app/integrations/reviews/reviews_api.h"

#include <QString>

#include <exception>

namespace velkano::reviews {

// The code the server last refused for a challenge, on the pages where a WB employee types one.
// Enter in the code field does not send it again: the employee has few tries, and an Enter that
// follows the acknowledged refusal would spend one on a code already known to be wrong. A
// changed code, a new challenge or the confirm button (an ask on purpose) are sent as usual.
// A confirmation that failed without the server's judgement refused nothing, and Enter sends that
// code again: no answer, the server's own failure, an answer that did not look at the code (too
// many tries, the request timed out) and a failure raised here before anything was sent (the
// pickup point's id unreadable, given the 403 an answer would carry).
class RefusedCode final {
 public:
  // Remembers `code` when `error`, the failure of its confirmation, is the server's refusal.
  void note_failure(const QString& challenge, const QString& code, const std::exception_ptr& error) {
    if (is_refusal(error)) {
      challenge_ = challenge;
      code_ = code;
    }
  }
  void forget() { *this = RefusedCode(); }
  // True when `code` is the one refused for `challenge`.
  bool is(const QString& challenge, const QString& code) const {
    return !code_.isEmpty() && challenge == challenge_ && code == code_;
  }

 private:
  // The server answered and refused: an error answer of the client kind (4xx) but those that say
  // nothing of the code (408 request time-out, 429 too many requests), or an answer without a
  // session.
  static bool is_refusal(const std::exception_ptr& error) noexcept {
    if (!error) return false;
    try {
      std::rethrow_exception(error);
    } catch (const WBReviewsApiError& failure) {
      const std::optional<int> status = failure.status();
      if (status) {
        if (!failure.server_answered() || *status == 408 || *status == 429) return false;
        return *status >= 400 && *status < 500;
      }
      return failure.message() == QString::fromUtf8(CODE_REFUSED_MESSAGE);
    } catch (...) {
    }
    return false;
  }

  QString challenge_;
  QString code_;
};

}  // namespace velkano::reviews
