#pragma once

#include "app/services/background/work_future.h"

#include <QCborArray>
#include <QCborValue>
#include <QString>

#include <any>
#include <functional>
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
};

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
