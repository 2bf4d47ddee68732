#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Where the picture of a WB article can be had: RU Zadar's saved copy, found through RU Zadar's
// image index, and a short ordered list of addresses on the marketplace's numbered image hosts
// (the article's indexed address first, then up to five hosts near the one indexed for the
// article's volume).
//
// The index is parsed once per change of the file and published as one immutable record; the
// lock below only serialises refreshes, readers take none. A look at the file's time happens at
// most once every 2.0 s unless forced. Each article's answer is memoised (2048 entries, least
// recently used dropped first) under (digits, index modification time).
// Thread rule: every function may be called from any thread, except where it says otherwise.
namespace velkano::ui::product_images {

class ImageHostTemplate;
struct ProductImageIndex;

inline constexpr int PRODUCT_IMAGE_MEMO_LIMIT = 2048;
inline constexpr double INDEX_LOOK_INTERVAL_S = 2.0;

struct ProductImageSources {
  QString local_path;  // an existing regular local file, else empty
  QStringList urls;    // checked addresses, in the order they are tried, no repeats
};

// $APPDATA/com.example/wb_dudov_desktop/cached_image_data.txt, fixed at first use (a relative
// path when APPDATA is unset).
QString product_image_index_file();
// The host template of the settings store, read at first use.
std::shared_ptr<const ImageHostTemplate> product_image_hosts();

// The published index (an empty, not ready record before the first parse).
std::shared_ptr<const ProductImageIndex> current_product_image_index();
bool product_image_cache_ready();

// Looks at the file and parses it when its modification time changed (or no index is ready yet);
// waits for a refresh that runs on another thread. For the image pool's threads.
void refresh_product_image_cache(bool force = false);

// The decimal digits of a vendor code, in order ("12 345-678" -> "12345678").
QString vendor_digits(const QString& vendor_code);

// The sources of an article after a refresh that may parse; for the image pool's threads.
ProductImageSources product_image_sources(const QString& vendor_code);
// The sources of an article for the interface thread once the index is ready: it never parses
// and never waits for a parse in progress. A file that changed is handed to the image pool to be
// parsed, and the current index answers meanwhile.
ProductImageSources product_image_sources_now(const QString& vendor_code);

// The answer for `digits` from `index`, without the memo (the local path is checked on disk).
ProductImageSources sources_from_index(const ProductImageIndex& index, const QString& digits,
                                       const ImageHostTemplate& hosts);

// ---- Tests --------------------------------------------------------------------------------------

// Monotonic seconds for the 2.0 s gate; empty restores the steady clock.
void set_product_image_clock_for_testing(std::function<double()> seconds);
// Forgets the index, the memo, the index path and the host template.
void reset_product_image_sources_for_testing();
int product_image_memo_size();

}  // namespace velkano::ui::product_images
