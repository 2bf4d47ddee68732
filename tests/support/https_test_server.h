#pragma once

#include "tests/support/test_pki.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A local HTTPS server that stands in for the maker's server in tests.
//
// It listens on 127.0.0.1 with a certificate made at test time (its own authority unless the
// test passes one), answers every path with what the test scripted, and records every request
// it received. It runs on a thread of its own, so a client under test may block the test's
// thread while it waits for an answer.
//
//   HttpsTestServer server;
//   server.answer("/v1/codes/generate", ScriptedAnswer::json(200, R"({"encoded":"x"})"));
//   call_the_client(server.base_url(), server.trusted());
//   EXPECT_EQ(server.requests_to("/v1/codes/generate").at(0).header("X-VLK-Protocol"), "6");
//
// A path without a script is answered 404 with {"detail": "no answer scripted"}.
// Thread rule: every member may be called from any thread.
namespace velkano::test_support {

struct HeaderPair {
  QByteArray name;
  QByteArray value;
};

// Holds the answers given it until the test opens it; open() may be called from any thread.
class AnswerGate final {
 public:
  void open() { open_.store(true); }
  bool is_open() const { return open_.load(); }

 private:
  std::atomic<bool> open_{false};
};

// What the server does with one request to a scripted path.
struct ScriptedAnswer {
  int status = 200;
  std::vector<HeaderPair> headers;  // sent after the status line, before Content-Length
  QByteArray body;

  // A body produced while it is sent, for bodies too large to hold: `streamed_size` bytes in
  // order, `stream(offset, length)` giving exactly `length` bytes starting at `offset`. Used
  // instead of `body` when set. The server writes as the client reads, so its memory stays flat.
  std::function<QByteArray(qint64 offset, qint64 length)> stream;
  qint64 streamed_size = 0;
  // Above 0: the streamed body stops after this many bytes, and the connection stays open without
  // a byte more, as a server that stalls in the middle of its body.
  qint64 stream_stalls_at = 0;

  int delay_ms = 0;     // wait this long after the request arrived before answering
  bool silent = false;  // read the request and never answer; the client has to give up
  bool drop = false;    // close the connection as soon as the request arrived, answering nothing
  // When set, the answer waits (after any delay) until the test opens the gate: for an answer
  // that must come after a step of the test, however slowly a loaded machine runs.
  std::shared_ptr<AnswerGate> gate;

  static ScriptedAnswer json(int status, const QByteArray& body);
  static ScriptedAnswer with_body(int status, const QByteArray& content_type, const QByteArray& body);
};

// One request as the server received it.
struct RecordedRequest {
  QByteArray method;
  QByteArray target;                // as sent: path and query
  std::vector<HeaderPair> headers;  // in the order sent, names as sent
  QByteArray body;

  QByteArray path() const;  // the target without its query
  // The value of the first header of that name (any letter case); empty when absent.
  QByteArray header(const QByteArray& name) const;
  bool has_header(const QByteArray& name) const;
};

class HttpsTestServer final {
 public:
  struct Options {
    bool tls = true;             // false: plain HTTP (for the loopback http:// rule)
    std::optional<TestPki> pki;  // the certificates to serve; default: made for this server
    // The first this many connections get plain text instead of a TLS handshake and are closed:
    // a client sees a failed handshake, then (on a retry) a working server.
    int broken_handshakes = 0;
  };

  HttpsTestServer();
  explicit HttpsTestServer(Options options);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  quint16 port() const;
  // "https://127.0.0.1:<port>" (or "http://..." without TLS), no trailing "/".
  QString base_url() const;
  // base_url() + path (a leading "/" is added when missing).
  QString url(const QString& path) const;

  const TestPki& pki() const;
  // The authority that vouches for this server: hand it to the client's trust seam.
  QList<QSslCertificate> trusted() const;

  // Every request to `path` (the target without query, any method) gets this answer.
  void answer(const QString& path, ScriptedAnswer answer);
  // Requests to `path` get these answers in turn; the last one repeats.
  void answer_in_turn(const QString& path, std::vector<ScriptedAnswer> answers);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const QString& path) const;
  // The bodies of the requests to `path`, in the order they came.
  std::vector<std::string> bodies_to(const QString& path) const;
  // Connections accepted, those whose TLS handshake failed included.
  int connection_count() const;
  // Connections whose TLS handshake failed (a client that refused the certificate).
  int failed_handshake_count() const;
  // Block until the count is reached or `timeout_ms` passed; true when it was reached. The server
  // runs on its own thread, so it may notice a client's departure after the client returned.
  bool wait_for_requests(int count, int timeout_ms = 5000) const;
  bool wait_for_failed_handshakes(int count, int timeout_ms = 5000) const;

  struct State;  // shared with the server's thread

 private:
  std::shared_ptr<State> state_;
  struct Runner;
  std::unique_ptr<Runner> runner_;
};

// A loopback port on which nothing listens (taken and released at once), for refused connections.
quint16 unused_loopback_port();

}  // namespace velkano::test_support
