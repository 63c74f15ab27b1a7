/// Shortest round-trip and fixed three-decimal number texts.
#include "src/lib/number_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace rdovani {

std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Fixed notation without a precision gives the shortest round-trip digits; the widest case
  // (the smallest subnormal) needs about 330 characters.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::string seconds_text(double seconds) { return fmt::format("{:.3f}", seconds); }

}  // namespace rdovani
