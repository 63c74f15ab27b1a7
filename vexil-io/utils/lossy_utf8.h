/// Conversion of bytes to text with invalid UTF-8 replaced, for messages and names.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vexil-error/utf8.h"

namespace vexil::io {

/// Returns `bytes` as UTF-8 text, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const uint8_t> bytes);
inline std::string utf8_lossy(std::string_view s) {
  return utf8_lossy({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

// The UTF-8 checks live with the engine foundation.
using ::vexil::Utf8Check;
using ::vexil::utf8_first_error;

}  // namespace vexil::io
