// The worker end of the channel tests: a process of its own on the real standard streams.
//   echo                 answers every frame (4-byte little-endian length, then the bytes) with
//                        the same frame, after writing stray text to the standard output; ends
//                        with 0 at the end of its input.
//   write-until-closed   writes until the reader is gone; ends with 7 when a write said so.
//   write-job PATH       as the print worker takes its job path: reads PATH from the command
//                        line and writes it (UTF-8) into the file it names; ends with 0, or 5
//                        when that file cannot be made.
#include "app/platform/command_line.h"
#include "app/platform/worker_channel.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

using velkano::platform::WorkerChannel;

namespace {

constexpr std::uint32_t kMaxFrame = 64u << 20;

int echo(const WorkerChannel& channel) {
  std::printf("stray printf\n");
  std::fflush(stdout);
  std::cout << "stray cout" << std::endl;
  std::vector<std::uint8_t> payload;
  for (;;) {
    std::uint8_t header[4];
    if (!channel.read_exact(header, sizeof header)) return 0;
    const std::uint32_t size = std::uint32_t(header[0]) | (std::uint32_t(header[1]) << 8) |
                               (std::uint32_t(header[2]) << 16) | (std::uint32_t(header[3]) << 24);
    if (size > kMaxFrame) return 2;
    payload.resize(size);
    if (size > 0 && !channel.read_exact(payload.data(), size)) return 3;
    if (!channel.write_all(header, sizeof header)) return 4;
    if (size > 0 && !channel.write_all(payload.data(), size)) return 4;
  }
}

int write_until_closed(const WorkerChannel& channel) {
  std::vector<std::uint8_t> chunk(64 * 1024, 0x1A);
  for (int i = 0; i < 4096; ++i) {
    if (!channel.write_all(chunk.data(), chunk.size())) return 7;
  }
  return 1;
}

int write_job(int argc, char** argv) {
  const std::vector<std::string> arguments = velkano::platform::command_line_arguments(argc, argv);
  if (arguments.size() < 3) return 64;
  const std::string& path = arguments[2];
  std::wstring wide_path(static_cast<std::size_t>(
                             ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0)),
                         L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide_path.data(),
                        static_cast<int>(wide_path.size()));
  HANDLE file = ::CreateFileW(wide_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 5;
  DWORD written = 0;
  ::WriteFile(file, path.data(), static_cast<DWORD>(path.size()), &written, nullptr);
  ::CloseHandle(file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  if (std::strcmp(argv[1], "write-job") == 0) return write_job(argc, argv);
  const WorkerChannel channel = WorkerChannel::open_standard_streams();
  if (std::strcmp(argv[1], "echo") == 0) return echo(channel);
  if (std::strcmp(argv[1], "write-until-closed") == 0) return write_until_closed(channel);
  return 64;
}
