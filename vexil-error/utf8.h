/// UTF-8 validation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexil {

/// Returns true when `bytes` is well-formed UTF-8 (no overlongs, surrogates or code points above U+10FFFF).
bool is_valid_utf8(const uint8_t* bytes, size_t len);
inline bool is_valid_utf8(std::string_view s) {
  return is_valid_utf8(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace vexil
