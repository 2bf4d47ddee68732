#pragma once

#include "app/services/background/work_future.h"

#include <QCborArray>
#include <QByteArrayView>
#include <QCborValue>
#include <QString>

#include <any>
#include <functional>
#include <optional>
#include <vector>
#include <memory>

// The named work functions that a worker process can run. Both sides of the pool look a work
// item up here by name: the worker runs it, the receiving process turns its plain result back
// into the typed value. The program's own functions are registered on first use.
namespace velkano::background {

struct WorkFunction {
  QString name;
  // Runs in the worker: the arguments to the result, both plain values. Throws on failure.
  std::function<QCborValue(const QCborArray& args)> run;
  // Runs in the receiving process, off the interface thread: the plain result to the value that
  // the future carries. Throws when the result cannot be read.
  std::function<std::any(const QCborValue& result)> decode;
  // For a function whose result is one large byte string, used instead of the two above: the
  // bytes go into the answer as they are and are decoded where they arrived, without copies.
  std::function<QByteArray(const QCborArray& args)> run_bytes;
  std::function<std::any(QByteArrayView result)> decode_bytes;
};

// Keeps `value` until the answer of the running work item has been sent: freeing a large result
// (a table payload of some hundred thousand texts) takes long, and nobody waits for it after
// the answer. Call from inside run / run_bytes.
void release_after_answer(std::shared_ptr<const void> value);
// Frees what release_after_answer kept on this thread.
void release_kept_values();

// The typed value of a plain result that arrived for `function`: a byte string goes to
// decode_bytes when the function has it. Throws when the result cannot be read.
std::any decode_result(const WorkFunction& function, const std::optional<QCborValue>& value,
                       std::optional<QByteArrayView> bytes);

// The outcome of a worker's answer that carries the plain result of the function `name`: its
// typed value, or, when the function is unknown or its decoder refuses the result (a broken
// answer), the failure that the work item's owner shows as for any failed item. Never throws.
WorkOutcome decode_answer_outcome(const QString& name, const std::optional<QCborValue>& value,
                                  std::optional<QByteArrayView> bytes);

// Adds a function, replacing one of the same name. Register before any pool or worker loop
// uses the name.
void register_work_function(WorkFunction function);

// The function of that name, or nullptr.
std::shared_ptr<const WorkFunction> find_work_function(const QString& name);

// Runs a work item in this process as a worker would and decodes its result as the receiving
// process would; the in-process pool and tests use it. Never throws: failures become the
// outcome's error.
WorkOutcome run_work_item_here(const QString& name, const QCborArray& args);

}  // namespace velkano::background
