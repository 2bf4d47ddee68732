// Stands in for the print worker where the tests need a child that misbehaves: started like the
// real one (program, "--wb-print-worker", job path), it does what VELKANO_FAKE_PRINT_WORKER says:
//   hang         never ends (a driver that blocks)
//   none         ends without a result
//   empty_error  writes {"ok": false, "error": ""}
//   not_json     writes a result that is no JSON
//   array        writes a JSON array
//   record       copies the job file to VELKANO_FAKE_PRINT_JOB_COPY and reports success
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const QByteArray mode = qgetenv("VELKANO_FAKE_PRINT_WORKER");
  if (mode == "hang") {
    for (;;) ::pause();
  }
  if (mode == "none") return 0;
  const QString result = QFileInfo(QString::fromLocal8Bit(argv[2])).dir().filePath(QStringLiteral("result.json"));
  QFile file(result);
  if (!file.open(QIODevice::WriteOnly)) return 3;
  if (mode == "empty_error") file.write(R"({"ok": false, "error": "   "})");
  if (mode == "not_json") file.write("{ok: yes");
  if (mode == "array") file.write("[true]");
  if (mode == "record") {
    const QString copy = QString::fromLocal8Bit(qgetenv("VELKANO_FAKE_PRINT_JOB_COPY"));
    if (!QFile::copy(QString::fromLocal8Bit(argv[2]), copy)) return 4;
    file.write(R"({"ok": true})");
  }
  return 0;
}
