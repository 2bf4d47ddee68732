#include "app/features/printing/driver_hand_over.h"

#include "app/features/printing/print_error.h"
#include "app/platform/print_spooler.h"

#include <QDir>
#include <QPageLayout>
#include <QPrinter>
#include <QTemporaryFile>

namespace velkano::printing {

DriverHandOver::DriverHandOver(QPrinter& printer) : printer_(printer) {
  if (!platform::print_spooler().submits_rendered_documents()) return;
  // Not ".pdf": that name would turn the printer into Qt's plain PDF writer, without the
  // printer's own page handling that the page check relies on.
  file_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/vlk_label_XXXXXX.prn"));
  if (!file_->open()) throw PrintError(QStringLiteral("не удалось подготовить задание печати"));
  file_->close();  // the printer writes the file by its name
  printer_.setOutputFileName(file_->fileName());
}

DriverHandOver::~DriverHandOver() = default;

void DriverHandOver::submit(const QString& document_name) {
  if (!file_) return;
  const QString printer = printer_.printerName();
  // The page and sides that Qt's printer would have asked for itself.
  const platform::JobOptions options = {
      {"media", printer_.pageLayout().pageSize().key().toStdString()},
      {"sides", "one-sided"},
  };
  try {
    platform::print_spooler().submit_rendered_document(printer.toStdString(), document_name.toStdString(),
                                                       file_->fileName().toStdString(), options);
  } catch (const platform::SpoolerError&) {
    throw PrintError(QStringLiteral("принтер не принял задание печати"));
  }
}

}  // namespace velkano::printing
