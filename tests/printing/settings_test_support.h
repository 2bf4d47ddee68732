#pragma once

#include "app/config/config.h"
#include "app/features/settings/settings_page.h"
#include "app/features/shared/page_host.h"
#include "app/platform/logon_registration.h"
#include "app/services/background/worker_pool.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QWidget>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Helpers of the settings controller's and dialog's tests.
namespace velkano::test_support {

// Stands in for the main window: it makes the pools of the controller's printer queries with the
// test's factory (none without one, or once dropped), counts them and the close permissions, and
// hands out the instance claim it is given.
class SettingsHostWindow final : public QWidget,
                                 public print_settings::PrinterPoolHost,
                                 public print_settings::CloseControlHost,
                                 public pages::InstanceClaimHost {
 public:
  using PoolFactory = std::function<std::unique_ptr<background::WorkerPool>()>;

  explicit SettingsHostWindow(PoolFactory factory = {}) : factory_(std::move(factory)) { resize(1280, 800); }

  std::unique_ptr<background::WorkerPool> make_printer_pool() override {
    if (!factory_) return nullptr;
    ++pools_made;
    return factory_();
  }
  void set_allow_close(bool allow) override { allow_close = allow; }
  pages::InstanceClaim* instance_claim() const override { return claim; }
  // As the main window once it has shut its background services down.
  void drop_pool() { factory_ = nullptr; }

  int pools_made = 0;
  bool allow_close = false;
  pages::InstanceClaim* claim = nullptr;

 private:
  PoolFactory factory_;
};

// The task scheduler and the Run key as plain state; every call first waits until the gate is
// open, so a test can hold the start-at-logon work on its pool thread.
class GatedLogonRegistration final : public platform::LogonRegistration {
 public:
  explicit GatedLogonRegistration(bool open = true) : open_(open) {}
  ~GatedLogonRegistration() override { open_gate(); }

  void open_gate() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  std::vector<std::string> commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
  }

  bool is_supported = true;
  bool task = false;
  bool refuse_writes = false;  // true: creating the task and writing the Run value fail

  bool supported() const override { return is_supported; }
  RunResult run_task_scheduler(const std::vector<std::string>& args, int) override {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
    commands_.push_back(args.empty() ? std::string() : args.front());
    RunResult result;
    result.started = true;
    if (args.front() == "/Query") result.exit_code = task ? 0 : 1;
    if (args.front() == "/Delete") task = false;
    if (args.front() == "/Create" && !refuse_writes) task = true;
    if (args.front() != "/Query") result.exit_code = args.front() == "/Create" && refuse_writes ? 1 : 0;
    return result;
  }
  std::optional<std::string> read_run_value(const std::string&) override { return std::nullopt; }
  bool write_run_value(const std::string&, const std::string&) override {
    std::lock_guard lock(mutex_);
    if (refuse_writes) return false;
    task = true;  // a development run registers through the Run value; the query sees it too
    return true;
  }
  bool delete_run_value(const std::string&) override { return true; }
  std::string executable_path() const override { return "C:\\Velkano\\velkano.exe"; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  bool open_;
  std::vector<std::string> commands_;
};

// The settings file as it is on disk now.
inline QString settings_file_path() {
  QSettings probe(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(SETTINGS_ORGANIZATION),
                  QString::fromLatin1(SETTINGS_APPLICATION));
  return probe.fileName();
}

inline QByteArray settings_file_text() {
  QFile file(settings_file_path());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A fresh settings store with these values written to disk.
inline void reset_settings(const std::vector<std::pair<QString, QVariant>>& values = {}) {
  QFile::remove(settings_file_path());
  config::reset_for_testing();
  for (const auto& [key, value] : values) config::settings().setValue(key, value);
  config::settings().sync();
}

// Closes the first visible top-level widget of type T once it appears and hands it to `inspect`
// first; runs while the caller blocks in a nested event loop.
template <typename T>
class TopLevelCloser final : public QObject {
 public:
  using Inspect = std::function<void(T*)>;
  explicit TopLevelCloser(Inspect inspect) : inspect_(std::move(inspect)) { timer_id_ = startTimer(10); }
  int handled = 0;

 protected:
  void timerEvent(QTimerEvent*) override {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* target = qobject_cast<T*>(widget);
      if (!target || !target->isVisible() || seen_.contains(target)) continue;
      seen_.append(target);
      ++handled;
      inspect_(target);
    }
  }

 private:
  Inspect inspect_;
  int timer_id_ = 0;
  QList<QObject*> seen_;
};

}  // namespace velkano::test_support
