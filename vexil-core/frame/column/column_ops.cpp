/// Column operations: each form answers from its compact data where that gives the same answer.
#include "vexil-core/frame/column/column_ops.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vexil-core/series/negation.h"
#include "vexil-core/series/ops/select.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// Saturating signed + unsigned, as slice bounds are computed.
int64_t add_saturating(int64_t a, uint64_t b) {
  // The distance from `a` up to the int64 maximum, used only when `a` is not negative. It is
  // unsigned because `b` may itself exceed that maximum.
  const uint64_t room = uint64_t(std::numeric_limits<int64_t>::max()) - uint64_t(std::max<int64_t>(a, 0));
  if (a < 0) {
    // The magnitude of `a`. Adding 1 before the negation keeps the lowest int64 in range: -5
    // becomes 4, then 5.
    const uint64_t neg = uint64_t(-(a + 1)) + 1;
    if (b >= neg) {
      // The sum reaches zero or more, so what is left of `b` is the answer: -3 plus 10 gives 7. It
      // is capped when it does not fit an int64.
      const uint64_t rest = b - neg;
      return rest > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                  : int64_t(rest);
    }
    return -int64_t(neg - b);
  }
  return b > room ? std::numeric_limits<int64_t>::max() : a + int64_t(b);
}

// Counts the rows a slice keeps, which is all a Scalar column needs to know. For 10 rows, offset
// -3 and length 5, the offset becomes 7, the end 12 is cut to 10, and 3 rows remain.
size_t scalar_slice_len(size_t len, int64_t offset, uint64_t length) {
  if (len > size_t(std::numeric_limits<int64_t>::max())) panic("array length larger than i64::MAX");
  if (offset < 0) offset = add_saturating(offset, len);
  // The end is taken from the offset before that is clamped to 0, so positions ahead of the first
  // row use up length. With 10 rows, offset -12 and length 5, the range runs from -2 to 3 and
  // keeps 3 rows, not 5.
  const int64_t end = add_saturating(offset, length);
  const size_t start = offset < 0 ? 0 : std::min(size_t(offset), len);
  const size_t stop = end < 0 ? 0 : std::min(size_t(end), len);
  return stop > start ? stop - start : 0;
}

}  // namespace

Result<Column> column_cast_with_options(const Column& column, const DataType& dtype, CastMode mode) {
  if (auto p = column.as_partitioned()) {
    VEXIL_ASSIGN_OR_RETURN(auto out, p->cast_with_options(dtype, mode));
    return Column(std::move(out));
  }
  if (auto s = column.as_scalar()) {
    VEXIL_ASSIGN_OR_RETURN(auto out, s->cast_with_options(dtype, mode));
    return Column(std::move(out));
  }
  // The pointer can be dereferenced without a test because the Partitioned and Scalar forms have
  // already returned; this order of checks recurs below.
  VEXIL_ASSIGN_OR_RETURN(Series out, series_cast(*column.as_series_column(), dtype, mode));
  return column_from_series(std::move(out));
}
Result<Column> column_cast(const Column& column, const DataType& dtype) {
  return column_cast_with_options(column, dtype, CastMode::NonStrict);
}
Result<Column> column_strict_cast(const Column& column, const DataType& dtype) {
  return column_cast_with_options(column, dtype, CastMode::Strict);
}

Column column_slice(const Column& column, int64_t offset, uint64_t length) {
  // All rows of a Scalar column are equal, so where the slice lies matters only for how many rows
  // it keeps.
  if (auto s = column.as_scalar()) return Column(s->resize(scalar_slice_len(s->len(), offset, length)));
  return column_from_series(column.materialized_series().slice(offset, length));
}

Column column_head(const Column& column, std::optional<uint64_t> n) {
  return column_slice(column, 0, std::min<uint64_t>(column.len(), n.value_or(10)));
}

Column column_tail(const Column& column, std::optional<uint64_t> n) {
  // Without `n` ten rows are asked for. Capping at the length keeps the negative offset from
  // reaching past the front: 25 rows give offset -10 and rows 15 to 24, while 4 rows give offset
  // -4. An empty column gives offset 0 and length 0.
  const uint64_t m = std::min<uint64_t>(column.len(), n.value_or(10));
  return column_slice(column, -int64_t(m), m);
}

std::pair<Column, Column> column_split_at(const Column& column, int64_t offset) {
  auto [a, b] = column.materialized_series().split_at(offset);
  return {column_from_series(std::move(a)), column_from_series(std::move(b))};
}

Column column_take(const Column& column, const IdxColumn& indices) {
  const auto* sc = column.as_scalar();
  if (!sc) return column_from_series(column.materialized_series().gather_by_column_unchecked(indices));
  const size_t c = indices.len();
  const size_t k = indices.null_count();
  // Starts as if every index were valid, with one row per index. An empty column has no row to
  // repeat, so its result is built from null.
  ScalarColumn out(sc->name(), sc->len() == 0 ? Scalar::null(sc->dtype()) : sc->scalar(), c);
  // With no null index, or a value that is null already, the null indices change nothing and the
  // compact form stands. This test also settles an empty index column, where both counts are 0.
  if (k == 0 || out.scalar().is_null()) return Column(std::move(out));
  // Only null indices: the value is swapped for null and the form stays Scalar. A mix such as 3,
  // null, 7 goes on to build three rows and blank the middle one.
  if (k == c) return Column(std::move(out).with_null_value());
  // Rows whose index is null turn null: the merged validity of the indices covers every index chunk.
  Series full = Column(std::move(out)).take_materialized_series().rechunk();
  return column_from_series(series_with_validity(full, indices.merged_validity()));
}

Result<Column> column_take_checked(const Column& column, const IdxColumn& indices) {
  const size_t len = column.len();
  for (size_t ci = 0; ci < indices.n_chunks(); ++ci) {
    const auto& chunk = indices.chunk(ci);
    for (size_t i = 0; i < chunk.len(); ++i) {
      // The number stored under a null index has no meaning, so it is not compared with the
      // length.
      if (chunk.is_valid(i) && chunk.value(i) >= len) {
        return EngineError::out_of_bounds("gather indices are out of bounds");
      }
    }
  }
  // The gather itself does not check positions, so this call must come after the whole loop has
  // passed.
  return column_take(column, indices);
}

Column column_take_slice_unchecked(const Column& column, std::span<const uint32_t> positions) {
  if (auto s = column.as_scalar()) {
    // The positions themselves are not read, only counted, since each row would give the same
    // value.
    ScalarColumn out(s->name(), s->len() == 0 ? Scalar::null(s->dtype()) : s->scalar(), positions.size());
    return Column(std::move(out));
  }
  return column_from_series(column.materialized_series().gather_by_slice_unchecked(positions));
}

Column column_gather_every(const Column& column, size_t n, size_t offset) {
  // A step of 0 would divide by zero in the row count of the Scalar branch.
  VEXIL_ASSERT(n >= 1, "gather_every(n): n should be positive");
  const size_t len = column.len();
  // Counts the rows offset, offset + n and so on below the length. For 10 rows, n 3 and offset 1
  // this is 8 / 3 + 1 = 3, the rows 1, 4 and 7. The test of the offset comes first because the
  // unsigned subtraction would wrap.
  if (auto s = column.as_scalar()) return Column(s->resize(offset < len ? (len - 1 - offset) / n + 1 : 0));
  if (offset >= len) return column_clear(column);
  return column_from_series(series_gather_every(column.materialized_series(), n, offset));
}

Result<Column> column_filter(const Column& column, const BooleanColumn& mask) {
  const auto* s = column.as_scalar();
  if (!s) {
    VEXIL_ASSIGN_OR_RETURN(Series out, column.materialized_series().filter(mask));
    return column_from_series(std::move(out));
  }
  if (s->len() == 0) return column;
  // Tested before the lengths are compared, since a one-row mask stands for every row. A null in
  // it counts as false and gives no rows.
  if (mask.len() == 1) {
    auto v = mask.get(0);
    return Column(v.has_value() && *v ? *s : s->resize(0));
  }
  // A mask of another length is refused as the Series form refuses it, instead of counting its true rows.
  if (mask.len() != s->len()) {
    return EngineError::shape_mismatch("filter's length: {} differs from that of the series: {}", mask.len(),
                                       s->len());
  }
  // Which rows are kept makes no difference when all are equal, so the number of true mask rows
  // becomes the new length.
  return Column(s->resize(boolean_true_count(mask)));
}

Column column_clear(const Column& column) {
  if (auto p = column.as_partitioned()) return Column(p->clear());
  if (auto s = column.as_scalar()) return Column(s->resize(0));
  const Series& s = *column.as_series_column();
  if (s.len() == 0) return column;
  // Only the name and DataType carry over; with zero rows the null fill writes nothing.
  return Column(series_full_null(NameStr(s.name()), 0, s.dtype()));
}

Column column_rechunk(const Column& column) {
  if (column.is_partitioned()) return column;
  if (auto s = column.as_scalar()) {
    // The value itself has no chunks; only a Series already built from it can have several.
    // Dropping that cache avoids merging rows that can be made again from the value.
    const Series* cached = s->materialized_if_present();
    return cached && cached->n_chunks() >= 2 ? Column(s->without_cache()) : column;
  }
  return column_from_series(column.as_series_column()->rechunk());
}

Column column_reverse(const Column& column) {
  if (auto p = column.as_partitioned()) return Column(p->reverse());
  // Equal rows read the same in both directions.
  if (column.is_scalar()) return column;
  return column_from_series(column.as_series_column()->reverse());
}

Result<Column> column_unique(const Column& column) {
  if (auto s = column.as_scalar()) {
    // The one value shows whether the type supports the operation at all.
    VEXIL_TRY(s->single_value_series().unique());
    return s->len() > 0 ? Column(s->resize(1)) : column;
  }
  VEXIL_ASSIGN_OR_RETURN(Series out, column.materialized_series().unique());
  return column_from_series(std::move(out));
}

Result<IdxColumn> column_arg_unique(const Column& column) {
  if (auto s = column.as_scalar()) {
    arrow::Vec<uint32_t> pos;
    // The first occurrence of the one value is row 0; an empty column has no position to report.
    if (s->len() > 0) pos.push_back(0);
    return row_idx_column_from_vec(s->name(), std::move(pos));
  }
  return column.materialized_series().arg_unique();
}

Result<Column> column_unique_stable(const Column& column) {
  if (auto s = column.as_scalar()) {
    // Run only for its error, so a type that cannot be tested for uniqueness fails here too. The
    // result needs no ordering step, as at most one row is left.
    VEXIL_TRY(s->single_value_series().arg_unique());
    return s->len() > 0 ? Column(s->resize(1)) : column;
  }
  VEXIL_ASSIGN_OR_RETURN(Series out, series_unique_stable(column.materialized_series()));
  return column_from_series(std::move(out));
}

Result<Column> column_drop_nulls(const Column& column) {
  if (auto s = column.as_scalar()) return Column(s->drop_nulls());
  return column_from_series(column.materialized_series().drop_nulls());
}

Result<Column> column_shrink_dtype(const Column& column) {
  const DataType dtype = column.dtype();
  const bool float_literal = dtype.is_unknown_of(UnknownTag::Float);
  const bool int_literal = dtype.is_unknown_of(UnknownTag::Int);
  if (dtype.is_float() || float_literal) {
    // Only Float64 needs the range test; Float32 and untyped float literals go straight to the
    // cast.
    if (dtype.is(DTag::Float64)) {
      // Finite values beyond the Float32 range would become infinities: the column keeps its type.
      VEXIL_ASSIGN_OR_RETURN(const Scalar lo, column_min_reduce(column));
      VEXIL_ASSIGN_OR_RETURN(const Scalar hi, column_max_reduce(column));
      constexpr double kMax = std::numeric_limits<float>::max();
      const auto outside = [&](const Scalar& s) {
        const std::optional<double> v = any_value_extract<double>(s.value);
        // Infinities and NaN do not hold the cast back, because Float32 can represent them. A
        // finite 1e39 lies above the limit of about 3.4e38 and does.
        return v && std::isfinite(*v) && (*v > kMax || *v < -kMax);
      };
      if (outside(lo) || outside(hi)) return column;
    }
    return column_cast(column, DataType::float32());
  }
  if (dtype.is_unsigned_integer()) {
    VEXIL_ASSIGN_OR_RETURN(const Scalar hi, column_max_reduce(column));
    // A null maximum, from a column without valid values, counts as 0 and so passes the test.
    // UInt32 is the one target: a maximum of 70,000 is cast, 5,000,000,000 leaves the column as it
    // is.
    const uint64_t max = any_value_to_u64(hi.value).value_or(0);
    if (max <= std::numeric_limits<uint32_t>::max()) return column_cast(column, DataType::uint32());
    return column;
  }
  if (dtype.is_signed_integer() || int_literal) {
    VEXIL_ASSIGN_OR_RETURN(const Scalar lo_s, column_min_reduce(column));
    VEXIL_ASSIGN_OR_RETURN(const Scalar hi_s, column_max_reduce(column));
    const std::optional<int64_t> lo_v = any_value_to_i64(lo_s.value);
    const std::optional<int64_t> hi_v = any_value_to_i64(hi_s.value);
    // A bound beyond 64 bits (Int128) fits no narrower type.
    if ((!lo_s.is_null() && !lo_v) || (!hi_s.is_null() && !hi_v)) return column;
    const int64_t lo = lo_v.value_or(0), hi = hi_v.value_or(0);
    // The narrowest type is tried first, and both bounds must fit. A minimum of -5 with a maximum
    // of 200 fails Int8 on the upper bound and becomes Int16.
    if (lo >= -128 && hi <= 127) return column_cast(column, DataType::int8());
    if (lo >= -32768 && hi <= 32767) return column_cast(column, DataType::int16());
    if (lo >= std::numeric_limits<int32_t>::min() && hi <= std::numeric_limits<int32_t>::max()) {
      return column_cast(column, DataType::int32());
    }
    return column;
  }
  return column;
}

BooleanColumn column_is_null(const Column& column) {
  if (auto s = column.as_scalar()) return BooleanColumn::full(s->name(), s->scalar().is_null(), s->len());
  return column.materialized_series().is_null();
}

BooleanColumn column_is_not_null(const Column& column) {
  if (auto s = column.as_scalar()) return BooleanColumn::full(s->name(), !s->scalar().is_null(), s->len());
  return column.materialized_series().is_not_null();
}

Sortedness column_is_sorted_flag(const Column& column) {
  if (column.is_scalar()) return Sortedness::Ascending;
  // A Partitioned column keeps the flag on its values, where `column_set_sorted_flag` writes it,
  // so no rows are built to read it.
  const Series& s = column.is_partitioned() ? column.as_partitioned()->values() : *column.as_series_column();
  // Fewer than two values are in order whatever the flag says.
  if (s.len() < 2) return Sortedness::Ascending;
  return flags_sortedness(s.flags());
}

void column_set_sorted_flag(Column& column, Sortedness sortedness) {
  // A Scalar column matches neither branch and ignores the call: `column_is_sorted_flag` answers
  // Ascending for it without reading a flag.
  auto& v = column.variant_mut();
  if (auto* p = std::get_if<PartitionedColumn>(&v)) {
    series_set_sortedness(p->values_mut(), sortedness);
  } else if (auto* s = std::get_if<SeriesColumn>(&v)) {
    series_set_sortedness(s->inner, sortedness);
  }
}

Result<AnyValue> column_get(const Column& column, size_t index) {
  const size_t len = column.len();
  // The Series read below is unchecked and relies on this test.
  if (index >= len) {
    return EngineError::out_of_bounds("index {} is out of bounds for sequence of length {}", index, len);
  }
  // Every answer is owned, so it outlives the column it was read from.
  if (auto p = column.as_partitioned()) return value_into_owned(p->locate_row(index));
  if (auto s = column.as_scalar()) return scalar_value_as_dtype(s->scalar());
  return value_into_owned(column.as_series_column()->get_value_unchecked(index));
}

Result<Column> column_extend_constant(const Column& column, const AnyValue& value, size_t n) {
  // With no rows to keep, the result is just `n` copies of the value under the column's name and
  // DataType, which a Scalar column holds without building them.
  if (column.len() == 0) {
    return Column(ScalarColumn(NameStr(column.name()), Scalar(column.dtype(), value), n));
  }
  if (auto p = column.as_partitioned()) {
    VEXIL_ASSIGN_OR_RETURN(auto out, p->extend_constant(value, n));
    return Column(std::move(out));
  }
  if (auto s = column.as_scalar()) {
    // The value is converted to the column's type first; a value of another kind never compares equal.
    const AnyValue mine = scalar_value_as_dtype(s->scalar());
    // Two nulls are the same value; a null and a non-null are not, and skip the comparison below.
    bool same = value.is_null() && mine.is_null();
    if (!value.is_null() && !mine.is_null()) {
      // A failed strict cast leaves `same` false, and the column is then extended as a Series. An
      // Int64 5 added to an Int32 column of 5 casts cleanly, compares equal and only lengthens it.
      if (auto v = cast_value_strict(value, s->dtype())) same = any_value_eq_missing(mine, *v);
    }
    if (same) return Column(s->resize(s->len() + n));
  }
  VEXIL_ASSIGN_OR_RETURN(Series out, series_extend_constant(column.materialized_series(), value, n));
  return column_from_series(std::move(out));
}

Status column_append(Column& column, const Column& other) {
  // The reference points into `column` itself, so the append changes the caller's column with
  // nothing to store back.
  Series& s = column.into_materialized_series();
  return series_append(s, other.materialized_series());
}

Status column_append_owned(Column& column, Column other) {
  Series& s = column.into_materialized_series();
  // `other` is given up here, so its Series is moved out instead of being read through a
  // reference.
  return series_append_owned(s, std::move(other).take_materialized_series());
}

Result<size_t> column_n_unique(const Column& column) {
  if (auto p = column.as_partitioned()) return p->non_empty_values().n_unique();
  if (auto s = column.as_scalar()) return s->single_value_series().n_unique();
  return column.as_series_column()->n_unique();
}

bool column_index_surely_non_negative(const Column& column) {
  return index_surely_non_negative(column.materialized_series());
}

Result<Scalar> column_max_reduce(const Column& column) {
  // A partition without rows still has a value, which must not win. With values 1 and 9 where 9
  // covers no row, the maximum is 1.
  if (auto p = column.as_partitioned()) return p->non_empty_values().max_reduce();
  if (auto s = column.as_scalar()) return s->single_value_series().max_reduce();
  return column.as_series_column()->max_reduce();
}

Result<Scalar> column_min_reduce(const Column& column) {
  if (auto p = column.as_partitioned()) return p->non_empty_values().min_reduce();
  if (auto s = column.as_scalar()) return s->single_value_series().min_reduce();
  return column.as_series_column()->min_reduce();
}

namespace {

// The spread of n equal values is 0: a Scalar column answers as its full Series would, from one value.
Result<Scalar> scalar_spread(const ScalarColumn& s, uint8_t ddof, bool std_dev) {
  const DataType& t = s.dtype();
  DataType out;
  if (t.is(DTag::Float32)) {
    out = DataType::float32();
  } else if (t.is_numeric() || t.is(DTag::Boolean)) {
    out = DataType::float64();
  } else {
    // Other types answer as their Series does, which also refuses the types without a spread.
    const Series one = s.single_value_series();
    // The reduction of the single value is run for its DataType and its error; its number is
    // dropped, because one row says nothing about the real length.
    VEXIL_ASSIGN_OR_RETURN(Scalar shape, std_dev ? one.std_reduce(ddof) : one.var_reduce(ddof));
    out = shape.dtype;
  }
  // The length must exceed `ddof` for a spread to exist: with `ddof` 1, one row gives null and two
  // rows give 0.
  if (s.scalar().is_null() || s.len() <= ddof) return Scalar::null(std::move(out));
  if (out.is(DTag::Float32)) return Scalar(std::move(out), AnyValue(0.0f));
  if (out.is(DTag::Float64)) return Scalar(std::move(out), AnyValue(0.0));
  // For the remaining result types zero is converted from an integer; if the type cannot take it,
  // the answer is null.
  auto zero = cast_value_strict(AnyValue(int64_t{0}), out);
  return Scalar(out, zero ? std::move(*zero) : AnyValue::null());
}

}  // namespace

Result<Scalar> column_std_reduce(const Column& column, uint8_t ddof) {
  // The flag only picks which reduction supplies the DataType, since deviation and variance of
  // equal values are both 0.
  if (auto s = column.as_scalar()) return scalar_spread(*s, ddof, true);
  return column.materialized_series().std_reduce(ddof);
}

Result<Scalar> column_var_reduce(const Column& column, uint8_t ddof) {
  if (auto s = column.as_scalar()) return scalar_spread(*s, ddof, false);
  return column.materialized_series().var_reduce(ddof);
}

}  // namespace vexil
