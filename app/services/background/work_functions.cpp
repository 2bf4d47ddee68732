#include "app/services/background/work_functions.h"

#include "app/platform/print_spooler.h"
#include "app/services/background/work_registry.h"

#include <QCborValue>
#include <QSet>

#include <stdexcept>

namespace velkano::background {

bool warm_process() { return true; }

WorkItem warm_process_item() { return WorkItem{QString::fromLatin1(WARM_PROCESS), {}}; }

QStringList query_printer_names(platform::PrintSpooler& spooler) {
  QStringList names;
  QSet<QString> seen;
  for (const std::string& raw : spooler.enumerate_printers()) {
    const QString name = QString::fromStdString(raw).trimmed();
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

}  // namespace

std::vector<WorkFunction> builtin_work_functions() {
  std::vector<WorkFunction> functions;
  functions.push_back(WorkFunction{
      QString::fromLatin1(WARM_PROCESS),
      [](const QCborArray&) { return QCborValue(warm_process()); },
      [](const QCborValue& result) -> std::any { return result.toBool(); }});
  functions.push_back(WorkFunction{
      QString::fromLatin1(QUERY_PRINTER_NAMES),
      [](const QCborArray&) { return QCborValue(QCborArray::fromStringList(query_printer_names())); },
      [](const QCborValue& result) -> std::any { return decode_text_list(result); }});
  return functions;
}

}  // namespace velkano::background
