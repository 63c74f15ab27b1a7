/// Tests of the sort permutations, the value sorts and their helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/ops/sort/arg_sort.h"
#include "vexil-core/chunked_array/ops/sort/parallel_sort.h"
#include "vexil-core/chunked_array/ops/sort/sort.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Reads a permutation and at the same time checks what the arg sorts here must deliver: one chunk,
// no nulls and no flags. A failed check is reported under the trace of the calling test.
std::vector<uint32_t> rows_of(const IdxColumn& c) {
  std::vector<uint32_t> out;
  for (auto v : c.to_options()) out.push_back(*v);
  EXPECT_EQ(c.n_chunks(), 1u);
  EXPECT_EQ(c.null_count(), 0u);
  EXPECT_EQ(c.flags(), 0u);
  return out;
}

// Builds a column with exactly the given chunks. At least one must be passed, since the first is
// read without a check. The flags are set last and as given, which lets a test flag values that
// are not in that order.
template <class C, class V>
C column_of(std::vector<std::vector<std::optional<V>>> chunks, uint32_t flags = 0) {
  C out = C::from_options(NameStr("k"), chunks[0]);
  for (size_t i = 1; i < chunks.size(); ++i) {
    C more = C::from_options(NameStr("k"), chunks[i]);
    for (const auto& c : more.chunks()) out.chunks_mut().push_back(c->boxed_clone());
  }
  out.recompute_length();
  out.set_flags(flags);
  return out;
}

// `maintain_order` is off in these options, yet the tests expect ties in row order throughout.
SingleSortOptions opts(bool descending, bool nulls_last = false, std::optional<uint32_t> limit = std::nullopt) {
  return SingleSortOptions{.descending = descending, .nulls_last = nulls_last, .multithreaded = true,
                           .maintain_order = false, .limit = limit};
}

TEST(SortTest, PermutationCasesOfTheKernels) {
  using O = std::optional<int32_t>;
  // `want` holds row numbers counted across all chunks, not within one.
  struct Row {
    std::vector<std::vector<O>> chunks;
    uint32_t flags;
    SingleSortOptions options;
    std::vector<uint32_t> want;
  };
  // Rows with equal values stay in row order in both directions. For 5, 3, 5, 1, ascending gives
  // 3, 1, 0, 2, and descending gives 0, 2, 1, 3, not the mirrored 2, 0, 1, 3. A limit cuts the
  // finished order, nulls included: with three leading nulls and limit 2, only null rows remain.
  const std::vector<Row> rows = {
      {{{5, 3, 5, 1}}, 0, opts(false), {3, 1, 0, 2}},
      {{{5, 3, 5, 1}}, 0, opts(true), {0, 2, 1, 3}},
      {{{5, 3, 5, 1}}, 0, opts(true, false, 2), {0, 2}},
      {{{5, 3, 5, 1}}, 0, opts(false, false, 1), {3}},
      {{{5, 3, 5, 1}}, 0, opts(false, false, 0), {}},
      // Flagged ascending, asked descending: runs reversed, each in row order.
      {{{1, 1, 2}, {3, 3}}, kFlagSortedAsc, opts(true), {3, 4, 2, 0, 1}},
      {{{1, 1, 2, 3, 3}}, kFlagSortedAsc, opts(true, false, 2), {3, 4}},
      {{{1, 1, 2, 3, 3}}, kFlagSortedAsc, opts(false, false, 2), {0, 1}},
      // The flag is trusted.
      {{{3, 1, 2}}, kFlagSortedAsc, opts(false), {0, 1, 2}},
      // Nulls first or last, in row order; descending never moves them.
      {{{3, O{}, 1}, {O{}, 2}}, 0, opts(false), {1, 3, 2, 4, 0}},
      {{{3, O{}, 1, O{}, 2}}, 0, opts(false, true), {2, 4, 0, 1, 3}},
      {{{3, O{}, 1, O{}, 2}}, 0, opts(true), {1, 3, 0, 4, 2}},
      {{{5, 5, O{}, 5}}, 0, opts(true, true), {0, 1, 3, 2}},
      {{{O{}, O{}, O{}, 4}}, 0, opts(false, false, 2), {0, 1}},
      {{{O{}, O{}, 4}}, 0, opts(false, true, 3), {2, 0, 1}},
      {{{1, 9, 5, 7, O{}}}, 0, opts(true, true, 2), {1, 3}},
      {{{O{}, O{}}}, 0, opts(true), {0, 1}},
      // Flagged ascending with its nulls first: the identity without reading values.
      {{{O{}, 9, 1}}, kFlagSortedAsc, opts(false, false, 3), {0, 1, 2}},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    Int32Column c = column_of<Int32Column, int32_t>(rows[i].chunks, rows[i].flags);
    EXPECT_EQ(rows_of(chunked_arg_sort(c, rows[i].options).value()), rows[i].want);
  }
}

// The permutation against a naive stable sort of (null block, total order), over random chunked columns with
// nulls, NaN and signed zeros, every option combination, with and without a limit.
TEST(SortTest, PermutationAgainstNaiveReference) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    std::mt19937 rng(seed);
    // One to four chunks of 3000 to 4999 rows each, with `flat` holding the same rows in one piece
    // for the reference.
    std::vector<std::vector<std::optional<double>>> chunks(1 + rng() % 4);
    std::vector<std::optional<double>> flat;
    for (auto& c : chunks) {
      const size_t n = 3000 + rng() % 2000;
      for (size_t i = 0; i < n; ++i) {
        // Of 40 draws, 0 is a null, 1 a NaN and 2 a negative zero. The rest fold onto the 17 whole
        // numbers from -8 to 8, positive zero among them, so there are long runs of equal values
        // and any loss of row order shows.
        const uint32_t r = rng() % 40;
        std::optional<double> v = r == 0 ? std::nullopt
                                  : r == 1 ? std::optional<double>(kNaN)
                                  : r == 2 ? std::optional<double>(-0.0)
                                           : std::optional<double>(static_cast<double>(r % 17) - 8.0);
        c.push_back(v);
        flat.push_back(v);
      }
    }
    Float64Column col = column_of<Float64Column, double>(chunks);
    for (bool descending : {false, true}) {
      for (bool nulls_last : {false, true}) {
        for (std::optional<uint32_t> limit : {std::optional<uint32_t>{}, std::optional<uint32_t>(37)}) {
          SCOPED_TRACE(testing::Message() << "seed " << seed << " desc " << descending << " nulls_last "
                                          << nulls_last << " limit " << limit.has_value());
          std::vector<uint32_t> want(flat.size());
          std::iota(want.begin(), want.end(), 0u);
          // The reference takes the value order from the library's own `SortOrder`, so this test
          // covers the permutation, and the order itself is pinned down by the tests with
          // written-out results.
          SortOrder<double> order{descending};
          std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
            // Nulls are settled first and without regard to `descending`. For two nulls both forms
            // are false, so they count as equal and the stable sort leaves them in row order.
            if (!flat[a] || !flat[b]) return nulls_last ? (flat[a] && !flat[b]) : (!flat[a] && flat[b]);
            return order(*flat[a], *flat[b]);
          });
          // A limited sort must equal the start of the full one; with at least 3000 rows this
          // always shortens.
          if (limit) want.resize(*limit);
          EXPECT_EQ(rows_of(chunked_arg_sort(col, opts(descending, nulls_last, limit)).value()),
                    want);
        }
      }
    }
  }
}

TEST(SortTest, FloatsSortInTheTotalOrder) {
  Float64Column c = column_of<Float64Column, double>({{kNaN, 1.0, kNaN, -0.0, 0.0}});
  // NaN ranks above all numbers. The two zeros compare equal: rows 3 and 4 keep that order both
  // ascending and descending, and so do the NaN rows 0 and 2.
  EXPECT_EQ(rows_of(chunked_arg_sort(c, opts(false)).value()),
            (std::vector<uint32_t>{3, 4, 1, 0, 2}));
  EXPECT_EQ(rows_of(chunked_arg_sort(c, opts(true)).value()),
            (std::vector<uint32_t>{0, 2, 1, 3, 4}));
  Float64Column v = column_of<Float64Column, double>({{kNaN, 1.0, std::nullopt, -kInf}});
  // Turned into text because a NaN never equals another NaN, which would make a direct comparison
  // fail.
  auto values = [](const Float64Column& s) {
    std::vector<std::string> out;
    for (auto x : s.to_options()) out.push_back(x ? std::to_string(*x) : "null");
    return out;
  };
  EXPECT_EQ(values(sort_with(v, opts(false, true))), (std::vector<std::string>{"-inf", "1.000000", "nan", "null"}));
  EXPECT_EQ(values(sort_with(v, opts(true, true))), (std::vector<std::string>{"nan", "1.000000", "-inf", "null"}));
  // By default the null comes first even in a descending sort, ahead of the NaN that is the
  // largest value.
  Float64Column sorted = sort_with(v, opts(true));
  EXPECT_EQ(values(sorted), (std::vector<std::string>{"null", "nan", "1.000000", "-inf"}));
  EXPECT_EQ(sorted.is_sorted_flag(), Sortedness::Descending);
  EXPECT_EQ(sorted.n_chunks(), 1u);
}

TEST(SortTest, BytesBooleansAndTheirValueSorts) {
  using S = std::optional<std::string_view>;
  // Unsigned bytes, a prefix first; rows b, ab, a, "" and a 13-byte string sharing 12 bytes with an inline one.
  StringColumn s = column_of<StringColumn, std::string_view>(
      {{S("b"), S("ab"), S("a"), S("")}, {S("\xC3"), S("z"), S("abcdefghijkl"), S("abcdefghijklm"), S{}}});
  // Row 4 is the byte 0xC3, which ranks after `z` only if bytes compare as unsigned; row 8 is the
  // null. Rows 6 and 7 agree in their first 12 bytes, so only the length tells them apart.
  EXPECT_EQ(rows_of(chunked_arg_sort(s, opts(false)).value()),
            (std::vector<uint32_t>{8, 3, 2, 1, 6, 7, 0, 5, 4}));
  EXPECT_EQ(rows_of(chunked_arg_sort(s, opts(true)).value()),
            (std::vector<uint32_t>{8, 4, 5, 0, 7, 6, 1, 2, 3}));
  // The value sort must give the same order as the permutation above, for short and long strings
  // alike.
  StringColumn sv = sort_with(s, opts(false));
  std::vector<std::optional<std::string_view>> got = sv.to_options();
  EXPECT_EQ(got, (std::vector<S>{S{}, S(""), S("a"), S("ab"), S("abcdefghijkl"), S("abcdefghijklm"), S("b"),
                                 S("z"), S("\xC3")}));
  EXPECT_EQ(sv.is_sorted_flag(), Sortedness::Ascending);

  using B = std::optional<bool>;
  BooleanColumn b = column_of<BooleanColumn, bool>({{true, false, true}});
  // The false row comes first, and the two true rows 0 and 2 keep their order in both directions.
  EXPECT_EQ(rows_of(chunked_arg_sort(b, opts(false)).value()), (std::vector<uint32_t>{1, 0, 2}));
  EXPECT_EQ(rows_of(chunked_arg_sort(b, opts(true)).value()), (std::vector<uint32_t>{0, 2, 1}));
  BooleanColumn bn = column_of<BooleanColumn, bool>({{true, B{}, false, true}});
  // Nulls stay where `nulls_last` puts them in both directions.
  EXPECT_EQ(sort_with(bn, opts(true)).to_options(), (std::vector<B>{B{}, true, true, false}));
  EXPECT_EQ(sort_with(bn, opts(false, true)).to_options(), (std::vector<B>{false, true, true, B{}}));

  // The spans point at string literals, which live as long as the program.
  BinaryOffsetColumn o = column_of<BinaryOffsetColumn, std::span<const uint8_t>>(
      {{std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("b"), 1), std::nullopt,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("a"), 1)}});
  // The permutation names the null row itself, never a null entry.
  EXPECT_EQ(rows_of(chunked_arg_sort(o, opts(false, true)).value()),
            (std::vector<uint32_t>{2, 0, 1}));
  // With nulls first, row 0 of the result is the null and the smallest value follows at row 1.
  BinaryOffsetColumn os = sort_with(o, opts(false));
  EXPECT_FALSE(os.get(0).has_value());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(os.get(1)->data()), 1), "a");
}

TEST(SortTest, ValueSortShortcutsTrustTheFlags) {
  Int32Column asc = column_of<Int32Column, int32_t>({{1, 2, 3}}, kFlagSortedAsc);
  // The column is already in the order asked for, so the result shares its buffers: the address of
  // the first value is the same.
  Int32Column same = sort_with(asc, opts(false));
  EXPECT_EQ(same.chunks()[0]->validity(), asc.chunks()[0]->validity());
  EXPECT_EQ(&static_cast<const arrow::PrimitiveArray<int32_t>&>(*same.chunks()[0]).values()[0],
            &static_cast<const arrow::PrimitiveArray<int32_t>&>(*asc.chunks()[0]).values()[0]);
  Int32Column rev = sort_with(asc, opts(true));
  EXPECT_EQ(rev.to_options(), (std::vector<std::optional<int32_t>>{3, 2, 1}));
  // The result is flagged with its new direction, not with that of the source.
  EXPECT_EQ(rev.is_sorted_flag(), Sortedness::Descending);
  // Flagged ascending with its null first, asked with nulls last: sorted again.
  Int32Column nulls_first = column_of<Int32Column, int32_t>({{std::nullopt, 1, 2}}, kFlagSortedAsc);
  EXPECT_EQ(sort_with(nulls_first, opts(false, true)).to_options(),
            (std::vector<std::optional<int32_t>>{1, 2, std::nullopt}));
  // Signed bytes must sort by value: -1 has the bit pattern 0xFF and would come last if it were
  // compared as unsigned.
  Int8Column i8 = column_of<Int8Column, int8_t>({{-1, 127, -128}});
  EXPECT_EQ(sort_with(i8, opts(false)).to_options(), (std::vector<std::optional<int8_t>>{-128, -1, 127}));
}

TEST(SortTest, NullPlacementHelpers) {
  // Five rows with two nulls: bits 0 to 2 are set when the nulls go last, and bits 2 to 4 when
  // they go first.
  arrow::Bitmap last = sorted_validity(5, 2, true);
  arrow::Bitmap first = sorted_validity(5, 2, false);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(last.get_bit(i), i < 3);
    EXPECT_EQ(first.get_bit(i), i >= 2);
  }
  // The zeros at positions 1 and 3 stand under unset validity bits; their values must not turn up
  // in the returned range.
  std::vector<uint32_t> buf{10, 0, 20, 0, 30};
  const bool bits[] = {true, false, true, false, true};
  std::optional<arrow::Bitmap> v = arrow::BooleanArray::from_values(bits).values();
  // The returned span covers only the valid values, moved together so that they can be sorted as
  // one run.
  std::span<uint32_t> range = partition_valid_values(std::span<uint32_t>(buf), v, opts(false, true));
  EXPECT_EQ(std::vector<uint32_t>(range.begin(), range.end()), (std::vector<uint32_t>{10, 20, 30}));
  // Partitioning moves values within `buf`, so the buffer and the validity are set up again for
  // the second call.
  buf = {10, 0, 20, 0, 30};
  v = arrow::BooleanArray::from_values(bits).values();
  range = partition_valid_values(std::span<uint32_t>(buf), v, opts(false, false));
  // With nulls first only the set of values is checked, not their order, hence the sort of a copy.
  // The range itself must start after the two null slots, at `buf.data() + 2`.
  std::vector<uint32_t> back(range.begin(), range.end());
  std::sort(back.begin(), back.end());
  EXPECT_EQ(back, (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(range.data(), buf.data() + 2);
  std::vector<bool> flags{true};
  // A single flag is repeated for all three columns. Two flags for three columns are left alone,
  // so this helper does not settle a mismatch in the count.
  broadcast_flags(3, flags);
  EXPECT_EQ(flags, (std::vector<bool>{true, true, true}));
  flags = {true, false};
  broadcast_flags(3, flags);
  EXPECT_EQ(flags.size(), 2u);
}

TEST(SortTest, ParallelSortIsStableAgainstNaiveReference) {
  // Sorted in pieces on the pool (of the machine's processor count here) and merged: the same as one stable
  // sort.
  std::mt19937 rng(11);
  // `row` records the original position, which is what tells equal values apart in the comparison
  // at the end.
  std::vector<IndexValuePair<double>> v(200000);
  for (size_t i = 0; i < v.size(); ++i) {
    const uint32_t r = rng() % 1000;
    // There are only about fifty distinct values for 200000 rows, so each piece holds many ties.
    // The negative zero also ties with the positive zero from `r % 50`.
    v[i] = {static_cast<uint32_t>(i), r == 7 ? kNaN : (r == 8 ? -0.0 : static_cast<double>(r % 50))};
  }
  auto want = v;
  SortOrder<double> desc{true};
  // Compares values only. Ties are deliberately not settled by `row`, so stability has to come
  // from the sort and its merges.
  auto less = [&](const auto& a, const auto& b) { return desc(a.value, b.value); };
  std::stable_sort(want.begin(), want.end(), less);
  sort_run(std::span(v), less, true, true);
  // Stops at the first wrong row, since one misplaced pair would otherwise be followed by a flood
  // of failures.
  for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i].row, want[i].row) << i;
}

// A radix sort stopped by the user leaves every pair exactly once (the caller discards the order),
// alone or as the piece sort of a parallel sort, whose merges must not run over unsorted pieces;
// the next call sorts in full again.
TEST(RadixSortTest, StoppedSortKeepsEveryPair) {
  using Pair = RadixPair<uint64_t>;
  // A plain function pointer is enough because the lambdas below capture nothing.
  struct Case {
    const char* name;
    bool (*sort)(std::span<Pair>);
  };
  const Case cases[] = {
      {"one run", [](std::span<Pair> p) { return radix_sort_pairs(p); }},
      {"pieces on the pool",
       [](std::span<Pair> p) {
         // The comparison is there for merging the pieces; each piece is sorted by the radix sort,
         // whose false result must reach the caller.
         return sort_run_with(p, [](const Pair& a, const Pair& b) { return a.key < b.key; }, true,
                              [](std::span<Pair> piece) { return radix_sort_pairs(piece); });
       }},
  };
  constexpr uint32_t kRows = 300000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pair> pairs(kRows);
    // The multiplier is odd, so modulo 2^64 different rows get different keys, and a key can be
    // worked out again from its row. That allows a check that key and row are still together after
    // an unfinished sort.
    for (uint32_t i = 0; i < kRows; ++i) pairs[i] = {uint64_t{i} * 0x9E3779B97F4A7C15ull, i};
    {
      // The scope is opened before the request, so the stop applies to this call and is already
      // pending when the sort starts.
      InterruptScope call;
      request_interrupt();
      // False means that the sort was stopped and the order must not be used.
      EXPECT_FALSE(c.sort(std::span(pairs)));
    }
    // Shows that the sort really ended early and did not just report it.
    EXPECT_FALSE(std::ranges::is_sorted(pairs, {}, &Pair::key));
    std::vector<uint32_t> rows;
    for (const auto& p : pairs) {
      // The pair was moved as a whole: its key still belongs to its row.
      ASSERT_EQ(p.key, uint64_t{p.row} * 0x9E3779B97F4A7C15ull);
      rows.push_back(p.row);
    }
    std::ranges::sort(rows);
    // After sorting, the rows must be exactly 0 to `kRows - 1`, so no pair was lost or doubled on
    // the way.
    for (uint32_t i = 0; i < kRows; ++i) ASSERT_EQ(rows[i], i);
    // A new scope does not carry over the earlier stop, so the same pairs, left in whatever order,
    // are now sorted to the end.
    InterruptScope next;
    EXPECT_TRUE(c.sort(std::span(pairs)));
    EXPECT_TRUE(std::ranges::is_sorted(pairs, {}, &Pair::key));
  }
}

}  // namespace
}  // namespace vexil
