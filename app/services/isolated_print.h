#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <stdexcept>
#include <vector>

class QProcess;

// Prints that must never freeze the interface run in a child process of the program's own
// executable ("--wb-print-worker" and the path of its job.json). The two sides meet only through
// a private job folder in the temporary folder: job.json and label_{index}.rgb in, result.json
// out. This module holds the interface side (IsolatedLabelPrintJob) and the job files of both
// sides; the printing itself is the worker's (features/printing/print_worker).
namespace velkano::isolated_print {

inline constexpr char PRINT_WORKER_ARG[] = "--wb-print-worker";
inline constexpr char JOB_FOLDER_PREFIX[] = "vlk_print_";
inline constexpr char JOB_FILE_NAME[] = "job.json";
inline constexpr char RESULT_FILE_NAME[] = "result.json";
inline constexpr char MATERIALS_FOLDER[] = "print_materials";
inline constexpr double DEFAULT_TIMEOUT_SECONDS = 45.0;
inline constexpr double MINIMUM_TIMEOUT_SECONDS = 5.0;
inline constexpr int POLL_INTERVAL_MS = 120;
inline constexpr double DEFAULT_LABEL_WIDTH_MM = 58.0;
inline constexpr double DEFAULT_LABEL_HEIGHT_MM = 40.0;

// Bounds of what a worker accepts from a job folder.
inline constexpr qint64 MAX_JOB_FILE_BYTES = 1 << 20;
inline constexpr qint64 MAX_RESULT_FILE_BYTES = 64 << 10;
inline constexpr int MAX_JOB_LABELS = 512;
inline constexpr int MAX_LABEL_SIDE = 20000;
inline constexpr qint64 MAX_LABEL_BYTES = qint64{256} << 20;

// A failure whose text is the job's outcome (Russian, starting lower-case).
class PrintJobError : public std::runtime_error {
 public:
  explicit PrintJobError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const noexcept { return message_; }

 private:
  QString message_;
};

// A job the worker must not touch: not in a private "vlk_print_" folder of this user, or naming
// a result file outside it. No result is written for it.
class UntrustedPrintJob : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The job folder as the interface side wrote it.
struct WrittenPrintJob {
  QString folder;
  QString job_path;
  QString result_path;
};

// Creates a new private folder (mode 0700) "vlk_print_…" under `temp_root` and writes the job
// into it: for an image job (no source paths) one label_{index}.rgb per non-empty image (index
// = position in `images`), for a material job the paths as given; then job.json. Throws
// PrintJobError ("в задании нет этикеток", "не найден файл печатного материала", or the failure
// of the file system); nothing remains of a folder that failed.
WrittenPrintJob write_print_job(const QString& temp_root, const QList<QImage>& images, const QStringList& source_paths,
                                const QString& printer_name, double label_width, double label_height);

// One label of an image job as job.json lists it.
struct PrintJobImage {
  QString raw_path;
  int width = 0;
  int height = 0;
};

// job.json as the worker reads it.
struct PrintJobFile {
  QString folder;
  QString result_path;
  std::vector<PrintJobImage> images;
  QStringList material_paths;
  QString printer_name;
  double label_width = DEFAULT_LABEL_WIDTH_MM;    // 58 when missing, not a number or 0
  double label_height = DEFAULT_LABEL_HEIGHT_MM;  // 40 likewise
};

// Reads a job. Throws UntrustedPrintJob unless the job file is "job.json", a plain file in a
// folder named "vlk_print_…" that is this user's own and writable by no one else, and its
// "result_path" names "result.json" in that same folder; `result_path` is set as soon as that
// holds. Throws PrintJobError for a job file that is too large, is no JSON object or has entries
// of the wrong type.
PrintJobFile read_print_job(const QString& job_path, QString* result_path);

// The label's pixels as an RGB888 image. Throws UntrustedPrintJob for a label file outside the
// job's folder (or a link), PrintJobError "повреждены временные данные этикетки" for a file
// whose length is not width x height x 3 or sizes out of bounds.
QImage read_label_image(const PrintJobFile& job, const PrintJobImage& image);

// A material file of a job, absolute. Throws PrintJobError "не найден файл печатного материала"
// for a missing file and UntrustedPrintJob for one outside the program's print_materials folder.
QString checked_material_path(const QString& path);

// Writes result.json: {"ok": ok, "error": error}. Throws PrintJobError when it cannot.
void write_print_result(const QString& result_path, bool ok, const QString& error);

// The outcome in result.json as the interface side reads it: empty on success, else the text.
QString read_print_result(const QString& result_path);

// Writes a JSON text atomically: to `path` + ".tmp", then moved over `path`. Throws PrintJobError.
void write_json_file(const QString& path, const QByteArray& json);

// Removes the "vlk_print_…" folders of this user under `temp_root` that earlier runs left
// behind (a run that ended abruptly, a worker killed while it held files). Called once at start,
// after the single instance is claimed, before any job exists. Returns how many were removed.
int sweep_stale_print_folders(const QString& temp_root);

// One isolated print. Interface thread only: files are written and the child is started inside
// start(), and the child is watched by a 120 ms timer, so nothing blocks. Emits finished at most
// once; cancel(), destruction and the application's quit end a running child (killed) and remove
// the job folder without emitting. The child's QProcess is never destroyed while it runs: it is
// killed and released once it has finished.
class IsolatedLabelPrintJob final : public QObject {
  Q_OBJECT

 public:
  // `images`: the labels (8-bit RGB or convertible; an entry may be null); `printer_name` empty
  // for the default printer; millimetres; `timeout_seconds` raised to 5 when smaller;
  // `source_paths` non-empty makes a material job (made absolute here; the images are ignored).
  IsolatedLabelPrintJob(QList<QImage> images, QString printer_name, double label_width, double label_height,
                        QObject* parent, double timeout_seconds = DEFAULT_TIMEOUT_SECONDS,
                        QStringList source_paths = {});
  ~IsolatedLabelPrintJob() override;
  Q_DISABLE_COPY_MOVE(IsolatedLabelPrintJob)

  // Writes the job and starts the child; does nothing once started, finished or cancelled. A job
  // that cannot start finishes from within (finished emitted), so connect before calling.
  void start();
  // Ends an unfinished job without emitting finished: kills a running child, removes the folder.
  void cancel();

  double timeout_seconds() const { return timeout_seconds_; }
  bool is_done() const { return done_; }
  // The job folder while the job runs; empty before start and after the end.
  QString job_folder() const { return folder_; }
  // The running child's process id; 0 when none runs.
  qint64 worker_process_id() const;

  // Test seams: the worker's executable (default: this program's own), the folder the job
  // folder is made in (default: the system's temporary folder), a time-out below the 5 s floor.
  void set_worker_program(const QString& program) { worker_program_ = program; }
  void set_temp_root(const QString& root) { temp_root_ = root; }
  void set_timeout_seconds_for_testing(double seconds) { timeout_seconds_ = seconds; }

 signals:
  // Empty text on success, else a non-empty Russian error text.
  void finished(const QString& error);

 private:
  void poll_process();
  // Ends the job once: timer stopped, child released (killed when it still runs; its end awaited
  // here when no event loop may follow), folder removed, finished emitted when asked.
  void finish(const QString& error, bool emit_signal, bool wait_for_end = false);
  void release_process(bool wait_for_end);

  QList<QImage> images_;
  QStringList source_paths_;
  QString printer_name_;
  double label_width_;
  double label_height_;
  double timeout_seconds_;
  QString worker_program_;
  QString temp_root_;

  QProcess* process_ = nullptr;
  QString folder_;
  QString result_path_;
  QElapsedTimer started_at_;
  bool started_ = false;
  bool done_ = false;
  QTimer poll_timer_;
};

}  // namespace velkano::isolated_print
