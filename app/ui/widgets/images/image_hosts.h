#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

// The marketplace's numbered picture hosts, described by one template: an https origin, possibly
// followed by a path prefix, holding "{host}" once where a host number goes (written with at
// least two digits). The template is a setting so that the hosts can move, and so that tests can
// point every number at one loopback server ("https://127.0.0.1:4443/basket-{host}").
//
// A picture address counts only when it is exactly the template with a host number, then
// "/vol" V "/part" P "/" A "/images/" and a plain relative path (letters, digits, "_", "-", ".",
// no empty, "." or ".." segment). Nothing else is ever fetched.
namespace velkano::ui::product_images {

inline constexpr char HOST_TEMPLATE_SETTINGS_KEY[] = "product_image_host_template";
inline constexpr char DEFAULT_HOST_TEMPLATE[] = "https://basket-{host}.wbbasket.ru";

// One checked picture address found in a text.
struct IndexedAddress {
  std::string address;   // exactly the checked characters, nothing before or after
  int host = 0;          // H
  long long volume = 0;  // V
  std::string article;   // A, the digits as written
};

class ImageHostTemplate final {
 public:
  // No value for a template that is not an https origin (with an optional path prefix) holding
  // "{host}" exactly once, or that carries a user name, a query or a fragment.
  static std::optional<ImageHostTemplate> parse(const QString& text);
  // The template of the settings store; the built-in one when the setting is missing or invalid.
  static ImageHostTemplate from_settings();

  // The host with this number: the template with the number zero-padded to two digits.
  QString host_base(int number) const;
  // host_base(host) + "/vol{vol}/part{part}/{nm}/images/big/1.webp".
  QString picture_address(int host, long long volume, long long part, long long article) const;

  // The first checked address in `text` (ASCII case is ignored in the template's part).
  std::optional<IndexedAddress> find_address(std::string_view text) const;
  // True when the whole of `address` is one checked address.
  bool is_checked_address(const QString& address) const;

  const QString& text() const { return text_; }

 private:
  ImageHostTemplate() = default;
  std::optional<IndexedAddress> match_at(std::string_view text, std::size_t at) const;

  QString text_;
  std::string prefix_;  // before "{host}", ASCII lower case
  std::string suffix_;  // after "{host}", ASCII lower case
};

}  // namespace velkano::ui::product_images
