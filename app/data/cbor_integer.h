#pragma once

#include <QCborValue>

#include <cstdint>
#include <optional>

// Whole numbers taken from CBOR that crossed a process boundary: a worker's answer, the arguments
// of a work item, the head of a frame. Only a CBOR integer is one: QCborValue::toInteger() also
// converts a double, which is undefined behaviour for one outside the 64-bit range and drops the
// fraction of any other, so a number the other side never wrote would pass as a plausible count.
namespace velkano::data {

// The value of `value` when it is a CBOR integer from `lo` to `hi`; no value for anything else
// (a double, a whole one too; a text; an absent or null value; an integer out of the range).
std::optional<std::int64_t> cbor_integer_within(const QCborValue& value, std::int64_t lo, std::int64_t hi);

// The same, for a value without which the whole answer is broken: throws std::runtime_error
// naming `what` when `value` is no such integer.
std::int64_t checked_cbor_integer(const QCborValue& value, std::int64_t lo, std::int64_t hi, const char* what);

}  // namespace velkano::data
