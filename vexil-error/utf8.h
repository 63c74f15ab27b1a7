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

/// Result of a UTF-8 check: where the first invalid sequence starts and its length (0 when the
/// input ends inside a sequence).
struct Utf8Check {
  bool valid = true;
  size_t valid_up_to = 0;
  size_t error_len = 0;
};

/// Returns the position and length of the first invalid sequence of [p, p + n).
Utf8Check utf8_first_error(const uint8_t* p, size_t n);

/// Returns the length of the valid sequence at `p` (0 when invalid; `n` >= 1) and sets `bad` to the
/// length of the maximal invalid subpart to replace; `truncated` (when given) tells whether the
/// input ended inside the sequence.
size_t utf8_sequence_length(const uint8_t* p, size_t n, size_t& bad, bool* truncated = nullptr);

}  // namespace vexil
