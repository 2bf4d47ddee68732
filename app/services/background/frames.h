#pragma once

#include "app/services/background/work_future.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCborValue>

class QIODevice;

#include <cstdint>
#include <deque>
#include <optional>

// The messages between a pool and its worker processes: each is one frame, a 4-byte big-endian
// length followed by that many bytes of CBOR. A request is {"id", "fn", "args"}; an answer is
// {"id", "ok": true, "value"} or {"id", "ok": false, "error": {"kind", "message", "type"}}.
// A value that is one large byte string (an encoded table payload) is written behind its head
// as it is and read in place, so that it is copied as little as possible on the way.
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
  bool ok = false;
  // A success: its value, or for a byte-string value its bytes, a view into the frame's body.
  std::optional<QCborValue> value;
  std::optional<QByteArrayView> bytes;
  WorkError error;  // a failure
};

// Whole frames, length prefix included.
QByteArray encode_request(quint64 id, const WorkItem& item);
QByteArray encode_success(quint64 id, const QCborValue& value);
QByteArray encode_failure(quint64 id, const WorkError& error);
// The frame of a success whose value is `size` bytes, without those bytes: they are written
// right after it.
QByteArray encode_bytes_success_head(quint64 id, qsizetype size);

// The body of a frame (without its length prefix); no value when it is not a well-formed message.
std::optional<Request> decode_request(QByteArrayView body);
std::optional<Answer> decode_answer(QByteArrayView body);

// The length of a frame from its first HEADER_BYTES bytes.
std::uint32_t frame_length(const unsigned char* header);

// Collects bytes as they arrive and cuts them into frame bodies. A body is read straight into
// its own buffer, allocated once when its length is known.
class FrameReader final {
 public:
  void append(QByteArrayView bytes);
  // Everything the device has now.
  void read_from(QIODevice& device);
  // The next complete body, or no value until more bytes arrive. After a frame above
  // MAX_FRAME_BYTES the reader is broken and gives nothing more.
  std::optional<QByteArray> next();
  bool broken() const { return broken_; }

 private:
  // Where the next bytes go (header or body) and how many; 0 when nothing is expected.
  char* slot(qsizetype& room);
  void filled(qsizetype n);

  unsigned char header_[HEADER_BYTES] = {};
  qsizetype header_filled_ = 0;
  QByteArray body_;
  qsizetype body_filled_ = 0;
  bool in_body_ = false;
  std::deque<QByteArray> complete_;
  bool broken_ = false;
};

}  // namespace velkano::background::frames
