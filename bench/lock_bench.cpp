// The lock's PIN check: one verification through the PIN store beside a bare PKCS5_PBKDF2_HMAC
// call of the same 310000 iterations, and the longest gap of the interface thread's loop while
// the check runs as the lock runs it (on the global pool, the loading veil animating) beside the
// same loop with the veil alone for the same time.
#include "app/features/security/lock_frame.h"
#include "app/features/security/password_store.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "bench/bench_report.h"

#include <openssl/evp.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <optional>

using namespace velkano;

namespace {

// Sixteen bytes, the salt length that the bare PBKDF2 call below passes as a literal; the two must
// change together.
const QByteArray kSalt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

// The digest is derived once, outside the timed lambdas, so the first figure covers verification
// alone.
void bench_verification() {
  const std::optional<QByteArray> digest =
      security::PasswordStore::derive("2580", kSalt, security::PasswordStore::ITERATIONS);
  const security::VerificationPayload payload{kSalt, digest.value_or(QByteArray()),
                                              security::PasswordStore::ITERATIONS};
  bool all_matched = true;
  // The call stands left of && so that it runs in each repeat; with the operands swapped, one
  // mismatch would short-circuit the later ones and time nothing.
  const double ours = bench::median_ms(
      [&] { all_matched = security::PasswordStore::verify_payload(QStringLiteral("2580"), payload) && all_matched; },
      5);
  unsigned char out[32];
  const double bare = bench::median_ms(
      [&] {
        // 4 is the length of the PIN text and 16 that of the salt; the 32 bytes of output are one
        // SHA-256 block, so the iterations run once.
        PKCS5_PBKDF2_HMAC("2580", 4, reinterpret_cast<const unsigned char*>(kSalt.constData()), 16,
                          security::PasswordStore::ITERATIONS, EVP_sha256(), sizeof out, out);
      },
      5);
  if (!all_matched) std::fprintf(stderr, "lock bench: the PIN did not verify\n");
  bench::print({"PIN check: one verification (310000 iterations)", ours, "bare PKCS5_PBKDF2_HMAC", bare});
}

// The longest gap between ticks of a 1 ms precise timer until `done` holds.
double longest_gap_until(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  // Taken before the loop starts, so the wait for the first tick counts as a gap too.
  qint64 last = clock.nsecsElapsed();
  qint64 longest = 0;
  QEventLoop loop;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  // A blocked thread delivers its tick late: ticks at 5 ms and 17 ms give a gap of 12 ms. The gap
  // is recorded before `done` is asked, so the last one is included.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
    if (done()) loop.quit();
  });
  tick.start();
  loop.exec();
  return static_cast<double>(longest) / 1e6;
}

void bench_stall() {
  QWidget card;
  card.resize(440, 520);
  card.show();
  ui::MaterialLoadingOverlay veil(&card);
  const std::optional<QByteArray> digest =
      security::PasswordStore::derive("2580", kSalt, security::PasswordStore::ITERATIONS);
  const security::VerificationPayload payload{kSalt, digest.value_or(QByteArray()),
                                              security::PasswordStore::ITERATIONS};

  double ours = 0;
  double reference = 0;
  for (int run = 0; run < 3; ++run) {
    veil.show_loading(true);
    QElapsedTimer check_time;
    check_time.start();
    bool reported = false;
    auto task = std::make_shared<security::AuthTask>(
        [payload]() -> std::any { return security::PasswordStore::verify_payload(QStringLiteral("2580"), payload); });
    // Connected before the start so that the result can't be missed. With `card` as context, a
    // signal from a pool thread is queued to the interface thread, so `reported` needs no atomic.
    QObject::connect(task->task_signals(), &security::AuthSignals::finished, &card,
                     [&reported](const std::any&, const std::exception_ptr&) { reported = true; });
    runtime::start_page_task(task);
    // The wait ends only once `reported` is set, so the slot's reference to this local stays
    // valid; the worst of three runs is kept.
    ours = std::max(ours, longest_gap_until([&] { return reported; }));
    const qint64 spent = check_time.elapsed();
    veil.stop_immediately();

    veil.show_loading(true);
    QElapsedTimer idle;
    idle.start();
    // Lasts as long as the check just took, since a longer wait has more chances of a long gap.
    reference = std::max(reference, longest_gap_until([&] { return idle.elapsed() >= spent; }));
    veil.stop_immediately();
  }
  bench::print({"PIN check: longest interface-thread gap while it runs", ours, "the veil alone, same time", reference});
}

}  // namespace

int main(int argc, char** argv) {
  // Must precede QApplication, which reads the platform when constructed; a value already set is
  // kept.
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  bench_verification();
  bench_stall();
  return 0;
}
