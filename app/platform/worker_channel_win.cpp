/*
 * Carries raw bytes over C runtime descriptors. Opening sets binary mode, since text mode would
 * translate line ends, and keeps a duplicate of standard output for the channel before redirecting
 * the original. Reads and writes then loop until the whole size has passed.
 */
#include "app/platform/worker_channel.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

#include <climits>

namespace velkano::platform {

WorkerChannel WorkerChannel::open_standard_streams() {
  ::_setmode(_fileno(stdin), _O_BINARY);
  ::_setmode(_fileno(stdout), _O_BINARY);
  const int std_out = _fileno(stdout);
  int out = ::_dup(std_out);
  if (out < 0) {
    // Without a duplicate the channel uses standard output itself, so the redirection below must
    // be skipped.
    out = std_out;
  } else if (_fileno(stderr) < 0 || ::_dup2(_fileno(stderr), std_out) != 0) {
    // A program without a console has no error stream: stray output is dropped rather than
    // mixed into the frames.
    const int null = ::_open("NUL", _O_WRONLY);
    if (null >= 0) {
      ::_dup2(null, std_out);
      ::_close(null);
    }
  }
  ::_setmode(out, _O_BINARY);
  return WorkerChannel(_fileno(stdin), out);
}

bool WorkerChannel::read_exact(std::uint8_t* data, std::size_t size) const {
  while (size > 0) {
    // The runtime takes at most INT_MAX bytes a call; a 3 GiB buffer needs at least two.
    const unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    const int n = ::_read(in_fd_, data, chunk);
    // After a failure `data` may already hold part of the bytes.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WorkerChannel::write_all(const std::uint8_t* data, std::size_t size) const {
  while (size > 0) {
    const unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    const int n = ::_write(out_fd_, data, chunk);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void WorkerChannel::exit_now(int code) { ::_exit(code); }

}  // namespace velkano::platform
