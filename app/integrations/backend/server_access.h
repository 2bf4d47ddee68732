#pragma once

#include "app/integrations/backend/pickpoint_id.h"

#include <QList>
#include <QSslCertificate>

#include <optional>

// What a request to the maker's server needs besides its address: whom to trust for the
// server's certificate and where the pickup point's id comes from. The program runs with the
// defaults; tests hand their own authority and pickup point through this seam (there is no way
// to turn certificate checks off).
namespace velkano::backend {

struct ServerAccess {
  // The authorities that may vouch for the server. Empty: the CA bundle shipped beside the
  // program, else the system store.
  QList<QSslCertificate> ca_certificates;
  // Empty: the live RU Zadar database.
  PickpointReader pickpoint_reader;
};

// The access used when a caller names none: the defaults, unless set_process_server_access
// installed another (done once at start, by test programs that run whole pages against a local
// server). Thread rule: any thread may read it; set it before requests start.
ServerAccess process_server_access();
void set_process_server_access(ServerAccess access);

// The authorities that `access` names, the defaults filled in (no value: the system's).
std::optional<QList<QSslCertificate>> trusted_authorities(const ServerAccess& access);

}  // namespace velkano::backend
