/// List columns as keys: sorting, distinct lists, grouping (alone and beside another key) and gathers by chunk-row
/// ids, against naive models over random lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "vexil-core/chunked_array/builder/list/list_builder.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/frame/group_by/frame_group_by.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/series/ops/gather_chunk_ids.h"
#include "vexil-core/tests/categorical/categorical_test_util.h"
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
  // With no rows the first test fails, but `out` is still absent, so the body runs once and builds
  // an empty List(Int64) column; without `|| !out` the return would dereference an absent
  // optional. 400 rows in chunks of 150 give chunks of 150, 150 and 100.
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
    // The first chunk becomes the result and later ones are appended to it. The tests count on the
    // appended parts staying separate chunks: the gather test asserts that more than two are left.
    if (!out) {
      out = std::move(*s);
    } else if (Status st = series_append(*out, *s); !st) {
      ADD_FAILURE() << st.error().display();
    }
    if (rows.empty()) break;
  }
  return *out;
}

// Reads a List(Int64) column back one value at a time into the model's form, so chunk borders do
// not show in the result. A failed read records a test failure and returns the rows read so far.
std::vector<Row> rows_of(const Series& s) {
  std::vector<Row> out;
  for (size_t i = 0; i < s.len(); ++i) {
    auto v = s.impl().get_value(i);
    if (!v) {
      ADD_FAILURE() << v.error().display();
      return out;
    }
    const auto* l = v->get_if<av::List>();
    // A value that is no list is taken as a null row; an empty list goes on and becomes a present
    // row with no elements, so the two stay apart in comparisons.
    if (l == nullptr) {
      out.emplace_back(std::nullopt);
      continue;
    }
    out.emplace_back(test::values_of<Int64Type>(Series(l->series)));
  }
  return out;
}

Row r(std::vector<std::optional<int64_t>> v) { return Row(std::move(v)); }

// Draws from few values, so equal rows are common: an element is null, -1, 0 or 1 and a list has 0
// to 3 of them, which makes 1 + 4 + 16 + 64 = 85 lists, or 86 keys with the null row. Columns of
// 300 or 400 such rows therefore must contain ties.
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
      // The cast comes before the subtraction, so a drawn 0 becomes -1; in the generator's
      // unsigned type it would wrap to a huge number.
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
    // `descending` plays no part here: a null row against [1] gives -1 with nulls first and 1 with
    // nulls last, in both directions.
    return (!a ? -1 : 1) * (nulls_last ? -1 : 1);
  }
  for (size_t j = 0; j < std::min(a->size(), b->size()); ++j) {
    const auto& x = (*a)[j];
    const auto& y = (*b)[j];
    // Two null elements tie and the next pair decides, so [null, 0] sorts before [null, 1]
    // ascending. One null element ends the comparison by `nulls_last` alone.
    if (!x || !y) {
      if (!x && !y) continue;
      return (!x ? -1 : 1) * (nulls_last ? -1 : 1);
    }
    if (*x != *y) return (*x < *y ? -1 : 1) * (descending ? -1 : 1);
  }
  // Reached when the shared positions tie: [1] against [1, 2] gives -1 ascending and 1 descending.
  if (a->size() == b->size()) return 0;
  return (a->size() < b->size() ? -1 : 1) * (descending ? -1 : 1);
}

// Groups as sets of rows, in order of first row.
std::vector<std::vector<uint32_t>> groups_of(const GroupIndex& g) {
  std::vector<std::vector<uint32_t>> out;
  // The groups come either as lists of row numbers or as slices, and both are brought to one form
  // here so that callers need not know which one a build chose.
  if (const GroupRowLists* l = g.row_lists()) {
    for (const auto& rows : l->row_lists) out.emplace_back(rows.begin(), rows.end());
  } else {
    for (const GroupSlice& s : g.slices()->slices) {
      std::vector<uint32_t> rows;
      // A slice is a first row and a length: {3, 2} stands for rows 3 and 4.
      for (uint32_t r = s[0]; r < s[0] + s[1]; ++r) rows.push_back(r);
      out.push_back(rows);
    }
  }
  for (auto& rows : out) std::sort(rows.begin(), rows.end());
  // Sorting removes the order in which a build listed its groups, so comparisons check membership
  // only. Groups share no row, so their first rows settle the order.
  std::sort(out.begin(), out.end());
  return out;
}

// Serves as the reference for groups_of. The map needs only operator< on the key, and
// std::optional puts an absent value before any present one and level with another absent one.
// Null rows thus form one group, apart from empty lists, and nulls inside lists are matched the
// same way.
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
        // Starts from ascending row numbers, so std::stable_sort leaves tied rows in row order.
        // The exact comparison of `idx` with `want` below therefore also demands that sort_indices
        // keeps ties in row order, with and without threads.
        std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
          return cmp_rows(rows[a], rows[b], descending, nulls_last) < 0;
        });
        SingleSortOptions o;
        o.descending = descending;
        o.nulls_last = nulls_last;
        o.multithreaded = multithreaded;
        ASSERT_OK_AND_ASSIGN(const IdxColumn idx, s.impl().sort_indices(o));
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
  ASSERT_OK_AND_ASSIGN(
      const IdxColumn small,
      lists({r({2}), r({1}), std::nullopt}).impl().sort_indices(SingleSortOptions{}));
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
    // emplace reports an insert only for a key not seen before, so `first` keeps the earliest row
    // of each list and `firsts` comes out ascending.
    if (first.emplace(rows[i], i).second) firsts.push_back(i);
  }
  ASSERT_OK_AND_ASSIGN(size_t n, s.impl().n_unique());
  EXPECT_EQ(n, first.size());
  // arg_unique is held to the order of first occurrence, whereas the values from unique are sorted
  // before their comparison and so may come in any order.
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
      // Neither flag may change which rows belong together. The order of groups under `sorted` is
      // not checked, because groups_of sorts it away.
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
    // The body runs in a child process with its own VEXIL_MAX_THREADS, so the worker pool there
    // gets the asked size. It reports through its bool, which the parent sees as the exit code, 0
    // for true.
    const int rc = test::run_in_child({{"VEXIL_MAX_THREADS", threads}}, [] {
      std::mt19937_64 rng(9);
      const std::vector<Row> rows = random_rows(500, rng);
      std::vector<std::optional<int64_t>> ints;
      for (size_t i = 0; i < rows.size(); ++i) ints.push_back(rng() % 9 == 0 ? std::nullopt : std::optional<int64_t>(rng() % 2));
      const Series l = lists(rows, 120, "l");
      const Series k = i64(ints, "k");
      const DataFrame frame(rows.size(), {Column(l), Column(k)});
      // std::pair compares the list and then the int, so two rows share a group when both parts
      // are equal, a null int matching another null int.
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
  // 90 rows give chunks of 25, 25, 25 and 15; the slice drops 3 rows in front and 7 behind,
  // leaving 22, 25, 25 and 8.
  const Series s = lists(rows, 25).slice(3, 80);  // four chunks, the first sliced
  const std::vector<Row> seen(rows.begin() + 3, rows.begin() + 83);
  std::vector<size_t> lengths;
  for (const auto& c : s.chunks()) lengths.push_back(c->len());
  // With a single chunk every id would point into chunk 0, and the chunk part of the ids would go
  // untested.
  ASSERT_GT(lengths.size(), 2u);
  std::vector<uint32_t> positions;
  for (int i = 0; i < 120; ++i) positions.push_back(static_cast<uint32_t>(rng() % 81));  // 80 is the null id
  // Positions count over the slice: 22 is the first row of the second chunk, and 80, one past the
  // last row, becomes the null id.
  ASSERT_OK_AND_ASSIGN(std::vector<ChunkRowId> ids, chunk_row_ids_of_positions(lengths, positions, 80));
  const Series opt = gather_by_optional_chunk_ids(s, ids);
  std::vector<Row> want;
  for (uint32_t p : positions) want.push_back(p == 80 ? Row() : seen[p]);
  EXPECT_EQ(rows_of(opt), want);
  std::vector<ChunkRowId> present;
  want.clear();
  for (size_t i = 0; i < ids.size(); ++i) {
    // gather_by_chunk_ids is given present rows only, so null ids are left out of both lists.
    // `ids` and `positions` run in parallel, which is why positions[i] still names the row of
    // ids[i].
    if (ids[i] == kNullChunkRowId) continue;
    present.push_back(ids[i]);
    want.push_back(seen[positions[i]]);
  }
  const Series plain = gather_by_chunk_ids(s, present, Sortedness::Not);
  EXPECT_EQ(rows_of(plain), want);
  EXPECT_EQ(plain.dtype(), s.dtype());
}

// A List(String) Series of text rows (an absent row is a null list, an absent text a null element).
Series text_lists(const std::vector<std::optional<test::Texts>>& rows, std::string_view name = "c") {
  std::unique_ptr<ListColumnBuilder> b = new_list_builder(DataType::string(), 8, rows.size(), NameStr(name)).value();
  for (const auto& row : rows) {
    EXPECT_OK(b->push_optional_series(row ? std::optional<Series>(test::string_series(*row)) : std::nullopt));
  }
  return wrap_column_as_series(b->finish_list());
}

// The rows of a List of categories as rows of numbers: each element's code, or its rank among `lexical`.
std::vector<Row> ranked_rows(const Series& cats, const std::vector<std::string>& lexical) {
  const Series codes = series_cast(series_to_physical(cats), list_of(DataType::int64()), CastMode::Strict).value();
  if (lexical.empty()) return rows_of(codes);
  const Series texts = series_cast(cats, list_of(DataType::string()), CastMode::Strict).value();
  std::vector<Row> out;
  for (size_t i = 0; i < texts.len(); ++i) {
    const AnyValue v = texts.get_value(i).value();
    const auto* l = v.get_if<av::List>();
    if (l == nullptr) {
      out.emplace_back(std::nullopt);
      continue;
    }
    std::vector<std::optional<int64_t>> ranks;
    for (const auto& t : test::texts_of(Series(l->series))) {
      // A text missing from `lexical` would get the rank lexical.size(), so the list has to hold
      // every text used. With {"a", "b", "c"} the row [b, a] becomes [1, 0].
      ranks.push_back(t ? std::optional<int64_t>(std::find(lexical.begin(), lexical.end(), *t) - lexical.begin())
                        : std::nullopt);
    }
    out.emplace_back(std::move(ranks));
  }
  return out;
}

TEST(ListKeysTest, ListsOfCategoriesSortAndGroupByTheirCategoryOrder) {
  using T = test::Texts;
  const std::vector<std::optional<T>> rows = {
      T{"b", "a"}, std::nullopt, T{"a"}, T{}, T{"b", "a"}, T{"a", std::nullopt}, T{"c"}, T{"b"},
      T{"a", "c"}, T{"c", "b", "a"}, std::nullopt, T{}, T{"b", std::nullopt}, T{"a"}};
  // The 14 rows hold ten distinct keys: [b, a], [a], [] and the null row twice each, and six
  // others once.
  const Series strings = text_lists(rows);
  for (bool cached : {false, true}) {
    // The holder lives until the end of the iteration, so all casts of the cached round run while
    // it exists; the other round never creates one.
    std::optional<StringCacheHolder> hold;
    if (cached) hold.emplace();
    struct Case {
      std::string label;
      DataType inner;
      std::vector<std::string> lexical;  // empty: ordered by code
    };
    // The Enum fixes its codes by the order of its categories, c = 0, a = 1, b = 2, so it is
    // ordered by code like the physical case and needs no text ranks.
    const std::vector<Case> cases = {
        {"Categorical, Physical", DataType::categorical(nullptr, CategoryOrder::Physical), {}},
        {"Categorical, Lexical", DataType::categorical(nullptr, CategoryOrder::Lexical), {"a", "b", "c"}},
        {"Enum", DataType::enum_(category_map_local_from_categories({"c", "a", "b"}).value()), {}},
        {"List(List(Categorical)), Lexical",
         list_of(DataType::categorical(nullptr, CategoryOrder::Lexical)), {"a", "b", "c"}},
    };
    std::vector<std::vector<uint32_t>> orders;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.label << (cached ? ", cached" : ""));
      const bool nested = c.inner.is(DTag::List);
      const DataType inner = nested ? c.inner.inner() : c.inner;
      ASSERT_OK_AND_ASSIGN(Series cats, series_cast(strings, list_of(inner), CastMode::Strict));
      // Has to be taken before the wrapping below: ranked_rows reads one list level, and the
      // nested column has two.
      const std::vector<Row> model = ranked_rows(cats, c.lexical);
      if (nested) {
        // Each row wrapped in a one-element outer list (a null row as [null]) orders and groups as the row.
        cats = wrap_column_as_series(series_as_list_rows(cats));
        ASSERT_EQ(cats.dtype(), list_of(c.inner));
      }
      for (bool descending : {false, true}) {
        for (bool nulls_last : {false, true}) {
          SCOPED_TRACE(testing::Message() << "descending " << descending << ", nulls_last " << nulls_last);
          std::vector<uint32_t> want(rows.size());
          for (uint32_t i = 0; i < want.size(); ++i) want[i] = i;
          std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
            return cmp_rows(model[a], model[b], descending, nulls_last) < 0;
          });
          SingleSortOptions o;
          o.descending = descending;
          o.nulls_last = nulls_last;
          ASSERT_OK_AND_ASSIGN(const IdxColumn idx, cats.impl().sort_indices(o));
          const std::vector<std::optional<uint32_t>> got = test::values_of<UInt32Type>(wrap_column_as_series(idx));
          EXPECT_EQ(got, std::vector<std::optional<uint32_t>>(want.begin(), want.end()));
          if (!descending && !nulls_last) orders.push_back(want);
        }
      }
      for (bool multithreaded : {false, true}) {
        ASSERT_OK_AND_ASSIGN(auto g, cats.impl().build_groups(multithreaded, false));
        EXPECT_EQ(groups_of(*g), naive_groups(model));
      }
      ASSERT_OK_AND_ASSIGN(size_t n, cats.impl().n_unique());
      EXPECT_EQ(n, naive_groups(model).size());
    }
    // The fixture tells the orders apart: codes in order of first sight, texts, the Enum's own order.
    EXPECT_NE(orders[0], orders[1]);
    // After the null rows 1 and 10 and the empty rows 3 and 11, the next row is 7 ([b]) by code, 2
    // ([a]) by text and 6 ([c]) by the Enum's order, so the three permutations differ.
    EXPECT_NE(orders[0], orders[2]);
    EXPECT_NE(orders[1], orders[2]);
  }
}

TEST(ListKeysTest, GroupByAListOfCategoriesAndAnIntKeyAtOneAndFourThreads) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const int rc = test::run_in_child({{"VEXIL_MAX_THREADS", threads}}, [] {
      using T = test::Texts;
      std::mt19937_64 rng(4);
      std::vector<std::optional<T>> rows;
      std::vector<std::optional<int64_t>> ints;
      const char* words[] = {"x", "y", "z"};
      for (size_t i = 0; i < 400; ++i) {
        ints.push_back(rng() % 9 == 0 ? std::nullopt : std::optional<int64_t>(rng() % 2));
        if (rng() % 8 == 0) {
          rows.emplace_back(std::nullopt);
          continue;
        }
        T row;
        for (size_t j = rng() % 3; j > 0; --j) row.push_back(rng() % 6 == 0 ? std::nullopt : std::optional<std::string>(words[rng() % 3]));
        rows.emplace_back(std::move(row));
      }
      const Series strings = text_lists(rows, "l");
      const Series k = i64(ints, "k");
      // Filled by the first run, String lists without threads, and every later run must equal it.
      // Texts are equal exactly when their categories are, so neither the cast nor the category
      // order may change the groups.
      std::optional<std::vector<std::vector<uint32_t>>> want;
      for (CategoryOrder order : {CategoryOrder::Physical, CategoryOrder::Lexical}) {
        auto cats = series_cast(strings, list_of(DataType::categorical(nullptr, order)), CastMode::Strict);
        if (!cats) return false;
        for (const Series& key : {strings, *cats}) {
          const DataFrame frame(rows.size(), {Column(key), Column(k)});
          for (bool mt : {false, true}) {
            auto both = frame_group_by_keys(frame, {Column(key), Column(k)}, mt, false);
            if (!both) return false;
            auto g = groups_of(*both->groups.as_index());
            if (!want) want = g;
            if (g != *want) return false;
          }
        }
      }
      return true;
    });
    EXPECT_EQ(rc, 0);
  }
}

}  // namespace
}  // namespace vexil
