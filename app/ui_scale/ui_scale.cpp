/*
 * Turns the stored interface scale into the environment variables Qt reads when the application
 * object is created, so configure_ui_scale must run before that. The value passes from the
 * settings store through normalize_ui_scale, which admits only listed options, to
 * scale_factor_text. A failure while reading falls back to the default scale.
 */
#include "app/ui_scale/ui_scale.h"

#include "app/config/settings_store.h"

#include <QSettings>

#include <algorithm>

namespace velkano::ui_scale {

int normalize_ui_scale(const QVariant& value) {
  QString text = value.toString();
  text.remove(QLatin1Char('%'));
  bool ok = false;
  const int number = text.trimmed().toInt(&ok);
  if (!ok) return DEFAULT_UI_SCALE;
  return std::find(UI_SCALE_OPTIONS.begin(), UI_SCALE_OPTIONS.end(), number) != UI_SCALE_OPTIONS.end()
             ? number
             : DEFAULT_UI_SCALE;
}

QString scale_factor_text(int scale) {
  // The remainder is padded to two digits, so 105 gives "1.05" and not "1.5"; 50 gives "0.50",
  // then "0.5".
  QString text =
      QString::number(scale / 100) + QLatin1Char('.') + QStringLiteral("%1").arg(scale % 100, 2, 10, QLatin1Char('0'));
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  // Zero trimming stops at the point, which protects the whole part: 100 goes "1.00", "1.", "1".
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text;
}

int read_saved_ui_scale(const std::function<QVariant()>& reader) {
  try {
    return normalize_ui_scale(reader());
  } catch (...) {
    return DEFAULT_UI_SCALE;
  }
}

int read_saved_ui_scale() {
  return read_saved_ui_scale([] {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(SETTINGS_ORGANIZATION),
                    QString::fromLatin1(SETTINGS_APPLICATION));
    if (store.status() != QSettings::NoError) return QVariant(DEFAULT_UI_SCALE);
    return store.value(QString::fromLatin1(UI_SCALE_SETTINGS_KEY), DEFAULT_UI_SCALE);
  });
}

int configure_ui_scale(int saved_scale) {
  const int scale = normalize_ui_scale(saved_scale);
  qputenv("QT_SCALE_FACTOR", scale_factor_text(scale).toLatin1());
  if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR_ROUNDING_POLICY")) {
    qputenv("QT_SCALE_FACTOR_ROUNDING_POLICY", "PassThrough");
  }
  return scale;
}

int configure_ui_scale() {
  try {
    return configure_ui_scale(read_saved_ui_scale());
  } catch (...) {
    return DEFAULT_UI_SCALE;
  }
}

}  // namespace velkano::ui_scale
