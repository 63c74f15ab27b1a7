/// Per-group minimum, maximum, sum, mean, variance, standard deviation, quantile and median of numeric columns.
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "vexil-arrow/compute/rolling.h"
#include "vexil-arrow/compute/take_agg.h"
#include "vexil-arrow/bitmap/iterator.h"
#include "vexil-core/series/downcast.h"
#include "vexil-compute/float_sum.h"
#include "vexil-compute/variance.h"
#include "vexil-compute/wrapping_sum.h"
#include "vexil-core/chunked_array/ops/aggregate/reduce.h"
#include "vexil-core/frame/group_by/aggregations/aggregations.h"
#include "vexil-core/frame/group_by/aggregations/map_groups.h"
#include "vexil-core/series/series_impl.h"

namespace vexil {

namespace {

// Computes one result per group of a numeric column, choosing the cheapest road the grouping
// allows. Overlapping slices go through a moving window, other slices are cut from the column
// group by group, and row lists are read through the take_agg kernels on a one-chunk column; the
// extremes first try a shortcut for sorted data. Minimum and maximum share one implementation, as
// do variance and standard deviation, and the median is a quantile call. The rolling test has to
// pass before a window reads chunk 0, because it is what establishes that the column has a single
// chunk. Means, dispersions and quantiles come out as Float32 for float input and as Float64
// otherwise.
template <NumericTag T>
using MeanTag = std::conditional_t<std::is_same_v<typename T::Native, float>, Float32Type, Float64Type>;

// The rolling road: one window of kind W moved over the slices of the column's single chunk, on the calling
// thread; the result is a one-chunk column of T named "".
template <NumericTag T, template <class> class W>
Series rolling_series(const typename T::Array& chunk, const GroupIndex& index,
                      const arrow::RollingParams& params = {}) {
  using N = typename T::Native;
  // The pointer is dereferenced unchecked, so callers must have established that the groups are
  // slices; rolling_path_applies does so.
  const std::vector<GroupSlice>& slices = index.slices()->slices;
  arrow::PrimitiveArray<N> out = arrow::apply_rolling_windows<W<N>, N>(
      chunk.values_span(), chunk.validity(), std::span<const arrow::RollingSlice>(slices), params);
  return wrap_column_as_series(ChunkedColumn<T>::from_array(NameStr(), std::move(out)));
}

// The values of an integer chunk as Float64, validity kept: the working form of the float-only windows.
template <NumericTag T>
arrow::PrimitiveArray<double> chunk_as_f64(const typename T::Array& chunk) {
  // Slots under nulls are converted too, and the copied validity keeps them marked as null.
  // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
  const auto values = chunk.values_span();
  arrow::Vec<double> out = arrow::Vec<double>::with_capacity(values.size());
  for (const auto v : values) out.push_back(double(v));
  return arrow::PrimitiveArray<double>::with_default_dtype(arrow::Buffer<double>(std::move(out)),
                                                           chunk.optional_validity());
}

// Runs the float window W on the chunk: floats as they are, integers as Float64.
template <NumericTag T, template <class> class W>
Series rolling_float_series(const ChunkedColumn<T>& column, const GroupIndex& index,
                            const arrow::RollingParams& params = {}) {
  // Both branches give the type MeanTag names, so the result has the same DataType whichever road
  // a caller takes: Float32 input stays Float32, Int32 input becomes Float64.
  if constexpr (std::is_floating_point_v<typename T::Native>) {
    return rolling_series<T, W>(column.chunk(0), index, params);
  } else {
    return rolling_series<Float64Type, W>(chunk_as_f64<T>(column.chunk(0)), index, params);
  }
}

// The one-chunk form the row-list road reads in place, and whether it has no null.
template <NumericTag T>
struct OneChunk {
  // Row lists number rows across the whole column, so a row number is an offset into chunk 0 only
  // when there is one chunk. With chunks of 3 and 2 rows, row 4 is offset 1 of the second chunk
  // before the rechunk and offset 4 afterwards.
  explicit OneChunk(const ChunkedColumn<T>& c) : column(c.n_chunks() == 1 ? c : c.rechunk()) {}
  // Held by value so that a rechunked column lives as long as this struct; the reference from
  // array() must not outlive it.
  ChunkedColumn<T> column;
  const typename T::Array& array() const { return column.chunk(0); }
  bool no_nulls() const { return column.null_count() == 0; }
};

// The sorted shortcut of the extremes: a sorted column without nulls answers from the group's first or last row.
template <NumericTag T, bool kMax>
std::optional<Series> sorted_extreme(const ChunkedColumn<T>& column, const GroupIndex& index) {
  const Sortedness s = column.is_sorted_flag();
  // A null could sit at a group's edge and hide the real extreme, so a single null in the column
  // rules the shortcut out.
  if (s == Sortedness::Not || column.null_count() != 0) return std::nullopt;
  const Series all = wrap_column_as_series(ChunkedColumn<T>(column));
  // Ascending order has the minimum first and the maximum last, descending order the reverse. For
  // a descending maximum this is false != true, so the first row is taken; for an ascending
  // maximum it is true != true, so the last one is.
  const bool take_first = (s == Sortedness::Ascending) != kMax;
  return take_first ? series_take_nullable_indices(all, index) : group_last(all, index);
}

template <NumericTag T, bool kMax>
Series typed_group_extreme(const ChunkedColumn<T>& column, const GroupIndex& index) {
  using N = typename T::Native;
  // Tried before the grouping kind is looked at, since the first and last row of a group can be
  // found for slices and row lists alike.
  if (std::optional<Series> s = sorted_extreme<T, kMax>(column, index)) return std::move(*s);
  if (index.is_slices()) {
    if (rolling_path_applies(index, column.n_chunks())) {
      if constexpr (kMax) {
        return rolling_series<T, arrow::RollingMax>(column.chunk(0), index);
      } else {
        return rolling_series<T, arrow::RollingMin>(column.chunk(0), index);
      }
    }
    return wrap_column_as_series(map_groups_nullable<T>(index, [&](GroupRef g) -> std::optional<N> {
      if (g.len == 0) return std::nullopt;
      // Reading the one value avoids building a slice, and a null value stays null through the
      // optional.
      if (g.len == 1) return column.get(g.first);
      const ChunkedColumn<T> part = column.slice(g.first, g.len);
      return kMax ? chunked_max(part) : chunked_min(part);
    }));
  }
  // This local must stay alive until the groups are mapped, because the lambda below holds a
  // reference into its chunk.
  const OneChunk<T> one(column);
  const auto& a = one.array();
  const bool no_nulls = one.no_nulls();
  return wrap_column_as_series(map_groups_nullable<T>(index, [&](GroupRef g) {
    return kMax ? arrow::take_agg_max(a, no_nulls, g.first, g.rows) : arrow::take_agg_min(a, no_nulls, g.first, g.rows);
  }));
}

// The slice sum: integer chunk sums wrap; a float sum starts from the first chunk holding a value, so a group of
// -0.0 sums to -0.0.
template <NumericTag T>
typename T::Native slice_sum(const ChunkedColumn<T>& part) {
  using N = typename T::Native;
  // Floats need their own summation to keep the sign of zero; integers go straight to chunked_sum.
  if constexpr (std::is_floating_point_v<N>) {
    std::optional<N> total;
    part.for_each_chunk([&](const arrow::PrimitiveArray<N>& chunk) {
      // Chunks without a valid value, empty ones included, are left out. A +0.0 from one of them
      // would turn a total of -0.0 into +0.0.
      if (chunk.null_count() == chunk.len()) return;
      const N s = compute::float_sum_masked<N, N>(chunk);
      total = total ? *total + s : s;
    });
    // The blocked summation adds from +0.0; a group of nothing but -0.0 still sums to -0.0.
    if (total && *total == N(0) && !std::signbit(*total)) {
      // The scan runs only when the total is +0.0, and nulls do not count against it. {-0.0, null,
      // -0.0} gives -0.0, while {1.0, -1.0} stops at 1.0 and keeps +0.0.
      bool all_negative_zero = true;
      part.for_each_chunk([&](const arrow::PrimitiveArray<N>& chunk) {
        for (size_t i = 0; i < chunk.len() && all_negative_zero; ++i) {
          const std::optional<N> v = chunk.get(i);
          if (v && !(*v == N(0) && std::signbit(*v))) all_negative_zero = false;
        }
      });
      if (all_negative_zero) return N(-0.0);
    }
    // No total means that no chunk held a valid value; the sum is then 0 rather than null.
    return total.value_or(N(0));
  } else {
    return chunked_sum(part);
  }
}

// Merges the variance states of the slice's chunks in order.
template <NumericTag T>
compute::VarianceState slice_variance_state(const ChunkedColumn<T>& part) {
  // States are merged because finished variances cannot be combined by themselves. With ddof 1,
  // {1, 3} and {5, 7} each have variance 2, yet the four values together have 20 / 3, about 6.67.
  compute::VarianceState total;
  part.for_each_chunk([&](const typename T::Array& chunk) {
    const compute::VarianceState s = compute::array_variance_state(chunk);
    // A state of weight 0 has nothing to contribute. If every chunk is skipped, the default state
    // goes to finalize.
    if (s.weight != 0.0) total.merge(s);
  });
  return total;
}

// Every value raised to the power 0.5: -0.0 gives +0.0.
template <NumericTag Out>
Series sqrt_in_place(Series var) {
  // The reference points into `var`, which therefore has to live until the new array is built.
  // `Out` must be the actual type of `var`.
  const ChunkedColumn<Out>& c = downcast_series<Out>(var);
  using O = typename Out::Native;
  // Reading only chunk 0 is enough because the rolling road, whose result is passed in, builds a
  // one-chunk column.
  const auto& chunk = c.chunk(0);
  arrow::Vec<O> out = arrow::Vec<O>::with_capacity(chunk.len());
  // std::sqrt would keep -0.0 as it is, which is why the power is used. Slots under nulls are
  // computed as well and stay hidden by the copied validity.
  for (const O v : chunk.values_span()) out.push_back(std::pow(v, O(0.5)));
  auto array = arrow::PrimitiveArray<O>::with_default_dtype(arrow::Buffer<O>(std::move(out)), chunk.optional_validity());
  return wrap_column_as_series(ChunkedColumn<Out>::from_array(NameStr(), std::move(array)));
}

// The quantile of the valid values of a slice by selection on a per-thread copy.
template <NumericTag T>
std::optional<double> slice_quantile(const ChunkedColumn<T>& part, double q, QuantileRule rule) {
  using N = typename T::Native;
  // Groups run on several threads at once, so each thread has its own buffer, and its capacity is
  // reused from group to group. It must be cleared first, or values of the previous group would
  // enter this quantile.
  thread_local std::vector<N> scratch;
  scratch.clear();
  part.for_each_chunk([&](const typename T::Array& chunk) {
    const auto values = chunk.values_span();
    if (chunk.null_count() == 0) {
      scratch.insert(scratch.end(), values.begin(), values.end());
    } else {
      // Only rows with a set validity bit are copied, so a slice of nothing but nulls leaves the
      // buffer empty.
      arrow::for_each_set_index(chunk.len(), chunk.optional_validity(), [&](size_t i) { scratch.push_back(values[i]); });
    }
  });
  return arrow::select_quantile(std::span<N>(scratch), q, rule);
}

// Variance and standard deviation differ only in the final root: per-group results take it in
// `finish`, the rolling road over the whole finished column.
template <NumericTag T, bool kStd>
Series typed_group_dispersion(const ChunkedColumn<T>& column, const GroupIndex& index, uint8_t ddof) {
  using Out = MeanTag<T>;
  using O = typename Out::Native;
  auto finish = [&](std::optional<double> var) -> std::optional<O> {
    if (!var) return std::nullopt;
    // The root is taken in double and narrowed afterwards, so a Float32 result is rounded to float
    // only once, at the end.
    return O(kStd ? std::sqrt(*var) : *var);
  };
  if (index.is_slices()) {
    if (rolling_path_applies(index, column.n_chunks())) {
      Series var = rolling_float_series<T, arrow::RollingVariance>(column, index, arrow::RollingVarParams{ddof});
      if constexpr (kStd) var = sqrt_in_place<Out>(std::move(var));
      return var;
    }
    return wrap_column_as_series(map_groups_nullable<Out>(index, [&](GroupRef g) -> std::optional<O> {
      if (g.len == 0) return std::nullopt;
      if (g.len == 1) {
        const auto v = column.get(g.first);
        // One value leaves a divisor of 1 - ddof, which is zero or negative from ddof 1 on, so the
        // result is null. With ddof 0 a lone 7 gives 0 / 1 = 0.
        if (!v.has_value() || ddof >= 1) return std::nullopt;
        // A lone infinite or NaN value has no finite spread: NaN, as the full computation gives.
        if constexpr (std::is_floating_point_v<typename T::Native>) {
          if (!std::isfinite(*v)) return O(std::numeric_limits<double>::quiet_NaN());
        }
        return O(0);
      }
      return finish(slice_variance_state(column.slice(g.first, g.len)).finalize(ddof));
    }));
  }
  const OneChunk<T> one(column);
  const auto& a = one.array();
  const bool no_nulls = one.no_nulls();
  return wrap_column_as_series(map_groups_nullable<Out>(
      index, [&](GroupRef g) { return finish(arrow::take_agg_var(a, no_nulls, g.rows, ddof)); }));
}

}  // namespace

// Callers pass chunk 0 to the window kernels when this holds, hence the demand for exactly one
// chunk. Row lists have no slices and are refused by the null test.
bool rolling_path_applies(const GroupIndex& index, size_t n_chunks) {
  const auto* s = index.slices();
  if (s == nullptr || s->slices.size() < 2 || n_chunks != 1) return false;
  const GroupSlice a = s->slices[0], b = s->slices[1];
  // Slices are {first row, length}. {0, 3} and {1, 3} overlap since 1 < 3; {0, 3} and {3, 3} only
  // touch, so they take the per-group road. Later slices are not examined, so the first pair
  // decides for the whole index.
  return b[0] >= a[0] && b[0] < uint32_t(a[0] + a[1]);
}

template <NumericTag T>
Series typed_group_min(const ChunkedColumn<T>& column, const GroupIndex& index) {
  return typed_group_extreme<T, false>(column, index);
}

template <NumericTag T>
Series typed_group_max(const ChunkedColumn<T>& column, const GroupIndex& index) {
  return typed_group_extreme<T, true>(column, index);
}

template <NumericTag T>
Series typed_group_sum(const ChunkedColumn<T>& column, const GroupIndex& index) {
  using N = typename T::Native;
  if (index.is_slices()) {
    if (rolling_path_applies(index, column.n_chunks())) return rolling_series<T, arrow::RollingSum>(column.chunk(0), index);
    return wrap_column_as_series(map_groups_dense<T>(index, [&](GroupRef g) -> N {
      // Empty groups and lone nulls both sum to 0, which lets the dense driver build the column
      // without validity.
      if (g.len == 0) return N(0);
      if (g.len == 1) return column.get(g.first).value_or(N(0));
      return slice_sum(column.slice(g.first, g.len));
    }));
  }
  const OneChunk<T> one(column);
  const auto& a = one.array();
  const bool no_nulls = one.no_nulls();
  return wrap_column_as_series(
      map_groups_dense<T>(index, [&](GroupRef g) { return arrow::take_agg_sum(a, no_nulls, g.first, g.rows); }));
}

template <NumericTag T>
Series typed_group_mean(const ChunkedColumn<T>& column, const GroupIndex& index) {
  using N = typename T::Native;
  using Out = MeanTag<T>;
  using O = typename Out::Native;
  if (index.is_slices()) {
    if (rolling_path_applies(index, column.n_chunks())) return rolling_float_series<T, arrow::RollingMean>(column, index);
    return wrap_column_as_series(map_groups_nullable<Out>(index, [&](GroupRef g) -> std::optional<O> {
      if (g.len == 0) return std::nullopt;
      if (g.len == 1) {
        const std::optional<N> v = column.get(g.first);
        if (!v) return std::nullopt;
        return O(*v);
      }
      const ChunkedColumn<T> part = column.slice(g.first, g.len);
      // Must come before the division below, which would otherwise divide by a valid count of 0.
      if (part.null_count() == part.len()) return std::nullopt;
      // Adding to -0.0 leaves every number unchanged, -0.0 included, whereas a start of +0.0 would
      // lose the sign of a negative zero.
      double total = -0.0;
      part.for_each_chunk(
          [&](const arrow::PrimitiveArray<N>& chunk) { total += compute::float_sum_masked<double, N>(chunk); });
      // Nulls are left out of the divisor: {2, null, 4} gives 6 / 2 = 3. The total is kept in
      // double, so Float32 is narrowed only here.
      return O(total / double(part.len() - part.null_count()));
    }));
  }
  const OneChunk<T> one(column);
  const auto& a = one.array();
  const bool no_nulls = one.no_nulls();
  return wrap_column_as_series(map_groups_nullable<Out>(
      index, [&](GroupRef g) -> std::optional<O> { return arrow::take_agg_mean(a, no_nulls, g.first, g.rows); }));
}

template <NumericTag T>
Series typed_group_var(const ChunkedColumn<T>& column, const GroupIndex& index, uint8_t ddof) {
  return typed_group_dispersion<T, false>(column, index, ddof);
}

template <NumericTag T>
Series typed_group_std(const ChunkedColumn<T>& column, const GroupIndex& index, uint8_t ddof) {
  return typed_group_dispersion<T, true>(column, index, ddof);
}

template <NumericTag T>
Result<Series> typed_group_quantile(const ChunkedColumn<T>& column, const GroupIndex& index, double q,
                                    QuantileRule rule) {
  using Out = MeanTag<T>;
  using O = typename Out::Native;
  // Checked ahead of the choice of road, so a bad q is an error even when there are no groups.
  if (!arrow::quantile_in_range(q)) return EngineError::compute("quantile should be between 0.0 and 1.0");
  auto narrow = [](std::optional<double> v) -> std::optional<O> {
    if (!v) return std::nullopt;
    return O(*v);
  };
  if (index.is_slices()) {
    if (rolling_path_applies(index, column.n_chunks())) {
      return rolling_float_series<T, arrow::RollingQuantile>(column, index, arrow::RollingQuantileParams{q, rule});
    }
    return wrap_column_as_series(map_groups_nullable<Out>(index, [&](GroupRef g) -> std::optional<O> {
      if (g.len == 0) return std::nullopt;
      if (g.len == 1) {
        const auto v = column.get(g.first);
        if (!v) return std::nullopt;
        // With a single value, q and the rule make no difference: the value itself is the answer.
        return O(double(*v));
      }
      return narrow(slice_quantile(column.slice(g.first, g.len), q, rule));
    }));
  }
  const OneChunk<T> one(column);
  const auto& a = one.array();
  const bool no_nulls = one.no_nulls();
  // The kernel's optional goes through `narrow`, so a group without a result stays null.
  return wrap_column_as_series(map_groups_nullable<Out>(
      index, [&](GroupRef g) { return narrow(arrow::take_agg_quantile(a, no_nulls, g.rows, q, rule)); }));
}

template <NumericTag T>
Series typed_group_median(const ChunkedColumn<T>& column, const GroupIndex& index) {
  Result<Series> out = typed_group_quantile(column, index, 0.5, QuantileRule::Linear);
  // The range check is the only source of an error in the quantile, and 0.5 passes it, so a value
  // is expected here. Under Linear, {1, 2, 3, 4} has its middle at position 1.5, giving 2.5.
  VEXIL_ASSERT(out.has_value());
  return std::move(*out);
}

// The header only declares these templates, so their bodies must be instantiated here for callers
// elsewhere to link. A new typed aggregation needs a line in this macro.
#define VEXIL_INSTANTIATE_TYPED_GROUP(T)                                                   \
  template Series typed_group_min<T>(const ChunkedColumn<T>&, const GroupIndex&);         \
  template Series typed_group_max<T>(const ChunkedColumn<T>&, const GroupIndex&);         \
  template Series typed_group_sum<T>(const ChunkedColumn<T>&, const GroupIndex&);         \
  template Series typed_group_mean<T>(const ChunkedColumn<T>&, const GroupIndex&);        \
  template Series typed_group_var<T>(const ChunkedColumn<T>&, const GroupIndex&, uint8_t); \
  template Series typed_group_std<T>(const ChunkedColumn<T>&, const GroupIndex&, uint8_t);                   \
  template Result<Series> typed_group_quantile<T>(const ChunkedColumn<T>&, const GroupIndex&, double, QuantileRule); \
  template Series typed_group_median<T>(const ChunkedColumn<T>&, const GroupIndex&);
VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(VEXIL_INSTANTIATE_TYPED_GROUP)
#undef VEXIL_INSTANTIATE_TYPED_GROUP

}  // namespace vexil
