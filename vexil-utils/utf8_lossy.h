/// The one lossy UTF-8 decoder: bytes to text with invalid sequences replaced, for messages, names
/// and repaired fields.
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

}  // namespace vexil
