#include "app/shell/single_instance.h"

#include "app/platform/stale_claims.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSharedMemory>
#include <QThread>
#include <QTimer>

namespace velkano::shell {

namespace {
constexpr int kConnectAttempts = 4;
constexpr int kConnectWaitMs = 350;
constexpr int kWriteWaitMs = 250;
constexpr int kRetryPauseMs = 80;
}  // namespace

SingleInstance::SingleInstance(QObject* parent, QString memory_key, QString channel_name)
    : QObject(parent), memory_key_(std::move(memory_key)), channel_name_(std::move(channel_name)) {
  setObjectName(QStringLiteral("single_instance"));
}

SingleInstance::~SingleInstance() { release(); }

bool SingleInstance::try_create() {
  memory_ = std::make_unique<QSharedMemory>(memory_key_);
  if (memory_->create(1)) {
    // The mark tells this program's claims from other segments when stale ones are removed.
    *static_cast<unsigned char*>(memory_->data()) = platform::CLAIM_SEGMENT_MARK;
    // Claims of ended instances that nothing can find by name any more (their temporary folder
    // is gone) would stay in the system for good.
    platform::remove_stale_claim_segments(platform::CLAIM_SEGMENT_MARK);
    return true;
  }
  memory_.reset();
  return false;
}

bool SingleInstance::claim() {
  if (holds_claim()) return true;
  if (try_create()) return true;
  // The segment exists. Attaching and detaching again releases it when no live process holds
  // it (a crashed instance); a running instance keeps it attached, so it stays.
  {
    QSharedMemory probe(memory_key_);
    if (probe.attach()) probe.detach();
  }
  return try_create();
}

bool SingleInstance::holds_claim() const { return memory_ && memory_->isAttached(); }

bool SingleInstance::listen() {
  if (listening()) return true;
  QLocalServer::removeServer(channel_name_);
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server, &QLocalServer::newConnection, this, &SingleInstance::receive_activation_request);
  if (!server->listen(channel_name_)) {
    delete server;
    return false;
  }
  server_ = server;
  return true;
}

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

void SingleInstance::release() {
  if (server_) {
    server_->close();
    delete server_.data();
  }
  if (memory_) {
    if (memory_->isAttached()) memory_->detach();
    memory_.reset();
  }
}

SingleInstance* SingleInstance::of(QCoreApplication* app) {
  return app ? app->findChild<SingleInstance*>(QStringLiteral("single_instance"), Qt::FindDirectChildrenOnly) : nullptr;
}

void SingleInstance::receive_activation_request() {
  bool taken = false;
  while (server_ && server_->hasPendingConnections()) {
    QLocalSocket* socket = server_->nextPendingConnection();
    if (!socket) break;
    taken = true;
    socket->readAll();
    socket->disconnectFromServer();
    socket->deleteLater();
  }
  if (taken) {
    QTimer::singleShot(0, this, [this] { Q_EMIT activation_requested(); });
  }
}

bool SingleInstance::notify_running_instance(const QString& channel_name) {
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    QLocalSocket socket;
    socket.connectToServer(channel_name);
    if (socket.waitForConnected(kConnectWaitMs)) {
      socket.write(ACTIVATION_MESSAGE, 8);
      socket.flush();
      socket.waitForBytesWritten(kWriteWaitMs);
      socket.disconnectFromServer();
      return true;
    }
    socket.abort();
    QThread::msleep(kRetryPauseMs);
  }
  return false;
}

}  // namespace velkano::shell
