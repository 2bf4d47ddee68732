#pragma once

#include <cstddef>
#include <cstdint>

namespace velkano::platform {

// The byte channel of a worker process to the process that started it: its standard input and
// output, in binary mode. Opening it moves the channel's output off the standard output stream,
// so that anything else in the process that prints goes to the error stream instead of into the
// channel's frames.
// Thread rule: one thread reads, one thread writes.
class WorkerChannel final {
 public:
  // Call once, before anything else in the process writes to standard output.
  static WorkerChannel open_standard_streams();

  // Reads exactly `size` bytes; false at the end of the input or on an error.
  bool read_exact(std::uint8_t* data, std::size_t size) const;
  // Writes every byte; false when the other side is gone.
  bool write_all(const std::uint8_t* data, std::size_t size) const;

  // Ends the process at once, without running destructors or exit handlers of other threads.
  [[noreturn]] static void exit_now(int code);

 private:
  WorkerChannel(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}
  int in_fd_;
  int out_fd_;
};

}  // namespace velkano::platform
