/// The accumulator families: first/last by chunk order, counts, wrapping sums, means, NaN-aware
/// extremes and all-null.
#include "vexil-pipe/executors/sinks/group_by/aggregates/accumulator.h"

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::pipe {

namespace {

// Calls f(group, value) for every non-null row of a numeric Series of tag T, in row order.
template <class T, class F>
void for_each_valid(const Series& s, std::span<const uint32_t> groups, F&& f) {
  // `groups` is indexed by the row in the whole Series, whereas values are read by their position
  // inside a chunk, so `row` holds the start of the current chunk. With chunks of 3 and 2 rows, j
  // = 1 in the second reads groups[4]. The Series must already have type T and `groups` an entry
  // per row.
  const ChunkedColumn<T>& col = downcast_series<T>(s);
  size_t row = 0;
  for (size_t c = 0; c < col.n_chunks(); ++c) {
    const auto& arr = col.chunk(c);
    const size_t n = arr.len();
    // Testing for nulls once per chunk spares the null-free case a validity check on each row.
    if (!arr.has_nulls()) {
      for (size_t j = 0; j < n; ++j) f(groups[row + j], arr.value_unchecked(j));
    } else {
      for (size_t j = 0; j < n; ++j)
        if (arr.is_valid(j)) f(groups[row + j], arr.value_unchecked(j));
    }
    row += n;
  }
}

// Calls f(row, value) for nulls as well, passing an empty optional. It hands over the row instead
// of the group so that a caller can match the value with the same row of a second state column.
template <class T, class F>
void for_each_option(const Series& s, F&& f) {
  const ChunkedColumn<T>& col = downcast_series<T>(s);
  size_t row = 0;
  for (size_t c = 0; c < col.n_chunks(); ++c) {
    const auto& arr = col.chunk(c);
    for (size_t j = 0; j < arr.len(); ++j, ++row) {
      f(row, arr.is_valid(j) ? std::optional(arr.value_unchecked(j)) : std::nullopt);
    }
  }
}

// The entries of `groups` (all of `v` when null), in that order.
template <typename V>
std::vector<V> pick(const std::vector<V>& v, const std::vector<uint32_t>* groups) {
  if (groups == nullptr) return v;
  std::vector<V> out;
  out.reserve(groups->size());
  for (uint32_t g : *groups) out.push_back(v[g]);
  return out;
}

// An empty optional becomes a null in the column, which is how "no value seen" reaches partial
// states and results.
template <class T>
Series column_of(NameStr name, const std::vector<std::optional<typename T::Native>>& v) {
  return wrap_column_as_series(ChunkedColumn<T>::from_options(std::move(name), v));
}

template <class N>
N wrapping_add(N a, N b) {
  // Signed overflow is undefined in C++, so integers are added as unsigned and converted back: for
  // Int32, 2147483647 + 1 gives -2147483648.
  if constexpr (std::is_integral_v<N>) {
    using U = std::make_unsigned_t<N>;
    return static_cast<N>(static_cast<U>(a) + static_cast<U>(b));
  } else {
    return a + b;
  }
}

// The absorb methods that check their input return this before changing a group, so a refused
// state leaves the accumulator as it was.
Status state_mismatch() { return EngineError::compute("streaming group-by: partial state of another shape"); }

// ---- Sums ----------------------------------------------------------------------------------------

// K is the accumulating tag; inputs are cast to it first (Boolean to UInt32, small integers to Int64).
template <class K>
class SumAccumulator final : public GroupAccumulator {
  using N = typename K::Native;

 public:
  GroupAccumulatorPtr empty_copy() const override { return std::make_unique<SumAccumulator>(); }
  AccumulatorKind kind() const override { return AccumulatorKind::Sum; }
  // New groups start empty, not at 0, to tell "no values yet" from a real sum of 0. Group numbers
  // are used as indexes without a check, so this must have covered them before update or absorb
  // runs; a smaller n would drop groups.
  void grow(size_t n) override { sums_.resize(n); }
  size_t len() const override { return sums_.size(); }
  Status update(const Series* values, std::span<const uint32_t> groups, uint32_t) override {
    // Adding in the accumulating type gives small integers room: Int8 values 100 and 100 sum to
    // 200 in Int64, which Int8 could not hold.
    VEXIL_ASSIGN_OR_RETURN(Series v, series_cast_non_strict(*values, K::dtype()));
    for_each_valid<K>(v, groups, [&](uint32_t g, N x) { add(g, x); });
    return {};
  }
  // Groups without values are exported as null, not as the 0 that finish reports. The receiving
  // absorb skips them, so its own sum stays untouched, including the sign of a float zero.
  std::vector<Series> state_columns(std::string_view prefix, const std::vector<uint32_t>* groups) const override {
    return {column_of<K>(NameStr(prefix), pick(sums_, groups))};
  }
  size_t state_width() const override { return 1; }
  Status absorb(std::span<const Series> state, std::span<const uint32_t> groups) override {
    // The state must already have the accumulating type, since it is read without another cast.
    if (state.size() != 1 || !state[0].dtype().is(K::kTag)) return state_mismatch();
    for_each_valid<K>(state[0], groups, [&](uint32_t g, N x) { add(g, x); });
    return {};
  }
  Series finish(NameStr name) const override {
    // A group without values sums to 0; a float sum starts from its first value (so -0.0 stays).
    std::vector<std::optional<N>> out(sums_.size());
    for (size_t i = 0; i < sums_.size(); ++i) out[i] = sums_[i].value_or(N{});
    return column_of<K>(std::move(name), out);
  }
  DataType result_dtype() const override { return K::dtype(); }

 private:
  void add(uint32_t g, N x) {
    auto& s = sums_[g];
    s = s ? wrapping_add(*s, x) : x;
  }
  std::vector<std::optional<N>> sums_;
};

// ---- Means ---------------------------------------------------------------------------------------

template <class F>
class MeanAccumulator final : public GroupAccumulator {
  using N = typename F::Native;

 public:
  GroupAccumulatorPtr empty_copy() const override { return std::make_unique<MeanAccumulator>(); }
  AccumulatorKind kind() const override { return AccumulatorKind::Mean; }
  // Sums and counts share the group index and must grow together. A group has a sum exactly when
  // it has received a non-null value, and its count is the number of such values.
  void grow(size_t n) override {
    sums_.resize(n);
    counts_.resize(n);
  }
  size_t len() const override { return sums_.size(); }
  Status update(const Series* values, std::span<const uint32_t> groups, uint32_t) override {
    VEXIL_ASSIGN_OR_RETURN(Series v, series_cast_non_strict(*values, F::dtype()));
    // Nulls reach neither the sum nor the count: 2, null, 4 gives sum 6, count 2 and mean 3.
    for_each_valid<F>(v, groups, [&](uint32_t g, N x) {
      auto& s = sums_[g];
      s = s ? *s + x : x;
      ++counts_[g];
    });
    return {};
  }
  std::vector<Series> state_columns(std::string_view prefix, const std::vector<uint32_t>* groups) const override {
    const auto picked = pick(counts_, groups);
    std::vector<std::optional<uint32_t>> counts(picked.begin(), picked.end());
    // The sum and the count travel separately, as "x" and "x_n" for the prefix "x"; absorb expects
    // them in this order.
    return {column_of<F>(NameStr(prefix), pick(sums_, groups)),
            column_of<UInt32Type>(NameStr(std::string(prefix) + "_n"), counts)};
  }
  size_t state_width() const override { return 2; }
  // Merging adds sums and counts and leaves the division to finish. Partial states of sum 6 over 3
  // values and sum 10 over 1 give 16 / 4 = 4, while averaging the partial means 2 and 10 would
  // give 6.
  Status absorb(std::span<const Series> state, std::span<const uint32_t> groups) override {
    if (state.size() != 2 || !state[0].dtype().is(F::kTag) || !state[1].dtype().is(DTag::UInt32)) {
      return state_mismatch();
    }
    // Counts are buffered by row first, so that the pass over the sums can find the count
    // belonging to the same row.
    std::vector<uint32_t> counts(groups.size());
    for_each_option<UInt32Type>(state[1], [&](size_t row, std::optional<uint32_t> c) { counts[row] = c.value_or(0); });
    for_each_option<F>(state[0], [&](size_t row, std::optional<N> x) {
      // A null sum marks a group that had no values in the partial state, so it has no count to
      // add either.
      if (!x) return;
      auto& s = sums_[groups[row]];
      s = s ? *s + *x : *x;
      counts_[groups[row]] += counts[row];
    });
    return {};
  }
  Series finish(NameStr name) const override {
    std::vector<std::optional<N>> out(sums_.size());
    // Groups without a sum stay null, which also avoids dividing by a count of 0.
    for (size_t i = 0; i < sums_.size(); ++i)
      if (sums_[i]) out[i] = *sums_[i] / static_cast<N>(counts_[i]);
    return column_of<F>(std::move(name), out);
  }
  DataType result_dtype() const override { return F::dtype(); }

 private:
  std::vector<std::optional<N>> sums_;
  std::vector<uint32_t> counts_;
};

// ---- Extremes ------------------------------------------------------------------------------------

// NaN never replaces a number and a number always replaces NaN: the result is NaN only when every
// value of the group is NaN. Of equal values the one latest in source order wins, as in the in-memory
// group-by; for floats that decides between -0.0 and +0.0, so they keep the chunk of the value held.
template <class T, bool kMin>
class MinMaxAccumulator final : public GroupAccumulator {
  using N = typename T::Native;
  // Equal integers are indistinguishable, so only floats need the chunk number to settle ties. For
  // other types `chunks_` stays empty and the state has one column instead of two.
  static constexpr bool kFloat = std::is_floating_point_v<N>;

 public:
  GroupAccumulatorPtr empty_copy() const override { return std::make_unique<MinMaxAccumulator>(); }
  AccumulatorKind kind() const override { return kMin ? AccumulatorKind::Min : AccumulatorKind::Max; }
  void grow(size_t n) override {
    values_.resize(n);
    if constexpr (kFloat) chunks_.resize(n);
  }
  size_t len() const override { return values_.size(); }
  Status update(const Series* values, std::span<const uint32_t> groups, uint32_t chunk_no) override {
    // Unlike sums and means, there is no cast here: the values must already have type T, and the
    // result keeps that type.
    for_each_valid<T>(*values, groups, [&](uint32_t g, N x) { fold(g, x, chunk_no); });
    return {};
  }
  std::vector<Series> state_columns(std::string_view prefix, const std::vector<uint32_t>* groups) const override {
    std::vector<Series> out{column_of<T>(NameStr(prefix), pick(values_, groups))};
    // A group without a value exports a null value beside a meaningless chunk number; absorb looks
    // at the value first and ignores the pair.
    if constexpr (kFloat) {
      const auto picked = pick(chunks_, groups);
      std::vector<std::optional<uint32_t>> chunks(picked.begin(), picked.end());
      out.push_back(column_of<UInt32Type>(NameStr(std::string(prefix) + "_chunk"), chunks));
    }
    return out;
  }
  size_t state_width() const override { return kFloat ? 2 : 1; }
  Status absorb(std::span<const Series> state, std::span<const uint32_t> groups) override {
    if (state.size() != state_width() || !state[0].dtype().is(T::kTag)) return state_mismatch();
    // The chunk numbers are replayed through fold, so a tie between partial states is settled by
    // source position and not by the order in which the states are merged.
    if constexpr (kFloat) {
      std::vector<uint32_t> chunks(groups.size());
      for_each_option<UInt32Type>(state[1], [&](size_t row, std::optional<uint32_t> c) { chunks[row] = c.value_or(0); });
      for_each_option<T>(state[0], [&](size_t row, std::optional<N> x) {
        if (x) fold(groups[row], *x, chunks[row]);
      });
    } else {
      // The 0 is only a filler, as fold ignores the chunk number for non-floats.
      for_each_valid<T>(state[0], groups, [&](uint32_t g, N x) { fold(g, x, 0); });
    }
    return {};
  }
  Series finish(NameStr name) const override { return column_of<T>(std::move(name), values_); }
  DataType result_dtype() const override { return T::dtype(); }

 private:
  void fold(uint32_t g, N x, uint32_t chunk) {
    auto& v = values_[g];
    // The first non-null value is taken whatever it is, even NaN; later numbers can still replace
    // it.
    if (!v) {
      v = x;
      if constexpr (kFloat) chunks_[g] = chunk;
      return;
    }
    if constexpr (kFloat) {
      // This must come before the test below, whose last condition would otherwise let a NaN from
      // the same or a later chunk replace a number.
      if (std::isnan(x) && !std::isnan(*v)) return;
      // For a minimum holding -0.0 from chunk 2, a +0.0 from chunk 1 is equal but earlier and is
      // ignored, while one from chunk 3 replaces it. A strictly smaller number wins from whatever
      // chunk it comes.
      const bool take = std::isnan(*v) || (kMin ? x < *v : x > *v) || (x == *v && chunk >= chunks_[g]) ||
                        (std::isnan(x) && chunk >= chunks_[g]);
      if (take) {
        v = x;
        // The chunk number moves with the value, even backwards: after 5 from chunk 4, a minimum
        // of 3 from chunk 1 stores chunk 1, and later ties compare against that.
        chunks_[g] = chunk;
      }
    } else {
      if (kMin ? x < *v : x > *v) v = x;
    }
  }
  std::vector<std::optional<N>> values_;
  std::vector<uint32_t> chunks_;
};

// ---- Counts --------------------------------------------------------------------------------------

template <bool kRows>
class CountAccumulator final : public GroupAccumulator {
 public:
  GroupAccumulatorPtr empty_copy() const override { return std::make_unique<CountAccumulator>(); }
  AccumulatorKind kind() const override { return kRows ? AccumulatorKind::CountRows : AccumulatorKind::CountValid; }
  void grow(size_t n) override { counts_.resize(n); }
  size_t len() const override { return counts_.size(); }
  Status update(const Series* values, std::span<const uint32_t> groups, uint32_t) override {
    // Row counts need only the group list, so `values` may be null. A group with rows 7, null, 9
    // counts 3 rows but 2 valid values; without nulls the two counts agree and share this loop.
    if (kRows || values == nullptr || !values->has_nulls()) {
      for (uint32_t g : groups) ++counts_[g];
      return {};
    }
    // The validity mask can itself have several chunks, so `row` runs on across them to stay
    // aligned with `groups`.
    const BooleanColumn valid = values->is_not_null();
    size_t row = 0;
    for (size_t c = 0; c < valid.n_chunks(); ++c) {
      const auto& arr = valid.chunk(c);
      for (size_t j = 0; j < arr.len(); ++j, ++row)
        if (arr.value(j)) ++counts_[groups[row]];
    }
    return {};
  }
  std::vector<Series> state_columns(std::string_view prefix, const std::vector<uint32_t>* groups) const override {
    const auto picked = pick(counts_, groups);
    std::vector<std::optional<uint32_t>> v(picked.begin(), picked.end());
    return {column_of<UInt32Type>(NameStr(prefix), v)};
  }
  size_t state_width() const override { return 1; }
  Status absorb(std::span<const Series> state, std::span<const uint32_t> groups) override {
    if (state.size() != 1 || !state[0].dtype().is(DTag::UInt32)) return state_mismatch();
    // Partial counts are added, not counted: states of 3 and 2 for one group give 5.
    for_each_valid<UInt32Type>(state[0], groups, [&](uint32_t g, uint32_t x) { counts_[g] += x; });
    return {};
  }
  Series finish(NameStr name) const override {
    // The state column already is the final result. The name is viewed here before it is moved on
    // the next line, so the two steps cannot be swapped.
    Series s = state_columns(name.view(), nullptr)[0];
    return std::move(s).with_name(std::move(name));
  }
  DataType result_dtype() const override { return DataType::uint32(); }

 private:
  std::vector<uint32_t> counts_;
};

// ---- First and last ------------------------------------------------------------------------------

// The value of the smallest chunk number (first) or the largest (last); rows of one chunk come in row
// order, so first keeps its first row and last takes every later one.
template <bool kLast>
class FirstLastAccumulator final : public GroupAccumulator {
 public:
  explicit FirstLastAccumulator(DataType dtype) : dtype_(std::move(dtype)) {}
  GroupAccumulatorPtr empty_copy() const override { return std::make_unique<FirstLastAccumulator>(dtype_); }
  AccumulatorKind kind() const override { return kLast ? AccumulatorKind::Last : AccumulatorKind::First; }
  void grow(size_t n) override {
    // `held_` says whether a group has a value. Neither a null in `values_` nor the initial chunk
    // number can, because a null row is a legitimate first or last value.
    values_.resize(n);
    chunks_.resize(n, kLast ? 0u : std::numeric_limits<uint32_t>::max());
    held_.resize(n, 0);
  }
  size_t len() const override { return values_.size(); }
  Status update(const Series* values, std::span<const uint32_t> groups, uint32_t chunk_no) override {
    for (size_t row = 0; row < groups.size(); ++row) {
      const uint32_t g = groups[row];
      // Nulls take part here, unlike in sums and extremes: for rows null, 5 of one chunk, first is
      // null and last is 5.
      if (takes(g, chunk_no)) set(g, values->get_value_unchecked(row), chunk_no);
    }
    return {};
  }
  std::vector<Series> state_columns(std::string_view prefix, const std::vector<uint32_t>* groups) const override {
    const size_t n = groups ? groups->size() : chunks_.size();
    std::vector<std::optional<uint32_t>> chunks(n);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t g = groups ? (*groups)[i] : uint32_t(i);
      // The chunk number is left null for a group that holds nothing. That separates it from a
      // group whose held value is null, as both have a null in the value column.
      if (held_[g]) chunks[i] = chunks_[g];
    }
    auto values = groups ? series_from_any_values_and_dtype(NameStr(prefix), pick(values_, groups), dtype_, true)
                         : series_from_any_values_and_dtype(NameStr(prefix), values_, dtype_, true);
    VEXIL_ASSERT(values.has_value(), "first/last values build their own type");
    return {std::move(*values), column_of<UInt32Type>(NameStr(std::string(prefix) + "_chunk"), chunks)};
  }
  size_t state_width() const override { return 2; }
  Status absorb(std::span<const Series> state, std::span<const uint32_t> groups) override {
    if (state.size() != 2 || !state[1].dtype().is(DTag::UInt32)) return state_mismatch();
    Status st;
    for_each_option<UInt32Type>(state[1], [&](size_t row, std::optional<uint32_t> chunk) {
      // Without a chunk number the partial state held nothing for this group, so its null value
      // must not be taken.
      if (!chunk) return;
      const uint32_t g = groups[row];
      // Comparing chunk numbers makes the merge independent of arrival order: a first value held
      // from chunk 7 gives way to one from chunk 3, and one from chunk 5 is then ignored.
      if (takes(g, *chunk)) set(g, state[0].get_value_unchecked(row), *chunk);
    });
    return st;
  }
  Series finish(NameStr name) const override {
    auto s = series_from_any_values_and_dtype(std::move(name), values_, dtype_, true);
    VEXIL_ASSERT(s.has_value(), "first/last values build their own type");
    return std::move(*s);
  }
  DataType result_dtype() const override { return dtype_; }
  uint64_t approx_bytes() const override {
    // Per reserved group this counts the value, its chunk number and the one-byte held flag, then
    // adds the running total for long texts. Capacity is used instead of size because reserved
    // space occupies memory too.
    return uint64_t(values_.capacity()) * (sizeof(AnyValue) + sizeof(uint32_t) + 1) + heap_bytes_;
  }

 private:
  bool takes(uint32_t g, uint32_t chunk) const {
    if (!held_[g]) return true;
    // The differing comparisons settle ties inside a chunk. For rows a, b of chunk 5, first
    // rejects b since 5 < 5 is false, and last accepts it since 5 >= 5 is true.
    return kLast ? chunk >= chunks_[g] : chunk < chunks_[g];
  }
  void set(uint32_t g, AnyValue v, uint32_t chunk) {
    // The value is made owned because it must outlive the Series it was read from.
    values_[g] = value_into_owned(std::move(v));
    // Owned texts live on the heap (replaced ones are not subtracted: an upper bound).
    if (const auto* text = values_[g].get_if<av::StringOwned>()) {
      // Texts up to the inline capacity are stored within the value itself, which the per-group
      // size already covers.
      if (text->text.view().size() > NameStr::kInlineCapacity) heap_bytes_ += text->text.view().size() + 16;
    }
    chunks_[g] = chunk;
    held_[g] = 1;
  }
  DataType dtype_;
  std::vector<AnyValue> values_;
  std::vector<uint32_t> chunks_;
  std::vector<uint8_t> held_;
  uint64_t heap_bytes_ = 0;
};

// ---- All null ------------------------------------------------------------------------------------

class AllNullAccumulator final : public GroupAccumulator {
 public:
  explicit AllNullAccumulator(DataType dtype) : dtype_(std::move(dtype)) {}
  GroupAccumulatorPtr empty_copy() const override { return std::make_unique<AllNullAccumulator>(dtype_); }
  AccumulatorKind kind() const override { return AccumulatorKind::AllNull; }
  // Only the number of groups matters here, and taking the maximum means a smaller n never drops
  // groups.
  void grow(size_t n) override { n_ = std::max(n_, n); }
  size_t len() const override { return n_; }
  Status update(const Series*, std::span<const uint32_t>, uint32_t) override { return {}; }
  // There is nothing to pass on, so the state has no columns. The receiver learns the number of
  // groups from grow alone.
  std::vector<Series> state_columns(std::string_view, const std::vector<uint32_t>*) const override { return {}; }
  size_t state_width() const override { return 0; }
  Status absorb(std::span<const Series>, std::span<const uint32_t>) override { return {}; }
  Series finish(NameStr name) const override { return series_full_null(std::move(name), n_, dtype_); }
  DataType result_dtype() const override { return dtype_; }

 private:
  DataType dtype_;
  size_t n_ = 0;
};

template <bool kMin>
Result<GroupAccumulatorPtr> min_max_for(const DataType& p) {
  // Extremes run in the input's own type, without widening. A type that has no case here, such as
  // Boolean, UInt8 or UInt16, is an error.
  switch (p.tag()) {
    case DTag::UInt32: return GroupAccumulatorPtr(std::make_unique<MinMaxAccumulator<UInt32Type, kMin>>());
    case DTag::UInt64: return GroupAccumulatorPtr(std::make_unique<MinMaxAccumulator<UInt64Type, kMin>>());
    case DTag::Int8: return GroupAccumulatorPtr(std::make_unique<MinMaxAccumulator<Int8Type, kMin>>());
    case DTag::Int16: return GroupAccumulatorPtr(std::make_unique<MinMaxAccumulator<Int16Type, kMin>>());
    case DTag::Int32: return GroupAccumulatorPtr(std::make_unique<MinMaxAccumulator<Int32Type, kMin>>());
    case DTag::Int64: return GroupAccumulatorPtr(std::make_unique<MinMaxAccumulator<Int64Type, kMin>>());
    case DTag::Float32: return GroupAccumulatorPtr(std::make_unique<MinMaxAccumulator<Float32Type, kMin>>());
    case DTag::Float64: return GroupAccumulatorPtr(std::make_unique<MinMaxAccumulator<Float64Type, kMin>>());
    default: return EngineError::invalid_operation("{} unexpected", p.display());
  }
}

}  // namespace

// Chooses the accumulator from the aggregation and the type `p` of its input. The new accumulator
// has no groups, so grow must come before update. Counts ignore `p`; first, last and all-null keep
// it as the result type.
Result<GroupAccumulatorPtr> new_group_accumulator(AccumulatorKind kind, const DataType& p) {
  switch (kind) {
    case AccumulatorKind::First: return GroupAccumulatorPtr(std::make_unique<FirstLastAccumulator<false>>(p));
    case AccumulatorKind::Last: return GroupAccumulatorPtr(std::make_unique<FirstLastAccumulator<true>>(p));
    case AccumulatorKind::CountValid: return GroupAccumulatorPtr(std::make_unique<CountAccumulator<false>>());
    case AccumulatorKind::CountRows: return GroupAccumulatorPtr(std::make_unique<CountAccumulator<true>>());
    case AccumulatorKind::AllNull: return all_null_accumulator(p);
    case AccumulatorKind::Min: return min_max_for<true>(p);
    case AccumulatorKind::Max: return min_max_for<false>(p);
    case AccumulatorKind::Sum:
      switch (p.tag()) {
        // Booleans are summed as UInt32, so true, true, false gives 2.
        case DTag::Boolean:
        case DTag::UInt32: return GroupAccumulatorPtr(std::make_unique<SumAccumulator<UInt32Type>>());
        case DTag::UInt8:
        case DTag::UInt16:
        case DTag::Int8:
        case DTag::Int16:
        // The narrow integers listed above share the Int64 sum, so their result type is Int64 and
        // not their own.
        case DTag::Int64: return GroupAccumulatorPtr(std::make_unique<SumAccumulator<Int64Type>>());
        case DTag::UInt64: return GroupAccumulatorPtr(std::make_unique<SumAccumulator<UInt64Type>>());
        // Int32 is not widened: its sum stays Int32 and wraps on overflow, as UInt32 does in its
        // own type.
        case DTag::Int32: return GroupAccumulatorPtr(std::make_unique<SumAccumulator<Int32Type>>());
        case DTag::Float32: return GroupAccumulatorPtr(std::make_unique<SumAccumulator<Float32Type>>());
        case DTag::Float64: return GroupAccumulatorPtr(std::make_unique<SumAccumulator<Float64Type>>());
        default: return EngineError::invalid_operation("streaming sum of {} is not supported", p.display());
      }
    case AccumulatorKind::Mean:
      switch (p.tag()) {
        // Float32 keeps its precision for both sum and result; the other accepted types are
        // averaged as Float64, so integer means keep their fraction: 1 and 2 give 1.5.
        case DTag::Float32: return GroupAccumulatorPtr(std::make_unique<MeanAccumulator<Float32Type>>());
        case DTag::Boolean:
        case DTag::UInt8:
        case DTag::UInt16:
        case DTag::UInt32:
        case DTag::UInt64:
        case DTag::Int8:
        case DTag::Int16:
        case DTag::Int32:
        case DTag::Int64:
        case DTag::Float64: return GroupAccumulatorPtr(std::make_unique<MeanAccumulator<Float64Type>>());
        default: return EngineError::invalid_operation("streaming mean of {} is not supported", p.display());
      }
  }
  // Every case above returns, so this is reached only by a kind that has no case.
  panic("unknown accumulator kind");
}

GroupAccumulatorPtr all_null_accumulator(DataType dtype) { return std::make_unique<AllNullAccumulator>(std::move(dtype)); }

}  // namespace vexil::pipe
