/// The one definition of text-to-number parsing in the cast layer, shared by string views and large binaries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vexil::compute {

/// Parses the whole of `bytes` as a number of T (the eight integer types, float, double): integers are
/// `[+-]?[0-9]+` ("+" only for unsigned types, leading zeros allowed) within T's range; floats are a decimal
/// with an optional point and exponent, or nan, inf, infinity in any case, each with an optional sign,
/// rounded correctly to T (out-of-range magnitudes give signed infinities or zeros). None for any other text.
/// Locale-free; allocates nothing; reads only `bytes`.
template <class T>
std::optional<T> parse_text_value(std::span<const uint8_t> bytes);

}  // namespace vexil::compute
