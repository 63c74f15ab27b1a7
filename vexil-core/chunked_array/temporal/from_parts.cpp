/// Construction from parts over the calendar of vexil-arrow, and `replace` on top of it.
#include "vexil-core/chunked_array/temporal/from_parts.h"

#include <algorithm>

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-arrow/temporal_conversions.h"
#include "vexil-core/chunked_array/iterator.h"
#include "vexil-core/chunked_array/ops/zip.h"
#include "vexil-core/chunked_array/temporal/fields.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

// Builds dates and timestamps from separate part columns, and rebuilds existing ones with some
// parts swapped. Construction walks the part columns row by row through a scalar function that
// checks the parts and turns them into a day count or an instant; a row that fails becomes null.
// Replacement first reads the column's own fields, merges each with the given part, then sends the
// merged parts through that same construction. Nulls of the input are put back last, because the
// merged parts alone may form a valid value on a row that was null.
constexpr int64_t kMinYear = -262'143;
constexpr int64_t kMaxYear = 262'142;

// The year is tested here, while month and day are left to the calendar function. The casts to
// unsigned bytes turn a negative part into a large one, so month -1 arrives as 255 and is rejected
// like month 13.
std::optional<int64_t> days_of(std::optional<int32_t> year, std::optional<int8_t> month,
                               std::optional<int8_t> day) {
  if (!year || !month || !day || *year < kMinYear || *year > kMaxYear) return std::nullopt;
  return arrow::checked_days_from_civil(*year, static_cast<uint8_t>(*month),
                                        static_cast<uint8_t>(*day));
}

// Walks the part columns together and collects one value per row until the shortest one ends.
template <class N, class... Cols, class Row>
ChunkedColumn<std::conditional_t<sizeof(N) == 4, Int32Type, Int64Type>> collect_parts(
    Row&& row, const Cols&... cols) {
  using T = std::conditional_t<sizeof(N) == 4, Int32Type, Int64Type>;
  // Columns of 3, 5 and 4 rows give 3 results; the surplus rows are ignored without an error, and
  // one empty column makes the result empty.
  const size_t n = std::min({cols.len()...});
  arrow::Vec<N> values = arrow::Vec<N>::with_capacity(n);
  arrow::BitmapBuilder valid = arrow::BitmapBuilder::with_capacity(n);
  auto iters = std::make_tuple(cols.iter()...);
  for (size_t i = 0; i < n; ++i) {
    // The order in which the arguments are evaluated does not matter, since each call advances
    // only its own iterator. The bound `n` keeps every iterator within its column.
    const std::optional<N> v =
        std::apply([&](auto&... it) { return row(it.next().row()...); }, iters);
    // A null row still takes a slot, filled with zero, so that values and validity bits stay
    // aligned. The unchecked pushes rely on the capacity `n` reserved above and on exactly one
    // push to each per row.
    values.push_back_unchecked(v ? *v : N{});
    valid.push_unchecked(v.has_value());
  }
  auto array = arrow::PrimitiveArray<N>::with_default_dtype(arrow::Buffer<N>(std::move(values)),
                                                            std::move(valid).into_validity());
  return ChunkedColumn<T>::from_array(NameStr(), std::move(array));
}

// The parts of the result: a one-row value everywhere, a one-row null the column's own, a longer
// part where it has values.
template <NumericTag T>
Result<ChunkedColumn<T>> choose_part(const ChunkedColumn<T>& part, const ChunkedColumn<T>& own) {
  // The one-row case must come before the zip, because here a single null means "leave this part
  // alone" for the whole column, and a single value has to be stretched to the column's length.
  if (part.len() == 1) {
    const std::optional<typename T::Native> v = part.get(0);
    if (!v) return own;
    return ChunkedColumn<T>::full(NameStr(), *v, own.len());
  }
  // The part's own validity serves as the mask: with part [5, null, 7] and own [1, 2, 3] the
  // result is [5, 2, 7].
  return chunked_zip_with(part, part.is_not_null(), own);
}

// Nulls the rows of `out` (one chunk) where `source` is null.
template <NumericTag T, NumericTag S>
ChunkedColumn<T> keep_source_nulls(ChunkedColumn<T> out, const ChunkedColumn<S>& source) {
  // The validity masks can only be combined when both cover the same rows, so a result of another
  // length is returned as it is.
  if (!source.has_nulls() || out.len() != source.len()) return out;
  using A = typename T::Array;
  // Merging into one chunk lets the single merged mask of `source` line up with it, however
  // `source` itself is chunked.
  ChunkedColumn<T> one = out.rechunk();
  const A& chunk = one.chunk(0);
  const arrow::Bitmap mask = *source.merged_validity();
  // A row stays valid only if it is valid on both sides, so nulls from impossible dates survive
  // next to the source's nulls. Without a bitmap of its own, the chunk simply takes the source's
  // mask.
  std::optional<arrow::Bitmap> validity =
      chunk.optional_validity() ? arrow::bitmap_and(*chunk.optional_validity(), mask) : mask;
  ChunkVec chunks;
  chunks.push_back(
      std::make_unique<A>(A::new_unchecked(chunk.dtype(), chunk.values(), std::move(validity))));
  return ChunkedColumn<T>::from_name_chunks_dtype(out.name_str(), std::move(chunks), out.dtype());
}

// `T` must match the type that the field is produced in: Int32 for year and nanosecond, Int8 for
// month, day, hour, minute and second. The result is a reference, which is why callers hold the
// series in a named local while they use it.
template <NumericTag T>
const ChunkedColumn<T>& field_column(const Series& s) {
  return downcast_series<T>(s);
}

}  // namespace

std::optional<int32_t> date_from_parts_row(std::optional<int32_t> year, std::optional<int8_t> month,
                                           std::optional<int8_t> day) {
  const std::optional<int64_t> days = days_of(year, month, day);
  if (!days) return std::nullopt;
  // The narrowing cannot lose bits: within the accepted years the day count stays below about 96
  // million in magnitude.
  return static_cast<int32_t>(*days);
}

std::optional<int64_t> timestamp_from_parts(std::optional<int32_t> year,
                                            std::optional<int8_t> month, std::optional<int8_t> day,
                                            std::optional<int8_t> hour,
                                            std::optional<int8_t> minute,
                                            std::optional<int8_t> second,
                                            std::optional<int32_t> nanosecond, TimeUnit unit) {
  // Clock parts are tested before the date, and one null among them is enough to make the row
  // null.
  if (!hour || !minute || !second || !nanosecond) return std::nullopt;
  const auto h = static_cast<uint8_t>(*hour), mi = static_cast<uint8_t>(*minute),
             s = static_cast<uint8_t>(*second);
  const auto ns = static_cast<uint32_t>(*nanosecond);
  if (h > 23 || mi > 59 || s > 59) return std::nullopt;
  // The unsigned cast also sends negative nanoseconds here, since they become at least 2147483648
  // and fail the upper bound even at second 59. A valid case is 23:59:59 with 1500000000, which
  // lands on 00:00:00.5 of the next day.
  if (ns >= 1'000'000'000 && (s != 59 || ns > 1'999'999'999)) return std::nullopt;
  const std::optional<int64_t> days = days_of(year, month, day);
  if (!days) return std::nullopt;
  const int64_t sod = int64_t(h) * 3600 + int64_t(mi) * 60 + s;
  switch (unit) {
    case TimeUnit::Milliseconds:
      return arrow::datetime_to_timestamp_ms(*days, sod, ns);
    case TimeUnit::Microseconds:
      return arrow::datetime_to_timestamp_us(*days, sod, ns);
    case TimeUnit::Nanoseconds:
      return arrow::datetime_to_timestamp_ns(*days, sod, ns);
  }
  // Reached only if `unit` holds none of the enumerators handled above.
  return std::nullopt;
}

DateColumn date_from_parts(const Int32Column& year, const Int8Column& month, const Int8Column& day,
                           NameStr name) {
  Int32Column out = collect_parts<int32_t>(date_from_parts_row, year, month, day);
  out.rename(std::move(name));
  return date_column_from_int32(std::move(out));
}

Result<DatetimeColumn> datetime_from_parts(const Int32Column& year, const Int8Column& month,
                                           const Int8Column& day, const Int8Column& hour,
                                           const Int8Column& minute, const Int8Column& second,
                                           const Int32Column& nanosecond, TimeUnit unit,
                                           const std::optional<NameStr>& time_zone, NameStr name) {
  Int64Column out =
      collect_parts<int64_t>([unit](auto... parts) { return timestamp_from_parts(parts..., unit); },
                             year, month, day, hour, minute, second, nanosecond);
  // The refusal depends on the argument alone, so a zone fails the call even when the columns are
  // empty.
  if (time_zone) {
    return EngineError::compute(
        "cannot make use of the `time_zone` argument without the 'timezones' feature enabled.");
  }
  out.rename(std::move(name));
  return datetime_column_from_int64(std::move(out), unit, std::nullopt);
}

// All three own fields are read even when a part replaces them everywhere, so a value whose fields
// cannot be read fails the whole call. Replacing the year of 2024-02-29 with 2023 gives null, not
// a neighbouring day.
Result<DateColumn> date_replace(const DateColumn& column, const Int32Column& year,
                                const Int8Column& month, const Int8Column& day) {
  VEXIL_ASSIGN_OR_RETURN(const Series own_year, date_field(column, CalendarField::Year));
  VEXIL_ASSIGN_OR_RETURN(const Int32Column y, choose_part(year, field_column<Int32Type>(own_year)));
  VEXIL_ASSIGN_OR_RETURN(const Series own_month, date_field(column, CalendarField::Month));
  VEXIL_ASSIGN_OR_RETURN(const Int8Column m, choose_part(month, field_column<Int8Type>(own_month)));
  VEXIL_ASSIGN_OR_RETURN(const Series own_day, date_field(column, CalendarField::Day));
  VEXIL_ASSIGN_OR_RETURN(const Int8Column d, choose_part(day, field_column<Int8Type>(own_day)));
  DateColumn out = date_from_parts(y, m, d, column.physical.name_str());
  return date_column_from_int32(keep_source_nulls(std::move(out.physical), column.physical));
}

Result<DatetimeColumn> datetime_replace(const DatetimeColumn& column, const Int32Column& year,
                                        const Int8Column& month, const Int8Column& day,
                                        const Int8Column& hour, const Int8Column& minute,
                                        const Int8Column& second, const Int32Column& nanosecond) {
  VEXIL_ASSIGN_OR_RETURN(const Series own_year, datetime_field(column, CalendarField::Year));
  VEXIL_ASSIGN_OR_RETURN(const Int32Column y, choose_part(year, field_column<Int32Type>(own_year)));
  // Index i means the same part in `small`, `given` and `kFields`, and the final call passes the
  // slots in that order. A change to one array has to be made in all of them.
  std::optional<Int8Column> small[5];
  const Int8Column* given[5] = {&month, &day, &hour, &minute, &second};
  constexpr CalendarField kFields[5] = {CalendarField::Month, CalendarField::Day,
                                        CalendarField::Hour, CalendarField::Minute,
                                        CalendarField::Second};
  for (size_t i = 0; i < 5; ++i) {
    VEXIL_ASSIGN_OR_RETURN(const Series own, datetime_field(column, kFields[i]));
    VEXIL_ASSIGN_OR_RETURN(Int8Column part, choose_part(*given[i], field_column<Int8Type>(own)));
    small[i] = std::move(part);
  }
  VEXIL_ASSIGN_OR_RETURN(const Series own_ns, datetime_field(column, CalendarField::Nanosecond));
  VEXIL_ASSIGN_OR_RETURN(const Int32Column ns,
                         choose_part(nanosecond, field_column<Int32Type>(own_ns)));
  const DataType& dtype = column.logical_dtype();
  // A zoned column is refused only at this point, so an error from reading a field or from a part
  // of the wrong length is reported first.
  VEXIL_ASSIGN_OR_RETURN(
      DatetimeColumn out,
      datetime_from_parts(y, *small[0], *small[1], *small[2], *small[3], *small[4], ns,
                          dtype.time_unit(), dtype.time_zone(), column.physical.name_str()));
  // Needed when all the parts are given as single values: a null input row would otherwise come
  // out as a full timestamp.
  out.physical = keep_source_nulls(std::move(out.physical), column.physical);
  return out;
}

}  // namespace vexil
