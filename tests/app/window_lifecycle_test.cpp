#include "app/config/config.h"
#include "app/features/printing/cell_print.h"
#include "app/features/reviews/reviews_page.h"
#include "app/services/background/in_process_pool.h"
#include "app/services/background/process_pool.h"
#include "app/services/background/work_functions.h"
#include "app/shell/main_window.h"
#include "app/ui/widgets/feedback/toast.h"
#include "tests/support/https_test_server.h"
#include "tests/support/pool_test_support.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <atomic>

namespace velkano::shell {
namespace {

using test_support::wait_until;

std::unique_ptr<background::WorkerPool> in_process_pool() {
  return std::make_unique<background::InProcessWorkerPool>(1);
}

// A shown window whose runtime services start with the test's seams: a tray when `with_tray`,
// and a quit that is only counted.
struct LifecycleWindow : ::testing::Test {
  void open(bool with_tray, WorkerPoolFactory factory = in_process_pool) {
    config::set_current_theme(QStringLiteral("dark"));
    window = std::make_unique<MaterialDesignApp>(true, std::move(factory));
    RuntimeSeams seams;
    seams.tray_available = [with_tray] { return with_tray; };
    seams.quit = [this] { ++quits; };
    // Nothing answers there: the update check fails at once and stays silent.
    test_support::set_env("VLK_SERVER_URL",
                          QStringLiteral("https://127.0.0.1:%1").arg(test_support::unused_loopback_port()));
    window->set_runtime_seams(std::move(seams));
    window->set_skip_next_startup_fade(true);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activate_runtime_services();
  }
  void TearDown() override {
    if (window) window->_shutdown_background_services();
    config::set_current_theme(QStringLiteral("dark"));
  }

  std::unique_ptr<MaterialDesignApp> window;
  int quits = 0;
};

// ---- Theme switch -------------------------------------------------------------------------------

TEST_F(LifecycleWindow, OneThemeSwitchAtATimeFadesOutSwitchesStoresAndFadesIn) {
  open(false);
  struct Step {
    const char* to;
    const char* notice;
  };
  for (const Step step : {Step{"light", "Тема изменена на светлую"}, Step{"dark", "Тема изменена на тёмную"}}) {
    SCOPED_TRACE(step.to);
    const QString before = config::CURRENT_THEME();
    window->toggle_theme();
    ASSERT_TRUE(window->theme_state().switching);
    const QVariantAnimation* fade_out = window->theme_state().fade_out;
    ASSERT_NE(fade_out, nullptr);
    EXPECT_EQ(fade_out->duration(), 250);
    EXPECT_EQ(fade_out->easingCurve().type(), QEasingCurve::InQuart);
    window->toggle_theme();  // ignored during the fade-out
    EXPECT_EQ(window->theme_state().fade_out, fade_out);
    EXPECT_EQ(config::CURRENT_THEME(), before) << "nothing switches before the window is faded out";

    ASSERT_TRUE(wait_until([&] { return config::CURRENT_THEME() != before; }, 30000));
    EXPECT_EQ(config::CURRENT_THEME(), QLatin1String(step.to));
    EXPECT_EQ(config::settings().value_string(QString::fromLatin1(config::THEME_SETTINGS_KEY), {}),
              QLatin1String(step.to));
    if (window->theme_state().switching) {
      window->toggle_theme();  // ignored during the fade-in
      EXPECT_EQ(config::CURRENT_THEME(), QLatin1String(step.to));
    }
    ASSERT_TRUE(wait_until([&] { return !window->theme_state().switching; }, 30000));
    const QVariantAnimation* fade_in = window->theme_state().fade_in;
    ASSERT_NE(fade_in, nullptr);
    EXPECT_EQ(fade_in->duration(), 350);
    EXPECT_EQ(fade_in->easingCurve().type(), QEasingCurve::OutQuart);
    EXPECT_EQ(config::CURRENT_THEME(), QLatin1String(step.to)) << "the presses during the fades changed nothing";
    EXPECT_EQ(window->windowOpacity(), 1.0);
    EXPECT_EQ(window->toast()->label()->text(), QString::fromUtf8(step.notice));
  }
}

}  // namespace
}  // namespace velkano::shell
