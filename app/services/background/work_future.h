#pragma once

#include <QCborArray>
#include <QMetaType>
#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace velkano::background {

// One call of a named work function with plain arguments (texts, numbers, truth values, byte
// strings, arrays and maps of these).
struct WorkItem {
  QString name;
  QCborArray args;
};

enum class WorkErrorKind {
  Failed,        // the work function raised; `type` and `message` are its error's
  UnknownWork,   // no work function of that name in the worker
  WorkerDied,    // the worker process running the item ended or broke its channel
  PoolBroken,    // the pool broke before the item could run; the owner replaces the pool
  PoolShutDown,  // the pool was shut down before the item finished
  Cancelled,     // cancelled by its owner before it started
};

struct WorkError {
  WorkErrorKind kind = WorkErrorKind::Failed;
  QString message;
  QString type;  // the error's type name in the worker, for Failed
};

// What a finished work item gives: its typed value, or an error.
struct WorkOutcome {
  std::any value;
  std::optional<WorkError> error;

  static WorkOutcome success(std::any value) { return WorkOutcome{std::move(value), std::nullopt}; }
  static WorkOutcome failure(WorkErrorKind kind, QString message, QString type = {}) {
    return WorkOutcome{{}, WorkError{kind, std::move(message), std::move(type)}};
  }
};

namespace detail {
struct FutureState;
}

// The result of a submitted work item, as a shared handle: copies refer to the same item.
// A pool completes its futures on the thread that owns the pool (the interface thread), and
// callbacks run there. Every future is completed exactly once, also when its pool breaks or is
// shut down.
class WorkFuture {
 public:
  WorkFuture() = default;  // an invalid future that never completes

  bool valid() const { return state_ != nullptr; }
  bool done() const;
  bool failed() const;
  // The error of a failed future; nullptr otherwise.
  const WorkError* error() const;
  // The value of a successful future when it is a T; nullptr otherwise.
  template <typename T>
  const T* value() const {
    const std::any* v = any_value();
    return v ? std::any_cast<T>(v) : nullptr;
  }
  const std::any* any_value() const;

  // Cancels an item that has not started: the future fails at once with Cancelled (its
  // callbacks run here) and the item never runs. False for an item that runs or is done.
  // Any thread may call it; the pool claims an item the moment it starts it.
  bool cancel() const;
  bool cancelled() const;

  // Calls `callback` once with this future when it is done: at once, on the calling thread,
  // when it is done already; otherwise on the thread that completes it.
  void add_done_callback(std::function<void(const WorkFuture&)> callback) const;

  friend bool operator==(const WorkFuture& a, const WorkFuture& b) { return a.state_ == b.state_; }

 private:
  friend class WorkPromise;
  explicit WorkFuture(std::shared_ptr<detail::FutureState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::FutureState> state_;
};

// The completing side of a future, kept by the pool.
class WorkPromise {
 public:
  WorkPromise();
  WorkFuture future() const { return WorkFuture(state_); }
  // Completes the future and runs its callbacks on the calling thread. The first completion
  // wins; a later one is ignored and answers false.
  bool complete(WorkOutcome outcome) const;
  // Claims the item for running; false when its owner cancelled it first (the pool then skips
  // it). Called by the pool, on any thread, right before the item starts.
  bool try_start() const;

 private:
  friend class WorkFuture;
  explicit WorkPromise(std::shared_ptr<detail::FutureState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::FutureState> state_;
};

// The unfinished futures of a pool, by item id.
// Thread rule: the owner's thread only.
class PendingFutures final {
 public:
  struct Item {
    quint64 id;
    WorkFuture future;
    WorkPromise promise;  // for the pool's start claim (try_start)
  };
  // A new future with its id.
  Item add();
  // Completes the item's future (running its callbacks); an id that is not pending is ignored.
  void complete(quint64 id, WorkOutcome outcome);
  // Fails every pending future with `kind`.
  void fail_all(WorkErrorKind kind);
  // Cancels every pending item that has not started (see WorkFuture::cancel); the pool still
  // reports each of them, which removes it.
  void cancel_unstarted();
  bool empty() const { return promises_.empty(); }

 private:
  std::unordered_map<quint64, WorkPromise> promises_;
  quint64 next_id_ = 1;
};

// A future that has already failed (for submissions to a broken or shut-down pool).
WorkFuture failed_future(WorkErrorKind kind, const QString& message);

// The texts of the pool's own failures.
QString pool_error_message(WorkErrorKind kind);

}  // namespace velkano::background

Q_DECLARE_METATYPE(velkano::background::WorkFuture)
