// Starts an HTTP exchange on the global pool against a listener of its own that takes the
// request and never answers (the exchange's own limit is an hour), and ends its application
// object once the request has arrived. Prints how the exchange ended and exits 0; a process that
// hangs instead as it ends is the fault this probe shows. The exchange tests run it as a child.
#include "app/integrations/backend/http_exchange.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>

#include <cstdio>
#include <variant>

int main(int argc, char** argv) {
  QString outcome = QStringLiteral("not ended");
  {
    QCoreApplication app(argc, argv);
    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHost)) return 2;
    QObject::connect(&listener, &QTcpServer::newConnection, &app, [&listener] {
      QTcpSocket* peer = listener.nextPendingConnection();
      QObject::connect(peer, &QTcpSocket::readyRead, peer, [] { QCoreApplication::exit(0); });
    });
    velkano::backend::HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(listener.serverPort()));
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
