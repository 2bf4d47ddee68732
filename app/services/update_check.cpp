/*
 * Fetches the update manifest, downloads the installer it offers and starts that installer after a
 * second check. The download runs through InstallerWriter, which receives the answer piece by
 * piece, hashes and writes it in chunks and feeds DownloadMeter, whose figures go to the progress
 * callback. The finished file gets its final name only after size, digest and leading bytes match;
 * until then it is a partial file that a failure deletes. The launch reads the file from disk
 * again and compares it with the size and digest kept in VerifiedInstaller.
 */
#include "app/services/update_check.h"

#include "app/config/config.h"
#include "app/data/json_limits.h"
#include "app/integrations/backend/client.h"
#include "app/integrations/backend/http_exchange.h"
#include "app/platform/installer_launch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <openssl/evp.h>

#include <chrono>
#include <memory>

namespace velkano::update_check {

namespace {

using backend::HttpAnswer;
using backend::HttpFailure;
using backend::HttpOutcome;
using backend::HttpRequest;

QByteArray user_agent() { return QByteArray("Velkano/") + CURRENT_RELEASE_VERSION; }

// A steady clock, so that a change of the system time cannot distort speeds or make an interval
// negative.
double monotonic_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::optional<QList<QSslCertificate>> authorities(const UpdateAccess& access) {
  if (access.ca_certificates.isEmpty()) return std::nullopt;  // the system's
  return access.ca_certificates;
}

// An answer timeout gets its own fixed message; the other kinds of failure show the cause recorded
// by the exchange.
QString failure_text(const HttpFailure& failure) {
  return failure.kind == HttpFailure::Kind::AnswerTimeout ? QString::fromUtf8(backend::ANSWER_TIMEOUT_MESSAGE)
                                                          : failure.cause;
}

QString status_text(int status) { return QString::fromUtf8(backend::SERVER_ERROR_PREFIX) + QString::number(status); }

// SHA-256 through OpenSSL, fed piece by piece.
class Sha256 final {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    // ctx_ is already constructed here, so the context is freed even when this throws.
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) throw UpdateError(INTEGRITY_MESSAGE);
  }
  void add(const char* data, qint64 size) { EVP_DigestUpdate(ctx_.get(), data, static_cast<size_t>(size)); }
  // Call once, after the last add: finalizing ends the context. The result is 64 lower-case hex
  // digits, so it compares directly with a digest in the form is_digest_text accepts.
  QString hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), length).toHex());
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

bool starts_with_mz(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) && file.read(2) == "MZ";
}

// Receives the installer: counts every byte as it arrives and stops the moment the count passes
// the signed size, writes whole chunks to the partial file while hashing them, and reports.
class InstallerWriter final : public backend::BodyReader {
 public:
  // Keeps references to the meter and the report function, so both must outlive the writer.
  InstallerWriter(const QString& partial_path, qint64 expected_size, DownloadMeter& meter,
                  const std::function<void(DownloadStage)>& report)
      : file_(partial_path), expected_size_(expected_size), meter_(meter), report_(report) {}

  void begin(const HttpAnswer& head) override {
    // Checked before the file is opened, so the body of an error answer is never written as an
    // installer.
    if (head.status >= 400) throw UpdateError(status_text(head.status));
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw UpdateError(file_.errorString());
    report_(DownloadStage::Downloading);
  }

  void piece(const QByteArray& bytes) override {
    arrived_ += bytes.size();
    // Checked before the bytes are buffered, so a surplus is never stored. The fixed maximum also
    // holds for an UpdateInfo that did not pass through update_offer.
    if (arrived_ > expected_size_ || arrived_ > MAX_UPDATE_SIZE) throw UpdateError(SIZE_MISMATCH_MESSAGE);
    pending_ += bytes;
    // Pieces arrive in sizes of the sender's choosing and are regrouped here. For 600000 bytes two
    // chunks of 262144 are written on the way, and the remaining 75712 wait for finish.
    while (pending_.size() >= DOWNLOAD_CHUNK_BYTES) {
      take_chunk(DOWNLOAD_CHUNK_BYTES);
    }
  }

  // After the answer ended: the last short chunk, then the file closed.
  void finish() {
    // The file is not open when the exchange ended without a successful begin, so there is nothing
    // to verify.
    if (!file_.isOpen()) throw UpdateError(INTEGRITY_MESSAGE);
    if (!pending_.isEmpty()) take_chunk(pending_.size());
    // QFile buffers its writes, so an error such as a full disk may only show at this flush.
    // Closing afterwards lets the file be reopened for the check and then renamed.
    if (!file_.flush()) throw UpdateError(file_.errorString());
    file_.close();
  }

  // The file is closed first because Windows does not normally delete a file that is still open.
  // Calling it when nothing was opened is harmless.
  void discard() {
    file_.close();
    QFile::remove(file_.fileName());
  }

  QString digest() { return sha_.hex(); }

 private:
  // Hashes, writes and then counts the same bytes, so the meter's count covers only what was
  // written in full. It lags behind arrived_ by whatever is still in pending_.
  void take_chunk(qint64 size) {
    sha_.add(pending_.constData(), size);
    if (file_.write(pending_.constData(), size) != size) throw UpdateError(file_.errorString());
    pending_.remove(0, size);
    if (meter_.add_chunk(size, monotonic_seconds())) report_(DownloadStage::Downloading);
  }

  QFile file_;
  qint64 expected_size_;
  DownloadMeter& meter_;
  const std::function<void(DownloadStage)>& report_;
  qint64 arrived_ = 0;
  QByteArray pending_;
  Sha256 sha_;
};

}  // namespace

QString updates_dir() { return QDir(config::local_data_dir()).filePath(QStringLiteral("updates")); }

// ---- Check --------------------------------------------------------------------------------------

std::optional<UpdateInfo> fetch_available_update(double timeout_seconds, const UpdateAccess& access) {
  // Trailing slashes are cut so that the joined address has exactly one "/" before "v1".
  QString base = backend::api_url();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  HttpRequest request;
  request.url = QUrl(base + QStringLiteral("/v1/client/update"));
  request.headers = {{"Accept", "application/json"}, {"User-Agent", user_agent()}};
  request.timeout_seconds = timeout_seconds;
  request.ca_certificates = authorities(access);
  request.max_body_bytes = static_cast<qint64>(data::MAX_JSON_ANSWER_BYTES);

  const HttpOutcome outcome = backend::perform_exchange(request);
  if (const auto* failure = std::get_if<HttpFailure>(&outcome)) throw UpdateError(failure_text(*failure));
  const HttpAnswer& answer = std::get<HttpAnswer>(outcome);
  if (answer.status >= 400) throw UpdateError(status_text(answer.status));
  // A body above max_body_bytes is marked in the answer instead of being reported as an
  // HttpFailure, so it needs its own test before the text is decoded.
  if (answer.body_over_limit) throw UpdateError(QString::fromUtf8(backend::BROKEN_ANSWER_MESSAGE));

  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8(answer.body);
  // The error state is meaningful only after the conversion above has run. Invalid bytes are
  // refused here, before the text reaches the JSON parser.
  if (utf8.hasError()) throw UpdateError(QString::fromUtf8(backend::BROKEN_ANSWER_MESSAGE));
  // Too deep a manifest counts as broken before anything copies or writes it.
  const Manifest manifest = data::parse_bounded_json<Manifest>(text.toStdString());
  if (manifest.is_discarded()) throw UpdateError(QString::fromUtf8(backend::BROKEN_ANSWER_MESSAGE));

  const QString key = access.public_key_b64.isEmpty() ? UPDATE_PUBLIC_KEY_B64() : access.public_key_b64;
  // A manifest that is unsigned, not newer or has unacceptable fields gives no value, not an
  // exception; the caller cannot tell these cases apart.
  return update_offer(manifest, key);
}

// ---- Download -----------------------------------------------------------------------------------

VerifiedInstaller download_verified_update(const UpdateInfo& update_info, double timeout_seconds,
                                           const ProgressCallback& progress, const UpdateAccess& access) {
  const QString version = update_info.available_version.trimmed();
  const QString expected_digest = update_info.sha256.trimmed().toLower();
  const qint64 expected_size = update_info.size;
  // Also protects the file names below: a version that passes version_tuple holds only digits and
  // dots, so it cannot add a folder to the path.
  if (version_tuple(version).empty() || !is_digest_text(expected_digest)) throw UpdateError(BROKEN_INFO_MESSAGE);

  const QDir folder(updates_dir());
  if (!QDir().mkpath(folder.path())) throw UpdateError(QStringLiteral("Не удалось создать папку для обновления"));
  const QString partial_path = folder.absoluteFilePath(QStringLiteral(".Velkano_Setup_%1.part").arg(version));
  const QString installer_path = folder.absoluteFilePath(QStringLiteral("Velkano_Setup_%1.exe").arg(version));
  // Clears what an interrupted earlier download of the same version may have left.
  QFile::remove(partial_path);

  DownloadMeter meter(expected_size, monotonic_seconds());
  // The callback may be empty. The time is read at each call, so the elapsed seconds belong to the
  // moment of the report.
  const std::function<void(DownloadStage)> report = [&](DownloadStage stage) {
    if (progress) progress(meter.report(stage, monotonic_seconds()));
  };

  // Declared outside the try block so that the handler can still close and delete the partial
  // file.
  InstallerWriter writer(partial_path, expected_size, meter, report);
  try {
    report(DownloadStage::Connecting);
    HttpRequest request;
    request.url = QUrl(update_info.download_url.trimmed());
    request.headers = {{"User-Agent", user_agent()}};
    request.timeout_seconds = timeout_seconds;
    request.ca_certificates = authorities(access);
    // The installer may lie on another host than the manifest; it is kept only when its size
    // and signed digest match, and the request carries nothing of this computer.
    request.redirects = backend::RedirectRule::AnyOrigin;
    const HttpOutcome outcome = backend::perform_exchange(request, &writer);
    if (const auto* failure = std::get_if<HttpFailure>(&outcome)) throw UpdateError(failure_text(*failure));
    writer.finish();

    report(DownloadStage::Verifying);
    // Finish must have run, or the last short chunk would be missing from both values. Too many
    // bytes already stopped the download in piece; this size test catches an answer that ended
    // early.
    if (meter.received() != expected_size || writer.digest() != expected_digest) throw UpdateError(INTEGRITY_MESSAGE);
    if (!starts_with_mz(partial_path)) throw UpdateError(NOT_INSTALLER_MESSAGE);
    // QFile::rename does not overwrite, so an installer left from an earlier download of this
    // version has to go first.
    QFile::remove(installer_path);
    if (!QFile::rename(partial_path, installer_path)) {
      throw UpdateError(QStringLiteral("Не удалось сохранить установщик обновления"));
    }
    report(DownloadStage::Ready);
  } catch (...) {
    writer.discard();
    throw;
  }
  // Carries the normalized digest and the size, which launch_verified_update compares with the
  // file again.
  return VerifiedInstaller{installer_path, expected_digest, expected_size};
}

// ---- Launch -------------------------------------------------------------------------------------

void launch_verified_update(const VerifiedInstaller& installer) {
  launch_verified_update(installer, platform::system_installer_launcher());
}

void launch_verified_update(const VerifiedInstaller& installer, platform::InstallerLauncher& launcher) {
  const QString path = QFileInfo(installer.path).absoluteFilePath();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() != installer.size) throw UpdateError(INTEGRITY_MESSAGE);
  Sha256 sha;
  // Peek leaves the read position at the start, so the loop below still hashes these two bytes.
  const QByteArray head = file.peek(2);
  while (!file.atEnd()) {
    const QByteArray chunk = file.read(DOWNLOAD_CHUNK_BYTES);
    // An empty read before the end is a read error; without this exit the loop would never finish.
    if (chunk.isEmpty()) throw UpdateError(INTEGRITY_MESSAGE);
    sha.add(chunk.constData(), chunk.size());
  }
  // Closed before the launch, so this handle cannot get in the way of the installer being opened.
  file.close();
  if (sha.hex() != installer.sha256.toLower() || head != "MZ") throw UpdateError(INTEGRITY_MESSAGE);

  std::string error;
  if (!launcher.open_installer(QDir::toNativeSeparators(path).toStdString(), error)) {
    throw UpdateError(QString::fromStdString(error));
  }
}

// ---- Meter --------------------------------------------------------------------------------------

DownloadMeter::DownloadMeter(qint64 total, double start_seconds)
    : total_(total), start_(start_seconds), sample_time_(start_seconds) {}

// Bytes that arrive between samples are carried into the next one. With a start at 0 s, 262144
// bytes at 0.05 s return false; the same again at 0.10 s gives 524288 / 0.1 = 5242880 bytes per
// second.
bool DownloadMeter::add_chunk(qint64 bytes, double now_seconds) {
  received_ += bytes;
  if (now_seconds - sample_time_ < 0.08 && received_ != total_) return false;
  // The floor of 1 ms avoids a division by zero when the last chunk arrives at the time of the
  // previous sample.
  const double seconds = std::max(now_seconds - sample_time_, 0.001);
  const double sample = static_cast<double>(received_ - sample_received_) / seconds;
  // The first sample is taken as it is; later ones are blended in to calm the display. A speed of
  // 1000 and a sample of 2000 give 720 + 560 = 1280.
  speed_ = speed_ == 0.0 ? sample : 0.72 * speed_ + 0.28 * sample;
  sample_time_ = now_seconds;
  sample_received_ = received_;
  return true;
}

DownloadProgress DownloadMeter::report(DownloadStage stage, double now_seconds) const {
  DownloadProgress p;
  p.stage = stage;
  p.received = received_;
  p.total = total_;
  p.percent = total_ > 0 ? static_cast<double>(received_) * 100.0 / static_cast<double>(total_) : 0.0;
  p.speed = speed_;
  p.elapsed = now_seconds - start_;
  // With 250000 of 1000000 bytes at 50000 per second this gives 15 seconds, next to 25 percent.
  if (speed_ > 0.0) p.remaining_seconds = static_cast<double>(total_ - received_) / speed_;
  return p;
}

}  // namespace velkano::update_check
