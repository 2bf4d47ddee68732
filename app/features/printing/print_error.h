#pragma once

#include <QString>

#include <stdexcept>

namespace velkano::printing {

// A print that did not reach the printer; the message is a short Russian text.
class PrintError : public std::runtime_error {
 public:
  explicit PrintError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const noexcept { return message_; }

 private:
  QString message_;
};

}  // namespace velkano::printing
