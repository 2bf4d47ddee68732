/*
 * Runs a private cupsd as a child process and plays the printers behind its queues. A job travels
 * from the scheduler's socket backend over loopback TCP to a listener thread, which collects the
 * bytes until the connection ends and queues them for the waiting test. Starting comes first: it
 * fills in the folder and socket path that the later commands use to reach the scheduler. Queue
 * changes run as CUPS command-line tools, while the received jobs are read straight from the
 * listeners in memory. One mutex guards the map of listeners, and each listener has its own for
 * its jobs, so a long wait on one queue does not block the others.
 */
#include "tests/support/cups_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cups/cups.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace velkano::test_support {

namespace {

constexpr int kStartTimeoutMs = 60000;
constexpr int kCommandTimeoutMs = 60000;
// Applied twice when the scheduler ignores SIGTERM: 30 s after the signal and up to 30 s more
// after the kill.
constexpr int kStopTimeoutMs = 30000;

// One printer: a loopback TCP listener that collects every connection's bytes as one job.
class JobListener final {
 public:
  JobListener() = default;
  ~JobListener() { stop(); }
  JobListener(const JobListener&) = delete;
  JobListener& operator=(const JobListener&) = delete;

  // Opens the socket, learns its port and starts the thread last, because run() reads listen_fd_
  // and wake_ without a lock. On failure the descriptors opened so far stay in the members until
  // stop() closes them.
  bool listen(QString* error) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return fail(error, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so several servers can run side by side;
    // getsockname below reads back which one it chose.
    address.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail(error, "bind");
    if (::listen(listen_fd_, 16) != 0) return fail(error, "listen");
    socklen_t length = sizeof address;
    if (::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return fail(error, "getsockname");
    }
    port_ = ntohs(address.sin_port);
    if (::pipe2(wake_, O_CLOEXEC) != 0) return fail(error, "pipe");
    thread_ = std::thread([this] { run(); });
    return true;
  }

  // Wakes the thread through the pipe, since poll() waits without a time limit, and joins it
  // before closing the descriptors it polls. A second call does nothing: the thread is no longer
  // joinable and the descriptors are -1.
  void stop() {
    if (thread_.joinable()) {
      const char byte = 0;
      [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
      thread_.join();
    }
    for (int* fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  quint16 port() const { return port_; }

  // Returns at once when a job is already queued. An empty result means a time-out without
  // ambiguity, because run() queues no empty jobs.
  QByteArray wait_for_job(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, timeout, [this] { return !jobs_.empty(); })) return {};
    QByteArray job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
  }

  // Counts arrivals, not what is still queued: after three jobs of which two were fetched it
  // returns 3.
  int job_count() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // Returns false in every case so that callers can write "return fail(...)". It reads errno, so
  // it must directly follow the call that failed.
  bool fail(QString* error, const char* what) {
    if (error)
      *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(strerror(errno)));
    return false;
  }

  // The thread's loop: one poll() serves the wake pipe, the listening socket and the open
  // connections, so jobs sent at the same time are collected separately. Only this thread touches
  // the open connections; the mutex is needed just for handing over a finished job.
  void run() {
    std::map<int, QByteArray> open;  // connection -> bytes so far
    for (;;) {
      // Rebuilt each round because connections come and go. Index 0 is the wake pipe, 1 the
      // listening socket, and connections start at 2: with two open connections the size is 4 and
      // the loop below visits 2 and 3.
      std::vector<pollfd> fds;
      fds.push_back({wake_[0], POLLIN, 0});
      fds.push_back({listen_fd_, POLLIN, 0});
      for (const auto& [fd, bytes] : open) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Checked before the other descriptors, so stopping takes precedence over data that is ready
      // in the same round.
      if (fds[0].revents != 0) break;
      if (fds[1].revents & POLLIN) {
        const int connection = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // The new connection is not in this round's fds; its bytes are read from the next poll()
        // on.
        if (connection >= 0) open.emplace(connection, QByteArray());
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        char buffer[16384];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          // One read takes at most 16384 bytes, so a job of 40000 bytes needs at least three; the
          // connection stays in the map between them.
          open[fds[i].fd].append(buffer, static_cast<qsizetype>(got));
          continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // End of the job: the backend shut its side down (or went away).
        QByteArray job = std::move(open[fds[i].fd]);
        // The entry must go before the next accept: the kernel may reuse the closed number, and
        // emplace would keep an old entry instead of starting afresh.
        open.erase(fds[i].fd);
        ::close(fds[i].fd);
        if (job.isEmpty()) continue;  // a status probe, not a job
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Raised under the same lock as the push, so a caller that has fetched a job also finds it
        // counted.
        ++received_;
        arrived_.notify_all();
      }
    }
    // Connections still open at a stop are dropped: their partial bytes do not become a job.
    for (const auto& [fd, bytes] : open) ::close(fd);
  }

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  quint16 port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<QByteArray> jobs_;
  int received_ = 0;
};

bool write_file(const QString& path, const QByteArray& text, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

}  // namespace

struct PrivateCupsServer::State {
  // Declared first and so destroyed last: the folder is removed after the scheduler and the
  // listeners are gone.
  std::unique_ptr<QTemporaryDir> dir;
  QString root;
  QString socket_path;
  QProcess scheduler;
  std::mutex mutex;  // guards listeners (the map; each listener is thread-safe)
  std::map<QString, std::unique_ptr<JobListener>> listeners;

  // The last 4000 bytes of the scheduler's log, for error messages; empty when the log cannot be
  // opened, for instance because cupsd ended before creating it.
  QString error_log() const {
    QFile file(root + QStringLiteral("/log/error_log"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll().right(4000));
  }

  // Runs a CUPS command against this server; false (and the output) when it failed.
  bool run(const QString& program, const QStringList& arguments, QString* error, QByteArray* output = nullptr) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set for the child alone: start() already runs lpstat through here before it changes this
    // process's own environment.
    environment.insert(QStringLiteral("CUPS_SERVER"), socket_path);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The server option goes ahead of the command's own arguments, giving for example "lpstat -h
    // <socket> -r".
    process.start(program, QStringList{QStringLiteral("-h"), socket_path} + arguments);
    if (!process.waitForStarted(kCommandTimeoutMs)) {
      if (error) *error = QStringLiteral("%1 did not start: %2").arg(program, process.errorString());
      return false;
    }
    process.waitForFinished(kCommandTimeoutMs);
    const QByteArray text = process.readAll();
    if (output) *output = text;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
      if (error) {
        *error =
            QStringLiteral("%1 %2 failed: %3").arg(program, arguments.join(QLatin1Char(' ')), QString::fromUtf8(text));
      }
      return false;
    }
    return true;
  }
};

PrivateCupsServer::PrivateCupsServer() : state_(std::make_unique<State>()) {}

// The scheduler ends before the listeners, so the printers stay reachable for as long as it may
// still be sending.
PrivateCupsServer::~PrivateCupsServer() {
  stop();
  std::lock_guard lock(state_->mutex);
  state_->listeners.clear();
}

// Asks with SIGTERM first so that cupsd can shut down in order, and kills it only after the
// time-out. Does nothing when the scheduler was never started or has already ended.
void PrivateCupsServer::stop() {
  if (state_->scheduler.state() == QProcess::NotRunning) return;
  const qint64 pid = state_->scheduler.processId();
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
  if (!state_->scheduler.waitForFinished(kStopTimeoutMs)) {
    state_->scheduler.kill();
    state_->scheduler.waitForFinished(kStopTimeoutMs);
  }
}

// Checks what the scheduler needs before creating anything, then builds the folder, writes the
// configuration, starts cupsd and polls until it answers. This process's environment changes only
// after that, so a failed start leaves CUPS_SERVER as it was.
bool PrivateCupsServer::start(QString* error) {
  State& s = *state_;
  const QString cupsd = QStandardPaths::findExecutable(
      QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
  if (cupsd.isEmpty()) {
    if (error) *error = QStringLiteral("cupsd not found: install the cups package (tools/install-deps)");
    return false;
  }
  if (!QFileInfo::exists(QStringLiteral("/usr/lib/cups/backend/socket"))) {
    if (error) *error = QStringLiteral("the CUPS socket backend is missing: install the cups package");
    return false;
  }
  if (::geteuid() != 0) {
    if (error) *error = QStringLiteral("the private CUPS scheduler needs root");
    return false;
  }
  const passwd* lp = ::getpwnam("lp");
  const group* lp_group = ::getgrnam("lp");
  if (!lp || !lp_group) {
    if (error) *error = QStringLiteral("the lp user or group is missing");
    return false;
  }

  // A short path under /tmp: a Unix socket's path is limited to about 100 bytes.
  s.dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/vlk-cups-XXXXXX"));
  if (!s.dir->isValid()) {
    if (error) *error = QStringLiteral("cannot make a temporary folder: %1").arg(s.dir->errorString());
    return false;
  }
  s.root = s.dir->path();
  s.socket_path = s.root + QStringLiteral("/cups.sock");
  // Backends and filters run as lp: every folder on their way must be open to it.
  ::chmod(QFile::encodeName(s.root).constData(), 0755);
  // Parents are listed as well as children because chmod changes just the last folder of a path; a
  // parent made only by mkpath would keep the mode the umask gives it.
  for (const char* sub : {"etc", "etc/ppd", "etc/ssl", "spool", "spool/tmp", "cache", "state", "log"}) {
    const QString path = s.root + QLatin1Char('/') + QLatin1String(sub);
    if (!QDir().mkpath(path)) {
      if (error) *error = QStringLiteral("cannot make %1").arg(path);
      return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0755);
  }
  const QByteArray spool_tmp = QFile::encodeName(s.root + QStringLiteral("/spool/tmp"));
  // Owned by root with group lp: mode 01770 lets lp create temporary files here, keeps others out,
  // and the sticky bit stops lp from deleting files it does not own.
  [[maybe_unused]] const int owned = ::chown(spool_tmp.constData(), 0, lp_group->gr_gid);
  ::chmod(spool_tmp.constData(), 01770);

  const QByteArray root = QFile::encodeName(s.root);
  const QByteArray files_conf = "ServerRoot " + root +
                                "/etc\n"
                                "RequestRoot " +
                                root +
                                "/spool\n"
                                "TempDir " +
                                root +
                                "/spool/tmp\n"
                                "CacheDir " +
                                root +
                                "/cache\n"
                                "StateDir " +
                                root +
                                "/state\n"
                                "ErrorLog " +
                                root +
                                "/log/error_log\n"
                                "AccessLog " +
                                root +
                                "/log/access_log\n"
                                "PageLog " +
                                root +
                                "/log/page_log\n"
                                "User lp\n"
                                "Group lp\n"
                                "SystemGroup root\n"
                                "FileDevice No\n";
  // Only the Unix socket: no TCP port, no browsing, no web interface, no authentication (the
  // socket sits in a folder of this test).
  const QByteArray conf = "Listen " + QFile::encodeName(s.socket_path) +
                          "\n"
                          "LogLevel warn\n"
                          "Browsing No\n"
                          "BrowseLocalProtocols none\n"
                          "WebInterface No\n"
                          "DefaultAuthType None\n"
                          "JobRetryInterval 1\n"
                          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                          "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
  const QString files_path = s.root + QStringLiteral("/etc/cups-files.conf");
  const QString conf_path = s.root + QStringLiteral("/etc/cupsd.conf");
  if (!write_file(files_path, files_conf, error) || !write_file(conf_path, conf, error)) return false;

  s.scheduler.setProcessChannelMode(QProcess::MergedChannels);
  // A test that crashes or is killed by its time-out never runs the destructor: the scheduler
  // then ends with it instead of staying behind.
  s.scheduler.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  // With -f cupsd stays in the foreground, so the pid QProcess knows is the scheduler itself:
  // stop() can signal it, and NotRunning means it has really exited. The death signal set above
  // follows the thread that starts the child, so that thread must live as long as the server is
  // needed.
  s.scheduler.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), conf_path, QStringLiteral("-s"), files_path});
  if (!s.scheduler.waitForStarted(kCommandTimeoutMs)) {
    if (error) *error = QStringLiteral("cupsd did not start: %1").arg(s.scheduler.errorString());
    return false;
  }

  QElapsedTimer timer;
  timer.start();
  for (;;) {
    QByteArray output;
    // Failures are expected while cupsd is still opening its socket, so no error text is collected
    // here.
    if (s.run(QStringLiteral("lpstat"), {QStringLiteral("-r")}, nullptr, &output) &&
        output.contains("scheduler is running")) {
      break;
    }
    // Ends the wait early when cupsd has exited, for example over a configuration it rejects, and
    // reports its output instead of running into the time-out.
    if (s.scheduler.state() == QProcess::NotRunning) {
      if (error) {
        *error = QStringLiteral("cupsd exited: %1 %2").arg(QString::fromUtf8(s.scheduler.readAll()), s.error_log());
      }
      return false;
    }
    if (timer.elapsed() > kStartTimeoutMs) {
      if (error) *error = QStringLiteral("cupsd did not answer: %1").arg(s.error_log());
      return false;
    }
    QThread::msleep(50);
  }

  qputenv("CUPS_SERVER", QFile::encodeName(s.socket_path));
  // Both variables name a default printer that takes precedence over the server's own, so a value
  // left from the caller's shell would defeat set_default().
  qunsetenv("PRINTER");
  qunsetenv("LPDEST");
  cupsSetServer(nullptr);  // forget this thread's cached server: the next call reads CUPS_SERVER
  return true;
}

bool PrivateCupsServer::add_raw_queue(const QString& name, QString* error) {
  auto listener = std::make_unique<JobListener>();
  if (!listener->listen(error)) return false;
  const QString uri = QStringLiteral("socket://127.0.0.1:%1").arg(listener->port());
  // -E has to follow -p: there it enables the queue and lets it accept jobs, while ahead of it
  // lpadmin reads it as a request for encryption. The raw model passes the bytes on unfiltered.
  if (!state_->run(QStringLiteral("lpadmin"),
                   {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), uri, QStringLiteral("-m"),
                    QStringLiteral("raw")},
                   error)) {
    return false;
  }
  std::lock_guard lock(state_->mutex);
  state_->listeners[name] = std::move(listener);
  return true;
}

// Removes the queue from the scheduler only; its listener stays in the map, so jobs received
// earlier can still be fetched and counted.
bool PrivateCupsServer::remove_queue(const QString& name, QString* error) {
  return state_->run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name}, error);
}

bool PrivateCupsServer::set_default(const QString& name) {
  return state_->run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), name}, nullptr);
}

bool PrivateCupsServer::set_accepting(const QString& name, bool accepting, QString* error) {
  return state_->run(accepting ? QStringLiteral("cupsaccept") : QStringLiteral("cupsreject"), {name}, error);
}

// The map's mutex is held just for the lookup, so other threads can use other queues during the
// wait. The pointer stays valid because listeners live on the heap and remove_queue() leaves them
// in place. An unknown queue gives an empty result at once, without waiting.
QByteArray PrivateCupsServer::wait_for_job(const QString& queue, std::chrono::milliseconds timeout) {
  JobListener* listener = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->listeners.find(queue);
    if (it == state_->listeners.end()) return {};
    listener = it->second.get();
  }
  return listener->wait_for_job(timeout);
}

// Returns 0 for an unknown queue, the same as for one that has received nothing.
int PrivateCupsServer::job_count(const QString& queue) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->listeners.find(queue);
  return it == state_->listeners.end() ? 0 : it->second->job_count();
}

// Empty until start() has made the folder; unchanged by stop().
QString PrivateCupsServer::server() const { return state_->socket_path; }

QString PrivateCupsServer::root() const { return state_->root; }

}  // namespace velkano::test_support
