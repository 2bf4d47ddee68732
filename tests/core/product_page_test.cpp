/*
 * Checks how an article number and a configured shop address become the address of a product page,
 * and how that page is opened. An article that fails the check gives no address, while an unfit
 * shop setting is replaced by the default shop. The setting lives in the shared settings store, so
 * the test that changes it removes it afterwards; the opening test then relies on the default
 * address. A recording opener takes the place of the browser.
 */
#include "app/config/config.h"
#include "app/services/product_page.h"
#include "tests/support/recording_shell_opener.h"

#include <gtest/gtest.h>

namespace velkano::product_page {
namespace {

TEST(ProductPage, OnlyAnArticleOfDigitsMakesAnHttpsAddress) {
  const QUrl site(QStringLiteral("https://www.wildberries.ru"));
  struct Case {
    const char* article;
    const char* page;  // nullptr: no page
  };
  // Spaces around the digits are dropped and leading zeros stay. The third entry has 20 digits and
  // still passes; the fourth has 21 and is refused.
  const Case cases[] = {
      {"123456789", "https://www.wildberries.ru/catalog/123456789/detail.aspx"},
      {"  42 ", "https://www.wildberries.ru/catalog/42/detail.aspx"},
      {"00012345678901234567", "https://www.wildberries.ru/catalog/00012345678901234567/detail.aspx"},
      {"123456789012345678901", nullptr},  // longer than any article
      {"", nullptr},
      {"   ", nullptr},
      {"12a45", nullptr},
      {"-5", nullptr},
      {"1.5", nullptr},
      {"123/../../evil", nullptr},
      {"123?x=1", nullptr},
      {"123#top", nullptr},
      {"123 456", nullptr},
      {"١٢٣", nullptr},  // digits of another script are not an article number
      {"Нет данных", nullptr},
  };
  for (const Case& c : cases) {
    // The shop is passed in here, so the result does not depend on the stored setting.
    const auto page = product_page_url(QString::fromUtf8(c.article), site);
    if (c.page == nullptr) {
      EXPECT_FALSE(page.has_value()) << c.article;
    } else {
      // Stops before the empty optional would be dereferenced below.
      ASSERT_TRUE(page.has_value()) << c.article;
      EXPECT_EQ(page->toString(QUrl::FullyEncoded), QString::fromLatin1(c.page)) << c.article;
      EXPECT_EQ(page->scheme(), QStringLiteral("https"));
    }
  }
}

TEST(ProductPage, TheSiteSettingMustBeAnHttpsOrigin) {
  struct Case {
    const char* setting;
    const char* page_of_42;
  };
  // Only the first two settings are used: spaces and the closing slash are dropped and the port is
  // kept. Another scheme, a user name, a path or a query makes the whole setting fall back to the
  // default; no part of it is taken over.
  const Case cases[] = {
      {"https://shop.example", "https://shop.example/catalog/42/detail.aspx"},
      {" https://shop.example:8443/ ", "https://shop.example:8443/catalog/42/detail.aspx"},
      {"http://shop.example", "https://www.wildberries.ru/catalog/42/detail.aspx"},
      {"https://user@shop.example", "https://www.wildberries.ru/catalog/42/detail.aspx"},
      {"https://shop.example/path", "https://www.wildberries.ru/catalog/42/detail.aspx"},
      {"https://shop.example?q=1", "https://www.wildberries.ru/catalog/42/detail.aspx"},
      {"javascript:alert(1)", "https://www.wildberries.ru/catalog/42/detail.aspx"},
      {"file:///etc/passwd", "https://www.wildberries.ru/catalog/42/detail.aspx"},
      {"", "https://www.wildberries.ru/catalog/42/detail.aspx"},
  };
  for (const Case& c : cases) {
    config::settings().setValue(QString::fromLatin1(SITE_SETTINGS_KEY), QString::fromUtf8(c.setting));
    // Without a shop argument the function takes the setting as it stands at the moment, so each
    // round sees the value just stored.
    const auto page = product_page_url(QStringLiteral("42"));
    ASSERT_TRUE(page.has_value()) << c.setting;
    EXPECT_EQ(page->toString(QUrl::FullyEncoded), QString::fromLatin1(c.page_of_42)) << c.setting;
  }
  config::settings().remove(QString::fromLatin1(SITE_SETTINGS_KEY));
  EXPECT_EQ(marketplace_site(), QUrl(QStringLiteral("https://www.wildberries.ru")));
}

TEST(ProductPage, OpeningHandsTheCheckedAddressToTheBrowserOnly) {
  test_support::RecordingShellOpener opener;
  EXPECT_TRUE(open_product_page(QStringLiteral("987654"), opener));
  EXPECT_FALSE(open_product_page(QStringLiteral("98 76"), opener));
  // Exactly one entry also makes the access to opened[0] below valid.
  ASSERT_EQ(opener.opened.size(), 1u) << "a text that is not an article opens nothing";
  EXPECT_EQ(opener.opened[0], "https://www.wildberries.ru/catalog/987654/detail.aspx");
  opener.fail_with = "no browser";
  // "1" is a valid article, so the false answer can only come from the opener.
  EXPECT_FALSE(open_product_page(QStringLiteral("1"), opener)) << "a failed hand-over is reported";
}

}  // namespace
}  // namespace velkano::product_page
