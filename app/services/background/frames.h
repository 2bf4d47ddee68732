#pragma once

#include "app/services/background/work_future.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCborValue>

#include <cstdint>
#include <optional>

// The messages between a pool and its worker processes: each is one frame, a 4-byte big-endian
// length followed by that many bytes of CBOR. A request is {"id", "fn", "args"}; an answer is
// {"id", "ok": true, "value"} or {"id", "ok": false, "error": {"kind", "message", "type"}}.
namespace velkano::background::frames {

inline constexpr std::size_t HEADER_BYTES = 4;
// Larger frames are refused as a broken channel.
inline constexpr std::uint32_t MAX_FRAME_BYTES = 1u << 30;

struct Request {
  quint64 id = 0;
  WorkItem item;
};

struct Answer {
  quint64 id = 0;
  std::optional<QCborValue> value;  // set for success
  WorkError error;                  // for failure
};

// Whole frames, length prefix included.
QByteArray encode_request(quint64 id, const WorkItem& item);
QByteArray encode_success(quint64 id, const QCborValue& value);
QByteArray encode_failure(quint64 id, const WorkError& error);

// The body of a frame (without its length prefix); no value when it is not a well-formed message.
std::optional<Request> decode_request(QByteArrayView body);
std::optional<Answer> decode_answer(QByteArrayView body);

// The length of a frame from its first HEADER_BYTES bytes.
std::uint32_t frame_length(const unsigned char* header);

// Collects bytes as they arrive and cuts them into frame bodies.
class FrameReader final {
 public:
  void append(const QByteArray& bytes);
  // The next complete body, or no value until more bytes arrive. After a frame above
  // MAX_FRAME_BYTES the reader is broken and gives nothing more.
  std::optional<QByteArray> next();
  bool broken() const { return broken_; }

 private:
  QByteArray buffer_;
  qsizetype offset_ = 0;
  bool broken_ = false;
};

}  // namespace velkano::background::frames
