#include "app/ui/widgets/images/image_index.h"

#include "app/ui/widgets/images/image_hosts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

namespace velkano::ui::product_images {

namespace {

using json = nlohmann::json;

// Streams the index: depth 1 is the top object, 2 the savedImages array, 3 an entry. Values
// that the index does not use (other keys, nested values of an entry) are skipped by depth.
class IndexWalker final {
 public:
  explicit IndexWalker(const ImageHostTemplate& hosts) : hosts_(hosts) {}

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(json::number_integer_t) { return scalar(); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(); }
  bool number_float(json::number_float_t, const std::string&) { return scalar(); }
  bool binary(json::binary_t&) { return scalar(); }
  bool string(std::string& value) {
    if (depth_ == 3 && skip_depth_ == 0) {
      if (key_ == "imageUrl") {
        url_ = std::move(value);
        url_is_text_ = true;
      } else if (key_ == "filePath") {
        path_ = std::move(value);
      }
      return true;
    }
    return scalar();
  }

  bool start_object(std::size_t) {
    if (skip_depth_ > 0) return ++skip_depth_, true;
    if (depth_ == 0) return depth_ = 1, true;
    if (depth_ == 1 && key_ == "savedImages") return false;  // not an array
    if (depth_ == 2) {
      depth_ = 3;
      url_.clear();
      path_.clear();
      url_is_text_ = false;
      key_.clear();
      return true;
    }
    return begin_skip();
  }
  bool end_object() {
    if (skip_depth_ > 0) return --skip_depth_, true;
    if (depth_ == 3) {
      commit_entry();
      depth_ = 2;
      return true;
    }
    depth_ = 0;
    return true;
  }
  bool start_array(std::size_t) {
    if (skip_depth_ > 0) return ++skip_depth_, true;
    if (depth_ == 0) return false;  // the top level must be an object
    if (depth_ == 1 && key_ == "savedImages") {
      // A repeated key replaces the earlier list, as a JSON object holds one value per key.
      entries_.clear();
      volumes_.clear();
      depth_ = 2;
      return true;
    }
    if (depth_ == 2) return false;  // an entry must be an object
    return begin_skip();
  }
  bool end_array() {
    if (skip_depth_ > 0) return --skip_depth_, true;
    depth_ = 1;
    key_.clear();
    return true;
  }
  bool key(std::string& value) {
    if (skip_depth_ == 0) key_ = std::move(value);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  ProductImageIndex take() {
    ProductImageIndex index;
    index.by_vendor.reserve(static_cast<qsizetype>(entries_.size()));
    for (RawEntry& entry : entries_) {  // in file order: a later entry replaces an earlier one
      index.by_vendor.insert(QString::fromStdString(entry.article),
                             IndexEntry{QString::fromStdString(entry.path), QString::fromStdString(entry.address)});
    }
    index.vol_points.assign(volumes_.begin(), volumes_.end());
    index.vol_values.reserve(index.vol_points.size());
    for (const auto& point : index.vol_points) index.vol_values.push_back(point.first);
    return index;
  }

 private:
  bool scalar() {
    if (skip_depth_ > 0) return true;
    if (depth_ == 0) return false;                           // the top level must be an object
    if (depth_ == 1 && key_ == "savedImages") return false;  // not an array
    if (depth_ == 2) return false;                           // an entry must be an object
    if (depth_ == 3 && key_ == "imageUrl") url_is_text_ = false;
    if (depth_ == 3 && key_ == "filePath") path_.clear();
    return true;
  }
  bool begin_skip() {
    if (depth_ == 3 && key_ == "imageUrl") url_is_text_ = false;
    if (depth_ == 3 && key_ == "filePath") path_.clear();
    skip_depth_ = 1;
    return true;
  }
  void commit_entry() {
    if (!url_is_text_) return;
    const auto found = hosts_.find_address(url_);
    if (!found) return;
    entries_.push_back({std::move(found->article), std::move(path_), std::move(found->address)});
    volumes_[found->volume] = found->host;
  }

  const ImageHostTemplate& hosts_;
  int depth_ = 0;
  int skip_depth_ = 0;
  std::string key_;
  std::string url_;
  std::string path_;
  bool url_is_text_ = false;
  struct RawEntry {
    std::string article;
    std::string path;
    std::string address;
  };
  std::vector<RawEntry> entries_;  // collected first, so the map is built once at its size
  std::map<long long, int> volumes_;
};

}  // namespace

ProductImageIndex parse_product_image_index(const QByteArray& bytes, const ImageHostTemplate& hosts) {
  IndexWalker walker(hosts);
  json::sax_parse(bytes.constBegin(), bytes.constEnd(), &walker);  // false on a failure: keep what was taken
  return walker.take();
}

std::optional<int> nearest_host_for_volume(const ProductImageIndex& index, long long volume) {
  const auto& vols = index.vol_values;
  if (vols.empty()) return {};
  const auto at = static_cast<std::size_t>(std::lower_bound(vols.begin(), vols.end(), volume) - vols.begin());
  std::optional<std::size_t> best;
  long long best_distance = 0;
  for (const std::size_t candidate : {at, at - 1}) {
    if (candidate >= vols.size()) continue;  // at == size, or at - 1 wrapped below 0
    const long long distance = std::llabs(vols[candidate] - volume);
    if (!best || distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return index.vol_points[*best].second;
}

}  // namespace velkano::ui::product_images
