/*
 * Converts between pairs of millimetres, named entries and the stored text form. Lookups run from
 * strict to lenient: entry_for refuses a size outside the range, prefers a preset and otherwise
 * builds a custom entry, while size_from_key goes through it and falls back to the default, so
 * stored text gives a usable size whatever it holds.
 */
#include "app/features/settings/label_sizes.h"

#include <QRegularExpression>

namespace velkano::print_settings {

QString preset_name(int width, int height) { return QStringLiteral("%1 \u00D7 %2 мм").arg(width).arg(height); }

QString custom_name(int width, int height) { return preset_name(width, height) + QStringLiteral(" (свой)"); }

const std::array<LabelSizeEntry, 46>& LABEL_SIZES() {
  // Built on the first call and shared afterwards, so references to its entries stay valid.
  static const std::array<LabelSizeEntry, 46> entries = [] {
    std::array<LabelSizeEntry, 46> out;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const LabelDimensions d = LABEL_SIZE_DIMENSIONS[i];
      out[i] = LabelSizeEntry{preset_name(d.width, d.height), d.width, d.height};
    }
    return out;
  }();
  return entries;
}

const LabelSizeEntry& default_label_size() { return LABEL_SIZES()[DEFAULT_LABEL_SIZE_INDEX]; }

bool custom_size_allowed(int width, int height) {
  // Both ends count as allowed: 10 × 10 and 200 × 300 pass, 201 × 40 does not.
  return width >= MIN_CUSTOM_WIDTH && width <= MAX_CUSTOM_WIDTH && height >= MIN_CUSTOM_HEIGHT &&
         height <= MAX_CUSTOM_HEIGHT;
}

std::optional<LabelSizeEntry> preset_for(int width, int height) {
  for (const LabelSizeEntry& entry : LABEL_SIZES()) {
    if (entry.same_dimensions(width, height)) return entry;
  }
  return std::nullopt;
}

std::optional<LabelSizeEntry> entry_for(int width, int height) {
  if (!custom_size_allowed(width, height)) return std::nullopt;
  if (auto preset = preset_for(width, height)) return preset;
  return LabelSizeEntry{custom_name(width, height), width, height};
}

QString size_key(int width, int height) { return QStringLiteral("%1x%2").arg(width).arg(height); }

LabelSizeEntry size_from_key(const QString& text) {
  QString key = text.toLower();
  // Blanks inside the text go too, so "58 X 40" becomes "58x40" and matches its preset below.
  key.remove(QRegularExpression(QStringLiteral("\\s")));
  for (const LabelSizeEntry& entry : LABEL_SIZES()) {
    if (key == size_key(entry.width, entry.height)) return entry;
  }
  // The three-digit limit keeps toInt from overflowing. "70x45" becomes a custom entry; "999x40"
  // fits the pattern but is refused by entry_for and ends as the default.
  static const QRegularExpression custom(QStringLiteral("^([0-9]{1,3})x([0-9]{1,3})$"));
  const QRegularExpressionMatch match = custom.match(key);
  if (match.hasMatch()) {
    const int width = match.captured(1).toInt();
    const int height = match.captured(2).toInt();
    // Leading zeros ("058x040") still name a preset.
    if (auto entry = entry_for(width, height)) return *entry;
  }
  return default_label_size();
}

}  // namespace velkano::print_settings
