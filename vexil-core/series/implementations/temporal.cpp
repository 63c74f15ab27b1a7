/// The temporal SeriesImpls: TemporalWrap over Date, Datetime, Duration and Time columns.
#include "vexil-core/series/implementations/temporal.h"

#include "vexil-arrow/temporal_conversions.h"
#include "vexil-compute/float_sum.h"
#include "vexil-core/chunked_array/temporal/temporal.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/row_comparer.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// Uses the same wording as numeric_series_arith, so a refused pair reads alike for numeric and
// temporal columns. The left operand's type comes first.
EngineError pair_refusal(std::string_view op, const DataType& a, const DataType& b) {
  return EngineError::invalid_operation("{} operation not supported for dtypes `{}` and `{}`", op, a, b);
}

template <class R>
auto unwrap_or_panic(R&& r) {
  if (!r) panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", r.error().debug()));
  return std::move(*r);
}

// `s` cast (non-strict) to `dtype` unless it already has it.
Result<Series> as_type(const Series& s, const DataType& dtype) {
  // With equal types the Series is returned as it is and no cast runs.
  if (datatype_eq(s.dtype(), dtype)) return s;
  return series_cast(s, dtype, CastMode::NonStrict);
}

// A float statistic as a 64-bit integer: truncation toward zero, saturating, NaN giving 0.
int64_t truncate_to_i64(double v) {
  // NaN has to be caught first: it fails both range tests below, and converting it to an integer
  // is undefined behaviour.
  if (std::isnan(v)) return 0;
  // INT64_MAX has no exact double, so this literal is 2^63, the first value out of range. With
  // `>=` it saturates, and the largest double below it still converts. The lower bound, -2^63, is
  // exact.
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

}  // namespace

template <TemporalKind K>
Series wrap_logical_as_series(LogicalColumn<K> column) {
  // Results become a Series here, whether they keep this column's type (through rewrap_column) or
  // take another, as the arithmetic branches that turn instants into durations do.
  return Series(std::make_shared<TemporalWrap<K>>(std::move(column)));
}

// ---- Physical forms ------------------------------------------------------------------------------

template <TemporalKind K>
Series TemporalWrap<K>::physical() const {
  // Most of this class works by handing these plain integers (Int32 for Date, Int64 for the
  // others) to the integer implementation and putting the answer back under the logical type with
  // rewrap. A new Series is built on each call.
  return wrap_column_as_series(Phys(col_.physical));
}

template <TemporalKind K>
Series TemporalWrap<K>::rewrap_column(Phys physical_result) const {
  // The integers are taken as counts in this column's own unit, so operands in another unit must
  // be converted before the calculation, as the Datetime branch of add_to does.
  return wrap_logical_as_series(col_.rewrap(as_physical_column(std::move(physical_result))));
}

template <TemporalKind K>
Series TemporalWrap<K>::rewrap(Series physical_result) const {
  // The Series must already hold the physical integer type. A float result has to be cast first,
  // as duration_of_spread does.
  return rewrap_column(take_column_from_owned_series<Phys>(std::move(physical_result)));
}

Series temporal_series_from_chunks(NameStr name, ChunkVec chunks, const DataType& dtype) {
  // Date is handled apart because its chunks hold 32-bit integers, while the chunks of the other
  // three types hold 64-bit ones. The caller must supply chunks of the matching width.
  if (dtype.is(DTag::Date)) {
    return wrap_logical_as_series(
        date_column_from_int32(Int32Column::from_name_chunks_dtype(std::move(name), std::move(chunks), DataType::int32())));
  }
  // The column is built before the tag is looked at; a dtype that is not temporal then ends in the
  // panic below, not in an error the caller could handle.
  Int64Column values = Int64Column::from_name_chunks_dtype(std::move(name), std::move(chunks), DataType::int64());
  switch (dtype.tag()) {
    case DTag::Datetime:
      return wrap_logical_as_series(datetime_column_from_int64(std::move(values), dtype.time_unit(), dtype.time_zone()));
    case DTag::Duration:
      return wrap_logical_as_series(duration_column_from_int64(std::move(values), dtype.time_unit()));
    case DTag::Time:
      return wrap_logical_as_series(time_column_from_int64(std::move(values)));
    default:
      panic(fmt::format("invalid temporal dtype {}", dtype.debug()));
  }
}

Int32Column date_series_physical(const Series& s) {
  return downcast_series<DateColumn>(s.impl(), DataType::date()).physical;
}

Int64Column int64_temporal_series_physical(const Series& s) {
  // The Series' own dtype is passed as the expected one because unit and zone vary between
  // columns. Date is not accepted here, as its values are 32-bit; date_series_physical serves it.
  switch (s.dtype().tag()) {
    case DTag::Datetime: return downcast_series<DatetimeColumn>(s.impl(), s.dtype()).physical;
    case DTag::Duration: return downcast_series<DurationColumn>(s.impl(), s.dtype()).physical;
    case DTag::Time: return downcast_series<TimeColumn>(s.impl(), s.dtype()).physical;
    default: panic(fmt::format("implementation error, cannot get ref Int64 from {}", s.dtype().debug()));
  }
}

// ---- Engine-internal slots -----------------------------------------------------------------------

template <TemporalKind K>
std::unique_ptr<RowEqualizer> TemporalWrap<K>::into_total_eq_inner() const {
  // One unit and zone hold for the whole column, so two rows are equal, or ordered, exactly as
  // their integers are. That is why the engine slots can forward to the physical Series.
  return physical().impl().into_total_eq_inner();
}
template <TemporalKind K>
std::unique_ptr<RowComparer> TemporalWrap<K>::into_total_ord_inner() const {
  return physical().impl().into_total_ord_inner();
}
template <TemporalKind K>
Status TemporalWrap<K>::vec_hash(const HashSeeds& seeds, std::vector<uint64_t>& hashes) const {
  // Only the integers are hashed, not the unit: one second is hashed as 1 in a column of seconds'
  // worth of counts but as 1000 in milliseconds. Keys from two columns must share a unit before
  // their hashes are compared.
  return physical().impl().vec_hash(seeds, hashes);
}
template <TemporalKind K>
Status TemporalWrap<K>::vec_hash_combine(const HashSeeds& seeds, std::span<uint64_t> hashes) const {
  return physical().impl().vec_hash_combine(seeds, hashes);
}
template <TemporalKind K>
Series TemporalWrap<K>::group_min(const GroupIndex& groups) const {
  // The smallest integer of a group is also its earliest instant or shortest duration, so the
  // result can go straight back under this type.
  return rewrap(physical().impl().group_min(groups));
}
template <TemporalKind K>
Series TemporalWrap<K>::group_max(const GroupIndex& groups) const {
  return rewrap(physical().impl().group_max(groups));
}
// Sums of instants mean nothing; only Durations add up.
template <TemporalKind K>
Series TemporalWrap<K>::group_sum(const GroupIndex& groups) const {
  // The sum of counts in one unit is a count in that unit, so it needs no conversion. The other
  // kinds go on to the base class.
  if constexpr (std::is_same_v<K, DurationKind>) return rewrap(physical().impl().group_sum(groups));
  return SeriesImpl::group_sum(groups);
}
// A spread of Durations is a Duration (the Float64 result truncated to whole units); instants have none.
template <TemporalKind K>
Series TemporalWrap<K>::group_std(const GroupIndex& groups, uint8_t ddof) const {
  if constexpr (std::is_same_v<K, DurationKind>) return duration_of_spread(physical().impl().group_std(groups, ddof));
  return SeriesImpl::group_std(groups, ddof);
}
template <TemporalKind K>
Series TemporalWrap<K>::group_var(const GroupIndex& groups, uint8_t ddof) const {
  // The variance is taken in the column's own unit, whereas the whole-column var converts to
  // milliseconds first. For 1,000 and 3,000 microseconds with ddof 1 the figure here is 2,000,000,
  // while var works on 1 and 3 and gets 2.
  if constexpr (std::is_same_v<K, DurationKind>) return duration_of_spread(physical().impl().group_var(groups, ddof));
  return SeriesImpl::group_var(groups, ddof);
}
template <TemporalKind K>
Series TemporalWrap<K>::duration_of_spread(Series spread) const {
  // The cast is needed because rewrap takes the physical integer type and a spread arrives as
  // floats. The method returns a plain Series, so a failed cast can only panic.
  Result<Series> whole = series_cast(spread, DataType::int64(), CastMode::NonStrict);
  if (!whole) panic(fmt::format("casting a per-group spread to Int64 failed: {}", whole.error().display()));
  return rewrap(std::move(*whole));
}
template <TemporalKind K>
Result<std::shared_ptr<const GroupIndex>> TemporalWrap<K>::build_groups(bool multithreaded, bool sorted) const {
  // Groups refer to rows, not to values, so the result needs no rewrap. The same holds for
  // sort_indices, arg_sort_multiple and arg_unique.
  return physical().impl().build_groups(multithreaded, sorted);
}
template <TemporalKind K>
Result<Series> TemporalWrap<K>::zip_with_same_type(const BooleanColumn& mask, const Series& other) const {
  // The other side is reduced to its integers too, so both sides have one type. Its unit is not
  // compared here; the caller must pass a Series of the same logical type.
  VEXIL_ASSIGN_OR_RETURN(Series out, physical().impl().zip_with_same_type(mask, series_to_physical(other)));
  return rewrap(std::move(out));
}
template <TemporalKind K>
Result<IdxColumn> TemporalWrap<K>::arg_sort_multiple(std::span<const Column> by,
                                                     const SortMultipleOptions& options) const {
  // Only this column is replaced by its integers; the columns in `by` are passed on as they came.
  return physical().impl().arg_sort_multiple(by, options);
}
template <TemporalKind K>
BitPattern TemporalWrap<K>::bit_repr() const {
  return physical().impl().bit_repr();
}

// ---- Arithmetic ----------------------------------------------------------------------------------

template <TemporalKind K>
Result<Series> TemporalWrap<K>::add_to(const Series& rhs) const {
  // Each kind tests for the right-hand types it can add, and a pair that no branch takes falls
  // through to the refusal at the end. Time has no branch, so adding to a Time column is refused
  // for every type.
  const DataType& r = rhs.dtype();
  if constexpr (std::is_same_v<K, DateKind>) {
    // The day of (start of day in milliseconds + the duration in milliseconds).
    if (r.is(DTag::Duration)) {
      // Hands over to the Datetime branch below, which converts the duration to milliseconds, so
      // any Duration unit is accepted. Day 1 plus 36 hours is 86,400,000 + 129,600,000 =
      // 216,000,000 ms, or 2.5 days, which gives day 2.
      VEXIL_ASSIGN_OR_RETURN(Series start, cast(DataType::datetime(TimeUnit::Milliseconds), CastMode::NonStrict));
      VEXIL_ASSIGN_OR_RETURN(Series sum, start.impl().add_to(rhs));
      return series_cast(sum, DataType::date(), CastMode::NonStrict);
    }
  } else if constexpr (std::is_same_v<K, DatetimeKind>) {
    if (r.is(DTag::Duration)) {
      // The integers are added as they are, so the duration must be in this column's unit first:
      // one second added to a millisecond column has to count as 1000. A finer duration loses the
      // part this unit cannot hold.
      VEXIL_ASSIGN_OR_RETURN(Series other, as_type(rhs, DataType::duration(dtype().time_unit())));
      VEXIL_ASSIGN_OR_RETURN(Series sum, physical().impl().add_to(series_to_physical(other)));
      return rewrap(std::move(sum));
    }
  } else if constexpr (std::is_same_v<K, DurationKind>) {
    const TimeUnit u = dtype().time_unit();
    if (r.is(DTag::Duration) || r.is(DTag::Datetime)) {
      // With the Duration on the left nothing is converted. Duration(ms) + Datetime(us) is
      // therefore refused, while the same operands in the other order are accepted by the Datetime
      // branch.
      VEXIL_ENSURE(r.time_unit() == u, InvalidOperation, "units are different");
      VEXIL_ASSIGN_OR_RETURN(Series sum, physical().impl().add_to(series_to_physical(rhs)));
      if (r.is(DTag::Duration)) return rewrap(std::move(sum));
      // Duration plus Datetime is an instant, so the sum cannot be rewrapped as this column's
      // type; it takes the time zone of the right-hand side.
      return wrap_logical_as_series(datetime_column_from_int64(
          take_column_from_owned_series<Int64Column>(std::move(sum)), u, r.time_zone()));
    }
    if (r.is(DTag::Date)) {
      // Whole days of the duration, rounded toward negative infinity, added to the day numbers.
      const int64_t per_day = units_per_day(u);
      // Flooring matters for negative durations: -1 hour is -3,600,000 ms, which floors to -1 day
      // and moves the date back, where truncation would give 0. A duration of 36 hours counts as 1
      // day.
      Series days = wrap_column_as_series(map_column_values<Int64Type>(
          col_.physical, [=](int64_t v) { return std::optional<int64_t>(arrow::floor_div(v, per_day)); }));
      // Day numbers are widened to Int64 because integer addition needs equal types on both sides,
      // and so that the sum does not wrap at 32 bits. It is narrowed to Int32 afterwards, the form
      // in which a Date is stored.
      VEXIL_ASSIGN_OR_RETURN(Series dates, series_cast(series_to_physical(rhs), DataType::int64(), CastMode::NonStrict));
      VEXIL_ASSIGN_OR_RETURN(Series sum, days.impl().add_to(dates));
      VEXIL_ASSIGN_OR_RETURN(Series narrow, series_cast(sum, DataType::int32(), CastMode::NonStrict));
      return series_from_physical(narrow, DataType::date());
    }
  }
  return pair_refusal("add", dtype(), r);
}

template <TemporalKind K>
Result<Series> TemporalWrap<K>::subtract(const Series& rhs) const {
  // Built like add_to: a branch returns for the pairs it can handle, and the others reach the
  // refusal at the end.
  const DataType& r = rhs.dtype();
  if constexpr (std::is_same_v<K, DateKind>) {
    const DataType ms = DataType::datetime(TimeUnit::Milliseconds);
    if (r.is(DTag::Date)) {
      // Both dates become midnight instants, and the Datetime branch then gives a Duration in
      // milliseconds: day 10 minus day 7 is 259,200,000 ms, three days.
      VEXIL_ASSIGN_OR_RETURN(Series left, cast(ms, CastMode::NonStrict));
      VEXIL_ASSIGN_OR_RETURN(Series right, series_cast(rhs, ms, CastMode::NonStrict));
      return left.impl().subtract(right);
    }
    if (r.is(DTag::Duration)) {
      // Going through milliseconds lets part of a day count: day 1 minus one hour is 82,800,000
      // ms, which falls on day 0.
      VEXIL_ASSIGN_OR_RETURN(Series start, cast(ms, CastMode::NonStrict));
      VEXIL_ASSIGN_OR_RETURN(Series diff, start.impl().subtract(rhs));
      return series_cast(diff, DataType::date(), CastMode::NonStrict);
    }
  } else if constexpr (std::is_same_v<K, DatetimeKind>) {
    const TimeUnit u = dtype().time_unit();
    // The zones must be equal, and a pair with different zones ends in the refusal. Different
    // units are fine, as the right side is converted to the left one's.
    if (r.is(DTag::Datetime) && r.time_zone() == dtype().time_zone()) {
      VEXIL_ASSIGN_OR_RETURN(Series other, as_type(rhs, DataType::datetime(u, r.time_zone())));
      VEXIL_ASSIGN_OR_RETURN(Series diff, physical().impl().subtract(series_to_physical(other)));
      // The distance between two instants is a Duration in the left column's unit, so the integers
      // get a new type instead of going through rewrap.
      return wrap_logical_as_series(
          duration_column_from_int64(take_column_from_owned_series<Int64Column>(std::move(diff)), u));
    }
    if (r.is(DTag::Duration)) {
      // Converted for the same reason as in add_to; the result stays a Datetime with this column's
      // unit and zone.
      VEXIL_ASSIGN_OR_RETURN(Series other, as_type(rhs, DataType::duration(u)));
      VEXIL_ASSIGN_OR_RETURN(Series diff, physical().impl().subtract(series_to_physical(other)));
      return rewrap(std::move(diff));
    }
  } else if constexpr (std::is_same_v<K, DurationKind>) {
    if (r.is(DTag::Duration)) {
      // Units are compared and not converted, as in add_to with a Duration on the left.
      VEXIL_ENSURE(r.time_unit() == dtype().time_unit(), InvalidOperation, "units are different");
      VEXIL_ASSIGN_OR_RETURN(Series diff, physical().impl().subtract(series_to_physical(rhs)));
      return rewrap(std::move(diff));
    }
  } else {
    // This branch is Time alone and returns on every path, so a Time column gives this message and
    // not the general one below.
    if (!r.is(DTag::Time)) {
      return EngineError::invalid_operation("cannot subtract a {} dtype with a series of type: {}", dtype(), r);
    }
    // The difference is signed and does not wrap at midnight: 01:00 minus 02:00 gives
    // -3,600,000,000,000 ns.
    VEXIL_ASSIGN_OR_RETURN(Series diff, physical().impl().subtract(series_to_physical(rhs)));
    return wrap_logical_as_series(duration_column_from_int64(
        take_column_from_owned_series<Int64Column>(std::move(diff)), TimeUnit::Nanoseconds));
  }
  return pair_refusal("sub", dtype(), r);
}

namespace {

// A Duration scaled by a number: an integer factor is taken as Int64 (a divisor of 0 gives null, division
// floors); a float factor scales the values as floats, the result truncated back to whole units.
Result<Series> scale_duration(const Series& physical, const Series& rhs, const DataType& dtype, bool divide) {
  const DataType& r = rhs.dtype();
  // Serves both paths below. The implementation of the left operand decides how division works, so
  // the integer path floors and the float path does not.
  auto op = [divide](const Series& l, const Series& x) {
    return divide ? l.impl().divide(x) : l.impl().multiply(x);
  };
  if (r.is_integer()) {
    // Both operands must have the same type, and the duration's integers are Int64. Here 7 / 2
    // gives 3 and -7 / 2 gives -4.
    VEXIL_ASSIGN_OR_RETURN(Series factor, as_type(rhs, DataType::int64()));
    VEXIL_ASSIGN_OR_RETURN(Series out, op(physical, factor));
    return series_from_physical(out, dtype);
  }
  // The values are converted to the factor's own type, so large counts may be rounded when that
  // type is narrow. Dividing -7 by 2.0 gives -3.5, which ends as -3, while the integer path gives
  // -4.
  VEXIL_ASSIGN_OR_RETURN(Series values, as_type(physical, r));
  VEXIL_ASSIGN_OR_RETURN(Series out, op(values, rhs));
  VEXIL_ASSIGN_OR_RETURN(Series ints, as_type(out, DataType::int64()));
  return series_from_physical(ints, dtype);
}

}  // namespace

template <TemporalKind K>
Result<Series> TemporalWrap<K>::multiply(const Series& rhs) const {
  if constexpr (std::is_same_v<K, DurationKind>) {
    // The result keeps this column's unit, since a plain number scales the count without changing
    // what it counts.
    if (rhs.dtype().is_numeric()) return scale_duration(physical(), rhs, dtype(), false);
  }
  return pair_refusal("mul", dtype(), rhs.dtype());
}
template <TemporalKind K>
Result<Series> TemporalWrap<K>::divide(const Series& rhs) const {
  if constexpr (std::is_same_v<K, DurationKind>) {
    if (rhs.dtype().is_numeric()) return scale_duration(physical(), rhs, dtype(), true);
    if (rhs.dtype().is(DTag::Duration)) {
      // A ratio of two durations, the divisor in this column's unit first: a Float64 without unit.
      VEXIL_ASSIGN_OR_RETURN(Series divisor, as_type(rhs, dtype()));
      // Both sides become floats because integer division would floor the ratio: 90 minutes by 60
      // minutes has to give 1.5, not 1.
      VEXIL_ASSIGN_OR_RETURN(Series num, series_cast(physical(), DataType::float64(), CastMode::NonStrict));
      VEXIL_ASSIGN_OR_RETURN(Series den, series_cast(series_to_physical(divisor), DataType::float64(), CastMode::NonStrict));
      return num.impl().divide(den);
    }
  }
  return pair_refusal("div", dtype(), rhs.dtype());
}
template <TemporalKind K>
Result<Series> TemporalWrap<K>::remainder(const Series& rhs) const {
  if constexpr (std::is_same_v<K, DurationKind>) {
    // The integers are used as they stand, so unit and type must match exactly; unlike divide,
    // this does not convert the right side. An operand that is not a Duration gets this message
    // too.
    if (!datatype_eq(rhs.dtype(), dtype())) {
      return EngineError::invalid_operation("dtypes and units must be equal in duration arithmetic");
    }
    VEXIL_ASSIGN_OR_RETURN(Series rem, physical().impl().remainder(series_to_physical(rhs)));
    return rewrap(std::move(rem));
  }
  return pair_refusal("rem", dtype(), rhs.dtype());
}

// ---- Structure -----------------------------------------------------------------------------------

template <TemporalKind K>
Series TemporalWrap<K>::slice(int64_t offset, size_t length) const {
  // Slicing, splitting and rechunking act on the physical column directly, without building a
  // Series first, and only the result is wrapped.
  return rewrap_column(col_.physical.slice_signed(offset, length));
}
template <TemporalKind K>
std::pair<Series, Series> TemporalWrap<K>::split_at_offset(int64_t offset) const {
  auto [a, b] = col_.physical.split_at(offset);
  return {rewrap_column(std::move(a)), rewrap_column(std::move(b))};
}
template <TemporalKind K>
Series TemporalWrap<K>::rechunk() const {
  return rewrap_column(col_.physical.rechunk());
}
template <TemporalKind K>
Result<Series> TemporalWrap<K>::filter(const BooleanColumn& mask) const {
  // Selecting rows does not depend on what the integers mean, so the physical Series can do it. An
  // error is passed on before anything is rewrapped.
  VEXIL_ASSIGN_OR_RETURN(Series out, physical().filter(mask));
  return rewrap(std::move(out));
}
template <TemporalKind K>
Series TemporalWrap<K>::gather_by_column_unchecked(const IdxColumn& indices) const {
  // The indices are not checked here either, so the caller must make sure that they lie within the
  // column.
  return rewrap(physical().gather_by_column_unchecked(indices));
}
template <TemporalKind K>
Series TemporalWrap<K>::gather_by_slice_unchecked(std::span<const uint32_t> indices) const {
  return rewrap(physical().gather_by_slice_unchecked(indices));
}
template <TemporalKind K>
Series TemporalWrap<K>::drop_nulls() const {
  // Without nulls there is nothing to remove, so the column is cloned instead of being filtered.
  if (null_count() == 0) return clone_into_shared();
  return rewrap(physical().drop_nulls());
}
template <TemporalKind K>
Series TemporalWrap<K>::repeat_value_at(size_t index, size_t n) const {
  return rewrap(physical().repeat_value_at(index, n));
}
template <TemporalKind K>
Series TemporalWrap<K>::reverse() const {
  return rewrap(physical().reverse());
}
template <TemporalKind K>
Series TemporalWrap<K>::shift(int64_t periods) const {
  return rewrap(physical().shift(periods));
}
template <TemporalKind K>
Series TemporalWrap<K>::clone_into_shared() const {
  // Copies the column into a new TemporalWrap, so the returned Series has an implementation object
  // of its own, separate from this one.
  return wrap_logical_as_series(Col(col_));
}

// ---- Ordering and distinct values ----------------------------------------------------------------

template <TemporalKind K>
Result<Series> TemporalWrap<K>::sort(const SingleSortOptions& options) const {
  // Within one unit the order of the integers is the order of the values; instants before the
  // epoch are negative and so come first in ascending order.
  VEXIL_ASSIGN_OR_RETURN(Series out, physical().sort(options));
  return rewrap(std::move(out));
}
template <TemporalKind K>
Result<IdxColumn> TemporalWrap<K>::sort_indices(const SingleSortOptions& options) const {
  return physical().impl().sort_indices(options);
}
template <TemporalKind K>
Result<Series> TemporalWrap<K>::unique() const {
  VEXIL_ASSIGN_OR_RETURN(Series out, physical().unique());
  return rewrap(std::move(out));
}
template <TemporalKind K>
Result<size_t> TemporalWrap<K>::n_unique() const {
  return physical().n_unique();
}
template <TemporalKind K>
Result<IdxColumn> TemporalWrap<K>::arg_unique() const {
  return physical().arg_unique();
}

// ---- Append and extend ---------------------------------------------------------------------------

template <TemporalKind K>
Status TemporalWrap<K>::do_append(const Series& other) {
  // The integers are appended without conversion, so the other column must have this column's unit
  // and zone. The downcast is therefore given this column's dtype.
  return col_.physical.append(downcast_series<Col>(other.impl(), dtype()).physical);
}
template <TemporalKind K>
Status TemporalWrap<K>::do_append_owned(Series other) {
  // Here no dtype is passed, only the column form, so agreement of unit and zone has to be settled
  // before the call.
  return col_.physical.append_owned(take_column_from_owned_series<Col>(std::move(other)).physical);
}
template <TemporalKind K>
Status TemporalWrap<K>::do_extend(const Series& other) {
  // A failed append returns at once, and the capacity step after it is then skipped.
  VEXIL_TRY(col_.physical.append(downcast_series<Col>(other.impl(), dtype()).physical));
  col_.physical.release_spare_capacity();
  return {};
}

// ---- Casts and reductions ------------------------------------------------------------------------

template <TemporalKind K>
Result<Series> TemporalWrap<K>::cast(const DataType& target, CastMode mode) const {
  // Each kind has its own cast function, and exactly one of these lines is compiled in. There is
  // no return after them, so a new kind needs a line of its own.
  if constexpr (std::is_same_v<K, DateKind>) return date_cast(col_, target, mode);
  if constexpr (std::is_same_v<K, DatetimeKind>) return datetime_cast(col_, target, mode);
  if constexpr (std::is_same_v<K, DurationKind>) return duration_cast(col_, target, mode);
  if constexpr (std::is_same_v<K, TimeKind>) return time_cast(col_, target, mode);
}

// The sum of the non-null values as f64, chunk sums added in order from negative zero.
template <TemporalKind K>
double TemporalWrap<K>::sum_as_f64() const {
  // Negative zero is the neutral start for float addition: -0.0 + x is x even when x is -0.0,
  // whereas a start of 0.0 would turn that into 0.0. A column without chunks gives -0.0.
  double total = -0.0;
  // Each chunk is summed on its own and float addition rounds, so the last digits can depend on
  // how the rows are split into chunks.
  col_.physical.for_each_chunk(
      [&](const auto& chunk) { total += compute::float_sum_masked<double>(chunk); });
  return total;
}
template <TemporalKind K>
std::optional<double> TemporalWrap<K>::mean_as_f64() const {
  // Dividing by the number of non-null rows keeps nulls from lowering the mean. The test for 0
  // covers both empty and all-null columns, which have no mean. The result is a count in the
  // column's unit, with its fraction.
  const size_t valid = len() - null_count();
  if (valid == 0) return std::nullopt;
  return sum_as_f64() / double(valid);
}
template <TemporalKind K>
std::optional<double> TemporalWrap<K>::median_as_f64() const {
  return physical().impl().median_as_f64();
}

template <TemporalKind K>
Result<Scalar> TemporalWrap<K>::sum() const {
  if constexpr (std::is_same_v<K, DurationKind>) {
    VEXIL_ASSIGN_OR_RETURN(Scalar s, physical().sum_reduce());
    // If the sum holds no integer, the answer is a Duration of zero, not null. The unit is this
    // column's, as the values were added without conversion.
    const std::optional<int64_t> total = any_value_extract<int64_t>(s.value);
    return Scalar(dtype(), AnyValue(av::Duration{total.value_or(0), dtype().time_unit()}));
  }
  return op_not_supported("sum", dtype());
}

namespace {

// An extreme of the physical integers under the logical type: Date, Time and Duration values become their
// own AnyValue; Datetime Scalars keep the integer, read through the Scalar's type.
template <TemporalKind K>
Scalar logical_extreme(const DataType& dtype, Scalar physical) {
  // Tested first, so that a column without any value gives a null of the logical type and the
  // conversions below see only real integers.
  if (physical.is_null()) return Scalar::null(dtype);
  if constexpr (!std::is_same_v<K, DatetimeKind>) {
    std::optional<AnyValue> v = cast_value_strict(physical.value, dtype);
    return Scalar(dtype, v ? std::move(*v) : AnyValue::null());
  }
  return Scalar(dtype, std::move(physical.value));
}

}  // namespace

template <TemporalKind K>
Result<Scalar> TemporalWrap<K>::max() const {
  // The extreme is found among the integers and then given its logical type. K must be written
  // out, because it does not occur in logical_extreme's parameters and cannot be deduced.
  VEXIL_ASSIGN_OR_RETURN(Scalar s, physical().max_reduce());
  return logical_extreme<K>(dtype(), std::move(s));
}
template <TemporalKind K>
Result<Scalar> TemporalWrap<K>::min() const {
  VEXIL_ASSIGN_OR_RETURN(Scalar s, physical().min_reduce());
  return logical_extreme<K>(dtype(), std::move(s));
}

// Medians: a Date gives the Datetime(ms) instant of its median day (noon between two days); the others keep
// their type with the median truncated toward zero.
template <TemporalKind K>
Result<Scalar> TemporalWrap<K>::median() const {
  VEXIL_ASSIGN_OR_RETURN(Scalar s, physical().median_reduce());
  // The median is read as a double, so that one path serves whatever numeric form the reduction
  // returns. Both a failed conversion and a null value count as having no median.
  std::optional<AnyValue> f = cast_value_strict(s.value, DataType::float64());
  const bool present = f && !f->is_null();
  if constexpr (std::is_same_v<K, DateKind>) {
    const DataType ms = DataType::datetime(TimeUnit::Milliseconds);
    if (!present) return Scalar::null(ms);
    // The multiplication comes before the truncation, or the half day would be lost: days 1 and 2
    // have the median 1.5, and 1.5 * 86,400,000 is 129,600,000 ms, noon of day 1.
    return Scalar(ms, AnyValue(truncate_to_i64(std::get<double>(f->storage()) * 86'400'000.0)));
  } else {
    if (!present) return Scalar::null(dtype());
    // Integers 3 and 4 have the median 3.5 and give 3, while -3.5 gives -3.
    const int64_t v = truncate_to_i64(std::get<double>(f->storage()));
    if constexpr (std::is_same_v<K, TimeKind>) return Scalar(dtype(), AnyValue(av::Time{v}));
    if constexpr (std::is_same_v<K, DurationKind>) return Scalar(dtype(), AnyValue(av::Duration{v, dtype().time_unit()}));
    // Only Datetime gets here; as in logical_extreme, its Scalar carries the plain integer and
    // takes unit and zone from the dtype.
    return Scalar(dtype(), AnyValue(v));
  }
}

namespace {

// A dispersion of Duration values (a Float64 Scalar) as a Duration of `unit`: truncated toward zero, null
// when it has no 64-bit integer form.
Scalar duration_dispersion(const Scalar& f, const DataType& dtype) {
  // A value that cannot be converted becomes null here, in contrast to truncate_to_i64, which
  // saturates and turns NaN into 0.
  std::optional<AnyValue> v = cast_value_strict(f.value, DataType::int64());
  const std::optional<int64_t> i = v ? any_value_extract<int64_t>(*v) : std::nullopt;
  if (!i) return Scalar::null(dtype);
  return Scalar(dtype, AnyValue(av::Duration{*i, dtype.time_unit()}));
}

}  // namespace

template <TemporalKind K>
Result<Scalar> TemporalWrap<K>::std(uint8_t ddof) const {
  if constexpr (std::is_same_v<K, DurationKind>) {
    // A standard deviation has the same unit as its values, so it can be read directly in the
    // column's unit.
    VEXIL_ASSIGN_OR_RETURN(Scalar s, physical().std_reduce(ddof));
    return duration_dispersion(s, dtype());
  }
  return SeriesImpl::std(ddof);
}

// The variance is taken of the values in milliseconds, whatever the column's unit.
template <TemporalKind K>
Result<Scalar> TemporalWrap<K>::var(uint8_t ddof) const {
  if constexpr (std::is_same_v<K, DurationKind>) {
    // The result is a Duration in milliseconds even if the column has another unit. For 1 s and 3
    // s with ddof 1, the values 1000 and 3000 have the variance 2,000,000. Parts finer than a
    // millisecond are lost before the variance is taken.
    const DurationColumn ms = duration_cast_time_unit(col_, TimeUnit::Milliseconds);
    VEXIL_ASSIGN_OR_RETURN(Scalar s, wrap_column_as_series(Int64Column(ms.physical)).var_reduce(ddof));
    return duration_dispersion(s, DataType::duration(TimeUnit::Milliseconds));
  }
  return SeriesImpl::var(ddof);
}

template <TemporalKind K>
Result<Scalar> TemporalWrap<K>::quantile(double q, QuantileRule rule) const {
  // The quantile of the instants' physical values, truncated toward zero, in the column's unit and zone.
  if constexpr (std::is_same_v<K, DatetimeKind>) {
    // The rule may give a value between two rows, so the result is read as a float and then
    // truncated. Without a value the answer is a null of this column's type.
    VEXIL_ASSIGN_OR_RETURN(Scalar s, physical().impl().quantile(q, rule));
    std::optional<AnyValue> f = cast_value_strict(s.value, DataType::float64());
    if (!f || f->is_null()) return Scalar::null(dtype());
    return Scalar(dtype(), AnyValue(truncate_to_i64(std::get<double>(f->storage()))));
  }
  // Reuses duration_dispersion, which does the same work for any float figure in the column's
  // unit. Date and Time take neither branch and go to the base class.
  if constexpr (std::is_same_v<K, DurationKind>) {
    VEXIL_ASSIGN_OR_RETURN(Scalar s, physical().impl().quantile(q, rule));
    return duration_dispersion(s, dtype());
  }
  return SeriesImpl::quantile(q, rule);
}

// The member definitions stand in this source file, so the class and its wrapping function must be
// instantiated here for other files to link to them. A new kind needs a line below and a branch in
// cast.
#define VEXIL_INSTANTIATE_TEMPORAL_SERIES(K) \
  template class TemporalWrap<K>;            \
  template Series wrap_logical_as_series<K>(LogicalColumn<K>);
VEXIL_INSTANTIATE_TEMPORAL_SERIES(DateKind)
VEXIL_INSTANTIATE_TEMPORAL_SERIES(DatetimeKind)
VEXIL_INSTANTIATE_TEMPORAL_SERIES(DurationKind)
VEXIL_INSTANTIATE_TEMPORAL_SERIES(TimeKind)
#undef VEXIL_INSTANTIATE_TEMPORAL_SERIES

}  // namespace vexil
