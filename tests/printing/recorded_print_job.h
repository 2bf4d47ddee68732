#pragma once

#include "app/features/settings/settings_page.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <nlohmann/json.hpp>

// The print worker stand-in in its "record" mode, for the pages that print through the isolated
// worker: the job file the page wrote, as the worker was given it.
namespace velkano::test_support {

class RecordedPrintJob final {
 public:
  RecordedPrintJob() {
    qputenv("VELKANO_FAKE_PRINT_WORKER", "record");
    qputenv("VELKANO_FAKE_PRINT_JOB_COPY", QFile::encodeName(dir_.filePath(QStringLiteral("job.json"))));
  }
  ~RecordedPrintJob() {
    qunsetenv("VELKANO_FAKE_PRINT_WORKER");
    qunsetenv("VELKANO_FAKE_PRINT_JOB_COPY");
  }
  RecordedPrintJob(const RecordedPrintJob&) = delete;
  RecordedPrintJob& operator=(const RecordedPrintJob&) = delete;

  // The recorded job; null before the worker ran.
  nlohmann::json job() const {
    QFile file(dir_.filePath(QStringLiteral("job.json")));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
  }

 private:
  QTemporaryDir dir_;
};

// A settings controller on the window, as the main window has one, with this printer and label
// size chosen (stored in the settings, which the caller resets).
inline print_settings::SettingsPage* add_settings_controller(QWidget* window, const QString& printer, int width_mm,
                                                             int height_mm) {
  auto* settings = new print_settings::SettingsPage(window);
  settings->set_selected_printer(printer);
  settings->set_selected_dimensions(width_mm, height_mm);
  return settings;
}

}  // namespace velkano::test_support
