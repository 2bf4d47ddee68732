/*
 * Supplies the pool's built-in functions: a warm-up call, the printer listing and the table build,
 * with the statistics functions appended. Each entry couples a run step, which takes CBOR
 * arguments and gives a CBOR value or raw bytes, with a decode step that rebuilds the typed value
 * as std::any. The checks here throw on bad input, and the registry turns what is thrown into a
 * failed outcome.
 */
#include "app/services/background/work_functions.h"

#include "app/data/cbor_integer.h"
#include "app/data/table/payload_codec.h"
#include "app/platform/print_spooler.h"
#include "app/services/background/stats_work.h"
#include "app/services/background/table_work.h"
#include "app/services/background/work_registry.h"

#include <QCborValue>
#include <QSet>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace velkano::background {

bool warm_process() { return true; }

WorkItem warm_process_item() { return WorkItem{QString::fromLatin1(WARM_PROCESS), {}}; }

QStringList query_printer_names(platform::PrintSpooler& spooler) {
  QStringList names;
  QSet<QString> seen;
  for (const std::string& raw : spooler.enumerate_printers()) {
    const QString name = QString::fromStdString(raw).trimmed();
    // Names are compared after trimming and with case kept: " Office ", "Office", "" and "office"
    // give "Office" and "office".
    if (name.isEmpty() || seen.contains(name)) continue;
    seen.insert(name);
    names.append(name);
  }
  return names;
}

QStringList query_printer_names() { return query_printer_names(platform::print_spooler()); }

WorkItem query_printer_names_item() { return WorkItem{QString::fromLatin1(QUERY_PRINTER_NAMES), {}}; }

namespace {

QStringList decode_text_list(const QCborValue& result) {
  // The whole list is refused if one entry is not a text, so a damaged answer becomes a failed
  // future instead of a shortened list.
  if (!result.isArray()) throw std::runtime_error("a list of texts was expected");
  QStringList out;
  const QCborArray array = result.toArray();
  out.reserve(array.size());
  for (const QCborValue& v : array) {
    if (!v.isString()) throw std::runtime_error("a list of texts was expected");
    out.append(v.toString());
  }
  return out;
}

// The years 1 to 9999 in ms since the epoch, from 0001-01-01T00:00:00Z to 9999-12-31T23:59:59.999Z.
constexpr std::int64_t kFirstMsOfYear1 = -62135596800000;
constexpr std::int64_t kLastMsOfYear9999 = 253402300799999;

// (action, db_uri[, sort_column[, sort_descending[, now in ms since the epoch]]]); a sort column
// or a time that is no integer in its range makes the request broken.
TableRequest table_request_from(const QCborArray& args) {
  // Only the first two arguments are required. Each later one is read if the array is long enough,
  // so {action, uri, 2} sets the sort column to 2 and leaves the direction and time at the
  // defaults of TableRequest.
  if (args.size() < 2 || !args.at(0).isString() || !args.at(1).isString()) {
    throw std::invalid_argument("compute_table_payload: a section key and a database address are needed");
  }
  TableRequest request;
  request.action = args.at(0).toString();
  request.db_uri = args.at(1).toString();
  if (args.size() > 2) {
    // The bounds are those of int, so the cast from the checked integer cannot lose digits.
    request.sort_column = static_cast<int>(data::checked_cbor_integer(args.at(2), std::numeric_limits<int>::min(),
                                                                      std::numeric_limits<int>::max(),
                                                                      "compute_table_payload: sort column"));
  }
  // Unlike the column and the time, a value that is not a boolean is accepted here and read as
  // false.
  if (args.size() > 3) request.sort_descending = args.at(3).toBool(false);
  if (args.size() > 4) {
    request.now = QDateTime::fromMSecsSinceEpoch(
        data::checked_cbor_integer(args.at(4), kFirstMsOfYear1, kLastMsOfYear9999, "compute_table_payload: now"));
  }
  return request;
}

}  // namespace

std::vector<WorkFunction> builtin_work_functions() {
  std::vector<WorkFunction> functions;
  functions.push_back(WorkFunction{QString::fromLatin1(WARM_PROCESS),
                                   [](const QCborArray&) { return QCborValue(warm_process()); },
                                   [](const QCborValue& result) -> std::any { return result.toBool(); }});
  functions.push_back(
      WorkFunction{QString::fromLatin1(QUERY_PRINTER_NAMES),
                   [](const QCborArray&) { return QCborValue(QCborArray::fromStringList(query_printer_names())); },
                   [](const QCborValue& result) -> std::any { return decode_text_list(result); }});
  // This entry sets only the byte pair; run and decode stay empty, and the registry picks the path
  // by testing which members are set.
  WorkFunction payload;
  payload.name = QString::fromLatin1(COMPUTE_TABLE_PAYLOAD);
  payload.run_bytes = [](const QCborArray& args) {
    // Held by shared pointer so that ownership can pass to release_after_answer once the bytes are
    // encoded. The encoded bytes are a separate QByteArray, so they can be returned while the
    // payload waits to be freed.
    auto built = std::make_shared<const TablePayload>(data::table::compute_table_payload(table_request_from(args)));
    QByteArray bytes = data::table::encode_table_payload(*built);
    release_after_answer(std::move(built));
    return bytes;
  };
  // Shared as it arrives, its search texts made here on the pool's thread: the shell's cache and
  // the table model keep the same rows.
  payload.decode_bytes = [](QByteArrayView bytes) -> std::any {
    return data::table::share_table_payload(data::table::decode_table_payload(bytes));
  };
  functions.push_back(std::move(payload));
  for (WorkFunction& function : stats_work_functions()) functions.push_back(std::move(function));
  return functions;
}

}  // namespace velkano::background
