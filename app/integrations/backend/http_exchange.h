#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

// One blocking HTTP(S) exchange, the transport under the server client and the update check.
//
// Thread rule: blocks the calling thread in a local event loop until the answer has ended or
// the time-out passed. Call it on pool threads only, never on the interface thread. Each call
// uses a connection of its own; nothing is shared between calls. When the application object
// ends, an exchange still waiting is stopped at once (it reports a connection failure), and
// none starts after that, so no pool thread is left waiting for good.
namespace velkano::backend {

// Which redirects an exchange follows. Whatever the rule, https never gives way to http.
enum class RedirectRule {
  // Only to the request's own origin (scheme, host and port): the headers of a request (a
  // session, the pickup point's id) never reach another host. A redirect elsewhere ends the
  // exchange as HttpFailure::Kind::Redirect, before anything is sent there.
  SameOrigin,
  // Also to other hosts, for a download whose bytes are checked after it arrived.
  AnyOrigin,
};

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  std::optional<QByteArray> body;
  // Applied to the connection and to every wait for more of the answer, not to the whole
  // exchange: a slow but steady download does not time out. Never ends a wait early.
  double timeout_seconds = 20.0;
  // The authorities that may vouch for an https server: only these when given, else the
  // system's trusted authorities (fetched on demand where the system does so). The peer is
  // verified either way.
  std::optional<QList<QSslCertificate>> ca_certificates;
  // Without a BodyReader: the most bytes of the body collected (0: no bound). Reading stops the
  // moment the body passes it, and the answer comes back with `body_over_limit` set.
  qint64 max_body_bytes = 0;
  RedirectRule redirects = RedirectRule::SameOrigin;
};

// An answer with its status line and headers (any status: 4xx and 5xx are answers too).
struct HttpAnswer {
  int status = 0;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;  // empty when the body went to a BodyReader
  // The body was longer than the request's max_body_bytes; `body` is then empty.
  bool body_over_limit = false;

  // The first header of that name, any letter case; no value when absent.
  std::optional<QByteArray> header(const QByteArray& name) const;
};

// Why no answer came.
struct HttpFailure {
  enum class Kind {
    Connect,        // refused, unreachable, name not found, dropped, or timed out before the
                    // request was sent
    Tls,            // handshake failed or the certificate was refused
    AnswerTimeout,  // the request was sent, then nothing more came within the time-out
    Redirect,       // the server sent the request to another origin, which RedirectRule forbids
  };
  Kind kind = Kind::Connect;
  QString cause;  // the platform's description
};

using HttpOutcome = std::variant<HttpAnswer, HttpFailure>;

// Receives a body while it arrives instead of collecting it. Its calls run inside the exchange;
// an exception thrown by them aborts the exchange and leaves perform_exchange unchanged.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Status and headers, once, before the first piece.
  virtual void begin(const HttpAnswer& head) = 0;
  virtual void piece(const QByteArray& bytes) = 0;
};

// Sends the request and waits for its outcome. With a reader, the body is handed over in
// pieces as it arrives, with at most a bounded amount of it held in memory at any time.
HttpOutcome perform_exchange(const HttpRequest& request, BodyReader* reader = nullptr);

// The authorities of the CA bundle shipped beside the program (app/assets/certs/ca-bundle.pem),
// loaded once per process; no value (the system's authorities) when it is missing or unreadable.
std::optional<QList<QSslCertificate>> program_ca_certificates();

}  // namespace velkano::backend
