/// The class tests of floating-point values, and the per-chunk classification that packs them into
/// a BooleanArray. One definition serves every float check of the engine.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "vexil-arrow/array/boolean/boolean.h"

namespace vexil::compute {

namespace detail {
template <class T>
struct FloatBits;
template <>
struct FloatBits<float> {
  using U = uint32_t;
  static constexpr U kAbs = 0x7FFFFFFFu;
  static constexpr U kInf = 0x7F800000u;
};
template <>
struct FloatBits<double> {
  using U = uint64_t;
  static constexpr U kAbs = 0x7FFFFFFFFFFFFFFFull;
  static constexpr U kInf = 0x7FF0000000000000ull;
};
}  // namespace detail

template <class T>
concept FloatNative = std::is_same_v<T, float> || std::is_same_v<T, double>;

// Bit tests, so they hold under any floating-point mode: NaN of either sign and any payload is NaN
// and not finite; +-inf are infinite; every other value (-0.0 and subnormals included) is finite.
template <FloatNative T>
constexpr bool float_is_nan(T x) {
  return x != x;
}
template <FloatNative T>
constexpr bool float_is_not_nan(T x) {
  return x == x;
}
template <FloatNative T>
constexpr bool float_is_finite(T x) {
  using B = detail::FloatBits<T>;
  return (std::bit_cast<typename B::U>(x) & B::kAbs) < B::kInf;
}
template <FloatNative T>
constexpr bool float_is_infinite(T x) {
  using B = detail::FloatBits<T>;
  return (std::bit_cast<typename B::U>(x) & B::kAbs) == B::kInf;
}

/// The four classifications.
enum class FloatClass : uint8_t { Nan, NotNan, Finite, Infinite };

/// Bit i is the class test of values[i]; no validity (the caller attaches the chunk's own).
template <FloatNative T>
arrow::BooleanArray float_classify(std::span<const T> values, FloatClass test);

extern template arrow::BooleanArray float_classify<float>(std::span<const float>, FloatClass);
extern template arrow::BooleanArray float_classify<double>(std::span<const double>, FloatClass);

}  // namespace vexil::compute
