#pragma once

#include <QString>

namespace velkano::reviews {

// The code the server last refused for a challenge, on the pages where a WB employee types one.
// Enter in the code field does not send it again: the employee has few tries, and an Enter that
// follows the acknowledged refusal would spend one on a code already known to be wrong. A
// changed code, a new challenge or the confirm button (an ask on purpose) are sent as usual.
class RefusedCode final {
 public:
  void remember(const QString& challenge, const QString& code) {
    challenge_ = challenge;
    code_ = code;
  }
  void forget() { *this = RefusedCode(); }
  // True when `code` is the one refused for `challenge`.
  bool is(const QString& challenge, const QString& code) const {
    return !code_.isEmpty() && challenge == challenge_ && code == code_;
  }

 private:
  QString challenge_;
  QString code_;
};

}  // namespace velkano::reviews
