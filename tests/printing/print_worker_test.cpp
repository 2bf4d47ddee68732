// The isolated print worker end to end: the job folder as the interface side writes it, the
// program's own executable reading it, the interface side's reading of every outcome, the
// time-out and cancel with a child that never ends, and the refusal of jobs outside a private
// folder of this user.
#include "app/features/printing/print_worker.h"
#include "app/services/isolated_print.h"
#include "tests/support/deep_json.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace velkano::isolated_print;
using velkano::test_support::wait_until;
using Json = nlohmann::ordered_json;

// The default format keeps three bytes a pixel, so filled(8, 4, ...) stands for 8 x 4 x 3 = 96
// bytes of label data, the size several tests below count on.
QImage filled(int width, int height, QRgb colour, QImage::Format format = QImage::Format_RGB888) {
  QImage image(width, height, format);
  image.fill(colour);
  return image;
}

// A file that cannot be opened reads as empty bytes, so a missing file surfaces in the caller, as
// a failed comparison or a JSON parse error.
QByteArray read_all(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The old content is dropped first, so a shorter rewrite of job.json leaves no tail of the former
// text. ASSERT_TRUE needs a function returning void, and on failure it leaves this helper alone:
// the calling test goes on with the failure recorded.
void write_all(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Parsing throws on malformed text, so this is for files the test expects to be whole. The ordered
// type keeps members in file order, and two of its objects are equal only if that order matches
// too.
Json read_json(const QString& path) { return Json::parse(read_all(path).toStdString()); }

// lstat describes a link itself, not its target. The mask drops the file type and keeps the
// permission bits with setuid, setgid and sticky, so a private folder gives exactly 0700. A failed
// call gives -1, which no real mode equals.
int mode_of(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Signal 0 delivers nothing and just asks whether the process exists. ESRCH alone counts as gone,
// since a refusal for lack of permission means it still exists. The guard on pid matters because
// kill treats 0 and negative numbers as process groups. A killed child answers until it is reaped,
// so callers poll this.
bool process_gone(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Each test gets its own temporary root, and every job folder is made under it, so entries() sees
// nothing that another test or a running program left behind.
struct PrintWorker : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    // No printer of this machine: every driver print ends with "выбранный принтер недоступен".
    qputenv("CUPS_SERVER", "/nonexistent/velkano-test/cups.sock");
    // The variable lives in the environment of the whole test process and children inherit it, so
    // a mode set by an earlier test would otherwise reach the workers of this one.
    qunsetenv("VELKANO_FAKE_PRINT_WORKER");
  }

  // Runs the program's own executable as the worker of `job_path`; its exit code.
  int run_worker(const QString& job_path) {
    QProcess worker;
    // The worker's error output appears in the test's own log, where it helps explain an
    // unexpected exit code.
    worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    worker.start(QStringLiteral(VELKANO_EXECUTABLE), {QStringLiteral("--wb-print-worker"), job_path});
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(worker.waitForStarted());
    EXPECT_TRUE(worker.waitForFinished(120000));
    // A crash or a kill gives -1, so a test that expects 1 accepts an orderly refusal but not a
    // worker that died.
    return worker.exitStatus() == QProcess::NormalExit ? worker.exitCode() : -1;
  }

  // Writes a valid job without starting a worker, so that a test can damage the folder first. The
  // default printer does not exist, so even an undamaged job ends with an error and prints
  // nothing.
  WrittenPrintJob write_job(const QList<QImage>& images,
                            const QString& printer = QStringLiteral("Нет такого принтера")) {
    return write_print_job(root.path(), images, {}, printer, 58, 40);
  }

  // A job whose child is `program`; finished's text lands in `outcome`.
  std::unique_ptr<IsolatedLabelPrintJob> make_job(const QString& program,
                                                  QList<QImage> images = {filled(8, 4, qRgb(0, 0, 0))}) {
    // The job comes back configured but not started: the program and the root have to be set
    // before start(), which writes the folder and launches the child. The lambda writes to the
    // fixture, which outlives the jobs held by the test body.
    auto job = std::make_unique<IsolatedLabelPrintJob>(std::move(images), QStringLiteral("Нет такого принтера"), 58, 40,
                                                       nullptr);
    job->set_worker_program(program);
    job->set_temp_root(root.path());
    QObject::connect(job.get(), &IsolatedLabelPrintJob::finished, job.get(),
                     [this](const QString& error) { outcomes.append(error); });
    return job;
  }

  // Hidden entries are listed as well, so a leftover whose name begins with a dot would still fail
  // a check for an empty root.
  QStringList entries() const {
    return QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  QTemporaryDir root;
  // A list and not a single text, so that a second finished signal, or one after a cancel, is
  // seen.
  QStringList outcomes;
};

// The null image in the middle is skipped but keeps its place in the numbering, which is why the
// files are label_0 and label_2 while the job lists two images.
TEST_F(PrintWorker, TheJobFolderHoldsExactlyTheJobAndItsLabels) {
  const QImage a = filled(3, 2, qRgb(10, 20, 30));
  QImage b = filled(2, 1, qRgba(200, 100, 50, 255), QImage::Format_ARGB32);  // converted to RGB
  b.setPixel(1, 0, qRgb(1, 2, 3));
  const WrittenPrintJob job =
      write_print_job(root.path(), {a, QImage(), b}, {}, QStringLiteral("Принтер «Склад»"), 58, 40);

  EXPECT_TRUE(QFileInfo(job.folder).fileName().startsWith(QLatin1String("vlk_print_")));
  EXPECT_EQ(mode_of(job.folder), 0700);
  // The exact list also shows that no result.json exists before a worker has run.
  EXPECT_EQ(QDir(job.folder).entryList(QDir::Files, QDir::Name),
            (QStringList{QStringLiteral("job.json"), QStringLiteral("label_0.rgb"), QStringLiteral("label_2.rgb")}));
  // 10, 20, 30 is 0a 14 1e, repeated for 3 x 2 pixels: 18 bytes. QImage pads each 9-byte row to 12
  // in memory, so a plain copy of its buffer would give 24 and fail here.
  EXPECT_EQ(read_all(QDir(job.folder).filePath(QStringLiteral("label_0.rgb"))),
            QByteArray::fromHex("0a141e0a141e0a141e0a141e0a141e0a141e"));
  // The ARGB source loses its alpha byte: 200, 100, 50 becomes c8 64 32, followed by the second
  // pixel 01 02 03.
  EXPECT_EQ(read_all(QDir(job.folder).filePath(QStringLiteral("label_2.rgb"))), QByteArray::fromHex("c86432010203"));

  const QByteArray text = read_all(job.job_path);
  // Real numbers stay real, and text outside ASCII is written as it is.
  EXPECT_TRUE(text.contains("\"label_width\":58.0")) << text.toStdString();
  // The text has to be searched for this, because the comparison of parsed documents below takes
  // 40 and 40.0 as equal.
  EXPECT_TRUE(text.contains("\"label_height\":40.0"));
  EXPECT_TRUE(text.contains("Принтер «Склад»"));
  // Since ordered objects compare in order, this fixes the sequence of the members as well as
  // their values.
  const Json expected = {
      {"result_path", job.result_path.toStdString()},
      {"images", Json::array({Json{{"raw_path", QDir(job.folder).filePath(QStringLiteral("label_0.rgb")).toStdString()},
                                   {"image_width", 3},
                                   {"image_height", 2}},
                              Json{{"raw_path", QDir(job.folder).filePath(QStringLiteral("label_2.rgb")).toStdString()},
                                   {"image_width", 2},
                                   {"image_height", 1}}})},
      {"material_paths", Json::array()},
      {"printer_name", "Принтер «Склад»"},
      {"label_width", 58.0},
      {"label_height", 40.0}};
  EXPECT_EQ(Json::parse(text.toStdString()), expected);
  EXPECT_EQ(job.result_path, QDir(job.folder).filePath(QStringLiteral("result.json")));

  // The worker's reading of the same folder.
  QString result_path;
  const PrintJobFile read = read_print_job(job.job_path, &result_path);
  EXPECT_EQ(result_path, job.result_path);
  ASSERT_EQ(read.images.size(), 2u);
  // The second listed image is label_2.rgb, 2 x 1 pixels, so pixel (1, 0) is its last three bytes.
  // Reading it back proves that both sides agree on the row layout.
  EXPECT_EQ(read_label_image(read, read.images[1]).pixel(1, 0), qRgb(1, 2, 3));
  EXPECT_EQ(read.printer_name, QStringLiteral("Принтер «Склад»"));
}

// No event loop runs between start() and the checks, so the outcome has to be emitted inside
// start() itself. A caller must therefore connect to finished before starting the job.
TEST_F(PrintWorker, AJobThatCannotStartFinishesFromWithinStartAndLeavesNoFolder) {
  // This folder stays empty, so the material path taken from it names a file that does not exist.
  QTemporaryDir materials;
  const struct {
    const char* name;
    QList<QImage> images;
    QStringList sources;
    QString worker;
    const char* outcome;
  } cases[] = {
      {"only empty images", {QImage(), QImage()}, {}, QStringLiteral(VELKANO_EXECUTABLE), "в задании нет этикеток"},
      {"no image at all", {}, {}, QStringLiteral(VELKANO_EXECUTABLE), "в задании нет этикеток"},
      {"a missing material",
       {},
       {materials.filePath(QStringLiteral("package_medium.png"))},
       QStringLiteral(VELKANO_EXECUTABLE),
       "не найден файл печатного материала"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    outcomes.clear();
    IsolatedLabelPrintJob job(c.images, {}, 58, 40, nullptr, DEFAULT_TIMEOUT_SECONDS, c.sources);
    job.set_worker_program(c.worker);
    job.set_temp_root(root.path());
    QObject::connect(&job, &IsolatedLabelPrintJob::finished, &job, [this](const QString& e) { outcomes.append(e); });
    job.start();
    // Comparing the whole list checks the text and that it came exactly once.
    EXPECT_EQ(outcomes, QStringList{QString::fromUtf8(c.outcome)});
    EXPECT_TRUE(job.is_done());
    EXPECT_EQ(job.worker_process_id(), 0);
    EXPECT_EQ(entries(), QStringList());
    job.start();  // once finished, nothing more
    EXPECT_EQ(outcomes.size(), 1);
  }
  // A program that does not exist.
  outcomes.clear();
  // Here the job itself is valid and the launch is what fails, so a folder already written for the
  // child must be gone again when start() returns.
  auto job = make_job(root.filePath(QStringLiteral("no-such-program")));
  job->start();
  ASSERT_EQ(outcomes.size(), 1);
  // The wording is left open; what counts is that the user gets some text.
  EXPECT_FALSE(outcomes.front().isEmpty());
  EXPECT_EQ(entries(), QStringList());
}

// Each case starts from a valid job, damages one thing and runs the real executable on it. The
// folder itself stays acceptable, so the worker can say what went wrong in result.json as well as
// through exit code 1.
TEST_F(PrintWorker, TheWorkerReportsEachFailureInItsResult) {
  const struct {
    const char* name;
    std::function<void(const WrittenPrintJob&)> damage;
    const char* error;
  } cases[] = {
      {"a label file one byte short",
       [](const WrittenPrintJob& job) {
         const QString label = QDir(job.folder).filePath(QStringLiteral("label_0.rgb"));
         // The 8 x 4 label needs 96 bytes and is left with 95.
         write_all(label, read_all(label).chopped(1));
       },
       "повреждены временные данные этикетки"},
      {"a missing label file",
       [](const WrittenPrintJob& job) { QFile::remove(QDir(job.folder).filePath(QStringLiteral("label_0.rgb"))); },
       "не найден файл этикетки"},
      {"no labels listed",
       [](const WrittenPrintJob& job) {
         Json document = read_json(job.job_path);
         document["images"] = Json::array();
         write_all(job.job_path, QByteArray::fromStdString(document.dump()));
       },
       "в задании нет этикеток"},
      {"a label file outside the job's folder",
       [](const WrittenPrintJob& job) {
         Json document = read_json(job.job_path);
         // The path begins with the job's own folder and leaves it through "..", so a check that
         // merely compared the beginning of the text would let it pass.
         document["images"][0]["raw_path"] = QDir(job.folder).filePath(QStringLiteral("../outside.rgb")).toStdString();
         write_all(job.job_path, QByteArray::fromStdString(document.dump()));
       },
       "задание печати ссылается на посторонний файл"},
      {"a material file outside the program's print materials",
       [](const WrittenPrintJob& job) {
         Json document = read_json(job.job_path);
         // The job file exists and lies inside the job's folder, which shows that neither is
         // enough for a material.
         document["material_paths"] = Json::array({job.job_path.toStdString()});
         write_all(job.job_path, QByteArray::fromStdString(document.dump()));
       },
       "задание печати ссылается на посторонний файл"},
      {"sizes missing or zero, and a printer the system does not have",
       [](const WrittenPrintJob& job) {
         Json document = read_json(job.job_path);
         // The expected error is about the printer, so the bad sizes did not stop the job: it got
         // as far as looking for the printer.
         document["label_width"] = 0;
         document.erase("label_height");
         write_all(job.job_path, QByteArray::fromStdString(document.dump()));
       },
       "выбранный принтер недоступен"},
  };
  // The outside file exists and has exactly the 96 bytes the label needs, so that case can fail
  // for its location and not for a missing or short file.
  write_all(root.filePath(QStringLiteral("outside.rgb")), QByteArray(8 * 4 * 3, '\0'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WrittenPrintJob job = write_job({filled(8, 4, qRgb(0, 0, 0))});
    c.damage(job);
    EXPECT_EQ(run_worker(job.job_path), 1);
    ASSERT_TRUE(QFileInfo::exists(job.result_path));
    // The order of the members counts here too: ok first, then error.
    EXPECT_EQ(read_json(job.result_path), (Json{{"ok", false}, {"error", c.error}}));
    // No temporary file may stay beside the finished result.
    EXPECT_FALSE(QFileInfo::exists(job.result_path + QStringLiteral(".tmp")));
    // The interface side reads the same text.
    EXPECT_EQ(read_print_result(job.result_path), QString::fromUtf8(c.error));
  }
}

// Each case breaks one rule about the place of the job. A job that is accepted but has no labels
// still gets a result file, as the test above shows, so the absence of one is the sign that the
// worker refused before writing.
TEST_F(PrintWorker, AJobOutsideAPrivateFolderOfThisUserIsNotTouched) {
  const auto job_in = [&](const QString& folder_name, int mode) {
    const QString folder = root.filePath(folder_name);
    EXPECT_TRUE(QDir().mkpath(folder));
    // The mode is set separately because the one given at creation is cut down by the umask, which
    // could turn 0777 into 0755 and spoil the case.
    EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), static_cast<mode_t>(mode)), 0);
    const QString job = QDir(folder).filePath(QStringLiteral("job.json"));
    write_all(job, QByteArray::fromStdString(Json{
                       {"result_path", QDir(folder).filePath(QStringLiteral("result.json")).toStdString()},
                       {"images", Json::array()},
                       {"material_paths", Json::array()},
                       {"printer_name", ""},
                       {"label_width", 58.0},
                       {"label_height", 40.0}}.dump()));
    return job;
  };
  // The mode is right and the name is wrong; in the next two the name is right and the mode is
  // wrong.
  const QString wrong_name = job_in(QStringLiteral("print_job_1"), 0700);
  const QString shared = job_in(QStringLiteral("vlk_print_shared"), 0777);
  const QString group = job_in(QStringLiteral("vlk_print_group"), 0770);

  // A result file outside the folder: the worker must not create or overwrite it.
  const WrittenPrintJob elsewhere = write_job({filled(8, 4, qRgb(0, 0, 0))});
  const QString victim = root.filePath(QStringLiteral("victim.json"));
  Json document = read_json(elsewhere.job_path);
  // The folder, its mode and the job's name are all in order here; the result path alone leads one
  // level up, to victim.json in the root.
  document["result_path"] = QDir(elsewhere.folder).filePath(QStringLiteral("../victim.json")).toStdString();
  write_all(elsewhere.job_path, QByteArray::fromStdString(document.dump()));

  // A "vlk_print_" link planted to a private folder of this user.
  const WrittenPrintJob real = write_job({filled(8, 4, qRgb(0, 0, 0))});
  // The link has an accepted name and its target is a genuine private job folder, so a check that
  // followed the link would find nothing to object to.
  const QString link = root.filePath(QStringLiteral("vlk_print_link"));
  ASSERT_TRUE(QFile::link(real.folder, link));

  // A job file of another name.
  const WrittenPrintJob renamed = write_job({filled(8, 4, qRgb(0, 0, 0))});
  const QString other_name = QDir(renamed.folder).filePath(QStringLiteral("task.json"));
  ASSERT_TRUE(QFile::rename(renamed.job_path, other_name));

  const struct {
    const char* name;
    QString job;
    QString must_not_exist;
  } cases[] = {
      {"a folder not named vlk_print_", wrong_name, root.filePath(QStringLiteral("print_job_1/result.json"))},
      {"a folder everyone may write", shared, root.filePath(QStringLiteral("vlk_print_shared/result.json"))},
      {"a folder the group may write", group, root.filePath(QStringLiteral("vlk_print_group/result.json"))},
      {"a result file outside the folder", elsewhere.job_path, victim},
      {"a linked folder", QDir(link).filePath(QStringLiteral("job.json")), real.result_path},
      {"another file name", other_name, renamed.result_path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_worker(c.job), 1);
    EXPECT_FALSE(QFileInfo::exists(c.must_not_exist));
    // The refused result path must not be replaced by the usual one inside the folder either.
    EXPECT_FALSE(QFileInfo::exists(elsewhere.result_path));
  }
}

// A file nested far too deep is refused as unreadable JSON, by a worker that ends normally and by
// the interface side, before anything of it is built.
TEST_F(PrintWorker, FilesNestedTooDeepAreRefusedAsUnreadable) {
  // Takes the closing brace off, then adds the nested array and one more member: {"ok":true}
  // becomes {"ok":true,"deep":[...],"after":1}. The document must be an object with at least one
  // member, or the added comma would make it invalid for another reason.
  const auto deep_member_in = [](const Json& document, int levels) {
    std::string text = document.dump();
    text.pop_back();
    return QByteArray::fromStdString(text + R"(,"deep":)" + velkano::test_support::deep_array(levels) +
                                     R"(,"after":1})");
  };
  const WrittenPrintJob job = write_job({filled(8, 4, qRgb(0, 0, 0))});
  write_all(job.job_path, deep_member_in(read_json(job.job_path), velkano::test_support::kDeepLevels));
  EXPECT_EQ(run_worker(job.job_path), 1);  // an ordinary end, no crash
  // The result path is itself a member of the refused job file, and no result is written. The
  // interface side then reports a missing result, not an unreadable one.
  EXPECT_FALSE(QFileInfo::exists(job.result_path));
  EXPECT_EQ(read_print_result(job.result_path), QStringLiteral("не удалось получить результат печати"));

  // As deep as a result file within its size bound can be.
  const QByteArray deep_result = deep_member_in(Json{{"ok", true}, {"error", ""}}, 30000);
  // Brackets alone take at least 60,000 bytes at this depth. Staying within the bound makes sure
  // that the refusal below is for the nesting and not for the size.
  ASSERT_LE(deep_result.size(), MAX_RESULT_FILE_BYTES);
  write_all(job.result_path, deep_result);
  EXPECT_EQ(read_print_result(job.result_path), QStringLiteral("не удалось прочитать результат печати"));
}

TEST_F(PrintWorker, TheInterfaceSideReadsEveryOutcomeOfTheChild) {
  const struct {
    const char* mode;  // of the fake worker; "" runs the program's own executable
    const char* outcome;
  } cases[] = {
      {"", "выбранный принтер недоступен"},
      {"none", "не удалось получить результат печати"},
      {"empty_error", "не удалось отправить на печать"},
      {"not_json", "не удалось прочитать результат печати"},
      {"array", "не удалось прочитать результат печати"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    outcomes.clear();
    // Has to be set before start(), since the child receives a copy of the environment when it is
    // launched.
    qputenv("VELKANO_FAKE_PRINT_WORKER", c.mode);
    auto job = make_job(QString::fromUtf8(*c.mode ? VELKANO_FAKE_PRINT_WORKER : VELKANO_EXECUTABLE));
    job->start();
    // Copied while the job runs, because job_folder() is empty once the job has finished.
    const QString folder = job->job_folder();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // The long limit leaves room for the real executable to start and look for its printer; the
    // fake modes go through the same wait.
    ASSERT_TRUE(wait_until([&] { return !outcomes.isEmpty(); }, 120000));
    EXPECT_EQ(outcomes, QStringList{QString::fromUtf8(c.outcome)});
    // The folder has to be gone by the time the outcome is seen, without a further wait.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(job->job_folder(), QString());
  }
}

TEST_F(PrintWorker, AChildThatNeverEndsIsKilledAtTheTimeOut) {
  qputenv("VELKANO_FAKE_PRINT_WORKER", "hang");
  auto job = make_job(QStringLiteral(VELKANO_FAKE_PRINT_WORKER));
  // The ordinary constructor argument would be raised to five seconds, so the short time goes in
  // through the setter made for tests.
  job->set_timeout_seconds_for_testing(0.4);
  QElapsedTimer clock;
  // Started before the job, so the measured time includes all of the job's own and 400 ms is a
  // fair lower bound.
  clock.start();
  job->start();
  const qint64 pid = job->worker_process_id();
  const QString folder = job->job_folder();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_until([&] { return !outcomes.isEmpty(); }, 60000));
  EXPECT_GE(clock.elapsed(), 400);
  EXPECT_EQ(outcomes, QStringList{QStringLiteral("драйвер принтера не ответил вовремя")});
  EXPECT_FALSE(QFileInfo::exists(folder));
  // The outcome may arrive before the system has dropped the killed child, so this one is polled
  // while the folder is checked at once.
  EXPECT_TRUE(wait_until([&] { return process_gone(pid); }, 30000));
}

TEST_F(PrintWorker, CancelAndDestructionKillTheChildAndRemoveTheFolderSilently) {
  qputenv("VELKANO_FAKE_PRINT_WORKER", "hang");
  // A Qt message handler is a plain function pointer, so its lambda can capture nothing and the
  // list has to be static. It is cleared because a static keeps its content when the test is
  // repeated in one process.
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { warnings.append(text); });

  auto cancelled = make_job(QStringLiteral(VELKANO_FAKE_PRINT_WORKER));
  cancelled->start();
  const qint64 first = cancelled->worker_process_id();
  const QString first_folder = cancelled->job_folder();
  ASSERT_GT(first, 0);
  cancelled->cancel();
  // Checked right after cancel(), with no event loop in between: the folder is removed within the
  // call.
  EXPECT_FALSE(QFileInfo::exists(first_folder));
  EXPECT_TRUE(wait_until([&] { return process_gone(first); }, 30000));
  cancelled->start();  // a cancelled job never starts again
  EXPECT_EQ(cancelled->worker_process_id(), 0);
  EXPECT_EQ(entries(), QStringList());

  auto destroyed = make_job(QStringLiteral(VELKANO_FAKE_PRINT_WORKER));
  destroyed->start();
  const qint64 second = destroyed->worker_process_id();
  const QString second_folder = destroyed->job_folder();
  ASSERT_GT(second, 0);
  // Destroys the job while its child is still running, without a cancel first.
  destroyed.reset();
  EXPECT_FALSE(QFileInfo::exists(second_folder));
  EXPECT_TRUE(wait_until([&] { return process_gone(second); }, 30000));
  // Runs the deletions still queued by deleteLater while the handler is in place, so a warning
  // from a process object destroyed late is caught too.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  qInstallMessageHandler(previous);
  // Neither way of ending a job may emit finished; the caller has to know on its own that it gave
  // the job up.
  EXPECT_EQ(outcomes, QStringList());
  for (const QString& warning : warnings)
    EXPECT_FALSE(warning.contains(QLatin1String("Destroyed while process"))) << warning.toStdString();
}

TEST_F(PrintWorker, QuittingTheProgramEndsARunningJob) {
  qputenv("VELKANO_FAKE_PRINT_WORKER", "hang");
  auto job = make_job(QStringLiteral(VELKANO_FAKE_PRINT_WORKER));
  job->start();
  const qint64 pid = job->worker_process_id();
  const QString folder = job->job_folder();
  ASSERT_GT(pid, 0);
  // The application's event loop ends as at the program's quit.
  QTimer::singleShot(0, job.get(), [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  // Nothing here cancels the job, so it must have ended itself when the application quit.
  EXPECT_TRUE(job->is_done());
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(wait_until([&] { return process_gone(pid); }, 30000));
  EXPECT_EQ(outcomes, QStringList());
}

// The jobs are built but not started, so no folder or child is involved. 2 and -1 are both raised
// to 5, while 45 and 60 pass unchanged; with no argument the value is 45.
TEST_F(PrintWorker, TheTimeOutHasAFloorOfFiveSeconds) {
  for (const auto& [given, used] :
       {std::pair{2.0, 5.0}, std::pair{-1.0, 5.0}, std::pair{45.0, 45.0}, std::pair{60.0, 60.0}}) {
    IsolatedLabelPrintJob job({}, {}, 58, 40, nullptr, given);
    EXPECT_EQ(job.timeout_seconds(), used) << given;
  }
  IsolatedLabelPrintJob plain({}, {}, 58, 40, nullptr);
  EXPECT_EQ(plain.timeout_seconds(), 45.0);
}

TEST_F(PrintWorker, StaleJobFoldersOfThisUserAreSwept) {
  const WrittenPrintJob left = write_job({filled(8, 4, qRgb(0, 0, 0))});
  QDir(root.path()).mkpath(QStringLiteral("vlk_print_empty"));
  QDir(root.path()).mkpath(QStringLiteral("keep/inner"));
  write_all(root.filePath(QStringLiteral("keep/inner/file")), "data");
  write_all(root.filePath(QStringLiteral("vlk_print_file")), "a file, not a job folder");
  // A planted link must not lead the sweep into the folder it points to.
  ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("keep")), root.filePath(QStringLiteral("vlk_print_trap"))));

  // The two are the folder of the written job and the empty one, both made a moment ago. The plain
  // file and the link carry the prefix too but are neither counted nor removed.
  EXPECT_EQ(sweep_stale_print_folders(root.path()), 2);
  EXPECT_FALSE(QFileInfo::exists(left.folder));
  EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("vlk_print_empty"))));
  EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("keep/inner/file"))));
  EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("vlk_print_trap"))).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("vlk_print_file"))));
}

// A job file without a label size, with a size of 0 or with one that is no number is read at
// 58 x 40 mm, each side on its own; a given size is kept.
TEST_F(PrintWorker, AMissingOrZeroLabelSizeIsReadAs58By40) {
  // The edit is applied to a job written with 75 x 120, values unlike the defaults, so a side that
  // fell back can be told from one that was kept.
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    double width, height;
  };
  const Case cases[] = {
      {"both given", [](Json&) {}, 75, 120},
      {"both missing",
       [](Json& d) {
         d.erase("label_width");
         d.erase("label_height");
       },
       58, 40},
      {"both zero",
       [](Json& d) {
         d["label_width"] = 0;
         // A real zero beside the integer one above: both count as no size.
         d["label_height"] = 0.0;
       },
       58, 40},
      {"no numbers",
       [](Json& d) {
         // Text is not converted, even when it holds a number: the width becomes 58 and not 75.
         d["label_width"] = "75";
         d["label_height"] = nullptr;
       },
       58, 40},
      {"the width given, the height zero", [](Json& d) { d["label_height"] = 0; }, 75, 40},
      {"the width missing, the height given", [](Json& d) { d.erase("label_width"); }, 58, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WrittenPrintJob job =
        write_print_job(root.path(), {filled(8, 4, qRgb(0, 0, 0))}, {}, QStringLiteral("P"), 75, 120);
    Json document = read_json(job.job_path);
    c.edit(document);
    write_all(job.job_path, QByteArray::fromStdString(document.dump()));
    const PrintJobFile read = read_print_job(job.job_path, nullptr);
    EXPECT_EQ(read.label_width, c.width);
    EXPECT_EQ(read.label_height, c.height);
  }
}

// The same picture is saved under two names, and the name alone decides the background colour and
// whether the bottom strip is painted. The white band, columns 40 to 59, makes painted rows
// visible at x = 50.
TEST(MaterialImage, PackagesAndOtherMaterialsGetTheirBackgroundAndFrame) {
  QTemporaryDir dir;
  QImage picture(100, 200, QImage::Format_RGBA8888);
  picture.fill(Qt::transparent);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 100; ++x) {
      if (x >= 40 && x < 60) picture.setPixel(x, y, qRgba(255, 255, 255, 255));  // an opaque white band
    }
  }
  picture.setPixel(20, 100, qRgba(0, 0, 0, 128));  // half transparent black
  for (const auto& [name, background] :
       {std::pair{"package_medium.png", qRgb(88, 53, 148)}, std::pair{"safe_small.png", qRgb(122, 70, 232)}}) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(picture.save(path));
    const QImage image = velkano::printing::prepare_material_image(path);
    ASSERT_EQ(image.size(), QSize(100, 200));
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(image.pixel(10, 100), background);                       // transparent: the background
    EXPECT_EQ(image.pixel(50, 100), qRgb(255, 255, 255));              // opaque: the picture
    // Alpha 128 lets 127/255 of the background through under black: red 88 becomes about 44 and
    // 122 about 61. The tolerance of 2 covers rounding.
    EXPECT_NEAR(qRed(image.pixel(20, 100)), qRed(background) / 2, 2);  // blended
    // Edge e = max(4, 4 % of 100) = 4: rows and columns 0..4 and from size - 4 painted over.
    EXPECT_EQ(image.pixel(50, 4), background);
    EXPECT_EQ(image.pixel(50, 5), qRgb(255, 255, 255));
    // 200 - 4 = 196 is the first row of the bottom edge, painted for both names.
    EXPECT_EQ(image.pixel(50, 196), background);
    EXPECT_EQ(image.pixel(50, 195) == background,
              std::string(name).starts_with("package_"));  // bottom 11 % of packages
    // For a package the strip starts at 178 and runs into the edge; for the other material this
    // row is still white.
    EXPECT_EQ(image.pixel(50, 178) == background, std::string(name).starts_with("package_"));  // from row 0.89 x 200
    EXPECT_EQ(image.pixel(50, 177), qRgb(255, 255, 255));
  }
}

TEST(MaterialImage, ALabelIsTurnedCounterClockwise) {
  QImage image(400, 550, QImage::Format_RGB888);
  image.fill(Qt::white);
  image.setPixel(0, 0, qRgb(255, 0, 0));  // top left
  // A counter-clockwise quarter turn sends (x, y) to (y, width - 1 - x), so (0, 0) lands on (0,
  // 399). A clockwise turn would have put the red pixel at (549, 0).
  const QImage turned = velkano::printing::turned_for_label(image);
  ASSERT_EQ(turned.size(), QSize(550, 400));
  EXPECT_EQ(turned.pixel(0, 399), qRgb(255, 0, 0));  // top left goes to bottom left
}

}  // namespace
