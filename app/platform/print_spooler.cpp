/*
 * Holds the process's one spooler, created on the first request; the mutex guards the pointer, not
 * calls on the spooler itself.
 */
#include "app/platform/print_spooler.h"

#include <mutex>

namespace velkano::platform {

namespace {

struct Registry {
  std::mutex mutex;
  std::unique_ptr<PrintSpooler> spooler;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

PrintSpooler& print_spooler() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.spooler) r.spooler = create_system_print_spooler();
  return *r.spooler;
}

// Destroys the previous spooler, which ends the validity of references print_spooler() returned
// earlier.
void set_print_spooler(std::unique_ptr<PrintSpooler> spooler) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.spooler = std::move(spooler);
}

}  // namespace velkano::platform
