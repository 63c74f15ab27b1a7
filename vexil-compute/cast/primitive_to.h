/// Numeric pair casts between primitive arrays: the plain (wrapping, saturating) and the checked (out of range
/// becomes null) conversions, written once as templates over the source and target native types.
#pragma once

#include <limits>
#include <optional>
#include <span>
#include <type_traits>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-error/result.h"

namespace vexil::compute {

/// The ten native types of the numeric pair casts (i128 appears only as a target of the floats and in the
/// checked integer kernel).
template <class T>
concept CastNumeric = std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                      std::is_same_v<T, int64_t> || std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> ||
                      std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t> || std::is_same_v<T, float> ||
                      std::is_same_v<T, double>;
/// The integer types of the checked integer kernel (i128 included).
template <class T>
concept CastInteger = std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                      std::is_same_v<T, int64_t> || std::is_same_v<T, arrow::i128> ||
                      std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> ||
                      std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>;

/// Converts a float to an integer type: truncation toward zero, NaN gives 0, values below O's minimum (minus
/// infinity included) give the minimum, values above O's maximum give the maximum. Never undefined behaviour.
template <class O, class F>
  requires CastInteger<O> && arrow::NativeFloat<F>
O saturating_cast(F v);

/// The plain conversion of one value: integers keep their low bits (modulo 2^w of O), integer to float rounds to
/// nearest, float to integer saturates, f64 to f32 rounds (overflowing to infinity).
template <class I, class O>
O plain_convert(I v);

/// The checked conversion of one value: the value when O holds it (for float sources: the truncation when the
/// value lies within O's bounds for that source width), none otherwise (NaN and the infinities included).
template <class I, class O>
std::optional<O> checked_convert(I v);

/// Writes the plain conversion of every value of `values` into a new vector of exactly as many values; the
/// values under nulls are converted like the others.
template <class I, class O>
arrow::Vec<O> plain_convert_kernel(std::span<const I> values);

/// Returns 1 for every set bit and 0 for every unset bit of `bits` (1.0 / 0.0 for the floats), in order.
template <CastNumeric O>
arrow::Vec<O> bits_to_number_kernel(const arrow::Bitmap& bits);

/// Widens half floats exactly: zeros keep their sign, subnormals become normal f32, infinities stay, a NaN keeps its
/// sign and its payload moved to the top of the f32 payload with the quiet bit set.
arrow::Vec<float> half_to_float_kernel(std::span<const arrow::float16> values);
/// Widens one half float (the rule of `half_to_float_kernel`).
float half_to_float(arrow::float16 h);

/// Checked integer cast: every valid value that O holds is kept, every other slot becomes null holding 0. The
/// result has dtype `to` (whose physical type must be Primitive of O) and no validity when nothing is null.
template <CastInteger I, CastInteger O>
arrow::PrimitiveArray<O> checked_numeric_cast(const arrow::PrimitiveArray<I>& source, const arrow::ArrowDataType& to);

/// Returns true for the source/target type pairs a numeric pair cast exists for: two distinct types among the ten
/// numeric types, and Float32 or Float64 to Int128.
bool numeric_pair_exists(arrow::ArrowTypeTag from, arrow::ArrowTypeTag to);

/// Returns true for the widening pairs whose cast never takes the checked path (no value can fall out of range):
/// same-signedness integer widenings, every integer-to-float pair but Int64 to Float32, and Float32 to Float64.
bool numeric_pair_forces_wrap(arrow::ArrowTypeTag from, arrow::ArrowTypeTag to);

/// Casts a primitive array of the source type's native type to the native type of `to`: the plain path when
/// `overflow_wraps` is set (the validity shared), else the checked path. `lenient_parse` is not read. The pair
/// must exist (`numeric_pair_exists` on the physical types); anything else is a broken invariant.
Result<arrow::ArrayRef> cast_numeric_pair(const arrow::Array& source, const arrow::ArrowDataType& to,
                                          bool overflow_wraps, bool lenient_parse);

}  // namespace vexil::compute

#include "vexil-compute/cast/primitive_to_inl.h"
