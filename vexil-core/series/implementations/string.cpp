/// The String and byte-type SeriesImpls: SeriesWrap over view and offset columns, with concatenation and
/// byte-order extremes.
#include <algorithm>
#include <string>

#include "vexil-core/chunked_array/ops/byte_concat.h"
#include "vexil-core/series/implementations/column_wrap_inl.h"
#include "vexil-core/series/implementations/value_ops.h"

namespace vexil {

// These lines emit the members defined in column_wrap_inl.h. A further type needs both a class
// line and a wrap_column_as_series line.
template class SeriesWrap<StringType>;
template class SeriesWrap<BinaryType>;
template class SeriesWrap<BinaryOffsetType>;
template Series wrap_column_as_series<StringType>(StringColumn);
template Series wrap_column_as_series<BinaryType>(BinaryColumn);
template Series wrap_column_as_series<BinaryOffsetType>(BinaryOffsetColumn);

namespace {

// The two overloads bring text and binary values to one unsigned byte form, so bytes_less serves
// both. The span only borrows the bytes.
std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
std::span<const uint8_t> bytes_of(std::span<const uint8_t> s) { return s; }

// Byte order: the common prefix decides, then the shorter value comes first.
bool bytes_less(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  // For example "ab" comes before "abc", and "abc" before "b". Equal values give false, which lets
  // extreme_impl keep the earlier one.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

template <ViewTag T>
Result<Series> concat_impl(const ChunkedColumn<T>& lhs, const Series& rhs_series) {
  // Has to come before the downcast, which reads the other Series as a column of T.
  if (!datatype_eq(rhs_series.dtype(), lhs.dtype())) {
    return EngineError::schema_mismatch("cannot unpack series {} into matching type {}", rhs_series.dtype(),
                                        lhs.dtype());
  }
  const ChunkedColumn<T>& rhs = downcast_series<T>(rhs_series);
  // Lengths that cannot be broadcast are refused here, before any bytes are joined.
  VEXIL_TRY(check_broadcast_lengths(lhs.len(), rhs.len()));
  if constexpr (std::is_same_v<T, StringType>) {
    VEXIL_ASSIGN_OR_RETURN(StringColumn out, string_column_add(lhs, rhs));
    return wrap_column_as_series(std::move(out));
  } else {
    VEXIL_ASSIGN_OR_RETURN(BinaryColumn out, binary_column_add(lhs, rhs));
    return wrap_column_as_series(std::move(out));
  }
}

template <ViewTag T>
Scalar extreme_impl(const ChunkedColumn<T>& col, bool maximum) {
  using Value = typename T::Value;
  // Stays empty until a non-null value turns up, so an empty or all-null column ends as a typed
  // null Scalar.
  std::optional<Value> best;
  switch (col.is_sorted_flag()) {
    case Sortedness::Ascending:
    case Sortedness::Descending: {
      // The answer sits at one end: the first or last value that is not null.
      const bool asc = col.is_sorted_flag() == Sortedness::Ascending;
      // Ascending with maximum, or descending with minimum, takes the last value; the other two
      // pairs take the first. Nulls may sit at either end, hence the non-null lookups.
      auto row = (asc == maximum) ? col.last_non_null() : col.first_non_null();
      if (row) best = col.get(*row);
      break;
    }
    case Sortedness::Not:
      col.for_each_chunk([&](const typename T::Array& a) {
        for (size_t i = 0; i < a.len(); ++i) {
          auto v = a.get(i);
          if (!v) continue;
          // The comparison is strict, so on a tie the first value found stays.
          if (!best || (maximum ? bytes_less(bytes_of(*best), bytes_of(*v)) : bytes_less(bytes_of(*v), bytes_of(*best)))) {
            best = *v;
          }
        }
      });
      break;
  }
  if (!best) return Scalar::null(col.dtype());
  if constexpr (std::is_same_v<T, StringType>) {
    // The winning value is copied, so the Scalar does not depend on the column's buffers.
    return Scalar(col.dtype(), AnyValue::string_owned(*best));
  } else {
    return Scalar(col.dtype(), AnyValue(av::BinaryOwned{std::vector<uint8_t>(best->begin(), best->end())}));
  }
}

}  // namespace

// Plain overloads give other files access to the templates, which are local to this file.
Result<Series> view_concat(const StringColumn& lhs, const Series& rhs) { return concat_impl(lhs, rhs); }
Result<Series> view_concat(const BinaryColumn& lhs, const Series& rhs) { return concat_impl(lhs, rhs); }
Scalar view_extreme(const StringColumn& column, bool maximum) { return extreme_impl(column, maximum); }
Scalar view_extreme(const BinaryColumn& column, bool maximum) { return extreme_impl(column, maximum); }

}  // namespace vexil
