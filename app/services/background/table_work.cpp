/*
 * Packs a table request into positional CBOR arguments and unpacks the shared payload from the
 * finished future.
 */
#include "app/services/background/table_work.h"

#include <QCborArray>
#include <QCborValue>

namespace velkano::background {

SharedTablePayload table_payload_of(const WorkFuture& future) {
  // Also null while the future is unfinished or when it holds another type.
  const SharedTablePayload* payload = future.value<SharedTablePayload>();
  return payload ? *payload : nullptr;
}

WorkItem table_payload_item(const TableRequest& request) {
  QCborArray args{request.action, request.db_uri, request.sort_column, request.sort_descending};
  // The time goes last because it is optional: without it the array has four entries and the
  // reader leaves its own default in place.
  if (request.now.isValid()) args.append(request.now.toMSecsSinceEpoch());
  return WorkItem{QString::fromLatin1(COMPUTE_TABLE_PAYLOAD), std::move(args)};
}

}  // namespace velkano::background
