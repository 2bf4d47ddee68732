#pragma once

#include <QStringView>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkano::data::models {

// A text to find, with the position of the byte that a scan looks for first: the one least
// common in the texts searched. In Cyrillic UTF-8 the first byte of every letter is one of two
// lead bytes and "₽" ends in the same byte as "н", so a fixed choice stops at nearly every
// character of some tables.
struct Needle {
  std::string_view text;
  std::size_t anchor = 0;
};

// The first position of the needle in `haystack` at or after `from`, or npos, as
// std::string_view::find gives it.
std::size_t find_text(std::string_view haystack, const Needle& needle, std::size_t from = 0);

// Appends `text` as UTF-8 (a lone surrogate becomes U+FFFD).
void append_utf8(std::string& out, QStringView text);
std::string to_utf8(QStringView text);

// The search texts of a table's rows as UTF-8, one after another in one buffer. Rows are tested
// with std::string_view::find over contiguous memory (a whole-table search is a single pass)
// instead of chasing each row's cells through the heap; a substring of UTF-8 texts is a substring
// of their characters. Filled once per payload, read on every keystroke; not for use from several
// threads until count_bytes() (else the first search after a change counts the texts' bytes).
class RowTextIndex final {
 public:
  RowTextIndex() = default;

  // Replaces the contents by `count` rows whose texts `text_of(i)` gives.
  template <typename TextOf>
  void assign(std::size_t count, TextOf&& text_of) {
    clear();
    ends_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      append(text_of(i));
      end_row();
    }
  }
  void clear();

  // Building row by row: the open row's text grows until end_row().
  void append(QStringView text);
  void append(std::string_view utf8);
  void append(char c) { append(std::string_view(&c, 1)); }
  // `text` with its line breaks written as blanks, so that a line break can separate parts.
  void append_line(QStringView text);
  void end_row();

  std::size_t size() const noexcept { return ends_.size(); }
  std::string_view text(std::size_t row) const noexcept {
    const std::uint32_t begin = row == 0 ? 0 : ends_[row - 1];
    return {bytes_.get() + begin, ends_[row] - begin};
  }
  // `text` as a needle for these texts (keeps a view of `text`).
  Needle needle(std::string_view text) const;
  bool contains(std::size_t row, const Needle& needle) const noexcept {
    return find_text(text(row), needle) != std::string_view::npos;
  }
  // Counts the texts' bytes now instead of at the first search: an index that is complete and
  // counted is only read from then on, also from another thread than the one that made it.
  void count_bytes() const { byte_counts(); }
  // hits[row] = 1 for every row whose text contains the needle, else 0 (hits is resized).
  void find_all(const Needle& needle, std::vector<std::uint8_t>& hits) const;

 private:
  char* reserve_more(std::size_t bytes);
  const std::array<std::uint32_t, 256>& byte_counts() const;

  // Grown by hand: a std::string would zero every byte it grows by, and texts are written once.
  std::unique_ptr<char[]> bytes_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::uint32_t> ends_;  // end offset of each row's text
  // Sampled byte frequencies, counted at the first search after a change.
  mutable std::array<std::uint32_t, 256> byte_counts_{};
  mutable bool counted_ = false;
};

}  // namespace velkano::data::models
