#pragma once

#include <QStringView>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkano::data::models {

// Appends `text` as UTF-8 (a lone surrogate becomes U+FFFD).
void append_utf8(std::string& out, QStringView text);
std::string to_utf8(QStringView text);

// The search texts of a table's rows as UTF-8, one after another in one buffer. A search over the
// whole table is then one pass of std::string_view::find over contiguous memory instead of one
// call per row; a substring of UTF-8 texts is a substring of their characters. Filled once, read
// many times.
class RowTextIndex final {
 public:
  RowTextIndex() = default;

  // Replaces the contents by `count` rows whose texts `text_of(i)` gives (any QStringView-like).
  template <typename TextOf>
  void assign(std::size_t count, TextOf&& text_of) {
    std::size_t capacity = 0;
    for (std::size_t i = 0; i < count; ++i) capacity += static_cast<std::size_t>(QStringView(text_of(i)).size()) * 3;
    begin(count, capacity);
    for (std::size_t i = 0; i < count; ++i) push(text_of(i));
  }
  void clear();

  std::size_t size() const noexcept { return ends_.size(); }
  std::string_view text(std::size_t row) const noexcept {
    const std::uint32_t begin = row == 0 ? 0 : ends_[row - 1];
    return {bytes_.get() + begin, ends_[row] - begin};
  }
  bool contains(std::size_t row, std::string_view needle) const noexcept {
    return text(row).find(needle) != std::string_view::npos;
  }
  // hits[row] = 1 for every row whose text contains `needle`, else 0 (hits is resized).
  void find_all(std::string_view needle, std::vector<std::uint8_t>& hits) const;

 private:
  void begin(std::size_t rows, std::size_t capacity);
  void push(QStringView text);

  std::unique_ptr<char[]> bytes_;
  std::size_t used_ = 0;
  std::vector<std::uint32_t> ends_;  // end offset of each row's text
};

}  // namespace velkano::data::models
