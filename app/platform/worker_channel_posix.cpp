#include "app/platform/worker_channel.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace velkano::platform {

namespace {
constexpr int kPipeBytes = 1 << 20;  // Linux's default limit for unprivileged processes
}  // namespace

WorkerChannel WorkerChannel::open_standard_streams() {
  // A parent that is gone makes writes fail with EPIPE instead of killing the process silently.
  ::signal(SIGPIPE, SIG_IGN);
  int out = ::dup(STDOUT_FILENO);
  if (out < 0) {
    out = STDOUT_FILENO;
  } else if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    // Without an error stream stray output is dropped rather than mixed into the frames.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
  }
#ifdef F_SETPIPE_SZ
  // Large answers (table payloads of tens of megabytes) cross the pipe in fewer turns between
  // this low-priority process and its reader; a refused size keeps the default.
  ::fcntl(out, F_SETPIPE_SZ, kPipeBytes);
#endif
  return WorkerChannel(STDIN_FILENO, out);
}

bool WorkerChannel::read_exact(std::uint8_t* data, std::size_t size) const {
  while (size > 0) {
    const ssize_t n = ::read(in_fd_, data, size);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WorkerChannel::write_all(const std::uint8_t* data, std::size_t size) const {
  while (size > 0) {
    const ssize_t n = ::write(out_fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void WorkerChannel::exit_now(int code) { ::_exit(code); }

}  // namespace velkano::platform
