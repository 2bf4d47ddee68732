#pragma once

#include "tests/support/https_test_server.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>

// Over-long JSON answers of the maker's server for the tests of the answer bound.
namespace velkano::test_support {

// A valid JSON object of exactly `size` bytes (at least 12): {"pad":"xx...x"}.
inline QByteArray padded_json(qint64 size) {
  return QByteArray("{\"pad\":\"") + QByteArray(size - 10, 'x') + QByteArray("\"}");
}

// A JSON answer of `size` bytes made while it is sent; `furthest` (when given) learns how far
// the server got before the client stopped reading.
inline ScriptedAnswer streamed_json(int status, qint64 size, std::atomic<qint64>* furthest = nullptr) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.headers.push_back({"Content-Type", "application/json"});
  answer.streamed_size = size;
  answer.stream = [furthest](qint64 offset, qint64 length) {
    QByteArray piece(length, ' ');
    if (offset == 0 && length > 0) piece[0] = '{';
    if (furthest) *furthest = std::max(furthest->load(), offset + length);
    return piece;
  };
  return answer;
}

}  // namespace velkano::test_support
