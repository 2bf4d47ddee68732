#include "app/services/background/frames.h"

#include <QBuffer>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QtEndian>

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
  qToBigEndian<quint32>(static_cast<quint32>(out.size() - HEADER_BYTES), out.data());
  return out;
}

void write_key(QCborStreamWriter& writer, const QString& key) { writer.append(key); }

int kind_code(WorkErrorKind kind) { return static_cast<int>(kind); }

std::optional<WorkErrorKind> kind_from_code(qint64 code) {
  switch (code) {
    case 0: return WorkErrorKind::Failed;
    case 1: return WorkErrorKind::UnknownWork;
    case 2: return WorkErrorKind::WorkerDied;
    case 3: return WorkErrorKind::PoolBroken;
    case 4: return WorkErrorKind::PoolShutDown;
    default: return std::nullopt;
  }
}

std::optional<QCborMap> parse_map(QByteArrayView body) {
  QCborParserError error;
  QCborValue value = QCborValue::fromCbor(body.toByteArray(), &error);
  if (error.error != QCborError::NoError || !value.isMap()) return std::nullopt;
  return value.toMap();
}

std::optional<quint64> read_id(const QCborMap& map) {
  const QCborValue id = map.value(kId);
  if (!id.isInteger() || id.toInteger() < 0) return std::nullopt;
  return static_cast<quint64>(id.toInteger());
}

}  // namespace

QByteArray encode_request(quint64 id, const WorkItem& item) {
  return framed([&](QCborStreamWriter& w) {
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

std::optional<Request> decode_request(QByteArrayView body) {
  const auto map = parse_map(body);
  if (!map) return std::nullopt;
  const auto id = read_id(*map);
  const QCborValue fn = map->value(kFn);
  const QCborValue args = map->value(kArgs);
  if (!id || !fn.isString() || !args.isArray()) return std::nullopt;
  return Request{*id, WorkItem{fn.toString(), args.toArray()}};
}

std::optional<Answer> decode_answer(QByteArrayView body) {
  const auto map = parse_map(body);
  if (!map) return std::nullopt;
  const auto id = read_id(*map);
  const QCborValue ok = map->value(kOk);
  if (!id || !ok.isBool()) return std::nullopt;
  Answer answer;
  answer.id = *id;
  if (ok.toBool()) {
    answer.value = map->value(kValue);
    return answer;
  }
  const QCborValue error = map->value(kError);
  if (!error.isMap()) return std::nullopt;
  const QCborMap e = error.toMap();
  const auto kind = kind_from_code(e.value(kKind).toInteger(-1));
  if (!kind) return std::nullopt;
  answer.error = WorkError{*kind, e.value(kMessage).toString(), e.value(kType).toString()};
  return answer;
}

std::uint32_t frame_length(const unsigned char* header) { return qFromBigEndian<quint32>(header); }

void FrameReader::append(const QByteArray& bytes) {
  if (broken_) return;
  // Drop what was consumed before growing, so the buffer never holds more than one frame plus
  // what arrived after it.
  if (offset_ > 0 && offset_ == buffer_.size()) {
    buffer_.clear();
    offset_ = 0;
  } else if (offset_ > (1 << 20)) {
    buffer_.remove(0, offset_);
    offset_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<QByteArray> FrameReader::next() {
  if (broken_) return std::nullopt;
  const qsizetype available = buffer_.size() - offset_;
  if (available < static_cast<qsizetype>(HEADER_BYTES)) return std::nullopt;
  const std::uint32_t length =
      frame_length(reinterpret_cast<const unsigned char*>(buffer_.constData() + offset_));
  if (length > MAX_FRAME_BYTES) {
    broken_ = true;
    buffer_.clear();
    offset_ = 0;
    return std::nullopt;
  }
  if (available - static_cast<qsizetype>(HEADER_BYTES) < static_cast<qsizetype>(length)) return std::nullopt;
  QByteArray body = buffer_.mid(offset_ + static_cast<qsizetype>(HEADER_BYTES), length);
  offset_ += static_cast<qsizetype>(HEADER_BYTES) + length;
  return body;
}

}  // namespace velkano::background::frames
