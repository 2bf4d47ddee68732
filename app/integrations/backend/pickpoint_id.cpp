#include "app/integrations/backend/pickpoint_id.h"

#include "app/integrations/backend/backend_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

namespace velkano::backend {

namespace {

bool truthy(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Bool: return value.toBool();
    case QJsonValue::Double: return value.toDouble() != 0.0;
    case QJsonValue::String: return !value.toString().isEmpty();
    case QJsonValue::Array: return !value.toArray().isEmpty();
    case QJsonValue::Object: return !value.toObject().isEmpty();
    case QJsonValue::Null:
    case QJsonValue::Undefined: return false;
  }
  return false;
}

// The value as text; whole numbers without a fraction, containers as compact JSON (which then
// fail the digit check).
QString text_of(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: {
      const QVariant number = value.toVariant();
      if (number.typeId() == QMetaType::LongLong) return QString::number(number.toLongLong());
      return QString::number(value.toDouble(), 'g', 17);
    }
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined: return {};
  }
  return {};
}

bool ascii_digits(const QString& text) {
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return true;
}

std::optional<PickpointIdentity> read_guarded(const PickpointReader& reader) {
  try {
    return reader ? reader() : read_live_pickpoint();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

QString current_pickpoint_id(const PickpointReader& reader) {
  const std::optional<PickpointIdentity> record = read_guarded(reader);
  QString id;
  if (record) id = text_of(truthy(record->external_id) ? record->external_id : record->id).trimmed();
  if (id.isEmpty()) throw BackendApiError(QString::fromUtf8(PICKPOINT_MISSING_MESSAGE), 403);
  if (id.size() > 64 || !ascii_digits(id)) {
    throw BackendApiError(QString::fromUtf8(PICKPOINT_INVALID_MESSAGE), 403);
  }
  return id;
}

}  // namespace velkano::backend
