/// The running-variance state of the valid values of a primitive array, its merge and its finish.
#pragma once

#include <cstdint>
#include <optional>

#include "vexil-arrow/array/primitive/primitive.h"

namespace vexil::compute {

/// Count, mean and sum of squared deviations from the mean of some values, all in f64. Empty is (0, 0, 0).
struct VarianceState {
  double weight = 0.0;
  double mean = 0.0;
  double m2 = 0.0;

  /// Merges `other` into this state with the fixed grouping of operations; a state of weight 0 changes nothing.
  void merge(const VarianceState& other);
  /// Returns m2 / (weight - ddof), or none when weight <= ddof.
  std::optional<double> finalize(uint8_t ddof) const;
  friend bool operator==(const VarianceState&, const VarianceState&) = default;
};

/// Element types with a variance instance: i8, i16, i32, i64, u8, u16, u32, u64, f32, f64.
template <class T>
concept VarianceElement = arrow::NativeType<T> && !std::is_same_v<T, arrow::i128> &&
                          !std::is_same_v<T, arrow::float16>;

/// Returns the state of the array's valid values, each converted to f64, taken in index order in blocks of 128
/// (each block's mean is its in-order sum times 1/128, or over its count for the last block, and its m2 is a
/// second pass over the block) merged into the running state in order. No valid value gives (0, 0, 0).
template <VarianceElement T>
VarianceState array_variance_state(const arrow::PrimitiveArray<T>& array);

}  // namespace vexil::compute
