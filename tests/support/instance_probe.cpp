// Holds the single-instance claim for the given names and prints "claimed" (or "refused"),
// then "activated" for every activation request, until it is killed (or, should a test never
// end it, for ten minutes: long enough for any start of the program on a loaded machine).
#include "app/shell/single_instance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) return 2;
  auto* instance = new velkano::shell::SingleInstance(&app, QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]));
  if (!instance->claim()) {
    std::puts("refused");
    return 0;
  }
  instance->listen();
  QObject::connect(instance, &velkano::shell::SingleInstance::activation_requested, [] {
    std::puts("activated");
    std::fflush(stdout);
  });
  std::puts("claimed");
  std::fflush(stdout);
  QTimer::singleShot(600000, &app, &QCoreApplication::quit);
  return app.exec();
}
