/// Tests of grouping one key column: hash grouping against a naive oracle on both paths, sorted runs, and the
/// documented key equalities (NaN payloads, -0.0, nulls, the empty string).
#include "vexil-core/frame/group_by/into_groups.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/series/series.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/interrupt.h"

namespace vexil {
namespace {

using Rows = std::vector<uint32_t>;

// Checks the RowLists invariants and returns the groups' row lists in group order.
std::vector<Rows> row_lists_of(const GroupIndex& g, size_t n_rows) {
  // A null pointer here means the index holds slices instead of row lists. The helper returns a
  // value, so it cannot use a fatal ASSERT; it records the failure and hands back an empty list.
  const GroupRowLists* r = g.row_lists();
  EXPECT_NE(r, nullptr);
  if (r == nullptr) return {};
  EXPECT_EQ(r->first_rows.size(), r->row_lists.size());
  std::vector<Rows> out;
  // One flag per row of the grouped column, so n_rows must be that column's length. Row numbers
  // from the groups index it directly.
  std::vector<bool> seen(n_rows, false);
  for (size_t i = 0; i < r->row_lists.size(); ++i) {
    Rows rows(r->row_lists[i].begin(), r->row_lists[i].end());
    // An empty group is reported and then left out of the result, because front() below needs at
    // least one row.
    EXPECT_FALSE(rows.empty());
    if (rows.empty()) continue;
    // Rows ascend inside a group, so its first entry is also its smallest row and has to match the
    // separately stored first row.
    EXPECT_EQ(rows.front(), r->first_rows[i]);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    for (uint32_t row : rows) {
      EXPECT_FALSE(seen[row]) << "row " << row << " in two groups";
      seen[row] = true;
    }
    out.push_back(std::move(rows));
  }
  // Together with the duplicate check above, this proves that the groups split the rows exactly:
  // none is shared and none is lost, including rows with null keys.
  for (size_t i = 0; i < n_rows; ++i) EXPECT_TRUE(seen[i]) << "row " << i << " in no group";
  return out;
}

// The groups of equal keys in order of first appearance, computed the obvious way.
template <class Key>
std::vector<Rows> naive_groups(const std::vector<Key>& keys) {
  // Maps a key to its position in the output. For keys 5, 7, 5 the map gives 5 position 0 and 7
  // position 1, and the third row joins position 0, so the result is {{0, 2}, {1}}. An empty
  // optional is an ordinary key here, which puts all nulls in one group.
  std::map<Key, size_t> index;
  std::vector<Rows> out;
  for (uint32_t i = 0; i < keys.size(); ++i) {
    auto [it, fresh] = index.try_emplace(keys[i], out.size());
    // The new key was given out.size() as its position, so exactly one list has to be added before
    // the next line indexes it.
    if (fresh) out.emplace_back();
    out[it->second].push_back(i);
  }
  return out;
}

// Puts groups that came in arbitrary order into the order naive_groups produces: {{1, 4}, {0, 2}}
// becomes {{0, 2}, {1, 4}}. The groups must be non-empty. Disjoint groups have different first
// rows, so the resulting order is unique.
std::vector<Rows> sorted_by_first(std::vector<Rows> g) {
  std::sort(g.begin(), g.end(), [](const Rows& a, const Rows& b) { return a.front() < b.front(); });
  return g;
}

// Float keys as the grouping sees them: every NaN one key, -0.0 equal to 0.0.
std::optional<uint64_t> float_key(std::optional<double> v) {
  // Null stays outside the 64-bit patterns, so it cannot meet the key of any value, not even that
  // of zero.
  if (!v) return std::nullopt;
  // Comparing keys as integer bits gives the oracle's map a proper order, which raw doubles with
  // NaN would break. One fixed pattern replaces every sign and payload.
  if (std::isnan(*v)) return 0x7ff8000000000000ull;
  // Adding 0.0 turns -0.0 into 0.0 and leaves other numbers unchanged. Without it the two zeros
  // would have different bits and the oracle would expect two groups.
  return std::bit_cast<uint64_t>(*v + 0.0);
}

// Cuts the values into pieces of at most `chunk` rows and appends them in order, so row numbers
// match positions in the input. With 1000 values and a chunk of 333 the pieces hold 333, 333, 333
// and 1 rows. The chunk must be above zero or the loop would not advance; no values means nothing
// is appended.
Float64Column float_column(const std::vector<std::optional<double>>& values, size_t chunk) {
  Float64Column c;
  for (size_t start = 0; start < values.size(); start += chunk) {
    std::vector<std::optional<double>> part(values.begin() + start,
                                            values.begin() + std::min(values.size(), start + chunk));
    auto st = c.append(Float64Column::from_options(NameStr("k"), part));
    EXPECT_TRUE(st.has_value());
  }
  return c;
}

TEST(IntoGroupsTest, FloatKeysAgreeWithTheOracleOnBothPaths) {
  // The fixed seed makes a failing run repeatable, and the trace prints it with the failure.
  const uint64_t seed = 20240517;
  SCOPED_TRACE(fmt::format("seed {}", seed));
  std::mt19937_64 rng(seed);
  // Few distinct values make groups large, and both zeros are present so that their equality is
  // exercised.
  const double pool[] = {1.5, -0.0, 0.0, 2.0, -7.25, 1e300};
  const double nan_a = std::bit_cast<double>(0x7ff8000000000001ull);
  // This NaN differs from the other in sign, quiet bit and payload, so grouping by raw bits would
  // separate them.
  const double nan_b = std::bit_cast<double>(0xfff0000000000abcull);
  // The sizes cover no rows, a single row, less than one chunk of 333, and last chunks of 1, 2 and
  // 5 rows.
  for (size_t n : {0, 1, 7, 1000, 1001, 5000}) {
    std::vector<std::optional<double>> values;
    for (size_t i = 0; i < n; ++i) {
      // About one row in ten is null, one in ten is NaN and the rest come from the pool.
      const uint64_t r = rng() % 10;
      if (r == 0) {
        values.push_back(std::nullopt);
      } else if (r == 1) {
        values.push_back(rng() % 2 ? nan_a : nan_b);
      } else {
        values.push_back(pool[rng() % std::size(pool)]);
      }
    }
    std::vector<std::optional<uint64_t>> keys;
    for (auto v : values) keys.push_back(float_key(v));
    const std::vector<Rows> want = naive_groups(keys);
    const Float64Column column = float_column(values, 333);
    for (bool mt : {false, true}) {
      for (bool sorted : {false, true}) {
        SCOPED_TRACE(fmt::format("n {} multithreaded {} sorted {}", n, mt, sorted));
        const GroupIndex g = hash_group_column(column, mt, sorted).value();
        const std::vector<Rows> got = row_lists_of(g, n);
        EXPECT_EQ(g.row_lists()->sorted_by_first, sorted);
        // Only a sorted request promises first-appearance order, so it is compared as it stands.
        // Otherwise the groups are reordered first and only their contents count.
        if (sorted) {
          EXPECT_EQ(got, want);
        } else {
          EXPECT_EQ(sorted_by_first(got), want);
        }
      }
    }
  }
}

TEST(IntoGroupsTest, IntegerKeysOfEveryWidthGroupByValue) {
  // -1 and -2 stay apart and apart from the nulls, whatever the width the keys are widened or reinterpreted to.
  const std::vector<Rows> want = {{0, 3}, {1, 5}, {2, 4}};
  auto check = [&](const Series& s) {
    SCOPED_TRACE(s.dtype().debug());
    for (bool mt : {false, true}) {
      // A failed ASSERT inside this lambda leaves only the lambda, so the remaining key widths are
      // still checked.
      ASSERT_OK_AND_ASSIGN(auto g, s.impl().build_groups(mt, true));
      EXPECT_EQ(row_lists_of(*g, 6), want);
    }
  };
  check(wrap_column_as_series(Int8Column::from_options("k", std::vector<std::optional<int8_t>>{-1, -2, {}, -1, {}, -2})));
  check(wrap_column_as_series(Int16Column::from_options("k", std::vector<std::optional<int16_t>>{-1, -2, {}, -1, {}, -2})));
  check(wrap_column_as_series(Int32Column::from_options("k", std::vector<std::optional<int32_t>>{-1, -2, {}, -1, {}, -2})));
  check(wrap_column_as_series(Int64Column::from_options("k", std::vector<std::optional<int64_t>>{-1, -2, {}, -1, {}, -2})));
  // Here ~0 has the same 64 bits as -1 and 5 takes the place of -2, so the same groups are
  // expected. A grouping that marked nulls with an all-ones key would merge rows 0, 2, 3 and 4.
  check(wrap_column_as_series(
      UInt64Column::from_options("k", std::vector<std::optional<uint64_t>>{~0ull, 5, {}, ~0ull, {}, 5})));
}

TEST(IntoGroupsTest, SplitsWithManyDistinctKeysStopNumberingThemSafely) {
  // Every split of the partitioned path meets far more distinct keys than it numbers before switching over.
  std::vector<uint64_t> keys(600000);
  // The multiplier shares no factor with 400000, so the first 400000 rows hit each key once and
  // the last 200000 repeat the earliest ones. Row i and row i + 400000 share a key, which gives
  // 200000 groups of two rows and 200000 of one.
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = (i * 2654435761u) % 400000;
  const GroupIndex g =
      hash_group_column(UInt64Column::from_slice(NameStr("k"), keys), true, true).value();
  EXPECT_EQ(sorted_by_first(row_lists_of(g, keys.size())), naive_groups(keys));
}

TEST(IntoGroupsTest, WorkedExamplesInFirstAppearanceOrder) {
  // UInt32 keys in two chunks [5, 7, 5] and [9, 7].
  UInt32Column u = UInt32Column::from_slice("k", std::vector<uint32_t>{5, 7, 5});
  // Row numbers run on across chunks: the appended 9 is row 3 and the 7 is row 4, where it must
  // join row 1 of the first chunk.
  ASSERT_OK(u.append(UInt32Column::from_slice("k", std::vector<uint32_t>{9, 7})));
  for (bool mt : {false, true}) {
    const GroupIndex g = hash_group_column(u, mt, true).value();
    EXPECT_EQ(g.row_lists()->first_rows, (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(row_lists_of(g, 5), (std::vector<Rows>{{0, 2}, {1, 4}, {3}}));
  }
  // Float64 with nulls and NaN.
  const Float64Column f = Float64Column::from_options(
      "k", std::vector<std::optional<double>>{1.5, {}, 1.5, std::nan(""), {}, std::nan("")});
  EXPECT_EQ(row_lists_of(hash_group_column(f, false, true).value(), 6),
            (std::vector<Rows>{{0, 2}, {1, 4}, {3, 5}}));
  // Strings: the empty string and the nulls are different groups.
  const Series s = wrap_column_as_series(
      StringColumn::from_options("k", std::vector<std::optional<std::string_view>>{"a", "bb", {}, "a", {}, ""}));
  // Booleans.
  const Series b = wrap_column_as_series(
      BooleanColumn::from_options("k", std::vector<std::optional<bool>>{true, {}, false, true}));
  for (bool mt : {false, true}) {
    ASSERT_OK_AND_ASSIGN(auto gs, s.impl().build_groups(mt, true));
    // The null group takes its place by its first row, 2, like any other key, rather than being
    // moved to the front or the end. The empty string first appears at row 5.
    EXPECT_EQ(gs->row_lists()->first_rows, (std::vector<uint32_t>{0, 1, 2, 5}));
    EXPECT_EQ(row_lists_of(*gs, 6), (std::vector<Rows>{{0, 3}, {1}, {2, 4}, {5}}));
    ASSERT_OK_AND_ASSIGN(auto gb, b.impl().build_groups(mt, true));
    EXPECT_EQ(row_lists_of(*gb, 4), (std::vector<Rows>{{0, 3}, {1}, {2}}));
  }
}

TEST(IntoGroupsTest, ByteKeysCompareEveryByte) {
  // Twelve bytes sit inline in a view, thirteen in a data buffer; keys that share a long prefix or differ only in
  // their length stay apart, equal long keys in different chunks meet.
  const std::string inl = "abcdefghijkl", longer = "abcdefghijklm", other = "abcdefghijkln";
  // The first key is a prefix of the second, and the last two have equal length and differ only in
  // their final byte. Neither a prefix check nor a length check alone can tell all three apart.
  StringColumn c = StringColumn::from_options("k", std::vector<std::optional<std::string_view>>{inl, longer, other});
  ASSERT_OK(c.append(StringColumn::from_options("k", std::vector<std::optional<std::string_view>>{longer, inl, ""})));
  for (bool mt : {false, true}) {
    const GroupIndex g = group_binary_keys(string_column_to_binary(c), mt, true).value();
    // Rows 1 and 3 hold the same thirteen bytes in different chunks, so they meet only if the
    // contents are compared and not where they are stored.
    EXPECT_EQ(row_lists_of(g, 6), (std::vector<Rows>{{0, 4}, {1, 3}, {2}, {5}}));
  }
}

TEST(IntoGroupsTest, StringKeysAgreeWithTheOracle) {
  std::mt19937_64 rng(7);
  std::vector<std::optional<std::string>> owned;
  for (int i = 0; i < 3000; ++i) {
    const uint64_t r = rng() % 50;
    if (r == 0) {
      owned.push_back(std::nullopt);
    } else {
      // Multiples of three get 20 leading letters and the others 3: 9 gives a key of 21 bytes, 10
      // one of 5. Short and long keys are thus mixed in one column, with at most 49 distinct texts
      // plus null.
      owned.push_back(std::string(r % 3 == 0 ? 20 : 3, 'x') + std::to_string(r));
    }
  }
  std::vector<std::optional<std::string_view>> views;
  // The views point into the owned strings, so they are taken only after that vector has stopped
  // growing; a reallocation could move the characters of short strings.
  for (const auto& o : owned) views.push_back(o ? std::optional<std::string_view>(*o) : std::nullopt);
  const Series s = wrap_column_as_series(StringColumn::from_options("k", views));
  const std::vector<Rows> want = naive_groups(owned);
  for (bool mt : {false, true}) {
    ASSERT_OK_AND_ASSIGN(auto sorted, s.impl().build_groups(mt, true));
    EXPECT_EQ(row_lists_of(*sorted, owned.size()), want);
    ASSERT_OK_AND_ASSIGN(auto any, s.impl().build_groups(mt, false));
    EXPECT_EQ(sorted_by_first(row_lists_of(*any, owned.size())), want);
  }
}

// Keys longer than a block of rows, in uneven chunks, group block by block as the oracle does, on
// one thread and partitioned; asked to stop, the grouping fails with the interrupted error.
TEST(IntoGroupsTest, LongKeysGroupByBlocksOrAnswerAStop) {
  // The lengths add up to 150000 rows and are deliberately uneven, so chunk borders fall at rows
  // 70001 and 120001.
  const std::vector<size_t> lengths{70001, 50000, 29999};
  std::vector<std::optional<int64_t>> ints;
  std::vector<std::optional<std::string>> owned;
  for (size_t chunk = 0, row = 0; chunk < lengths.size(); ++chunk) {
    for (size_t i = 0; i < lengths[chunk]; ++i, ++row) {
      const bool null = row % 101 == 0;
      // Since 1009 is prime and does not divide 7919, the keys run through all 1009 values before
      // repeating: rows 2 and 1011 both get 703. Each group therefore has rows spread over all
      // three chunks.
      const int64_t k = int64_t(row * 7919 % 1009);
      ints.push_back(null ? std::nullopt : std::optional<int64_t>(k));
      // The text is built from the same number and is null on the same rows, so both columns
      // should fall into identical groups.
      owned.push_back(null ? std::nullopt
                           : std::optional<std::string>("key number " + std::to_string(k)));
    }
  }
  std::optional<Int64Column> int_keys;
  std::optional<StringColumn> text_keys;
  // The step adds the length of the chunk just finished and only then moves to the next, so start
  // takes the values 0, 70001 and 120001.
  for (size_t chunk = 0, start = 0; chunk < lengths.size(); start += lengths[chunk++]) {
    const auto first = ints.begin() + ptrdiff_t(start);
    Int64Column ic = Int64Column::from_options(
        "k", std::vector<std::optional<int64_t>>(first, first + ptrdiff_t(lengths[chunk])));
    std::vector<std::optional<std::string_view>> views;
    for (size_t i = start; i < start + lengths[chunk]; ++i) {
      views.push_back(owned[i] ? std::optional<std::string_view>(*owned[i]) : std::nullopt);
    }
    StringColumn sc = StringColumn::from_options("k", views);
    // The first piece becomes the column and later ones are appended, which keeps the chunk layout
    // given by the lengths.
    if (chunk == 0) {
      int_keys.emplace(std::move(ic));
      text_keys.emplace(std::move(sc));
    } else {
      ASSERT_OK(int_keys->append(ic));
      ASSERT_OK(text_keys->append(sc));
    }
  }
  struct Case {
    const char* name;
    Series keys;
    std::vector<Rows> want;
  };
  const Case cases[] = {
      {"integers", wrap_column_as_series(std::move(*int_keys)), naive_groups(ints)},
      {"texts", wrap_column_as_series(std::move(*text_keys)), naive_groups(owned)},
  };
  for (const Case& c : cases) {
    for (bool mt : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, multithreaded {}", c.name, mt));
      ASSERT_OK_AND_ASSIGN(auto groups, c.keys.impl().build_groups(mt, true));
      EXPECT_EQ(row_lists_of(*groups, ints.size()), c.want);
      // The ordinary run comes first, before any stop is requested. The scope lasts until the end
      // of the iteration, and the next iteration begins with a run that must succeed, so the
      // request must not outlast it.
      InterruptScope call;
      request_interrupt();
      Result<std::shared_ptr<const GroupIndex>> stopped = c.keys.impl().build_groups(mt, true);
      // Success has to be ruled out fatally, because the next line reads the error.
      ASSERT_FALSE(stopped.has_value());
      EXPECT_TRUE(is_interrupted_error(stopped.error()));
    }
  }
}

TEST(IntoGroupsTest, SortedKeysGiveRunSlices) {
  struct Case {
    std::vector<std::optional<int32_t>> values;
    Sortedness order;
    // Each slice is {first row, length}: for 1, 1, 2, 3, 3, 3 the last one, {3, 3}, covers rows 3
    // to 5. A stretch of nulls counts as one run.
    std::vector<GroupSlice> want;
  } cases[] = {
      {{}, Sortedness::Ascending, {}},
      {{{}, {}, {}, {}, {}}, Sortedness::Ascending, {{0, 5}}},
      {{1, 1, 2, 3, 3, 3}, Sortedness::Ascending, {{0, 2}, {2, 1}, {3, 3}}},
      {{{}, {}, 1, 1, 2}, Sortedness::Ascending, {{0, 2}, {2, 2}, {4, 1}}},
      {{3, 3, 2, {}}, Sortedness::Descending, {{0, 2}, {2, 1}, {3, 1}}},
      {{1, 2, 2, 2, 2, 2, 2, 3}, Sortedness::Ascending, {{0, 1}, {1, 6}, {7, 1}}},
  };
  for (const Case& c : cases) {
    Int32Column col = Int32Column::from_options("k", c.values);
    // A slice can only name neighbouring rows, so the values must really be in the flagged order;
    // equal keys lying apart could not share one.
    col.set_sorted_flag(c.order);
    for (bool mt : {false, true}) {
      SCOPED_TRACE(fmt::format("{} values, multithreaded {}", c.values.size(), mt));
      const GroupIndex g = build_numeric_groups(col, mt, false).value();
      // Fatal, because slices() is dereferenced below and the index could hold row lists instead.
      ASSERT_TRUE(g.is_slices());
      EXPECT_EQ(g.slices()->slices, c.want);
      EXPECT_FALSE(g.slices()->overlapping);
    }
  }
  // NaN runs and signed zeros: one group each.
  Float64Column f = Float64Column::from_slice("k", std::vector<double>{-0.0, 0.0, 1.0, std::nan(""), std::nan("")});
  f.set_sorted_flag(Sortedness::Ascending);
  // Comparing neighbours with plain == would join the zeros but split the two NaNs, as NaN is
  // unequal to itself.
  EXPECT_EQ(sorted_key_slices(f, false).slices()->slices, (std::vector<GroupSlice>{{0, 2}, {2, 1}, {3, 2}}));
}

TEST(IntoGroupsTest, LongSortedColumnsCutPiecesAtRunStarts) {
  // Runs of random lengths with nulls leading or trailing: the parallel scan gives the single scan's slices.
  std::mt19937_64 rng(3);
  for (bool nulls_first : {true, false}) {
    std::vector<std::optional<int64_t>> values;
    if (nulls_first) values.insert(values.end(), 17, std::nullopt);
    // Each value is repeated 1 to 300 times until there are at least 20000 rows, so the runs end
    // at irregular places.
    for (int64_t v = 0; values.size() < 20000; ++v) values.insert(values.end(), 1 + rng() % 300, v);
    if (!nulls_first) values.insert(values.end(), 17, std::nullopt);
    Int64Column col = Int64Column::from_options("k", values);
    col.set_sorted_flag(Sortedness::Ascending);
    // A piece cut inside a run would show up as two slices where the single scan has one.
    EXPECT_EQ(sorted_key_slices(col, true).slices()->slices, sorted_key_slices(col, false).slices()->slices);
  }
}

}  // namespace
}  // namespace vexil
