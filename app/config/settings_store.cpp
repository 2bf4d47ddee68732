/*
 * Gives typed reads on top of one virtual untyped read, and provides the two stores behind it. The
 * value_ helpers go through the converting value() overload, which asks the store for the raw
 * value and falls back to the caller's default. NativeSettings guards a single QSettings object
 * with a mutex, while the worker store answers with the default it is given. create_settings()
 * picks between them by process role.
 */
#include "app/config/settings_store.h"

#include "app/platform/private_files.h"

#include <QSettings>

#include <mutex>

namespace velkano {

// Asks with an invalid QVariant as the default, so a missing key can be told from a stored value.
// A value that cannot be converted also gives the default: read as int, a stored "12" gives 12 and
// "abc" gives the default.
QVariant SettingsStore::value(const QString& key, const QVariant& default_value, QMetaType type) const {
  QVariant stored = value(key, QVariant());
  if (!stored.isValid()) return default_value;
  // Qt's own conversion takes nearly any non-empty text as true. Here only "true" and "1" count,
  // ignoring case and outer spaces, so a stored "yes" reads as false and not as the default.
  if (type.id() == QMetaType::Bool && stored.typeId() == QMetaType::QString) {
    const QString text = stored.toString().trimmed().toLower();
    return QVariant(text == QLatin1String("true") || text == QLatin1String("1"));
  }
  if (stored.convert(type)) return stored;
  return default_value;
}

bool SettingsStore::value_bool(const QString& key, bool default_value) const {
  return value(key, default_value, QMetaType::fromType<bool>()).toBool();
}

int SettingsStore::value_int(const QString& key, int default_value) const {
  return value(key, default_value, QMetaType::fromType<int>()).toInt();
}

QString SettingsStore::value_string(const QString& key, const QString& default_value) const {
  return value(key, default_value, QMetaType::fromType<QString>()).toString();
}

QVariant WorkerSettings::value(const QString&, const QVariant& default_value) const { return default_value; }

namespace {

class NativeSettings final : public SettingsStore {
 public:
  // The probe lives in its own scope and is gone before the kept store opens the same settings.
  NativeSettings() {
    {
      // Learn the file name first, so the file exists with its private mode before the store
      // that we keep reads or writes it.
      QSettings probe(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(SETTINGS_ORGANIZATION),
                      QString::fromLatin1(SETTINGS_APPLICATION));
      // On Windows the native store is the registry and its "file name" a key path.
      if (!probe.fileName().startsWith(QLatin1String("\\HKEY"))) {
        platform::prepare_private_file(probe.fileName().toStdString());
      }
    }
    store_ = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                         QString::fromLatin1(SETTINGS_ORGANIZATION),
                                         QString::fromLatin1(SETTINGS_APPLICATION));
  }

  using SettingsStore::value;
  QVariant value(const QString& key, const QVariant& default_value) const override {
    std::lock_guard lock(mutex_);
    return store_->value(key, default_value);
  }
  void setValue(const QString& key, const QVariant& value) override {
    std::lock_guard lock(mutex_);
    store_->setValue(key, value);
  }
  void remove(const QString& key) override {
    std::lock_guard lock(mutex_);
    store_->remove(key);
  }
  void sync() override {
    std::lock_guard lock(mutex_);
    store_->sync();
  }

 private:
  // One QSettings object must not be used by several threads at once, so each operation locks. It
  // is mutable because the const read locks too.
  mutable std::mutex mutex_;
  std::unique_ptr<QSettings> store_;
};

}  // namespace

std::unique_ptr<SettingsStore> create_native_settings() { return std::make_unique<NativeSettings>(); }

std::unique_ptr<SettingsStore> create_settings(bool is_main_process) {
  if (!is_main_process) return std::make_unique<WorkerSettings>();
  return create_native_settings();
}

}  // namespace velkano
