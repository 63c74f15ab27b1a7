/// ScalarColumn: one value repeated to a length, with a once-built cache of its full Series.
#pragma once

#include <cstdint>

#include "vexil-core/frame/column/scalar.h"
#include "vexil-core/frame/once_cell.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil {

/// `length` rows, every one equal to `scalar.value`, of DataType `scalar.dtype`. A length of 0 is legal. The
/// full Series is built on first need and cached (thread-safe); copies share a filled cache.
class ScalarColumn {
 public:
  ScalarColumn(NameStr name, Scalar scalar, size_t length)
      : name_(std::move(name)), scalar_(std::move(scalar)), length_(length) {}

  /// Wraps row 0 of `series` (Null when it is empty) repeated to `length` rows, named and typed like it. A
  /// one-row `series` is kept and its rows are repeated from it, so no value is rebuilt from its AnyValue.
  static ScalarColumn from_value_series(const Series& series, size_t length);
  /// Wraps a one-row Series as a column of length 1 whose cache already holds it.
  static ScalarColumn from_unit_series(Series series);

  const NameStr& name() const { return name_; }
  const Scalar& scalar() const { return scalar_; }
  const DataType& dtype() const { return scalar_.dtype; }
  size_t len() const { return length_; }

  /// Returns the full Series, building and caching it on first use.
  const Series& as_series() const;
  const Series* materialized_if_present() const { return materialized_.get(); }
  Series materialize() &&;

  /// Returns min(n, len()) copies of the value; reuses the cache as a slice when 2 or more rows (or the whole
  /// column) are asked for, else builds them without filling the cache.
  Series series_of_n(size_t n) const;
  /// Returns one row, or none for a column of length 0.
  Series single_value_series() const { return series_of_n(1); }

  /// Renames the column and its cached Series.
  void rename(NameStr name);
  /// Returns the same value at length `n` (a shrunk cache of 2 or more rows is kept as a slice).
  ScalarColumn resize(size_t n) const;
  /// Returns length 0 for a null value, else a copy.
  ScalarColumn drop_nulls() const { return scalar_.is_null() ? resize(0) : *this; }
  /// Returns the column with a null value (name, DataType and length kept, empty cache).
  ScalarColumn with_null_value() && {
    return ScalarColumn(std::move(name_), Scalar::null(std::move(scalar_.dtype)), length_);
  }
  /// Returns the column cast to `dtype`; it stays a Scalar column.
  Result<ScalarColumn> cast_with_options(const DataType& dtype, CastMode mode) const;
  Result<ScalarColumn> strict_cast(const DataType& dtype) const;
  Result<ScalarColumn> cast(const DataType& dtype) const;

  /// Returns the column without its cache (used when a cached Series of several chunks is dropped).
  ScalarColumn without_cache() const {
    ScalarColumn out(name_, scalar_, length_);
    out.unit_ = unit_;
    return out;
  }
  /// Fills the cache with `series`, which must be this column's full Series.
  void set_materialized(Series series) { materialized_.set(std::move(series)); }

 private:
  NameStr name_;
  Scalar scalar_;
  size_t length_;
  OnceCell<Series> materialized_;
  // The value as a one-row Series when the column was made from one; the source of every row built.
  std::optional<Series> unit_;

  Series build_rows(size_t n) const;
};

/// Returns `n` copies of the Scalar's value named `name` (an empty Series of its DataType for n = 0).
Series scalar_column_build_series(const NameStr& name, const Scalar& scalar, size_t n);

}  // namespace vexil
