/*
 * Finds the row holding the smallest or largest value of a Series, giving no position when there
 * is no value to compare or the type is not handled. A compile-time flag, kMax, carries the
 * direction from the two public functions through the dispatch on dtype down to the comparisons.
 * Numeric and string columns flagged as sorted are answered from one end, followed where needed by
 * a binary search for the start of a run of equals. Other columns are scanned chunk by chunk, with
 * a running offset turning chunk positions into column rows. Ties resolve to the first row, and a
 * NaN loses to any number.
 */
#include "vexil-core/series/ops/arg_min_max.h"

#include <cmath>
#include <string_view>

#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/chunked_array/ops/aggregate/reduce.h"
#include "vexil-core/chunked_array/ops/search_sorted.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

template <class V>
bool is_nan_value(const V& v) {
  if constexpr (std::is_floating_point_v<V>) {
    return std::isnan(v);
  } else {
    return false;
  }
}

// Whether `v` replaces the running best: strictly better, or a number replacing a NaN.
template <bool kMax, class V>
bool better(const V& v, const V& best) {
  // NaN needs its own rule because comparisons with it are false: a NaN taken as the first best
  // could never be displaced. With best NaN, 1.0 wins; with best 1.0, a NaN v falls through to the
  // ordinary comparison and loses.
  if constexpr (std::is_floating_point_v<V>) {
    if (best != best) return v == v;
  }
  return kMax ? best < v : v < best;
}

// The running candidate of a scan: a position and its value.
template <class V>
struct Candidate {
  size_t pos = 0;
  V value{};
  bool set = false;

  // The first offer is accepted whatever its value, even NaN. Later ones must be strictly better,
  // so offering rows in ascending order is what makes the earliest of equal values win.
  template <bool kMax>
  void offer(size_t p, const V& v) {
    if (!set || better<kMax>(v, value)) {
      pos = p;
      value = v;
      set = true;
    }
  }
};

// The first best value of a null-free slice; NaN values are passed over (all NaN: position 0).
template <bool kMax, class N>
std::pair<size_t, N> slice_arg_extreme(const N* x, size_t n) {
  // Requires n > 0, since x[start] is read unconditionally for non-float types. Starting at the
  // first number is enough for floats: later NaN values fail both comparisons. For [NaN, 2, 5, 5]
  // the maximum is position 2.
  size_t start = 0;
  if constexpr (std::is_floating_point_v<N>) {
    while (start < n && x[start] != x[start]) ++start;
    if (start == n) return {0, x[0]};
  }
  size_t best_pos = start;
  N best = x[start];
  for (size_t i = start + 1; i < n; ++i) {
    const N v = x[i];
    if (kMax ? v > best : v < best) {
      best = v;
      best_pos = i;
    }
  }
  return {best_pos, best};
}

// Walks every valid row of every chunk in order, offering each to the candidate.
template <bool kMax, ColumnTag T, class Read>
std::optional<uint64_t> scan_rows(const ChunkedColumn<T>& c, Read&& read) {
  using V = std::decay_t<decltype(read(std::declval<const typename T::Array&>(), size_t(0)))>;
  Candidate<V> cand;
  size_t offset = 0;
  c.for_each_chunk([&](const typename T::Array& a) {
    const arrow::Bitmap* validity = a.validity();
    const bool nulls = validity != nullptr && validity->unset_bits() != 0;
    for (size_t i = 0; i < a.len(); ++i) {
      if (nulls && !validity->get_bit_unchecked(i)) continue;
      cand.template offer<kMax>(offset + i, read(a, i));
    }
    // Advances by the full chunk length, nulls included, so that positions stay rows of the whole
    // column.
    offset += a.len();
  });
  if (!cand.set) return std::nullopt;
  return cand.pos;
}

// The first row of a flagged column holding the value of row `row` (a binary search).
template <ColumnTag T>
size_t first_equal_row(const ChunkedColumn<T>& c, size_t row, Sortedness sorted) {
  return chunked_search_sorted_value(c, std::optional(c.raw_value(row)), SearchSide::Left,
                                     sorted == Sortedness::Descending);
}

// Sorted columns take the shortcut; otherwise each chunk contributes to one shared candidate. For
// the maximum of chunks [2, 5] and [5, 1], the first offers row 1 and the second row 2 with an
// equal value, so row 1 remains.
template <bool kMax, NumericTag T>
std::optional<uint64_t> numeric_arg(const ChunkedColumn<T>& c) {
  using N = typename T::Native;
  if (c.null_count() == c.len()) return std::nullopt;
  const Sortedness sorted = c.is_sorted_flag();
  if (sorted != Sortedness::Not) {
    std::optional<size_t> row;
    // A float maximum uses a separate search instead of simply taking an end, because the check
    // below may only see a NaN when the column has no number at all.
    if constexpr (kMax && std::is_floating_point_v<N>) {
      row = reduce_detail::float_sorted_arg_max(c);
    } else {
      // The wanted value lies at the end for an ascending maximum or a descending minimum, and at
      // the start in the other two cases. In ascending [1, 3, 3] the maximum is first found at row
      // 2, and first_equal_row moves it to row 1.
      const bool take_last = (sorted == Sortedness::Ascending) == kMax;
      row = take_last ? c.last_non_null() : std::optional<size_t>(reduce_detail::sorted_first_non_null(c));
    }
    // A NaN end of a sorted column means every value is NaN: the first one answers.
    if (row && is_nan_value(c.raw_value(*row))) return reduce_detail::sorted_first_non_null(c);
    // Ties go to the first row: the end found may be the last of a run of equal values.
    if (row) row = first_equal_row(c, *row, sorted);
    return row;
  }
  Candidate<N> cand;
  size_t offset = 0;
  c.for_each_chunk([&](const typename T::Array& a) {
    const size_t n = a.len();
    if (n == 0) return;
    const arrow::Bitmap* validity = a.validity();
    // A chunk without nulls can be reduced as a plain slice; otherwise validity is tested per row,
    // since the value stored under a null must not compete.
    if (validity == nullptr || validity->unset_bits() == 0) {
      const auto [p, v] = slice_arg_extreme<kMax>(a.values_span().data(), n);
      cand.template offer<kMax>(offset + p, v);
    } else {
      const N* x = a.values_span().data();
      for (size_t i = 0; i < n; ++i) {
        if (validity->get_bit_unchecked(i)) cand.template offer<kMax>(offset + i, x[i]);
      }
    }
    offset += n;
  });
  if (!cand.set) return std::nullopt;
  return cand.pos;
}

// Any row with the wanted value is already the extreme, so the scan stops at the first one. For
// the maximum, [null, false, true] gives row 2, while [null, false, false] falls back to row 1.
template <bool kMax>
std::optional<uint64_t> boolean_arg(const BooleanColumn& c) {
  if (c.null_count() == c.len()) return std::nullopt;
  // The first valid row holding the wanted value, else the first valid row.
  std::optional<uint64_t> first_valid;
  size_t offset = 0;
  std::optional<uint64_t> found;
  for (size_t k = 0; k < c.n_chunks() && !found; ++k) {
    const arrow::BooleanArray& a = c.chunk(k);
    const arrow::Bitmap* validity = a.validity();
    for (size_t i = 0; i < a.len(); ++i) {
      if (validity != nullptr && !validity->get_bit_unchecked(i)) continue;
      if (a.value_unchecked(i) == kMax) {
        found = offset + i;
        break;
      }
      if (!first_valid) first_valid = offset + i;
    }
    offset += a.len();
  }
  return found ? found : first_valid;
}

template <bool kMax>
std::optional<uint64_t> string_arg(const StringColumn& c) {
  if (c.null_count() == c.len()) return std::nullopt;
  const Sortedness sorted = c.is_sorted_flag();
  if (sorted != Sortedness::Not) {
    const bool take_last = (sorted == Sortedness::Ascending) == kMax;
    // Dereferencing is valid because the all-null and empty cases returned above.
    if (take_last) return first_equal_row(c, *c.last_non_null(), sorted);
    // In a sorted column the nulls sit together at one end. If row 0 is null they lead, and the
    // first value follows them: two leading nulls give row 2. That row already starts its run of
    // equals, so no search is needed.
    return c.null_count() == 0 || c.get(0).has_value() ? 0 : c.null_count();
  }
  return scan_rows<kMax>(c, [](const arrow::Utf8ViewArray& a, size_t i) { return std::string_view(a.value_unchecked(i)); });
}

// Codes are compared directly only under physical order; otherwise the category texts decide, and
// the sorted flag is not consulted. A code for which the map has no text is skipped, so the result
// can be empty even when valid rows exist.
template <bool kMax>
std::optional<uint64_t> categorical_arg(const CategoricalColumn& c) {
  if (c.null_count() == c.len()) return std::nullopt;
  if (categorical_order(c) == CategoryOrder::Physical) return numeric_arg<kMax>(c.codes);
  const CategoryMap& map = *categorical_map(c);
  Candidate<std::string_view> cand;
  size_t offset = 0;
  c.codes.for_each_chunk([&](const arrow::PrimitiveArray<uint32_t>& a) {
    const arrow::Bitmap* validity = a.validity();
    for (size_t i = 0; i < a.len(); ++i) {
      if (validity != nullptr && !validity->get_bit_unchecked(i)) continue;
      const std::optional<std::string_view> text = map.get_optional(a.value_unchecked(i));
      if (text) cand.template offer<kMax>(offset + i, *text);
    }
    offset += a.len();
  });
  if (!cand.set) return std::nullopt;
  return cand.pos;
}

template <bool kMax>
std::optional<uint64_t> arg_extreme(const Series& s) {
  const DataType& dtype = s.dtype();
  switch (dtype.tag()) {
    case DTag::Boolean:
      return boolean_arg<kMax>(downcast_series<BooleanType>(s));
    case DTag::String:
      return string_arg<kMax>(downcast_series<StringType>(s));
    case DTag::Categorical: {
      auto cat = series_as_categorical(s);
      if (!cat) panic("implementation error");
      return categorical_arg<kMax>(**cat);
    }
    // Temporal values order like their underlying integers, so the call recurses once on the
    // physical Series and lands in the numeric branch. Row positions are the same in both.
    case DTag::Date:
    case DTag::Datetime:
    case DTag::Duration:
    case DTag::Time: {
      const Series phys = series_to_physical(s);
      return arg_extreme<kMax>(phys);
    }
    default:
      break;
  }
  return visit_numeric(
      dtype,
      [&]<class T>(std::type_identity<T>) -> std::optional<uint64_t> {
        // The check must be made at compile time: the visitor is instantiated for each numeric
        // tag, and downcast_series<T> should be formed only for tags satisfying IsSeriesTag.
        if constexpr (IsSeriesTag<T>::value) {
          return numeric_arg<kMax>(downcast_series<T>(s));
        } else {
          return std::nullopt;
        }
      },
      [] { return std::optional<uint64_t>(); });
}

}  // namespace

std::optional<uint64_t> arg_min(const Series& s) { return arg_extreme<false>(s); }
std::optional<uint64_t> arg_max(const Series& s) { return arg_extreme<true>(s); }

}  // namespace vexil
