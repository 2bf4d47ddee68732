/*
 * Builds and parses the frames exchanged with worker processes, and cuts an incoming byte stream
 * back into frame bodies. Encoders write the CBOR body behind a reserved prefix and fill in the
 * length last. Requests are parsed as a whole map, while answers go through HeadReader, which
 * expects their keys in the order answer_frame writes them. FrameReader alternates between header
 * and body, and queues complete bodies until next() takes them.
 */
#include "app/services/background/frames.h"

#include "app/data/cbor_integer.h"

#include <QBuffer>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace velkano::background::frames {

namespace {

const QString kId = QStringLiteral("id");
const QString kFn = QStringLiteral("fn");
const QString kArgs = QStringLiteral("args");
const QString kOk = QStringLiteral("ok");
const QString kValue = QStringLiteral("value");
const QString kError = QStringLiteral("error");
const QString kKind = QStringLiteral("kind");
const QString kMessage = QStringLiteral("message");
const QString kType = QStringLiteral("type");

// Writes a map of `count` entries behind a length prefix that is filled in at the end, so the
// body is produced once, in place.
template <typename Fill>
QByteArray framed(Fill fill) {
  QByteArray out(HEADER_BYTES, '\0');
  {
    // A writer on the array itself would start at its first byte, over the prefix.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly | QIODevice::Append);
    QCborStreamWriter writer(&buffer);
    fill(writer);
  }
  // The prefix counts the body alone: a 10-byte body makes a 14-byte array whose prefix is 00 00
  // 00 0A. It is written after the scope above has closed the writer and buffer.
  qToBigEndian<quint32>(static_cast<quint32>(out.size() - HEADER_BYTES), out.data());
  return out;
}

void write_key(QCborStreamWriter& writer, const QString& key) { writer.append(key); }

int kind_code(WorkErrorKind kind) { return static_cast<int>(kind); }

// These numbers must agree with what kind_code sends. A number without a case gives no kind, and
// decode_answer then refuses the whole answer.
std::optional<WorkErrorKind> kind_from_code(qint64 code) {
  switch (code) {
    case 0:
      return WorkErrorKind::Failed;
    case 1:
      return WorkErrorKind::UnknownWork;
    case 2:
      return WorkErrorKind::WorkerDied;
    case 3:
      return WorkErrorKind::PoolBroken;
    case 4:
      return WorkErrorKind::PoolShutDown;
    default:
      return std::nullopt;
  }
}

std::optional<QCborMap> parse_map(QByteArrayView body) {
  QCborParserError error;
  QCborValue value = QCborValue::fromCbor(body.toByteArray(), &error);
  if (error.error != QCborError::NoError || !value.isMap()) return std::nullopt;
  return value.toMap();
}

std::optional<quint64> read_id(const QCborMap& map) {
  // The lower bound keeps a negative number from turning into a huge id in the cast below.
  const auto id = data::cbor_integer_within(map.value(kId), 0, std::numeric_limits<qint64>::max());
  if (!id) return std::nullopt;
  return static_cast<quint64>(*id);
}

// A CBOR item head in its shortest form: major type and argument.
void put_head(QByteArray& out, int major, quint64 argument) {
  // The major type takes the top three bits of the first byte; the low five hold a small argument
  // or the code for its size.
  const auto initial = static_cast<unsigned char>(major << 5);
  if (argument < 24) {
    out.append(static_cast<char>(initial | argument));
    return;
  }
  // Picks the smallest size that fits. For a byte string (major 2) of 300 bytes, size is 2 and
  // info 25, so the head is 59 01 2C.
  int size = argument <= 0xFF ? 1 : argument <= 0xFFFF ? 2 : argument <= 0xFFFFFFFFu ? 4 : 8;
  const int info = size == 1 ? 24 : size == 2 ? 25 : size == 4 ? 26 : 27;
  out.append(static_cast<char>(initial | info));
  for (int i = size - 1; i >= 0; --i) out.append(static_cast<char>((argument >> (8 * i)) & 0xFF));
}

void put_text(QByteArray& out, const char* text) {
  const auto length = std::strlen(text);
  put_head(out, 3, length);
  out.append(text, static_cast<qsizetype>(length));
}

// Reads the head of an answer, item by item, within the body's bounds.
class HeadReader final {
 public:
  explicit HeadReader(QByteArrayView body)
      : at_(reinterpret_cast<const unsigned char*>(body.data())), end_(at_ + body.size()) {}

  // Matches a map with a definite count; head() refuses the indefinite form. As in key(), a
  // mismatch leaves the position moved, so the caller has to give up on the body.
  bool map_of(quint64 count) {
    const auto h = head();
    return h && h->major == 5 && h->argument == count;
  }
  bool key(const char* text) {
    const auto h = head();
    const auto length = static_cast<quint64>(std::strlen(text));
    // The check against left() comes before memcmp, so a truncated body is not read past its end.
    if (!h || h->major != 3 || h->argument != length || left() < length) return false;
    if (std::memcmp(at_, text, length) != 0) return false;
    at_ += length;
    return true;
  }
  std::optional<quint64> unsigned_integer() {
    const auto h = head();
    if (!h || h->major != 0) return std::nullopt;
    return h->argument;
  }
  std::optional<bool> boolean() {
    const auto h = head();
    // 20 and 21 are CBOR's false and true.
    if (!h || h->major != 7 || (h->argument != 20 && h->argument != 21)) return std::nullopt;
    return h->argument == 21;
  }
  // A definite byte string that ends the body; the position is kept when there is none.
  std::optional<QByteArrayView> whole_byte_string() {
    const unsigned char* start = at_;
    const auto h = head();
    // The length must equal what is left, not merely fit: the value is the last item, so bytes
    // after it would mean a malformed answer.
    if (h && h->major == 2 && h->argument == left()) {
      return QByteArrayView(reinterpret_cast<const char*>(at_), static_cast<qsizetype>(h->argument));
    }
    // Goes back to the value's head so that rest_as_value can parse the same item from its start.
    at_ = start;
    return std::nullopt;
  }
  // Everything left, as exactly one CBOR value.
  std::optional<QCborValue> rest_as_value() {
    const QByteArray rest(reinterpret_cast<const char*>(at_), static_cast<qsizetype>(left()));
    QCborParserError error;
    QCborValue value = QCborValue::fromCbor(rest, &error);
    // fromCbor stops after one value, so the offset check is what refuses trailing bytes.
    if (error.error != QCborError::NoError || error.offset != rest.size()) return std::nullopt;
    return value;
  }

 private:
  struct Head {
    int major;
    quint64 argument;
  };
  quint64 left() const { return static_cast<quint64>(end_ - at_); }
  // Reads one item head and moves past it. Gives no value at the end of the body, for a truncated
  // argument, and for info 28 to 31, which include the indefinite lengths.
  std::optional<Head> head() {
    if (at_ >= end_) return std::nullopt;
    const unsigned char initial = *at_++;
    const int major = initial >> 5;
    const int info = initial & 0x1F;
    if (info < 24) return Head{major, static_cast<quint64>(info)};
    if (info > 27) return std::nullopt;
    // Info 24, 25, 26 and 27 mean 1, 2, 4 and 8 argument bytes.
    const quint64 size = quint64(1) << (info - 24);
    if (left() < size) return std::nullopt;
    quint64 argument = 0;
    // Big-endian: the bytes 01 2C give 1, then 1 * 256 + 44 = 300.
    for (quint64 i = 0; i < size; ++i) argument = (argument << 8) | *at_++;
    return Head{major, argument};
  }

  const unsigned char* at_;
  const unsigned char* end_;
};

}  // namespace

QByteArray encode_request(quint64 id, const WorkItem& item) {
  return framed([&](QCborStreamWriter& w) {
    // The count must match the key and value pairs appended before endMap.
    w.startMap(3);
    write_key(w, kId);
    w.append(id);
    write_key(w, kFn);
    w.append(item.name);
    write_key(w, kArgs);
    QCborValue(item.args).toCbor(w);
    w.endMap();
  });
}

namespace {

// An answer: {"id", "ok", then "value" or "error" written by `payload`}.
template <typename Payload>
QByteArray answer_frame(quint64 id, bool ok, Payload payload) {
  return framed([&](QCborStreamWriter& w) {
    // Keep this key order: decode_answer reads the head in sequence and refuses any other, unlike
    // decode_request, which looks keys up by name.
    w.startMap(3);
    write_key(w, kId);
    w.append(id);
    write_key(w, kOk);
    w.append(ok);
    write_key(w, ok ? kValue : kError);
    payload(w);
    w.endMap();
  });
}

}  // namespace

QByteArray encode_success(quint64 id, const QCborValue& value) {
  return answer_frame(id, true, [&](QCborStreamWriter& w) { value.toCbor(w); });
}

QByteArray encode_failure(quint64 id, const WorkError& error) {
  return answer_frame(id, false, [&](QCborStreamWriter& w) {
    w.startMap(3);
    write_key(w, kKind);
    w.append(static_cast<qint64>(kind_code(error.kind)));
    write_key(w, kMessage);
    w.append(error.message);
    write_key(w, kType);
    w.append(error.type);
    w.endMap();
  });
}

QByteArray encode_bytes_success_head(quint64 id, qsizetype size) {
  // {"id": id, "ok": true, "value": <byte string of `size` bytes>} up to the bytes themselves.
  QByteArray head(HEADER_BYTES, '\0');
  put_head(head, 5, 3);
  put_text(head, "id");
  put_head(head, 0, id);
  put_text(head, "ok");
  // The byte for true: major type 7 with value 21, as HeadReader::boolean expects.
  head.append(static_cast<char>(0xF5));
  put_text(head, "value");
  put_head(head, 2, static_cast<quint64>(size));
  // The prefix already counts the bytes still to come, so exactly `size` of them must follow or
  // the reader loses the frame boundaries. With id 5 and size 1000 the head is 22 bytes, 4 of them
  // prefix, and the prefix says 18 + 1000 = 1018.
  qToBigEndian<quint32>(static_cast<quint32>(head.size() - qsizetype(HEADER_BYTES) + size), head.data());
  return head;
}

std::optional<Request> decode_request(QByteArrayView body) {
  const auto map = parse_map(body);
  if (!map) return std::nullopt;
  const auto id = read_id(*map);
  const QCborValue fn = map->value(kFn);
  const QCborValue args = map->value(kArgs);
  // A missing key yields an undefined value, which fails these type checks, so absent and mistyped
  // fields are refused alike.
  if (!id || !fn.isString() || !args.isArray()) return std::nullopt;
  return Request{*id, WorkItem{fn.toString(), args.toArray()}};
}

std::optional<Answer> decode_answer(QByteArrayView body) {
  // The head {"id", "ok", "value"|"error"} is read by hand so that a byte-string value can be
  // left where it is; anything else after the head is read as one CBOR value.
  HeadReader in(body);
  if (!in.map_of(3) || !in.key("id")) return std::nullopt;
  const auto id = in.unsigned_integer();
  if (!id || !in.key("ok")) return std::nullopt;
  const auto ok = in.boolean();
  if (!ok || !in.key(*ok ? "value" : "error")) return std::nullopt;
  Answer answer;
  answer.id = *id;
  answer.ok = *ok;
  if (*ok) {
    if (const auto bytes = in.whole_byte_string()) {
      // A view into `body`, not a copy: the caller must keep the frame's body alive while it uses
      // the answer.
      answer.bytes = *bytes;
    } else {
      const auto value = in.rest_as_value();
      if (!value) return std::nullopt;
      answer.value = *value;
    }
    return answer;
  }
  const auto error = in.rest_as_value();
  if (!error || !error->isMap()) return std::nullopt;
  const QCborMap e = error->toMap();
  const auto code = data::cbor_integer_within(e.value(kKind), 0, kind_code(WorkErrorKind::PoolShutDown));
  const auto kind = code ? kind_from_code(*code) : std::nullopt;
  if (!kind) return std::nullopt;
  // Unlike the kind, the texts are optional: toString gives an empty string when one is missing or
  // is not text.
  answer.error = WorkError{*kind, e.value(kMessage).toString(), e.value(kType).toString()};
  return answer;
}

std::uint32_t frame_length(const unsigned char* header) { return qFromBigEndian<quint32>(header); }

// Callers write at most `room` bytes at the returned address and then report the number to
// filled(), which alone moves the state on.
char* FrameReader::slot(qsizetype& room) {
  if (broken_) {
    room = 0;
    return nullptr;
  }
  if (!in_body_) {
    room = static_cast<qsizetype>(HEADER_BYTES) - header_filled_;
    return reinterpret_cast<char*>(header_) + header_filled_;
  }
  room = body_.size() - body_filled_;
  return body_.data() + body_filled_;
}

void FrameReader::filled(qsizetype n) {
  if (!in_body_) {
    header_filled_ += n;
    if (header_filled_ < static_cast<qsizetype>(HEADER_BYTES)) return;
    header_filled_ = 0;
    const std::uint32_t length = frame_length(header_);
    // Checked before the allocation below, so a corrupt prefix cannot request up to 4 GB.
    if (length > MAX_FRAME_BYTES) {
      broken_ = true;
      return;
    }
    body_ = QByteArray(static_cast<qsizetype>(length), Qt::Uninitialized);
    body_filled_ = 0;
    in_body_ = true;
  } else {
    body_filled_ += n;
  }
  // Also reached straight after a header, so a frame of length 0 is complete at once (0 == 0)
  // instead of waiting for bytes that would not come.
  if (body_filled_ == body_.size()) {
    complete_.push_back(std::move(body_));
    body_ = QByteArray();
    in_body_ = false;
  }
}

void FrameReader::append(QByteArrayView bytes) {
  const char* data = bytes.data();
  qsizetype left = bytes.size();
  // One chunk may span several frames. Ten bytes that start with a header for a 3-byte body take
  // three passes: 4 of header, 3 of body, 3 of the next header.
  while (left > 0 && !broken_) {
    qsizetype room = 0;
    char* to = slot(room);
    const qsizetype n = std::min(room, left);
    if (n > 0) std::memcpy(to, data, static_cast<std::size_t>(n));
    filled(n);
    data += n;
    left -= n;
  }
}

void FrameReader::read_from(QIODevice& device) {
  while (!broken_ && device.bytesAvailable() > 0) {
    qsizetype room = 0;
    char* to = slot(room);
    const qint64 n = room > 0 ? device.read(to, room) : 0;
    if (n < 0) {
      broken_ = true;
      return;
    }
    filled(static_cast<qsizetype>(n));
    // A read that gives nothing ends the loop, which would otherwise spin; the partly filled
    // header or body is continued on the next call.
    if (n == 0 && room > 0) return;
  }
}

std::optional<QByteArray> FrameReader::next() {
  // Once the reader is broken, complete bodies still in the queue are withheld too.
  if (broken_ || complete_.empty()) return std::nullopt;
  QByteArray body = std::move(complete_.front());
  complete_.pop_front();
  return body;
}

}  // namespace velkano::background::frames
