/// Search of sorted columns: a table of fixed cases and the refusals, and a
/// model against the standard bounds over random sorted columns of every
/// searchable type.
#include "vexil-core/series/ops/search_sorted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/datatypes/category_map.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;
using test::values_of;
using Positions = std::vector<std::optional<uint32_t>>;
// Lets the tables below write null for a missing value of whichever optional type the column
// holds.
constexpr auto null = std::nullopt;

// Runs one search and checks what holds for each successful result before handing back the
// positions, so the tests only need to compare numbers.
Positions search(const Series &column, const Series &needles, SearchSide side, bool descending) {
  Result<Series> got = series_search_sorted(column, needles, side, descending);
  // The streamed message is evaluated only when the expectation fails, so error() is not called on
  // a result that holds a value.
  EXPECT_TRUE(got.has_value()) << got.error().message();
  // EXPECT does not stop the function, so a failed result has to leave here before it is
  // dereferenced.
  if (!got) return {};
  EXPECT_EQ(got->dtype(), DataType::uint32());
  // A null needle also gets a position, hence no nulls in the output even when the needles have
  // some.
  EXPECT_EQ(got->null_count(), 0u);
  EXPECT_EQ(got->n_chunks(), 1u);
  // The result is named after the searched column. The binary test names its needles differently,
  // so a mix-up would show there.
  EXPECT_EQ(got->name(), column.name());
  return values_of<UInt32Type>(*got);
}

TEST(SearchSortedTest, FixedCases) {
  const double nan = std::nan("");
  struct Case {
    const char *what;
    Series column;
    Series needles;
    bool descending;
    // Expected for Left and also for Any: the position of the first element equal to the needle,
    // or where the needle would be inserted.
    Positions left;
    // Expected for Right: one past the last equal element. It is the same as `left` when the
    // needle does not occur.
    Positions right;
  };
  const auto i64 = [](std::vector<std::optional<int64_t>> v) {
    return make_series<Int64Type>("c", std::move(v));
  };
  const auto f64 = [](std::vector<std::optional<double>> v) {
    return make_series<Float64Type>("c", std::move(v));
  };
  // The views point at string literals, which live for the whole program, so the table may keep
  // them.
  const auto str = [](std::vector<std::optional<std::string_view>> v) {
    return make_series<StringType>("c", std::move(v));
  };
  const auto bools = [](std::vector<std::optional<bool>> v) {
    return make_series<BooleanType>("c", std::move(v));
  };
  // In {1, 2, 2, 3} the needle 2 gives Left 1 and Right 3, and a null needle gives 0 on both sides
  // as there are no nulls to find. In {null, null, 1, 3} the values start at 2, so needle 0 gives
  // 2 and a null gives 0 and 2. In {1, 3, null} needle 9 stops at 2, before the null, and a null
  // gives 2 and 3.
  const std::vector<Case> cases = {
      {"ascending, equal runs",
       i64({1, 2, 2, 3}),
       i64({0, 2, 4, 3, null}),
       false,
       {0, 1, 4, 3, 0},
       {0, 3, 4, 4, 0}},
      {"descending", i64({3, 2, 2, 1}), i64({4, 2, 0, null}), true, {0, 1, 4, 0}, {0, 3, 4, 0}},
      {"nulls first are passed over",
       i64({null, null, 1, 3}),
       i64({null, 0, 2, 9}),
       false,
       {0, 2, 3, 4},
       {2, 2, 3, 4}},
      {"nulls last are not entered",
       i64({1, 3, null}),
       i64({null, 0, 9}),
       false,
       {2, 0, 2},
       {3, 0, 2}},
      {"descending, nulls last",
       i64({3, 1, null, null}),
       i64({null, 2, 0}),
       true,
       {2, 1, 2},
       {4, 1, 2}},
      {"all nulls count as first", i64({null, null}), i64({5, null}), false, {2, 0}, {2, 2}},
      {"an empty column", i64({}), i64({5, null}), false, {0, 0}, {0, 0}},
      {"no needles", i64({1, 2}), i64({}), false, {}, {}},
      {"NaN above every number",
       f64({-1.0, 1.0, nan, nan}),
       f64({nan, 1e300, -0.0}),
       false,
       {2, 2, 1},
       {4, 2, 1}},
      {"-0.0 equals +0.0", f64({-1.0, 0.0, -0.0, 1.0}), f64({0.0, -0.0}), false, {1, 1}, {3, 3}},
      {"NaN leads a descending column",
       f64({nan, 2.0, -0.0}),
       f64({nan, 0.0, 3.0}),
       true,
       {0, 2, 1},
       {1, 3, 1}},
      {"texts: a prefix first",
       str({"a", "ab", "ab", "b"}),
       str({"ab", "a", "", "abc", null}),
       false,
       {1, 0, 0, 3, 0},
       {3, 1, 0, 3, 0}},
      {"texts: bytes unsigned, long values",
       str({"abcdefghijklmnop", "abcdefghijklmnoq", "\xc3\xa9"}),
       str({"abcdefghijklmnoq", "z", "abcdefghijklm"}),
       false,
       {1, 2, 0},
       {2, 2, 0}},
      {"booleans",
       bools({null, false, false, true}),
       bools({true, false, null, true}),
       false,
       {3, 1, 0, 3},
       {4, 3, 1, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(search(c.column, c.needles, SearchSide::Left, c.descending), c.left);
    // Any could in principle land anywhere in an equal run; the test holds it to the same position
    // as Left.
    EXPECT_EQ(search(c.column, c.needles, SearchSide::Any, c.descending), c.left);
    EXPECT_EQ(search(c.column, c.needles, SearchSide::Right, c.descending), c.right);
  }
}

TEST(SearchSortedTest, BinaryTakesBinaryOffsetNeedles) {
  using Bytes = std::vector<uint8_t>;
  // In sorted order these are a, b, d, c: a prefix comes before its extension, and bytes compare
  // unsigned, so 0xff is last. The 20 bytes of d make one value too long to be stored inline in a
  // view.
  const Bytes a{0x01}, b{0x01, 0x00}, c{0xff}, d(20, 0x7f);
  // The span borrows from the vector, so it takes named vectors that outlive the building of the
  // series; a temporary would leave it dangling.
  const auto span = [](const Bytes &v) { return std::optional<std::span<const uint8_t>>(v); };
  const Series column = make_series<BinaryType>("c", {span(a), span(b), span(d), span(c)});
  const Series view_needles = make_series<BinaryType>("n", {span(c), span(b), null, span(d)});
  const Series offset_needles =
      make_series<BinaryOffsetType>("n", {span(c), span(b), null, span(d)});
  EXPECT_EQ(search(column, view_needles, SearchSide::Left, false), (Positions{3, 1, 0, 2}));
  // The same needles in the offset layout must give the same positions as in the view layout. The
  // null needle gives 0 because the column has no nulls.
  EXPECT_EQ(search(column, offset_needles, SearchSide::Left, false), (Positions{3, 1, 0, 2}));
  EXPECT_EQ(search(column, offset_needles, SearchSide::Right, false), (Positions{4, 2, 0, 3}));
}

TEST(SearchSortedTest, RefusalsKeepTheirTexts) {
  const Series texts = make_series<StringType>("c", {"a", "b"});
  ASSERT_OK_AND_ASSIGN(const Series cats,
                       series_cast(texts, DataType::categorical(), CastMode::NonStrict));
  // Categorical columns are refused with a wording of their own, with other quotes and the short
  // type name, so this text differs from the ones below.
  EXPECT_ENGINE_ERROR(InvalidOperation, "'search_sorted' is not supported on dtype: cat",
                      series_search_sorted(cats, cats, SearchSide::Left, false));
  const std::vector<uint8_t> bytes{1};
  const Series offsets = make_series<BinaryOffsetType>("c", {std::span<const uint8_t>(bytes)});
  // Binary offset data is accepted as needles for a Binary column, as the test above shows, but
  // not as the column being searched.
  EXPECT_ENGINE_ERROR(InvalidOperation,
                      "`search_sorted` operation not supported for dtype `binary[offset]`",
                      series_search_sorted(offsets, offsets, SearchSide::Left, false));
  const Series nulls = series_full_null("c", 2, DataType::null());
  EXPECT_ENGINE_ERROR(InvalidOperation, "`search_sorted` operation not supported for dtype `null`",
                      series_search_sorted(nulls, nulls, SearchSide::Left, false));
  // Casting an all-null series is a short way to get a list column; the refusal depends on its
  // type and not on its contents.
  ASSERT_OK_AND_ASSIGN(const Series lists,
                       series_cast(nulls, DataType::list(DataType::int64()), CastMode::NonStrict));
  EXPECT_ENGINE_ERROR(InvalidOperation,
                      "`search_sorted` operation not supported for dtype `list[i64]`",
                      series_search_sorted(lists, lists, SearchSide::Left, false));
  const Series ints = make_series<Int64Type>("n", {1});
  // The column decides the expected type, and the error names the needle series, `n`, with the
  // type it has.
  EXPECT_ENGINE_ERROR(
      SchemaMismatch,
      "invalid series dtype: expected `Boolean`, got `i64` for series with "
      "name `n`",
      series_search_sorted(make_series<BooleanType>("c", {true}), ints, SearchSide::Left, false));
  EXPECT_ENGINE_ERROR(SchemaMismatch,
                      "invalid series dtype: expected `String`, got `i64` for series with name "
                      "`n`",
                      series_search_sorted(texts, ints, SearchSide::Left, false));
}

// The element order of the model: NaN above every number and equal to NaN.
template <class V>
bool model_less(const V &a, const V &b) {
  // The order of the two checks matters. With NaN on the left the answer is false whatever is on
  // the right, so two NaNs are equal, while 1.0 against NaN is true. Plain < would make NaN
  // equivalent to each number, which is no valid ordering for the sort and the bounds below.
  if constexpr (std::is_floating_point_v<V>) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
  }
  // Spans have no operator<. This compares unsigned bytes and puts a prefix before its extension.
  if constexpr (std::is_same_v<V, std::span<const uint8_t>>) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  } else {
    // For string_view this also orders bytes as unsigned char, so "\xc3\xa9" comes after "b". For
    // floats -0.0 and 0.0 compare equal.
    return a < b;
  }
}

// Builds a column of the rows in chunks cut at `cuts`, with an empty chunk at
// every doubled cut.
template <ColumnTag T>
ChunkedColumn<T> chunked(const std::vector<std::optional<typename T::Value>> &rows,
                         std::vector<size_t> cuts) {
  // With 0 in front and the row count at the end, n cuts give n + 1 chunks. For 10 rows the cuts
  // {3, 3, 5, 10} give lengths 3, 0, 2, 5 and 0. Cuts must ascend and not pass the row count, or
  // the unsigned subtraction below wraps.
  cuts.insert(cuts.begin(), 0);
  cuts.push_back(rows.size());
  ChunkVec chunks;
  // Made one chunk first, so that the offsets in `cuts` can be applied to chunk 0 alone.
  const ChunkedColumn<T> whole = ChunkedColumn<T>::from_options("c", rows).rechunk();
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    chunks.push_back(whole.chunks()[0]->slice_copy_no_check(cuts[i], cuts[i + 1] - cuts[i]));
  }
  return ChunkedColumn<T>::from_chunks("c", std::move(chunks));
}

// Random sorted columns against std::lower_bound and std::upper_bound: both
// directions, nulls none, first, last and all, one chunk or several with empty
// ones between, needles with nulls. `as_series` turns the column of tag T into
// the Series searched (a cast for the logical types).
template <ColumnTag T, class Gen>
void model_test(uint32_t seed, Gen gen, std::function<Series(ChunkedColumn<T>)> as_series) {
  using V = typename T::Value;
  // A fixed seed for each type makes a failure repeat with the same data.
  std::mt19937 rng(seed);
  for (int round = 0; round < 40; ++round) {
    for (bool descending : {false, true}) {
      for (int nulls : {0, 1, 2, 3}) {  // none, first, last, all
        // The count may be 0 in the other null modes too, so an empty column, or one with nothing
        // but nulls, also turns up there.
        const size_t n_values = nulls == 3 ? 0 : rng() % 30;
        const size_t n_nulls = nulls == 0 ? 0 : 1 + rng() % 4;
        std::vector<V> values;
        for (size_t i = 0; i < n_values; ++i) values.push_back(gen(rng));
        // Descending swaps the arguments instead of reversing the result, so NaN leads. Equal
        // elements with different bits, such as -0.0 and 0.0, keep their drawn order and end up
        // mixed within a run.
        std::stable_sort(values.begin(), values.end(), [&](const V &a, const V &b) {
          return descending ? model_less(b, a) : model_less(a, b);
        });
        std::vector<std::optional<V>> rows;
        if (nulls == 1 || nulls == 3) rows.insert(rows.end(), n_nulls, std::nullopt);
        rows.insert(rows.end(), values.begin(), values.end());
        if (nulls == 2) rows.insert(rows.end(), n_nulls, std::nullopt);
        std::vector<size_t> cuts;
        // Odd rounds are cut into chunks. The repeated first cut makes an empty chunk in the
        // middle, and the cut at the row count makes one at the end.
        if (rows.size() > 2 && round % 2 == 1) {
          cuts = {rows.size() / 3, rows.size() / 3, rows.size() / 2, rows.size()};
        }
        const Series column = as_series(chunked<T>(rows, cuts));
        std::vector<std::optional<V>> needles;
        for (int i = 0; i < 12; ++i) {
          // Of the 12 needles, 4 and 9 are null. The remaining even ones are taken from the column
          // to hit equal runs, and the odd ones are drawn afresh and may be absent. An empty
          // column draws those even ones afresh as well.
          if (i % 5 == 4) {
            needles.emplace_back(std::nullopt);
          } else if (i % 2 == 0 && !values.empty()) {
            needles.emplace_back(values[rng() % values.size()]);
          } else {
            needles.emplace_back(gen(rng));
          }
        }
        // The needles come in two chunks of 5 and 7, so the search also has to cross a border on
        // the needle side.
        const Series needle_series = as_series(chunked<T>(needles, {5}));
        // A column of nulls only has its nulls first, whichever end they were
        // put at.
        const bool only_nulls = values.empty() && n_nulls > 0;
        const bool nulls_first = nulls == 1 || only_nulls;
        // The number of rows in front of the first value, added to positions that the model finds
        // among the values alone.
        const size_t skip = nulls_first ? n_nulls : 0;
        for (SearchSide side : {SearchSide::Any, SearchSide::Left, SearchSide::Right}) {
          const bool right = side == SearchSide::Right;
          Positions want;
          for (const std::optional<V> &v : needles) {
            if (!v) {
              // A null needle finds the run of nulls: its start for Left and Any, its end for
              // Right. With 5 values and 2 nulls last that is 5 and 7; with the nulls first it is
              // 0 and 2. Without nulls it is 0 for each side.
              if (nulls == 0)
                want.push_back(0);
              else if (nulls_first)
                want.push_back(uint32_t(right ? n_nulls : 0));
              else
                want.push_back(uint32_t(right ? rows.size() : values.size()));
              continue;
            }
            // Must be the same order the values were sorted by, as the standard bounds require a
            // range partitioned by their comparator.
            const auto before = [&](const V &a, const V &b) {
              return descending ? model_less(b, a) : model_less(a, b);
            };
            const auto it = right ? std::upper_bound(values.begin(), values.end(), *v, before)
                                  : std::lower_bound(values.begin(), values.end(), *v, before);
            // The model searches the values without the nulls, so leading nulls are added back:
            // with 2 of them, offset 2 among the values is row 4. In a column of only nulls, a
            // value goes after all of them.
            want.push_back(uint32_t(only_nulls ? rows.size() : skip + size_t(it - values.begin())));
          }
          // The data is random, so the trace names the round and the mode that a failing
          // comparison belongs to.
          SCOPED_TRACE(testing::Message()
                       << "round " << round << (descending ? " descending" : " ascending")
                       << " nulls " << nulls << " side " << int(side));
          EXPECT_EQ(search(column, needle_series, side, descending), want);
        }
      }
    }
  }
}

template <ColumnTag T>
Series wrapped(ChunkedColumn<T> c) {
  // The plain conversion for types whose column is searched as it is; the logical types pass a
  // lambda with a cast in its place.
  return wrap_column_as_series(std::move(c));
}

TEST(SearchSortedTest, NumericColumnsMatchTheStandardBounds) {
  // Takes the ends of a type's range and returns a generator for it; the value type follows from
  // the arguments, so both must have the same type.
  const auto small = [](auto lo, auto hi) {
    return [lo, hi](std::mt19937 &rng) {
      using N = decltype(lo);
      // A few values at each end of the type's range beside a dense middle.
      switch (rng() % 6) {
        case 0:
          return lo;
        case 1:
          return hi;
        default:
          // Gives -4 to 4 for signed types and 0 to 8 for unsigned ones. So few distinct values
          // make equal runs common. The cast to int keeps the subtraction signed, and the cast to
          // N gives each return the same type.
          return N(int(rng() % 9) - (std::is_signed_v<N> ? 4 : 0));
      }
    };
  };
  model_test<Int8Type>(
      1, small(std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max()),
      wrapped<Int8Type>);
  model_test<Int16Type>(
      2, small(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()),
      wrapped<Int16Type>);
  model_test<Int32Type>(
      3, small(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()),
      wrapped<Int32Type>);
  model_test<Int64Type>(
      4, small(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()),
      wrapped<Int64Type>);
  model_test<UInt32Type>(5, small(uint32_t(0), std::numeric_limits<uint32_t>::max()),
                         wrapped<UInt32Type>);
  model_test<UInt64Type>(6, small(uint64_t(0), std::numeric_limits<uint64_t>::max()),
                         wrapped<UInt64Type>);
  // The argument only carries the type, float or double; its value is not used.
  const auto floats = [](auto zero) {
    using F = decltype(zero);
    return [](std::mt19937 &rng) {
      const F inf = std::numeric_limits<F>::infinity();
      // Three of the nine picks are NaNs with different bits: the quiet one, its negative, and one
      // with the lowest bit set. All must count as equal, so a search comparing NaNs by their bits
      // would fail. Both zeros are here for the same reason.
      const F picks[] = {
          -inf,
          F(-1.5),
          F(-0.0),
          F(0.0),
          F(2.0),
          inf,
          std::numeric_limits<F>::quiet_NaN(),
          -std::numeric_limits<F>::quiet_NaN(),
          std::bit_cast<F>(std::bit_cast<std::conditional_t<sizeof(F) == 4, uint32_t, uint64_t>>(
                               std::numeric_limits<F>::quiet_NaN()) |
                           1)};
      return picks[rng() % std::size(picks)];
    };
  };
  model_test<Float32Type>(7, floats(0.0f), wrapped<Float32Type>);
  model_test<Float64Type>(8, floats(0.0), wrapped<Float64Type>);
  // With only two values the equal runs are long, which sets Left and Right far apart.
  model_test<BooleanType>(
      9, [](std::mt19937 &rng) { return rng() % 2 == 0; }, wrapped<BooleanType>);
}

TEST(SearchSortedTest, LogicalAndByteColumnsMatchTheStandardBounds) {
  // Days from -20 to 19, so dates before and after the epoch meet in one column. The model orders
  // the Int32 values, and the Date column must agree with that.
  model_test<Int32Type>(
      10, [](std::mt19937 &rng) { return int32_t(rng() % 40) - 20; },
      [](Int32Column c) {
        // The cast result is dereferenced unchecked, so the generated values have to be ones the
        // strict cast accepts.
        return *series_cast(wrapped(std::move(c)), DataType::date(), CastMode::Strict);
      });
  // The categories are listed against their alphabetical order. The model compares the codes, so
  // the test passes only if an enum is searched by code: "z", code 0, comes before "v", code 4.
  const CategoryMapRef map = *category_map_local_from_categories({"z", "y", "x", "w", "v"});
  // Codes stay in 0 to 4 because the map has five categories.
  model_test<UInt32Type>(
      11, [](std::mt19937 &rng) { return uint32_t(rng() % 5); },
      [&](UInt32Column c) {
        return *series_cast(wrapped(std::move(c)), DataType::enum_(map), CastMode::Strict);
      });
  // Texts of up to 20 bytes over a common prefix, so that views inline and in
  // buffers meet.
  std::vector<std::string> pool;
  // The lengths 12 and 13 sit on both sides of the inline limit of a view. "abcdefghijkz" differs
  // from "abcdefghijkl" only in its 12th byte, so comparing a short prefix does not settle the
  // order.
  for (const char *s : {"", "a", "ab", "abcdefghijkl", "abcdefghijklm", "abcdefghijklmn",
                        "abcdefghijkz", "b", "\xc3\xa9", "abcdefghijklmnopqrst"}) {
    pool.emplace_back(s);
  }
  // The generator hands out views into `pool`, so the pool must be complete before this call and
  // stay unchanged during it.
  model_test<StringType>(
      12, [&](std::mt19937 &rng) { return std::string_view(pool[rng() % pool.size()]); },
      wrapped<StringType>);
  std::vector<std::vector<uint8_t>> bytes;
  for (const std::string &s : pool) bytes.emplace_back(s.begin(), s.end());
  // Not valid UTF-8, so it is tried on Binary columns only. It sorts after the texts, and the lone
  // zero byte added next falls between the empty value and "a".
  bytes.push_back({0xff, 0x00});
  bytes.push_back({0x00});
  model_test<BinaryType>(
      13, [&](std::mt19937 &rng) { return std::span<const uint8_t>(bytes[rng() % bytes.size()]); },
      wrapped<BinaryType>);
}

}  // namespace
}  // namespace vexil
