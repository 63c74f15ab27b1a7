/// Float summation of one primitive chunk with a fixed order of additions, so one chunk always sums to the same
/// bits whichever thread sums it and whether or not it carries a validity.
#pragma once

#include <cstddef>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/utils.h"

namespace vexil::compute {

/// Element types that have a summation instance into accumulator `Acc` (f32 into f32; f32, f64, i8, i16, i32,
/// u8, u16, u32, i64 and u64 into f64).
template <class Acc, class T>
concept FloatSumPair =
    (std::is_same_v<Acc, float> && std::is_same_v<T, float>) ||
    (std::is_same_v<Acc, double> &&
     (std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, int8_t> ||
      std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> ||
      std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> ||
      std::is_same_v<T, uint64_t>));

/// Returns the sum of the chunk's values in `Acc`; nulls count as positive zero. The values are split into a
/// leading run of len % 128 values (summed in order from -0.0) and a block region summed as a tree of 128-value
/// blocks of sixteen lanes each; the result is blocks + leading run. Never fails on data.
template <class Acc, class T>
  requires FloatSumPair<Acc, T>
Acc float_sum_masked(const arrow::PrimitiveArray<T>& array);

/// Returns the unmasked tree sum of `m` values (m a positive multiple of 128).
template <class Acc, class T>
  requires FloatSumPair<Acc, T>
Acc float_sum_blocks(const T* values, size_t m);

/// Returns the masked tree sum of `m` values (m a positive multiple of 128): a value whose bit in `mask` is unset
/// (or lies at or beyond the mask's length) contributes positive zero and is not read.
template <class Acc, class T>
  requires FloatSumPair<Acc, T>
Acc float_sum_blocks_masked(const T* values, size_t m, arrow::BitmaskView mask);

}  // namespace vexil::compute
