#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <memory>

namespace velkano {

// The per-user settings store. Every read names its default at the call. The interface process
// uses the real store; worker processes use a null store that returns every default and keeps
// nothing, so they can never change the user's settings.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  virtual QVariant value(const QString& key, const QVariant& default_value) const = 0;
  // Converts the stored value to `type` as Qt's settings store does (a stored "true" read as
  // bool gives true); the default is returned unconverted when the key is missing.
  QVariant value(const QString& key, const QVariant& default_value, QMetaType type) const;
  virtual void setValue(const QString& key, const QVariant& value) = 0;
  virtual void remove(const QString& key) = 0;
  virtual void sync() = 0;

  bool value_bool(const QString& key, bool default_value) const;
  int value_int(const QString& key, int default_value) const;
  QString value_string(const QString& key, const QString& default_value) const;
};

// The null store of worker processes.
class WorkerSettings final : public SettingsStore {
 public:
  QVariant value(const QString& key, const QVariant& default_value) const override;
  using SettingsStore::value;
  void setValue(const QString&, const QVariant&) override {}
  void remove(const QString&) override {}
  void sync() override {}
};

inline constexpr char SETTINGS_ORGANIZATION[] = "Dralvo";
inline constexpr char SETTINGS_APPLICATION[] = "VelkanoApp";

// Qt's native store for "Dralvo"/"VelkanoApp" in user scope (the registry on Windows, an INI file
// elsewhere). Where the store is a file it is created readable by the user only, in a folder of
// the user only, because it later holds a PIN digest and protected tokens.
// Thread rule: every operation may be called from any thread; writes happen on the interface
// thread by convention.
std::unique_ptr<SettingsStore> create_native_settings();

// The real store in the main process, the null store in a worker process.
std::unique_ptr<SettingsStore> create_settings(bool is_main_process);

}  // namespace velkano
