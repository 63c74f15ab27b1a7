/// PartitionedColumn: materialisation, row lookup, reverse, constant extension and casts of run-length columns.
#include "vexil-core/frame/column/partitioned.h"

#include <algorithm>

#include "vexil-core/frame/column/scalar_column.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// Built once on first use; columns made by `new_empty` share this list instead of allocating their
// own.
const PartitionEnds& shared_empty_ends() {
  static const PartitionEnds empty = std::make_shared<const std::vector<uint32_t>>();
  return empty;
}

}  // namespace

PartitionedColumn::PartitionedColumn(NameStr name, Series values, PartitionEnds ends)
    : name_(std::move(name)), values_(values.rechunk()), ends_(std::move(ends)) {}

PartitionedColumn PartitionedColumn::new_empty(NameStr name, const DataType& dtype) {
  // The values stay unnamed; the column's own name is put on the full Series when that is built.
  return PartitionedColumn(std::move(name), series_full_null(NameStr(), 0, dtype), shared_empty_ends());
}

// Starts from an empty Series that fixes name and type, then appends one run per partition with
// rows: values a, b, c with ends 2, 2, 5 give a, a, c, c, c.
Series partitioned_column_to_series(const NameStr& name, const Series& values, const std::vector<uint32_t>& ends) {
  const DataType dtype = values.dtype();
  Series acc = series_full_null(name, 0, dtype);
  // The loop reads one value per end without bounds checks, so too few values must stop here;
  // surplus values are not read.
  VEXIL_ASSERT(values.len() >= ends.size(), "partition values are shorter than the partition ends");
  uint32_t prev = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    const uint32_t e = ends[i];
    // Skips empty partitions, and keeps the unsigned `e - prev` from wrapping.
    if (e > prev) {
      Series run = scalar_column_build_series(NameStr(), Scalar(dtype, values.get_value_unchecked(i)), e - prev);
      auto st = acc.extend(run);
      if (!st) panic(fmt::format("extending a partitioned column failed: {}", st.error().display()));
    }
    prev = e;
  }
  return acc;
}

const Series& PartitionedColumn::as_series() const {
  return materialized_.get_or_init([&] { return partitioned_column_to_series(name_, values_, *ends_); });
}

// Moves a cached Series out; otherwise builds one without storing it, since the column is being
// given up.
Series PartitionedColumn::materialize() && {
  if (auto s = materialized_.take()) return std::move(*s);
  return partitioned_column_to_series(name_, values_, *ends_);
}

AnyValue PartitionedColumn::locate_row(size_t row) const {
  const auto& e = *ends_;
  // The partition of `row` is the number of ends at or below it: empty partitions are skipped by themselves.
  const size_t part = size_t(std::upper_bound(e.begin(), e.end(), row) - e.begin());
  // With ends 2, 2, 5, row 1 has no end at or below it and reads value 0, while row 2 has two and
  // reads value 2. A row at or past the last end would index beyond the partitions, and the read
  // is unchecked.
  return values_.get_value_unchecked(part);
}

void PartitionedColumn::rename(NameStr name) {
  // The cached Series carries its own name, so it must change too or `as_series` would go on
  // returning the old one.
  if (Series* cached = materialized_.get_mut()) cached->rename(name);
  name_ = std::move(name);
}

PartitionedColumn PartitionedColumn::reverse() const {
  const auto& e = *ends_;
  auto out = std::make_shared<std::vector<uint32_t>>();
  out->reserve(e.size());
  uint32_t run = 0;
  // Walks the partitions from last to first and sums their lengths into new ends: ends 2, 2, 5
  // have lengths 2, 0, 3 and become 3, 3, 5, matching the reversed values.
  for (size_t k = e.size(); k-- > 0;) {
    const uint32_t start = k == 0 ? 0 : e[k - 1];
    run += e[k] - start;
    out->push_back(run);
  }
  return PartitionedColumn(name_, values_.reverse(), std::move(out));
}

Result<PartitionedColumn> PartitionedColumn::extend_constant(const AnyValue& value, size_t n) const {
  // Works on a copy, because the ends list is shared with other columns and must not change under
  // them.
  auto ends = std::make_shared<std::vector<uint32_t>>(*ends_);
  const size_t length = len();
  VEXIL_ENSURE(length + n <= UINT32_MAX, ComputeError, "partitioned column length overflows 32 bits");
  // A value of another kind than the column's is converted first: comparing mixed kinds is not defined.
  bool same = false;
  // Without rows there may be no last value to compare with, so a new partition is added.
  if (length != 0) {
    const AnyValue last = values_.get_value_unchecked(values_.len() - 1);
    // Two nulls count as equal here. A value that does not convert to the column's type can only
    // match when it and the last value are both null.
    if (auto v = cast_value_strict(value, dtype())) same = any_value_eq_missing(last, *v);
    else same = value.is_null() && last.is_null();
  }
  if (same) {
    // Lengthens the last partition and leaves the values alone: ends 2, 5 with n = 3 become 2, 8.
    ends->back() = uint32_t(ends->back() + n);
    return PartitionedColumn(name_, values_, std::move(ends));
  }
  // One new end goes with one new value, keeping both lists equally long: ends 2, 5 with n = 3
  // become 2, 5, 8.
  ends->push_back(uint32_t(length + n));
  VEXIL_ASSIGN_OR_RETURN(Series values, series_extend_constant(values_, value, 1));
  return PartitionedColumn(name_, std::move(values), std::move(ends));
}

Result<PartitionedColumn> PartitionedColumn::cast_with_options(const DataType& dtype, CastMode mode) const {
  // Casts one value per partition instead of one per row. The row layout does not change, so the
  // ends are shared, and the result starts with an empty cache.
  VEXIL_ASSIGN_OR_RETURN(Series values, series_cast(values_, dtype, mode));
  return PartitionedColumn(name_, std::move(values), ends_);
}
Result<PartitionedColumn> PartitionedColumn::strict_cast(const DataType& dtype) const {
  return cast_with_options(dtype, CastMode::Strict);
}
Result<PartitionedColumn> PartitionedColumn::cast(const DataType& dtype) const {
  return cast_with_options(dtype, CastMode::NonStrict);
}

Series PartitionedColumn::non_empty_values() const {
  const auto& e = *ends_;
  std::vector<uint32_t> keep;
  uint32_t prev = 0;
  for (size_t i = 0; i < e.size(); ++i) {
    // With ends 2, 2, 5 this keeps positions 0 and 2.
    if (e[i] > prev) keep.push_back(uint32_t(i));
    prev = e[i];
  }
  if (keep.size() == e.size()) return values_;
  return values_.gather_by_slice_unchecked(keep);
}

}  // namespace vexil
