/// The one lossy UTF-8 decoder: bytes to text with invalid sequences replaced, for messages, names
/// and repaired fields.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vexil {

/// Returns `bytes` as UTF-8 text, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const uint8_t> bytes);
inline std::string utf8_lossy(std::string_view s) {
  return utf8_lossy({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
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

}  // namespace vexil
