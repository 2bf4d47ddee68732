#include "app/services/background/work_future.h"

#include <mutex>
#include <vector>

namespace velkano::background {

namespace detail {

struct FutureState {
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
    if (!state_->done) {
      state_->callbacks.push_back(std::move(callback));
      return;
    }
  }
  callback(*this);
}

WorkPromise::WorkPromise() : state_(std::make_shared<detail::FutureState>()) {}

bool WorkPromise::complete(WorkOutcome outcome) const {
  std::vector<std::function<void(const WorkFuture&)>> callbacks;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->done) return false;
    state_->outcome = std::move(outcome);
    state_->done = true;
    callbacks.swap(state_->callbacks);
  }
  const WorkFuture future(state_);
  for (auto& callback : callbacks) callback(future);
  return true;
}

std::pair<quint64, WorkFuture> PendingFutures::add() {
  const quint64 id = next_id_++;
  WorkPromise promise;
  WorkFuture future = promise.future();
  promises_.emplace(id, std::move(promise));
  return {id, future};
}

void PendingFutures::complete(quint64 id, WorkOutcome outcome) {
  const auto it = promises_.find(id);
  if (it == promises_.end()) return;
  const WorkPromise promise = it->second;
  promises_.erase(it);
  promise.complete(std::move(outcome));
}

void PendingFutures::fail_all(WorkErrorKind kind) {
  // Callbacks may submit again; they see an empty table.
  auto promises = std::move(promises_);
  promises_.clear();
  for (auto& [id, promise] : promises) promise.complete(WorkOutcome::failure(kind, pool_error_message(kind)));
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
    case WorkErrorKind::Failed:
      break;
  }
  return QStringLiteral("Фоновая работа не выполнена");
}

}  // namespace velkano::background
