/*
 * Prints one job in a process of its own and reports the outcome as a result file and an exit
 * code. run_print_worker() reads the job, makes sure an application object exists, loads all label
 * images and hands them to print_image_labels(), which sends them as a single document with one
 * page per label. Failures travel as exceptions to run_print_worker(), where a filled result path
 * decides whether a failure result is written.
 */
#include "app/features/printing/print_worker.h"

#include "app/features/printing/cell_label_print.h"
#include "app/features/printing/driver_hand_over.h"
#include "app/features/printing/page_setup.h"
#include "app/features/printing/print_error.h"
#include "app/runtime/rgb_image.h"
#include "app/services/isolated_print.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QTransform>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace velkano::printing {

namespace {

constexpr QRgb PACKAGE_BACKGROUND = qRgb(88, 53, 148);
constexpr QRgb OTHER_MATERIAL_BACKGROUND = qRgb(122, 70, 232);

// A blank message becomes a general one, so a failed result carries a text the reader can show.
QString failure_text(const QString& text) {
  const QString trimmed = text.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("ошибка печати") : trimmed;
}

bool has_display() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  return true;
#else
  // Either variable is enough; one that is set but empty counts as no display.
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}

// Qt printing needs the application object; the worker shows no window, so without a display
// it runs offscreen rather than failing to start.
std::unique_ptr<QApplication> ensure_application() {
  // With an application already present the caller gets null and owns nothing. Otherwise the
  // platform must be set before the constructor below, which picks the plugin; a QT_QPA_PLATFORM
  // set from outside is kept.
  if (QCoreApplication::instance()) return nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !has_display()) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv, so they must outlive it; hence static.
  static int argc = 1;
  static char name[] = "Velkano Print Worker";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QApplication>(argc, argv);
}

void report(const char* what) {
  std::fprintf(stderr, "Velkano print worker: %s\n", what);
  std::fflush(stderr);
}

}  // namespace

// Qt's y axis points down, so a negative angle turns counter-clockwise. Width and height swap: 580
// x 400 becomes 400 x 580.
QImage turned_for_label(const QImage& image) { return image.transformed(QTransform().rotate(-90)); }

QImage prepare_material_image(const QString& path) {
  QImage picture(path);
  if (picture.isNull()) throw PrintError(QStringLiteral("не удалось открыть файл печатного материала"));
  picture = picture.convertToFormat(QImage::Format_RGBA8888);
  const bool package = QFileInfo(path).fileName().startsWith(QLatin1String("package_"));
  const QColor background = QColor::fromRgb(package ? PACKAGE_BACKGROUND : OTHER_MATERIAL_BACKGROUND);

  const int width = picture.width();
  const int height = picture.height();
  QImage canvas(width, height, QImage::Format_RGB888);
  // A new QImage holds undefined pixels, so it is filled before anything is blended onto it.
  canvas.fill(background);
  {
    QPainter painter(&canvas);
    painter.drawImage(0, 0, picture);  // source-over: alpha blends onto the background
    // The share is truncated, then held at 4 or more: 600 x 460 gives 18.4, so 18; 80 x 60 gives
    // 2, so 4. The top and left strips are one pixel wider than the others.
    const int edge = std::max(4, static_cast<int>(std::min(width, height) * 0.04));
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.fillRect(0, 0, width, edge + 1, background);
    painter.fillRect(0, height - edge, width, edge, background);
    painter.fillRect(0, 0, edge + 1, height, background);
    painter.fillRect(width - edge, 0, edge, height, background);
    if (package) {
      // For a height of 460 this is row 409, so the lowest 51 rows are covered.
      const int from = static_cast<int>(0.89 * height);
      painter.fillRect(0, from, width, height - from, background);
    }
  }
  return canvas;
}

void print_image_labels(const QList<QImage>& images, const QString& printer_name, double label_width,
                        double label_height) {
  QPrinter printer(QPrinter::HighResolution);
  if (!select_system_printer(printer, printer_name)) throw PrintError(QStringLiteral("выбранный принтер недоступен"));
  configure_thermal_printer(printer, label_width, label_height);
  // Set up before the painter begins; submit() is reached only after end() has succeeded, so a
  // label that throws midway skips it.
  DriverHandOver hand_over(printer);
  QPainter painter;
  if (!painter.begin(&printer)) throw PrintError(QStringLiteral("драйвер принтера не начал задание печати"));
  try {
    validate_thermal_page(printer, label_width, label_height);
    for (qsizetype i = 0; i < images.size(); ++i) {
      // begin() already opens the first page, so three labels need two page changes.
      if (i > 0 && !printer.newPage()) throw PrintError(QStringLiteral("не удалось перейти к следующей этикетке"));
      const QImage label = runtime::rgb_image_to_qimage(turned_for_label(images.at(i)));
      if (label.isNull()) throw PrintError(QStringLiteral("не удалось подготовить изображение этикетки"));
      const QRect viewport = painter.viewport();
      if (viewport.width() <= 0 || viewport.height() <= 0) {
        throw PrintError(QStringLiteral("драйвер принтера вернул пустую область печати"));
      }
      // The label keeps its proportions and is centred: 400 x 580 in a viewport of 800 x 1200
      // becomes 800 x 1160, drawn at (0, 20).
      const QImage scaled = label.scaled(viewport.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
      painter.drawImage(QPoint((viewport.width() - scaled.width()) / 2, (viewport.height() - scaled.height()) / 2),
                        scaled);
    }
  } catch (...) {
    painter.end();
    throw;
  }
  if (!painter.end()) throw PrintError(QStringLiteral("драйвер принтера не завершил задание печати"));
  hand_over.submit(QStringLiteral("WB этикетки"));
}

int run_print_worker(const QString& job_path) {
  QString result_path;
  try {
    // result_path is declared outside the try and filled through the pointer, so the handlers can
    // still use it when reading throws.
    const isolated_print::PrintJobFile job = isolated_print::read_print_job(job_path, &result_path);
    const std::unique_ptr<QApplication> application = ensure_application();
    QList<QImage> images;
    // Material paths win; the job's own images are used only when there are none. Everything is
    // loaded before printing starts, so one unreadable file means no label is printed.
    if (!job.material_paths.isEmpty()) {
      for (const QString& path : job.material_paths)
        images.append(prepare_material_image(isolated_print::checked_material_path(path)));
    } else {
      for (const isolated_print::PrintJobImage& image : job.images)
        images.append(isolated_print::read_label_image(job, image));
    }
    if (images.isEmpty()) throw PrintError(QStringLiteral("в задании нет этикеток"));
    print_image_labels(images, job.printer_name, job.label_width, job.label_height);
    isolated_print::write_print_result(job.result_path, true, QString());
    return 0;
  } catch (const isolated_print::UntrustedPrintJob& error) {
    // Nothing is written for a job outside a trusted folder, not even its result; a trusted
    // job that names a file outside its bounds is refused through its result.
    report(error.what());
    if (!result_path.isEmpty()) {
      // A result that cannot be written is dropped here and in the handlers below; exit code 1
      // still tells of the failure.
      try {
        isolated_print::write_print_result(result_path, false,
                                           QStringLiteral("задание печати ссылается на посторонний файл"));
      } catch (...) {
      }
    }
  } catch (const PrintError& error) {
    if (!result_path.isEmpty()) {
      try {
        isolated_print::write_print_result(result_path, false, failure_text(error.message()));
      } catch (...) {
      }
    }
  } catch (const isolated_print::PrintJobError& error) {
    if (!result_path.isEmpty()) {
      try {
        isolated_print::write_print_result(result_path, false, failure_text(error.message()));
      } catch (...) {
      }
    }
  } catch (const std::exception& error) {
    if (!result_path.isEmpty()) {
      try {
        isolated_print::write_print_result(result_path, false, failure_text(QString::fromUtf8(error.what())));
      } catch (...) {
      }
    }
  }
  return 1;
}

}  // namespace velkano::printing
