#pragma once

#include <memory>
#include <utility>

namespace velkano::data {

// A record kept on the heap and shared by every copy of the box, with the semantics of a plain
// value: copies compare by the record, and changing one (edit) never shows in another. It lets a
// large record sit in a small variant: the box is one pointer pair, whatever the record's size.
//
// An empty box (default-made, moved from, or made from an empty container) reads as T{} and holds
// no memory. Reading a box from several threads at once is safe; edit() is not, like writing any
// value.
template <typename T>
class Boxed final {
 public:
  Boxed() noexcept = default;
  // Implicit, as std::optional's: a record goes into a cell as it is.
  Boxed(T value) {
    if constexpr (requires { value.empty(); }) {
      if (value.empty()) return;
    }
    record_ = std::make_shared<T>(std::move(value));
  }

  const T& operator*() const noexcept { return record_ ? *record_ : empty(); }
  const T* operator->() const noexcept { return &**this; }

  // The record to change in place; copied first when another box shares it.
  T& edit() {
    if (!record_) {
      record_ = std::make_shared<T>();
    } else if (record_.use_count() != 1) {
      record_ = std::make_shared<T>(*record_);
    }
    return *record_;
  }

  friend bool operator==(const Boxed& a, const Boxed& b) { return a.record_ == b.record_ || *a == *b; }

 private:
  static const T& empty() noexcept {
    static const T none{};
    return none;
  }

  std::shared_ptr<T> record_;  // only ever read through const access, but for edit() when unique
};

}  // namespace velkano::data
