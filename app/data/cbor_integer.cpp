/*
 * Accepts a CBOR value only as an integer within bounds, as an optional or, through the same
 * check, with an exception.
 */
#include "app/data/cbor_integer.h"

#include <stdexcept>
#include <string>

namespace velkano::data {

std::optional<std::int64_t> cbor_integer_within(const QCborValue& value, std::int64_t lo, std::int64_t hi) {
  if (!value.isInteger()) return std::nullopt;
  const std::int64_t number = value.toInteger();
  // Both bounds are inclusive: for 0 to 10, 10 passes and 11 gives no value.
  if (number < lo || number > hi) return std::nullopt;
  return number;
}

std::int64_t checked_cbor_integer(const QCborValue& value, std::int64_t lo, std::int64_t hi, const char* what) {
  if (const auto number = cbor_integer_within(value, lo, hi)) return *number;
  throw std::runtime_error(std::string(what) + ": a whole number from " + std::to_string(lo) + " to " +
                           std::to_string(hi) + " was expected");
}

}  // namespace velkano::data
