/// The native element types of primitive arrays, their traits and the one dispatch over PrimitiveType.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-error/error.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// A half-precision float kept as its 16 raw bits; arrays only store and move it.
struct float16 {
  uint16_t bits = 0;
  friend bool operator==(float16 a, float16 b) { return a.bits == b.bits; }
};
static_assert(sizeof(float16) == 2);

/// Returns the float of the same value as a half float (NaN stays NaN, -0 stays -0, subnormals exact).
inline float float16_to_float(float16 h) {
  const uint32_t sign = static_cast<uint32_t>(h.bits & 0x8000u) << 16;
  const uint32_t exp = (h.bits >> 10) & 0x1Fu;
  const uint32_t mant = h.bits & 0x3FFu;
  uint32_t bits = 0;
  if (exp == 0) {
    // A subnormal half is mant × 2^-24, exact as a normal float.
    const float v = static_cast<float>(mant) * 0x1p-24f;
    std::memcpy(&bits, &v, 4);
    bits |= sign;
  } else if (exp == 0x1F) {
    bits = sign | 0x7F800000u | (mant << 13);
  } else {
    bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
  }
  float out;
  std::memcpy(&out, &bits, 4);
  return out;
}

using i128 = __int128;

/// A 256-bit two's-complement integer (Decimal256 values) as four 64-bit words, the least
/// significant first; arrays only store and move it.
struct i256 {
  uint64_t words[4] = {};
  friend bool operator==(const i256&, const i256&) = default;
};
static_assert(sizeof(i256) == 32);

/// Returns `v` sign-extended to 256 bits.
constexpr i256 i256_from_i128(i128 v) {
  const uint64_t fill = v < 0 ? ~uint64_t(0) : 0;
  return i256{{uint64_t((unsigned __int128)v), uint64_t((unsigned __int128)v >> 64), fill, fill}};
}

/// An Interval(DayTime) value: days and milliseconds.
struct days_ms {
  int32_t days = 0;
  int32_t milliseconds = 0;
  friend bool operator==(const days_ms&, const days_ms&) = default;
};
static_assert(sizeof(days_ms) == 8);

/// Calls X(type, PrimitiveType enumerator, message name) for every native type that has a PrimitiveArray.
#define VEXIL_FOR_EACH_NATIVE_TYPE(X)               \
  X(int8_t, Int8, "i8")                             \
  X(int16_t, Int16, "i16")                          \
  X(int32_t, Int32, "i32")                          \
  X(int64_t, Int64, "i64")                          \
  X(::vexil::arrow::i128, Int128, "i128")           \
  X(uint8_t, UInt8, "u8")                           \
  X(uint16_t, UInt16, "u16")                        \
  X(uint32_t, UInt32, "u32")                        \
  X(uint64_t, UInt64, "u64")                        \
  X(::vexil::arrow::float16, Float16, "f16")        \
  X(float, Float32, "f32")                          \
  X(double, Float64, "f64")

/// Calls X for the native types whose arrays only hold values for readers and writers of files: no
/// kernel, comparison or `visit_primitive` serves them.
#define VEXIL_FOR_EACH_STORAGE_NATIVE_TYPE(X) \
  X(::vexil::arrow::i256, Int256, "i256")     \
  X(::vexil::arrow::days_ms, DaysMs, "days_ms")

/// Traits of a native element type: its PrimitiveType and its name in messages.
template <class T>
struct NativeTraits;

#define VEXIL_NATIVE_TRAITS(T, P, NAME)                            \
  template <>                                                     \
  struct NativeTraits<T> {                                        \
    static constexpr PrimitiveType kPrimitive = PrimitiveType::P; \
    static constexpr std::string_view kName = NAME;               \
  };
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_NATIVE_TRAITS)
VEXIL_FOR_EACH_STORAGE_NATIVE_TYPE(VEXIL_NATIVE_TRAITS)
#undef VEXIL_NATIVE_TRAITS

template <class T>
concept NativeType = requires { NativeTraits<T>::kPrimitive; };
template <class T>
concept NativeInteger = NativeType<T> && std::is_integral_v<T>;
template <class T>
concept NativeFloat = std::is_same_v<T, float> || std::is_same_v<T, double>;

/// Returns whether two values are equal as numbers: integers by their bits, floats by IEEE equality (a NaN
/// equals nothing, itself included; +0 equals -0), half floats by the same rule on their 16 bits.
template <NativeType T>
constexpr bool native_eq(T a, T b) {
  if constexpr (std::is_same_v<T, float16>) {
    if ((a.bits & 0x7FFFu) > 0x7C00u || (b.bits & 0x7FFFu) > 0x7C00u) return false;
    return a.bits == b.bits || ((a.bits & 0x7FFFu) == 0 && (b.bits & 0x7FFFu) == 0);
  } else {
    return a == b;
  }
}

/// Returns the default data type of T (the primitive type of the same name).
template <NativeType T>
ArrowDataType default_arrow_dtype();

/// Returns true when `dtype`'s physical type (through Extension wrappers) is Primitive of `p`.
bool dtype_is_primitive(const ArrowDataType& dtype, PrimitiveType p);

/// Returns the PrimitiveType of `dtype` when its physical kind is Primitive.
std::optional<PrimitiveType> dtype_primitive_type(const ArrowDataType& dtype);

/// Calls `f(std::type_identity<T>{})` for the native type of `p`. PrimitiveTypes without an array (Int256,
/// UInt128, DaysMs, MonthDayNano) give the InvalidOperation "operator does not support primitive `{}`",
/// typed as `f`'s result (which must be a Result).
template <class F>
auto visit_primitive(PrimitiveType p, F&& f) -> std::invoke_result_t<F, std::type_identity<int8_t>> {
  switch (p) {
#define VEXIL_VISIT_CASE(T, P, NAME) \
  case PrimitiveType::P:             \
    return std::forward<F>(f)(std::type_identity<T>{});
    VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_VISIT_CASE)
#undef VEXIL_VISIT_CASE
    default:
      break;
  }
  return EngineError::invalid_operation("operator does not support primitive `{}`", primitive_type_name(p));
}

}  // namespace vexil::arrow
