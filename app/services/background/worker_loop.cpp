#include "app/services/background/worker_loop.h"

#include "app/platform/worker_channel.h"
#include "app/services/background/frames.h"
#include "app/services/background/work_registry.h"
#include "app/services/error_logging.h"

#include <QCoreApplication>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace velkano::background {

namespace {

// Frames read by the input thread, taken by the main thread.
class Inbox final {
 public:
  void push(QByteArray body) {
    {
      std::lock_guard lock(mutex_);
      bodies_.push_back(std::move(body));
    }
    ready_.notify_one();
  }
  QByteArray pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !bodies_.empty(); });
    QByteArray body = std::move(bodies_.front());
    bodies_.pop_front();
    return body;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<QByteArray> bodies_;
};

// Reads frames until the input closes, then ends the process: the parent closed the channel
// (shutdown) or is gone, and a worker never outlives its parent.
void read_frames(const platform::WorkerChannel& channel, Inbox& inbox) {
  for (;;) {
    unsigned char header[frames::HEADER_BYTES];
    if (!channel.read_exact(header, sizeof header)) break;
    const std::uint32_t length = frames::frame_length(header);
    if (length > frames::MAX_FRAME_BYTES) break;
    QByteArray body(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (!channel.read_exact(reinterpret_cast<std::uint8_t*>(body.data()), length)) break;
    inbox.push(std::move(body));
  }
  platform::WorkerChannel::exit_now(0);
}

// The answer's frame, and for a byte result its bytes, written right after it.
struct Reply {
  QByteArray frame;
  QByteArray bytes;
};

Reply answer(const frames::Request& request) {
  const auto function = find_work_function(request.item.name);
  if (!function) {
    return {frames::encode_failure(request.id, WorkError{WorkErrorKind::UnknownWork,
                                                         pool_error_message(WorkErrorKind::UnknownWork) +
                                                             QStringLiteral(": ") + request.item.name,
                                                         {}}),
            {}};
  }
  try {
    if (function->run_bytes) {
      QByteArray bytes = function->run_bytes(request.item.args);
      return {frames::encode_bytes_success_head(request.id, bytes.size()), std::move(bytes)};
    }
    return {frames::encode_success(request.id, function->run(request.item.args)), {}};
  } catch (...) {
    const auto report = error_logging::describe_exception(std::current_exception());
    return {frames::encode_failure(request.id, WorkError{WorkErrorKind::Failed, report.message, report.type_name}), {}};
  }
}

bool send(const platform::WorkerChannel& channel, const QByteArray& bytes) {
  return channel.write_all(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size()));
}

}  // namespace

bool is_pool_worker_start(int argc, char** argv) {
  return argc >= 2 && argv[1] && std::strcmp(argv[1], POOL_WORKER_ARG) == 0;
}

int run_worker_loop(int argc, char** argv) {
  const platform::WorkerChannel channel = platform::WorkerChannel::open_standard_streams();
  // Some of Qt's services (paths, text codecs) expect an application object; no event loop runs.
  QCoreApplication app(argc, argv);
  Inbox inbox;
  std::thread reader([&channel, &inbox] { read_frames(channel, inbox); });
  reader.detach();
  for (;;) {
    const QByteArray body = inbox.pop();
    const auto request = frames::decode_request(body);
    // A message that is not a request means the channel is out of step; ending the process
    // tells the parent, which fails the item and replaces its pool.
    if (!request) platform::WorkerChannel::exit_now(3);
    const Reply reply = answer(*request);
    if (!send(channel, reply.frame) || !send(channel, reply.bytes)) platform::WorkerChannel::exit_now(0);
    // A large result is freed after its answer went out, on this thread: freed on a thread of
    // its own it ran beside the next item, whose allocations then waited on the allocator's lock
    // (a 50k-row build took a quarter longer); a request that arrives meanwhile waits in the pipe.
    release_kept_values();
  }
}

}  // namespace velkano::background
