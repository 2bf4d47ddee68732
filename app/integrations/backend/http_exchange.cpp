#include "app/integrations/backend/http_exchange.h"

#include "app/config/config.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace velkano::backend {

namespace {

// How much of a streamed body Qt may hold before it stops reading the socket.
constexpr qint64 kReadBufferBytes = 262144;

QString timeout_cause() { return QStringLiteral("истекло время ожидания"); }
QString closing_cause() { return QStringLiteral("программа завершает работу"); }
QString redirect_cause() { return QStringLiteral("сервер перенаправил запрос на другой адрес"); }

// How long the end of the application object waits for the exchanges it has stopped.
constexpr std::chrono::milliseconds kStoppedExchangesWait{5000};

// The exchanges waiting in their own event loops. When the application object ends, Qt stops
// delivering events to every thread before it waits for the global pool, so an exchange still
// waiting then would never see its answer nor its time-out, and the process would hang as it
// ends. Just before that (in a post routine of the application object), every waiting exchange
// is stopped and waited for, and none starts any more.
class RunningExchanges {
 public:
  static RunningExchanges& get() {
    static RunningExchanges* running = new RunningExchanges;  // outlives every exchange thread
    return *running;
  }

  // Registers an exchange whose loop `context` lives in its thread; `stop` is called there.
  // False once the application object ends (or when there is none).
  bool enter(QObject* context, std::function<void()> stop) {
    std::call_once(routine_added_, [] { qAddPostRoutine(&RunningExchanges::stop_all_at_exit); });
    std::lock_guard lock(mutex_);
    if (closing_ || !QCoreApplication::instance()) return false;
    running_.emplace(context, std::move(stop));
    return true;
  }

  void leave(QObject* context) {
    std::lock_guard lock(mutex_);
    running_.erase(context);
    if (running_.empty()) ended_.notify_all();
  }

 private:
  static void stop_all_at_exit() { get().stop_all(); }

  void stop_all() {
    std::unique_lock lock(mutex_);
    closing_ = true;
    // Queued to each exchange's own thread; a context is removed (under the lock) before it is
    // destroyed, so every one named here is alive.
    for (const auto& [context, stop] : running_) QMetaObject::invokeMethod(context, stop, Qt::QueuedConnection);
    ended_.wait_for(lock, kStoppedExchangesWait, [this] { return running_.empty(); });
  }

  std::once_flag routine_added_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool closing_ = false;
  std::map<QObject*, std::function<void()>> running_;
};

// Keeps one exchange registered while its loop may wait.
class ExchangeRegistration {
 public:
  ExchangeRegistration(QObject* context, std::function<void()> stop)
      : context_(context), admitted_(RunningExchanges::get().enter(context, std::move(stop))) {}
  ~ExchangeRegistration() {
    if (admitted_) RunningExchanges::get().leave(context_);
  }
  ExchangeRegistration(const ExchangeRegistration&) = delete;
  ExchangeRegistration& operator=(const ExchangeRegistration&) = delete;
  bool admitted() const { return admitted_; }

 private:
  QObject* context_;
  bool admitted_;
};

bool is_answer(const QNetworkReply& reply) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || status.toInt() <= 0) return false;
  const QNetworkReply::NetworkError error = reply.error();
  // Errors below 100 are transport failures (a body cut off after its headers among them);
  // the others only name the HTTP status the server sent.
  return error == QNetworkReply::NoError ||
         (error >= 100 && error != QNetworkReply::ProtocolUnknownError && error != QNetworkReply::ProtocolFailure);
}

// Scheme, host and port alike; a port left out is the scheme's own.
bool same_origin(const QUrl& a, const QUrl& b) {
  const auto default_port = [](const QUrl& url) {
    return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443;
  };
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(default_port(a)) == b.port(default_port(b));
}

HttpAnswer head_of(const QNetworkReply& reply) {
  HttpAnswer head;
  head.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  head.headers = reply.rawHeaderPairs();
  return head;
}

QNetworkRequest make_request(const HttpRequest& wanted) {
  QNetworkRequest request(wanted.url);
  for (const auto& [name, value] : wanted.headers) request.setRawHeader(name, value);
  // One request per connection; HTTP/1.1 keeps the "request sent" moment observable.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  // Under the same-origin rule every redirect waits for perform_exchange's own check.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, wanted.redirects == RedirectRule::SameOrigin
                                                                     ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                                     : QNetworkRequest::NoLessSafeRedirectPolicy);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  if (wanted.ca_certificates) tls.setCaCertificates(*wanted.ca_certificates);
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(tls);
  return request;
}

// Collects a body up to a bound, for a request that sets max_body_bytes.
class BoundedBody final : public BodyReader {
 public:
  struct OverLimit {};

  explicit BoundedBody(qint64 limit) : limit_(limit) {}
  void begin(const HttpAnswer& head) override { head_ = head; }
  void piece(const QByteArray& bytes) override {
    if (body_.size() + bytes.size() > limit_) throw OverLimit{};
    body_ += bytes;
  }
  HttpAnswer head_;
  QByteArray body_;

 private:
  qint64 limit_;
};

HttpOutcome exchange_with_bounded_body(const HttpRequest& wanted) {
  BoundedBody collector(wanted.max_body_bytes);
  HttpOutcome outcome;
  try {
    outcome = perform_exchange(wanted, &collector);
  } catch (const BoundedBody::OverLimit&) {
    HttpAnswer answer = std::move(collector.head_);
    answer.body_over_limit = true;
    return answer;
  }
  if (auto* answer = std::get_if<HttpAnswer>(&outcome)) answer->body = std::move(collector.body_);
  return outcome;
}

}  // namespace

std::optional<QByteArray> HttpAnswer::header(const QByteArray& name) const {
  for (const auto& pair : headers) {
    if (pair.first.compare(name, Qt::CaseInsensitive) == 0) return pair.second;
  }
  return std::nullopt;
}

HttpOutcome perform_exchange(const HttpRequest& wanted, BodyReader* reader) {
  if (!reader && wanted.max_body_bytes > 0) return exchange_with_bounded_body(wanted);
  // Without the application object no loop can wait: the program is ending.
  if (!QCoreApplication::instance()) return HttpFailure{HttpFailure::Kind::Connect, closing_cause()};
  QNetworkAccessManager manager;
  const QNetworkRequest request = make_request(wanted);
  std::unique_ptr<QNetworkReply> reply(wanted.body ? manager.sendCustomRequest(request, wanted.method, *wanted.body)
                                                   : manager.sendCustomRequest(request, wanted.method));
  if (reader) reply->setReadBufferSize(kReadBufferBytes);

  QEventLoop loop;
  QTimer idle;
  // The limit is a promise to the server: a coarse timer may fire up to 5 % early (whole seconds
  // early from 20 s on), and would cut off an answer that came in time.
  idle.setTimerType(Qt::PreciseTimer);
  idle.setSingleShot(true);
  idle.setInterval(static_cast<int>(std::max(1.0, std::ceil(wanted.timeout_seconds * 1000.0))));
  bool request_sent = false;
  bool timed_out = false;
  bool stopped = false;
  bool head_given = false;
  bool redirect_refused = false;
  std::exception_ptr reader_error;

  // Hands what has arrived to the reader; an exception stops the exchange.
  auto deliver = [&] {
    if (!reader || reader_error) return;
    try {
      if (!head_given) {
        head_given = true;
        reader->begin(head_of(*reply));
      }
      while (reply->bytesAvailable() > 0) reader->piece(reply->read(kReadBufferBytes));
    } catch (...) {
      reader_error = std::current_exception();
      reply->abort();
    }
  };
  auto touch = [&] { idle.start(); };

  QObject::connect(reply.get(), &QNetworkReply::socketStartedConnecting, &loop, touch);
  QObject::connect(reply.get(), &QNetworkReply::encrypted, &loop, touch);
  QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &loop, touch);
  QObject::connect(reply.get(), &QNetworkReply::requestSent, &loop, [&] {
    request_sent = true;
    touch();
  });
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, touch);
  if (wanted.redirects == RedirectRule::SameOrigin) {
    // Decided before the next request is made, so nothing of it reaches another origin.
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl& target) {
      touch();
      if (same_origin(wanted.url, wanted.url.resolved(target))) {
        emit reply->redirectAllowed();
      } else {
        redirect_refused = true;
        reply->abort();
      }
    });
  }
  QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
    touch();
    if (is_answer(*reply)) deliver();
  });
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, [&] {
    idle.stop();
    loop.quit();
  });
  // The limit measures the server's silence, not this thread's: a thread held up past the limit
  // finds the timer due beside what the server sent in time (the request's departure, bytes, the
  // answer's end). What has already arrived is taken first; it restarts the limit or ends the
  // exchange, and only a limit still passed after it stops the exchange.
  QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
    QCoreApplication::sendPostedEvents(reply.get(), QEvent::MetaCall);
    if (reply->isFinished() || idle.isActive()) return;
    timed_out = true;
    reply->abort();
  });

  const ExchangeRegistration registration(&loop, [&] {
    stopped = true;
    reply->abort();
  });
  if (!registration.admitted()) {
    reply->abort();
    return HttpFailure{HttpFailure::Kind::Connect, closing_cause()};
  }
  idle.start();
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  idle.stop();

  if (reader_error) std::rethrow_exception(reader_error);
  if (stopped) return HttpFailure{HttpFailure::Kind::Connect, closing_cause()};
  if (redirect_refused) return HttpFailure{HttpFailure::Kind::Redirect, redirect_cause()};
  if (timed_out) {
    return HttpFailure{request_sent ? HttpFailure::Kind::AnswerTimeout : HttpFailure::Kind::Connect, timeout_cause()};
  }
  if (is_answer(*reply)) {
    if (!reader) {
      HttpAnswer answer = head_of(*reply);
      answer.body = reply->readAll();
      return answer;
    }
    deliver();
    if (reader_error) std::rethrow_exception(reader_error);
    return head_of(*reply);
  }
  const HttpFailure::Kind kind =
      reply->error() == QNetworkReply::SslHandshakeFailedError ? HttpFailure::Kind::Tls : HttpFailure::Kind::Connect;
  return HttpFailure{kind, reply->errorString()};
}

std::optional<QList<QSslCertificate>> program_ca_certificates() {
  static std::mutex mutex;
  static std::optional<QList<QSslCertificate>> bundle;
  std::lock_guard lock(mutex);
  if (!bundle) {
    bundle =
        QSslCertificate::fromPath(config::resource_path(QStringLiteral("app/assets/certs/ca-bundle.pem")), QSsl::Pem);
  }
  if (bundle->isEmpty()) return std::nullopt;
  return *bundle;
}

}  // namespace velkano::backend
