/// Row-wise value buffers: one column's values pushed one AnyValue at a time, finished into a one-chunk Series.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "vexil-core/chunked_array/builder/column_builder.h"
#include "vexil-core/chunked_array/logical/logical.h"
#include "vexil-core/series/series.h"

namespace vexil {

namespace detail {

// The storage kinds both buffers share. The temporal kinds keep their unit and zone in the buffer's DataType.
template <TemporalKind K>
struct TemporalValues {
  PrimitiveColumnBuilder<typename K::Phys> builder;
};
struct NullCount {
  uint64_t count = 0;
};
// Owned values of a type without a builder of its own, built into a Series leniently when finished.
struct OtherValues {
  std::vector<AnyValue> values;
};
using BufferStorage =
    std::variant<BooleanColumnBuilder, PrimitiveColumnBuilder<Int8Type>, PrimitiveColumnBuilder<Int16Type>,
                 PrimitiveColumnBuilder<Int32Type>, PrimitiveColumnBuilder<Int64Type>,
                 PrimitiveColumnBuilder<UInt32Type>, PrimitiveColumnBuilder<UInt64Type>,
                 PrimitiveColumnBuilder<Float32Type>, PrimitiveColumnBuilder<Float64Type>, StringColumnBuilder,
                 TemporalValues<DateKind>, TemporalValues<DatetimeKind>, TemporalValues<DurationKind>,
                 TemporalValues<TimeKind>, NullCount, OtherValues>;

}  // namespace detail

/// Collects values for a logical DataType, converting each as it is pushed: numbers are extracted, temporal
/// values change unit, Booleans, Int64 and Float64 values become text in a String buffer. UInt8, UInt16, Int128,
/// Binary, BinaryOffset, List, Categorical, Enum and Unknown keep owned values until finished.
class ValueColumnBuffer {
 public:
  ValueColumnBuffer(const DataType& dtype, size_t capacity);

  const DataType& dtype() const { return dtype_; }
  /// Appends `value`; a value the buffer's type cannot take is ComputeError "could not append value: {} of type:
  /// {} to the builder; ..." and leaves the buffer unchanged.
  Status push(const AnyValue& value);
  /// Returns the values gathered so far as a Series and starts again empty with room for `capacity` values. A
  /// type no Series can be built of from values is the InvalidOperation of that build.
  Result<Series> reset(size_t capacity);
  Result<Series> finish() && { return reset(0); }

 private:
  DataType dtype_;
  detail::BufferStorage storage_;
};

/// Collects values for a physical DataType from a caller that passes only Null or the kind's own variant
/// (Boolean, the native numbers, StringOwned for String). Every other DataType (the temporal ones included)
/// keeps owned values and builds them leniently when finished.
class PhysicalValueBuffer {
 public:
  PhysicalValueBuffer(const DataType& dtype, size_t capacity);

  const DataType& dtype() const { return dtype_; }
  /// Appends `value`; a value of another variant is the ComputeError of `ValueColumnBuffer::push` and leaves
  /// the buffer unchanged.
  Status push(const AnyValue& value);
  /// As `ValueColumnBuffer::reset`.
  Result<Series> reset(size_t capacity);
  Result<Series> finish() && { return reset(0); }

 private:
  DataType dtype_;
  detail::BufferStorage storage_;
};

inline ValueColumnBuffer value_buffer_new(const DataType& dtype, size_t capacity) {
  return ValueColumnBuffer(dtype, capacity);
}
/// The buffer of row-wise sinks and scans (it is the physical buffer: typed builders for Boolean, the native
/// numbers and String, owned values for the rest).
inline PhysicalValueBuffer row_value_buffer_new(const DataType& dtype, size_t capacity) {
  return PhysicalValueBuffer(dtype, capacity);
}

}  // namespace vexil
