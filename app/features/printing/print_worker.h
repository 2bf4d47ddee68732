#pragma once

#include <QImage>
#include <QList>
#include <QString>

// The isolated print worker: the child process that the program's own executable becomes when
// started with "--wb-print-worker" and the path of a job.json (isolated_print). It prints the
// job's labels through the Qt print system on the exact thermal page and writes result.json
// into the job's folder; a driver that blocks holds only this process.
namespace velkano::printing {

// Runs one job; 0 when the labels went to the printer, 1 after any failure. Writes no result
// (and touches nothing) for a job outside a private "vlk_print_" folder of this user. Creates
// the application object when the process has none, offscreen when there is no display.
int run_print_worker(const QString& job_path);

// The printable image of a packaging file (a PNG with transparency): composited on its
// background colour ((88, 53, 148) for "package_…" files, else (122, 70, 232)), a frame of the
// background colour max(4, 4 % of the shorter side) wide painted over its edges, and for
// "package_…" files every row from 89 % of the height on. 8-bit RGB. Throws PrintError.
QImage prepare_material_image(const QString& path);

// The image turned 90 degrees counter-clockwise, as it goes onto the label.
QImage turned_for_label(const QImage& image);

// Prints the images on the printer (empty: the default), one label each, on the exact
// width x height mm page; throws PrintError with a Russian text.
void print_image_labels(const QList<QImage>& images, const QString& printer_name, double label_width,
                        double label_height);

}  // namespace velkano::printing
