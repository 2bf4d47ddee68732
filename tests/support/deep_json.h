#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// JSON nested far deeper than the program takes: at this depth copying or writing a parsed value
// (both recurse once per level) would exhaust the stack, even without sanitizers.
namespace velkano::test_support {

inline constexpr int kDeepLevels = 100000;

// An array nested `levels` deep: "[[[...]]]".
inline std::string deep_array(int levels = kDeepLevels) {
  return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
}

// `before` + deep_array() + `after`, as a QString (an object with a deep member, for instance).
inline QString with_deep_array(const char* before, const char* after, int levels = kDeepLevels) {
  return QString::fromUtf8(before) + QString::fromStdString(deep_array(levels)) + QString::fromUtf8(after);
}

}  // namespace velkano::test_support
