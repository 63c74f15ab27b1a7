/// Bodies of the element conversions and kernels of primitive_to.h.
#pragma once

#include <limits>

#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

// f64 to f32 relies on IEEE rounding (overflow to infinity), which g++ gives on every IEC 559 target.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

namespace cast_detail {

template <class T>
inline constexpr bool kSigned = std::is_same_v<T, arrow::i128> || std::is_signed_v<T>;
template <class T>
inline constexpr int kBits = static_cast<int>(sizeof(T) * 8);
// Value bits of an integer type (width minus the sign bit).
template <class T>
inline constexpr int kValueBits = kSigned<T> ? kBits<T> - 1 : kBits<T>;

template <class T>
constexpr T int_min() {
  if constexpr (kSigned<T>) {
    using U = std::conditional_t<std::is_same_v<T, arrow::i128>, unsigned __int128, std::make_unsigned_t<T>>;
    return static_cast<T>(U{1} << (kBits<T> - 1));
  } else {
    return T{0};
  }
}
template <class T>
constexpr T int_max() {
  if constexpr (kSigned<T>) {
    using U = std::conditional_t<std::is_same_v<T, arrow::i128>, unsigned __int128, std::make_unsigned_t<T>>;
    return static_cast<T>((U{1} << (kBits<T> - 1)) - 1);
  } else {
    return static_cast<T>(~T{0});
  }
}

// 2^n as an exact float (n below the exponent range of F).
template <class F>
constexpr F pow2(int n) {
  F r = 1;
  for (int i = 0; i < n; ++i) r *= 2;
  return r;
}

// The bounds of the checked float-to-integer conversion: x converts when lo < x (or lo <= x where the bound is
// inclusive) and x < hi. hi = max + 1 is a power of two. The lower bound is min - 1, exclusive, where F holds that
// number exactly, else min, inclusive.
template <class F, class O>
struct FloatToIntBounds {
  static constexpr F hi = pow2<F>(kValueBits<O>);
  static constexpr bool lo_inclusive = kSigned<O> && kBits<O> > std::numeric_limits<F>::digits;
  static constexpr F lo = !kSigned<O> ? F(-1) : lo_inclusive ? -pow2<F>(kBits<O> - 1) : -pow2<F>(kBits<O> - 1) - 1;
};

}  // namespace cast_detail

template <class O, class F>
  requires CastInteger<O> && arrow::NativeFloat<F>
inline O saturating_cast(F v) {
  using B = cast_detail::FloatToIntBounds<F, O>;
  if (v != v) return O{0};
  if (v >= B::hi) return cast_detail::int_max<O>();
  if constexpr (cast_detail::kSigned<O>) {
    // -2^(w-1) is exact in every float type; anything at or below it saturates to the minimum.
    if (v <= -cast_detail::pow2<F>(cast_detail::kBits<O> - 1)) return cast_detail::int_min<O>();
  } else {
    if (v <= F(-1)) return O{0};
  }
  // In range: the truncation toward zero is defined.
  return static_cast<O>(v);
}

template <class I, class O>
inline O plain_convert(I v) {
  if constexpr (arrow::NativeFloat<I> && !arrow::NativeFloat<O>) {
    return saturating_cast<O>(v);
  } else {
    // Integer to integer keeps the low bits of the two's-complement form (defined since C++20); integer to float
    // and float to float round to nearest.
    return static_cast<O>(v);
  }
}

template <class I, class O>
inline std::optional<O> checked_convert(I v) {
  if constexpr (arrow::NativeFloat<O>) {
    return static_cast<O>(v);
  } else if constexpr (arrow::NativeFloat<I>) {
    using B = cast_detail::FloatToIntBounds<I, O>;
    bool above_lo = B::lo_inclusive ? v >= B::lo : v > B::lo;
    if (above_lo && v < B::hi) return static_cast<O>(v);
    return std::nullopt;
  } else {
    // Every integer type of the cast layer fits into i128.
    auto x = static_cast<arrow::i128>(v);
    if (x < static_cast<arrow::i128>(cast_detail::int_min<O>()) ||
        x > static_cast<arrow::i128>(cast_detail::int_max<O>())) {
      return std::nullopt;
    }
    return static_cast<O>(v);
  }
}

template <class I, class O>
arrow::Vec<O> plain_convert_kernel(std::span<const I> values) {
  const size_t n = values.size();
  arrow::Vec<O> out = arrow::Vec<O>::with_capacity(n);
  O* dst = out.data();
  const I* src = values.data();
  for (size_t i = 0; i < n; ++i) dst[i] = plain_convert<I, O>(src[i]);
  out.set_len(n);
  return out;
}

namespace cast_detail {

// The array of a checked loop's values and validity bits (`unset` of them unset): the validity is kept only when
// a bit is unset; the result carries `to`.
template <class O>
arrow::PrimitiveArray<O> checked_result(arrow::Vec<O>&& values, arrow::EditableBitmap&& bits, uint64_t unset,
                                        const arrow::ArrowDataType& to) {
  std::optional<arrow::Bitmap> validity;
  if (unset != 0) {
    arrow::Bitmap b = std::move(bits).freeze();
    b.set_cached_unset_count(static_cast<int64_t>(unset));
    validity = std::move(b);
  }
  auto r = arrow::PrimitiveArray<O>::try_new(to, arrow::Buffer<O>(std::move(values)), std::move(validity));
  if (!r) [[unlikely]] panic("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
  return std::move(r).value();
}

// The checked loop shared by every checked pair: a valid value with a result keeps it with a set bit; a null or
// a value without a result stores 0 with an unset bit. The validity bytes are reserved once; the result keeps a
// validity only when a bit is unset, and carries `to`.
template <class I, class O, class Convert>
arrow::PrimitiveArray<O> checked_loop(const arrow::PrimitiveArray<I>& source, const arrow::ArrowDataType& to,
                                      Convert convert) {
  const size_t n = source.len();
  const I* src = source.values_span().data();
  arrow::Vec<O> values = arrow::Vec<O>::with_capacity(n);
  O* dst = values.data();
  arrow::EditableBitmap bits = arrow::EditableBitmap::with_capacity(n);
  uint64_t unset = 0;
  const arrow::Bitmap* validity = source.validity();
  if (validity == nullptr || validity->unset_bits() == 0) {
    for (size_t i = 0; i < n; ++i) {
      std::optional<O> r = convert(src[i]);
      dst[i] = r.value_or(O{});
      bits.push_unchecked(r.has_value());
      unset += !r.has_value();
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      std::optional<O> r;
      if (validity->get_bit_unchecked(i)) r = convert(src[i]);
      dst[i] = r.value_or(O{});
      bits.push_unchecked(r.has_value());
      unset += !r.has_value();
    }
  }
  values.set_len(n);
  return checked_result<O>(std::move(values), std::move(bits), unset, to);
}

}  // namespace cast_detail

template <CastInteger I, CastInteger O>
arrow::PrimitiveArray<O> checked_numeric_cast(const arrow::PrimitiveArray<I>& source, const arrow::ArrowDataType& to) {
  return cast_detail::checked_loop<I, O>(source, to, [](I v) { return checked_convert<I, O>(v); });
}

}  // namespace vexil::compute

namespace vexil::compute {

template <CastNumeric O>
arrow::Vec<O> bits_to_number_kernel(const arrow::Bitmap& bits) {
  const size_t n = bits.len();
  arrow::Vec<O> out = arrow::Vec<O>::with_capacity(n);
  O* dst = out.data();
  const uint8_t* bytes = bits.storage_bytes().data();
  const uint64_t offset = bits.offset();
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<O>(arrow::get_bit_unchecked(bytes, offset + i) ? 1 : 0);
  out.set_len(n);
  return out;
}

}  // namespace vexil::compute
