/*
 * Keeps the process-wide table from names to work functions and runs or decodes work through it.
 * Lookup gives a shared pointer under the mutex, and the function is then called without the lock,
 * so long work does not block other lookups. Running an item here goes through the same decoding
 * as an answer from a worker, and exceptions from either step become a failed outcome.
 */
#include "app/services/background/work_registry.h"

#include "app/services/background/work_functions.h"
#include "app/services/background/work_future.h"
#include "app/services/error_logging.h"

#include <map>
#include <vector>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace velkano::background {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<QString, std::shared_ptr<const WorkFunction>> functions;
};

Registry& registry() {
  // Allocated once and not destroyed, so threads still running at exit can look functions up.
  // Static initialization lets one thread fill the table while others wait, so no lock is needed
  // here. builtin_work_functions must not call back into the registry: re-entering this
  // initializer is undefined.
  static Registry* r = [] {
    auto* created = new Registry;
    for (WorkFunction& function : builtin_work_functions()) {
      // The key is copied first because the function, with its name, is moved away in the next
      // statement.
      QString name = function.name;
      created->functions[name] = std::make_shared<const WorkFunction>(std::move(function));
    }
    return created;
  }();
  return *r;
}

// One list per thread, so no lock is needed; values must be released on the thread that kept them.
thread_local std::vector<std::shared_ptr<const void>> t_kept;

}  // namespace

void release_after_answer(std::shared_ptr<const void> value) { t_kept.push_back(std::move(value)); }

void release_kept_values() { t_kept.clear(); }

void register_work_function(WorkFunction function) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  QString name = function.name;
  r.functions[name] = std::make_shared<const WorkFunction>(std::move(function));
}

std::shared_ptr<const WorkFunction> find_work_function(const QString& name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.functions.find(name);
  // The caller shares ownership, so replacing an entry does not invalidate a function that is in
  // use.
  return it == r.functions.end() ? nullptr : it->second;
}

std::any decode_result(const WorkFunction& function, const std::optional<QCborValue>& value,
                       std::optional<QByteArrayView> bytes) {
  // The decoder matching the form of the result comes first, then the other one after conversion.
  // Raw bytes for a function with only decode are copied into a CBOR byte string, and a CBOR byte
  // string reaches decode_bytes only when decode is absent.
  if (bytes && function.decode_bytes) return function.decode_bytes(*bytes);
  if (bytes && function.decode) return function.decode(QCborValue(bytes->toByteArray()));
  if (value && function.decode) return function.decode(*value);
  // The view points into a temporary that lives until the call returns, so decode_bytes must not
  // keep it in its result.
  if (value && value->isByteArray() && function.decode_bytes) return function.decode_bytes(value->toByteArray());
  throw std::runtime_error("the result of " + function.name.toStdString() + " has an unexpected form");
}

WorkOutcome decode_answer_outcome(const QString& name, const std::optional<QCborValue>& value,
                                  std::optional<QByteArrayView> bytes) {
  const auto function = find_work_function(name);
  if (!function) {
    return WorkOutcome::failure(WorkErrorKind::UnknownWork,
                                pool_error_message(WorkErrorKind::UnknownWork) + QStringLiteral(": ") + name);
  }
  try {
    return WorkOutcome::success(decode_result(*function, value, bytes));
  } catch (...) {
    const auto report = error_logging::describe_exception(std::current_exception());
    return WorkOutcome::failure(WorkErrorKind::Failed, report.message, report.type_name);
  }
}

WorkOutcome run_work_item_here(const QString& name, const QCborArray& args) {
  const auto function = find_work_function(name);
  if (!function) {
    return WorkOutcome::failure(WorkErrorKind::UnknownWork,
                                pool_error_message(WorkErrorKind::UnknownWork) + QStringLiteral(": ") + name);
  }
  try {
    if (function->run_bytes) {
      const QByteArray bytes = function->run_bytes(args);
      WorkOutcome outcome = WorkOutcome::success(decode_result(*function, std::nullopt, QByteArrayView(bytes)));
      // Released only after decoding, when the outcome no longer depends on what the run step
      // kept.
      release_kept_values();
      return outcome;
    }
    WorkOutcome outcome = WorkOutcome::success(decode_result(*function, function->run(args), std::nullopt));
    release_kept_values();
    return outcome;
  } catch (...) {
    // A run step may have kept a value before something threw; without this it would stay on the
    // thread until the next release.
    release_kept_values();
    const auto report = error_logging::describe_exception(std::current_exception());
    return WorkOutcome::failure(WorkErrorKind::Failed, report.message, report.type_name);
  }
}

}  // namespace velkano::background
