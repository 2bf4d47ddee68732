/*
 * Checks the binary frames that carry work requests and answers: a length header followed by a
 * CBOR body. The encoders make whole frames, FrameReader cuts a byte stream back into bodies, and
 * the decoders turn a body into a request or answer, or refuse it. Round trips cover good data,
 * and hand-built maps cover bodies the encoders would not produce.
 */
#include "app/services/background/frames.h"

#include <QCborMap>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

namespace velkano::background::frames {
namespace {

// Strips the header after checking that the length in it counts the body alone, without the header
// itself.
QByteArray body_of(const QByteArray& frame) {
  EXPECT_GE(frame.size(), qsizetype(HEADER_BYTES));
  EXPECT_EQ(frame_length(reinterpret_cast<const unsigned char*>(frame.constData())),
            static_cast<std::uint32_t>(frame.size() - HEADER_BYTES));
  return frame.mid(HEADER_BYTES);
}

TEST(Frames, RequestsAndAnswersRoundTrip) {
  QCborMap nested;
  nested.insert(QStringLiteral("ключ"), QCborArray{1, 2.5, QStringLiteral("три")});
  // One argument of each kind: text, a negative number, a boolean, bytes with a zero inside and a
  // nested map. The explicit length 3 keeps the leading zero byte from ending the literal.
  const WorkItem item{QStringLiteral("compute"), QCborArray{QStringLiteral("ACTION_WAREHOUSE_BUYERS"), -1, false,
                                                            QByteArray("\x00\x01\xff", 3), nested}};
  const auto request = decode_request(body_of(encode_request(7, item)));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->id, 7u);
  EXPECT_EQ(request->item.name, item.name);
  EXPECT_EQ(request->item.args, item.args);

  const auto ok = decode_answer(body_of(encode_success(8, QCborValue(nested))));
  ASSERT_TRUE(ok && ok->value);
  EXPECT_EQ(ok->id, 8u);
  EXPECT_EQ(*ok->value, QCborValue(nested));

  const auto failed = decode_answer(body_of(
      encode_failure(9, WorkError{WorkErrorKind::UnknownWork, QStringLiteral("нет такой"), QStringLiteral("T")})));
  ASSERT_TRUE(failed);
  // An unset value is what marks a failure; the error fields then carry the details.
  EXPECT_FALSE(failed->value);
  EXPECT_EQ(failed->id, 9u);
  EXPECT_EQ(failed->error.kind, WorkErrorKind::UnknownWork);
  EXPECT_EQ(failed->error.message, QStringLiteral("нет такой"));
  EXPECT_EQ(failed->error.type, QStringLiteral("T"));
}

TEST(Frames, AByteResultIsReadInPlace) {
  const QByteArray bytes("\x00payload\xff bytes", 15);
  // Written as a head followed by the bytes, or as an ordinary value: the same answer.
  for (const QByteArray& frame :
       {encode_bytes_success_head(5, bytes.size()) + bytes, encode_success(5, QCborValue(bytes))}) {
    FrameReader reader;
    reader.append(frame);
    // Must outlive the answer, whose bytes point into this body.
    const auto body = reader.next();
    ASSERT_TRUE(body);
    const auto answer = decode_answer(*body);
    ASSERT_TRUE(answer && answer->ok && answer->bytes);
    EXPECT_EQ(answer->id, 5u);
    EXPECT_EQ(answer->bytes->toByteArray(), bytes);
    EXPECT_GE(answer->bytes->data(), body->constData());  // a view into the body, not a copy
    EXPECT_LT(answer->bytes->data(), body->constData() + body->size());
    // The head alone is standard CBOR.
    EXPECT_EQ(QCborValue::fromCbor(*body).toMap().value(QStringLiteral("value")).toByteArray(), bytes);
  }
}

// Each body goes to both decoders and must be refused by both. The maps are complete apart from
// one fault, so a refusal points to that fault.
TEST(Frames, MalformedBodiesAreRefused) {
  const QByteArray not_cbor("\xff\xfe\xfd", 3);
  // Valid CBOR, but a bare number where a map is expected.
  const QByteArray not_a_map = QCborValue(5).toCbor();
  QCborMap no_id;
  no_id.insert(QStringLiteral("fn"), QStringLiteral("x"));
  no_id.insert(QStringLiteral("args"), QCborArray{});
  // A good answer body serves twice: with one extra byte at its end it must be refused, and so
  // must each of its shorter beginnings.
  const QByteArray good = encode_success(1, QCborValue(QStringLiteral("x"))).mid(HEADER_BYTES);
  std::vector<QByteArray> bodies = {not_cbor, not_a_map, no_id.toCborValue().toCbor(), good + QByteArray(1, '\0')};
  // A failure's kind is one of the codes, as a CBOR integer: a double is not converted (one
  // beyond the 64-bit range could not be), and 1.5 is no "unknown work".
  for (const QCborValue& kind : {QCborValue(99), QCborValue(-1), QCborValue(1.5), QCborValue(1.0), QCborValue(1e300),
                                 QCborValue(QStringLiteral("1")), QCborValue()}) {
    QCborMap bad_kind;
    bad_kind.insert(QStringLiteral("id"), 1);
    bad_kind.insert(QStringLiteral("ok"), false);
    QCborMap error;
    error.insert(QStringLiteral("kind"), kind);
    bad_kind.insert(QStringLiteral("error"), error);
    bodies.push_back(bad_kind.toCborValue().toCbor());
  }
  // Ids follow the same rule as kinds: 1.0 is refused although it equals a whole number, and so is
  // a negative id.
  for (const QCborValue& id : {QCborValue(1.0), QCborValue(-1), QCborValue(1e300)}) {
    QCborMap bad_id;
    bad_id.insert(QStringLiteral("id"), id);
    bad_id.insert(QStringLiteral("fn"), QStringLiteral("x"));
    bad_id.insert(QStringLiteral("args"), QCborArray{});
    bodies.push_back(bad_id.toCborValue().toCbor());
  }
  for (const QByteArray& body : bodies) {
    EXPECT_FALSE(decode_request(body));
    EXPECT_FALSE(decode_answer(body));
  }
  // Every cut of a well-formed answer is refused.
  for (qsizetype n = 0; n < good.size(); ++n) EXPECT_FALSE(decode_answer(good.left(n))) << n;
}

TEST(FrameReader, CutsFramesWhateverTheChunks) {
  QByteArray stream;
  // The texts grow with the id to 1000, 2000 and 3000 characters, so a mix-up of frames shows in
  // the length. Each letter takes two bytes in UTF-8, so chunks also split characters.
  for (quint64 id = 1; id <= 3; ++id) stream += encode_success(id, QCborValue(QString(int(id) * 1000, QChar(u'ж'))));
  // Every chunk size, from byte by byte to all at once, gives the same three frames.
  for (qsizetype chunk : {qsizetype(1), qsizetype(3), qsizetype(4), qsizetype(1000), stream.size()}) {
    FrameReader reader;
    std::vector<quint64> ids;
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
      reader.append(stream.mid(at, chunk));
      // One chunk may complete several frames or none: the whole stream at once yields three in a
      // single round, while single bytes mostly yield nothing.
      while (auto body = reader.next()) {
        const auto answer = decode_answer(*body);
        ASSERT_TRUE(answer);
        ids.push_back(answer->id);
        EXPECT_EQ(answer->value->toString().size(), qsizetype(answer->id) * 1000);
      }
    }
    EXPECT_EQ(ids, (std::vector<quint64>{1, 2, 3})) << "chunk " << chunk;
    EXPECT_FALSE(reader.broken());
  }
}

TEST(FrameReader, RefusesAnOversizedFrame) {
  FrameReader reader;
  QByteArray header(HEADER_BYTES, '\0');
  // Just one byte over the limit, and no body follows: the reader has to refuse on the header
  // alone instead of waiting for the data.
  qToBigEndian<quint32>(MAX_FRAME_BYTES + 1, header.data());
  reader.append(header);
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.broken());
  // A broken reader stays broken. After a bad length the start of the next frame is unknown, so
  // even a good frame is not read.
  reader.append(encode_success(1, QCborValue(true)));
  EXPECT_FALSE(reader.next());
}

}  // namespace
}  // namespace velkano::background::frames
