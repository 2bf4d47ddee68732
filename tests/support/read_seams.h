#pragma once

#include "app/data/db/consistent_read.h"

#include <functional>
#include <string_view>
#include <utility>

namespace velkano::test_support {

// Sets one of the read road's seams for its scope and empties it on every way out, a failed
// assertion and a read that throws included: a seam left holding a lambda over an ended test's
// locals would run in the next test and take the whole test binary down. Declare it after the
// locals its hook uses, so that it ends before them.
template <auto Set, typename Hook>
class Seam final {
 public:
  explicit Seam(Hook hook) { Set(std::move(hook)); }
  ~Seam() { Set({}); }
  Seam(const Seam&) = delete;
  Seam& operator=(const Seam&) = delete;
};
using AfterReadSeam = Seam<&db::set_after_read_hook, std::function<void()>>;
using StatementSeam = Seam<&db::set_statement_hook, std::function<void(std::string_view)>>;
using OpenedSeam = Seam<&db::set_opened_hook, std::function<void()>>;

}  // namespace velkano::test_support
