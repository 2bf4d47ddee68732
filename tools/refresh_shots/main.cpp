// Screenshots of the main window after a refresh that failed, dark and light:
//   refresh_shots DIR   writes DIR/refresh-<section>-failed-<theme>.png and
//                       DIR/switch-code-refused-<theme>.png, DIR/switch-code-refused-alert-<theme>.png
// The sections: "Печать ячеек" (its card says that nothing prints), "Статистика" and "Аналитика"
// over a live file that went away, "Отзывы" with a maker's server (a local one on loopback) that
// refuses the list. Last, the employee switch
// dialog after the server refused a code: with its alert, and after "Понятно". Runs with a
// private home. Needs a display with a compositor.
#include "app/config/config.h"
#include "app/features/printing/cell_autoprint.h"
#include "app/features/printing/cell_print.h"
#include "app/features/reviews/account_switch_dialog.h"
#include "app/features/reviews/reviews_page.h"
#include "app/integrations/backend/client.h"
#include "app/integrations/backend/server_access.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/services/background/in_process_pool.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/views/account_fab.h"
#include "app/ui/widgets/views/bottom_nav.h"
#include "tests/support/fixture_db.h"
#include "tests/support/https_test_server.h"
#include "tools/shot_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

using shots::wait_for;
using shots::wait_ms;

// The window with its shadow.
constexpr int kShotMargin = 20;
using shots::shoot;

using velkano::shell::MaterialDesignApp;
using velkano::test_support::ScriptedAnswer;

void write_live_file(const QString& path) {
  QFile::remove(path);
  velkano::test_support::FixtureDb db(path);
  velkano::test_support::FixtureScale scale;
  scale.clients = 4;
  scale.issued = 20;
  db.populate(scale, 11);
}

bool settled(const MaterialDesignApp& window) {
  return !window.stage_loading_overlay()->isVisible() && window.navigation().stage_reveal_animation == nullptr;
}

// Opens `section`, makes its next load fail, presses refresh and shoots once the notice shows.
bool shoot_failed_refresh(MaterialDesignApp& window, const char* section, const std::function<void()>& break_it,
                          const QDir& out, const QString& name) {
  window.frame().bottom_nav->select(QString::fromLatin1(section));
  window.handle_nav_action(QString::fromLatin1(section));
  wait_for([&] { return settled(window); });
  wait_ms(500);
  break_it();
  window.request_refresh();
  const bool told = wait_for([&] {
    return settled(window) && window.toast()->isVisible() &&
           window.toast()->label()->text() == QStringLiteral("Не удалось открыть данные");
  });
  wait_ms(350);  // the notice has faded in
  return told && shoot(window, out, name, kShotMargin);
}

// Steps run from the event loop while dialogs run their own loops: each step acts once its
// condition holds and at least `pause_ms` have passed since the step before (for motions to end).
class Steps final : public QObject {
 public:
  struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
    int pause_ms = 400;
  };
  explicit Steps(std::vector<Step> steps) : steps_(std::move(steps)) {
    since_.start();
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start();
  }
  bool done() const { return next_ == steps_.size(); }

 private:
  void tick() {
    if (done() || since_.elapsed() < steps_[next_].pause_ms || !steps_[next_].ready()) return;
    const std::size_t current = next_++;
    steps_[current].act();
    since_.restart();
  }
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QElapsedTimer since_;
  QTimer timer_;
};

velkano::reviews::WBAccountSwitchDialog* open_switch_dialog() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* d = qobject_cast<velkano::reviews::WBAccountSwitchDialog*>(top); d && d->isVisible()) return d;
  }
  return nullptr;
}

velkano::ui::ErrorDialog* open_alert() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* a = qobject_cast<velkano::ui::ErrorDialog*>(top); a && a->isVisible() && !a->is_closing()) return a;
  }
  return nullptr;
}

// The employee switch over the window: a code sent, typed, refused; shot with the alert and
// after it was acknowledged.
bool shoot_refused_code(MaterialDesignApp& window, const QDir& out, const QString& theme) {
  using velkano::reviews::WBAccountSwitchDialog;
  bool ok = true;
  const auto d = [] { return open_switch_dialog(); };
  Steps steps({
      {[&] { return d() && !d()->loading_content(); },
       [&] { QTest::mouseClick(d()->overview_primary(), Qt::LeftButton); }},
      {[&] { return d() && d()->current_page() == WBAccountSwitchDialog::PhonePage; },
       [&] {
         QTest::keyClicks(d()->phone_input(), QStringLiteral("+79990000002"));
         QTest::keyClick(d()->phone_input(), Qt::Key_Return);
       }},
      {[&] { return d() && d()->current_page() == WBAccountSwitchDialog::CodePage && !d()->busy(); },
       [&] {
         QTest::keyClicks(d()->code_input(), QStringLiteral("1111"));
         QTest::keyClick(d()->code_input(), Qt::Key_Return);
       }},
      {[] { return open_alert() != nullptr; },
       [&] { ok &= shoot(window, out, QStringLiteral("switch-code-refused-alert-") + theme, kShotMargin); }, 600},
      {[] { return true; }, [] { open_alert()->done(QDialog::Accepted); }, 0},
      {[&] { return open_alert() == nullptr && d() && d()->code_input()->hasFocus(); },
       [&] { ok &= shoot(window, out, QStringLiteral("switch-code-refused-") + theme, kShotMargin); }, 600},
      {[&] { return d() != nullptr; }, [&] { d()->close_animated(); }, 0},
  });
  QTest::mouseClick(window.frame().account_fab, Qt::LeftButton);
  wait_for([&] { return steps.done() && open_switch_dialog() == nullptr; }, 60000);
  return ok && steps.done();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: refresh_shots DIR\n");
    return 2;
  }
  QTemporaryDir folder;
  const QString db_path = folder.filePath(QStringLiteral("wb_dudov_db.sqlite"));
  write_live_file(db_path);
  qputenv(velkano::config::DB_PATH_ENV, db_path.toUtf8());
  qputenv("HOME", folder.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (folder.path() + QStringLiteral("/.config")).toUtf8());
  QApplication app(argc, argv);
  velkano::ui::install_material_typography(&app);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(out.path());

  velkano::test_support::HttpsTestServer server;
  qputenv(velkano::backend::SERVER_URL_ENV, server.base_url().toUtf8());
  velkano::backend::set_process_server_access(velkano::backend::ServerAccess{
      server.trusted(), [] {
        return std::optional<velkano::data::PickpointInfo>(velkano::data::PickpointInfo{42, nullptr, "ПВЗ"});
      }});
  server.answer("/v1/reviews/list", ScriptedAnswer::json(503, R"({"detail":"WB недоступен"})"));
  server.answer("/v1/reviews/send-code", ScriptedAnswer::json(200, R"({"token":"ch-1","phone":"79990000002"})"));
  server.answer("/v1/reviews/confirm-code", ScriptedAnswer::json(400, R"({"detail":"Неверный код подтверждения"})"));
  velkano::config::reset_for_testing();
  velkano::reviews::save_wb_session(QStringLiteral("sess-demo"), {}, QStringLiteral("79990000001"));

  bool ok = true;
  for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
    velkano::config::set_current_theme(theme);
    velkano::ui::apply_text_selection_palette(&app, theme);
    MaterialDesignApp window(false, [] { return std::make_unique<velkano::background::InProcessWorkerPool>(1); });
    window.mark_session_unlocked();
    window.move(40, 40);
    window.show();
    wait_for([&] {
      return window.navigation().current_action == QLatin1String(velkano::shell::ACTION_CELL_PRINT) && settled(window);
    });
    wait_ms(800);
    const auto remove_file = [&] { QFile::remove(db_path); };
    // The cell page reads the live file by itself: its card says that nothing prints once every
    // read has failed for the bound.
    const auto cells_unreadable = [&] {
      remove_file();
      wait_for([&] { return window.pages().cell_print_page->engine()->live_data_unreadable(); }, 60000);
    };
    ok &= shoot_failed_refresh(window, velkano::shell::ACTION_CELL_PRINT, cells_unreadable, out,
                               QStringLiteral("refresh-cells-failed-") + theme);
    write_live_file(db_path);
    ok &= shoot_failed_refresh(window, velkano::shell::ACTION_PVZ_STATS, remove_file, out,
                               QStringLiteral("refresh-statistics-failed-") + theme);
    write_live_file(db_path);
    ok &= shoot_failed_refresh(window, velkano::shell::ACTION_DELIVERY_ANALYTICS, remove_file, out,
                               QStringLiteral("refresh-analytics-failed-") + theme);
    write_live_file(db_path);
    ok &= shoot_failed_refresh(
        window, velkano::shell::ACTION_REVIEWS, [] {}, out, QStringLiteral("refresh-reviews-failed-") + theme);
    ok &= shoot_refused_code(window, out, theme);
    window.close();
  }
  return ok ? 0 : 1;
}
