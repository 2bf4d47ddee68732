#include "app/services/background/work_registry.h"

#include "app/services/background/work_functions.h"
#include "app/services/background/work_future.h"
#include "app/services/error_logging.h"

#include <map>
#include <mutex>

namespace velkano::background {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<QString, std::shared_ptr<const WorkFunction>> functions;
};

Registry& registry() {
  static Registry* r = [] {
    auto* created = new Registry;
    for (WorkFunction& function : builtin_work_functions()) {
      QString name = function.name;
      created->functions[name] = std::make_shared<const WorkFunction>(std::move(function));
    }
    return created;
  }();
  return *r;
}

}  // namespace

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
  return it == r.functions.end() ? nullptr : it->second;
}

WorkOutcome run_work_item_here(const QString& name, const QCborArray& args) {
  const auto function = find_work_function(name);
  if (!function) {
    return WorkOutcome::failure(WorkErrorKind::UnknownWork,
                                pool_error_message(WorkErrorKind::UnknownWork) + QStringLiteral(": ") + name);
  }
  try {
    return WorkOutcome::success(function->decode(function->run(args)));
  } catch (...) {
    const auto report = error_logging::describe_exception(std::current_exception());
    return WorkOutcome::failure(WorkErrorKind::Failed, report.message, report.type_name);
  }
}

}  // namespace velkano::background
