/*
 * Holds the process-wide ServerAccess behind a mutex and resolves the authorities a request
 * trusts.
 */
#include "app/integrations/backend/server_access.h"

#include "app/integrations/backend/http_exchange.h"

#include <mutex>

namespace velkano::backend {

namespace {
std::mutex g_mutex;
// Built on first use; callers hold g_mutex for as long as they use the reference.
ServerAccess& installed() {
  static ServerAccess access;
  return access;
}
}  // namespace

ServerAccess process_server_access() {
  std::lock_guard lock(g_mutex);
  // The copy is made before the lock is released.
  return installed();
}

void set_process_server_access(ServerAccess access) {
  std::lock_guard lock(g_mutex);
  installed() = std::move(access);
}

std::optional<QList<QSslCertificate>> trusted_authorities(const ServerAccess& access) {
  if (access.ca_certificates.isEmpty()) return program_ca_certificates();
  return access.ca_certificates;
}

}  // namespace velkano::backend
