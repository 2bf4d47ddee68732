#include "app/data/models/row_text_index.h"

#include <QStringEncoder>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velkano::data::models {

namespace {

// Writes `text` as UTF-8 from `out` on; `out` has room for 3 bytes per UTF-16 unit. Qt's own
// encoder (vectorized for ASCII runs); stateless, so a lone surrogate at the end of one text is
// replaced instead of waiting for the next text.
char* write_utf8(char* out, QStringView text) {
  QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
  return encoder.appendToBuffer(out, text);
}

}  // namespace

void append_utf8(std::string& out, QStringView text) {
  const std::size_t old = out.size();
  out.resize(old + static_cast<std::size_t>(text.size()) * 3);
  char* end = write_utf8(out.data() + old, text);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string to_utf8(QStringView text) {
  std::string out;
  append_utf8(out, text);
  return out;
}

void RowTextIndex::clear() {
  used_ = 0;
  ends_.clear();
  counted_ = false;
}

char* RowTextIndex::reserve_more(std::size_t bytes) {
  if (capacity_ - used_ < bytes) {
    const std::size_t capacity = std::max({capacity_ * 2, used_ + bytes, std::size_t{4096}});
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (used_ > 0) std::memcpy(grown.get(), bytes_.get(), used_);
    bytes_ = std::move(grown);
    capacity_ = capacity;
  }
  return bytes_.get() + used_;
}

void RowTextIndex::append(QStringView text) {
  char* end = write_utf8(reserve_more(static_cast<std::size_t>(text.size()) * 3), text);
  used_ = static_cast<std::size_t>(end - bytes_.get());
}

void RowTextIndex::append_line(QStringView text) {
  const std::size_t begin = used_;
  append(text);
  std::replace(bytes_.get() + begin, bytes_.get() + used_, '\n', ' ');
}

void RowTextIndex::append(std::string_view utf8) {
  if (utf8.empty()) return;
  std::memcpy(reserve_more(utf8.size()), utf8.data(), utf8.size());
  used_ += utf8.size();
}

void RowTextIndex::end_row() {
  counted_ = false;
  // Offsets are 32-bit: 4 GiB of search text is far beyond any table this program shows.
  if (used_ > UINT32_MAX) throw std::length_error("search texts too large");
  ends_.push_back(static_cast<std::uint32_t>(used_));
}

std::size_t find_text(std::string_view haystack, const Needle& needle, std::size_t from) {
  const std::string_view text = needle.text;
  const std::size_t n = text.size();
  if (n == 0) return from <= haystack.size() ? from : std::string_view::npos;
  if (from > haystack.size() || haystack.size() - from < n) return std::string_view::npos;
  const std::size_t anchor = needle.anchor < n ? needle.anchor : n - 1;
  const char* const base = haystack.data();
  const char* p = base + from + anchor;
  const char* const last = base + haystack.size() - (n - 1 - anchor);  // one past the last anchor spot
  while (p < last) {
    p = static_cast<const char*>(std::memchr(p, text[anchor], static_cast<std::size_t>(last - p)));
    if (!p) break;
    const char* start = p - anchor;
    std::size_t i = 0;
    while (i < n && start[i] == text[i]) ++i;
    if (i == n) return static_cast<std::size_t>(start - base);
    ++p;
  }
  return std::string_view::npos;
}

const std::array<std::uint32_t, 256>& RowTextIndex::byte_counts() const {
  if (!counted_) {
    // Every 8th byte is enough to tell the common bytes from the rare ones.
    byte_counts_.fill(0);
    for (std::size_t i = 0; i < used_; i += 8) ++byte_counts_[static_cast<unsigned char>(bytes_[i])];
    counted_ = true;
  }
  return byte_counts_;
}

Needle RowTextIndex::needle(std::string_view text) const {
  Needle needle{text, text.empty() ? 0 : text.size() - 1};
  const auto& counts = byte_counts();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (counts[static_cast<unsigned char>(text[i])] < counts[static_cast<unsigned char>(text[needle.anchor])]) {
      needle.anchor = i;
    }
  }
  return needle;
}

void RowTextIndex::find_all(const Needle& needle, std::vector<std::uint8_t>& hits) const {
  hits.assign(ends_.size(), needle.text.empty() ? 1 : 0);
  if (needle.text.empty() || ends_.empty()) return;
  const std::string_view all(bytes_.get(), used_);
  std::size_t row = 0;
  std::size_t pos = 0;
  while (row < ends_.size()) {
    const std::size_t found = find_text(all, needle, pos);
    if (found == std::string_view::npos) return;
    while (ends_[row] <= found) ++row;  // the row the match starts in; offsets only grow
    if (found + needle.text.size() <= ends_[row]) {
      hits[row] = 1;
      pos = ends_[row];  // one hit per row is enough
      ++row;
    } else {
      pos = found + 1;  // the match runs into the next row's text
    }
  }
}

}  // namespace velkano::data::models
