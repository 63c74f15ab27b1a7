/// Sorts by several keys: the comparator permutation and its ordering rule, the row comparers, the row-encoded
/// road, top-k selection and the frame sort's choice between them, against a stable naive reference.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/chunked_array/ops/sort/arg_bottom_k.h"
#include "vexil-core/chunked_array/ops/sort/arg_sort_multiple.h"
#include "vexil-core/chunked_array/ops/sort/encoded_row_order.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/sort.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-core/tests/multi_key_test_util.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

using test::KeySpec;
using test::KeyValue;
using test::OptKey;
using Rows = std::vector<std::optional<uint32_t>>;

// `maintain_order` is on by default, so a test that leaves it out can compare the exact
// permutation, ties included.
SortMultipleOptions opts(std::vector<bool> descending, std::vector<bool> nulls_last, bool maintain_order = true) {
  SortMultipleOptions o;
  o.descending = std::move(descending);
  o.nulls_last = std::move(nulls_last);
  o.maintain_order = maintain_order;
  return o;
}

Rows rows_of(const IdxColumn& c) { return c.to_options(); }

std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

Rows as_rows(const std::vector<uint32_t>& v) { return Rows(v.begin(), v.end()); }

// The first key's Series runs the sort and takes the others as further keys, while the lists in
// `o` still count the first key. `keys` must not be empty.
Result<IdxColumn> comparator_sort(const std::vector<Column>& keys, const SortMultipleOptions& o) {
  return keys[0].materialized_series().impl().arg_sort_multiple(std::span(keys).subspan(1), o);
}

TEST(ArgSortMultipleTest, OptionListsMustHoldOneEntryPerKey) {
  const std::vector<Column> keys{test::ints("a", {1, 2}), test::ints("b", {1, 2}), test::ints("c", {1, 2})};
  // Three keys need three entries in each list; a list of one is refused on this road, not
  // repeated.
  EXPECT_ENGINE_ERROR(ComputeError, "the length of `descending` (1) does not match the number of series (3)",
                      comparator_sort(keys, opts({true}, {false, false, false})));
  EXPECT_ENGINE_ERROR(ComputeError, "the length of `nulls_last` (2) does not match the number of series (3)",
                      comparator_sort(keys, opts({true, true, true}, {false, false})));
  EXPECT_ENGINE_ERROR(ComputeError, "the length of `descending` (0) does not match the number of series (3)",
                      comparator_sort(keys, opts({}, {false, false, false})));
  // Every first-key kind checks, Boolean included; the row-encoded road repeats one entry and refuses others.
  const std::vector<Column> flags{Column(test::make_series<BooleanType>("f", {true, false})), keys[1]};
  EXPECT_ENGINE_ERROR(ComputeError, "the length of `descending` (3) does not match the number of series (2)",
                      comparator_sort(flags, opts({true, true, true}, {false, false})));
  // `descending` has one entry and passes, so it is the two entries of `nulls_last` for three keys
  // that cause the error.
  EXPECT_ENGINE_ERROR(ComputeError, "the length of `nulls_last` (2) does not match the number of series (3)",
                      arg_sort_by_encoded_rows(keys, {true}, {false, true}, false));
  ASSERT_OK_AND_ASSIGN(IdxColumn one, arg_sort_by_encoded_rows(keys, {true}, {false}, false));
  EXPECT_EQ(rows_of(one), (Rows{1, 0}));
  // An empty first key still checks its lists.
  const std::vector<Column> empty{test::ints("a", {}), test::ints("b", {})};
  ASSERT_OK_AND_ASSIGN(IdxColumn none, comparator_sort(empty, opts({false, false}, {false, false})));
  EXPECT_EQ(none.len(), 0u);
  EXPECT_EQ(none.name(), "");
}

TEST(ArgSortMultipleTest, OrderingRuleOfTheFirstKey) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Series key;
    std::vector<std::pair<bool, bool>> flags;  // (descending, nulls_last)
    std::vector<Rows> want;
  } cases[] = {
      {"int16 as int", test::ints("i", {3, std::nullopt, -1}), {{false, false}, {true, false}, {true, true}},
       {{1, 2, 0}, {1, 0, 2}, {0, 2, 1}}},
      {"float", test::make_series<Float64Type>("f", {1.0, nan, std::nullopt}), {{false, false}, {true, false}, {true, true}},
       {{2, 0, 1}, {2, 1, 0}, {1, 0, 2}}},
      {"boolean", test::make_series<BooleanType>("b", {true, std::nullopt, false}),
       {{false, false}, {true, false}, {true, true}}, {{1, 2, 0}, {1, 0, 2}, {0, 2, 1}}},
      {"unsigned", test::make_series<UInt32Type>("u", {4294967295u, 1u}), {{false, false}}, {{1, 0}}},
      {"uint64", test::make_series<UInt64Type>("u", {18446744073709551615ull, 1ull}), {{false, false}}, {{1, 0}}},
      {"bytes", test::make_series<StringType>("s", {"abc", "b", "ab", "\xc3\xa9", "z"}), {{false, false}},
       {{2, 0, 1, 4, 3}}},
      {"binary offsets", test::make_series<BinaryOffsetType>("o", {bytes("b"), std::nullopt, bytes("a")}),
       {{false, true}}, {{2, 0, 1}}},
  };
  // Nulls move with `nulls_last` alone: 3, null, -1 gives 1, 2, 0 ascending and 1, 0, 2
  // descending, the null leading both times. NaN ranks above every number. The unsigned and byte
  // cases would come out differently under signed comparison: 4294967295 would read as -1, and the
  // byte 0xC3 would precede "z".
  for (const auto& c : cases) {
    for (size_t i = 0; i < c.flags.size(); ++i) {
      SCOPED_TRACE(testing::Message() << c.name << " " << i);
      const std::vector<Column> keys{Column(c.key)};
      ASSERT_OK_AND_ASSIGN(IdxColumn got, comparator_sort(keys, opts({c.flags[i].first}, {c.flags[i].second})));
      EXPECT_EQ(rows_of(got), c.want[i]);
      // The row-encoded road gives the same permutation.
      ASSERT_OK_AND_ASSIGN(IdxColumn enc, arg_sort_by_encoded_rows(keys, {c.flags[i].first}, {c.flags[i].second}, false));
      EXPECT_EQ(rows_of(enc), c.want[i]);
    }
  }
}

TEST(ArgSortMultipleTest, TiesOfTheFirstKeyGoToTheFurtherKeys) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // -0.0 against +0.0, two NaNs and two nulls tie on the first key.
  const Series first = test::make_series<Float64Type>("f", {-0.0, 0.0, nan, nan, std::nullopt, std::nullopt});
  const Series second = test::ints("s", {2, 1, 4, 3, std::nullopt, 5});
  const std::vector<Column> keys{Column(first), Column(second)};
  ASSERT_OK_AND_ASSIGN(IdxColumn a, comparator_sort(keys, opts({false, true}, {false, true})));
  // Nulls lead, and 5 precedes null in the second key, which is descending with nulls last: rows
  // 5, 4. The zeros tie and 2 precedes 1, giving rows 0, 1; the NaNs tie and 4 precedes 3, giving
  // rows 2, 3.
  EXPECT_EQ(rows_of(a), (Rows{5, 4, 0, 1, 2, 3}));
  // A further key past the shortest list is not consulted (the list check is the caller's here).
  const std::vector<Column> three{Column(test::ints("a", {1, 1})), Column(test::ints("b", {1, 1})),
                                  Column(test::ints("c", {2, 1}))};
  // The comparers cover only the keys after the first; the first key's value is handed to compare
  // directly, together with the row number and a validity flag.
  const auto comparers = row_comparers_of_columns(std::span(three).subspan(1));
  const SortMultipleOptions o = opts({false, false}, {false, false});
  const MultiColumnLess<int64_t, false> less(o, comparers);
  // The options hold two entries, so the comparison ends after "b", where both rows are 1. Column
  // "c" differs, 2 against 1, and would give a nonzero result if it were read.
  EXPECT_EQ(less.compare({0, true, 1}, {1, true, 1}), 0);
}

TEST(ArgSortMultipleTest, RowPositionsCountAcrossChunks) {
  const Series first = test::int_series("a", {{5, std::nullopt}, {1}});
  const std::vector<Column> keys{Column(first), Column(test::ints("b", {0, 0, 0}))};
  ASSERT_OK_AND_ASSIGN(IdxColumn got, comparator_sort(keys, opts({false, false}, {false, false})));
  // Row 1 is the null, row 2 the 1 in the second chunk and row 0 the 5: indices continue from one
  // chunk to the next.
  EXPECT_EQ(rows_of(got), (Rows{1, 2, 0}));
  // `limit` is not read: every row comes back.
  SortMultipleOptions o = opts({false, false}, {false, false});
  o.limit = 1;
  ASSERT_OK_AND_ASSIGN(IdxColumn all, comparator_sort(keys, o));
  EXPECT_EQ(all.len(), 3u);
}

TEST(RowComparerTest, FourChunkLayouts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto f = Column(test::make_series<Float64Type>("f", {nan, 1.0, nan, -0.0, 0.0}));
  auto cf = column_into_total_ord_inner(f);
  // The last argument of compare is nulls_last; there is none for the direction, and the results
  // are those of ascending values. NaN ranks above 1.0 and level with another NaN, and -0.0 ties
  // with 0.0.
  EXPECT_EQ(cf->compare(0, 1, false), 1);
  EXPECT_EQ(cf->compare(1, 0, false), -1);
  EXPECT_EQ(cf->compare(0, 2, false), 0);
  EXPECT_EQ(cf->compare(3, 4, false), 0);
  // Equality follows the same rules as the ordering: the pairs that compare as 0 above are equal
  // here too.
  auto ef = f.materialized_series().impl().into_total_eq_inner();
  EXPECT_TRUE(ef->equal(0, 2));
  EXPECT_FALSE(ef->equal(0, 1));
  EXPECT_TRUE(ef->equal(3, 4));

  auto n = column_into_total_ord_inner(Column(test::make_series<Int32Type>("n", {std::nullopt, 5})));
  // The null in row 0 is below 5 until `nulls_last` flips it; against itself it gives 0.
  EXPECT_EQ(n->compare(0, 1, false), -1);
  EXPECT_EQ(n->compare(1, 0, false), 1);
  EXPECT_EQ(n->compare(0, 1, true), 1);
  EXPECT_EQ(n->compare(1, 0, true), -1);
  EXPECT_EQ(n->compare(0, 0, true), 0);

  // Read as signed, 1 << 63 would be negative and come first.
  EXPECT_EQ(column_into_total_ord_inner(Column(test::make_series<UInt64Type>("u", {1ull << 63, 1})))->compare(0, 1, false), 1);
  EXPECT_EQ(column_into_total_ord_inner(Column(test::ints("i", {-1, 1})))->compare(0, 1, false), -1);
  EXPECT_EQ(column_into_total_ord_inner(Column(test::make_series<BooleanType>("b", {true, false})))->compare(0, 1, false), 1);

  auto s = column_into_total_ord_inner(Column(test::make_series<StringType>("s", {"ab", "abc", "b", ""})));
  // A text that is a proper prefix of the other comes first, the empty one included.
  EXPECT_EQ(s->compare(0, 1, false), -1);
  EXPECT_EQ(s->compare(1, 2, false), -1);
  EXPECT_EQ(s->compare(3, 0, false), -1);

  // Several chunks, rows found from the nearer end; a null only in the second chunk.
  auto multi = column_into_total_ord_inner(Column(test::int_series("m", {{1, 2, 3}, {4}})));
  EXPECT_EQ(multi->compare(3, 0, false), 1);
  const Series with_null = test::int_series("m", {{1, 2, 3}, {std::nullopt, 0}});
  auto mn = column_into_total_ord_inner(Column(with_null));
  // Row 3 is the null and row 4 the 0, so with nulls first both precede the 1 in row 0; nulls last
  // puts row 3 after row 4.
  EXPECT_EQ(mn->compare(3, 0, false), -1);
  EXPECT_EQ(mn->compare(4, 0, false), -1);
  EXPECT_EQ(mn->compare(3, 4, true), 1);
  auto me = with_null.impl().into_total_eq_inner();
  EXPECT_TRUE(me->equal(3, 3));
  EXPECT_FALSE(me->equal(3, 4));
  // A comparer keeps its data alive after the Series is gone.
  std::unique_ptr<RowComparer> kept;
  {
    const Series tmp = test::int_series("t", {{9, 8}, {7}});
    kept = tmp.impl().into_total_ord_inner();
  }
  // Rows 2 and 0 hold 7 and 9; the Series they came from was destroyed at the closing brace above.
  EXPECT_EQ(kept->compare(2, 0, false), -1);
}

TEST(PrepareSortKeysTest, RepeatsOneEntryAndSplitsTheFirstKey) {
  const std::vector<Column> three{test::ints("a", {1}), test::ints("b", {1}), test::ints("c", {1})};
  SortMultipleOptions o = opts({true}, {false});
  // The options are changed in place: a list of one entry grows to one per key. The keys come back
  // split into the first and the others, the way the comparator sort takes them.
  auto [first, rest] = prepare_sort_keys(three, o);
  EXPECT_EQ(first.name(), "a");
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[1].name(), "c");
  EXPECT_EQ(o.descending, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(o.nulls_last, (std::vector<bool>{false, false, false}));
  SortMultipleOptions single = opts({true}, {false});
  EXPECT_TRUE(prepare_sort_keys({three[0]}, single).second.empty());
  EXPECT_EQ(single.descending.size(), 1u);
  SortMultipleOptions longer = opts({true, false, true}, {});
  (void)prepare_sort_keys({three[0], three[1]}, longer);
  // No length check happens at this point: three entries for two keys and an empty list are both
  // left as they are, and refusing a wrong length is up to the sorts.
  EXPECT_EQ(longer.descending.size(), 3u);
  EXPECT_TRUE(longer.nulls_last.empty());
}

// ---- Frame sorts against the reference ----------------------------------------------------------------------

struct Fixture {
  // What the reference order reads; `frame` and `key_columns` hold the same values as columns.
  std::vector<KeySpec> keys;
  DataFrame frame;
  std::vector<Column> key_columns;
};

Fixture make_fixture(std::vector<KeySpec> keys) {
  Fixture f;
  const size_t n = keys[0].values.size();
  std::vector<Column> columns;
  for (size_t k = 0; k < keys.size(); ++k) columns.emplace_back(test::key_series("k" + std::to_string(k), keys[k]));
  std::vector<std::optional<int64_t>> row(n);
  // Numbers the rows, so after a sort this column reads as the permutation that was applied.
  for (size_t i = 0; i < n; ++i) row[i] = static_cast<int64_t>(i);
  // Copied before the "row" column is added, so the frame carries the row numbers but they are not
  // among the sort keys.
  f.key_columns = columns;
  columns.emplace_back(test::ints("row", row));
  f.frame = test::frame_of(std::move(columns));
  f.keys = std::move(keys);
  return f;
}

std::vector<uint32_t> sorted_rows(const DataFrame& out) {
  std::vector<uint32_t> rows;
  // Relies on "row" being the last column and free of nulls, as make_fixture builds it.
  for (const auto& v : test::int_values(out.columns().back().materialized_series())) rows.push_back(static_cast<uint32_t>(*v));
  return rows;
}

// Checks `got` against the stable reference: the same rows in order with `maintain_order`, else the same key
// tuple at every position (tied rows compared as sets).
void expect_order(const Fixture& f, const std::vector<bool>& desc, const std::vector<bool>& nl,
                  const std::vector<uint32_t>& got, bool maintain_order) {
  const auto want = test::reference_order(f.keys, desc, nl);
  ASSERT_EQ(got.size(), want.size());
  if (maintain_order) {
    EXPECT_EQ(got, want);
    return;
  }
  std::vector<uint32_t> sorted = got;
  // Checking tuples alone would accept an output that lists one of two tied rows twice, so the
  // rows must first prove to be 0 to n - 1, each once.
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i) << "not a permutation";
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_TRUE(test::reference_tuple_eq(f.keys, got[i], want[i])) << "position " << i;
  }
}

std::vector<KeySpec> random_keys(std::mt19937_64& rng, size_t nkeys, size_t n) {
  const DTag types[] = {DTag::Int64, DTag::Float64, DTag::String, DTag::Boolean, DTag::Date, DTag::Int32, DTag::Null};
  std::vector<KeySpec> keys;
  for (size_t k = 0; k < nkeys; ++k) {
    // DTag::Null stands last, so a remainder by 6 keeps the first key from being a Null column;
    // further keys may be one.
    const DTag t = types[rng() % (k == 0 ? 6 : 7)];
    KeySpec key = test::random_key(t, n, rng, 0.0);
    // Nulls in one of several chunks only.
    key.chunks = {n / 3, n / 3, n - 2 * (n / 3)};
    // With 60 rows the chunks are 20, 20 and 20 and the nulls fall in rows 20 to 39, about one in
    // four, while the outer chunks get none from this loop.
    for (size_t i = n / 3; i < 2 * (n / 3); ++i) {
      if (rng() % 4 == 0) key.values[i].reset();
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

TEST(MultiKeySortTest, FrameSortsByTwoAndThreeKeysMatchTheReference) {
  for (uint64_t seed = 0; seed < 12; ++seed) {
    std::mt19937_64 rng(seed);
    const size_t nkeys = 2 + seed % 2;
    const Fixture f = make_fixture(random_keys(rng, nkeys, 60));
    // Two bits per key, descending below nulls_last: combo 6 (binary 0110) sets nulls_last for the
    // first key and descending for the second. Two keys have 16 combinations and three have 64.
    // The step of 1, 2 or 3 thins them out; a step of 2 leaves bit 0 clear, so those seeds never
    // sort the first key descending.
    for (uint32_t combo = 0; combo < (1u << (2 * nkeys)); combo += 1 + seed % 3) {
      std::vector<bool> desc, nl;
      for (size_t k = 0; k < nkeys; ++k) {
        desc.push_back((combo >> (2 * k)) & 1);
        nl.push_back((combo >> (2 * k + 1)) & 1);
      }
      for (bool maintain : {true, false}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " combo " << combo << " maintain " << maintain);
        const SortMultipleOptions o = opts(desc, nl, maintain);
        ASSERT_OK_AND_ASSIGN(DataFrame out, frame_sort(f.frame, f.key_columns, o, std::nullopt));
        expect_order(f, desc, nl, sorted_rows(out), maintain);
        // The comparator road and the row-encoded road give one permutation (both keep ties in row order).
        ASSERT_OK_AND_ASSIGN(IdxColumn cmp, comparator_sort(f.key_columns, opts(desc, nl, true)));
        ASSERT_OK_AND_ASSIGN(IdxColumn enc, arg_sort_by_encoded_rows(f.key_columns, desc, nl, true));
        EXPECT_EQ(rows_of(cmp), rows_of(enc));
        EXPECT_EQ(rows_of(enc), as_rows(test::reference_order(f.keys, desc, nl)));
        // An ASSERT inside expect_order ends only that helper, so the test asks here whether to
        // stop.
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(MultiKeySortTest, OneEntryListsApplyToEveryKeyAndOthersFail) {
  const Fixture f = make_fixture({KeySpec{DTag::Int64, {KeyValue(int64_t{1}), KeyValue(int64_t{1}), KeyValue(int64_t{0})}, {}},
                                  KeySpec{DTag::Int64, {KeyValue(int64_t{1}), KeyValue(int64_t{2}), KeyValue(int64_t{3})}, {}}});
  ASSERT_OK_AND_ASSIGN(DataFrame d, frame_sort(f.frame, f.key_columns, opts({true}, {false}), std::nullopt));
  // Both keys descend: rows 0 and 1 tie on 1, row 1 wins with 2 against 1, and row 2 with its 0
  // comes last.
  EXPECT_EQ(sorted_rows(d), (std::vector<uint32_t>{1, 0, 2}));
  // With every nulls_last set the sort takes the row-encoded road: the same answer.
  ASSERT_OK_AND_ASSIGN(DataFrame e, frame_sort(f.frame, f.key_columns, opts({true}, {true}), std::nullopt));
  EXPECT_EQ(sorted_rows(e), (std::vector<uint32_t>{1, 0, 2}));
  // The same wrong list is tried on the plain frame sort, then with every nulls_last set, which
  // takes the row-encoded road, and then with a leading slice. Each has to refuse it with the same
  // text.
  EXPECT_ENGINE_ERROR(ComputeError, "the length of `descending` (3) does not match the number of series (2)",
                      frame_sort(f.frame, f.key_columns, opts({true, false, true}, {false}), std::nullopt));
  EXPECT_ENGINE_ERROR(ComputeError, "the length of `descending` (3) does not match the number of series (2)",
                      frame_sort(f.frame, f.key_columns, opts({true, false, true}, {true}), std::nullopt));
  EXPECT_ENGINE_ERROR(ComputeError, "the length of `descending` (3) does not match the number of series (2)",
                      frame_sort(f.frame, f.key_columns, opts({true, false, true}, {false}),
                                 std::make_pair(int64_t{0}, uint64_t{1})));
}

TEST(MultiKeySortTest, SortedFlagOnlyOnTheFirstKeysOwnColumn) {
  const Fixture f = make_fixture({KeySpec{DTag::Int64, {KeyValue(int64_t{2}), KeyValue(int64_t{1})}, {}},
                                  KeySpec{DTag::Int64, {KeyValue(int64_t{1}), KeyValue(int64_t{1})}, {}}});
  ASSERT_OK_AND_ASSIGN(DataFrame own, frame_sort(f.frame, f.key_columns, opts({true, false}, {false, false}), std::nullopt));
  EXPECT_EQ(column_is_sorted_flag(own.columns()[0]), Sortedness::Descending);
  // Its values 1, 1 are in order, yet a further key is sorted only within ties of the first, so it
  // must not be flagged.
  EXPECT_EQ(column_is_sorted_flag(own.columns()[1]), Sortedness::Not);
  // A computed key that only shares the first column's name sets no flag.
  const std::vector<Column> computed{test::ints("k0", {1, 2}), f.key_columns[1]};
  ASSERT_OK_AND_ASSIGN(DataFrame c, frame_sort(f.frame, computed, opts({false, false}, {false, false}), std::nullopt));
  EXPECT_EQ(sorted_rows(c), (std::vector<uint32_t>{0, 1}));
  // The computed keys 1, 2 leave the rows in place, so the frame's own "k0" still reads 2, 1; a
  // flag set because of the name would be false.
  EXPECT_EQ(column_is_sorted_flag(c.columns()[0]), Sortedness::Not);
  // A one-column frame sorted by its own column and another key still sorts by both.
  DataFrame one = test::frame_of({test::ints("x", {1, 1, 0})});
  const std::vector<Column> two{one.columns()[0], test::ints("y", {2, 1, 0})};
  ASSERT_OK_AND_ASSIGN(DataFrame o2, frame_sort(one, two, opts({false, false}, {false, false}), std::nullopt));
  EXPECT_EQ(test::int_values(o2.columns()[0].materialized_series()), (std::vector<std::optional<int64_t>>{0, 1, 1}));
}

TEST(MultiKeySortTest, RoadsAndThreadCountsGiveOnePermutation) {
  // Enough rows that the parallel sorts cut their input into pieces; run in children so that the pool has the
  // asked size and VEXIL_ROW_FMT_SORT is read.
  for (const char* threads : {"1", "4"}) {
    for (const std::optional<std::string>& row_fmt : {std::optional<std::string>(), std::optional<std::string>("")}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, row format " << row_fmt.has_value());
      const int rc = test::run_in_child({{"VEXIL_MAX_THREADS", threads}, {"VEXIL_ROW_FMT_SORT", row_fmt}}, [] {
        std::mt19937_64 rng(99);
        const Fixture f = make_fixture(random_keys(rng, 3, 70000));
        // Only the middle key sets nulls_last, so the rule that sends a sort with every nulls_last
        // set to the row encoding does not apply here.
        const std::vector<bool> desc{false, true, false}, nl{false, true, false};
        auto out = frame_sort(f.frame, f.key_columns, opts(desc, nl, true), std::nullopt);
        if (!out) return false;
        return sorted_rows(*out) == test::reference_order(f.keys, desc, nl);
      });
      EXPECT_EQ(rc, 0);
    }
  }
}

// ---- Top-k -------------------------------------------------------------------------------------------------

TEST(EncodedRowOrderTest, UnsignedBytesAndAProperPrefixFirst) {
  auto b = [](std::initializer_list<uint8_t> v) { return std::vector<uint8_t>(v); };
  const auto ab = b({0x61, 0x62}), abc = b({0x61, 0x62, 0x63}), c = b({0x62});
  EXPECT_EQ(encoded_row_order(ab, abc), -1);
  EXPECT_EQ(encoded_row_order(abc, c), -1);
  // Compared as signed bytes, 0x80 would be -128 and come before 0x7F.
  EXPECT_EQ(encoded_row_order(b({0x80}), b({0x7F})), 1);
  EXPECT_EQ(encoded_row_order(abc, abc), 0);
  EXPECT_EQ(encoded_row_order({}, {}), 0);
  // The prefix keys agree with the byte order, zero bytes and lengths around 16 included.
  row::EncodedRows rows;
  // Offsets hold one entry more than there are rows: row i spans offsets[i] to offsets[i + 1], so
  // the first rows of 0, 1, 2 and 16 bytes give 0, 0, 1, 3, 19.
  rows.offsets.push_back(0);
  // The empty row, {0} and {0, 0}, like 16 and 17 zero bytes, would look the same if a short row
  // were just filled up with zeros, so the length has to separate them.
  const std::vector<std::vector<uint8_t>> values{{}, {0}, {0, 0}, std::vector<uint8_t>(16, 0), std::vector<uint8_t>(17, 0),
                                                 std::vector<uint8_t>(16, 0xFF), {0xFF}, {0x61, 0x62}};
  for (const auto& v : values) {
    rows.values.extend(v);
    rows.offsets.push_back(rows.values.size());
  }
  const auto keys = encoded_row_keys(rows);
  const EncodedRowLess less(rows);
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t j = 0; j < values.size(); ++j) {
      const int c = encoded_row_order(values[i], values[j]);
      // All values differ, so a tie occurs only for i == j, where the expected result is false: a
      // row is never less than itself. The row number is the rule for equal rows, the smaller one
      // first.
      EXPECT_EQ(less(keys[i], keys[j]), c < 0 || (c == 0 && i < j)) << i << " " << j;
    }
  }
}

TEST(TopKTest, BottomKEdgeCases) {
  const std::vector<Column> key{test::ints("v", {3, 1, 2, 1})};
  SortMultipleOptions keep = opts({false}, {false}, true);
  ASSERT_OK_AND_ASSIGN(IdxColumn two, arg_bottom_k(2, key, keep));
  // Rows 1 and 3 hold the two ones, in row order as maintain_order asks.
  EXPECT_EQ(rows_of(two), (Rows{1, 3}));
  SortMultipleOptions free = opts({false}, {false}, false);
  ASSERT_OK_AND_ASSIGN(IdxColumn two_free, arg_bottom_k(2, key, free));
  // With free tie order the two rows may come either way round, so they are sorted before the
  // comparison.
  Rows got = rows_of(two_free);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Rows{1, 3}));
  ASSERT_OK_AND_ASSIGN(IdxColumn all, arg_bottom_k(10, key, keep));
  EXPECT_EQ(rows_of(all), (Rows{1, 3, 2, 0}));
  ASSERT_OK_AND_ASSIGN(IdxColumn zero, arg_bottom_k(0, key, free));
  EXPECT_EQ(zero.len(), 0u);
  // Two keys with one descending entry: both descending, and the caller's list now holds two entries.
  const std::vector<Column> two_keys{test::ints("a", {1, 1, 2}), test::ints("b", {1, 2, 0})};
  SortMultipleOptions d = opts({true}, {false}, true);
  ASSERT_OK_AND_ASSIGN(IdxColumn top, arg_bottom_k(2, two_keys, d));
  // Row 2 has the largest "a"; rows 0 and 1 tie and the larger "b" picks row 1. Were "b"
  // ascending, row 0 would be chosen.
  EXPECT_EQ(rows_of(top), (Rows{2, 1}));
  EXPECT_EQ(d.descending.size(), 2u);
  // One key with a limit and free tie order: the column's own limited permutation, with its name.
  SortMultipleOptions limited = opts({false}, {false}, false);
  limited.limit = 2;
  ASSERT_OK_AND_ASSIGN(IdxColumn shortcut, arg_bottom_k(2, key, limited));
  EXPECT_EQ(shortcut.name(), "v");
  SingleSortOptions single;
  single.limit = 2;
  EXPECT_EQ(rows_of(shortcut), rows_of(column_arg_sort(key[0], single).value()));
}

TEST(TopKTest, LeadingSlicesGiveTheFullSortsFirstRows) {
  for (uint64_t seed = 0; seed < 6; ++seed) {
    std::mt19937_64 rng(seed + 50);
    const Fixture f = make_fixture(random_keys(rng, 1 + seed % 3, 40));
    const size_t nkeys = f.key_columns.size();
    // Seeds 0 to 5 cover all four pairs of descending and nulls_last, applied alike to every key.
    const std::vector<bool> desc(nkeys, seed % 2 == 0), nl(nkeys, seed % 3 == 0);
    const auto want = test::reference_order(f.keys, desc, nl);
    // The frame has 40 rows, so 39 is the largest k that still asks for a shorter leading slice;
    // 40 and 41 ask for everything.
    for (uint64_t k : {0, 1, 7, 39, 40, 41}) {
      for (bool maintain : {true, false}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " k " << k << " maintain " << maintain);
        ASSERT_OK_AND_ASSIGN(DataFrame out, frame_sort(f.frame, f.key_columns, opts(desc, nl, maintain),
                                                       std::make_pair(int64_t{0}, k)));
        const auto got = sorted_rows(out);
        ASSERT_EQ(got.size(), std::min<size_t>(k, 40));
        if (k >= 40) {
          // Not a leading slice shorter than the frame: the full sort, ties free without maintain_order.
          expect_order(f, desc, nl, got, maintain);
          continue;
        }
        // Ties at the cut keep (value, row) order, so the first k rows are the stable sort's in every case.
        EXPECT_EQ(got, std::vector<uint32_t>(want.begin(), want.begin() + static_cast<ptrdiff_t>(got.size())));
        // Holds for 7 and 39 only: slices of no row or one row are left unchecked.
        if (k > 1 && k < 40) {
          EXPECT_EQ(column_is_sorted_flag(out.columns()[0]), desc[0] ? Sortedness::Descending : Sortedness::Ascending);
        }
      }
    }
  }
}

TEST(TopKTest, ManyBlocksAndLargeKs) {
  // Rows beyond one selection block and k on both sides of the block-wise limit.
  std::mt19937_64 rng(77);
  const Fixture f = make_fixture(random_keys(rng, 2, 200000));
  const std::vector<bool> desc{true, false}, nl{false, true};
  // Computed once, since neither k nor the thread setting may change which rows come first.
  const auto want = test::reference_order(f.keys, desc, nl);
  for (size_t k : {1, 10, 5000, 20000}) {
    for (bool multithreaded : {false, true}) {
      SCOPED_TRACE(testing::Message() << "k " << k << " multithreaded " << multithreaded);
      SortMultipleOptions o = opts(desc, nl, false);
      o.multithreaded = multithreaded;
      ASSERT_OK_AND_ASSIGN(IdxColumn got, arg_bottom_k(k, f.key_columns, o));
      // Exact equality although maintain_order is off: tied rows are selected in row order, so the
      // result is the first k rows of the stable sort, with and without threads.
      EXPECT_EQ(rows_of(got), as_rows(std::vector<uint32_t>(want.begin(), want.begin() + static_cast<ptrdiff_t>(k))));
    }
  }
}

}  // namespace
}  // namespace vexil
