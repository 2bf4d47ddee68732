#include "app/data/models/row_text_index.h"

#include <QChar>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velkano::data::models {

namespace {

// Writes `text` as UTF-8 from `out` on; `out` has room for 3 bytes per UTF-16 unit.
char* write_utf8(char* out, QStringView text) {
  const char16_t* u = text.utf16();
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    char32_t c = u[i];
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
      continue;
    }
    if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
      c = QChar::surrogateToUcs4(static_cast<char16_t>(c), u[++i]);
      *out++ = static_cast<char>(0xF0 | (c >> 18));
      *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    if (QChar::isSurrogate(c)) c = 0xFFFD;
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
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

void RowTextIndex::append(std::string_view utf8) {
  if (utf8.empty()) return;
  std::memcpy(reserve_more(utf8.size()), utf8.data(), utf8.size());
  used_ += utf8.size();
}

void RowTextIndex::end_row() {
  // Offsets are 32-bit: 4 GiB of search text is far beyond any table this program shows.
  if (used_ > UINT32_MAX) throw std::length_error("search texts too large");
  ends_.push_back(static_cast<std::uint32_t>(used_));
}

void RowTextIndex::find_all(std::string_view needle, std::vector<std::uint8_t>& hits) const {
  hits.assign(ends_.size(), needle.empty() ? 1 : 0);
  if (needle.empty() || ends_.empty()) return;
  const std::string_view all(bytes_.get(), used_);
  std::size_t row = 0;
  std::size_t pos = 0;
  while (row < ends_.size()) {
    const std::size_t found = all.find(needle, pos);
    if (found == std::string_view::npos) return;
    while (ends_[row] <= found) ++row;  // the row the match starts in; offsets only grow
    if (found + needle.size() <= ends_[row]) {
      hits[row] = 1;
      pos = ends_[row];  // one hit per row is enough
      ++row;
    } else {
      pos = found + 1;  // the match runs into the next row's text
    }
  }
}

}  // namespace velkano::data::models
