// Distinct rows of a frame against a naive model, under every keep rule, with and without input order and
// a slice.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vexil-core/frame/frame.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/frame/unique.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using Opt = std::optional<int64_t>;
using Keep = UniqueKeepStrategy;
using Slice = std::optional<std::pair<int64_t, uint64_t>>;

// The vectors a and b repeat the key columns of `frame` row by row, so the model can group without
// reading the frame back. Index i in either vector is the input row whose `row` value is i.
struct Fixture {
  DataFrame frame;
  std::vector<Opt> a, b;
};

// Keys a and b of small domains with nulls, in two chunks; `row` numbers the input rows.
Fixture make_fixture(size_t n, std::mt19937& rng) {
  Fixture f;
  std::vector<Opt> row;
  for (size_t i = 0; i < n; ++i) {
    // With nulls, a takes at most 6 values and b at most 4, which gives 24 key pairs. The 60-row
    // fixture therefore must contain repeated keys even when both columns are used.
    f.a.push_back(rng() % 7 == 0 ? Opt() : Opt(int64_t(rng() % 5)));
    f.b.push_back(rng() % 9 == 0 ? Opt() : Opt(int64_t(rng() % 3)));
    row.push_back(int64_t(i));
  }
  // For n = 1 the first chunk is empty and the second holds the only row; for n = 9 the chunks
  // hold 4 and 5 rows.
  const size_t h = n / 2;
  auto split = [&](const char* name, const std::vector<Opt>& v) {
    return Column(test::int_series(name, {std::vector<Opt>(v.begin(), v.begin() + h),
                                          std::vector<Opt>(v.begin() + h, v.end())}));
  };
  f.frame = frame_new({split("a", f.a), split("b", f.b), split("row", row)}).value();
  return f;
}

// Depends on `row` being the third column and free of nulls, as make_fixture builds it; each value
// is dereferenced without a check.
std::vector<int64_t> rows_of(const DataFrame& out) {
  std::vector<int64_t> r;
  for (const Opt& v : test::int_values(out.columns()[2].materialized_series())) r.push_back(*v);
  return r;
}

// The model's answer: the kept input rows in input order.
std::vector<int64_t> model(const Fixture& f, bool both_keys, Keep keep) {
  std::map<std::pair<Opt, Opt>, std::vector<int64_t>> groups;
  // Empty optionals compare equal, so rows with a null key share one group. When only a is a key,
  // the constant 0 stands in for b and cannot split a group. Rows are added in ascending order,
  // which makes front() the first row and back() the last.
  for (size_t i = 0; i < f.a.size(); ++i) groups[{f.a[i], both_keys ? f.b[i] : Opt(0)}].push_back(int64_t(i));
  std::vector<int64_t> out;
  for (const auto& [k, rows] : groups) {
    if (keep == Keep::None) {
      if (rows.size() == 1) out.push_back(rows[0]);
    } else {
      // Keep::Any is held to the same answer as Keep::First.
      out.push_back(keep == Keep::Last ? rows.back() : rows.front());
    }
  }
  // The map walks its groups in key order, so the kept rows have to be sorted back into input
  // order.
  std::sort(out.begin(), out.end());
  return out;
}

// A negative offset counts from the end, and the stop is computed before the start is clamped.
// With 2 rows and the slice {-3, 10}, from is -1, start is 0 and stop is 9 clamped to 2, so both
// rows stay.
std::vector<int64_t> cut(std::vector<int64_t> v, int64_t offset, uint64_t length) {
  const int64_t n = int64_t(v.size());
  const int64_t from = offset < 0 ? n + offset : offset;
  const int64_t start = std::clamp<int64_t>(from, 0, n);
  const int64_t stop = std::max(start, std::clamp<int64_t>(from + int64_t(length), 0, n));
  return {v.begin() + start, v.begin() + stop};
}

TEST(FrameUniqueRowsTest, MatchesNaiveModel) {
  std::mt19937 rng(3);
  for (size_t n : {1, 2, 9, 60}) {
    const Fixture f = make_fixture(n, rng);
    for (bool both : {false, true}) {
      for (Keep keep : {Keep::First, Keep::Last, Keep::Any, Keep::None}) {
        for (bool order : {false, true}) {
          // The slices are: none, one near the front, one counted from the end with a length past
          // it, and an empty one. On the smallest frames the first two real slices also reach
          // outside the rows.
          for (Slice slice : {Slice(), Slice({1, 2}), Slice({-3, 10}), Slice({0, 0})}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " both " << both << " keep " << int(keep) << " order "
                                            << order << " slice " << (slice ? slice->first : 99));
            std::vector<NameStr> subset{NameStr("a")};
            if (both) subset.push_back(NameStr("b"));
            ASSERT_OK_AND_ASSIGN(DataFrame out, frame_unique_rows(f.frame, order, subset, keep, slice));
            EXPECT_EQ(out.width(), 3u);
            std::vector<int64_t> got = rows_of(out);
            const std::vector<int64_t> all = model(f, both, keep);
            if (keep == Keep::None) {
              // The slice cuts the input rows before the filter.
              std::vector<int64_t> want = all;
              if (slice) {
                const auto range = cut([&] {
                  std::vector<int64_t> ids(n);
                  for (size_t i = 0; i < n; ++i) ids[i] = int64_t(i);
                  return ids;
                }(), slice->first, slice->second);
                // Whether a row is unique was decided over the whole input. A row inside the
                // window is still dropped when its duplicate lies outside it.
                std::erase_if(want, [&](int64_t r) { return std::find(range.begin(), range.end(), r) == range.end(); });
              }
              // There is no sorting before this comparison: Keep::None must return rows in input
              // order even when `order` is false.
              EXPECT_EQ(got, want);
            } else if (order && keep != Keep::Last) {
              // Groups in first-row order: the slice takes exact groups.
              EXPECT_EQ(got, slice ? cut(all, slice->first, slice->second) : all);
            } else {
              // With `order` set, only Keep::Last gets here. Its rows must ascend, but which
              // groups a slice takes is left open.
              if (order) {
                EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
              }
              std::sort(got.begin(), got.end());
              if (!slice) {
                EXPECT_EQ(got, all);
              } else {
                // Which groups a slice of unordered groups takes is free; how many is not.
                EXPECT_EQ(got.size(), cut(all, slice->first, slice->second).size());
                // Both ranges are sorted, as std::includes requires. Row numbers in `all` are
                // distinct, so a row returned twice fails here too.
                EXPECT_TRUE(std::includes(all.begin(), all.end(), got.begin(), got.end()));
              }
            }
          }
        }
      }
    }
  }
}

TEST(FrameUniqueRowsTest, AllColumnsByDefaultAndKeyErrors) {
  const DataFrame frame = frame_new({Column(test::ints("a", {1, 2, 1, 3})), Column(test::ints("b", {5, 6, 5, 7}))}).value();
  ASSERT_OK_AND_ASSIGN(DataFrame out, frame_unique_rows(frame, true, std::nullopt, Keep::First, std::nullopt));
  EXPECT_EQ(test::int_values(out.columns()[0].materialized_series()), (std::vector<Opt>{1, 2, 3}));
  // Every member of a repeated row is marked false, so rows 0 and 2, both (1, 5), are false, not
  // just the later one.
  ASSERT_OK_AND_ASSIGN(BooleanColumn once, frame_is_unique(frame));
  EXPECT_EQ(once.to_options(), (std::vector<std::optional<bool>>{false, true, false, true}));
  EXPECT_ENGINE_ERROR(ColumnNotFound, "\"z\" not found",
                      frame_unique_rows(frame, true, std::vector<NameStr>{NameStr("z")}, Keep::First, std::nullopt));
  EXPECT_ENGINE_ERROR(Duplicate, "column with name 'a' has more than one occurrence",
                      frame_unique_rows(frame, false, std::vector<NameStr>{NameStr("a"), NameStr("a")}, Keep::None,
                                        std::nullopt));
}

}  // namespace
}  // namespace vexil
