/*
 * Turns a vendor code into an ordered list of picture addresses and, if one exists, a local file,
 * based on an index file that is parsed again when its modification time changes. Both public
 * lookups reduce the code to digits, refresh the index and call lookup(), which answers from the
 * memo or from sources_from_index(). product_image_sources() may parse on the calling thread;
 * product_image_sources_now() leaves parsing to a queued refresh. Readers load the published index
 * through an atomic pointer and need no refresh lock. Where both are held, refresh_lock is taken
 * before config_lock.
 */
#include "app/ui/widgets/images/image_sources.h"

#include "app/platform/file_status.h"
#include "app/ui/widgets/images/image_hosts.h"
#include "app/ui/widgets/images/image_index.h"
#include "app/ui/widgets/images/image_tasks.h"
#include "app/ui/widgets/images/local_path.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <atomic>
#include <charconv>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace velkano::ui::product_images {

namespace {

// The memo: (digits, index modification time) -> answer, least recently used first.
class SourceMemo final {
 public:
  // Returns a copy made under the lock, as another thread may drop the entry right afterwards. A
  // hit moves to the end and so counts as a use.
  std::optional<ProductImageSources> get(const QString& key) {
    std::lock_guard lock(mutex_);
    const auto found = where_.find(key);
    if (found == where_.end()) return {};
    order_.splice(order_.end(), order_, found.value());
    return found.value()->second;
  }
  void put(const QString& key, ProductImageSources sources) {
    std::lock_guard lock(mutex_);
    // Two threads can miss on the same key and both compute it; the second answer replaces the
    // first, so the list holds no node unknown to where_.
    if (const auto found = where_.find(key); found != where_.end()) {
      order_.erase(found.value());
      where_.erase(found);
    }
    order_.emplace_back(key, std::move(sources));
    where_.insert(key, std::prev(order_.end()));
    while (static_cast<int>(order_.size()) > PRODUCT_IMAGE_MEMO_LIMIT) {
      // The key is read from the front node, so the hash entry has to go before the node does.
      where_.remove(order_.front().first);
      order_.pop_front();
    }
  }
  void clear() {
    std::lock_guard lock(mutex_);
    where_.clear();
    order_.clear();
  }
  int size() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(order_.size());
  }

 private:
  using Order = std::list<std::pair<QString, ProductImageSources>>;
  std::mutex mutex_;
  Order order_;
  QHash<QString, Order::iterator> where_;
};

// Shared by the interface thread and the image pool. The index starts as an empty record that is
// not ready, so load() gives a usable pointer even before the first parse.
struct IndexState {
  std::recursive_mutex refresh_lock;  // look, parse and publish
  std::atomic<std::shared_ptr<const ProductImageIndex>> index{std::make_shared<const ProductImageIndex>()};
  std::optional<double> last_look_s;  // under refresh_lock
  std::atomic<bool> background_refresh_queued{false};
  SourceMemo memo;

  std::mutex config_lock;  // the values fixed at first use
  std::optional<QString> index_file;
  std::shared_ptr<const ImageHostTemplate> hosts;
  std::function<double()> clock;
};

IndexState& state() {
  static IndexState s;
  return s;
}

double now_s() {
  IndexState& s = state();
  std::function<double()> clock;
  {
    std::lock_guard lock(s.config_lock);
    // Copied out and called after the lock is released: config_lock is not recursive, so a clock
    // that reached it again would block itself.
    clock = s.clock;
  }
  if (clock) return clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<std::int64_t> file_mtime(const QString& path) {
  const auto status = platform::file_status(path.toStdString());
  if (!status) return {};
  return status->modified_ns;
}

// The caller holds refresh_lock. A lookup() still working on the old record may fill the memo
// after the clear, but its key carries the old time and does not match a record with another one.
void publish(ProductImageIndex parsed, std::optional<std::int64_t> mtime) {
  parsed.mtime_ns = mtime;
  parsed.ready = true;
  state().index.store(std::make_shared<const ProductImageIndex>(std::move(parsed)));
  state().memo.clear();
}

// Steps 3-7 of a refresh, under the refresh lock, after the time gate.
void look_and_parse() {
  IndexState& s = state();
  // Noted before the file is examined, so an unchanged or missing file also starts a new waiting
  // interval.
  s.last_look_s = now_s();
  const QString path = product_image_index_file();
  // Read before the content: if the file is rewritten in between, the published time is the older
  // one and the next look parses again.
  const std::optional<std::int64_t> mtime = file_mtime(path);
  const auto current = s.index.load();
  // Two empty times count as equal, so a file that stays missing is published once. A forced
  // refresh stops here too when the time is unchanged.
  if (current->ready && current->mtime_ns == mtime) return;
  if (!mtime) {
    publish({}, {});
    return;
  }
  QFile file(path);
  QByteArray bytes;
  if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  // A file that cannot be read parses as nothing; it is not read again until its time changes.
  publish(parse_product_image_index(bytes, *product_image_hosts()), mtime);
}

// Needs refresh_lock for last_look_s. With a 2.0 s interval and a look at 10.0, a call at 11.5 is
// not due and one at 12.0 is; until an index is ready, every call is due.
bool look_is_due(bool force) {
  const IndexState& s = state();
  return force || !s.index.load()->ready || !s.last_look_s || now_s() - *s.last_look_s >= INDEX_LOOK_INTERVAL_S;
}

// The interface thread's refresh: a cheap look at the file's time at most every 2.0 s; a change
// is parsed on the image pool.
void refresh_without_parsing() {
  IndexState& s = state();
  std::unique_lock lock(s.refresh_lock, std::try_to_lock);
  if (!lock.owns_lock()) return;  // a parse runs: the current index answers
  if (!look_is_due(false)) return;
  s.last_look_s = now_s();
  const auto current = s.index.load();
  if (current->ready && current->mtime_ns == file_mtime(product_image_index_file())) return;
  // exchange() returns the former value, so one refresh is queued until
  // refresh_product_image_cache() clears the flag.
  if (!s.background_refresh_queued.exchange(true)) queue_index_refresh();
}

// Gives no value unless the whole text fits a long long. A longer digit string can then be
// answered just by its own index entry, without computed addresses.
std::optional<long long> as_number(const QString& digits) {
  const std::string text = digits.toStdString();
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return {};
  return value;
}

ProductImageSources lookup(const QString& vendor_code) {
  const QString digits = vendor_digits(vendor_code);
  if (digits.isEmpty()) return {};
  // Loaded once, so that the key and the answer come from the same record even if a new one is
  // published meanwhile.
  const auto index = state().index.load();
  const QString key =
      digits + QLatin1Char('|') + (index->mtime_ns ? QString::number(*index->mtime_ns) : QStringLiteral("none"));
  if (auto hit = state().memo.get(key)) return *hit;
  ProductImageSources sources = sources_from_index(*index, digits, *product_image_hosts());
  // The stored answer includes the check for the local file, which is not repeated while the memo
  // holds the key.
  state().memo.put(key, sources);
  return sources;
}

}  // namespace

QString product_image_index_file() {
  IndexState& s = state();
  std::lock_guard lock(s.config_lock);
  if (!s.index_file) {
    const QString appdata = qEnvironmentVariable("APPDATA");
    const QString relative = QStringLiteral("com.example/wb_dudov_desktop/cached_image_data.txt");
    // Without APPDATA the path is relative and depends on the working directory.
    s.index_file = appdata.isEmpty() ? relative : QDir(appdata).filePath(relative);
  }
  return *s.index_file;
}

std::shared_ptr<const ImageHostTemplate> product_image_hosts() {
  IndexState& s = state();
  std::lock_guard lock(s.config_lock);
  // Runs under config_lock, so reading the settings must not lead back into a function that takes
  // it.
  if (!s.hosts) s.hosts = std::make_shared<const ImageHostTemplate>(ImageHostTemplate::from_settings());
  return s.hosts;
}

std::shared_ptr<const ProductImageIndex> current_product_image_index() { return state().index.load(); }

bool product_image_cache_ready() { return state().index.load()->ready; }

void refresh_product_image_cache(bool force) {
  IndexState& s = state();
  // Waits for a running parse. An unforced caller then tests the time again under the lock and
  // finds the look just made, so the file is not parsed twice.
  std::lock_guard lock(s.refresh_lock);
  s.background_refresh_queued = false;
  if (!look_is_due(force)) return;
  look_and_parse();
}

// Takes ASCII digits alone and keeps leading zeros, since the index is keyed by digits as written:
// "ab-00 12" gives "0012".
QString vendor_digits(const QString& vendor_code) {
  QString digits;
  for (const QChar c : vendor_code) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
  }
  return digits;
}

ProductImageSources product_image_sources(const QString& vendor_code) {
  if (vendor_digits(vendor_code).isEmpty()) return {};
  refresh_product_image_cache(false);
  return lookup(vendor_code);
}

ProductImageSources product_image_sources_now(const QString& vendor_code) {
  if (vendor_digits(vendor_code).isEmpty()) return {};
  // Does not wait for a parse, so the answer may come from the previous index, or be empty before
  // the first one.
  refresh_without_parsing();
  return lookup(vendor_code);
}

// The order of the addresses is the order of preference: the one recorded in the index, then
// computed ones from the nearest known host outwards.
ProductImageSources sources_from_index(const ProductImageIndex& index, const QString& digits,
                                       const ImageHostTemplate& hosts) {
  ProductImageSources sources;
  const IndexEntry entry = index.by_vendor.value(digits);
  QStringList candidates;
  if (!entry.address.isEmpty()) candidates.append(entry.address);
  const std::optional<long long> nm = as_number(digits);
  if (nm) {
    // For article 123456789 the volume is 1234 and the part 123456.
    const long long vol = *nm / 100000;
    const long long part = *nm / 1000;
    if (const std::optional<int> nearest = nearest_host_for_volume(index, vol)) {
      const int n = *nearest;
      // Neighbouring hosts are candidates too, as the nearest known volume may lie on another
      // host. For n = 1 the numbers 1, 0, 2, -1, 3 leave 1, 2, 3.
      for (const int h : {n, n - 1, n + 1, n - 2, n + 2}) {
        if (h >= 1) candidates.append(hosts.picture_address(h, vol, part, *nm));
      }
    }
  }
  for (const QString& url : candidates) {
    // Keeps the first place of an address that is both recorded and computed.
    if (!url.isEmpty() && !sources.urls.contains(url)) sources.urls.append(url);
  }
  // The path is judged before file_status() sees it, and anything but a regular file leaves
  // local_path empty.
  if (!entry.file_path.isEmpty() && is_local_file_path(entry.file_path)) {
    const auto status = platform::file_status(entry.file_path.toStdString());
    if (status && status->regular_file) sources.local_path = entry.file_path;
  }
  return sources;
}

void set_product_image_clock_for_testing(std::function<double()> seconds) {
  std::lock_guard lock(state().config_lock);
  // An empty function brings back the steady clock. last_look_s keeps its reading from the former
  // clock until a reset or the next look.
  state().clock = std::move(seconds);
}

void reset_product_image_sources_for_testing() {
  IndexState& s = state();
  // Keeps a refresh from publishing halfway through the reset. The clock set for testing stays in
  // place.
  std::lock_guard refresh(s.refresh_lock);
  s.index.store(std::make_shared<const ProductImageIndex>());
  s.last_look_s.reset();
  s.background_refresh_queued = false;
  s.memo.clear();
  std::lock_guard lock(s.config_lock);
  s.index_file.reset();
  s.hosts.reset();
}

int product_image_memo_size() { return state().memo.size(); }

}  // namespace velkano::ui::product_images
