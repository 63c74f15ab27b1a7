/// Column quantiles: selection on one null-free run of values (a copy, or the column's own buffer when it is
/// given up), otherwise a sort with nulls first read at the rule's positions.
#include "vexil-core/chunked_array/ops/aggregate/column_quantile.h"

#include <type_traits>
#include <utility>

#include "vexil-arrow/vec/vec.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/sort/sort.h"
#include "vexil-core/frame/column/scalar.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// Computes quantiles and medians of numeric columns in f64. A single null-free chunk not flagged
// ascending goes to selection, which reorders its input and so needs a copy or an unshared buffer;
// other columns are sorted and read at the rule's positions. Both paths end in finish, which
// rounds Float32 results, and the scalar forms wrap that value in the output type. An empty
// optional means there was no value, while an error means q was out of range.
template <class T>
constexpr bool kIsFloat32 = std::is_same_v<typename T::Native, float>;

// Float32 quantiles are computed in f64 and rounded once.
template <class T>
std::optional<double> finish(std::optional<double> v) {
  if constexpr (kIsFloat32<T>) {
    // Stays a double but holds an f32 value: 0.1 comes back as about 0.10000000149.
    if (v) return double(float(*v));
  }
  return v;
}

// The chunk count is tested first, so chunk(0) is not touched on a column without chunks.
template <class T>
bool selection_applies(const ChunkedColumn<T>& column) {
  return column.n_chunks() == 1 && column.chunk(0).null_count() == 0 &&
         column.is_sorted_flag() != Sortedness::Ascending;
}

}  // namespace

template <class N>
Result<std::optional<double>> quantile_of_values(std::span<N> values, double q, QuantileRule rule) {
  if (!arrow::quantile_in_range(q)) return EngineError::compute("quantile should be between 0.0 and 1.0");
  return arrow::select_quantile(values, q, rule);
}

template <class T>
Result<std::optional<double>> quantile_by_sort(ChunkedColumn<T> column, double q, QuantileRule rule) {
  // Checked before the nulls are counted, so a bad q is an error even for an empty column.
  if (!arrow::quantile_in_range(q)) return EngineError::compute("`quantile` should be between 0.0 and 1.0");
  const size_t m = column.null_count();
  // Covers the empty column (0 == 0) as well as the all-null one, so k below is at least 1.
  if (m == column.len()) return std::optional<double>();
  const ChunkedColumn<T> sorted = sort_with(column, SingleSortOptions{});
  const size_t k = column.len() - m;
  const arrow::QuantilePositions p = arrow::quantile_positions(k, q, rule);
  auto at = [&](size_t i) {
    // Positions count non-null values only, and the m nulls sort first. For {3, null, 1}, m is 1
    // and the sorted rows are null, 1, 3, so at(0) reads 1 and at(1) reads 3.
    const auto v = sorted.get(m + i);
    if (!v) panic("internal error: a null among the sorted values of a quantile");
    // 64-bit integers beyond 2^53 may round here: 9007199254740993 becomes 9007199254740992.
    return double(*v);
  };
  const double l = at(p.lo);
  // Returning here avoids reading lo + 1, which with a single value would be past the end.
  if (p.hi == p.lo) return std::optional<double>(l);
  return std::optional<double>(arrow::quantile_combine(l, at(p.lo + 1), p, rule));
}

template <class T>
Result<std::optional<double>> chunked_quantile(const ChunkedColumn<T>& column, double q, QuantileRule rule) {
  using N = typename T::Native;
  if (selection_applies(column)) {
    const std::span<const N> src = column.chunk(0).values_span();
    arrow::Vec<N> copy = arrow::Vec<N>::from_span(src);
    VEXIL_ASSIGN_OR_RETURN(std::optional<double> v, quantile_of_values(copy.span(), q, rule));
    return finish<T>(v);
  }
  VEXIL_ASSIGN_OR_RETURN(std::optional<double> v, quantile_by_sort(ChunkedColumn<T>(column), q, rule));
  return finish<T>(v);
}

template <class T>
Result<std::optional<double>> chunked_quantile_in_place(ChunkedColumn<T>&& column, double q, QuantileRule rule) {
  using N = typename T::Native;
  // Taking the column over removes the caller's hold on the buffer, which would otherwise keep
  // get_mut from granting access. The column is given up on error too.
  ChunkedColumn<T> owned = std::move(column);
  if (selection_applies(owned)) {
    auto& array = static_cast<typename T::Array&>(*owned.chunks_mut()[0]);
    // The validity can be ignored because selection_applies found no nulls.
    auto [dtype, values, validity] = std::move(array).into_parts();
    if (std::optional<std::span<N>> mine = values.get_mut()) {
      VEXIL_ASSIGN_OR_RETURN(std::optional<double> v, quantile_of_values(*mine, q, rule));
      return finish<T>(v);
    }
    // Shared: select on a copy; the column is released either way.
    arrow::Vec<N> copy = arrow::Vec<N>::from_span(values.span());
    VEXIL_ASSIGN_OR_RETURN(std::optional<double> v, quantile_of_values(copy.span(), q, rule));
    return finish<T>(v);
  }
  // The named variable binds to the const overload, where selection_applies fails again and the
  // sort path runs.
  return chunked_quantile(owned, q, rule);
}

template <class T>
std::optional<double> chunked_median(const ChunkedColumn<T>& column) {
  Result<std::optional<double>> v = chunked_quantile(column, 0.5, QuantileRule::Linear);
  // 0.5 is always in range, so an error here is a broken invariant; a column without values gives
  // an empty optional instead.
  if (!v) panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", v.error().display()));
  return *v;
}

namespace {

template <class T>
Scalar quantile_value_scalar(std::optional<double> v) {
  if constexpr (kIsFloat32<T>) {
    // Narrowing loses nothing, as finish already rounded the value to f32.
    return v ? Scalar(DataType::float32(), AnyValue(float(*v))) : Scalar::null(DataType::float32());
  } else {
    return v ? Scalar(DataType::float64(), AnyValue(*v)) : Scalar::null(DataType::float64());
  }
}

}  // namespace

template <class T>
Result<Scalar> chunked_quantile_scalar(const ChunkedColumn<T>& column, double q, QuantileRule rule) {
  VEXIL_ASSIGN_OR_RETURN(std::optional<double> v, chunked_quantile(column, q, rule));
  return quantile_value_scalar<T>(v);
}

template <class T>
Scalar chunked_median_scalar(const ChunkedColumn<T>& column) {
  return quantile_value_scalar<T>(chunked_median(column));
}

// The templates are defined in this source file, so other units can link only the instances listed
// here. A new public template needs its line in this macro.
#define VEXIL_INSTANTIATE_QUANTILE(T)                                                                            \
  template Result<std::optional<double>> quantile_of_values<typename T::Native>(std::span<typename T::Native>,  \
                                                                                double, QuantileRule);          \
  template Result<std::optional<double>> quantile_by_sort<T>(ChunkedColumn<T>, double, QuantileRule);           \
  template Result<std::optional<double>> chunked_quantile<T>(const ChunkedColumn<T>&, double, QuantileRule);    \
  template Result<std::optional<double>> chunked_quantile_in_place<T>(ChunkedColumn<T>&&, double, QuantileRule); \
  template std::optional<double> chunked_median<T>(const ChunkedColumn<T>&);                                    \
  template Result<Scalar> chunked_quantile_scalar<T>(const ChunkedColumn<T>&, double, QuantileRule);            \
  template Scalar chunked_median_scalar<T>(const ChunkedColumn<T>&);
VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(VEXIL_INSTANTIATE_QUANTILE)
#undef VEXIL_INSTANTIATE_QUANTILE

}  // namespace vexil
