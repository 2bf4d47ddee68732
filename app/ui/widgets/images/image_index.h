#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace velkano::ui::product_images {

class ImageHostTemplate;

// One article of RU Zadar's image index.
struct IndexEntry {
  QString file_path;  // RU Zadar's saved copy, as written (checked before it is opened)
  QString address;    // the checked picture address found in the entry's imageUrl
};

// RU Zadar's image index as parsed once: immutable after publication and shared by pointer, so
// that a reader takes the current record once and reads only from it.
struct ProductImageIndex {
  QHash<QString, IndexEntry> by_vendor;               // article digits as written -> entry; later wins
  std::vector<std::pair<long long, int>> vol_points;  // (volume, host number), by volume
  std::vector<long long> vol_values;                  // the volumes of vol_points, same order
  std::optional<std::int64_t> mtime_ns;               // of the parsed file; none without a file
  bool ready = false;
};

// Parses the bytes of cached_image_data.txt: a JSON object whose "savedImages" array holds
// objects with "imageUrl" and "filePath". The walk is streamed, so a failure (bytes that are not
// UTF-8 or not JSON, a top level that is not an object, a "savedImages" that is not an array, an
// entry that is not an object) ends it and keeps the entries taken before. An entry counts only
// when its imageUrl holds a checked address of `hosts`; a filePath that is not text is empty.
// The result is not yet ready and has no modification time.
ProductImageIndex parse_product_image_index(const QByteArray& bytes, const ImageHostTemplate& hosts);

// The host number of the known volume nearest to `volume`; on equal distance the volume at or
// above it wins. No value when no volume is known.
std::optional<int> nearest_host_for_volume(const ProductImageIndex& index, long long volume);

}  // namespace velkano::ui::product_images
