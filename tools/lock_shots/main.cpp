// Screenshots of the application lock over a dimmed stand-in for the main window, dark and light:
//   lock_shots DIR   writes DIR/lock-<state>-<theme>.png
// States: the first-run phone page and PIN set-up page, the login page, the recovery phone page,
// the code page and an in-card message. Runs with a private home, so no settings of the developer
// are read or written. Needs a display with a compositor.
#include "app/config/config.h"
#include "app/features/security/lock_dialog.h"
#include "app/features/security/password_store.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "tools/shot_support.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

using shots::shoot;
using shots::wait_ms;

using velkano::security::AppLockDialog;

// Runs the lock and, while it is open, each step in turn after a pause long enough for its motion.
int run_lock(AppLockDialog& lock, std::vector<std::function<void()>> steps) {
  auto remaining = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
  auto next = std::make_shared<std::function<void()>>();
  *next = [&lock, remaining, next] {
    if (remaining->empty()) {
      lock.reject();
      return;
    }
    std::function<void()> step = remaining->front();
    remaining->erase(remaining->begin());
    QTimer::singleShot(800, &lock, [step, next] {
      step();
      (*next)();
    });
  };
  QTimer::singleShot(0, &lock, [next] { (*next)(); });
  const int result = lock.exec();
  *next = nullptr;  // the steps hold the chain: break it
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lock_shots DIR\n");
    return 2;
  }
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
  QApplication app(argc, argv);
  velkano::ui::install_material_typography(&app);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(out.path());
  velkano::SettingsStore& store = velkano::config::settings();

  bool ok = true;
  for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
    velkano::config::set_current_theme(theme);
    velkano::ui::apply_text_selection_palette(&app, theme);
    for (const char* k : {"app_lock_salt", "app_lock_hash", "app_lock_iterations", "app_lock_credential_type",
                          "app_lock_recovery_phone", "wb_reviews_phone"}) {
      store.remove(QString::fromLatin1(k));
    }

    QWidget window;
    window.setObjectName(QStringLiteral("MainContainer"));
    window.setWindowTitle(QStringLiteral("lock"));
    window.setStyleSheet(velkano::ui::get_app_stylesheet(theme));
    window.setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("Склад"), &window);
    label->setObjectName(QStringLiteral("title_label"));
    layout->addWidget(label, 0, Qt::AlignTop | Qt::AlignLeft);
    window.resize(1000, 700);
    window.move(40, 40);
    window.show();
    wait_ms(400);

    {  // First run: the phone page, then the set-up page.
      AppLockDialog lock(&window);
      run_lock(lock, {[&] { ok &= shoot(window, out, QStringLiteral("lock-onboarding-phone-") + theme); },
                      [&] { lock.stack()->setCurrentIndex(AppLockDialog::SetupPage); },
                      [&] { ok &= shoot(window, out, QStringLiteral("lock-setup-") + theme); }});
    }
    velkano::security::PasswordStore::set_password(QStringLiteral("2580"));
    store.setValue(QString::fromLatin1(velkano::reviews::WB_RECOVERY_PHONE_KEY), QStringLiteral("79995554433"));
    store.sync();
    {  // Entry, a message, recovery and the code page.
      AppLockDialog lock(&window);
      run_lock(lock, {[&] { ok &= shoot(window, out, QStringLiteral("lock-login-") + theme); },
                      [&] { QTimer::singleShot(0, &lock, [&lock] { lock._login(); }); },
                      [&] {
                        ok &= shoot(window, out, QStringLiteral("lock-message-") + theme);
                        if (auto* m = lock.open_message()) m->close_animated();
                      },
                      [&] { lock._begin_recovery(); },
                      [&] { ok &= shoot(window, out, QStringLiteral("lock-recovery-") + theme); },
                      [&] { lock.stack()->setCurrentIndex(AppLockDialog::CodePage); },
                      [&] { ok &= shoot(window, out, QStringLiteral("lock-code-") + theme); }});
    }
  }
  return ok ? 0 : 1;
}
