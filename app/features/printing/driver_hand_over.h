#pragma once

#include <QString>

#include <memory>

class QPrinter;
class QTemporaryFile;

namespace velkano::printing {

// The hand-over of a driver print, checked as the raw road's is. Where the spooler takes a
// rendered document as a job of its own (CUPS), Qt's printer would submit it and drop the
// scheduler's answer, so a refused job passed for printed: there the printer renders into a
// private temporary file instead, and submit() hands that file to the spooler, which reports a
// refusal. Elsewhere (Windows) the printer prints as it is and submit() has nothing to do.
//
//   QPrinter printer;  ... select and set up ...
//   DriverHandOver hand_over(printer);  // before painting begins
//   ... paint, end the painter ...
//   hand_over.submit(QStringLiteral("WB ячейка 12"));
//
// Lives on the thread that prints; the file is removed with the object.
class DriverHandOver final {
 public:
  // Throws PrintError when the file cannot be made.
  explicit DriverHandOver(QPrinter& printer);
  ~DriverHandOver();
  DriverHandOver(const DriverHandOver&) = delete;
  DriverHandOver& operator=(const DriverHandOver&) = delete;

  // After the painter has ended successfully: submits the rendered pages to the printer as the
  // job `document_name`, on the page the printer was set up with. Throws PrintError "принтер не
  // принял задание печати" when the spooler refuses the job or takes less than all of it.
  void submit(const QString& document_name);

 private:
  QPrinter& printer_;
  std::unique_ptr<QTemporaryFile> file_;
};

}  // namespace velkano::printing
