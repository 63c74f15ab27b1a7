/// PartitionedColumn: a run-length column of one value per partition and the cumulative end row of each.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/frame/once_cell.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil {

/// The shared, immutable list of partition ends.
using PartitionEnds = std::shared_ptr<const std::vector<uint32_t>>;

/// Runs of equal values: partition i covers rows [ends[i-1], ends[i]) (the end before partition 0 is 0) and
/// holds row i of `values`. Invariants (kept by the callers, not checked): `ends` does not decrease and has as
/// many entries as `values` has rows. A partition may be empty. `values` is held as one chunk. The full Series
/// is built on first need and cached; copies share values, ends and a filled cache.
class PartitionedColumn {
 public:
  /// Builds from a name, values (rechunked into one chunk) and ends; no validation.
  PartitionedColumn(NameStr name, Series values, PartitionEnds ends);
  /// Builds a column without partitions: no values of `dtype`, the shared empty ends list.
  static PartitionedColumn new_empty(NameStr name, const DataType& dtype);

  const NameStr& name() const { return name_; }
  const Series& values() const { return values_; }
  /// Returns the values for flag edits (exclusive access).
  Series& values_mut() { return values_; }
  const PartitionEnds& ends() const { return ends_; }
  const DataType& dtype() const { return values_.dtype(); }
  /// Returns the last end, 0 without partitions.
  size_t len() const { return ends_->empty() ? 0 : ends_->back(); }

  /// Returns the full Series, building and caching it on first use (thread-safe).
  const Series& as_series() const;
  /// Returns the cached Series when built, without building it.
  const Series* materialized_if_present() const { return materialized_.get(); }
  /// Returns the full Series, the cached one when built.
  Series materialize() &&;

  /// Returns the value of `row`; the caller guarantees row < len().
  AnyValue locate_row(size_t row) const;

  /// Renames the column and its cached Series.
  void rename(NameStr name);
  /// Returns the null count of the full Series (fills the cache).
  size_t null_count() const { return as_series().null_count(); }
  /// Returns the rows in reverse order (still partitioned).
  PartitionedColumn reverse() const;
  /// Returns the column followed by `n` rows of `value`; at most one partition is added.
  Result<PartitionedColumn> extend_constant(const AnyValue& value, size_t n) const;
  /// Returns a column without partitions of the same name and DataType.
  PartitionedColumn clear() const { return new_empty(name_, dtype()); }
  /// Returns the column with its values cast (the ends kept).
  Result<PartitionedColumn> cast_with_options(const DataType& dtype, CastMode mode) const;
  Result<PartitionedColumn> strict_cast(const DataType& dtype) const;
  Result<PartitionedColumn> cast(const DataType& dtype) const;

  /// Returns a Series of the values of the partitions that hold rows (all of `values` when none is empty).
  Series non_empty_values() const;

 private:
  NameStr name_;
  Series values_;
  PartitionEnds ends_;
  OnceCell<Series> materialized_;
};

/// Builds the full Series of a partitioned column.
Series partitioned_column_to_series(const NameStr& name, const Series& values, const std::vector<uint32_t>& ends);

}  // namespace vexil
