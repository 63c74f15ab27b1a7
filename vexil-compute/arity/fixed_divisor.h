/// FixedDivisor: division of unsigned values by one divisor prepared once, without a division per value.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "vexil-error/panic.h"

namespace vexil::compute {

namespace detail {
template <class U>
struct DoubleWidth;
template <>
struct DoubleWidth<uint8_t> {
  using type = uint16_t;
};
template <>
struct DoubleWidth<uint16_t> {
  using type = uint32_t;
};
template <>
struct DoubleWidth<uint32_t> {
  using type = uint64_t;
};
template <>
struct DoubleWidth<uint64_t> {
  using type = unsigned __int128;
};
}  // namespace detail

/// A divisor d >= 2 of w-bit unsigned values, answering exact quotients and remainders for every w-bit
/// value: a shift and mask when d is a power of two, otherwise a multiplication by the 2w-bit fixed-point
/// reciprocal ceil(2^(2w) / d), which is exact for all w-bit numerators because 2w >= w + log2(d).
/// Built with one 2w-bit division. Cheap to copy; immutable.
template <std::unsigned_integral U>
class FixedDivisor {
 public:
  using Wide = typename detail::DoubleWidth<U>::type;
  static constexpr int kBits = int(sizeof(U) * 8);

  explicit FixedDivisor(U d) : d_(d) {
    VEXIL_ASSERT(d >= 2, "d >= 2");
    if (std::has_single_bit(d)) {
      shift_ = std::countr_zero(d);
    } else {
      const Wide all_ones = Wide(~Wide(0));
      recip_ = Wide(Wide(all_ones / d) + 1);
    }
  }

  U divisor() const { return d_; }
  bool is_power_of_two() const { return shift_ >= 0; }

  /// Returns floor(m / d).
  U quotient(U m) const {
    if (shift_ >= 0) return U(m >> shift_);
    return mul_high(m);
  }
  /// Returns m - d * floor(m / d).
  U remainder(U m) const { return U(m - U(d_ * quotient(m))); }

 private:
  // The top w bits of the (3w-bit) product recip * m.
  U mul_high(U m) const {
    if constexpr (sizeof(U) == 8) {
      const uint64_t lo = uint64_t(recip_);
      const uint64_t hi = uint64_t(recip_ >> 64);
      const unsigned __int128 t = ((unsigned __int128)lo * m) >> 64;
      return U(((unsigned __int128)hi * m + t) >> 64);
    } else if constexpr (sizeof(U) == 4) {
      return U(((unsigned __int128)recip_ * m) >> 64);
    } else {
      // 8 and 16 bits: recip fits 2w bits and m w bits, the product fits 64 bits.
      return U((uint64_t(recip_) * uint64_t(m)) >> (2 * kBits));
    }
  }

  U d_;
  int shift_ = -1;
  Wide recip_ = 0;
};

}  // namespace vexil::compute
