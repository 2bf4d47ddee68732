/*
 * Implements futures and promises as two handles on one FutureState, plus the table that maps item
 * ids to unfinished promises. Two things are tracked separately: an atomic run state decides
 * whether an item is started or cancelled, and a flag under the mutex decides which completion
 * counts. Completion stores the outcome and takes the callbacks under the lock, then runs them
 * after releasing it, so a callback may use the same future again.
 */
#include "app/services/background/work_future.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace velkano::background {

namespace detail {

// Queued is the only state that can be left; Started and Cancelled are final, so one atomic
// exchange settles a race between the two.
enum class RunState : int { Queued, Started, Cancelled };

struct FutureState {
  std::atomic<RunState> run{RunState::Queued};
  mutable std::mutex mutex;
  bool done = false;
  WorkOutcome outcome;
  std::vector<std::function<void(const WorkFuture&)>> callbacks;
};

}  // namespace detail

bool WorkFuture::done() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

bool WorkFuture::failed() const { return error() != nullptr; }

// The outcome never changes once done is set, so it may be read without the lock afterwards.
const WorkError* WorkFuture::error() const {
  // Taking the mutex in done() also makes the outcome written by the completing thread visible
  // here. The returned pointer lives as long as the shared state does, so a handle must be kept
  // while it is used.
  if (!done()) return nullptr;
  return state_->outcome.error ? &*state_->outcome.error : nullptr;
}

const std::any* WorkFuture::any_value() const {
  if (!done() || state_->outcome.error) return nullptr;
  return &state_->outcome.value;
}

void WorkFuture::add_done_callback(std::function<void(const WorkFuture&)> callback) const {
  if (!state_ || !callback) return;
  {
    std::lock_guard lock(state_->mutex);
    // Checking and storing under one lock means a callback cannot slip in between a completion
    // setting done and taking the list, where it would be lost.
    if (!state_->done) {
      state_->callbacks.push_back(std::move(callback));
      return;
    }
  }
  callback(*this);
}

bool WorkFuture::cancel() const {
  if (!state_ || done()) return false;
  auto expected = detail::RunState::Queued;
  // Fails if the pool has claimed the item since the check above; the running item then completes
  // the future as usual.
  if (!state_->run.compare_exchange_strong(expected, detail::RunState::Cancelled)) return false;
  // Nothing else completes an item that never started, except a pool failing it as a whole at
  // the same moment; whichever completes first wins, and the item is not run either way.
  WorkPromise(state_).complete(
      WorkOutcome::failure(WorkErrorKind::Cancelled, pool_error_message(WorkErrorKind::Cancelled)));
  return true;
}

bool WorkFuture::cancelled() const { return state_ && state_->run.load() == detail::RunState::Cancelled; }

WorkPromise::WorkPromise() : state_(std::make_shared<detail::FutureState>()) {}

bool WorkPromise::complete(WorkOutcome outcome) const {
  std::vector<std::function<void(const WorkFuture&)>> callbacks;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->done) return false;
    state_->outcome = std::move(outcome);
    state_->done = true;
    // Emptying the stored list also drops what the callbacks captured once they have run,
    // including any handle to this same future.
    callbacks.swap(state_->callbacks);
  }
  const WorkFuture future(state_);
  for (auto& callback : callbacks) callback(future);
  return true;
}

bool WorkPromise::try_start() const {
  auto expected = detail::RunState::Queued;
  // A failed exchange writes the actual state into expected. A repeated claim thus finds Started
  // and still answers true, while Cancelled answers false.
  return state_->run.compare_exchange_strong(expected, detail::RunState::Started) ||
         expected == detail::RunState::Started;
}

PendingFutures::Item PendingFutures::add() {
  const quint64 id = next_id_++;
  WorkPromise promise;
  promises_.emplace(id, promise);
  return Item{id, promise.future(), promise};
}

void PendingFutures::complete(quint64 id, WorkOutcome outcome) {
  const auto it = promises_.find(id);
  if (it == promises_.end()) return;
  const WorkPromise promise = it->second;
  // Erased before completing, since a callback may add items and a rehash would invalidate the
  // iterator. The copied promise keeps the state alive.
  promises_.erase(it);
  promise.complete(std::move(outcome));
}

void PendingFutures::fail_all(WorkErrorKind kind) {
  // Callbacks may submit again; they see an empty table.
  auto promises = std::move(promises_);
  // A moved-from map is valid but not guaranteed to be empty, hence the explicit clear.
  promises_.clear();
  for (auto& [id, promise] : promises) promise.complete(WorkOutcome::failure(kind, pool_error_message(kind)));
}

void PendingFutures::cancel_unstarted() {
  // Cancelling runs callbacks, which may submit again; they see the table as it is.
  std::vector<WorkPromise> promises;
  promises.reserve(promises_.size());
  // Works on a copy because a callback that adds or completes items would change the map during
  // the loop. The entries themselves stay until complete is called for their ids.
  for (const auto& [id, promise] : promises_) promises.push_back(promise);
  for (const WorkPromise& promise : promises) promise.future().cancel();
}

WorkFuture failed_future(WorkErrorKind kind, const QString& message) {
  WorkPromise promise;
  promise.complete(WorkOutcome::failure(kind, message));
  return promise.future();
}

QString pool_error_message(WorkErrorKind kind) {
  switch (kind) {
    case WorkErrorKind::WorkerDied:
      return QStringLiteral("Фоновый процесс неожиданно завершился");
    case WorkErrorKind::PoolBroken:
      return QStringLiteral("Фоновые процессы недоступны");
    case WorkErrorKind::PoolShutDown:
      return QStringLiteral("Фоновые процессы остановлены");
    case WorkErrorKind::UnknownWork:
      return QStringLiteral("Неизвестная фоновая работа");
    case WorkErrorKind::Cancelled:
      return QStringLiteral("Фоновая работа отменена");
    case WorkErrorKind::Failed:
      break;
  }
  return QStringLiteral("Фоновая работа не выполнена");
}

}  // namespace velkano::background
