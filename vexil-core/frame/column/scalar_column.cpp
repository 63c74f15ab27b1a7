/// Scalar value conversion, the one-row Series of a Scalar and the ScalarColumn operations.
#include "vexil-core/frame/column/scalar_column.h"

#include <algorithm>
#include <vector>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

AnyValue scalar_value_as_dtype(const Scalar& scalar) {
  if (auto v = cast_value_strict(scalar.value, scalar.dtype)) return value_into_owned(std::move(*v));
  return scalar.value;
}

Series scalar_to_series(Scalar scalar, NameStr name) {
  std::vector<AnyValue> values;
  values.push_back(scalar_value_as_dtype(scalar));
  auto s = series_from_values(std::move(name), values, scalar.dtype, true);
  // A Scalar's value is required to fit its type, so a failure here is a broken invariant and not
  // an error for the caller to handle.
  if (!s) panic(fmt::format("building the Series of a Scalar failed: {}", s.error().display()));
  return std::move(*s);
}

Series scalar_column_build_series(const NameStr& name, const Scalar& scalar, size_t n) {
  // Zero rows need only the type, so the value is not converted at all.
  if (n == 0) return series_full_null(name, 0, scalar.dtype);
  // Converts the value once and repeats the resulting row, whatever `n` is.
  return scalar_to_series(scalar, name).repeat_value_at(0, n);
}

ScalarColumn ScalarColumn::from_value_series(const Series& series, size_t length) {
  AnyValue v = series.len() == 0 ? AnyValue::null() : series.get_value_unchecked(0);
  ScalarColumn out(NameStr(series.name()), Scalar(series.dtype(), std::move(v)), length);
  // Only a one-row series can serve as the repeat source; from a longer one, just row 0 is used,
  // through the Scalar.
  if (series.len() == 1) {
    out.unit_ = series;
    // At length 1 the given series already is the full Series, so the cache is filled at once.
    if (length == 1) out.materialized_.set(series);
  }
  return out;
}

ScalarColumn ScalarColumn::from_unit_series(Series series) {
  // Row 0 is read unchecked below, so the length has to be verified first.
  VEXIL_ASSERT_EQ(series.len(), size_t(1));
  ScalarColumn out(NameStr(series.name()), Scalar(series.dtype(), series.get_value_unchecked(0)), 1);
  out.unit_ = series;
  out.materialized_.set(std::move(series));
  return out;
}

// Repeats the stored one-row Series when there is one and goes through the Scalar otherwise.
// Neither path touches the cache; that is left to the callers.
Series ScalarColumn::build_rows(size_t n) const {
  if (n == 0 || !unit_) return scalar_column_build_series(name_, scalar_, n);
  if (n == 1) return *unit_;
  return unit_->repeat_value_at(0, n);
}

const Series& ScalarColumn::as_series() const {
  return materialized_.get_or_init([&] { return build_rows(length_); });
}

Series ScalarColumn::materialize() && {
  if (auto s = materialized_.take()) return std::move(*s);
  return build_rows(length_);
}

Series ScalarColumn::series_of_n(size_t n) const {
  const size_t m = std::min(n, length_);
  // With 1000 cached rows, asking for 10 slices the cache, while asking for 1 builds a fresh row.
  // A column of length 1 or 0 returns its cache, because that is the whole column.
  if (const Series* cached = materialized_.get(); cached && (m >= 2 || m == length_)) {
    return cached->slice(0, std::min(size_t(cached->len()), m));
  }
  return build_rows(m);
}

void ScalarColumn::rename(NameStr name) {
  if (Series* cached = materialized_.get_mut()) cached->rename(name);
  // Rows built later take their name from this Series, so it has to follow the rename.
  if (unit_) unit_->rename(name);
  name_ = std::move(name);
}

ScalarColumn ScalarColumn::resize(size_t n) const {
  if (n == length_) return *this;
  ScalarColumn out(name_, scalar_, n);
  // The one-row source does not depend on the length and carries over; the cache can only serve a
  // shorter column, as it lacks the rows for a longer one.
  out.unit_ = unit_;
  // A large cache is worth keeping as a slice; one row is cheaper to rebuild than to pin a big buffer.
  if (const Series* cached = materialized_.get(); cached && n < length_ && n >= 2) {
    out.materialized_.set(cached->slice(0, std::min(size_t(cached->len()), n)));
  }
  return out;
}

Result<ScalarColumn> ScalarColumn::cast_with_options(const DataType& dtype, CastMode mode) const {
  // A filled cache is cast in full and the result becomes the new column's cache; without one,
  // only a single row is cast and then repeated.
  if (const Series* cached = materialized_.get()) {
    VEXIL_ASSIGN_OR_RETURN(Series out, series_cast(*cached, dtype, mode));
    VEXIL_ASSERT_EQ(size_t(out.len()), length_);
    // A column of length 0 has no row 0 to read, so its value becomes null.
    AnyValue v = length_ == 0 ? AnyValue::null() : out.get_value_unchecked(0);
    ScalarColumn col(NameStr(out.name()), Scalar(out.dtype(), std::move(v)), length_);
    col.materialized_.set(std::move(out));
    return col;
  }
  VEXIL_ASSIGN_OR_RETURN(Series out, series_cast(single_value_series(), dtype, mode));
  // With no rows the cast only settles the resulting name and type, so the old value is dropped
  // for a null.
  if (length_ == 0) return ScalarColumn(NameStr(out.name()), Scalar::null(out.dtype()), 0);
  VEXIL_ASSERT_EQ(size_t(out.len()), size_t(1));
  // The cast row becomes the new column's repeat source, so later rows are copied from it.
  return from_value_series(out, length_);
}

Result<ScalarColumn> ScalarColumn::strict_cast(const DataType& dtype) const {
  return cast_with_options(dtype, CastMode::Strict);
}
Result<ScalarColumn> ScalarColumn::cast(const DataType& dtype) const {
  return cast_with_options(dtype, CastMode::NonStrict);
}

}  // namespace vexil
