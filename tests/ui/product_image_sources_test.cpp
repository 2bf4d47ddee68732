/*
 * Tests for finding and decoding product pictures: the host template that builds and checks
 * picture addresses, the rules for local paths, the parser of the saved index, the choice of
 * sources for an article, and the scaling of decoded pictures. The early tests feed tables of
 * input to functions without shared state. The tests on the IndexFile fixture drive the
 * process-wide index and its memo instead, through a temporary APPDATA folder, a file with a
 * chosen modification time and a clock moved by hand. They depend on the order of writing the
 * file, moving the clock and asking for sources, since a look soon after the last one is answered
 * from the index already held.
 */
#include "app/config/config.h"
#include "app/services/frame_pacing.h"
#include "app/ui/widgets/images/image_hosts.h"
#include "app/ui/widgets/images/image_index.h"
#include "app/ui/widgets/images/image_sources.h"
#include "app/ui/widgets/images/image_tasks.h"
#include "app/ui/widgets/images/local_path.h"
#include "tests/support/product_image_fixtures.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velkano::ui::product_images {
namespace {

using test_support::image_index_json;
using test_support::IndexLine;

// Parsed on first use and then shared. The parse result is dereferenced without a check, so the
// built-in template has to be one that parse accepts.
const ImageHostTemplate& default_hosts() {
  static const ImageHostTemplate hosts = *ImageHostTemplate::parse(QLatin1String(DEFAULT_HOST_TEMPLATE));
  return hosts;
}

// A checked address of the default template.
QString addr(int host, long long article, const QString& tail = QStringLiteral("big/1.webp")) {
  // Integer division gives the folders: article 123456789 lies in vol1234 and part123456, while
  // article 1 lies in vol0 and part0. The host is padded to two digits, so 9 becomes 09. The tail
  // is appended after the substitutions, so a percent sign in it is never taken for a place.
  return QStringLiteral("https://basket-%1.wbbasket.ru/vol%2/part%3/%4/images/")
             .arg(host, 2, 10, QLatin1Char('0'))
             .arg(article / 100000)
             .arg(article / 1000)
             .arg(article) +
         tail;
}

// ---- Host template ------------------------------------------------------------------------------

TEST(ImageHosts, TemplatesMustBeHttpsOriginsWithOneNumberPlace) {
  // The valid rows show what is tolerated: spaces around the text, a port, a path before the
  // number, and a host that is nothing but the number.
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"https://basket-{host}.wbbasket.ru", true},
      {"https://127.0.0.1:4443/basket-{host}", true},
      {"  https://img{host}.example.org  ", true},
      {"http://basket-{host}.wbbasket.ru", false},  // only HTTPS
      {"https://basket.wbbasket.ru", false},        // no number
      {"https://b{host}.x{host}.ru", false},        // two numbers
      {"https://user@basket-{host}.ru", false},     // a user name
      {"https://basket-{host}.ru/?q=1", false},     // a query
      {"https://basket-{host}.ru#x", false},        // a fragment
      {"https://basket.ru:{host}", false},          // the number in the port
      {"https://basket-{host}.ru/", false},         // a trailing separator
      {"https://{host}", true},
      {"ftp{host}://x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageHostTemplate::parse(QString::fromLatin1(c.text)).has_value(), c.valid) << c.text;
  }
}

TEST(ImageHosts, NumbersHaveAtLeastTwoDigits) {
  // Two digits are a minimum and not a fixed width: 7 is padded to 07, and 123 keeps its three
  // digits.
  EXPECT_EQ(default_hosts().host_base(7), QStringLiteral("https://basket-07.wbbasket.ru"));
  EXPECT_EQ(default_hosts().host_base(12), QStringLiteral("https://basket-12.wbbasket.ru"));
  EXPECT_EQ(default_hosts().host_base(123), QStringLiteral("https://basket-123.wbbasket.ru"));
  // Volume and part are arguments of their own here; the caller derives them from the article, and
  // the method puts them into the path.
  EXPECT_EQ(default_hosts().picture_address(9, 1234, 123456, 123456789),
            QStringLiteral("https://basket-09.wbbasket.ru/vol1234/part123456/123456789/images/big/1.webp"));
}

TEST(ImageHosts, SettingChoosesTheTemplateAndAnInvalidOneFallsBack) {
  // The template is read from the settings at the time of the call, so a new value takes effect
  // without a restart. The second, plain HTTP value stays stored after this test, and
  // from_settings answers it with the default template.
  config::settings().setValue(QLatin1String(HOST_TEMPLATE_SETTINGS_KEY),
                              QStringLiteral("https://127.0.0.1:9/b-{host}"));
  EXPECT_EQ(ImageHostTemplate::from_settings().host_base(3), QStringLiteral("https://127.0.0.1:9/b-03"));
  config::settings().setValue(QLatin1String(HOST_TEMPLATE_SETTINGS_KEY), QStringLiteral("http://evil/{host}"));
  EXPECT_EQ(ImageHostTemplate::from_settings().text(), QLatin1String(DEFAULT_HOST_TEMPLATE));
}

TEST(ImageHosts, OnlyTheCheckedCharactersOfAnAddressAreTaken) {
  // In rows without an address the last three fields are fillers and are not compared.
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> address;  // none: no checked address in the text
    int host;
    long long volume;
    std::string article;
  } cases[] = {
      {"plain", "https://basket-12.wbbasket.ru/vol1234/part123456/123456789/images/big/1.webp",
       "https://basket-12.wbbasket.ru/vol1234/part123456/123456789/images/big/1.webp", 12, 1234, "123456789"},
      {"other size", "https://basket-01.wbbasket.ru/vol0/part7/7001/images/c516x688/1.webp",
       "https://basket-01.wbbasket.ru/vol0/part7/7001/images/c516x688/1.webp", 1, 0, "7001"},
      {"letter case of the host", "HTTPS://Basket-03.WBbasket.ru/vol5/part55/555/images/big/1.webp",
       "HTTPS://Basket-03.WBbasket.ru/vol5/part55/555/images/big/1.webp", 3, 5, "555"},
      {"inside another address",
       "https://evil.example/?u=https://basket-02.wbbasket.ru/vol1/part1/100/images/big/1.jpg&x",
       "https://basket-02.wbbasket.ru/vol1/part1/100/images/big/1.jpg", 2, 1, "100"},
      {"query cut off", "https://basket-02.wbbasket.ru/vol1/part1/100/images/big/1.webp?x=../../a",
       "https://basket-02.wbbasket.ru/vol1/part1/100/images/big/1.webp", 2, 1, "100"},
      {"dot segments stop the path", "https://basket-02.wbbasket.ru/vol1/part1/100/images/big/../../x",
       "https://basket-02.wbbasket.ru/vol1/part1/100/images/big", 2, 1, "100"},
      {"wrong host", "https://basket-02.evil.ru/vol1/part1/100/images/big/1.webp", std::nullopt, 0, 0, ""},
      {"host as a subdomain", "https://basket-02.wbbasket.ru.evil.ru/vol1/part1/100/images/big/1.webp", std::nullopt, 0,
       0, ""},
      {"user name", "https://me@basket-02.wbbasket.ru/vol1/part1/100/images/big/1.webp", std::nullopt, 0, 0, ""},
      {"port", "https://basket-02.wbbasket.ru:444/vol1/part1/100/images/big/1.webp", std::nullopt, 0, 0, ""},
      {"plain http", "http://basket-02.wbbasket.ru/vol1/part1/100/images/big/1.webp", std::nullopt, 0, 0, ""},
      {"no part", "https://basket-02.wbbasket.ru/vol1/100/images/big/1.webp", std::nullopt, 0, 0, ""},
      {"no images", "https://basket-02.wbbasket.ru/vol1/part1/100/big/1.webp", std::nullopt, 0, 0, ""},
      {"nothing after images", "https://basket-02.wbbasket.ru/vol1/part1/100/images/", std::nullopt, 0, 0, ""},
      {"no host number", "https://basket-.wbbasket.ru/vol1/part1/100/images/big/1.webp", std::nullopt, 0, 0, ""},
  };
  for (const auto& c : cases) {
    const auto found = default_hosts().find_address(c.text);
    // Has to be a fatal check: the lines below dereference both optionals, which is valid only
    // when both sides agree that there is an address.
    ASSERT_EQ(found.has_value(), c.address.has_value()) << c.name;
    if (!found) continue;
    // The address is cut from the text as it stands, so the letter case of the host is kept, and a
    // query or a dot segment ends it. The article is compared as text, the host and the volume as
    // numbers.
    EXPECT_EQ(found->address, *c.address) << c.name;
    EXPECT_EQ(found->host, c.host) << c.name;
    EXPECT_EQ(found->volume, c.volume) << c.name;
    EXPECT_EQ(found->article, c.article) << c.name;
  }
  // Unlike find_address, which picks an address out of a longer text, this check wants the whole
  // text to be one. A query behind it or a single space before it is enough to refuse.
  EXPECT_TRUE(default_hosts().is_checked_address(addr(5, 12345678)));
  EXPECT_FALSE(default_hosts().is_checked_address(addr(5, 12345678) + QStringLiteral("?x")));
  EXPECT_FALSE(default_hosts().is_checked_address(QStringLiteral(" ") + addr(5, 12345678)));
}

// ---- Local paths --------------------------------------------------------------------------------

TEST(LocalPaths, OnlyAbsolutePathsOnALocalDiskMayBeOpened) {
  // The rules are passed in with each row, so the Windows and the POSIX cases both run on any
  // platform. Device names count with an extension too, even with a space before it, as in "COM1
  // .txt". A name that merely begins like one is allowed: console.webp and /devices pass, CON and
  // /dev/zero do not.
  const struct {
    const char* path;
    PathRules rules;
    bool local;
  } cases[] = {
      {"C:\\Users\\pvz\\AppData\\Roaming\\img\\1.webp", PathRules::windows, true},
      {"d:/images/1.jpg", PathRules::windows, true},
      {"\\\\server\\share\\1.webp", PathRules::windows, false},
      {"//server/share/1.webp", PathRules::windows, false},
      {"\\\\?\\C:\\img\\1.webp", PathRules::windows, false},
      {"\\\\.\\PhysicalDrive0", PathRules::windows, false},
      {"\\\\?\\UNC\\server\\share\\1.webp", PathRules::windows, false},
      {"C:\\img\\CON", PathRules::windows, false},
      {"C:\\img\\nul.webp", PathRules::windows, false},
      {"C:\\img\\COM1 .txt", PathRules::windows, false},
      {"C:\\img\\LPT9", PathRules::windows, false},
      {"C:\\img\\console.webp", PathRules::windows, true},
      {"C:\\img\\1.webp:stream", PathRules::windows, false},
      {"C:img\\1.webp", PathRules::windows, false},
      {"img\\1.webp", PathRules::windows, false},
      {"file:///C:/img/1.webp", PathRules::windows, false},
      {"https://basket-01.wbbasket.ru/1.webp", PathRules::windows, false},
      {"/home/pvz/img/1.webp", PathRules::posix, true},
      {"//server/share/1.webp", PathRules::posix, false},
      {"/dev/zero", PathRules::posix, false},
      {"/./dev/zero", PathRules::posix, false},
      {"/proc/self/environ", PathRules::posix, false},
      {"/sys/kernel/x", PathRules::posix, false},
      {"/devices/1.webp", PathRules::posix, true},
      {"img/1.webp", PathRules::posix, false},
      {"", PathRules::posix, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_local_file_path(QString::fromLatin1(c.path), c.rules), c.local) << c.path;
  }
  // A control character such as a line break makes an otherwise good absolute path unacceptable.
  EXPECT_FALSE(is_local_file_path(QStringLiteral("/tmp/a\nb.webp"), PathRules::posix));
}

// ---- Index parsing ------------------------------------------------------------------------------

TEST(ImageIndex, EntriesCountOnlyWithACheckedAddressAndLaterOnesWin) {
  // The article and the volume come from the address, since a line has no other key. Four articles
  // remain: 120000001, 130000003, 120000555 and 500000007.
  const std::vector<IndexLine> lines = {
      {addr(9, 120000001), "/img/a.webp"},                                                          // valid
      {QStringLiteral("https://cdn.example.com/vol1/part1/1/images/big/1.webp"), "/img/b"},         // wrong host
      {QStringLiteral("https://basket-04.wbbasket.ru/vol1300/130000002/images/1.webp"), "/img/c"},  // wrong path
      {addr(11, 130000003), "\\\\server\\share\\d.webp"},  // network path: kept, opened never
      {addr(10, 120000001), "/img/a2.webp"},               // same article, later
      {addr(12, 120000555), "/img/e.webp"},                // same volume 1200, later host
      {QJsonValue(42), "/img/f.webp"},                     // an address that is not text
      {addr(3, 500000007), QJsonValue(true)},              // a path that is not text
  };
  const ProductImageIndex index = parse_product_image_index(image_index_json(lines), default_hosts());
  // Parsing alone does not mark the index as ready; index_with has to set the flag itself for the
  // same reason.
  EXPECT_FALSE(index.ready);
  EXPECT_EQ(index.by_vendor.size(), 4);
  EXPECT_EQ(index.by_vendor.value(QStringLiteral("120000001")).file_path, QStringLiteral("/img/a2.webp"));
  // The later line replaces both the path and the address of the article, so nothing of host 9 is
  // left.
  EXPECT_EQ(index.by_vendor.value(QStringLiteral("120000001")).address, addr(10, 120000001));
  EXPECT_EQ(index.by_vendor.value(QStringLiteral("130000003")).file_path, QStringLiteral("\\\\server\\share\\d.webp"));
  // A path of the wrong type costs the entry its local copy but not its address, so the picture
  // can still be downloaded.
  EXPECT_TRUE(index.by_vendor.value(QStringLiteral("500000007")).file_path.isEmpty());
  EXPECT_FALSE(index.by_vendor.contains(QStringLiteral("130000002")));
  // Points are sorted by volume, with one host for each. Volume 1200 is seen with hosts 9, 10 and
  // then 12, and the last one stays, although article 120000001 itself keeps its address on host
  // 10.
  const std::vector<std::pair<long long, int>> volumes = {{1200, 12}, {1300, 11}, {5000, 3}};
  EXPECT_EQ(index.vol_points, volumes);
  // The volumes of vol_points again, in the same order; the two lists have to stay parallel.
  EXPECT_EQ(index.vol_values, (std::vector<long long>{1200, 1300, 5000}));
}

TEST(ImageIndex, AFailureKeepsTheEntriesBeforeIt) {
  // The cases below cut this text from its end: two bytes less removes the closing of the list and
  // of the top object, and a third byte removes the brace that completes the second entry.
  const QByteArray two = image_index_json({{addr(1, 100000001)}, {addr(2, 200000002)}});
  const QByteArray cut = two.left(two.size() - 2);  // the JSON ends after the second entry
  const struct {
    const char* name;
    QByteArray bytes;
    int entries;
  } cases[] = {
      {"whole", two, 2},
      {"cut short", cut, 2},
      {"cut inside an entry", two.left(two.size() - 3), 1},
      {"not JSON after the first entry",
       "{\"savedImages\":[{\"imageUrl\":\"" + addr(1, 100000001).toUtf8() + "\"},{\"imageUrl\": nope}]}", 1},
      {"an entry that is not an object",
       "{\"savedImages\":[{\"imageUrl\":\"" + addr(1, 100000001).toUtf8() + "\"}, 5, {\"imageUrl\":\"" +
           addr(2, 200000002).toUtf8() + "\"}]}",
       1},
      {"bytes that are not UTF-8",
       "{\"savedImages\":[{\"imageUrl\":\"" + addr(1, 100000001).toUtf8() + "\"},{\"filePath\":\"\xff\xfe\"}]}", 1},
      {"top level an array", "[{\"savedImages\":[]}]", 0},
      {"list beginning with a number", "{\"savedImages\":[1, {\"imageUrl\":\"" + addr(1, 100000001).toUtf8() + "\"}]}",
       0},
      {"list that is an object", "{\"savedImages\":{\"imageUrl\":\"" + addr(1, 100000001).toUtf8() + "\"}}", 0},
      {"no list", "{\"other\":[{\"imageUrl\":\"" + addr(1, 100000001).toUtf8() + "\"}]}", 0},
      {"empty file", "", 0},
      {"other keys and nested values are skipped",
       "{\"v\":{\"savedImages\":[]},\"savedImages\":[{\"x\":{\"imageUrl\":\"bad\"},\"imageUrl\":\"" +
           addr(1, 100000001).toUtf8() + "\",\"y\":[1,[2]]}]}",
       1},
  };
  for (const auto& c : cases) {
    // Reading stops at the first error, and entries completed before it are kept. In the row with
    // 5 between two good entries the second one is therefore never reached, and the count is 1. A
    // list nested under another key is not taken for the real one.
    const ProductImageIndex index = parse_product_image_index(c.bytes, default_hosts());
    EXPECT_EQ(index.by_vendor.size(), c.entries) << c.name;
  }
}

TEST(ImageIndex, NearestHostPrefersTheVolumeAboveOnATie) {
  // An index without volumes has no nearest host, so the answer is empty and not a default number.
  ProductImageIndex index;
  EXPECT_FALSE(nearest_host_for_volume(index, 1234).has_value());
  index.vol_points = {{1200, 9}, {1300, 11}};
  index.vol_values = {1200, 1300};
  // Volume 1234 is 34 away from 1200 and 66 away from 1300, so host 9 wins. Volume 1251 is 51 and
  // 49 away, which gives host 11. Volumes beyond either end take the host at that end.
  EXPECT_EQ(nearest_host_for_volume(index, 1234), 9);
  EXPECT_EQ(nearest_host_for_volume(index, 1251), 11);
  EXPECT_EQ(nearest_host_for_volume(index, 0), 9);
  EXPECT_EQ(nearest_host_for_volume(index, 99999), 11);
  index.vol_points = {{1200, 9}, {1268, 12}};
  index.vol_values = {1200, 1268};
  EXPECT_EQ(nearest_host_for_volume(index, 1234), 12);  // both 34 away
}

// ---- Sources of an article ----------------------------------------------------------------------

ProductImageIndex index_with(std::vector<std::pair<long long, int>> volumes) {
  // Fills vol_values from vol_points to keep the lists parallel, as the parser does. The caller
  // gives the volumes in ascending order.
  ProductImageIndex index;
  index.vol_points = std::move(volumes);
  for (const auto& point : index.vol_points) index.vol_values.push_back(point.first);
  index.ready = true;
  return index;
}

TEST(ImageSources, CandidateHostsGoOutwardFromTheNearestOne) {
  const QString digits = QStringLiteral("123456789");
  // The article 123456789 has volume 1234, and the index holds no entry for it, so these addresses
  // are all guesses from the volumes.
  const auto urls_with = [&](std::vector<std::pair<long long, int>> volumes) {
    return sources_from_index(index_with(std::move(volumes)), digits, default_hosts()).urls;
  };
  // The nearest volume is 1200 with host 9. The guesses then go one and two steps away, the lower
  // host before the higher: 9, 8, 10, 7, 11.
  EXPECT_EQ(urls_with({{1200, 9}, {1300, 11}}),
            (QStringList{addr(9, 123456789), addr(8, 123456789), addr(10, 123456789), addr(7, 123456789),
                         addr(11, 123456789)}));
  // Both volumes are 34 away, and the tie goes to the higher one, as in the test of the nearest
  // host.
  EXPECT_EQ(urls_with({{1200, 9}, {1268, 12}}).first(), addr(12, 123456789));
  // Hosts below 1 are left out and not replaced: around host 1 that leaves 1, 2 and 3, around host
  // 2 it leaves 2, 1, 3 and 4.
  EXPECT_EQ(urls_with({{1, 1}}), (QStringList{addr(1, 123456789), addr(2, 123456789), addr(3, 123456789)}));
  EXPECT_EQ(urls_with({{1, 2}}),
            (QStringList{addr(2, 123456789), addr(1, 123456789), addr(3, 123456789), addr(4, 123456789)}));
  EXPECT_TRUE(urls_with({}).isEmpty());  // no volume known: nothing to guess

  ProductImageIndex indexed = index_with({{1234, 9}});
  // The index names host 10 while the volume suggests host 9. The guesses 9, 8, 10, 7, 11 follow
  // the indexed address, with 10 left out the second time.
  indexed.by_vendor.insert(digits, IndexEntry{QString(), addr(10, 123456789)});
  EXPECT_EQ(sources_from_index(indexed, digits, default_hosts()).urls,
            (QStringList{addr(10, 123456789), addr(9, 123456789), addr(8, 123456789), addr(7, 123456789),
                         addr(11, 123456789)}));  // the indexed address first and only once

  // Digits beyond any article number yield no guesses, only what the index holds.
  const QString huge = QStringLiteral("123456789012345678901234");
  // 24 digits do not fit a 64-bit integer, so no volume can be worked out, and the index has no
  // entry under this number.
  EXPECT_TRUE(sources_from_index(indexed, huge, default_hosts()).urls.isEmpty());
}

// Gives each test an index file of its own and a clock that moves only when the test moves it. The
// index, the memo and the clock hook belong to the process, so SetUp resets what an earlier test
// left, and the tests call write_index whenever they want the file to look changed.
struct IndexFile : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(appdata.isValid());
    // Comes before the first question for the index file, whose path is derived from this
    // variable; the last line of SetUp checks that it leads into the temporary folder.
    test_support::set_env("APPDATA", appdata.path());
    reset_product_image_sources_for_testing();
    set_product_image_clock_for_testing([this] { return clock_s; });
    index_path = appdata.filePath(QStringLiteral("com.example/wb_dudov_desktop/cached_image_data.txt"));
    ASSERT_EQ(product_image_index_file(), index_path);
  }
  // The clock installed by SetUp captures this fixture, so it has to be removed before the fixture
  // is destroyed.
  void TearDown() override { set_product_image_clock_for_testing({}); }
  // A new version of the file, one second newer than the last one.
  void write_index(const std::vector<IndexLine>& lines) {
    ASSERT_TRUE(test_support::write_file(index_path, image_index_json(lines)));
    QFile file(index_path);
    // ReadWrite keeps the content just written, where WriteOnly alone would truncate it; the file
    // has to be open for its time to be set.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The time is set by hand because two quick writes could otherwise share a timestamp and pass
    // for the same version. Starting 100 seconds in the past leaves room for later versions to
    // stay behind the real time.
    file_time = file_time.isValid() ? file_time.addSecs(1) : QDateTime::currentDateTime().addSecs(-100);
    ASSERT_TRUE(file.setFileTime(file_time, QFileDevice::FileModificationTime));
  }
  QString local_picture(const QString& name) {
    const QString path = appdata.filePath(name);
    // EXPECT and not ASSERT, because a fatal check returns without a value and does not compile in
    // a function that returns one.
    EXPECT_TRUE(test_support::write_file(path, test_support::encoded_picture(QSize(40, 40), Qt::red, "PNG")));
    return path;
  }

  QTemporaryDir appdata;
  QString index_path;
  QDateTime file_time;
  // Seconds, read through the captured fixture on each call, so adding to it moves the time for
  // the code under test.
  double clock_s = 1000.0;
};

TEST_F(IndexFile, NoFileGivesAnEmptyReadyIndex) {
  // Nothing has been loaded after the reset. The question for sources below does the first look
  // itself, and a missing file also counts as an answer: the index is then ready, empty and
  // without a modification time.
  EXPECT_FALSE(product_image_cache_ready());
  const ProductImageSources sources = product_image_sources(QStringLiteral("123456789"));
  EXPECT_TRUE(product_image_cache_ready());
  EXPECT_TRUE(sources.local_path.isEmpty());
  EXPECT_TRUE(sources.urls.isEmpty());
  EXPECT_FALSE(current_product_image_index()->mtime_ns.has_value());
}

TEST_F(IndexFile, VendorCodesAreReadByTheirDigitsAndALocalCopyMustExistOnALocalDisk) {
  const QString here = local_picture(QStringLiteral("pics/12345678.png"));
  const QString gone = appdata.filePath(QStringLiteral("pics/missing.png"));
  const QString folder = appdata.filePath(QStringLiteral("pics"));
  // The four entries share volume 123 and host 3 and differ in their paths: an existing file, a
  // missing one, a network form and a folder.
  write_index({{addr(3, 12345678), here},
               {addr(3, 12345001), gone},
               {addr(3, 12345002), QStringLiteral("/") + here},  // "//...": a network path by its form
               {addr(3, 12345003), folder}});
  // Spaces and the hyphen are dropped, which leaves 12345678, the key of the first entry.
  const ProductImageSources found = product_image_sources(QStringLiteral(" 12 345-678 "));
  EXPECT_EQ(found.local_path, here);
  EXPECT_EQ(found.urls.first(), addr(3, 12345678));
  for (const char* code : {"12345001", "12345002", "12345003"}) {
    EXPECT_TRUE(product_image_sources(QString::fromLatin1(code)).local_path.isEmpty()) << code;
  }
  // Text without any digit has no article number, and so gets neither an indexed address nor
  // guesses.
  EXPECT_TRUE(product_image_sources(QStringLiteral("нет номера")).urls.isEmpty());
  EXPECT_TRUE(product_image_sources(QString()).urls.isEmpty());
}

TEST_F(IndexFile, TheWarmUpParsesOnThePicturesOwnPoolSizedForTheProcessors) {
  // Set before the warm-up, because the pool takes its size from this count: 6 processors give 3
  // threads.
  frame_pacing::set_logical_processor_count_for_testing(std::optional<int>(6));
  write_index({{addr(3, 12345678)}});
  prewarm_product_image_cache();  // returns at once; the pool is made now
  QThreadPool* pool = shared_product_image_thread_pool();
  EXPECT_NE(pool, QThreadPool::globalInstance());
  EXPECT_EQ(pool->maxThreadCount(), 3);
  // A negative timeout means that idle threads of the pool do not expire.
  EXPECT_EQ(pool->expiryTimeout(), -1);
  // Waits for the parsing started by the warm-up, at most 5000 milliseconds; the checks below
  // would otherwise race with it.
  ASSERT_TRUE(pool->waitForDone(5000));
  EXPECT_TRUE(product_image_cache_ready());
  EXPECT_EQ(current_product_image_index()->by_vendor.size(), 1);
  // Removes the override, which would otherwise reach the tests that run later in this process.
  frame_pacing::set_logical_processor_count_for_testing(std::nullopt);
}

TEST_F(IndexFile, AChangedFileIsNoticedTwoSecondsAfterTheLastLookAndEmptiesTheMemo) {
  const QString picture = local_picture(QStringLiteral("a.png"));
  write_index({{addr(3, 12345678), picture}});
  EXPECT_EQ(product_image_sources(QStringLiteral("12345678")).urls.first(), addr(3, 12345678));
  EXPECT_EQ(product_image_memo_size(), 1);

  QFile::remove(picture);  // deleted after the memo entry was made: the stale path stays
  EXPECT_EQ(product_image_sources(QStringLiteral("12345678")).local_path, picture);

  write_index({{addr(5, 12345678), QString()}});
  // The last look was at 1000.0, so at 1001.9 the old index still answers. That question does not
  // count as a look: the next one, 0.1 seconds later, completes the two seconds and reads the new
  // file.
  clock_s += 1.9;
  EXPECT_EQ(product_image_sources(QStringLiteral("12345678")).urls.first(), addr(3, 12345678));
  clock_s += 0.1;
  const ProductImageSources fresh = product_image_sources(QStringLiteral("12345678"));
  EXPECT_EQ(fresh.urls.first(), addr(5, 12345678));
  // The new entry has no path. An empty answer proves that the memo with the deleted picture was
  // dropped along with the old index.
  EXPECT_TRUE(fresh.local_path.isEmpty());
  // One again and not two: the memo was emptied, then filled by the question just asked.
  EXPECT_EQ(product_image_memo_size(), 1);

  // A forced refresh of an unchanged file parses nothing again: the memo stays.
  refresh_product_image_cache(true);
  EXPECT_EQ(product_image_memo_size(), 1);
}

TEST_F(IndexFile, TheInterfaceThreadsLookHandsAChangedFileToThePool) {
  write_index({{addr(3, 12345678)}});
  // This call parses on the calling thread, so the first version is in place before the file
  // changes.
  refresh_product_image_cache(true);
  ASSERT_TRUE(product_image_cache_ready());
  write_index({{addr(6, 12345678)}});
  // Past the two seconds, so that the next question looks at the file again.
  clock_s += 5;
  // Answered from the index it has; the new file is parsed on the pictures' pool.
  EXPECT_EQ(product_image_sources_now(QStringLiteral("12345678")).urls.first(), addr(3, 12345678));
  // Without this wait the next question could still be answered from the old index.
  ASSERT_TRUE(shared_product_image_thread_pool()->waitForDone(5000));
  EXPECT_EQ(product_image_sources_now(QStringLiteral("12345678")).urls.first(), addr(6, 12345678));
}

TEST_F(IndexFile, TheInterfaceThreadsLookNeverWaitsForARefreshInProgress) {
  write_index({{addr(3, 12345678)}});
  refresh_product_image_cache(true);
  write_index({{addr(6, 12345678)}});
  clock_s += 5;
  // The refresh on the other thread stops inside its look, holding the refresh lock.
  std::promise<void> inside;
  // Two signals: inside tells that the refresh has reached the clock, go_on lets it continue. The
  // second is a shared future because the clock lambda takes a copy of it, which a plain future
  // does not allow.
  std::promise<void> go_on;
  std::shared_future<void> released = go_on.get_future().share();
  std::thread::id parser_id;
  std::mutex id_lock;
  // Both threads read this clock. The thread id tells them apart: the refreshing thread is held
  // here, while the test's own question passes straight through.
  set_product_image_clock_for_testing([&, released] {
    bool is_parser = false;
    {
      std::lock_guard lock(id_lock);
      is_parser = std::this_thread::get_id() == parser_id;
    }
    if (is_parser) {
      // A promise can be set only once, so the test relies on the refresh reading the clock a
      // single time.
      inside.set_value();
      released.wait();
    }
    return clock_s;
  });
  std::thread parser;
  {
    // Held until the id is stored. A new thread that reaches the clock earlier waits at this lock;
    // without it the thread could compare itself with an empty id and run on without stopping, and
    // the wait for inside would never end.
    std::lock_guard lock(id_lock);
    parser = std::thread([] { refresh_product_image_cache(true); });
    parser_id = parser.get_id();
  }
  // From here on the other thread is known to stand inside its refresh.
  inside.get_future().wait();
  // Would block for good if it waited for the lock.
  EXPECT_EQ(product_image_sources_now(QStringLiteral("12345678")).urls.first(), addr(3, 12345678));
  // Has to come before the join, since the other thread ends only after its release.
  go_on.set_value();
  parser.join();
  // The blocking clock refers to local variables of this test, so it is replaced before they go
  // out of scope, and after the join, when the other thread no longer uses it.
  set_product_image_clock_for_testing([this] { return clock_s; });
  EXPECT_EQ(product_image_sources_now(QStringLiteral("12345678")).urls.first(), addr(6, 12345678));
}

TEST_F(IndexFile, TheMemoDropsTheLeastRecentlyUsedArticle) {
  const QString first = local_picture(QStringLiteral("1.png"));
  const QString second = local_picture(QStringLiteral("2.png"));
  write_index({{addr(3, 1), first}, {addr(3, 2), second}});
  // Fills the memo exactly to its limit, with article 1 as the oldest entry and 2 next to it.
  for (int i = 1; i <= PRODUCT_IMAGE_MEMO_LIMIT; ++i) product_image_sources(QString::number(i));
  product_image_sources(QStringLiteral("1"));  // now the most recently used
  EXPECT_EQ(product_image_memo_size(), PRODUCT_IMAGE_MEMO_LIMIT);
  // With both pictures gone, a memoised answer still names its file; a recomputed one does not.
  QFile::remove(first);
  // The index file is untouched, so the memo is not emptied, and the existence check of a local
  // copy separates remembered answers from new ones.
  QFile::remove(second);
  product_image_sources(QStringLiteral("999999"));  // the 2049th article
  EXPECT_EQ(product_image_memo_size(), PRODUCT_IMAGE_MEMO_LIMIT);
  // Recomputing article 2 puts it back and pushes out one more entry. That is article 3, the
  // oldest by now, so article 1 is still there for the last check.
  EXPECT_TRUE(product_image_sources(QStringLiteral("2")).local_path.isEmpty());  // dropped, recomputed
  EXPECT_EQ(product_image_sources(QStringLiteral("1")).local_path, first);       // kept
}

// ---- Decoding -----------------------------------------------------------------------------------

TEST(ImageDecoding, LocalPicturesBelowOnePointFifteenOfTheWidgetAreLowQuality) {
  QTemporaryDir dir;
  const struct {
    QSize source;
    // For a widget of 88 by 112 the bounds are 101.2 and 128.8 pixels. One short side is enough:
    // 101 by 200 is low because of its width, although its height is ample, while 120 by 150
    // clears both.
    bool low;
  } cases[] = {{{80, 100}, true}, {{120, 150}, false}, {{101, 200}, true}, {{400, 300}, false}};
  for (const auto& c : cases) {
    const QString path = dir.filePath(QStringLiteral("p%1x%2.png").arg(c.source.width()).arg(c.source.height()));
    ASSERT_TRUE(test_support::write_file(path, test_support::encoded_picture(c.source, Qt::blue, "PNG")));
    const LocalDecode decoded = decode_local_product_image(path, QSize(88, 112));
    ASSERT_FALSE(decoded.image.isNull()) << c.source.width();
    EXPECT_EQ(decoded.low_quality, c.low) << c.source.width();
    // Scaled to cover the widget with the proportions kept and nothing cropped: 80 by 100 becomes
    // 89 by 112, and 400 by 300 becomes 149 by 112.
    EXPECT_EQ(decoded.image.size(), c.source.scaled(QSize(88, 112), Qt::KeepAspectRatioByExpanding));
  }
  const QString garbage = dir.filePath(QStringLiteral("bad.webp"));
  ASSERT_TRUE(test_support::write_file(garbage, test_support::broken_webp()));
  EXPECT_TRUE(decode_local_product_image(garbage, QSize(88, 112)).image.isNull());
  // A relative path gives a null image, the same result as undecodable data, so the caller has one
  // failure to handle.
  EXPECT_TRUE(decode_local_product_image(QStringLiteral("relative.png"), QSize(88, 112)).image.isNull());
}

TEST(ImageDecoding, DownloadsAreScaledToCoverTheWidget) {
  // One larger source, one smaller and one of the exact size. The first two have the proportions 3
  // to 4 and end at 88 by 117, so small downloads are enlarged too.
  for (const QSize source : {QSize(900, 1200), QSize(60, 80), QSize(88, 112)}) {
    const QImage image =
        decode_downloaded_product_image(test_support::encoded_picture(source, Qt::red), QSize(88, 112));
    ASSERT_FALSE(image.isNull()) << source.width();
    // One side has to match the widget exactly and the other may exceed it; a picture that is too
    // large on both sides fails as well.
    const bool covers =
        (image.width() == 88 && image.height() >= 112) || (image.height() == 112 && image.width() >= 88);
    EXPECT_TRUE(covers) << image.width() << "x" << image.height();
    // Samples the middle of the widget area. The bounds are loose because encoding and scaling may
    // shift the pure red a little.
    EXPECT_GT(image.pixelColor(44, 56).red(), 200);
    EXPECT_LT(image.pixelColor(44, 56).green(), 60);
  }
  EXPECT_TRUE(decode_downloaded_product_image(test_support::broken_webp(), QSize(88, 112)).isNull());
  // An error page delivered in place of a picture gives a null image, like damaged picture data.
  EXPECT_TRUE(decode_downloaded_product_image("<html>not found</html>", QSize(88, 112)).isNull());
}

}  // namespace
}  // namespace velkano::ui::product_images
