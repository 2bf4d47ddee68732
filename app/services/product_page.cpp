/*
 * Builds the address of an article's product page and hands it to the shell opener. The site comes
 * from the settings, reduced to a plain origin by parse_site, and the article must be all digits
 * before it enters the path. An address that cannot be built stops open_product_page before the
 * opener is called.
 */
#include "app/services/product_page.h"

#include "app/config/config.h"
#include "app/platform/shell_open.h"

#include <string>

namespace velkano::product_page {

namespace {

constexpr qsizetype kMaxArticleDigits = 20;

bool is_article(const QString& text) {
  if (text.isEmpty() || text.size() > kMaxArticleDigits) return false;
  for (const QChar c : text) {
    // A plain range test, since QChar::isDigit would also accept the digits of other scripts.
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return true;
}

}  // namespace

std::optional<QUrl> parse_site(const QString& text) {
  const QUrl site(text.trimmed(), QUrl::StrictMode);
  if (!site.isValid() || site.scheme() != QLatin1String("https") || site.host().isEmpty()) return std::nullopt;
  if (!site.userInfo().isEmpty() || site.hasQuery() || site.hasFragment()) return std::nullopt;
  if (!site.path().isEmpty() && site.path() != QLatin1String("/")) return std::nullopt;
  // Rebuilt from the checked parts, so a trailing "/" is dropped; port() is -1 when none was
  // given, and setPort(-1) leaves it unset.
  QUrl origin;
  origin.setScheme(QStringLiteral("https"));
  origin.setHost(site.host());
  origin.setPort(site.port());
  return origin;
}

QUrl marketplace_site() {
  const QString setting =
      config::settings().value_string(QString::fromLatin1(SITE_SETTINGS_KEY), QString::fromLatin1(DEFAULT_SITE));
  if (auto site = parse_site(setting)) return *site;
  // The dereference relies on DEFAULT_SITE itself passing parse_site, so it must stay a bare https
  // origin.
  return *parse_site(QString::fromLatin1(DEFAULT_SITE));
}

std::optional<QUrl> product_page_url(const QString& article, const QUrl& site) {
  const QString digits = article.trimmed();
  if (!is_article(digits) || !site.isValid()) return std::nullopt;
  QUrl page = site;
  page.setPath(QStringLiteral("/catalog/") + digits + QStringLiteral("/detail.aspx"));
  return page;
}

std::optional<QUrl> product_page_url(const QString& article) { return product_page_url(article, marketplace_site()); }

bool open_product_page(const QString& article, platform::ShellOpener& opener) {
  const auto page = product_page_url(article);
  if (!page) return false;
  std::string error;
  return opener.open_url(page->toString(QUrl::FullyEncoded).toStdString(), error);
}

}  // namespace velkano::product_page
