#pragma once

#include "app/data/table/table_payload.h"

#include <QByteArray>
#include <QByteArrayView>

#include <stdexcept>

// The binary form of a TablePayload between a worker process and the interface process. It is
// on the road of every section switch, so it is written and read in one pass each, without a
// generic value per cell: tagged cells, lengths as variable-length integers, texts as their
// UTF-16 units in the machine's byte order (both ends are the same program on the same
// machine), each text that the payload shares written once and referred to by number after that.
namespace velkano::data::table {

class PayloadFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

QByteArray encode_table_payload(const TablePayload& payload);
// Throws PayloadFormatError for bytes that are not a whole payload of this form.
TablePayload decode_table_payload(QByteArrayView bytes);

}  // namespace velkano::data::table
