#include "app/services/update_check.h"
#include "tests/support/heap_usage.h"
#include "tests/support/https_test_server.h"
#include "tests/support/recording_installer_launcher.h"
#include "tests/support/test_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velkano::update_check {
namespace {

using test_support::HttpsTestServer;
using test_support::ScriptedAnswer;

// Installer-like bytes: "MZ", then a pattern that depends on the offset, so a stream can make
// any range of them without holding the whole.
void fill_installer(qint64 offset, char* out, qint64 length) {
  for (qint64 i = 0; i < length; ++i) {
    const qint64 at = offset + i;
    out[i] = at == 0 ? 'M' : at == 1 ? 'Z' : static_cast<char>((at * 31 + at / 4096) & 0xff);
  }
}

QByteArray installer_bytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  fill_installer(0, bytes.data(), size);
  return bytes;
}

QString sha256_hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

ScriptedAnswer streamed_installer(qint64 size) {
  ScriptedAnswer answer;
  answer.headers.push_back({"Content-Type", "application/octet-stream"});
  answer.streamed_size = size;
  answer.stream = [](qint64 offset, qint64 length) {
    QByteArray piece(length, Qt::Uninitialized);
    fill_installer(offset, piece.data(), length);
    return piece;
  };
  return answer;
}

class UpdateDownload : public ::testing::Test {
 protected:
  void SetUp() override { test_support::set_env("LOCALAPPDATA", test_support::test_home() + "/local"); }

  UpdateInfo info_for(const QByteArray& installer) const {
    return UpdateInfo{"0.0.13", "0.0.14", server.url("/setup.exe"), sha256_hex(installer), installer.size()};
  }

  VerifiedInstaller download(const UpdateInfo& info, double timeout = 10) {
    return download_verified_update(
        info, timeout, [this](const DownloadProgress& p) { reports.push_back(p); }, UpdateAccess{server.trusted(), {}});
  }

  QString error_of(const UpdateInfo& info, double timeout = 10) {
    try {
      download(info, timeout);
    } catch (const UpdateError& error) {
      return error.message();
    }
    return QStringLiteral("(no error)");
  }

  // The files left in the download folder.
  QStringList leftovers() const {
    return QDir(updates_dir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  std::vector<DownloadStage> stages() const {
    std::vector<DownloadStage> out;
    for (const DownloadProgress& p : reports) out.push_back(p.stage);
    return out;
  }

  HttpsTestServer server;
  std::vector<DownloadProgress> reports;
};

using S = DownloadStage;

TEST_F(UpdateDownload, SmallInstallerReportsEachStageAndIsSaved) {
  const QByteArray installer = installer_bytes(100000);
  server.answer("/setup.exe", ScriptedAnswer::with_body(200, "application/octet-stream", installer));

  const VerifiedInstaller result = download(info_for(installer));

  EXPECT_EQ(stages(), (std::vector<S>{S::Connecting, S::Downloading, S::Downloading, S::Verifying, S::Ready}));
  const DownloadProgress& last_sample = reports.at(2);
  EXPECT_EQ(last_sample.received, 100000);
  EXPECT_EQ(last_sample.total, 100000);
  EXPECT_DOUBLE_EQ(last_sample.percent, 100.0);
  EXPECT_GT(last_sample.speed, 0.0);
  EXPECT_EQ(last_sample.remaining_seconds, 0.0);
  EXPECT_EQ(reports.at(0).remaining_seconds, std::nullopt);

  EXPECT_EQ(result.path, QDir(updates_dir()).absoluteFilePath("Velkano_Setup_0.0.14.exe"));
  EXPECT_EQ(result.sha256, sha256_hex(installer));
  QFile saved(result.path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), installer);
  EXPECT_EQ(leftovers(), QStringList{"Velkano_Setup_0.0.14.exe"});
  ASSERT_EQ(server.requests_to("/setup.exe").size(), 1u);
  EXPECT_EQ(server.requests_to("/setup.exe")[0].header("User-Agent"), "Velkano/0.0.13");
}

TEST_F(UpdateDownload, ReplacesAnOlderFileAndALeftoverPartial) {
  QDir().mkpath(updates_dir());
  for (const char* name : {"Velkano_Setup_0.0.14.exe", ".Velkano_Setup_0.0.14.part"}) {
    QFile old(QDir(updates_dir()).filePath(name));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("stale stale stale");
  }
  const QByteArray installer = installer_bytes(600000);  // more than two chunks
  server.answer("/setup.exe", streamed_installer(installer.size()));

  const VerifiedInstaller result = download(info_for(installer));

  QFile saved(result.path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), installer);
  EXPECT_EQ(leftovers(), QStringList{"Velkano_Setup_0.0.14.exe"});
  EXPECT_EQ(stages().front(), S::Connecting);
  EXPECT_EQ(stages().back(), S::Ready);
  qint64 previous = 0;
  for (const DownloadProgress& p : reports) {
    EXPECT_GE(p.received, previous);
    previous = p.received;
  }
}

TEST_F(UpdateDownload, FailuresLeaveNothingBehind) {
  const QByteArray installer = installer_bytes(300000);
  QByteArray no_mark = installer;
  no_mark[0] = 'P';
  QByteArray other = installer;
  other[1234] = static_cast<char>(other[1234] ^ 1);
  ScriptedAnswer silent;
  silent.silent = true;

  // Only the silent server is meant to run out of time, and only after its request went out
  // (before that it would be a failed connection): its limit outlasts the connection and the
  // request on a loaded machine and still ends the case soon. Every other case gets a limit no
  // scheduling delay reaches, so that its own failure, and not a time-out, is what it reports.
  constexpr double kShortLimit = 5;
  constexpr double kAmpleLimit = 60;
  const struct {
    const char* name;
    ScriptedAnswer answer;
    UpdateInfo info;
    QString message;
    double timeout;
  } cases[] = {
      {"one byte too many", streamed_installer(installer.size() + 1), info_for(installer), SIZE_MISMATCH_MESSAGE,
       kAmpleLimit},
      {"one byte too few", streamed_installer(installer.size() - 1), info_for(installer), INTEGRITY_MESSAGE,
       kAmpleLimit},
      {"another digest", ScriptedAnswer::with_body(200, "application/octet-stream", other), info_for(installer),
       INTEGRITY_MESSAGE, kAmpleLimit},
      {"no MZ mark", ScriptedAnswer::with_body(200, "application/octet-stream", no_mark), info_for(no_mark),
       NOT_INSTALLER_MESSAGE, kAmpleLimit},
      {"server error", ScriptedAnswer::json(404, R"({"detail":"gone"})"), info_for(installer),
       QStringLiteral("Сервер вернул ошибку 404"), kAmpleLimit},
      {"silent server", silent, info_for(installer), QStringLiteral("Сервер не ответил вовремя"), kShortLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer("/setup.exe", c.answer);
    reports.clear();
    EXPECT_EQ(error_of(c.info, c.timeout), c.message);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
  }
}

// A body announced larger than the signed size is refused as soon as the bytes taken pass that
// size, not at its end: here the server sends one byte past the signed size of a body it announces
// at 256 MB, and then nothing more, keeping the connection open. A download that reads on past the
// signed size, by any amount, waits for bytes that never come and ends with its time-out instead
// of the size refusal; one that stops at once refuses as soon as that byte arrives, has taken no
// more than the signed size into the installer, and leaves nothing behind. Neither depends on how
// fast either side runs.
TEST_F(UpdateDownload, OversizedBodyStopsAtOnce) {
  const QByteArray installer = installer_bytes(300000);
  ScriptedAnswer oversized = streamed_installer(256LL * 1024 * 1024);
  oversized.stream_stalls_at = installer.size() + 1;
  server.answer("/setup.exe", oversized);

  EXPECT_EQ(error_of(info_for(installer), 120).toStdString(), SIZE_MISMATCH_MESSAGE);
  EXPECT_TRUE(leftovers().isEmpty());
  ASSERT_FALSE(reports.empty());
  for (const DownloadProgress& p : reports) EXPECT_LE(p.received, installer.size());
}

TEST_F(UpdateDownload, DamagedInfoIsRefusedBeforeAnythingIsWritten) {
  const QByteArray installer = installer_bytes(100000);
  UpdateInfo two_numbers = info_for(installer);
  two_numbers.available_version = "0.1";
  UpdateInfo short_digest = info_for(installer);
  short_digest.sha256.chop(1);
  UpdateInfo path_in_version = info_for(installer);
  path_in_version.available_version = "../0.0.14";
  for (const UpdateInfo& info : {two_numbers, short_digest, path_in_version}) {
    EXPECT_EQ(error_of(info), QString::fromUtf8(BROKEN_INFO_MESSAGE));
  }
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(QDir(updates_dir()).exists());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateDownload, MemoryStaysFlatWhileALargeBodyArrives) {
  const qint64 size = 64LL * 1024 * 1024;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  QByteArray piece(1 << 20, Qt::Uninitialized);
  for (qint64 offset = 0; offset < size; offset += piece.size()) {
    fill_installer(offset, piece.data(), piece.size());
    hash.addData(piece);
  }
  piece.clear();
  server.answer("/setup.exe", streamed_installer(size));
  const UpdateInfo info{"0.0.13", "0.0.14", server.url("/setup.exe"), QString::fromLatin1(hash.result().toHex()), size};

  const std::size_t baseline = test_support::live_heap_bytes();
  std::size_t peak = baseline;
  download_verified_update(
      info, 30, [&](const DownloadProgress&) { peak = std::max(peak, test_support::live_heap_bytes()); },
      UpdateAccess{server.trusted(), {}});

  EXPECT_LT(peak - baseline, 16u * 1024 * 1024)
      << "held " << (peak - baseline) << " bytes of a " << size << " byte body";
}

// ---- Launch -------------------------------------------------------------------------------------

TEST_F(UpdateDownload, OnlyAnUnchangedInstallerIsLaunched) {
  const QByteArray installer = installer_bytes(100000);
  server.answer("/setup.exe", ScriptedAnswer::with_body(200, "application/octet-stream", installer));
  const VerifiedInstaller verified = download(info_for(installer));
  test_support::RecordingInstallerLauncher launcher;

  launch_verified_update(verified, launcher);
  ASSERT_EQ(launcher.opened.size(), 1u);
  EXPECT_EQ(QString::fromStdString(launcher.opened[0]), QDir::toNativeSeparators(verified.path));

  const struct {
    const char* name;
    std::function<void(QFile&)> change;
  } tamperings[] = {
      {"one byte changed",
       [](QFile& f) {
         f.open(QIODevice::ReadWrite);
         f.seek(5000);
         f.write("!");
       }},
      {"cut short", [](QFile& f) { f.resize(50000); }},
      {"removed", [](QFile& f) { f.remove(); }},
  };
  for (const auto& t : tamperings) {
    SCOPED_TRACE(t.name);
    QFile::remove(verified.path);
    QFile fresh(verified.path);
    ASSERT_TRUE(fresh.open(QIODevice::WriteOnly));
    fresh.write(installer);
    fresh.close();
    QFile file(verified.path);
    t.change(file);
    file.close();
    launcher.opened.clear();
    try {
      launch_verified_update(verified, launcher);
      ADD_FAILURE() << "launched";
    } catch (const UpdateError& error) {
      EXPECT_EQ(error.message(), QString::fromUtf8(INTEGRITY_MESSAGE));
    }
    EXPECT_TRUE(launcher.opened.empty());
  }
}

TEST_F(UpdateDownload, LaunchFailureIsReported) {
  const QByteArray installer = installer_bytes(100000);
  server.answer("/setup.exe", ScriptedAnswer::with_body(200, "application/octet-stream", installer));
  const VerifiedInstaller verified = download(info_for(installer));
  test_support::RecordingInstallerLauncher launcher;
  launcher.fail_with = "Нет приложения для этого файла";
  try {
    launch_verified_update(verified, launcher);
    ADD_FAILURE() << "no error";
  } catch (const UpdateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Нет приложения для этого файла"));
  }
}

// ---- Progress arithmetic ------------------------------------------------------------------------

TEST(DownloadMeter, SamplesSmoothTheSpeed) {
  DownloadMeter meter(1000, 10.0);
  EXPECT_EQ(meter.report(S::Connecting, 10.0).remaining_seconds, std::nullopt);

  EXPECT_FALSE(meter.add_chunk(100, 10.0625));  // too soon for a sample
  ASSERT_TRUE(meter.add_chunk(100, 10.125));
  DownloadProgress p = meter.report(S::Downloading, 10.125);
  EXPECT_NEAR(p.speed, 1600.0, 1e-9);  // 200 bytes in 0.125 s
  EXPECT_NEAR(p.percent, 20.0, 1e-9);
  EXPECT_NEAR(p.elapsed, 0.125, 1e-9);
  EXPECT_NEAR(p.remaining_seconds.value(), 0.5, 1e-9);

  ASSERT_TRUE(meter.add_chunk(600, 10.25));
  const double smoothed = 0.72 * 1600.0 + 0.28 * 4800.0;
  EXPECT_NEAR(meter.report(S::Downloading, 10.25).speed, smoothed, 1e-6);

  ASSERT_TRUE(meter.add_chunk(200, 10.25));  // the last bytes: sampled at once, over at least 1 ms
  p = meter.report(S::Downloading, 10.25);
  EXPECT_NEAR(p.speed, 0.72 * smoothed + 0.28 * 200000.0, 1e-6);
  EXPECT_NEAR(p.remaining_seconds.value(), 0.0, 1e-12);

  const DownloadProgress empty = DownloadMeter(0, 0.0).report(S::Verifying, 1.0);
  EXPECT_DOUBLE_EQ(empty.percent, 0.0);
  EXPECT_EQ(empty.remaining_seconds, std::nullopt);
}

}  // namespace
}  // namespace velkano::update_check
