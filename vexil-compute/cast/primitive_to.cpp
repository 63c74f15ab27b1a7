// The numeric pair casts: one template for every ordered pair, reached through a two-type visit.
#include "vexil-compute/cast/primitive_to.h"

#include "vexil-error/panic.h"

namespace vexil::compute {

using arrow::ArrowTypeTag;

namespace {

// Casts numeric arrays by turning two runtime types into template parameters and then running a
// plain or a checked loop over the values. The tag predicates answer, without an array, which
// pairs exist and which need no range check. cast_numeric_pair does not consult them: it decides
// existence at compile time through kPairExists, so the two must change together. The half-float
// functions at the end stand apart and widen by rebuilding the bit pattern.
bool is_numeric_tag(ArrowTypeTag t) {
  switch (t) {
    case ArrowTypeTag::Int8: case ArrowTypeTag::Int16: case ArrowTypeTag::Int32: case ArrowTypeTag::Int64:
    case ArrowTypeTag::UInt8: case ArrowTypeTag::UInt16: case ArrowTypeTag::UInt32: case ArrowTypeTag::UInt64:
    case ArrowTypeTag::Float32: case ArrowTypeTag::Float64:
      return true;
    default:
      return false;
  }
}

// Also false for the floats and Int128, so the answer means "unsigned" only once the tag is known
// to be one of the eight integers.
bool is_signed_tag(ArrowTypeTag t) {
  return t == ArrowTypeTag::Int8 || t == ArrowTypeTag::Int16 || t == ArrowTypeTag::Int32 || t == ArrowTypeTag::Int64;
}
bool is_float_tag(ArrowTypeTag t) { return t == ArrowTypeTag::Float32 || t == ArrowTypeTag::Float64; }

// The default covers Int64 and UInt64 but would answer 64 for any other tag too, so callers must
// rule out non-integers first.
int int_width(ArrowTypeTag t) {
  switch (t) {
    case ArrowTypeTag::Int8: case ArrowTypeTag::UInt8: return 8;
    case ArrowTypeTag::Int16: case ArrowTypeTag::UInt16: return 16;
    case ArrowTypeTag::Int32: case ArrowTypeTag::UInt32: return 32;
    default: return 64;
  }
}

// The plain conversion of the whole array: values converted slot by slot (nulls included), validity shared.
template <class I, class O>
arrow::ArrayRef cast_plain(const arrow::PrimitiveArray<I>& source, const arrow::ArrowDataType& to) {
  // The source validity still fits because no plain conversion yields a null: 300 cast to UInt8
  // keeps its low bits and becomes 44.
  auto r = arrow::PrimitiveArray<O>::try_new(
      to, arrow::Buffer<O>(plain_convert_kernel<I, O>(source.values_span())), source.optional_validity());
  if (!r) [[unlikely]] panic("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
  return std::make_unique<arrow::PrimitiveArray<O>>(std::move(r).value());
}

// Here a value O cannot hold becomes null: 300 cast to UInt8 is a null slot holding 0.
template <class I, class O>
arrow::ArrayRef cast_checked(const arrow::PrimitiveArray<I>& source, const arrow::ArrowDataType& to) {
  // Both branches run the same loop with the same conversion. The split is needed because
  // checked_numeric_cast accepts only integer types and would not compile for a float.
  if constexpr (CastInteger<I> && CastInteger<O>) {
    return std::make_unique<arrow::PrimitiveArray<O>>(checked_numeric_cast<I, O>(source, to));
  } else {
    return std::make_unique<arrow::PrimitiveArray<O>>(
        cast_detail::checked_loop<I, O>(source, to, [](I v) { return checked_convert<I, O>(v); }));
  }
}

// The pairs that have a member: distinct numeric types, and the floats to i128.
template <class I, class O>
inline constexpr bool kPairExists = (CastNumeric<I> && CastNumeric<O> && !std::is_same_v<I, O>) ||
                                    (arrow::NativeFloat<I> && std::is_same_v<O, arrow::i128>);

}  // namespace

// The runtime twin of kPairExists. Int128 counts only as a target of the floats, never as a
// source.
bool numeric_pair_exists(ArrowTypeTag from, ArrowTypeTag to) {
  if (is_numeric_tag(from) && is_numeric_tag(to)) return from != to;
  return is_float_tag(from) && to == ArrowTypeTag::Int128;
}

bool numeric_pair_forces_wrap(ArrowTypeTag from, ArrowTypeTag to) {
  if (!is_numeric_tag(from) || !is_numeric_tag(to) || from == to) return false;
  if (is_float_tag(from)) return from == ArrowTypeTag::Float32 && to == ArrowTypeTag::Float64;
  if (is_float_tag(to)) return !(from == ArrowTypeTag::Int64 && to == ArrowTypeTag::Float32);
  // Int32 to Int64 passes, but UInt8 to Int16 does not, although every value would fit, because
  // the signedness differs.
  return is_signed_tag(from) == is_signed_tag(to) && int_width(from) < int_width(to);
}

Result<arrow::ArrayRef> cast_numeric_pair(const arrow::Array& source, const arrow::ArrowDataType& to,
                                          bool overflow_wraps, bool /*lenient_parse*/) {
  std::optional<arrow::PrimitiveType> from_p = arrow::dtype_primitive_type(source.dtype());
  std::optional<arrow::PrimitiveType> to_p = arrow::dtype_primitive_type(to);
  VEXIL_ASSERT(from_p && to_p, "assertion failed: numeric pair cast of non-primitive types");
  // The nested visits instantiate the inner body for each combination of types, so the `if
  // constexpr` is what keeps pairs without a cast from compiling a loop.
  return arrow::visit_primitive(*from_p, [&]<class I>(std::type_identity<I>) -> Result<arrow::ArrayRef> {
    return arrow::visit_primitive(*to_p, [&]<class O>(std::type_identity<O>) -> Result<arrow::ArrayRef> {
      if constexpr (kPairExists<I, O>) {
        const auto* typed = arrow::array_as<arrow::PrimitiveArray<I>>(source);
        if (typed == nullptr) [[unlikely]] panic("called `Option::unwrap()` on a `None` value");
        return overflow_wraps ? cast_plain<I, O>(*typed, to) : cast_checked<I, O>(*typed, to);
      } else {
        panic(fmt::format("no numeric pair cast from {} to {}", source.dtype().debug(), to.debug()));
      }
    });
  });
}

}  // namespace vexil::compute

namespace vexil::compute {

float half_to_float(arrow::float16 h) {
  // Moves the sign from bit 15 to bit 31.
  const uint32_t sign = static_cast<uint32_t>(h.bits & 0x8000u) << 16;
  const uint32_t exp = (h.bits >> 10) & 0x1Fu;
  const uint32_t mant = h.bits & 0x3FFu;
  uint32_t bits;
  if (exp == 0) {
    if (mant == 0) {
      bits = sign;
    } else {
      // A subnormal half is mant * 2^-24, exact as a normal f32.
      float v = static_cast<float>(mant) * 0x1p-24f;
      // v is never negative here, so the sign can be added by a plain OR on its bits.
      std::memcpy(&bits, &v, 4);
      bits |= sign;
    }
  } else if (exp == 0x1F) {
    bits = sign | 0x7F800000u | (mant << 13);
    // Only a nonzero mantissa gets the quiet bit; setting it for mantissa 0 would turn an infinity
    // into a NaN.
    if (mant != 0) bits |= 0x00400000u;
  } else {
    // Moves the exponent from bias 15 to bias 127 and the mantissa from 10 to 23 bits. For 0x3E00,
    // exp 15 becomes 127 and mant 0x200 becomes 0x400000, giving 0x3FC00000, which is 1.5.
    bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
  }
  float out;
  std::memcpy(&out, &bits, 4);
  return out;
}

arrow::Vec<float> half_to_float_kernel(std::span<const arrow::float16> values) {
  arrow::Vec<float> out = arrow::Vec<float>::with_capacity(values.size());
  for (size_t i = 0; i < values.size(); ++i) out.data()[i] = half_to_float(values[i]);
  // The writes through data() do not change the length, so it is set once all slots are filled.
  out.set_len(values.size());
  return out;
}

}  // namespace vexil::compute
