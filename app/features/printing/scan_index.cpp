#include "app/features/printing/scan_index.h"

#include <functional>
#include <string_view>

namespace velkano::printing {

namespace {

constexpr std::uint64_t kEntryMask = 0xffff'ffffULL;

std::u16string_view letters_of(QStringView key) {
  return {reinterpret_cast<const char16_t*>(key.utf16()), static_cast<std::size_t>(key.size())};
}

std::uint64_t hash_of(QStringView key) { return std::hash<std::u16string_view>{}(letters_of(key)); }

// A slot keeps the upper half of its key's hash: most probes past other keys are told apart
// without reading their letters.
std::uint64_t tag_of(std::uint64_t hash) { return hash & ~kEntryMask; }

// The table's size for `count` entries: a power of two, at most half full.
std::size_t table_size_for(std::size_t count) {
  std::size_t size = 16;
  while (size < count * 2) size *= 2;
  return size;
}

}  // namespace

struct ScanIndex::Data {
  struct Entry {
    std::uint32_t key_begin = 0;
    std::uint32_t key_size = 0;
    std::uint32_t cell = 0;
  };

  std::u16string letters;      // every key's letters, one key after another
  std::vector<QString> cells;  // filled in bulk: each cell once
  std::vector<Entry> entries;  // in the order the keys were added
  // Open addressing with linear probing. A slot holds its entry's number + 1 (0: free) in the
  // lower half and its key's tag in the upper half. The size is a power of two, the table at most
  // half full.
  std::vector<std::uint64_t> table;

  QStringView key(const Entry& entry) const {
    return {letters.data() + entry.key_begin, static_cast<qsizetype>(entry.key_size)};
  }

  // The slot holding `key`, or the free one where it would go.
  std::size_t slot_of(QStringView key, std::uint64_t hash) const {
    const std::size_t mask = table.size() - 1;
    const std::uint64_t tag = tag_of(hash);
    for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
      const std::uint64_t slot = table[at];
      if (slot == 0) return at;
      if ((slot & ~kEntryMask) == tag && this->key(entries[(slot & kEntryMask) - 1]) == key) return at;
    }
  }

  const Entry* find(QStringView key) const {
    if (entries.empty()) return nullptr;
    const std::uint64_t slot = table[slot_of(key, hash_of(key))];
    return slot == 0 ? nullptr : &entries[(slot & kEntryMask) - 1];
  }
  Entry* find(QStringView key) { return const_cast<Entry*>(std::as_const(*this).find(key)); }

  // Room in the table for `count` entries.
  void reserve(std::size_t count) {
    if (count * 2 <= table.size()) return;
    table.assign(table_size_for(count), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::uint64_t hash = hash_of(key(entries[i]));
      table[slot_of(key(entries[i]), hash)] = tag_of(hash) | (i + 1);
    }
  }

  // `key` takes `cell`. Cells filled in bulk are shared between keys: a changed key gets a cell of
  // its own.
  void put(QStringView key, const QString& cell) {
    Entry* held = find(key);
    if (held != nullptr && cells[held->cell] == cell) return;
    const auto number = static_cast<std::uint32_t>(cells.size());
    cells.push_back(cell);
    if (held != nullptr) {
      held->cell = number;
    } else {
      add_if_absent(key, number);
    }
  }

  void add_if_absent(QStringView key, std::uint32_t cell) {
    if (key.isEmpty()) return;
    reserve(entries.size() + 1);
    const std::uint64_t hash = hash_of(key);
    const std::size_t at = slot_of(key, hash);
    if (table[at] != 0) return;
    table[at] = tag_of(hash) | (entries.size() + 1);
    entries.push_back({static_cast<std::uint32_t>(letters.size()), static_cast<std::uint32_t>(key.size()), cell});
    letters.append(letters_of(key));
  }
};

ScanIndex::ScanIndex(std::initializer_list<std::pair<QString, QString>> entries) {
  for (const auto& [key, cell] : entries) insert(key, cell);
}

qsizetype ScanIndex::size() const { return d_ ? static_cast<qsizetype>(d_->entries.size()) : 0; }

QStringView ScanIndex::key_at(qsizetype i) const { return d_->key(d_->entries[static_cast<std::size_t>(i)]); }

const QString& ScanIndex::cell_at(qsizetype i) const {
  return d_->cells[d_->entries[static_cast<std::size_t>(i)].cell];
}

const QString* ScanIndex::find(const QString& key) const {
  if (!d_) return nullptr;
  const Data::Entry* entry = d_->find(key);
  return entry != nullptr ? &d_->cells[entry->cell] : nullptr;
}

QString ScanIndex::value(const QString& key) const {
  const QString* cell = find(key);
  return cell != nullptr ? *cell : QString();
}

ScanIndex::Data& ScanIndex::detach() {
  if (!d_) {
    d_ = std::make_shared<Data>();
  } else if (d_.use_count() > 1) {
    d_ = std::make_shared<Data>(*d_);
  }
  return *d_;
}

void ScanIndex::insert(const QString& key, const QString& cell) {
  if (!key.isEmpty()) detach().put(key, cell);
}

void ScanIndex::merge(const ScanIndex& other) {
  if (other.isEmpty()) return;
  if (isEmpty()) {
    d_ = other.d_;
    return;
  }
  Data& d = detach();
  other.for_each([&d](QStringView key, const QString& cell) { d.put(key, cell); });
}

bool operator==(const ScanIndex& a, const ScanIndex& b) {
  if (a.size() != b.size()) return false;
  bool same = true;
  a.for_each([&](QStringView key, const QString& cell) {
    const ScanIndex::Data::Entry* other = b.d_->find(key);
    same = same && other != nullptr && b.d_->cells[other->cell] == cell;
  });
  return same;
}

ScanIndex::Builder::Builder(std::size_t keys, std::size_t letters) : d_(std::make_shared<Data>()) {
  d_->letters.reserve(letters);
  d_->entries.reserve(keys);
  hashes_.reserve(keys);
}

ScanIndex::Builder::~Builder() = default;

std::uint32_t ScanIndex::Builder::add_cell(const QString& cell) {
  d_->cells.push_back(cell);
  return static_cast<std::uint32_t>(d_->cells.size() - 1);
}

void ScanIndex::Builder::add_if_absent(QStringView key, std::uint32_t cell) {
  if (key.isEmpty()) return;
  hashes_.push_back(hash_of(key));
  d_->entries.push_back({static_cast<std::uint32_t>(d_->letters.size()), static_cast<std::uint32_t>(key.size()), cell});
  d_->letters.append(letters_of(key));
}

ScanIndex ScanIndex::Builder::finish() {
  Data& d = *d_;
  const std::size_t count = d.entries.size();
  if (count == 0) return {};
  const std::size_t size = table_size_for(count);
  d.table.assign(size, 0);
  // Keys go into the table in the order of their home slots, so that the table is filled from one
  // end to the other instead of each key touching memory of its own: several times faster for a
  // large table. The keys are grouped by slot range with a counting sort that keeps their order
  // within a group, where the copies of one key meet: the first copy added stays.
  const std::size_t mask = size - 1;
  int shift = 0;
  while ((size >> shift) > (std::size_t{1} << 16)) ++shift;
  const std::size_t groups = size >> shift;
  std::vector<std::uint32_t> starts(groups + 1, 0);
  for (const std::uint64_t hash : hashes_) ++starts[((hash & mask) >> shift) + 1];
  for (std::size_t g = 1; g <= groups; ++g) starts[g] += starts[g - 1];
  std::vector<std::uint32_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[starts[(hashes_[i] & mask) >> shift]++] = static_cast<std::uint32_t>(i);
  std::vector<bool> copy(count, false);
  bool copies = false;
  for (const std::uint32_t i : order) {
    const std::size_t at = d.slot_of(d.key(d.entries[i]), hashes_[i]);
    if (d.table[at] != 0) {
      copy[i] = true;
      copies = true;
      continue;
    }
    d.table[at] = tag_of(hashes_[i]) | (std::uint64_t{i} + 1);
  }
  if (copies) {
    // Drop the later copies and renumber the table's entries.
    std::vector<std::uint32_t> renumbered(count);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      renumbered[i] = static_cast<std::uint32_t>(kept);
      if (!copy[i]) d.entries[kept++] = d.entries[i];
    }
    d.entries.resize(kept);
    for (std::uint64_t& slot : d.table) {
      if (slot != 0) slot = (slot & ~kEntryMask) | (std::uint64_t{renumbered[(slot & kEntryMask) - 1]} + 1);
    }
  }
  ScanIndex index;
  index.d_ = std::move(d_);
  d_ = std::make_shared<Data>();
  hashes_.clear();
  return index;
}

}  // namespace velkano::printing
