/// The one lossy UTF-8 decoder: bytes to text with invalid sequences replaced (for names and
/// repaired fields) or escaped (for messages).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vexil-error/utf8.h"

namespace vexil {

/// Returns `bytes` as UTF-8 text, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const uint8_t> bytes);
inline std::string utf8_lossy(std::string_view s) {
  return utf8_lossy({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

/// Returns `bytes` as UTF-8 text with each byte of an invalid sequence written as `\x` and two
/// lowercase hex digits (`caf\xe9`): paths in messages stay valid text and still show their bytes.
std::string utf8_escaped(std::span<const uint8_t> bytes);
inline std::string utf8_escaped(std::string_view s) {
  return utf8_escaped({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

}  // namespace vexil
