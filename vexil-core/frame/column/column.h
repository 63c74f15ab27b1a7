/// Column: a column of a DataFrame, held as a Series, a Partitioned column or a Scalar column.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "vexil-core/frame/column/partitioned.h"
#include "vexil-core/frame/column/scalar_column.h"
#include "vexil-core/series/series.h"

namespace vexil {

/// The Series form of a Column.
struct SeriesColumn {
  Series inner;
};

/// A named, typed sequence of rows in one of three forms: a Series, a Partitioned column (runs of values) or a
/// Scalar column (one value repeated). The compact forms answer from their compact data where that gives the
/// same answer, else from their full Series, built once and cached. A Column is cheap to copy (shared handles)
/// and may be read by many threads at once; only the compact forms' caches change behind a shared reference.
class Column {
 public:
  using Variant = std::variant<SeriesColumn, PartitionedColumn, ScalarColumn>;

  Column(Series s) : v_(SeriesColumn{std::move(s)}) {}             // NOLINT: implicit by design
  Column(PartitionedColumn p) : v_(std::move(p)) {}                // NOLINT
  Column(ScalarColumn s) : v_(std::move(s)) {}                     // NOLINT

  const Variant& variant() const { return v_; }
  Variant& variant_mut() { return v_; }
  bool is_series() const { return v_.index() == 0; }
  bool is_partitioned() const { return v_.index() == 1; }
  bool is_scalar() const { return v_.index() == 2; }
  const Series* as_series_column() const { return is_series() ? &std::get<0>(v_).inner : nullptr; }
  const PartitionedColumn* as_partitioned() const { return std::get_if<PartitionedColumn>(&v_); }
  const ScalarColumn* as_scalar() const { return std::get_if<ScalarColumn>(&v_); }

  /// Returns the column's name (a Series column's Series name).
  std::string_view name() const;
  DataType dtype() const;
  size_t len() const;
  bool is_empty() const { return len() == 0; }
  /// Returns the null count (a Partitioned column is materialised for it; a Scalar column counts its length
  /// when its value is null).
  size_t null_count() const;

  /// Returns the full Series without copying data (compact forms fill their cache).
  const Series& materialized_series() const;
  /// Returns the full Series, consuming the column.
  Series take_materialized_series() &&;
  /// Turns the column in place into a Series column and returns its Series for changes.
  Series& into_materialized_series();
  /// Renames the column (and a compact form's cached Series).
  void rename(NameStr name);

 private:
  Variant v_;
};

/// Wraps a Series result as a Column: one row gives a Scalar column whose cache already holds the Series; any
/// other length a Series column.
Column column_from_series(Series series);

/// Builds a Scalar column of `length` nulls of `dtype`, without any Series.
Column column_full_null(NameStr name, size_t length, const DataType& dtype);

/// Returns a Scalar column of `length` rows repeating the first row (nulls for an empty column).
Column column_repeat_first_value(const Column& column, size_t length);
/// Same as `column_repeat_first_value`: a column of `length` rows, each the column's first value.
inline Column column_broadcast_first(const Column& column, size_t length) {
  return column_repeat_first_value(column, length);
}

}  // namespace vexil
