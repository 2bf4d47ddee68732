#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace velkano::platform {
class ShellOpener;
}

// The marketplace's product pages, opened in the user's browser: the site's address (a setting,
// so that it can move) followed by "/catalog/", the article and "/detail.aspx". An article is
// the WB article number; only digits make one, so nothing a cell holds can change the address
// beyond the number.
namespace velkano::product_page {

inline constexpr char SITE_SETTINGS_KEY[] = "marketplace_site_url";
inline constexpr char DEFAULT_SITE[] = "https://www.wildberries.ru";

// The site of a setting's text: an https origin (a host, optionally a port, nothing after but
// one "/"); no value otherwise.
std::optional<QUrl> parse_site(const QString& text);
// The site of the settings store; the built-in one when the setting is missing or invalid.
QUrl marketplace_site();

// The product page of `article` (blanks around it ignored) on `site`; no value unless the
// article is 1 to 20 ASCII digits.
std::optional<QUrl> product_page_url(const QString& article, const QUrl& site);
std::optional<QUrl> product_page_url(const QString& article);

// Opens the product page through `opener`; false when the article is not a number or the page
// could not be handed to the browser.
bool open_product_page(const QString& article, platform::ShellOpener& opener);

}  // namespace velkano::product_page
