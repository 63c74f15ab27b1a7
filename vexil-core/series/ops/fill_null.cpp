/// Null filling of a Series: the shortcuts, the gather fills of Forward and Backward, and the typed
/// bodies (value scans, fills with one value) over the physical column.
#include "vexil-core/series/ops/fill_null.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/chunks.h"
#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-arrow/vec/collect_rev.h"
#include "vexil-compute/set/set.h"
#include "vexil-core/chunked_array/ops/aggregate/reduce.h"
#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-core/chunked_array/ops/set.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/ops/cast.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

using K = NullFillStrategy::Kind;

std::string_view strategy_name(K kind) {
  switch (kind) {
    case K::Backward:
      return "Backward";
    case K::Forward:
      return "Forward";
    case K::Mean:
      return "Mean";
    case K::Min:
      return "Min";
    case K::Max:
      return "Max";
    case K::Zero:
      return "Zero";
    case K::One:
      return "One";
    case K::MaxBound:
      return "MaxBound";
    case K::MinBound:
      return "MinBound";
  }
  return "?";
}

[[nodiscard]] EngineError no_fill_value() {
  return EngineError::compute("could not determine the fill value");
}

// Validity bits in row order of a whole column (rechunked when it has several chunks).
arrow::Bitmap row_validity(const Series& one_chunk) {
  // After the rechunk the first chunk covers every row, so its value bits serve as the validity of
  // the whole column.
  BooleanColumn valid = one_chunk.is_not_null().rechunk();
  return static_cast<const arrow::BooleanArray&>(*valid.chunks()[0]).values();
}

// Forward and Backward by gathering: every output row names the row it takes; a null row that
// names itself, or a null row, stays null. Within each run of nulls at most `limit` rows are
// filled, those nearest the value.
Series gather_fill(const Series& s, bool forward, std::optional<uint32_t> limit) {
  // Walks the rows in fill direction and builds a list of source rows, then gathers once, which
  // works for any type. Forward with limit 1 over [null, 5, null, null] gives the indices 0, 1, 1,
  // 3 and so [null, 5, 5, null]. The column must not be empty, since `n - 1` would wrap;
  // `series_fill_null` returns earlier in that case.
  const Series one = s.rechunk();
  const arrow::Bitmap valid = row_validity(one);
  const size_t n = one.len();
  // Starts at the first row walked. If that row is null, the nulls before the first value point to
  // a null row and stay null.
  uint32_t last = forward ? 0 : uint32_t(n - 1);
  uint32_t run = 0;
  size_t k = 0;
  // Keeps its state between calls, so it must be called exactly `n` times, once per row in walking
  // order.
  auto step = [&]() -> uint32_t {
    const uint32_t i = uint32_t(forward ? k : n - 1 - k);
    ++k;
    if (valid.get_bit_unchecked(i)) {
      last = i;
      run = 0;
      return i;
    }
    if (!limit || run < *limit) {
      ++run;
      return last;
    }
    // Past the limit the row names itself; `last` is kept, and only the next valid row resets
    // `run`.
    return i;
  };
  arrow::Vec<uint32_t> idx;
  if (forward) {
    idx = arrow::Vec<uint32_t>::with_capacity(n);
    for (size_t r = 0; r < n; ++r) idx.push_back_unchecked(step());
  } else {
    // The rows are produced from last to first, and this puts the first one produced at the end,
    // so the indices come out in row order.
    idx = arrow::collect_reversed<uint32_t>(n, step);
  }
  return one.gather_by_slice_unchecked(idx.span());
}

// For integers the fraction is cut off toward zero: 2.7 becomes 2 and -2.7 becomes -2.
template <class N>
N mean_to_native(double mean) {
  if constexpr (std::is_floating_point_v<N>) {
    return N(mean);
  } else {
    // The true mean lies in range; a mean that rounds past a bound takes that bound.
    constexpr double hi = std::ldexp(1.0, std::numeric_limits<N>::digits);
    // `hi` is one above the largest value and exact as a power of two. For Int64, a mean near the
    // maximum can round up to 2^63, and converting that double would be undefined, hence the test
    // with `>=`.
    const double lo = std::is_signed_v<N> ? -hi : 0.0;
    if (mean >= hi) return std::numeric_limits<N>::max();
    if (mean < lo) return std::numeric_limits<N>::min();
    return N(mean);
  }
}

// Wraps scanned values into a one-chunk column. The first `lead` and last `trail` rows had no
// value to take; their slots hold mere filler, which the validity bitmap hides. When both are 0 no
// bitmap is made, because every null was filled.
template <NumericTag T>
ChunkedColumn<T> scan_result(const ChunkedColumn<T>& col, arrow::Vec<typename T::Native> values,
                             size_t lead, size_t trail) {
  using N = typename T::Native;
  const size_t n = col.len();
  std::optional<arrow::Bitmap> validity;
  if (lead + trail != 0) {
    std::vector<bool> bits(n, true);
    std::fill(bits.begin(), bits.begin() + long(lead), false);
    std::fill(bits.end() - long(trail), bits.end(), false);
    validity = arrow::bitmap_from_bools(bits);
  }
  ChunkVec chunks;
  chunks.push_back(
      std::make_unique<arrow::PrimitiveArray<N>>(arrow::PrimitiveArray<N>::new_unchecked(
          col.chunks()[0]->dtype(), std::move(values), std::move(validity))));
  return ChunkedColumn<T>::from_name_chunks_dtype(col.name_str(), std::move(chunks), col.dtype());
}

// Forward without a limit: words of valid rows are block copies, words of nulls repeat the last
// value seen, mixed words carry it row by row without a branch.
template <NumericTag T>
ChunkedColumn<T> forward_scan(const ChunkedColumn<T>& col) {
  using N = typename T::Native;
  // Values are written through the raw pointer into reserved space, and the length is set only
  // after all chunks are done, so the chunks together must fill exactly `col.len()` slots.
  arrow::Vec<N> out = arrow::Vec<N>::with_capacity(col.len());
  N* dst = out.data();
  size_t at = 0;
  // Lives outside the chunk loop, so nulls at the start of a chunk take the last value of an
  // earlier one.
  N last = N(0);
  col.for_each_chunk([&](const arrow::PrimitiveArray<N>& chunk) {
    std::span<const N> v = chunk.values_span();
    const size_t n = v.size();
    // An empty chunk has no last element, and `v.back()` below needs one.
    if (n == 0) return;
    if (!chunk.optional_validity()) {
      std::memcpy(dst + at, v.data(), n * sizeof(N));
      at += n;
      last = v.back();
      return;
    }
    // Bit j of `w` is the validity of row `base + j`. With four rows [3, ?, 7, ?] and the bits of
    // rows 0 and 2 set, the output is 3, 3, 7, 7.
    auto word = [&](uint64_t w, size_t base, size_t count) {
      const N* in = v.data() + base;
      N* o = dst + at + base;
      // Compares with a mask of `count` bits, so a short final word with all its rows valid is
      // block-copied too.
      if (w == arrow::low_mask(count)) {
        std::memcpy(o, in, count * sizeof(N));
        last = in[count - 1];
      } else if (w == 0) {
        std::fill(o, o + count, last);
      } else {
        for (size_t j = 0; j < count; ++j) {
          last = ((w >> j) & 1) ? in[j] : last;
          o[j] = last;
        }
      }
    };
    arrow::BitChunks words = chunk.optional_validity()->chunks();
    size_t base = 0;
    for (uint64_t k = words.chunks_left(); k > 0; --k, base += 64)
      word(words.next_unchecked(), base, 64);
    // The rows after the last full word: a chunk of 100 rows has one word of 64 and a remainder of
    // 36.
    if (base < n) word(words.remainder_masked(), base, n - base);
    at += n;
  });
  out.set_len(at);
  // The leading nulls were filled with the initial 0 and must be marked null again; without any
  // value that is the whole column.
  return scan_result(col, std::move(out), col.first_non_null().value_or(col.len()), 0);
}

// Backward without a limit: walked from the back, each null taking the next value below it.
template <NumericTag T>
ChunkedColumn<T> backward_scan(const ChunkedColumn<T>& col) {
  using N = typename T::Native;
  const size_t n = col.len();
  N next = N(0);
  size_t c = col.chunks().size();
  size_t i = 0;
  const arrow::PrimitiveArray<N>* chunk = nullptr;
  arrow::Vec<N> out = arrow::collect_reversed<N>(n, [&]() {
    // A loop, not a single test, because empty chunks must be stepped over. Exactly `n` calls are
    // made, so `c` does not run below 0.
    while (i == 0) {
      chunk = &static_cast<const arrow::PrimitiveArray<N>&>(*col.chunks()[--c]);
      i = chunk->len();
    }
    --i;
    const arrow::Bitmap* valid = chunk->validity();
    // A null row leaves `next` as it was, so it takes the value of the nearest valid row after it,
    // also across chunk borders.
    if (valid == nullptr || valid->get_bit_unchecked(i)) next = chunk->value_unchecked(i);
    return next;
  });
  const std::optional<size_t> last = col.last_non_null();
  // Counts the nulls after the last value: with 5 rows and the last value in row 2, 5 - 1 - 2 = 2
  // rows stay null.
  return scan_result(col, std::move(out), 0, last ? n - 1 - *last : n);
}

// Forward and Backward copy neighbouring values by a scan; every other strategy first settles on
// one value and then writes it into all null slots.
template <NumericTag T>
Result<ChunkedColumn<T>> fill_null_numeric(const ChunkedColumn<T>& col,
                                           const NullFillStrategy& st) {
  using N = typename T::Native;
  N value{};
  switch (st.kind) {
    case K::Forward:
    case K::Backward:
      // The scans ignore limits, so `series_fill_null` must send limited fills to `gather_fill`.
      if (st.limit) panic("a limited fill reached the value scan");
      return st.kind == K::Forward ? forward_scan(col) : backward_scan(col);
    case K::Mean: {
      const std::optional<double> mean = chunked_mean(col);
      if (!mean) return no_fill_value();
      value = mean_to_native<N>(*mean);
      break;
    }
    case K::Min:
    case K::Max: {
      const std::optional<N> v = st.kind == K::Min ? chunked_min(col) : chunked_max(col);
      if (!v) return no_fill_value();
      value = *v;
      break;
    }
    case K::Zero:
      value = N(0);
      break;
    case K::One:
      value = N(1);
      break;
    case K::MaxBound:
      value = std::numeric_limits<N>::max();
      break;
    case K::MinBound:
      // For floating-point types `min()` is the smallest positive normal number; `lowest()` is the
      // most negative finite one, and for integers the two agree.
      value = std::numeric_limits<N>::lowest();
      break;
  }
  return ChunkedColumn<T>::from_name_chunks_dtype(
      col.name_str(),
      fold_chunks(
          col,
          [&](const arrow::PrimitiveArray<N>& a) { return compute::set_at_nulls<N>(a, value); }),
      col.dtype());
}

// The number of valid true rows.
size_t count_valid_true(const BooleanColumn& col) {
  size_t n = 0;
  col.for_each_chunk([&](const arrow::BooleanArray& a) {
    // The value bit under a null row may be set, so it is masked with the validity before
    // counting.
    n += a.optional_validity() ? arrow::bitmap_and(a.values(), *a.optional_validity()).set_bits()
                               : a.values().set_bits();
  });
  return n;
}

Result<Series> fill_null_boolean(const Series& s, const BooleanColumn& col,
                                 const NullFillStrategy& st) {
  bool value = false;
  switch (st.kind) {
    case K::Forward:
    case K::Backward:
      panic("a Boolean fill by value scan was asked for");
    case K::Mean:
      return EngineError::invalid_operation("`mean` operation not supported for dtype `Boolean`");
    case K::Min:
    case K::Max: {
      // Without this test an all-null column would give a Min of true, as no valid false is found.
      if (col.null_count() == col.len()) return no_fill_value();
      const size_t trues = count_valid_true(col);
      // Min is true only when no valid row is false, that is when trues and nulls make up all
      // rows: [true, null, true] gives 2 + 1 = 3. Max is true as soon as one valid row is.
      value = st.kind == K::Min ? trues + col.null_count() == col.len() : trues > 0;
      break;
    }
    case K::Zero:
    case K::MinBound:
      value = false;
      break;
    case K::One:
    case K::MaxBound:
      value = true;
      break;
  }
  VEXIL_ASSIGN_OR_RETURN(BooleanColumn out, set_where_mask(col, s.is_null(), value));
  return wrap_column_as_series(std::move(out));
}

// Also serves String columns, which `typed_fill` passes through as Binary, so strategies rejected
// here are rejected for text too.
Result<Series> fill_null_binary(const Series& s, const BinaryColumn& col,
                                const NullFillStrategy& st) {
  using V = BinaryType::Value;
  std::optional<V> value;
  switch (st.kind) {
    case K::Forward:
    case K::Backward:
      panic("a Binary fill by value scan was asked for");
    case K::Min:
    case K::Max: {
      const bool want_min = st.kind == K::Min;
      for (const std::optional<V>& v : col.to_options()) {
        if (!v) continue;
        if (!value) {
          value = v;
          continue;
        }
        // Compares element by element, and a value that is a prefix of another counts as the
        // smaller: "ab" comes before "abc".
        const bool less =
            std::lexicographical_compare(v->begin(), v->end(), value->begin(), value->end());
        const bool greater =
            std::lexicographical_compare(value->begin(), value->end(), v->begin(), v->end());
        if (want_min ? less : greater) value = v;
      }
      if (!value) return no_fill_value();
      break;
    }
    case K::Zero:
      // This is a present but empty value, unlike the unset optional, so the nulls become empty
      // strings of bytes.
      value = V();
      break;
    default:
      return EngineError::invalid_operation("fill-null strategy {} is not supported",
                                            strategy_name(st.kind));
  }
  VEXIL_ASSIGN_OR_RETURN(BinaryColumn out, set_where_mask(col, s.is_null(), value));
  return wrap_column_as_series(std::move(out));
}

// Limits the type visit to numeric tags that a Series can hold, so the numeric body is
// instantiated for no others.
template <class T>
struct SeriesNumericPred : std::bool_constant<NumericTag<T> && IsSeriesTag<T>::value> {};

// Used both to choose between scan and gather and to enter the numeric body, so the two decisions
// agree. Unresolved integer and float literals count as numeric.
bool numeric_physical(const DataType& p) {
  return p.is_numeric() || p.is_unknown_of(UnknownTag::Int) || p.is_unknown_of(UnknownTag::Float);
}

Result<Series> typed_fill(const Series& s, const NullFillStrategy& st) {
  const DataType logical = s.dtype();
  const DataType phys = physical_dtype(logical);
  if (phys.tag() == DTag::String) {
    // Text is filled as bytes and cast back unvalidated. This holds because the filler is either a
    // value from the column or empty, so the result is still valid UTF-8.
    VEXIL_ASSIGN_OR_RETURN(Series bin, series_cast_unchecked(s, DataType::binary()));
    VEXIL_ASSIGN_OR_RETURN(Series filled, series_fill_null(bin, st));
    return series_cast_unchecked(filled, DataType::string());
  }
  // The fill works on the stored integers and the logical type is put back at the end. One
  // therefore means one tick: in a Duration of milliseconds it fills 1 ms.
  const Series p = series_to_physical(s);
  Result<Series> out = [&]() -> Result<Series> {
    if (phys.tag() == DTag::Boolean)
      return fill_null_boolean(p, downcast_series<BooleanType>(p), st);
    if (phys.tag() == DTag::Binary) return fill_null_binary(p, downcast_series<BinaryType>(p), st);
    if (numeric_physical(phys)) {
      return visit_tags_where<SeriesNumericPred>(
          phys,
          [&]<class T>(std::type_identity<T>) -> Result<Series> {
            VEXIL_ASSIGN_OR_RETURN(ChunkedColumn<T> col,
                                   fill_null_numeric(downcast_series<T>(p), st));
            return wrap_column_as_series(std::move(col));
          },
          [&]() -> Result<Series> {
            panic(fmt::format("not implemented for dtype {}", phys.debug()));
          });
    }
    return EngineError::invalid_operation("fill null strategy not yet supported for dtype: {}",
                                          phys);
  }();
  if (!out) return out;
  return series_from_physical(*out, logical);
}

}  // namespace

Result<Series> series_fill_null(const Series& s, const NullFillStrategy& strategy) {
  const size_t n = s.null_count();
  // Leaving here when there are no nulls also covers the empty column, so the code below can count
  // on at least one row.
  if (n == 0) return s;
  // Only a constant can fill a column that has no value to copy or reduce.
  if (n == s.len() && strategy.kind != K::Zero && strategy.kind != K::One) return s;
  const bool directional = strategy.kind == K::Forward || strategy.kind == K::Backward;
  // Only unlimited fills of numeric storage go to the scans. Boolean, Binary and String columns
  // are gathered, which is why their typed bodies treat Forward and Backward as a broken
  // precondition.
  if (directional && (strategy.limit || !numeric_physical(physical_dtype(s.dtype())))) {
    return gather_fill(s, strategy.kind == K::Forward, strategy.limit);
  }
  return typed_fill(s, strategy);
}

}  // namespace vexil
