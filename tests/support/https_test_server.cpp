/*
 * Runs a scripted HTTP/1.1 server on a loopback port, on a thread of its own. The listener accepts
 * a connection, and an exchange object reads one request, takes the next answer scripted for its
 * path, records the request and plays the answer. Both threads meet in one shared state behind a
 * mutex: the test writes scripts and reads or waits for records, the server does the reverse. The
 * constructor returns once the port is known, and the destructor ends the thread before the state
 * goes. A script should be set before its request arrives, or the client gets a 404.
 */
#include "tests/support/https_test_server.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

namespace velkano::test_support {

// ---- Records ------------------------------------------------------------------------------------

ScriptedAnswer ScriptedAnswer::json(int status, const QByteArray& body) {
  return with_body(status, "application/json", body);
}

ScriptedAnswer ScriptedAnswer::with_body(int status, const QByteArray& content_type, const QByteArray& body) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.headers.push_back({"Content-Type", content_type});
  answer.body = body;
  return answer;
}

// Scripts are looked up by this, so /a?x=1 and /a share one script.
QByteArray RecordedRequest::path() const {
  const qsizetype query = target.indexOf('?');
  return query < 0 ? target : target.left(query);
}

// Gives the first match when a header is repeated. A missing header and an empty one both give an
// empty value; has_header() tells them apart.
QByteArray RecordedRequest::header(const QByteArray& name) const {
  for (const HeaderPair& h : headers) {
    if (h.name.compare(name, Qt::CaseInsensitive) == 0) return h.value;
  }
  return {};
}

bool RecordedRequest::has_header(const QByteArray& name) const {
  for (const HeaderPair& h : headers) {
    if (h.name.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// ---- Shared state -------------------------------------------------------------------------------

struct HttpsTestServer::State {
  // Guards every field below, since the server thread writes them while the test thread reads.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<QString, std::vector<ScriptedAnswer>> scripts;
  // How many answers each path has given since its script was set; it serves as the index of the
  // next one.
  std::map<QString, std::size_t> served;
  std::vector<RecordedRequest> requests;
  int connections = 0;
  int failed_handshakes = 0;

  void record(RecordedRequest request) {
    {
      std::lock_guard lock(mutex);
      requests.push_back(std::move(request));
    }
    // Notifies after the lock is released, so a woken waiter does not run straight into a held
    // mutex.
    changed.notify_all();
  }

  // Returns a copy made under the lock, because the test may replace the script while the answer
  // is still being played.
  ScriptedAnswer answer_for(const QString& path) {
    std::lock_guard lock(mutex);
    const auto it = scripts.find(path);
    if (it == scripts.end() || it->second.empty()) {
      return ScriptedAnswer::json(404, R"({"detail":"no answer scripted"})");
    }
    std::size_t& index = served[path];
    // The last answer repeats once the script runs out: with two answers, requests 1, 2 and 3 get
    // the first, the second and the second again.
    const ScriptedAnswer& answer = it->second[std::min(index, it->second.size() - 1)];
    ++index;
    return answer;
  }

  void count_connection() {
    {
      std::lock_guard lock(mutex);
      ++connections;
    }
    changed.notify_all();
  }

  void count_failed_handshake() {
    {
      std::lock_guard lock(mutex);
      ++failed_handshakes;
    }
    changed.notify_all();
  }

  // `done` runs with the mutex held, so it reads the fields directly and must not lock again. It
  // is checked before any waiting, and the result at the time limit is its last value.
  template <typename Predicate>
  bool wait(int timeout_ms, Predicate done) const {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
  }
};

namespace {

constexpr qint64 kStreamPiece = 256 * 1024;
// Checked before each piece is written, so the queue can pass this mark by about one piece.
constexpr qint64 kMaxQueuedBytes = 1024 * 1024;

QByteArray reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Reads one request from its socket, records it and plays the scripted answer. Owned by the
// socket; the connection is closed after one answer.
class Exchange final : public QObject {
 public:
  Exchange(QTcpSocket* socket, HttpsTestServer::State& state, bool tls)
      : QObject(socket), socket_(socket), state_(state), tls_(tls) {
    // `this` is the context of each connection, so none of these handlers runs after the exchange
    // is gone.
    connect(socket, &QTcpSocket::readyRead, this, [this] { on_ready_read(); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
    connect(socket, &QTcpSocket::disconnected, this, [this] { on_disconnected(); });
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
      connect(ssl, &QSslSocket::encrypted, this, [this] { encrypted_ = true; });
      // queued_bytes() counts the encrypted queue too, so writing has to resume when that one
      // drains as well.
      connect(ssl, &QSslSocket::encryptedBytesWritten, this, [this] { pump(); });
    }
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
      note_failed_handshake();
      // Covers an error that leaves the socket unconnected; `closed_` keeps the clean-up from
      // running twice if the disconnected signal comes too.
      if (socket_->state() == QAbstractSocket::UnconnectedState) on_disconnected();
    });
  }

 private:
  void on_ready_read() {
    // Reads even after the request is complete, so later bytes are taken off the socket and
    // ignored.
    buffer_ += socket_->readAll();
    if (done_reading_) return;
    if (!have_head_) {
      const qsizetype end = buffer_.indexOf("\r\n\r\n");
      // The head may arrive in several parts; wait for the blank line that ends it.
      if (end < 0) return;
      parse_head(buffer_.left(end));
      buffer_.remove(0, end + 4);
      have_head_ = true;
    }
    // Without a Content-Length the limit is 0, and the request is complete as soon as its head is.
    if (buffer_.size() < content_length_) return;
    request_.body = buffer_.left(content_length_);
    done_reading_ = true;
    // The answer is taken before the request is recorded. A test that wakes on the record and sets
    // a new script therefore cannot change the answer to this request.
    answer_ = state_.answer_for(QString::fromUtf8(request_.path()));
    state_.record(request_);
    if (answer_.drop) {
      // Closes at once without a byte of answer, unlike finish_writing(), which lets queued data
      // go out first.
      socket_->abort();
      return;
    }
    // The connection stays open without an answer until the client gives up or the server stops.
    if (answer_.silent) return;
    if (answer_.delay_ms > 0) {
      // Precise: an answer meant for just inside a client's limit must not come early or late by
      // a coarse timer's slack.
      QTimer::singleShot(answer_.delay_ms, Qt::PreciseTimer, this, [this] { respond_when_open(); });
    } else {
      respond_when_open();
    }
  }

  // Looks at the gate every few milliseconds on the server's own thread, which keeps serving
  // other connections meanwhile.
  void respond_when_open() {
    if (!answer_.gate || answer_.gate->is_open()) {
      respond();
      return;
    }
    QTimer::singleShot(5, this, [this] { respond_when_open(); });
  }

  // Takes method and target from the first line and leaves them empty if they are missing. The
  // lines are split at the line feed, so the carriage return is cut off separately.
  void parse_head(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
    request_.method = request_line.value(0);
    request_.target = request_line.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
      const qsizetype colon = line.indexOf(':');
      // Skips lines without a colon and lines with nothing before it.
      if (colon <= 0) continue;
      HeaderPair header{line.left(colon), line.mid(colon + 1).trimmed()};
      if (header.name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
        content_length_ = header.value.toLongLong();
      }
      request_.headers.push_back(std::move(header));
    }
  }

  void respond() {
    // The client may have left during the delay or while the gate was shut.
    if (socket_->state() != QAbstractSocket::ConnectedState) return;
    const bool streamed = static_cast<bool>(answer_.stream);
    const qint64 length = streamed ? answer_.streamed_size : answer_.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer_.status) + ' ' + reason_phrase(answer_.status) + "\r\n";
    // A Content-Length in the script replaces the computed one, so a test can announce a length
    // that differs from the body.
    bool has_length = false;
    for (const HeaderPair& h : answer_.headers) {
      head += h.name + ": " + h.value + "\r\n";
      has_length = has_length || h.name.compare("Content-Length", Qt::CaseInsensitive) == 0;
    }
    if (!has_length) head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket_->write(head);
    if (!streamed) {
      socket_->write(answer_.body);
      finish_writing();
      return;
    }
    // Set before the first pump(); later calls come from the bytes-written signals.
    streaming_ = true;
    pump();
  }

  // Writes the next pieces of a streamed body while little is queued, so that the body is made
  // only as fast as the client reads it.
  void pump() {
    if (!streaming_ || socket_->state() != QAbstractSocket::ConnectedState) return;
    // A stall point above 0 stops the body there and leaves the connection open. With a size of
    // 1000000 and a stall at 300000, pieces of 262144 and 37856 bytes go out and then nothing
    // more.
    const qint64 until = answer_.stream_stalls_at > 0 ? std::min(answer_.stream_stalls_at, answer_.streamed_size)
                                                      : answer_.streamed_size;
    while (sent_ < until && queued_bytes() < kMaxQueuedBytes) {
      const qint64 n = std::min(kStreamPiece, until - sent_);
      socket_->write(answer_.stream(sent_, n));
      sent_ += n;
    }
    if (sent_ >= answer_.streamed_size) {
      // Cleared first, so that signals for the remaining bytes do not end the answer a second
      // time.
      streaming_ = false;
      finish_writing();
    }
  }

  // Bytes written but not yet on the network; TLS keeps its encrypted bytes in a queue of its own.
  qint64 queued_bytes() const {
    const auto* ssl = qobject_cast<const QSslSocket*>(socket_);
    return socket_->bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0);
  }

  // Closes only after the queued bytes have been written.
  void finish_writing() { socket_->disconnectFromHost(); }

  // Counts a TLS connection that ended before encryption was up, at most once, as both the error
  // and the disconnect lead here.
  void note_failed_handshake() {
    if (!tls_ || encrypted_ || handshake_failure_counted_) return;
    handshake_failure_counted_ = true;
    state_.count_failed_handshake();
  }

  void on_disconnected() {
    if (closed_) return;
    closed_ = true;
    note_failed_handshake();
    // Deferred because this runs inside one of the socket's own signals. The exchange is the
    // socket's child and goes with it.
    socket_->deleteLater();
  }

  QTcpSocket* socket_;
  HttpsTestServer::State& state_;
  bool tls_;
  bool encrypted_ = false;
  bool closed_ = false;
  bool handshake_failure_counted_ = false;
  QByteArray buffer_;
  bool have_head_ = false;
  bool done_reading_ = false;
  qint64 content_length_ = 0;
  RecordedRequest request_;
  ScriptedAnswer answer_;
  bool streaming_ = false;
  qint64 sent_ = 0;
};

class Listener final : public QTcpServer {
 public:
  Listener(HttpsTestServer::State& state, const TestPki& pki, bool tls, int broken_handshakes)
      : state_(state), tls_(tls), broken_handshakes_(broken_handshakes) {
    config_ = QSslConfiguration::defaultConfiguration();
    config_.setLocalCertificate(pki.server_certificate);
    config_.setPrivateKey(pki.server_key);
    // The server asks clients for no certificate.
    config_.setPeerVerifyMode(QSslSocket::VerifyNone);
  }

 protected:
  void incomingConnection(qintptr descriptor) override {
    // Counts at accept, so connections whose handshake fails are included.
    state_.count_connection();
    QTcpSocket* socket = nullptr;
    // The first `broken_handshakes_` connections get plain HTTP text where the client expects TLS,
    // which makes its handshake fail. They are counted here because no exchange is created for
    // them.
    if (tls_ && broken_handshakes_ > 0) {
      --broken_handshakes_;
      socket = new QTcpSocket(this);
      if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
      }
      state_.count_failed_handshake();
      socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
      socket->disconnectFromHost();
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      return;
    }
    if (tls_) {
      auto* ssl = new QSslSocket(this);
      ssl->setSslConfiguration(config_);
      socket = ssl;
    } else {
      socket = new QTcpSocket(this);
    }
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    // Created before encryption starts, so that its handlers are in place for the handshake's
    // signals. The socket owns it.
    new Exchange(socket, state_, tls_);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) ssl->startServerEncryption();
  }

 private:
  HttpsTestServer::State& state_;
  bool tls_;
  int broken_handshakes_;
  QSslConfiguration config_;
};

class ServerThread final : public QThread {
 public:
  ServerThread(HttpsTestServer::State& state, const TestPki& pki, bool tls, int broken_handshakes)
      : state_(state), pki_(pki), tls_(tls), broken_handshakes_(broken_handshakes) {}

  // May be called once only, as a promise hands out a single future.
  std::future<quint16> port() { return port_.get_future(); }

 protected:
  void run() override {
    // Made inside run(), so the listener and its sockets belong to this thread and are served by
    // its event loop.
    Listener listener(state_, pki_, tls_, broken_handshakes_);
    if (!listener.listen(QHostAddress::LocalHost, 0)) {
      // Port 0 tells the waiting constructor that listening failed.
      port_.set_value(0);
      return;
    }
    port_.set_value(listener.serverPort());
    exec();
  }

 private:
  HttpsTestServer::State& state_;
  const TestPki& pki_;
  bool tls_;
  int broken_handshakes_;
  std::promise<quint16> port_;
};

}  // namespace

// ---- Server -------------------------------------------------------------------------------------

struct HttpsTestServer::Runner {
  // The thread keeps a reference to this, so it has to stay in place while the thread runs.
  TestPki pki;
  bool tls = true;
  std::unique_ptr<ServerThread> thread;
  quint16 port = 0;
};

HttpsTestServer::HttpsTestServer() : HttpsTestServer(Options{}) {}

HttpsTestServer::HttpsTestServer(Options options)
    : state_(std::make_shared<State>()), runner_(std::make_unique<Runner>()) {
  runner_->pki = options.pki ? *options.pki : make_test_pki();
  runner_->tls = options.tls;
  runner_->thread = std::make_unique<ServerThread>(*state_, runner_->pki, runner_->tls, options.broken_handshakes);
  std::future<quint16> port = runner_->thread->port();
  runner_->thread->start();
  // Blocks until the server thread listens or has failed to.
  runner_->port = port.get();
  if (runner_->port == 0) throw std::runtime_error("test server: cannot listen on 127.0.0.1");
}

HttpsTestServer::~HttpsTestServer() {
  runner_->thread->quit();
  // The thread uses the state and the certificates by reference, so it must have ended before the
  // members are destroyed.
  runner_->thread->wait();
}

quint16 HttpsTestServer::port() const { return runner_->port; }

QString HttpsTestServer::base_url() const {
  return QStringLiteral("%1://127.0.0.1:%2")
      .arg(runner_->tls ? QStringLiteral("https") : QStringLiteral("http"))
      .arg(runner_->port);
}

QString HttpsTestServer::url(const QString& path) const {
  return base_url() + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

const TestPki& HttpsTestServer::pki() const { return runner_->pki; }

QList<QSslCertificate> HttpsTestServer::trusted() const { return runner_->pki.trusted(); }

// A script of one answer, which therefore serves every request to the path.
void HttpsTestServer::answer(const QString& path, ScriptedAnswer answer) {
  std::vector<ScriptedAnswer> answers;
  answers.push_back(std::move(answer));
  answer_in_turn(path, std::move(answers));
}

void HttpsTestServer::answer_in_turn(const QString& path, std::vector<ScriptedAnswer> answers) {
  std::lock_guard lock(state_->mutex);
  state_->scripts[path] = std::move(answers);
  // Starts the new script at its first answer, however many the old one had given.
  state_->served[path] = 0;
}

std::vector<RecordedRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<RecordedRequest> HttpsTestServer::requests_to(const QString& path) const {
  std::vector<RecordedRequest> out;
  // requests() returns a copy, so moving elements out leaves the record intact.
  for (RecordedRequest& r : requests()) {
    if (QString::fromUtf8(r.path()) == path) out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::string> HttpsTestServer::bodies_to(const QString& path) const {
  std::vector<std::string> out;
  for (const RecordedRequest& r : requests_to(path)) out.push_back(r.body.toStdString());
  return out;
}

int HttpsTestServer::connection_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

int HttpsTestServer::failed_handshake_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->failed_handshakes;
}

// Counts requests to all paths since the server started, so it returns at once if enough have
// already come.
bool HttpsTestServer::wait_for_requests(int count, int timeout_ms) const {
  return state_->wait(timeout_ms, [&] { return static_cast<int>(state_->requests.size()) >= count; });
}

bool HttpsTestServer::wait_for_failed_handshakes(int count, int timeout_ms) const {
  return state_->wait(timeout_ms, [&] { return state_->failed_handshakes >= count; });
}

// Lets the system pick a free port and closes it again, so that connecting to it is refused while
// nothing else listens there. Falls back to port 1 if listening fails.
quint16 unused_loopback_port() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 1;
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

}  // namespace velkano::test_support
