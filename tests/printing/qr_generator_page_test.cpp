// The QR generator page against the local stand-in of the maker's server: the debounce, one call
// per kind at a time with the newest value waiting, the image cache (client codes per day), the
// server's failures and oversized pictures, copying, printing through the worker with its
// toasts, and a print ended at shutdown.
#include "app/config/config.h"
#include "app/features/printing/print_loader.h"
#include "app/features/printing/qr_generator_page.h"
#include "app/integrations/backend/client.h"
#include "app/integrations/backend/codes.h"
#include "app/services/isolated_print.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "tests/printing/recorded_print_job.h"
#include "tests/printing/settings_test_support.h"
#include "tests/support/cups_server.h"
#include "tests/support/fake_windows.h"
#include "tests/support/https_test_server.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>

namespace velkano::printing {
namespace {

using namespace std::chrono_literals;
using Kind = QrGeneratorPage::Kind;
using test_support::HttpsTestServer;
using test_support::ScriptedAnswer;
using test_support::wait_until;

// Used both to script the server's answers and to count the requests that reached it.
constexpr char GENERATE[] = "/v1/codes/generate";

// EPERM would mean that the process exists, so ESRCH is required. A child that was killed but not
// yet reaped still counts as present, which is why the shutdown test polls this.
bool process_gone(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// PNG keeps colours exactly, so a test can compare pixels of the shown code with the colour given
// here.
QByteArray png_of(QSize size, QRgb colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

ScriptedAnswer code_answer(QSize size, QRgb colour, const QByteArray& message = {}, int delay_ms = 0) {
  // The body is joined as text with no escaping, so a message must not contain quotes or
  // backslashes. A delay keeps the call running long enough for a test to type in the meantime.
  ScriptedAnswer answer = ScriptedAnswer::json(200, R"({"encoded":"VLK","message":")" + message + R"(","image_png":")" +
                                                        png_of(size, colour).toBase64() + R"("})");
  answer.delay_ms = delay_ms;
  return answer;
}

// The page talks to a local HTTPS server through the real client. Members are destroyed in reverse
// order, so the window, with the page inside it, goes before the server it calls.
struct QrPageTest : ::testing::Test {
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    qunsetenv("VELKANO_FAKE_PRINT_WORKER");
    // The address and the access data have to be in place before a page makes its first call, so
    // they are set here and not in make_page().
    test_support::set_env(backend::SERVER_URL_ENV, server.base_url());
    backend::set_process_server_access(
        backend::ServerAccess{server.trusted(), [] {
                                return std::optional<data::PickpointInfo>(data::PickpointInfo{42, nullptr, "ПВЗ"});
                              }});
    toast = new ui::MinimalToast(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  void TearDown() override {
    // The page is stopped first, so that it starts no new work while the pool is drained. It is
    // null when a test made no page.
    if (page) page->shutdown();
    // Gives tasks still on the global pool up to 30 seconds to end before the fixture's members
    // are destroyed.
    QThreadPool::globalInstance()->waitForDone(30000);
  }

  QrGeneratorPage* make_page(QrGeneratorPageOptions options = {}) {
    page = new QrGeneratorPage(&window, std::move(options));
    // Changing the parent hides a widget, so show() has to come after this.
    page->setParent(window.central_widget());
    // 1232 is also the widest case of the box size test below, where the code box is 220 x 279.
    page->setGeometry(0, 0, 1232, 620);
    page->show();
    return page;
  }

  // Types the text as a user would, key by key.
  void type(Kind kind, const QString& text) { QTest::keyClicks(page->panel(kind).input, text); }

  bool shows_code(Kind kind) const { return !page->panel(kind).qr_label->pixmap().isNull(); }
  QString status(Kind kind) const {
    // A hidden label counts as an empty status even if it still holds an old text, so a test sees
    // what the user sees.
    const QLabel* label = page->panel(kind).status_label;
    return label->isVisibleTo(page) ? label->text() : QString();
  }
  // Bodies come in the order the requests arrived, which lets a test look at the first, second or
  // last one.
  std::vector<QByteArray> bodies() const {
    std::vector<QByteArray> out;
    for (const auto& request : server.requests_to(GENERATE)) out.push_back(request.body);
    return out;
  }
  // The label keeps its text after a toast, so a test clears it before an action whose toast it
  // waits for.
  QString toast_text() const { return toast->label()->text(); }

  HttpsTestServer server;
  test_support::FakeMainWindow window;
  ui::MinimalToast* toast = nullptr;
  // Owned by the window's central widget, not by the fixture. A test that deletes the page has to
  // reset this to null, or TearDown would call shutdown() on a dead object.
  QrGeneratorPage* page = nullptr;
};

TEST_F(QrPageTest, TypingWithinTheDebounceAsksTheServerOnceForTheLastValue) {
  server.answer(GENERATE, code_answer({40, 40}, qRgb(0, 0, 0)));
  make_page();
  const std::vector<std::pair<Kind, QByteArray>> kinds = {
      {Kind::shk, R"({"kind":"shk","value":"1234","hashes":[]})"},
      {Kind::bt, R"({"kind":"bt","value":"1234","hashes":[]})"},
      {Kind::client, R"({"kind":"client","value":"1234","hashes":[]})"},
  };
  // Counts one request for each kind. Four keys are typed each time, so without the debounce "1",
  // "12" and "123" could reach the server too and the exact count would fail.
  std::size_t asked = 0;
  for (const auto& [kind, body] : kinds) {
    SCOPED_TRACE(body.toStdString());
    type(kind, QStringLiteral("1234"));
    ASSERT_TRUE(wait_until([&] { return shows_code(kind); }, 30000));
    ++asked;
    ASSERT_EQ(bodies().size(), asked);
    EXPECT_EQ(bodies().back(), body);
    EXPECT_TRUE(page->panel(kind).print_btn->isVisibleTo(page));
    EXPECT_TRUE(page->panel(kind).copy_btn->isVisibleTo(page));
    EXPECT_EQ(status(kind), QString());
    // The code box fades in to full opacity.
    EXPECT_TRUE(wait_until([&] { return page->panel(kind).opacity->opacity() == 1.0; }, 30000));
  }
}

TEST_F(QrPageTest, AValueAnsweredBeforeIsShownFromTheCacheAndClientCodesOnlyForTheDay) {
  server.answer(GENERATE, code_answer({40, 40}, qRgb(0, 0, 0), "Код для выдачи"));
  QDate today(2026, 3, 14);
  // The page asks this function for the date, and the lambda holds a reference, so changing today
  // below moves the page to the next day without a new page.
  make_page({{}, [&today] { return today; }, {}});

  type(Kind::shk, QStringLiteral("555"));
  ASSERT_TRUE(wait_until([&] { return shows_code(Kind::shk); }, 30000));
  EXPECT_EQ(status(Kind::shk), QStringLiteral("Код для выдачи"));
  page->panel(Kind::shk).input->clear();  // an emptied SHK input clears its panel at once
  EXPECT_FALSE(shows_code(Kind::shk));
  EXPECT_FALSE(page->panel(Kind::shk).print_btn->isVisibleTo(page));
  type(Kind::shk, QStringLiteral("555"));
  ASSERT_TRUE(wait_until([&] { return shows_code(Kind::shk); }, 30000));
  // Still one request: the second 555 came from the cache, and its message was kept together with
  // the picture.
  EXPECT_EQ(bodies().size(), 1u);
  EXPECT_EQ(status(Kind::shk), QStringLiteral("Код для выдачи"));

  type(Kind::client, QStringLiteral("77"));
  ASSERT_TRUE(wait_until([&] { return shows_code(Kind::client); }, 30000));
  EXPECT_EQ(bodies().size(), 2u);
  page->panel(Kind::client).input->clear();
  // The client panel is given time to clear, unlike the SHK panel above, which is checked at once.
  ASSERT_TRUE(wait_until([&] { return !shows_code(Kind::client); }, 30000));
  type(Kind::client, QStringLiteral("77"));
  ASSERT_TRUE(wait_until([&] { return shows_code(Kind::client); }, 30000));
  EXPECT_EQ(bodies().size(), 2u);

  // The date is part of a client code's key, so the same 77 is no longer found and a third request
  // goes out. The entry of the day before stays in the cache beside the new one.
  today = today.addDays(1);
  page->panel(Kind::client).input->clear();
  ASSERT_TRUE(wait_until([&] { return !shows_code(Kind::client); }, 30000));
  type(Kind::client, QStringLiteral("77"));
  ASSERT_TRUE(wait_until([&] { return bodies().size() == 3u && shows_code(Kind::client); }, 30000));
  EXPECT_TRUE(page->image_cached(QStringLiteral("client|77|2026-03-14")));
  EXPECT_TRUE(page->image_cached(QStringLiteral("client|77|2026-03-15")));
}

TEST_F(QrPageTest, ANewValueWaitsForTheRunningCallAndTheOlderAnswerOnlyFillsTheCache) {
  // The first answer is slow and red; the second one quick and blue.
  server.answer_in_turn(GENERATE,
                        {code_answer({30, 30}, qRgb(255, 0, 0), {}, 2500), code_answer({32, 32}, qRgb(0, 0, 255))});
  make_page();
  type(Kind::shk, QStringLiteral("123"));
  // Waiting for the request itself makes sure that "123" was sent and not merged into "1234" by
  // the debounce.
  ASSERT_TRUE(wait_until([&] { return bodies().size() == 1u; }, 30000));
  EXPECT_EQ(status(Kind::shk), QStringLiteral("Генерирую…"));
  type(Kind::shk, QStringLiteral("4"));
  // Lets the debounce of the new value run out. The value is then due, but it has to wait for the
  // running call.
  ASSERT_TRUE(test_support::run_timers_due_within(100));
  EXPECT_EQ(status(Kind::shk), QStringLiteral("Генерирую…"));
  EXPECT_EQ(bodies().size(), 1u);  // one call of a kind at a time

  ASSERT_TRUE(wait_until([&] { return shows_code(Kind::shk); }, 30000));
  ASSERT_EQ(bodies().size(), 2u);
  EXPECT_EQ(bodies()[1], QByteArray(R"({"kind":"shk","value":"1234","hashes":[]})"));
  // 32 x 32 belongs to the second answer. Had the older one been shown when it arrived, the wait
  // above would have ended on its 30 x 30 picture.
  EXPECT_EQ(page->panel(Kind::shk).last_image.size(), QSize(32, 32));
  EXPECT_TRUE(page->image_cached(QStringLiteral("shk|123")));

  // Back to "123": the cached red code at once, without a call.
  QTest::keyClick(page->panel(Kind::shk).input, Qt::Key_Backspace);
  // Return is followed by no wait, so the cached picture has to be set within the key press.
  QTest::keyClick(page->panel(Kind::shk).input, Qt::Key_Return);
  EXPECT_EQ(page->panel(Kind::shk).last_image.size(), QSize(30, 30));
  EXPECT_EQ(page->panel(Kind::shk).last_image.pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(bodies().size(), 2u);

  // Two kinds ask at the same time.
  server.answer(GENERATE, code_answer({20, 20}, qRgb(0, 0, 0), {}, 300));
  type(Kind::bt, QStringLiteral("12345"));
  type(Kind::client, QStringLiteral("12345"));
  // Two requests from before and one for each of the two kinds: a running call holds back values
  // of its own kind, not those of another.
  ASSERT_TRUE(wait_until([&] { return bodies().size() == 4u; }, 30000));
  ASSERT_TRUE(wait_until([&] { return shows_code(Kind::bt) && shows_code(Kind::client); }, 30000));
}

TEST_F(QrPageTest, AServerFailureShowsItsTextAndThePageStaysUsable) {
  make_page();
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    QString text;
  };
  const std::vector<Case> cases = {
      {"the server's own text", ScriptedAnswer::json(503, R"({"detail":"Генератор недоступен"})"),
       QStringLiteral("Генератор недоступен")},
      {"an answer that is no JSON", ScriptedAnswer::with_body(200, "text/html", "<html>"),
       QStringLiteral("Сервер вернул повреждённый ответ")},
      {"a picture that is no image", ScriptedAnswer::json(200, R"({"image_png":"aGVsbG8="})"),
       QStringLiteral("Сервер вернул повреждённое изображение кода")},
  };
  // Raised before each use, so the cases work with 11 and 12, 13 and 14, 15 and 16. A repeated
  // value could be answered from the cache and would not reach the scripted failure.
  int value = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A code shown first, so that the failure must clear it.
    server.answer(GENERATE, code_answer({40, 40}, qRgb(0, 0, 0)));
    page->panel(Kind::bt).input->setText(QString::number(++value));
    ASSERT_TRUE(wait_until([&] { return shows_code(Kind::bt); }, 30000));
    server.answer(GENERATE, c.answer);
    page->panel(Kind::bt).input->setText(QString::number(++value));
    // Both conditions are waited for together, because the panel may already be empty while the
    // progress text is still showing.
    ASSERT_TRUE(wait_until([&] { return !shows_code(Kind::bt) && status(Kind::bt) == c.text; }, 30000))
        << status(Kind::bt).toStdString();
    EXPECT_FALSE(page->panel(Kind::bt).print_btn->isVisibleTo(page));
    EXPECT_EQ(page->panel(Kind::bt).opacity->opacity(), 0.0);
    // Nothing of a failure is cached: the same value asks again.
    const std::size_t asked = bodies().size();
    // Setting the text a line edit already holds reports no change, so the input is emptied first
    // to make the same value count as new.
    page->panel(Kind::bt).input->clear();
    page->panel(Kind::bt).input->setText(QString::number(value));
    ASSERT_TRUE(wait_until([&] { return bodies().size() == asked + 1; }, 30000));
    ASSERT_TRUE(wait_until([&] { return status(Kind::bt) == c.text; }, 30000));
  }

  // Characters other than digits (set past the validator) are refused without a call.
  const std::size_t asked = bodies().size();
  page->panel(Kind::shk).input->setText(QStringLiteral("12a"));
  page->panel(Kind::client).input->setText(QStringLiteral("ab"));
  // Lets the debounce run out, so that a request would have had its chance to go out before the
  // count is compared.
  ASSERT_TRUE(test_support::run_timers_due_within(150));
  EXPECT_EQ(status(Kind::shk), QStringLiteral("Введите только цифры"));
  EXPECT_EQ(status(Kind::client), QStringLiteral("ID клиента должен содержать только цифры"));
  EXPECT_EQ(bodies().size(), asked);
}

TEST_F(QrPageTest, AnOversizedPictureIsRefusedBeforePreviewCacheOrPrint) {
  server.answer(GENERATE, code_answer({4097, 4}, qRgb(0, 0, 0)));
  make_page();
  type(Kind::shk, QStringLiteral("9"));
  // Waits for whatever final text appears and not for the expected one, so a wrong text fails at
  // once and is printed instead of running into the time-out.
  ASSERT_TRUE(wait_until(
      [&] { return !status(Kind::shk).isEmpty() && status(Kind::shk) != QStringLiteral("Генерирую…"); }, 30000));
  EXPECT_EQ(status(Kind::shk), QStringLiteral("Сервер вернул слишком большое изображение кода"));
  EXPECT_EQ(page->image_cache_size(), 0u);
  EXPECT_TRUE(page->panel(Kind::shk).last_image.isNull());
  // Called directly because no code is shown to print. With a null last_image it must return
  // without making a job.
  page->_print_label_for(Kind::shk);
  EXPECT_EQ(page->print_job(), nullptr);
  delete page;
  // Keeps the pointer from dangling until make_page() sets it again.
  page = nullptr;

  // Whatever makes the code, the page itself holds the bound too.
  QrGeneratorPageOptions options;
  // Replaces the call to the server, so the picture reaches the page without passing through the
  // client's own checks.
  options.generate = [](const QString&, const QString&) {
    backend::LabelRgbPayload payload;
    payload.width = 5000;
    payload.height = 1;
    // The data matches the stated size, 5000 x 1 x 3 = 15,000 bytes, so the refusal can be for the
    // size alone.
    payload.rgb = QByteArray(5000 * 3, '\0');
    return payload;
  };
  make_page(options);
  type(Kind::bt, QStringLiteral("9"));
  ASSERT_TRUE(wait_until(
      [&] { return status(Kind::bt) == QStringLiteral("Сервер вернул слишком большое изображение кода"); }, 30000));
  EXPECT_EQ(page->image_cache_size(), 0u);
  EXPECT_EQ(page->preview_cache_size(), 0u);
}

TEST_F(QrPageTest, CopyAndPrintShowTheirToasts) {
  server.answer(GENERATE, code_answer({40, 40}, qRgb(10, 20, 30)));
  // The third option is the program started as the print worker; here it is the fake one, whose
  // mode comes from the environment.
  make_page({{}, {}, QStringLiteral(VELKANO_FAKE_PRINT_WORKER)});
  type(Kind::client, QStringLiteral("31"));
  ASSERT_TRUE(wait_until([&] { return shows_code(Kind::client); }, 30000));

  page->panel(Kind::client).copy_btn->click();
  EXPECT_EQ(toast_text(), QStringLiteral("Изображение скопировано"));
  // The clipboard gets the code at its own 40 x 40 pixels, not the enlarged preview.
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(40, 40));

  // A worker that ends without a result: its text on the toast, the page's own in the panel.
  qputenv("VELKANO_FAKE_PRINT_WORKER", "none");
  toast->label()->clear();
  page->panel(Kind::client).print_btn->click();
  // One print blocks the buttons of all three panels, not just the one that was clicked.
  for (Kind kind : {Kind::shk, Kind::bt, Kind::client}) EXPECT_FALSE(page->panel(kind).print_btn->isEnabled());
  EXPECT_TRUE(page->print_loader()->is_shown());
  ASSERT_TRUE(wait_until([&] { return !toast_text().isEmpty(); }, 30000));
  EXPECT_EQ(toast_text(), QStringLiteral("не удалось получить результат печати"));
  EXPECT_EQ(status(Kind::client), QStringLiteral("Не удалось отправить задание на печать"));
  EXPECT_TRUE(page->panel(Kind::client).print_btn->isEnabled());
  // The loader may still be going away when the toast appears, so its end is polled.
  ASSERT_TRUE(wait_until([&] { return !page->print_loader()->is_shown(); }, 30000));
}

TEST_F(QrPageTest, APrintedCodeReachesTheQueue) {
  test_support::PrivateCupsServer cups;
  QString error;
  ASSERT_TRUE(cups.start(&error)) << error.toStdString();
  ASSERT_TRUE(cups.add_raw_queue(QStringLiteral("Codes"), &error)) << error.toStdString();
  // This test adds no settings controller, so the job is expected in the default queue.
  ASSERT_TRUE(cups.set_default(QStringLiteral("Codes")));
  server.answer(GENERATE, code_answer({40, 40}, qRgb(0, 0, 0)));
  make_page({{}, {}, QStringLiteral(VELKANO_EXECUTABLE)});
  type(Kind::shk, QStringLiteral("42"));
  ASSERT_TRUE(wait_until([&] { return shows_code(Kind::shk); }, 30000));
  // A queue that refuses jobs (cupsreject): the worker's text on the toast, the page's own in
  // the panel, and nothing at the printer.
  ASSERT_TRUE(cups.set_accepting(QStringLiteral("Codes"), false, &error)) << error.toStdString();
  toast->label()->clear();
  page->panel(Kind::shk).print_btn->click();
  ASSERT_TRUE(wait_until([&] { return !toast_text().isEmpty(); }, 120000));
  EXPECT_EQ(toast_text(), QStringLiteral("принтер не принял задание печати"));
  EXPECT_EQ(status(Kind::shk), QStringLiteral("Не удалось отправить задание на печать"));
  EXPECT_EQ(cups.job_count(QStringLiteral("Codes")), 0);

  ASSERT_TRUE(cups.set_accepting(QStringLiteral("Codes"), true, &error)) << error.toStdString();
  // The toast can come before the buttons are released, and a click on a disabled button would do
  // nothing.
  ASSERT_TRUE(wait_until([&] { return page->panel(Kind::shk).print_btn->isEnabled(); }, 30000));
  toast->label()->clear();
  page->panel(Kind::shk).print_btn->click();
  ASSERT_TRUE(wait_until([&] { return !toast_text().isEmpty(); }, 120000));
  EXPECT_EQ(toast_text(), QStringLiteral("Отправлено на печать"));
  // The queue is raw, so what arrives is the data as the worker sent it, and it has to begin as a
  // PDF.
  EXPECT_TRUE(cups.wait_for_job(QStringLiteral("Codes"), 90s).startsWith("%PDF"));
}

TEST_F(QrPageTest, ShutdownDuringAPrintEndsTheChildAndShowsNothing) {
  server.answer(GENERATE, code_answer({40, 40}, qRgb(0, 0, 0)));
  qputenv("VELKANO_FAKE_PRINT_WORKER", "hang");
  make_page({{}, {}, QStringLiteral(VELKANO_FAKE_PRINT_WORKER)});
  type(Kind::bt, QStringLiteral("8"));
  ASSERT_TRUE(wait_until([&] { return shows_code(Kind::bt); }, 30000));
  page->panel(Kind::bt).print_btn->click();
  // The child's process id is needed below, and a job object can exist before its child has one.
  ASSERT_TRUE(wait_until([&] { return page->print_job() && page->print_job()->worker_process_id() > 0; }, 30000));
  // A second print while one runs does nothing.
  auto* job = page->print_job();
  page->_print_label_for(Kind::bt);
  EXPECT_EQ(page->print_job(), job);
  const qint64 pid = job->worker_process_id();
  // Copied now, because shutdown() drops the job and its folder can no longer be asked for.
  const QString folder = job->job_folder();
  toast->label()->clear();

  page->shutdown();
  EXPECT_EQ(page->print_job(), nullptr);
  EXPECT_FALSE(page->print_loader()->is_shown());
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(wait_until([&] { return process_gone(pid); }, 30000));
  // Gives a late timer the chance to put up a toast, so that the empty text below means something.
  ASSERT_TRUE(test_support::run_timers_due_within(200));
  EXPECT_EQ(toast_text(), QString());
  // No later answer reaches a panel.
  type(Kind::shk, QStringLiteral("1"));
  ASSERT_TRUE(test_support::run_timers_due_within(150));
  // The one request is the code made before the print; typing after the shutdown adds none.
  EXPECT_EQ(bodies().size(), 1u);
}

TEST_F(QrPageTest, EveryPanelTakesTheColoursOfTheTheme) {
  make_page();
  struct Case {
    const char* theme;
    const char *page, *card, *title, *status, *copy_text;
  };
  for (const Case& c : {Case{"light", "#F3F4F6", "#FFFFFF", "#1C1C1E", "#8E8E93", "#1C1C1E"},
                        Case{"dark", "#161618", "#242427", "#F4F4F5", "#A1A1AA", "#F4F4F5"}}) {
    SCOPED_TRACE(c.theme);
    config::set_current_theme(QString::fromLatin1(c.theme));
    // The theme is changed first because the page takes its colours when its style is updated; the
    // grab then shows the new ones.
    page->update_style();
    const QImage shot = page->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(QLatin1String(c.page)));
    for (Kind kind : {Kind::shk, Kind::bt, Kind::client}) {
      const QrGeneratorPage::Panel& p = page->panel(kind);
      SCOPED_TRACE(p.panel->objectName().toStdString());
      // Inside the panel's own margin, clear of its rounded corners and of every child.
      EXPECT_EQ(shot.pixelColor(p.panel->x() + 12, p.panel->geometry().center().y()), QColor(QLatin1String(c.card)));
      // Style sheet colours enter a widget's palette when it is polished, so reading the palette
      // earlier could give the old ones.
      for (QWidget* w : std::initializer_list<QWidget*>{p.title, p.status_label, p.copy_btn}) w->ensurePolished();
      EXPECT_EQ(p.title->palette().color(QPalette::WindowText), QColor(QLatin1String(c.title)));
      EXPECT_EQ(p.status_label->palette().color(QPalette::WindowText), QColor(QLatin1String(c.status)));
      EXPECT_EQ(p.copy_btn->palette().color(QPalette::ButtonText), QColor(QLatin1String(c.copy_text)));
      // The print button keeps white text in both themes, so it has no field in the table.
      EXPECT_EQ(p.print_btn->palette().color(QPalette::ButtonText), QColor(Qt::white));
    }
  }
}

TEST(QrPageLayout, BoxSizesFollowThePageWidth) {
  struct Case {
    int width;
    QSize box, label;
  };
  for (const Case& c :
       {Case{1232, {220, 279}, {192, 251}}, Case{500, {150, 190}, {122, 162}}, Case{800, {192, 243}, {164, 215}}}) {
    // In every case the label is 28 smaller than the box each way, for example 220 - 28 = 192 and
    // 279 - 28 = 251.
    const auto [box, label] = qr_box_sizes(c.width);
    EXPECT_EQ(box, c.box) << c.width;
    EXPECT_EQ(label, c.label) << c.width;
  }
}

TEST(QrPageLayout, AClientCodeSitsCentredOnItsCanvas) {
  QImage code(10, 10, QImage::Format_RGB888);
  code.fill(qRgb(255, 0, 0));
  // The 10 x 10 code is enlarged to 320 x 320. That leaves (400 - 320) / 2 = 40 at the sides and
  // (550 - 320) / 2 = 115 above and below, so red covers x 40 to 359 and y 115 to 434.
  const QImage board = label_preview_image(code, {400, 550}, QSize(400, 550), true);
  ASSERT_EQ(board.size(), QSize(400, 550));
  EXPECT_EQ(board.pixelColor(40, 115), QColor(255, 0, 0));
  EXPECT_EQ(board.pixelColor(359, 434), QColor(255, 0, 0));
  EXPECT_EQ(board.pixelColor(39, 115), QColor(255, 255, 255));
  EXPECT_EQ(board.pixelColor(360, 434), QColor(255, 255, 255));
  // Without the fill option the preview fits a square of the target's width.
  EXPECT_EQ(label_preview_image(code, {192, 251}, std::nullopt, false).size(), QSize(192, 192));
  // With no canvas size given, the fill option changes nothing.
  EXPECT_EQ(label_preview_image(code, {192, 251}, std::nullopt, true).size(), QSize(192, 192));
  // The canvas is taller than wide, so its height is what meets the 192 limit.
  EXPECT_EQ(label_preview_image(code, {192, 251}, QSize(400, 550), false).height(), 192);
}

// A code prints with the printer and label size chosen in the settings controller, as the job
// the worker is given says.
TEST_F(QrPageTest, ACodePrintsWithThePrinterAndSizeOfTheSettings) {
  // Settings outlast a single test, so they are reset before this one and again at its end.
  test_support::reset_settings();
  test_support::add_settings_controller(&window, QStringLiteral("Коды_2"), 100, 150);
  // Set up before the print, so that the job handed to the worker is recorded and can be read
  // after the toast.
  test_support::RecordedPrintJob recorded;
  server.answer(GENERATE, code_answer({40, 40}, qRgb(0, 0, 0)));
  make_page({{}, {}, QStringLiteral(VELKANO_FAKE_PRINT_WORKER)});
  type(Kind::shk, QStringLiteral("42"));
  ASSERT_TRUE(wait_until([&] { return shows_code(Kind::shk); }, 30000));
  toast->label()->clear();
  page->panel(Kind::shk).print_btn->click();
  ASSERT_TRUE(wait_until([&] { return !toast_text().isEmpty(); }, 30000));
  EXPECT_EQ(toast_text(), QStringLiteral("Отправлено на печать"));
  const nlohmann::json job = recorded.job();
  // Stops here if nothing was recorded, since value() throws on anything but an object.
  ASSERT_TRUE(job.is_object());
  EXPECT_EQ(job.value("printer_name", ""), "Коды_2");
  EXPECT_EQ(job.value("label_width", 0.0), 100.0);
  EXPECT_EQ(job.value("label_height", 0.0), 150.0);
  EXPECT_EQ(job.value("images", nlohmann::json::array()).size(), 1u);
  test_support::reset_settings();
}

}  // namespace
}  // namespace velkano::printing
