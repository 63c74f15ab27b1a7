/// Group accumulators of the streaming group-by: one object per aggregation and table holds the
/// state of every group of that table, folds chunk values in, absorbs partial states of other tables
/// (another thread's, or a spilled partition's) and yields the result column.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "vexil-core/datatypes/dtype.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil::pipe {

/// The accumulator families, in a fixed order.
enum class AccumulatorKind : uint8_t {
  First,
  Last,
  CountValid,
  CountRows,
  Sum,
  Mean,
  AllNull,
  Min,
  Max,
};

/// One aggregation's state over the groups of one table (group ids 0..len-1). Partial states are
/// columns (`state_columns`), so merging forks and reading back spilled partitions take one road.
/// Used by one thread at a time.
class GroupAccumulator {
 public:
  virtual ~GroupAccumulator() = default;
  /// The same family and configuration, without groups.
  virtual std::unique_ptr<GroupAccumulator> empty_copy() const = 0;
  virtual AccumulatorKind kind() const = 0;
  /// Adds empty states up to `n_groups` groups.
  virtual void grow(size_t n_groups) = 0;
  virtual size_t len() const = 0;
  /// Folds `values` (physical, one value per row; ignored by row counts) into the groups of
  /// `groups` (one id per row, in row order) from chunk `chunk_no`.
  virtual Status update(const Series* values, std::span<const uint32_t> groups, uint32_t chunk_no) = 0;
  /// The partial state of `groups` (every group when null, `len()` rows) as columns named `prefix` +
  /// a suffix.
  virtual std::vector<Series> state_columns(std::string_view prefix,
                                            const std::vector<uint32_t>* groups = nullptr) const = 0;
  /// The number of state columns.
  virtual size_t state_width() const = 0;
  /// Absorbs partial states (columns as `state_columns` makes them): row i into group `groups[i]`.
  virtual Status absorb(std::span<const Series> state, std::span<const uint32_t> groups) = 0;
  /// The result column (physical, `result_dtype`), one row per group.
  virtual Series finish(NameStr name) const = 0;
  virtual DataType result_dtype() const = 0;
  /// A rough size of the state in bytes, for the memory gauge.
  virtual uint64_t approx_bytes() const { return uint64_t(len()) * 24; }
};

using GroupAccumulatorPtr = std::unique_ptr<GroupAccumulator>;

/// Builds the accumulator of `kind` over values of physical type `input` (as chosen by
/// `accumulator_for_agg`); kinds with no form for the type are InvalidOperation.
Result<GroupAccumulatorPtr> new_group_accumulator(AccumulatorKind kind, const DataType& input);
/// An accumulator whose every group is null of `dtype`.
GroupAccumulatorPtr all_null_accumulator(DataType dtype);

}  // namespace vexil::pipe
