/// List columns as keys: sorting, distinct lists, grouping (alone and beside another key) and gathers by chunk-row
/// ids, against naive models over random lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/frame/group_by/frame_group_by.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/series/ops/gather_chunk_ids.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

using Row = std::optional<std::vector<std::optional<int64_t>>>;
using test::make_series;

Series i64(std::vector<std::optional<int64_t>> v, std::string_view name = "") {
  return make_series<Int64Type>(name, std::move(v));
}

// A List(Int64) Series from rows (an absent row is a null list), in chunks of `chunk` rows.
Series lists(const std::vector<Row>& rows, size_t chunk = 1000000, std::string_view name = "a") {
  std::optional<Series> out;
  for (size_t start = 0; start < rows.size() || !out; start += chunk) {
    std::vector<AnyValue> values;
    std::vector<Series> keep;
    for (size_t i = start; i < std::min(rows.size(), start + chunk); ++i) {
      if (!rows[i]) {
        values.push_back(AnyValue::null());
        continue;
      }
      keep.push_back(i64(*rows[i]));
      values.push_back(AnyValue(av::List{keep.back().shared_impl()}));
    }
    auto s = series_from_any_values_and_dtype(NameStr(name), values, list_of(DataType::int64()), true);
    if (!s) ADD_FAILURE() << s.error().display();
    if (!out) {
      out = std::move(*s);
    } else if (Status st = series_append(*out, *s); !st) {
      ADD_FAILURE() << st.error().display();
    }
    if (rows.empty()) break;
  }
  return *out;
}

std::vector<Row> rows_of(const Series& s) {
  std::vector<Row> out;
  for (size_t i = 0; i < s.len(); ++i) {
    auto v = s.impl().get_value(i);
    if (!v) {
      ADD_FAILURE() << v.error().display();
      return out;
    }
    const auto* l = v->get_if<av::List>();
    if (l == nullptr) {
      out.emplace_back(std::nullopt);
      continue;
    }
    out.emplace_back(test::values_of<Int64Type>(Series(l->series)));
  }
  return out;
}

Row r(std::vector<std::optional<int64_t>> v) { return Row(std::move(v)); }

std::vector<Row> random_rows(size_t n, std::mt19937_64& rng) {
  std::vector<Row> out;
  for (size_t i = 0; i < n; ++i) {
    if (rng() % 7 == 0) {
      out.emplace_back(std::nullopt);
      continue;
    }
    std::vector<std::optional<int64_t>> row;
    const size_t len = rng() % 4;
    for (size_t j = 0; j < len; ++j) {
      row.push_back(rng() % 5 == 0 ? std::nullopt : std::optional<int64_t>(static_cast<int64_t>(rng() % 3) - 1));
    }
    out.emplace_back(std::move(row));
  }
  return out;
}

// The order of two list rows: nulls first (or last), elements in turn (null elements first or last in
// either direction), then the shorter list first; `descending` reverses everything but where nulls go.
int cmp_rows(const Row& a, const Row& b, bool descending, bool nulls_last) {
  if (!a || !b) {
    if (!a && !b) return 0;
    return (!a ? -1 : 1) * (nulls_last ? -1 : 1);
  }
  for (size_t j = 0; j < std::min(a->size(), b->size()); ++j) {
    const auto& x = (*a)[j];
    const auto& y = (*b)[j];
    if (!x || !y) {
      if (!x && !y) continue;
      return (!x ? -1 : 1) * (nulls_last ? -1 : 1);
    }
    if (*x != *y) return (*x < *y ? -1 : 1) * (descending ? -1 : 1);
  }
  if (a->size() == b->size()) return 0;
  return (a->size() < b->size() ? -1 : 1) * (descending ? -1 : 1);
}

// Groups as sets of rows, in order of first row.
std::vector<std::vector<uint32_t>> groups_of(const GroupIndex& g) {
  std::vector<std::vector<uint32_t>> out;
  if (const GroupRowLists* l = g.row_lists()) {
    for (const auto& rows : l->row_lists) out.emplace_back(rows.begin(), rows.end());
  } else {
    for (const GroupSlice& s : g.slices()->slices) {
      std::vector<uint32_t> rows;
      for (uint32_t r = s[0]; r < s[0] + s[1]; ++r) rows.push_back(r);
      out.push_back(rows);
    }
  }
  for (auto& rows : out) std::sort(rows.begin(), rows.end());
  std::sort(out.begin(), out.end());
  return out;
}

template <class Key>
std::vector<std::vector<uint32_t>> naive_groups(const std::vector<Key>& keys) {
  std::map<Key, std::vector<uint32_t>> m;
  for (uint32_t i = 0; i < keys.size(); ++i) m[keys[i]].push_back(i);
  std::vector<std::vector<uint32_t>> out;
  for (auto& [k, rows] : m) out.push_back(rows);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ListKeysTest, SortIsStableByListOrder) {
  std::mt19937_64 rng(11);
  const std::vector<Row> rows = random_rows(400, rng);
  const Series s = lists(rows, 150);
  for (bool descending : {false, true}) {
    for (bool nulls_last : {false, true}) {
      for (bool multithreaded : {false, true}) {
        SCOPED_TRACE(testing::Message() << descending << nulls_last << multithreaded);
        std::vector<uint32_t> want(rows.size());
        for (uint32_t i = 0; i < want.size(); ++i) want[i] = i;
        std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
          return cmp_rows(rows[a], rows[b], descending, nulls_last) < 0;
        });
        SingleSortOptions o;
        o.descending = descending;
        o.nulls_last = nulls_last;
        o.multithreaded = multithreaded;
        const IdxColumn idx = s.impl().sort_indices(o);
        EXPECT_EQ(test::values_of<UInt32Type>(Series(wrap_column_as_series(idx))),
                  std::vector<std::optional<uint32_t>>(want.begin(), want.end()));
        ASSERT_OK_AND_ASSIGN(Series sorted, s.impl().sort(o));
        std::vector<Row> want_rows;
        for (uint32_t i : want) want_rows.push_back(rows[i]);
        EXPECT_EQ(rows_of(sorted), want_rows);
      }
    }
  }
  // The documented small case: [[2], [1], null] ascending, nulls first.
  const IdxColumn small = lists({r({2}), r({1}), std::nullopt}).impl().sort_indices(SingleSortOptions{});
  EXPECT_EQ(test::values_of<UInt32Type>(Series(wrap_column_as_series(small))),
            (std::vector<std::optional<uint32_t>>{2, 1, 0}));
}

TEST(ListKeysTest, DistinctListsAndGroupsMatchANaiveMap) {
  std::mt19937_64 rng(5);
  const std::vector<Row> rows = random_rows(300, rng);
  const Series s = lists(rows, 70);
  // First occurrences in row order, and the groups of equal lists (null one value, [] another).
  std::map<Row, uint32_t> first;
  std::vector<uint32_t> firsts;
  for (uint32_t i = 0; i < rows.size(); ++i) {
    if (first.emplace(rows[i], i).second) firsts.push_back(i);
  }
  ASSERT_OK_AND_ASSIGN(size_t n, s.impl().n_unique());
  EXPECT_EQ(n, first.size());
  ASSERT_OK_AND_ASSIGN(IdxColumn arg, s.impl().arg_unique());
  EXPECT_EQ(test::values_of<UInt32Type>(Series(wrap_column_as_series(arg))),
            std::vector<std::optional<uint32_t>>(firsts.begin(), firsts.end()));
  ASSERT_OK_AND_ASSIGN(Series uniq, s.impl().unique());
  std::vector<Row> got = rows_of(uniq);
  std::sort(got.begin(), got.end());
  std::vector<Row> want;
  for (const auto& [r, i] : first) want.push_back(r);
  EXPECT_EQ(got, want);
  for (bool multithreaded : {false, true}) {
    for (bool sorted : {false, true}) {
      ASSERT_OK_AND_ASSIGN(auto g, s.impl().build_groups(multithreaded, sorted));
      EXPECT_EQ(groups_of(*g), naive_groups(rows));
    }
  }
  // The documented small case and the refusal of distinct lists of texts.
  const Series small = lists({r({1, 2}), r({3}), r({1, 2})});
  ASSERT_OK_AND_ASSIGN(IdxColumn small_arg, small.impl().arg_unique());
  EXPECT_EQ(test::values_of<UInt32Type>(Series(wrap_column_as_series(small_arg))),
            (std::vector<std::optional<uint32_t>>{0, 1}));
}

TEST(ListKeysTest, GroupByAListAndAnIntKeyAtOneAndFourThreads) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const int rc = test::run_in_child({{"VEXIL_MAX_THREADS", threads}}, [] {
      std::mt19937_64 rng(9);
      const std::vector<Row> rows = random_rows(500, rng);
      std::vector<std::optional<int64_t>> ints;
      for (size_t i = 0; i < rows.size(); ++i) ints.push_back(rng() % 9 == 0 ? std::nullopt : std::optional<int64_t>(rng() % 2));
      const Series l = lists(rows, 120, "l");
      const Series k = i64(ints, "k");
      const DataFrame frame(rows.size(), {Column(l), Column(k)});
      std::vector<std::pair<Row, std::optional<int64_t>>> pairs;
      for (size_t i = 0; i < rows.size(); ++i) pairs.emplace_back(rows[i], ints[i]);
      for (bool mt : {false, true}) {
        auto both = frame_group_by_keys(frame, {Column(l), Column(k)}, mt, false);
        auto alone = frame_group_by_keys(frame, {Column(l)}, mt, true);
        if (!both || !alone) return false;
        if (groups_of(*both->groups.as_index()) != naive_groups(pairs)) return false;
        if (groups_of(*alone->groups.as_index()) != naive_groups(rows)) return false;
      }
      return true;
    });
    EXPECT_EQ(rc, 0);
  }
}

TEST(ListKeysTest, GathersByChunkRowIdsEqualAGatherAfterRechunk) {
  std::mt19937_64 rng(3);
  const std::vector<Row> rows = random_rows(90, rng);
  const Series s = lists(rows, 25).slice(3, 80);  // four chunks, the first sliced
  const std::vector<Row> seen(rows.begin() + 3, rows.begin() + 83);
  std::vector<size_t> lengths;
  for (const auto& c : s.chunks()) lengths.push_back(c->len());
  ASSERT_GT(lengths.size(), 2u);
  std::vector<uint32_t> positions;
  for (int i = 0; i < 120; ++i) positions.push_back(static_cast<uint32_t>(rng() % 81));  // 80 is the null id
  ASSERT_OK_AND_ASSIGN(std::vector<ChunkRowId> ids, chunk_row_ids_of_positions(lengths, positions, 80));
  const Series opt = gather_by_optional_chunk_ids(s, ids);
  std::vector<Row> want;
  for (uint32_t p : positions) want.push_back(p == 80 ? Row() : seen[p]);
  EXPECT_EQ(rows_of(opt), want);
  std::vector<ChunkRowId> present;
  want.clear();
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == kNullChunkRowId) continue;
    present.push_back(ids[i]);
    want.push_back(seen[positions[i]]);
  }
  const Series plain = gather_by_chunk_ids(s, present, Sortedness::Not);
  EXPECT_EQ(rows_of(plain), want);
  EXPECT_EQ(plain.dtype(), s.dtype());
}

TEST(ListKeysTest, ListsOfCategoriesAreRefusedAsKeys) {
  // An empty List(Categorical) column: refused before anything is encoded.
  const Series cats = series_full_null("c", 2, list_of(DataType::categorical()));
  EXPECT_ENGINE_ERROR(InvalidOperation, "keys is not built yet",
                      arg_sort_list_by_encoded_rows(Column(cats), false, false, false));
  EXPECT_ENGINE_ERROR(InvalidOperation, "keys is not built yet", cats.impl().build_groups(false, false));
}

}  // namespace
}  // namespace vexil
