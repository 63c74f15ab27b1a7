// Casts into, between and out of Decimal arrays, and numbers to Boolean.
#include <cmath>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-compute/cast/checks.h"
#include "vexil-compute/cast/conversions.h"
#include "vexil-compute/cast/decimal.h"
#include "vexil-compute/cast/primitive_to.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

using arrow::i128;

// Multiplies up from 1, so exp 0 gives 1. 10^38 still fits below 2^127 (about 1.7 * 10^38) while
// 10^39 does not, so callers must compare a scale with kMaxDecimalScale before coming here.
arrow::i128 decimal_pow10(size_t exp) {
  i128 r = 1;
  for (size_t i = 0; i < exp; ++i) r *= 10;
  return r;
}

// Precision 3 gives 1000, which admits -999 to 999. From 39 digits on the power no longer fits, so
// the i128 maximum stands in; as the bound is exclusive, that maximum itself is still rejected.
arrow::i128 decimal_precision_bound(size_t precision) {
  if (precision > kMaxDecimalScale) return cast_detail::int_max<i128>();
  return decimal_pow10(precision);
}

// Slots under nulls are converted too, which keeps positions aligned with the source so that the
// caller can attach its validity unchanged. With divisor 100, the stored 1234 becomes 12.34.
arrow::Vec<double> decimal_to_float64_values(std::span<const i128> values, double divisor) {
  arrow::Vec<double> out = arrow::Vec<double>::with_capacity(values.size());
  double* dst = out.data();
  for (size_t i = 0; i < values.size(); ++i) dst[i] = static_cast<double>(values[i]) / divisor;
  // The elements were written through the raw pointer, so the length is set only once all of them
  // exist.
  out.set_len(values.size());
  return out;
}

namespace {

template <class T>
ArrayRef boxed(arrow::PrimitiveArray<T> a) {
  return std::make_unique<arrow::PrimitiveArray<T>>(std::move(a));
}

// Extension wrappers are removed first, so a decimal inside an extension type is accepted. The
// reference points into the array's own type and must not outlive the array.
const ArrowDataType& decimal_type_of(const Array& array) {
  const ArrowDataType& t = array.dtype().strip_extension();
  if (t.tag() != arrow::ArrowTypeTag::Decimal) [[unlikely]] panic("internal error: i128 is always a decimal");
  return t;
}

// Visits the eight integer types by tag (the tag is known to be one).
template <class F>
Result<ArrayRef> visit_integer(arrow::ArrowTypeTag tag, F&& f) {
  using Tag = arrow::ArrowTypeTag;
  switch (tag) {
    case Tag::Int8: return f(std::type_identity<int8_t>{});
    case Tag::Int16: return f(std::type_identity<int16_t>{});
    case Tag::Int32: return f(std::type_identity<int32_t>{});
    case Tag::Int64: return f(std::type_identity<int64_t>{});
    case Tag::UInt8: return f(std::type_identity<uint8_t>{});
    case Tag::UInt16: return f(std::type_identity<uint16_t>{});
    case Tag::UInt32: return f(std::type_identity<uint32_t>{});
    case Tag::UInt64: return f(std::type_identity<uint64_t>{});
    // Reachable when the tag is a cast target, as in decimal_to_integer; integers_to_decimal
    // answers this type with a panic.
    case Tag::Int128: return f(std::type_identity<i128>{});
    default: panic("called `Option::unwrap()` on a `None` value");
  }
}

// Packs one bit per value, lowest bit first, and reuses the source validity. Values under nulls
// get a bit as well, which the validity masks. Ten values make two bytes: one from the full-byte
// loop, one from the tail.
template <class T>
ArrayRef number_to_boolean(const Array& array, const ArrowDataType& to) {
  const auto& source = cast_downcast<arrow::PrimitiveArray<T>>(array);
  const std::span<const T> values = source.values_span();
  const size_t n = values.size();
  arrow::Vec<uint8_t> bytes = arrow::Vec<uint8_t>::with_capacity((n + 7) / 8);
  uint8_t* dst = bytes.data();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Each byte is gathered in a local and stored whole, because the reserved memory is not
    // initialised and must not be read by an or-assignment.
    uint8_t b = 0;
    // An unordered comparison: NaN is true, both zeros false.
    for (size_t j = 0; j < 8; ++j) b |= static_cast<uint8_t>((values[i + j] != T{}) << j);
    dst[i / 8] = b;
  }
  // The last 1 to 7 values; the unused high bits of their byte stay zero.
  if (i < n) {
    uint8_t b = 0;
    for (size_t j = 0; i + j < n; ++j) b |= static_cast<uint8_t>((values[i + j] != T{}) << j);
    dst[i / 8] = b;
  }
  bytes.set_len((n + 7) / 8);
  arrow::Bitmap bits = cast_unwrap(arrow::EditableBitmap::from_bytes(std::move(bytes), n)).freeze();
  return std::make_unique<arrow::BooleanArray>(
      cast_unwrap(arrow::BooleanArray::try_new(to, std::move(bits), source.optional_validity())));
}

// A Decimal result: i128 values typed Decimal(precision, scale).
template <class I, class Convert>
ArrayRef to_decimal(const arrow::PrimitiveArray<I>& source, size_t precision, size_t scale, Convert convert) {
  // Precision and scale only label the result type here. Nothing compares the values with them, so
  // `convert` must enforce the precision bound itself.
  return boxed(cast_detail::checked_loop<I, i128>(source, ArrowDataType::decimal(precision, scale), convert));
}

}  // namespace

Result<ArrayRef> numbers_to_boolean(const Array& source, const ArrowDataType& to) {
  using Tag = arrow::ArrowTypeTag;
  switch (source.dtype().strip_extension().tag()) {
    case Tag::Int8: return number_to_boolean<int8_t>(source, to);
    case Tag::Int16: return number_to_boolean<int16_t>(source, to);
    case Tag::Int32: return number_to_boolean<int32_t>(source, to);
    case Tag::Int64: return number_to_boolean<int64_t>(source, to);
    case Tag::UInt8: return number_to_boolean<uint8_t>(source, to);
    case Tag::UInt16: return number_to_boolean<uint16_t>(source, to);
    case Tag::UInt32: return number_to_boolean<uint32_t>(source, to);
    case Tag::UInt64: return number_to_boolean<uint64_t>(source, to);
    case Tag::Float32: return number_to_boolean<float>(source, to);
    case Tag::Float64: return number_to_boolean<double>(source, to);
    // The scale can be ignored: a decimal is zero exactly when its stored integer is zero, so 0.01
    // at scale 2, stored as 1, is true.
    case Tag::Decimal: return number_to_boolean<i128>(source, to);
    default: return cast_unsupported_error(source.dtype(), to);
  }
}

Result<ArrayRef> integers_to_decimal(const Array& source, size_t precision, size_t scale) {
  // Must precede decimal_pow10, which would overflow for a larger scale.
  if (scale > kMaxDecimalScale) return cast_unsupported_error(source.dtype(), ArrowDataType::decimal(precision, scale));
  const i128 factor = decimal_pow10(scale);
  const i128 bound = decimal_precision_bound(precision);
  return visit_integer(source.dtype().tag(), [&]<class I>(std::type_identity<I>) -> Result<ArrayRef> {
    if constexpr (std::is_same_v<I, i128>) {
      panic("called `Option::unwrap()` on a `None` value");
    } else {
      // For precision 4 and scale 2, 42 becomes 4200 and fits below 10000, while 100 becomes 10000
      // and is refused.
      return to_decimal(cast_downcast<arrow::PrimitiveArray<I>>(source), precision, scale,
                        [&](I v) { return decimal_scale_up(static_cast<i128>(v), factor, bound); });
    }
  });
}

Result<ArrayRef> float_values_to_decimal(const Array& source, size_t precision, size_t scale) {
  if (scale > kMaxDecimalScale) return cast_unsupported_error(source.dtype(), ArrowDataType::decimal(precision, scale));
  const i128 bound = decimal_precision_bound(precision);
  auto run = [&]<class F>(std::type_identity<F>) -> ArrayRef {
    // The power is computed in double and then narrowed, so the multiplication below runs in the
    // source's own float width and rounds there.
    const F factor = static_cast<F>(std::pow(10.0, static_cast<double>(scale)));
    // 2^127, exact in both float widths.
    const F limit = static_cast<F>(std::ldexp(1.0, 127));
    const auto& floats = cast_downcast<arrow::PrimitiveArray<F>>(source);
    return to_decimal(floats, precision, scale, [=](F v) -> std::optional<i128> {
      const F y = v * factor;
      // NaN and the infinities fail the range test.
      if (!(y >= -limit && y < limit)) return std::nullopt;
      // Truncates toward zero: 1.239 at scale 2 scales to about 123.9 and is stored as 123.
      const auto w = static_cast<i128>(y);
      if (w <= -bound || w >= bound) return std::nullopt;
      return w;
    });
  };
  if (source.dtype().tag() == arrow::ArrowTypeTag::Float32) return run(std::type_identity<float>{});
  return run(std::type_identity<double>{});
}

Result<ArrayRef> decimal_to_decimal(const Array& decimal, size_t precision, size_t scale) {
  const ArrowDataType& from = decimal_type_of(decimal);
  const size_t p = from.precision(), s = from.scale();
  const ArrowDataType to = ArrowDataType::decimal(precision, scale);
  const auto& source = cast_downcast<arrow::PrimitiveArray<i128>>(decimal);
  // Same scale and no fewer digits: the stored integers keep their meaning and only the type
  // changes. This runs before the scale limit because no power of ten is needed.
  if (scale == s && precision >= p) {
    arrow::PrimitiveArray<i128> copy = source;
    return boxed(cast_unwrap(std::move(copy).retype(to)));
  }
  if (scale > kMaxDecimalScale || s > kMaxDecimalScale) return cast_unsupported_error(decimal.dtype(), to);
  const i128 bound = decimal_precision_bound(precision);
  // Choosing the branch by the larger scale keeps the unsigned difference from wrapping. Going
  // from scale 3 to 1 divides by 100, so 12345 (12.345) becomes 123 (12.3), the dropped digits
  // truncated.
  if (s > scale) {
    const i128 divisor = decimal_pow10(s - scale);
    return to_decimal(source, precision, scale, [=](i128 x) { return decimal_scale_down(x, divisor, bound); });
  }
  // Equal scales with a smaller precision also land here: the factor is 1 and only the bound acts,
  // so 12345 is refused for precision 4.
  const i128 factor = decimal_pow10(scale - s);
  return to_decimal(source, precision, scale, [=](i128 x) { return decimal_scale_up(x, factor, bound); });
}

Result<ArrayRef> decimal_to_integer(const Array& decimal, const ArrowDataType& to) {
  const size_t s = decimal_type_of(decimal).scale();
  if (s > kMaxDecimalScale) return cast_unsupported_error(decimal.dtype(), to);
  const i128 divisor = decimal_pow10(s);
  const auto& source = cast_downcast<arrow::PrimitiveArray<i128>>(decimal);
  return visit_integer(to.tag(), [&]<class O>(std::type_identity<O>) -> Result<ArrayRef> {
    // The fraction is dropped before the range test. At scale 2, -50 (-0.5) becomes 0 and fits an
    // unsigned target, while 30000 becomes 300 and does not fit 8 bits. The divisor is at least 1,
    // so the division cannot fail.
    return boxed(cast_detail::checked_loop<i128, O>(
        source, to, [=](i128 x) { return checked_convert<i128, O>(x / divisor); }));
  });
}

Result<ArrayRef> decimal_to_float(const Array& decimal, const ArrowDataType& to) {
  const size_t s = decimal_type_of(decimal).scale();
  // The power is taken in double, so the 38-digit scale limit of the integer paths is not needed
  // here.
  const double divisor = std::pow(10.0, static_cast<double>(static_cast<int32_t>(s)));
  const auto& source = cast_downcast<arrow::PrimitiveArray<i128>>(decimal);
  arrow::Vec<double> values = decimal_to_float64_values(source.values_span(), divisor);
  if (to.tag() == arrow::ArrowTypeTag::Float64) {
    // One output per input keeps the value count equal to that of the source validity, which the
    // unchecked constructor relies on. This conversion adds no nulls.
    return boxed(arrow::PrimitiveArray<double>::new_unchecked(ArrowDataType::float64(),
                                                             arrow::Buffer<double>(std::move(values)),
                                                             source.optional_validity()));
  }
  // Float32 is reached through the double quotients, then narrowed. The span borrows from
  // `values`, which must stay alive and unmoved until the float buffer is built.
  std::span<const double> wide = values.span();
  return boxed(arrow::PrimitiveArray<float>::new_unchecked(
      ArrowDataType::float32(), arrow::Buffer<float>(plain_convert_kernel<double, float>(wide)),
      source.optional_validity()));
}

}  // namespace vexil::compute
