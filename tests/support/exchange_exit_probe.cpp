// Starts an HTTP exchange on the global pool against a listener of its own that takes the
// request and never answers (the exchange's own limit is an hour), and ends its application
// object once the request has arrived. Prints how the exchange ended and exits 0; a process that
// hangs instead as it ends is the fault this probe shows. The exchange tests run it as a child.
#include "app/integrations/backend/http_exchange.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QUuid>

#include <cstdio>
#include <variant>

int main(int argc, char** argv) {
  QString outcome = QStringLiteral("not ended");
  {
    QCoreApplication app(argc, argv);
    // A child of the application object, so that it and its peers outlive the end of the
    // application's loop: the exchange must still be waiting when the application object ends.
    auto* listener = new QTcpServer(&app);
    if (!listener->listen(QHostAddress::LocalHost)) return 2;
    // Only our own request ends the wait: on a busy machine another program may reach the port.
    const QByteArray path = "/still-waiting-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QObject::connect(listener, &QTcpServer::newConnection, &app, [listener, path] {
      QTcpSocket* peer = listener->nextPendingConnection();
      QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, path] {
        peer->setProperty("seen", peer->property("seen").toByteArray() + peer->readAll());
        if (peer->property("seen").toByteArray().contains(path)) QCoreApplication::exit(0);
      });
    });
    velkano::backend::HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(listener->serverPort()) + QString::fromLatin1(path));
    request.timeout_seconds = 3600;
    QThreadPool::globalInstance()->start([request, &outcome] {
      const velkano::backend::HttpOutcome ended = velkano::backend::perform_exchange(request);
      const auto* failure = std::get_if<velkano::backend::HttpFailure>(&ended);
      outcome = failure ? failure->cause : QStringLiteral("answered");
    });
    app.exec();
  }
  std::printf("%s\n", outcome.toUtf8().constData());
  return 0;
}
