/// Grouping a frame by several keys through their encoded rows, against a naive map of key tuples.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "vexil-core/frame/group_by/frame_group_by.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-core/tests/multi_key_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::KeySpec;
using test::KeyValue;

// The rows of every group, in group order.
std::vector<std::vector<uint32_t>> groups_of(const GroupIndexView& g) {
  std::vector<std::vector<uint32_t>> out;
  // A slice is a pair of first row and length, so it is written out as rows: {3, 2} becomes rows 3
  // and 4. A slice of length zero gives an empty vector, which expect_tuple_classes rejects.
  if (g.is_slices()) {
    for (const auto& s : g.slices()) {
      std::vector<uint32_t> rows(s[1]);
      for (uint32_t i = 0; i < s[1]; ++i) rows[i] = s[0] + i;
      out.push_back(std::move(rows));
    }
    return out;
  }
  // Rows are copied in their stored order without sorting, so a caller that compares with literal
  // vectors also checks the order inside each group.
  for (const auto& r : g.row_lists()) out.emplace_back(r.begin(), r.end());
  return out;
}

// Checks that the groups are exactly the classes of equal key tuples (every row in one group), in first-row order
// when `sorted`.
void expect_tuple_classes(const std::vector<KeySpec>& keys, const GroupIndexView& view, bool sorted) {
  // The height comes from the first key, so there must be at least one key and the others must be
  // equally long.
  const size_t n = keys[0].values.size();
  auto groups = groups_of(view);
  // The mark -1 means not seen yet. It serves twice: a row met again while filling is a duplicate,
  // and a row still at -1 afterwards was lost.
  std::vector<int> group_of(n, -1);
  for (size_t g = 0; g < groups.size(); ++g) {
    ASSERT_FALSE(groups[g].empty());
    for (uint32_t r : groups[g]) {
      // This must stop the helper before the next line, because group_of is indexed by r.
      ASSERT_LT(r, n);
      ASSERT_EQ(group_of[r], -1) << "row " << r << " in two groups";
      group_of[r] = static_cast<int>(g);
    }
    // The first row is the group's smallest row.
    EXPECT_EQ(*std::min_element(groups[g].begin(), groups[g].end()), groups[g].front());
  }
  for (size_t a = 0; a < n; ++a) {
    ASSERT_NE(group_of[a], -1) << "row " << a << " in no group";
    // Against the first row of its group and of every other group: equal exactly within the group.
    for (size_t g = 0; g < groups.size(); ++g) {
      ASSERT_EQ(test::reference_tuple_eq(keys, a, groups[g].front()), group_of[a] == static_cast<int>(g))
          << "row " << a << " group " << g;
    }
  }
  // Without `sorted` the groups may come in any order, so nothing is checked then. The comparison
  // is strict because disjoint groups cannot share a first row.
  if (sorted) {
    for (size_t g = 1; g < groups.size(); ++g) EXPECT_LT(groups[g - 1].front(), groups[g].front());
  }
}

// Appends the keys to the caller's `columns` as k0, k1 and so on, since the grouping call takes
// the key columns next to the frame. The vector should start empty.
DataFrame frame_over(const std::vector<KeySpec>& keys, std::vector<Column>& columns) {
  for (size_t k = 0; k < keys.size(); ++k) columns.emplace_back(test::key_series("k" + std::to_string(k), keys[k]));
  return test::frame_of(columns);
}

TEST(SeveralKeysGroupTest, GroupsAreTheClassesOfEqualTuples) {
  const DTag types[] = {DTag::Int64, DTag::Float64, DTag::String, DTag::Boolean, DTag::Date, DTag::Null};
  for (uint64_t seed = 0; seed < 12; ++seed) {
    std::mt19937_64 rng(seed);
    // Even seeds take two keys and odd seeds three, while seeds 0, 3, 6 and 9 take the large size,
    // so both key counts meet both sizes.
    const size_t nkeys = 2 + seed % 2;
    const size_t n = seed % 3 == 0 ? 3000 : 200;  // past 1000 rows the hash build is partitioned
    std::vector<KeySpec> keys;
    for (size_t k = 0; k < nkeys; ++k) keys.push_back(test::random_key(types[rng() % 6], n, rng, 0.2));
    std::vector<Column> columns;
    const DataFrame frame = frame_over(keys, columns);
    // All four flag combinations run over the same frame, so a failure in just some of them points
    // at the flags and not at the data.
    for (bool multithreaded : {false, true}) {
      for (bool sorted : {false, true}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " mt " << multithreaded << " sorted " << sorted);
        ASSERT_OK_AND_ASSIGN(FrameGroupBy g, frame_group_by_keys(frame, columns, multithreaded, sorted));
        EXPECT_EQ(g.keys.size(), nkeys);  // Null keys stay among the keys, they only split nothing
        expect_tuple_classes(keys, g.groups, sorted);
        // A failed ASSERT inside the helper returns from the helper alone, so the test has to look
        // for it and stop by itself.
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(SeveralKeysGroupTest, SpecialValuesFormOneGroupEach) {
  const double nan = std::nan("");
  // NaN with NaN, -0.0 with +0.0, null with null; "" is not null.
  const KeySpec f{DTag::Float64,
                  {KeyValue(nan), KeyValue(-nan), KeyValue(-0.0), KeyValue(0.0), std::nullopt, std::nullopt, KeyValue(1.0),
                   KeyValue(1.0)},
                  {}};
  // Paired with f, rows 6 and 7 are (1.0, null) and (1.0, ""). They share the float, so the
  // difference between null and the empty string is all that keeps them apart.
  const KeySpec s{DTag::String,
                  {KeyValue(std::string("")), KeyValue(std::string("")), KeyValue(std::string("a")),
                   KeyValue(std::string("a")), KeyValue(std::string("")), KeyValue(std::string("")), std::nullopt,
                   KeyValue(std::string(""))},
                  {}};
  std::vector<Column> columns;
  const DataFrame frame = frame_over({f, s}, columns);
  ASSERT_OK_AND_ASSIGN(FrameGroupBy g, frame_group_by_keys(frame, columns, false, true));
  EXPECT_EQ(groups_of(g.groups),
            (std::vector<std::vector<uint32_t>>{{0, 1}, {2, 3}, {4, 5}, {6}, {7}}));
}

TEST(SeveralKeysGroupTest, NullKeysAreDroppedAndTheRestGroups) {
  std::vector<Column> columns{Column(series_new_null("a", 4)), Column(series_new_null("b", 4))};
  const DataFrame frame = test::frame_of(columns);
  // With nothing but Null keys, all rows have the same tuple, so the four rows form one group
  // instead of none.
  ASSERT_OK_AND_ASSIGN(FrameGroupBy all, frame_group_by_keys(frame, columns, true, false));
  EXPECT_EQ(groups_of(all.groups), (std::vector<std::vector<uint32_t>>{{0, 1, 2, 3}}));
  std::vector<Column> empty_cols{Column(series_new_null("a", 0)), Column(series_new_null("b", 0))};
  const DataFrame empty = test::frame_of(empty_cols);
  ASSERT_OK_AND_ASSIGN(FrameGroupBy none, frame_group_by_keys(empty, empty_cols, true, false));
  // A frame without rows has no groups at all, not one empty group.
  EXPECT_EQ(none.groups.len(), 0u);
  // A Null key beside a real one groups by the real one alone.
  std::vector<Column> mixed{Column(series_new_null("a", 4)), Column(test::ints("b", {1, 2, 1, 2}))};
  const DataFrame f2 = test::frame_of(mixed);
  ASSERT_OK_AND_ASSIGN(FrameGroupBy m, frame_group_by_keys(f2, mixed, false, true));
  EXPECT_EQ(groups_of(m.groups), (std::vector<std::vector<uint32_t>>{{0, 2}, {1, 3}}));
  // A one-row key is repeated to the frame's height.
  std::vector<Column> repeated{Column(test::ints("b", {1, 2, 1, 2})), Column(test::ints("c", {7}))};
  // Column c is not part of f2, since the keys are passed apart from the frame. Its single 7 is
  // the same for all four rows and so splits nothing, leaving the groups of b alone.
  ASSERT_OK_AND_ASSIGN(FrameGroupBy r, frame_group_by_keys(f2, repeated, false, true));
  EXPECT_EQ(groups_of(r.groups), (std::vector<std::vector<uint32_t>>{{0, 2}, {1, 3}}));
}

TEST(SeveralKeysGroupTest, OneAndFourThreads) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    // The variable is set for a child process, so this process keeps its own environment. The body
    // reports through its return value, and success arrives here as exit code 0. Both thread
    // counts use the same random seed and therefore the same input.
    const int rc = test::run_in_child({{"VEXIL_MAX_THREADS", threads}}, [] {
      std::mt19937_64 rng(21);
      const size_t n = 20000;
      std::vector<KeySpec> keys{test::random_key(DTag::String, n, rng, 0.1), test::random_key(DTag::Int64, n, rng, 0.1),
                                test::random_key(DTag::Float64, n, rng, 0.1)};
      std::vector<Column> columns;
      const DataFrame frame = frame_over(keys, columns);
      auto g = frame_group_by_keys(frame, columns, true, true);
      if (!g) return false;
      // Naive map of tuples to their rows, in first-row order.
      std::map<std::vector<std::string>, std::vector<uint32_t>> classes;
      // The map iterates in tuple order, so the order of first appearance has to be remembered
      // apart from it.
      std::vector<std::vector<std::string>> order;
      for (uint32_t i = 0; i < n; ++i) {
        std::vector<std::string> t;
        for (const auto& k : keys) {
          const auto& v = k.values[i];
          if (!v) {
            // Strings get the prefix "s", so the string "null" becomes "snull" and does not
            // collide with this mark.
            t.push_back("null");
          } else if (const double* d = std::get_if<double>(&*v)) {
            // NaNs of any sign or payload share one text. Adding 0.0 turns -0.0 into +0.0, which
            // would otherwise print with a minus sign and form a class of its own.
            t.push_back(std::isnan(*d) ? "nan" : std::to_string(*d + 0.0));
          } else if (const auto* s = std::get_if<std::string>(&*v)) {
            t.push_back("s" + *s);
          } else {
            t.push_back(std::to_string(std::get<int64_t>(*v)));
          }
        }
        // try_emplace leaves an existing entry alone and returns it, so `it` is the right list
        // whether the tuple is new or not. Rows are visited upwards, which keeps each list
        // ascending.
        auto [it, fresh] = classes.try_emplace(t);
        if (fresh) order.push_back(t);
        it->second.push_back(i);
      }
      std::vector<std::vector<uint32_t>> want;
      for (const auto& t : order) want.push_back(classes[t]);
      auto got = groups_of(g->groups);
      // Order within a group is not under test here, so it is levelled out. The order of the
      // groups is still compared, because the call asked for sorted groups.
      for (auto& rows : got) std::sort(rows.begin(), rows.end());
      return got == want;
    });
    EXPECT_EQ(rc, 0);
  }
}

}  // namespace
}  // namespace vexil
