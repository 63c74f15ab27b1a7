/// Environment switches and the strict unsigned parse of numeric settings.
#include "vexil-utils/env_switches.h"

#include <algorithm>

#include "vexil-error/env.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

std::expected<uint64_t, ParseIntErrorKind> parse_u64_decimal(std::string_view text) {
  if (text.empty()) return std::unexpected(ParseIntErrorKind::Empty);
  // Without this case a lone "+" would lose its sign below, skip the loop and parse as 0.
  if (text.size() == 1 && (text[0] == '+' || text[0] == '-')) {
    return std::unexpected(ParseIntErrorKind::InvalidDigit);
  }
  // Strips one sign at most: "+5" gives 5, while "++5" leaves "+5", whose sign the loop refuses.
  if (text[0] == '+') text.remove_prefix(1);
  uint64_t value = 0;
  bool overflow = false;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(ParseIntErrorKind::InvalidDigit);
    // Keep scanning after an overflow: a later bad character is still InvalidDigit.
    if (!overflow && (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
                      __builtin_add_overflow(value, uint64_t(c - '0'), &value))) {
      // From here `value` has wrapped and is not read again. 18446744073709551616 ends up here on
      // its last digit, as 18446744073709551610 + 6 exceeds the 64-bit maximum.
      overflow = true;
    }
  }
  if (overflow) return std::unexpected(ParseIntErrorKind::PosOverflow);
  return value;
}

std::string parse_int_error_debug(ParseIntErrorKind kind) {
  std::string_view name = kind == ParseIntErrorKind::Empty          ? "Empty"
                          : kind == ParseIntErrorKind::InvalidDigit ? "InvalidDigit"
                                                                    : "PosOverflow";
  // Doubled braces are fmt's escape for literal ones.
  return fmt::format("ParseIntError {{ kind: {} }}", name);
}

bool is_verbose_enabled() { return env_is_one("VEXIL_VERBOSE"); }

bool is_force_async_enabled() { return env_is_one("VEXIL_FORCE_ASYNC"); }

Result<uint64_t> prefetch_size() {
  if (auto text = env_text("VEXIL_PREFETCH_SIZE")) {
    auto parsed = parse_u64_decimal(*text);
    if (!parsed) return EngineError::compute("integer: {}", parse_int_error_debug(parsed.error()));
    return *parsed;
  }
  // 4 threads give max(8, 16) = 16 and 12 threads give 24. A set variable returns earlier, so it
  // never touches the pool.
  return std::max<uint64_t>(2 * uint64_t(worker_pool().thread_count()), 16);
}

}  // namespace vexil
