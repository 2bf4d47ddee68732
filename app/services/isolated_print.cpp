/*
 * Carries a print to a child process and its outcome back, through files in a private folder. On
 * the interface side start() writes the labels and then job.json, launches the child and lets a
 * timer poll it; once the child has exited, the result file is read and the folder removed. On the
 * worker side the job is read with its folder and paths checked before use, and the outcome is
 * written as JSON. Every end of a job goes through finish(), which acts once. Two exception types
 * separate a job that may be answered with an error text from one that must be left alone.
 */
#include "app/services/isolated_print.h"

#include "app/config/config.h"
#include "app/data/json_limits.h"
#include "app/platform/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace velkano::isolated_print {

namespace {

using Json = nlohmann::ordered_json;

constexpr char NO_LABELS[] = "в задании нет этикеток";
constexpr char MISSING_MATERIAL[] = "не найден файл печатного материала";
constexpr char DAMAGED_LABEL[] = "повреждены временные данные этикетки";

QString tr_text(const char* utf8) { return QString::fromUtf8(utf8); }

std::string utf8(const QString& text) { return text.toStdString(); }

// Goes through UTF-16 so that a Cyrillic path does not depend on the narrow code page on Windows.
std::filesystem::path fs_path(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

// Works on the text of the path: "." and ".." are folded away, but links are not resolved. Callers
// that care about links test for them separately.
QString clean_absolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// True when `path` names a direct entry of `folder` (both absolute and clean).
bool directly_inside(const QString& path, const QString& folder) {
  // Compares the immediate parent, not a prefix: with the folder /tmp/vlk_print_a, the path
  // /tmp/vlk_print_a/sub/x.rgb has the parent /tmp/vlk_print_a/sub and is refused.
  return QFileInfo(path).absolutePath() == folder && QFileInfo(path).fileName() != QLatin1String("..") &&
         !QFileInfo(path).fileName().isEmpty();
}

// Packs the pixels without padding. QImage aligns each scan line to 4 bytes, so a 5 pixel wide
// RGB888 image has 16-byte lines of which 15 hold pixels; copying line by line leaves the spare
// byte out. read_label_image relies on this exact layout.
QByteArray rgb_bytes(const QImage& image) {
  const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
  const qsizetype row = static_cast<qsizetype>(rgb.width()) * 3;
  QByteArray bytes;
  bytes.resize(row * rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    std::memcpy(bytes.data() + row * y, rgb.constScanLine(y), static_cast<std::size_t>(row));
  }
  return bytes;
}

void write_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // NewOnly makes the open fail when the name already exists, so nothing already in the folder is
  // overwritten. A short write or a failed flush counts as failure too.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::NewOnly) ||
      file.write(bytes) != bytes.size() || !file.flush()) {
    throw PrintJobError(QStringLiteral("не удалось записать задание печати: ") + file.errorString());
  }
  file.close();
}

// Reads a plain file (no link) of at most `limit` bytes; no value when that is not possible.
std::optional<QByteArray> read_bounded(const QString& path, qint64 limit) {
  const QFileInfo info(path);
  if (info.isSymLink() || !info.isFile() || info.size() > limit) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Asks for one byte more than allowed, so a file that grew after the size check above is still
  // noticed.
  QByteArray bytes = file.read(limit + 1);
  if (bytes.size() > limit) return std::nullopt;
  return bytes;
}

// A missing or null member reads as empty text; a member of another type marks the whole job as
// damaged.
QString member_text(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  if (!found->is_string()) throw PrintJobError(QStringLiteral("задание печати повреждено"));
  return QString::fromStdString(found->get<std::string>());
}

double member_millimetres(const Json& object, const char* key, double fallback) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return fallback;
  const double value = found->get<double>();
  return value == 0.0 ? fallback : value;
}

}  // namespace

WrittenPrintJob write_print_job(const QString& temp_root, const QList<QImage>& images, const QStringList& source_paths,
                                const QString& printer_name, double label_width, double label_height) {
  // Until auto-remove is switched off at the end, this object owns the folder: any exception on
  // the way deletes it with everything already written.
  QTemporaryDir dir(QDir(temp_root).filePath(QLatin1String(JOB_FOLDER_PREFIX) + QStringLiteral("XXXXXX")));
  if (!dir.isValid())
    throw PrintJobError(QStringLiteral("не удалось создать папку задания печати: ") + dir.errorString());
  WrittenPrintJob job;
  job.folder = clean_absolute(dir.path());
  // The folder is the only channel to a process that will trust what it finds there.
  if (!platform::is_private_folder(utf8(job.folder))) {
    // The permissions are tightened once and then checked again; the second check decides, not the
    // return value of setPermissions.
    QFile::setPermissions(job.folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!platform::is_private_folder(utf8(job.folder))) {
      throw PrintJobError(QStringLiteral("не удалось защитить папку задания печати"));
    }
  }
  job.job_path = QDir(job.folder).filePath(QLatin1String(JOB_FILE_NAME));
  job.result_path = QDir(job.folder).filePath(QLatin1String(RESULT_FILE_NAME));

  Json image_list = Json::array();
  Json material_list = Json::array();
  if (source_paths.isEmpty()) {
    for (qsizetype index = 0; index < images.size(); ++index) {
      const QImage& image = images.at(index);
      // A null image is skipped but still uses up its index: for a label, a null and a label the
      // files are label_0.rgb and label_2.rgb. The reader takes the names from job.json, so gaps
      // do no harm.
      if (image.isNull()) continue;
      const QString raw_path = QDir(job.folder).filePath(QStringLiteral("label_%1.rgb").arg(index));
      write_file(raw_path, rgb_bytes(image));
      image_list.push_back(
          Json{{"raw_path", utf8(raw_path)}, {"image_width", image.width()}, {"image_height", image.height()}});
    }
    if (image_list.empty()) throw PrintJobError(tr_text(NO_LABELS));
  } else {
    for (const QString& path : source_paths) {
      // Only existence is checked on this side. Whether the file belongs to the program's print
      // materials is decided by checked_material_path.
      if (!QFileInfo(path).isFile()) throw PrintJobError(tr_text(MISSING_MATERIAL));
      material_list.push_back(utf8(path));
    }
  }
  const Json document{{"result_path", utf8(job.result_path)},
                      {"images", image_list},
                      {"material_paths", material_list},
                      {"printer_name", utf8(printer_name)},
                      {"label_width", static_cast<double>(label_width)},
                      {"label_height", static_cast<double>(label_height)}};
  // The job file comes last, so by the time it exists the label files it names are complete.
  write_json_file(job.job_path, QByteArray::fromStdString(document.dump()));
  // From here the caller owns the folder and has to remove it; IsolatedLabelPrintJob does so in
  // finish().
  dir.setAutoRemove(false);
  return job;
}

PrintJobFile read_print_job(const QString& job_path, QString* result_path) {
  const QString job_file = clean_absolute(job_path);
  const QFileInfo info(job_file);
  PrintJobFile job;
  job.folder = info.absolutePath();
  // File name, folder name and folder privacy are checked before a single byte is read. Until the
  // result path is settled there is nowhere to report to, so each refusal up to that point is an
  // UntrustedPrintJob.
  if (info.fileName() != QLatin1String(JOB_FILE_NAME) ||
      !QFileInfo(job.folder).fileName().startsWith(QLatin1String(JOB_FOLDER_PREFIX)) ||
      !platform::is_private_folder(utf8(job.folder))) {
    throw UntrustedPrintJob("the print job is not in a private vlk_print_ folder of this user");
  }
  const std::optional<QByteArray> bytes = read_bounded(job_file, MAX_JOB_FILE_BYTES);
  if (!bytes) throw UntrustedPrintJob("the print job file cannot be read");
  // Depth-bounded like every file the program reads: a job nested too deep is no job.
  const Json document = data::parse_bounded_json<Json>(std::string_view(bytes->constData(), bytes->size()));
  if (document.is_discarded()) throw UntrustedPrintJob("the print job file is not JSON");
  if (!document.is_object()) throw UntrustedPrintJob("the print job file is not a JSON object");
  const auto result = document.find("result_path");
  if (result == document.end() || !result->is_string()) throw UntrustedPrintJob("the print job names no result file");
  const QString wanted_result = QDir(job.folder).filePath(QLatin1String(RESULT_FILE_NAME));
  // Both sides are compared as cleaned absolute paths. The path kept afterwards is the one built
  // here from the folder, not the text from the file.
  if (clean_absolute(QString::fromStdString(result->get<std::string>())) != wanted_result) {
    throw UntrustedPrintJob("the print job's result file lies outside its folder");
  }
  job.result_path = wanted_result;
  // Handed out before the lists are parsed, so that a caller catching a PrintJobError from below
  // already knows where to write the failure.
  if (result_path) *result_path = wanted_result;

  try {
    // A list that is missing or not an array is left empty without an error; only a list that is
    // too long or has wrong entries is refused. The same holds for the images below.
    if (const auto list = document.find("material_paths"); list != document.end() && list->is_array()) {
      if (list->size() > static_cast<std::size_t>(MAX_JOB_LABELS))
        throw PrintJobError(QStringLiteral("задание печати повреждено"));
      for (const Json& path : *list) {
        if (!path.is_string()) throw PrintJobError(QStringLiteral("задание печати повреждено"));
        job.material_paths.append(QString::fromStdString(path.get<std::string>()));
      }
    }
    if (const auto list = document.find("images"); list != document.end() && list->is_array()) {
      if (list->size() > static_cast<std::size_t>(MAX_JOB_LABELS))
        throw PrintJobError(QStringLiteral("задание печати повреждено"));
      for (const Json& entry : *list) {
        if (!entry.is_object()) throw PrintJobError(QStringLiteral("задание печати повреждено"));
        PrintJobImage image;
        image.raw_path = member_text(entry, "raw_path");
        const auto width = entry.find("image_width");
        const auto height = entry.find("image_height");
        // Only JSON integers pass: a width written as 100.0 is a floating-point number and is
        // refused.
        if (width == entry.end() || height == entry.end() || !width->is_number_integer() ||
            !height->is_number_integer()) {
          throw PrintJobError(tr_text(DAMAGED_LABEL));
        }
        // Read as 64 bits and checked before narrowing. Cast straight to int, 4294967297 would
        // typically come out as 1 and pass as a valid side.
        const auto w = width->get<long long>();
        const auto h = height->get<long long>();
        if (w <= 0 || h <= 0 || w > MAX_LABEL_SIDE || h > MAX_LABEL_SIDE) throw PrintJobError(tr_text(DAMAGED_LABEL));
        image.width = static_cast<int>(w);
        image.height = static_cast<int>(h);
        job.images.push_back(image);
      }
    }
    job.printer_name = member_text(document, "printer_name");
  } catch (const Json::exception&) {
    throw PrintJobError(QStringLiteral("задание печати повреждено"));
  }
  job.label_width = member_millimetres(document, "label_width", DEFAULT_LABEL_WIDTH_MM);
  job.label_height = member_millimetres(document, "label_height", DEFAULT_LABEL_HEIGHT_MM);
  return job;
}

QImage read_label_image(const PrintJobFile& job, const PrintJobImage& image) {
  const QString path = clean_absolute(image.raw_path);
  // The parent check works on the text of the path, so the link check is needed as well: a link
  // inside the folder has a fitting name but may lead elsewhere.
  if (image.raw_path.isEmpty() || !directly_inside(path, job.folder) || QFileInfo(path).isSymLink()) {
    throw UntrustedPrintJob("a label file of the print job lies outside its folder");
  }
  // Computed in 64 bits. The total is bounded apart from the sides: 10000 x 10000 passes the side
  // limit of 20000 but needs 300000000 bytes, more than the 268435456 allowed.
  const qint64 expected = static_cast<qint64>(image.width) * image.height * 3;
  if (image.width <= 0 || image.height <= 0 || expected > MAX_LABEL_BYTES) throw PrintJobError(tr_text(DAMAGED_LABEL));
  if (!QFileInfo::exists(path)) throw PrintJobError(QStringLiteral("не найден файл этикетки"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw PrintJobError(QStringLiteral("не удалось прочитать файл этикетки"));
  // The length is compared before reading, so a file of the wrong size is never loaded. The read
  // then asks for one byte extra to catch a file that grew in between.
  if (file.size() != expected) throw PrintJobError(tr_text(DAMAGED_LABEL));
  const QByteArray bytes = file.read(expected + 1);
  if (bytes.size() != expected) throw PrintJobError(tr_text(DAMAGED_LABEL));
  QImage rgb(image.width, image.height, QImage::Format_RGB888);
  // QImage turns null when its memory cannot be allocated; this has to be known before scanLine is
  // used.
  if (rgb.isNull()) throw PrintJobError(tr_text(DAMAGED_LABEL));
  const qsizetype row = static_cast<qsizetype>(image.width) * 3;
  // The reverse of rgb_bytes: packed rows go back into scan lines that may carry padding, so one
  // copy of the whole block would skew the picture whenever the width is not a multiple of 4.
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(rgb.scanLine(y), bytes.constData() + row * y, static_cast<std::size_t>(row));
  }
  return rgb;
}

QString checked_material_path(const QString& path) {
  const QString absolute = clean_absolute(path);
  const QFileInfo info(absolute);
  if (!info.isFile()) throw PrintJobError(tr_text(MISSING_MATERIAL));
  // Canonical paths resolve links on both sides, so a link placed in the materials folder that
  // leads outside is refused. They are empty when the target does not exist, which is refused as
  // well.
  const QString materials = QFileInfo(config::resource_path(QLatin1String(MATERIALS_FOLDER))).canonicalFilePath();
  const QString real = info.canonicalFilePath();
  // The added slash keeps a neighbour such as print_materials_old from matching as a prefix.
  if (materials.isEmpty() || real.isEmpty() || !real.startsWith(materials + QLatin1Char('/'))) {
    throw UntrustedPrintJob("a material file of the print job lies outside the program's print materials");
  }
  return absolute;
}

void write_json_file(const QString& path, const QByteArray& json) {
  // The temporary file sits next to its target, so the move stays within one file system and
  // replaces an existing target in one step. A reader finds the old text or the new one, not half
  // of it.
  const QString temporary = path + QStringLiteral(".tmp");
  {
    // The inner scope closes the file before the move; Windows would refuse to rename it while it
    // is open here.
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size() || !file.flush()) {
      throw PrintJobError(QStringLiteral("не удалось записать файл задания печати: ") + file.errorString());
    }
  }
  std::error_code error;
  std::filesystem::rename(fs_path(temporary), fs_path(path), error);
  if (error) {
    // A failed move takes the temporary file away again, leaving the target as it was.
    QFile::remove(temporary);
    throw PrintJobError(QStringLiteral("не удалось записать файл задания печати: ") +
                        QString::fromStdString(error.message()));
  }
}

void write_print_result(const QString& result_path, bool ok, const QString& error) {
  const Json result{{"ok", ok}, {"error", utf8(error)}};
  write_json_file(result_path, QByteArray::fromStdString(result.dump()));
}

// Empty text means success, so every failure path has to return some text. Success needs "ok" to
// be the boolean true: {"ok": 1} or an object without "ok" is a failure, and a blank "error" is
// replaced by a general message.
QString read_print_result(const QString& result_path) {
  if (!QFileInfo::exists(result_path)) return QStringLiteral("не удалось получить результат печати");
  const QString unreadable = QStringLiteral("не удалось прочитать результат печати");
  const std::optional<QByteArray> bytes = read_bounded(result_path, MAX_RESULT_FILE_BYTES);
  if (!bytes) return unreadable;
  const Json result = data::parse_bounded_json<Json>(std::string_view(bytes->constData(), bytes->size()));
  if (!result.is_object()) return unreadable;  // a discarded (broken or too deep) text included
  if (const auto ok = result.find("ok"); ok != result.end() && ok->is_boolean() && ok->get<bool>()) return {};
  QString error;
  if (const auto text = result.find("error"); text != result.end() && text->is_string()) {
    error = QString::fromStdString(text->get<std::string>()).trimmed();
  }
  return error.isEmpty() ? QStringLiteral("не удалось отправить на печать") : error;
}

int sweep_stale_print_folders(const QString& temp_root) {
  int removed = 0;
  const QFileInfoList entries =
      QDir(temp_root).entryInfoList({QLatin1String(JOB_FOLDER_PREFIX) + QLatin1Char('*')},
                                    QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries) {
    const QString path = entry.absoluteFilePath();
    // Another user's folder in a shared temporary folder, or a link planted there, is not ours.
    if (entry.isSymLink() || !platform::is_own_folder(utf8(path))) continue;
    // Only a folder that is completely gone is counted; one with a file that cannot be deleted is
    // left for a later sweep.
    if (QDir(path).removeRecursively()) ++removed;
  }
  return removed;
}

// The time-out is raised to the floor here, so 3 seconds become 5. The worker program and the
// temporary root get their defaults here too; start() reads both, so replacing them later than
// that has no effect.
IsolatedLabelPrintJob::IsolatedLabelPrintJob(QList<QImage> images, QString printer_name, double label_width,
                                             double label_height, QObject* parent, double timeout_seconds,
                                             QStringList source_paths)
    : QObject(parent),
      images_(std::move(images)),
      printer_name_(std::move(printer_name)),
      label_width_(label_width),
      label_height_(label_height),
      timeout_seconds_(std::max(timeout_seconds, MINIMUM_TIMEOUT_SECONDS)),
      worker_program_(QCoreApplication::applicationFilePath()),
      temp_root_(QDir::tempPath()) {
  // Relative paths are resolved now, against the current folder at construction, so a later change
  // of that folder cannot redirect them.
  for (const QString& path : source_paths) source_paths_.append(clean_absolute(path));
  // The timer is a member as well as a child. Members are destroyed before the QObject base
  // deletes its children, so it is not deleted twice, and as a child it follows this object to
  // another thread.
  poll_timer_.setParent(this);
  poll_timer_.setInterval(POLL_INTERVAL_MS);
  connect(&poll_timer_, &QTimer::timeout, this, &IsolatedLabelPrintJob::poll_process);
  // A quitting program takes no print child along and leaves no job folder behind.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { finish({}, false, true); });
  }
}

// Does nothing for a job that has already ended; otherwise it kills the child and may wait up to 2
// seconds for it.
IsolatedLabelPrintJob::~IsolatedLabelPrintJob() { finish({}, false, true); }

void IsolatedLabelPrintJob::start() {
  if (started_ || done_) return;
  // Set before any work, so a failed start cannot be repeated on the same object.
  started_ = true;
  try {
    const WrittenPrintJob written =
        write_print_job(temp_root_, images_, source_paths_, printer_name_, label_width_, label_height_);
    // Stored at once, so that finish() can remove the folder if anything below fails.
    folder_ = written.folder;
    result_path_ = written.result_path;

    // The parent is the application, not this job: a killed child may need a moment to end, and as
    // a child of this object the QProcess would be destroyed along with it while still running.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(worker_program_);
    process->setArguments({QLatin1String(PRINT_WORKER_ARG), written.job_path});
    // No stream is connected to the child; what it has to say comes back through result.json
    // alone.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    // Keeps a console from opening and asks for the child's first window to be hidden.
    process->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
      args->flags |= CREATE_NO_WINDOW;
      args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
      args->startupInfo->wShowWindow = SW_HIDE;
    });
#endif
    // Stored before the launch, so that finish() also releases a process that failed to start.
    process_ = process;
    process->start();
    if (!process->waitForStarted()) {
      const QString reason = process->errorString().trimmed();
      throw PrintJobError(reason);
    }
    // The clock starts only once the child runs, so writing large labels does not use up its
    // time-out.
    started_at_.start();
    poll_timer_.start();
  } catch (const PrintJobError& error) {
    // The fallback matters: listeners take an empty text as success, so a failure without a
    // message must not be passed on as it is.
    const QString text = error.message().trimmed();
    finish(text.isEmpty() ? QStringLiteral("не удалось запустить печать") : text, true);
  } catch (const std::exception& error) {
    const QString text = QString::fromUtf8(error.what()).trimmed();
    finish(text.isEmpty() ? QStringLiteral("не удалось запустить печать") : text, true);
  }
}

qint64 IsolatedLabelPrintJob::worker_process_id() const { return process_ ? process_->processId() : 0; }

void IsolatedLabelPrintJob::cancel() {
  if (done_) return;
  started_ = true;  // a later start does nothing
  finish({}, false);
}

void IsolatedLabelPrintJob::poll_process() {
  if (!process_) return;
  if (process_->state() != QProcess::NotRunning) {
    // Checked once per timer tick, so with a responsive event loop the child is stopped at most
    // about 120 ms after the limit.
    if (static_cast<double>(started_at_.elapsed()) / 1000.0 >= timeout_seconds_) {
      finish(QStringLiteral("драйвер принтера не ответил вовремя"), true);
    }
    return;
  }
  // The exit code is not looked at: the result file alone says what happened.
  finish(read_print_result(result_path_), true);
}

void IsolatedLabelPrintJob::finish(const QString& error, bool emit_signal, bool wait_for_end) {
  if (done_) return;
  // Set before anything else, so a nested call, such as cancel() from a slot of finished, returns
  // at once.
  done_ = true;
  poll_timer_.stop();
  images_.clear();
  // The child goes before the folder, because a running child could still hold files in it open.
  release_process(wait_for_end);
  if (!folder_.isEmpty()) QDir(folder_).removeRecursively();  // a file the dying child holds may remain
  folder_.clear();
  result_path_.clear();
  // Emitted last: a slot already sees is_done() true, an empty job_folder() and no worker process.
  if (emit_signal) emit finished(error);
}

void IsolatedLabelPrintJob::release_process(bool wait_for_end) {
  QProcess* process = process_;
  // Cleared first, so poll_process and worker_process_id find no process from here on, even if
  // waiting below lets signals through.
  process_ = nullptr;
  if (!process) return;
  if (process->state() == QProcess::NotRunning) {
    process->deleteLater();
    return;
  }
  // Connected before the kill so that the end cannot be missed. The receiver is the process
  // itself, so the cleanup still works when this job has been destroyed by then.
  connect(process, &QProcess::finished, process, &QObject::deleteLater);
  process->kill();
  // Without an event loop to come (quit, destruction), the end is awaited here; the killed
  // child ends at once.
  if (wait_for_end && process->waitForFinished(2000)) process->deleteLater();
}

}  // namespace velkano::isolated_print
