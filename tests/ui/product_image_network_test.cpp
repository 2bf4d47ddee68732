/*
 * Checks how product pictures are found, downloaded, cached and painted, against a loopback HTTPS
 * server with scripted answers. PictureHosts points the host template, the trusted authorities and
 * APPDATA at objects of the test's own; the index written by write_index() then decides which
 * hosts are tried and in what order. The download tests call ProductImageNetwork directly through
 * fetch() or request(), while the widget tests show a ProductImageWidget and read its state, its
 * rendered pixels and the server's request log. The network object, thread pool and scaled picture
 * cache are shared by the whole process, so TearDown() has to put them back in order for the next
 * test.
 */
#include "app/config/config.h"
#include "app/ui/widgets/images/image_hosts.h"
#include "app/ui/widgets/images/image_network.h"
#include "app/ui/widgets/images/image_sources.h"
#include "app/ui/widgets/images/image_tasks.h"
#include "app/ui/widgets/images/product_image_widget.h"
#include "tests/support/https_test_server.h"
#include "tests/support/product_image_fixtures.h"
#include "tests/support/test_env.h"

#include <QImage>
#include <QNetworkDiskCache>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace velkano::ui::product_images {
namespace {

using test_support::encoded_picture;
using test_support::HttpsTestServer;
using test_support::IndexLine;
using test_support::ScriptedAnswer;

constexpr int kWaitMs = 60000;             // generous: several MiB over TLS in a sanitizer build on a loaded machine
constexpr long long kArticle = 123456789;  // volume 1234

// The max-age of one day marks the answer as fresh, so the disk cache can serve it again without
// asking the host. The request counts in the tests rely on that.
ScriptedAnswer picture_answer(const QByteArray& bytes, const QByteArray& type = "image/webp") {
  ScriptedAnswer answer = ScriptedAnswer::with_body(200, type, bytes);
  answer.headers.push_back({"Cache-Control", "max-age=86400"});
  return answer;
}

// Bytes that begin like a PNG and are exactly `size` long.
QByteArray png_of_size(qsizetype size) {
  QByteArray bytes = encoded_picture(QSize(8, 8), Qt::red, "PNG");
  // Pads a real PNG with zero bytes. The size asked for must be at least that of the encoded 8 x 8
  // picture; a smaller one adds nothing and leaves the result too long.
  bytes.append(QByteArray(size - bytes.size(), '\0'));
  return bytes;
}

// The numbered hosts of the test: one loopback server, the host number in the path.
struct PictureHosts : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(appdata.isValid());
    config::set_current_theme(QStringLiteral("dark"));
    // A temporary directory for each test keeps index and disk cache entries from leaking from one
    // test into another.
    test_support::set_env("APPDATA", appdata.path());
    use_server(server);
  }
  void TearDown() override {
    // The network object outlives the test, and a fatal failure can leave a test before it
    // restores the limit itself.
    ProductImageNetwork::instance().set_transfer_timeout(PRODUCT_TRANSFER_TIMEOUT);  // a test may stretch it
    // Tasks still in the pool are waited for before the cache is cleared, so that none is left
    // running behind the cleanup.
    shared_product_image_thread_pool()->waitForDone(kWaitMs);
    clear_product_scaled_pixmap_cache();
  }
  void use_server(const HttpsTestServer& hosts) {
    // The template has to be stored before the sources are reset, so that the next lookup works
    // with this server's address. {host} stands where path() puts the two-digit number.
    config::settings().setValue(QLatin1String(HOST_TEMPLATE_SETTINGS_KEY),
                                hosts.base_url() + QStringLiteral("/basket-{host}"));
    reset_product_image_sources_for_testing();
    ProductImageNetwork::set_additional_authorities(hosts.trusted());
  }

  // Must agree with the template in use_server(): host 9 becomes "/basket-09", padded with a zero
  // to two digits.
  static QString path(int host, long long article) {
    return QStringLiteral("/basket-%1").arg(host, 2, 10, QLatin1Char('0')) + test_support::picture_path(article);
  }
  QString url(int host, long long article) const { return server.base_url() + path(host, article); }
  int requests_to(const QString& p) const { return static_cast<int>(server.requests_to(p).size()); }
  std::vector<QString> request_paths() const {
    std::vector<QString> paths;
    for (const auto& request : server.requests()) paths.push_back(QString::fromUtf8(request.path()));
    return paths;
  }

  // What the network hands over for `address`.
  QByteArray fetch(const QString& address) {
    // The callback writes to locals of this function. If the wait runs out, the waiter dies with
    // them, and a destroyed waiter is skipped, so a late answer cannot write to a dead frame.
    QObject waiter;
    // Optional, because a failed download is also delivered, as an empty array; only a missing
    // value means that no answer has come yet.
    std::optional<QByteArray> got;
    ProductImageNetwork::instance().request(&waiter, address,
                                            [&](const QString&, const QByteArray& data) { got = data; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, kWaitMs)) << address.toStdString();
    // The marker text is not empty, so a timeout cannot pass for the empty array of a refused
    // download.
    return got.value_or(QByteArray("(nothing delivered)"));
  }
  bool on_disk(const QString& address) {
    QNetworkDiskCache* disk = ProductImageNetwork::instance().disk_cache();
    return disk != nullptr && disk->metaData(QUrl(address)).isValid();
  }

  // RU Zadar's index: the article's own entry (optional) and volumes 1200 on host 9 and 1300 on
  // host 11, so that article 123456789 is guessed on hosts 09, 08, 10, 07, 11.
  void write_index(std::vector<IndexLine> lines = {}) {
    // Entries handed in by the caller stay in front of these two. Volume 1234 lies 34 from 1200
    // and 66 from 1300, and the expected order starts at host 9 and then alternates below and
    // above it.
    lines.push_back({url(9, 120000001)});
    lines.push_back({url(11, 130000001)});
    // A fatal failure leaves only this helper, not the test that called it.
    ASSERT_TRUE(test_support::write_file(product_image_index_file(), test_support::image_index_json(lines)));
  }
  QString local_picture(const QString& name, const QByteArray& bytes) {
    const QString file = appdata.filePath(name);
    EXPECT_TRUE(test_support::write_file(file, bytes));
    return file;
  }

  // Once the widget's first load step has run, it is idle only when its load has ended.
  static bool idle(const ProductImageWidget& widget) {
    // A widget that has just been shown has neither a task nor an active address yet and would
    // pass for idle; the short wait lets the event loop run its first step.
    QTest::qWait(10);
    return QTest::qWaitFor([&] { return !widget.waiting_for_task() && !widget.active_url(); }, kWaitMs);
  }
  static bool loaded(const ProductImageWidget& widget) { return idle(widget) && widget.has_picture(); }
  // The widget as painted now, at full reveal when it has a picture.
  static QImage render(ProductImageWidget& widget) {
    // Pixels taken in the middle of the fade would depend on timing, so a running reveal is moved
    // to its end first.
    if (widget.reveal_animation()->state() == QAbstractAnimation::Running) {
      widget.reveal_animation()->setCurrentTime(widget.reveal_animation()->duration());
    }
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so whatever the widget does not paint
    // stays transparent. The test of a cancelled widget relies on this.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  }
  // Waits until every task and download in progress has ended.
  void settle() {
    // waitForDone() blocks this thread, so results that the tasks post to it are handled only
    // while qWait() runs the event loop. The order matters for that reason.
    shared_product_image_thread_pool()->waitForDone(kWaitMs);
    QTest::qWait(150);
  }

  HttpsTestServer server;
  QTemporaryDir appdata;
};

// ---- Downloads ----------------------------------------------------------------------------------

TEST_F(PictureHosts, ASecondRequestComesFromMemoryAndAfterARestartFromDisk) {
  const QByteArray picture = encoded_picture(QSize(300, 400), Qt::red);
  server.answer(path(9, kArticle), picture_answer(picture));

  EXPECT_EQ(fetch(url(9, kArticle)), picture);
  ASSERT_EQ(requests_to(path(9, kArticle)), 1);
  const auto sent = server.requests_to(path(9, kArticle)).front();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.header("User-Agent"), "Velkano");
  EXPECT_EQ(sent.header("Accept"), "image/avif,image/webp,image/*,*/*;q=0.8");
  EXPECT_TRUE(ProductImageNetwork::instance().raw_cache_contains(url(9, kArticle)));

  EXPECT_EQ(fetch(url(9, kArticle)), picture);
  EXPECT_EQ(requests_to(path(9, kArticle)), 1);

  // Dropping the memory copies stands in for the restart: the picture can now come only from disk
  // or from the host, and the unchanged request count rules out the host.
  ProductImageNetwork::instance().clear_raw_cache();
  ASSERT_TRUE(on_disk(url(9, kArticle)));
  EXPECT_EQ(fetch(url(9, kArticle)), picture);
  EXPECT_EQ(requests_to(path(9, kArticle)), 1);
  EXPECT_TRUE(
      ProductImageNetwork::instance().disk_cache()->cacheDirectory().endsWith(QStringLiteral("/product_images/")));
  // 128 MiB, 128 x 1048576 bytes.
  EXPECT_EQ(ProductImageNetwork::instance().disk_cache()->maximumCacheSize(), 134217728);
}

TEST_F(PictureHosts, OnlyPicturesUpToSixMebibytesFromPictureHostsAreDeliveredAndCached) {
  // No case here is meant to run out of time: a 6 MiB answer over TLS, served and read on a loaded
  // machine, may stall past the 4.5 s idle limit, so the limit is stretched out of its way.
  ProductImageNetwork::instance().set_transfer_timeout(std::chrono::milliseconds(kWaitMs));
  ScriptedAnswer endless;
  endless.headers.push_back({"Content-Type", "image/webp"});
  endless.streamed_size = qint64(512) << 20;
  // Produces each piece when it is asked for, so the 512 MiB never have to exist as one array.
  endless.stream = [](qint64, qint64 length) { return QByteArray(length, 'x'); };
  ScriptedAnswer dropped;
  dropped.drop = true;
  ScriptedAnswer to_elsewhere = ScriptedAnswer::with_body(302, "text/plain", "");
  // This path lies outside the /basket-{host} template, unlike the target of the next redirect,
  // which is host 5.
  to_elsewhere.headers.push_back({"Location", server.url(QStringLiteral("/elsewhere/1.webp")).toUtf8()});
  ScriptedAnswer to_other_host = ScriptedAnswer::with_body(302, "text/plain", "");
  to_other_host.headers.push_back({"Location", url(5, 600000009).toUtf8()});
  const QByteArray small = encoded_picture(QSize(10, 10), Qt::blue);
  // Both redirect targets serve the same valid picture, so a different outcome can only come from
  // the address.
  server.answer(path(5, 600000009), picture_answer(small));
  server.answer(QStringLiteral("/elsewhere/1.webp"), picture_answer(small));

  const struct {
    const char* name;
    ScriptedAnswer answer;
    qsizetype delivered;  // bytes handed over, 0 for none
  } cases[] = {
      {"exactly 6 MiB", picture_answer(png_of_size(PRODUCT_RAW_ITEM_LIMIT), "image/png"), PRODUCT_RAW_ITEM_LIMIT},
      {"one byte more", picture_answer(png_of_size(PRODUCT_RAW_ITEM_LIMIT + 1), "image/png"), 0},
      {"a 512 MiB stream", endless, 0},
      {"not found", ScriptedAnswer::with_body(404, "text/html", "<html>нет</html>"), 0},
      {"connection dropped", dropped, 0},
      {"an error page with status 200", ScriptedAnswer::with_body(200, "text/html", "<html>maintenance</html>"), 0},
      {"redirect off the picture hosts", to_elsewhere, 0},
      {"redirect to another picture host", to_other_host, small.size()},
  };
  // Each case gets an article of its own, 600000001 to 600000008, so no cached answer carries over
  // to the next. The redirect target uses 600000009, clear of that range.
  long long article = 600000000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++article;
    server.answer(path(4, article), c.answer);
    EXPECT_EQ(fetch(url(4, article)).size(), c.delivered);
    // The cache is looked up by the address that was asked for, also when the bytes came through a
    // redirect to another host.
    EXPECT_EQ(ProductImageNetwork::instance().raw_cache_contains(url(4, article)), c.delivered > 0);
    if (c.delivered == 0) {
      EXPECT_FALSE(on_disk(url(4, article)));
    }
  }
  // Although its picture was ready to be served, the forbidden target was never contacted: the
  // redirect is refused before it is followed.
  EXPECT_EQ(requests_to(QStringLiteral("/elsewhere/1.webp")), 0);

  // Only checked addresses are asked for at all.
  const int before = static_cast<int>(server.requests().size());
  EXPECT_TRUE(fetch(server.url(QStringLiteral("/elsewhere/1.webp"))).isEmpty());
  // A query string is enough to make an otherwise matching address fail the check. Both refusals
  // still reach the callback, as empty data.
  EXPECT_TRUE(fetch(url(4, kArticle) + QStringLiteral("?x=1")).isEmpty());
  EXPECT_EQ(static_cast<int>(server.requests().size()), before);
}

TEST_F(PictureHosts, AHostWhoseCertificateNoTrustedAuthoritySignedIsRefused) {
  HttpsTestServer stranger;  // an authority of its own, not handed to the pictures' network
  stranger.answer(path(9, kArticle), picture_answer(encoded_picture(QSize(10, 10), Qt::red)));
  // The template now names the stranger, so its address passes the host check and only the
  // certificate is left to refuse it.
  config::settings().setValue(QLatin1String(HOST_TEMPLATE_SETTINGS_KEY),
                              stranger.base_url() + QStringLiteral("/basket-{host}"));
  reset_product_image_sources_for_testing();
  EXPECT_TRUE(fetch(stranger.base_url() + path(9, kArticle)).isEmpty());
  // The failed handshake shows where the refusal happened; an empty result alone could also come
  // from a missing answer.
  EXPECT_TRUE(stranger.wait_for_failed_handshakes(1));
  EXPECT_EQ(stranger.requests_to(path(9, kArticle)).size(), 0U);
}

TEST_F(PictureHosts, WaitersOfOneAddressShareOneRequestInTheOrderTheyAsked) {
  ScriptedAnswer slow = picture_answer(encoded_picture(QSize(20, 20), Qt::red));
  // The delay keeps the request in flight while all three waiters join and one of them is
  // destroyed.
  slow.delay_ms = 300;
  server.answer(path(9, kArticle), slow);
  std::vector<int> order;
  std::vector<QByteArray> received;
  QObject first;
  QObject second;
  auto gone = std::make_unique<QObject>();
  auto& network = ProductImageNetwork::instance();
  for (auto [waiter, tag] : {std::pair<QObject*, int>{&first, 1}, {gone.get(), 3}, {&second, 2}}) {
    // The tag is copied into the callback because the loop variable is gone by the time the answer
    // arrives; order and received are captured by reference and outlive the wait.
    network.request(waiter, url(9, kArticle), [&, tag = tag](const QString&, const QByteArray& data) {
      order.push_back(tag);
      received.push_back(data);
    });
  }
  EXPECT_TRUE(network.in_flight(url(9, kArticle)));
  gone.reset();  // destroyed while it waits: skipped
  ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, kWaitMs));
  // The waiter tagged 3 asked second. Without the skip, the order would be 1, 3, 2.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(received[0], received[1]);
  EXPECT_FALSE(received[0].isEmpty());
  EXPECT_EQ(requests_to(path(9, kArticle)), 1);
}

// The idle limit of a download never stops it early: an answer at 98.5 % of the limit is taken,
// one well past it is stopped and counts as failed. The limit is stretched from its 4.5 s to 20 s
// here, so that the 1.5 % left before it (300 ms) outlasts the delays of a loaded machine.
TEST_F(PictureHosts, ADownloadIsStoppedOnlyOnceItsIdleLimitHasPassed) {
  EXPECT_EQ(PRODUCT_TRANSFER_TIMEOUT, std::chrono::milliseconds(4500));
  auto& network = ProductImageNetwork::instance();
  network.set_transfer_timeout(std::chrono::seconds(20));
  struct Case {
    const char* name;
    double fraction;
    long long article;
    bool taken;
  };
  for (const Case& c :
       {Case{"just inside the limit", 0.985, 123456781, true}, Case{"past the limit", 1.15, 123456782, false}}) {
    SCOPED_TRACE(c.name);
    const QByteArray picture = encoded_picture(QSize(12, 12), Qt::green);
    ScriptedAnswer answer = picture_answer(picture);
    // About 19700 ms for the first case, 300 ms before the limit, and 23000 ms for the second, 3 s
    // past it.
    answer.delay_ms = static_cast<int>(c.fraction * 20000);
    server.answer(path(9, c.article), answer);
    QObject waiter;
    std::optional<QByteArray> got;
    network.request(&waiter, url(9, c.article), [&](const QString&, const QByteArray& data) { got = data; });
    // The wait must outlast the stretched limit of 20 s as well as the longer delay of 23 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 90000));
    // A stopped download still calls back, with an empty array, so its waiter is not left hanging.
    EXPECT_EQ(*got, c.taken ? picture : QByteArray());
  }
  network.set_transfer_timeout(PRODUCT_TRANSFER_TIMEOUT);
}

// ---- The picture widget -------------------------------------------------------------------------

TEST_F(PictureHosts, WidgetTriesTheHostsOutwardFromTheNearestUntilOneAnswers) {
  write_index();
  // Only host 7 has an answer scripted; hosts 9, 8 and 10 fail first, and each failure moves the
  // widget on to its next address.
  server.answer(path(7, kArticle), picture_answer(encoded_picture(QSize(300, 400), Qt::red)));
  ProductImageWidget widget(QStringLiteral("123456789"));
  EXPECT_EQ(widget.size(), QSize(88, 112));
  widget.show();
  ASSERT_TRUE(loaded(widget));
  EXPECT_EQ(request_paths(),
            (std::vector<QString>{path(9, kArticle), path(8, kArticle), path(10, kArticle), path(7, kArticle)}));
  EXPECT_TRUE(widget.pending_urls().isEmpty());  // host 11 is never asked
}

TEST_F(PictureHosts, WidgetShowsThePlaceholderThenFadesThePictureIn) {
  write_index();
  ScriptedAnswer slow = picture_answer(encoded_picture(QSize(300, 400), Qt::red));
  // Leaves time to render the placeholder in both themes before the picture arrives.
  slow.delay_ms = 200;
  server.answer(path(9, kArticle), slow);
  ProductImageWidget widget(QStringLiteral("123456789"), nullptr, QSize(170, 224));
  EXPECT_EQ(widget.size(), QSize(170, 224));
  widget.show();

  const QImage before = render(widget);
  // The frame's fill, and the placeholder's left side (a 1.8 px line over x = 70, mostly line colour).
  EXPECT_EQ(before.pixelColor(20, 20), QColor("#151517"));
  EXPECT_NEAR(before.pixelColor(70, 110).red(), 0x66, 12);
  config::set_current_theme(QStringLiteral("light"));
  EXPECT_EQ(render(widget).pixelColor(20, 20), QColor("#151517")) << "a paint reads no process-wide setting";
  // Colours are taken over here and not while painting, which is why the render just before still
  // shows the dark fill.
  widget.update_style();  // as the theme switch restyles it
  const QImage light = render(widget);
  EXPECT_EQ(light.pixelColor(20, 20), QColor("#F1F1F3"));
  EXPECT_NEAR(light.pixelColor(70, 110).red(), 0xAA, 12);
  config::set_current_theme(QStringLiteral("dark"));
  widget.update_style();

  ASSERT_TRUE(loaded(widget));
  QVariantAnimation* reveal = widget.reveal_animation();
  EXPECT_EQ(reveal->state(), QAbstractAnimation::Running);
  EXPECT_EQ(reveal->duration(), 320);
  EXPECT_EQ(reveal->easingCurve().type(), QEasingCurve::OutCubic);
  // Covering needs the larger of 170/300 = 0.567 and 224/400 = 0.56. At 0.567 the height is 400 x
  // 0.567 = 226.7, cut to 226, and the 2 px of overhang fall outside the widget.
  EXPECT_EQ(widget.scaled_pixmap().size(), QSize(170, 226));  // 300 x 400 covering 170 x 224
  const QColor shown = render(widget).pixelColor(85, 112);
  EXPECT_GT(shown.red(), 200);
  EXPECT_LT(shown.green(), 60);
}

TEST_F(PictureHosts, AnUndecodableAnswerIsDroppedAndTheNextHostTried) {
  write_index({{url(9, kArticle)}});  // the article's own entry: host 9 first
  // Passes the network's own checks and is cached as a picture; only the decoder finds it broken.
  // The widget therefore has to have it removed from memory and disk, or the bad bytes would be
  // served again.
  server.answer(path(9, kArticle), picture_answer(test_support::broken_webp()));
  server.answer(path(8, kArticle), picture_answer(encoded_picture(QSize(100, 130), Qt::red)));
  ProductImageWidget widget(QStringLiteral("123456789"));
  widget.show();
  ASSERT_TRUE(loaded(widget));
  EXPECT_EQ(request_paths(), (std::vector<QString>{path(9, kArticle), path(8, kArticle)}));
  EXPECT_FALSE(ProductImageNetwork::instance().raw_cache_contains(url(9, kArticle)));
  EXPECT_FALSE(on_disk(url(9, kArticle)));
  EXPECT_TRUE(ProductImageNetwork::instance().raw_cache_contains(url(8, kArticle)));
  // The result does not matter here; the second request to host 9 proves that neither cache
  // answered.
  fetch(url(9, kArticle));  // asked for again, it goes to the host again
  EXPECT_EQ(requests_to(path(9, kArticle)), 2);
}

TEST_F(PictureHosts, WidgetWithEveryHostFailingKeepsThePlaceholderAndNeverRetries) {
  write_index();
  ProductImageWidget widget(QStringLiteral("123456789"));
  widget.show();
  // Five requests are one for each host in the guessed order, 9, 8, 10, 7 and 11; no active
  // address means the last one has ended as well.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 5 && !widget.active_url(); }, kWaitMs));
  settle();
  EXPECT_FALSE(widget.has_picture());
  // Showing the widget again must not start a second load, so the request count below stays at
  // five.
  widget.hide();
  widget.show();
  settle();
  EXPECT_EQ(server.requests().size(), 5U);
  EXPECT_EQ(product_scaled_pixmap_cache_size(), 0);
}

TEST_F(PictureHosts, WidgetsLoadOnlyWhenShownAndOnlyForDigits) {
  write_index();
  ProductImageWidget never_shown(QStringLiteral("123456789"));
  ProductImageWidget no_digits(QStringLiteral("нет"));
  no_digits.show();
  settle();
  EXPECT_FALSE(never_shown.load_started());
  // The load does start for a text without digits, but it ends without a request, a picture or a
  // cache entry.
  EXPECT_TRUE(no_digits.load_started());
  EXPECT_FALSE(no_digits.has_picture());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(product_scaled_pixmap_cache_size(), 0);
}

TEST_F(PictureHosts, ADialogOpenedAgainShowsThePictureAtOnceFromTheScaledCache) {
  write_index();
  server.answer(path(9, kArticle), picture_answer(encoded_picture(QSize(300, 400), Qt::red)));
  {
    // Spaces in the text are dropped: the cache is asked below for "123456789" and finds this
    // widget's picture. The scope destroys the first widget before the second is made.
    ProductImageWidget first(QStringLiteral("123 456 789"));
    first.show();
    ASSERT_TRUE(loaded(first));
  }
  EXPECT_TRUE(product_scaled_pixmap_cached(QStringLiteral("123456789"), QSize(88, 112)));
  // The size is part of the key, so a picture scaled for 88 x 112 is not reused for 170 x 224.
  EXPECT_FALSE(product_scaled_pixmap_cached(QStringLiteral("123456789"), QSize(170, 224)));
  ProductImageNetwork::instance().clear_raw_cache();

  ProductImageWidget again(QStringLiteral("123456789"));
  again.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return again.has_picture(); }, kWaitMs));
  EXPECT_EQ(again.reveal_animation()->state(), QAbstractAnimation::Running);  // with its fade
  // No task and no address are pending, so the picture came from the scaled cache and not from
  // another load through the disk cache.
  EXPECT_FALSE(again.waiting_for_task());
  EXPECT_FALSE(again.active_url().has_value());
  EXPECT_TRUE(again.pending_urls().isEmpty());
  EXPECT_EQ(requests_to(path(9, kArticle)), 1);
}

TEST_F(PictureHosts, ALateDownloadAfterCancelIsIgnoredButStillCached) {
  write_index();
  ScriptedAnswer slow = picture_answer(encoded_picture(QSize(300, 400), Qt::red));
  slow.delay_ms = 400;
  server.answer(path(9, kArticle), slow);
  ProductImageWidget widget(QStringLiteral("123456789"));
  widget.show();
  // Cancelling has to hit a download in progress; any earlier, there would be nothing to arrive
  // late.
  ASSERT_TRUE(QTest::qWaitFor([&] { return widget.active_url().has_value(); }, kWaitMs));
  widget.cancel_async_work();
  widget.cancel_async_work();  // once only
  EXPECT_TRUE(widget.disposed());
  // Cancelling detaches the widget but does not stop the download, so its bytes still reach the
  // memory cache for a later widget.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return ProductImageNetwork::instance().raw_cache_contains(url(9, kArticle)); }, kWaitMs));
  settle();
  EXPECT_FALSE(widget.has_picture());
  // The ignored answer must not count as a failure either, which would send the widget on to host
  // 8.
  EXPECT_EQ(requests_to(path(8, kArticle)), 0);
  const QImage painted = render(widget);
  EXPECT_EQ(painted.pixelColor(20, 20).alpha(), 0);  // disposed: nothing painted
}

TEST_F(PictureHosts, RuZadarsCopyIsShownAndReplacedOnlyWhenItIsSmall) {
  const QByteArray red = encoded_picture(QSize(300, 400), Qt::red);
  // The widget is 88 x 112: the 80 x 100 copy falls short of it and the 120 x 150 copy covers it.
  // requests counts what the server sees, 5 being every guessed host tried in vain. Red comes from
  // the host and blue from the saved copy, so ends_red tells which one is shown last.
  const struct {
    const char* name;
    QByteArray local;
    bool host_answers;
    int requests;
    bool ends_red;
  } cases[] = {
      {"small copy, a host answers", encoded_picture(QSize(80, 100), Qt::blue, "PNG"), true, 1, true},
      {"small copy, no host answers", encoded_picture(QSize(80, 100), Qt::blue, "PNG"), false, 5, false},
      {"large enough copy", encoded_picture(QSize(120, 150), Qt::blue, "PNG"), true, 0, false},
      {"copy that does not decode", test_support::broken_webp(), true, 1, true},
  };
  long long article = 123400000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Articles 123400001 to 123400004 all belong to volume 1234, so they share one host order but
    // no cache entries.
    ++article;
    const QString file = local_picture(QStringLiteral("saved/%1.png").arg(article), c.local);
    // The index names the saved file next to the address, and it must be rewritten before the
    // reset so that the sources pick up the new case.
    write_index({{url(9, article), file}});
    reset_product_image_sources_for_testing();  // a new index for every case
    if (c.host_answers) server.answer(path(9, article), picture_answer(red));
    const int before = static_cast<int>(server.requests().size());

    ProductImageWidget widget(QString::number(article));
    widget.show();
    ASSERT_TRUE(loaded(widget));
    // A small copy may be on show while the hosts are still being asked; this gives a replacement
    // time to arrive.
    settle();
    // The server's log grows over all cases, hence the difference from the count taken before the
    // widget was made.
    EXPECT_EQ(static_cast<int>(server.requests().size()) - before, c.requests);
    const QColor shown = render(widget).pixelColor(44, 56);
    EXPECT_EQ(shown.red() > 200, c.ends_red);
    EXPECT_EQ(shown.blue() > 200, !c.ends_red);
  }
}

}  // namespace
}  // namespace velkano::ui::product_images
