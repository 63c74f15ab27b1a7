/// Joins on a List key, against a nested-loop reference (run by ctest at one and at four threads).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "vexil-core/frame/rows.h"
#include "vexil-core/series/downcast.h"
#include "vexil-ops/frame/join/join.h"
#include "vexil-testing/testing.h"

namespace vexil::ops {
namespace {

using Row = std::optional<std::vector<std::optional<int64_t>>>;
using Pair = std::pair<std::optional<int64_t>, std::optional<int64_t>>;

// Builds two random frames keyed by a List(Int64) column, joins them and compares the matched row
// ids with those a nested loop finds. The rows start as plain optional vectors, which the
// reference compares with operator==, while list_series turns the same rows into chunked Series
// for the join. Left ids count from 0 and right ids from 1000, so an output row can be traced back
// to its two sources. Both pair lists are sorted before they are compared, so the order of the
// join's output is not tested.
Series int64_series(std::string_view name, const std::vector<std::optional<int64_t>>& v) {
  return wrap_column_as_series(ChunkedColumn<Int64Type>::from_options(NameStr(name), v));
}

// A List(Int64) Series of the rows, in chunks of `chunk` rows.
Series list_series(std::string_view name, const std::vector<Row>& rows, size_t chunk) {
  // Empty until the first chunk is built, so `rows` needs at least one row, and `chunk` must be
  // above 0 for the loop to advance.
  std::optional<Series> out;
  for (size_t start = 0; start < rows.size(); start += chunk) {
    std::vector<AnyValue> values;
    // Keeps the inner Series of this chunk alive until the chunk has been built from the values
    // taken from them.
    std::vector<Series> keep;
    // The last chunk may be shorter: 140 rows in chunks of 50 give 50, 50 and 40.
    for (size_t i = start; i < std::min(rows.size(), start + chunk); ++i) {
      if (!rows[i]) {
        // A null row stays apart from an empty list, which goes through int64_series with no
        // items.
        values.push_back(AnyValue::null());
        continue;
      }
      keep.push_back(int64_series("", *rows[i]));
      values.push_back(AnyValue(av::List{keep.back().shared_impl()}));
    }
    auto s = series_from_any_values_and_dtype(NameStr(name), values, list_of(DataType::int64()), true);
    EXPECT_TRUE(s.has_value());
    if (!out) {
      out = std::move(*s);
    } else {
      EXPECT_TRUE(series_append(*out, *s).has_value());
    }
  }
  return *out;
}

std::vector<Row> random_rows(size_t n, std::mt19937_64& rng) {
  std::vector<Row> out;
  for (size_t i = 0; i < n; ++i) {
    if (rng() % 6 == 0) {
      out.emplace_back(std::nullopt);
      continue;
    }
    std::vector<std::optional<int64_t>> row;
    // Lists hold 0 to 2 items, each null, 0 or 1. With the null row that makes 1 + 1 + 3 + 9 = 14
    // possible keys, so 140 rows against 90 repeat keys on both sides and yield many-to-many
    // matches.
    for (size_t j = rng() % 3; j > 0; --j) {
      row.push_back(rng() % 5 == 0 ? std::nullopt : std::optional<int64_t>(static_cast<int64_t>(rng() % 2)));
    }
    out.emplace_back(std::move(row));
  }
  return out;
}

std::vector<std::optional<int64_t>> ids(size_t n, int64_t base) {
  std::vector<std::optional<int64_t>> out;
  for (size_t i = 0; i < n; ++i) out.push_back(base + static_cast<int64_t>(i));
  return out;
}

TEST(ListJoinTest, InnerAndLeftJoinsOnAListKeyMatchANestedLoop) {
  // The fixed seed repeats the same rows on each run; the left rows must be drawn first to keep
  // them.
  std::mt19937_64 rng(17);
  const std::vector<Row> lrows = random_rows(140, rng);
  const std::vector<Row> rrows = random_rows(90, rng);
  const Series lk = list_series("k", lrows, 50);
  const Series rk = list_series("k", rrows, 40);
  const DataFrame left(lrows.size(), {Column(lk), Column(int64_series("lid", ids(lrows.size(), 0)))});
  const DataFrame right(rrows.size(), {Column(rk), Column(int64_series("rid", ids(rrows.size(), 1000)))});
  for (JoinKind how : {JoinKind::Inner, JoinKind::Left}) {
    for (bool join_nulls : {false, true}) {
      SCOPED_TRACE(testing::Message() << (how == JoinKind::Inner ? "inner" : "left") << " join_nulls " << join_nulls);
      std::vector<Pair> want;
      for (size_t i = 0; i < lrows.size(); ++i) {
        bool matched = false;
        for (size_t j = 0; j < rrows.size(); ++j) {
          // Two null rows compare equal as optionals, so join_nulls has to decide about them. A
          // null inside a list is part of the value: [null] matches [null] under either setting.
          const bool equal = lrows[i] == rrows[j] && (lrows[i].has_value() || join_nulls);
          if (!equal) continue;
          matched = true;
          want.emplace_back(int64_t(i), int64_t(1000 + j));
        }
        if (!matched && how == JoinKind::Left) want.emplace_back(int64_t(i), std::nullopt);
      }
      JoinArgs args = JoinArgs::of(how);
      args.join_nulls = join_nulls;
      ASSERT_OK_AND_ASSIGN(DataFrame out, join_data_frames(left, right, {lk}, {rk}, args, nullptr, true, false));
      ASSERT_EQ(out.width(), 3u);  // the right key is coalesced away
      auto l = frame_column(out, "lid");
      auto r = frame_column(out, "rid");
      auto k = frame_column(out, "k");
      ASSERT_TRUE(l.has_value() && r.has_value() && k.has_value());
      const auto lv = downcast_series<Int64Type>((*l)->materialized_series()).to_options();
      const auto rv = downcast_series<Int64Type>((*r)->materialized_series()).to_options();
      std::vector<Pair> got;
      for (size_t i = 0; i < lv.size(); ++i) got.emplace_back(lv[i], rv[i]);
      // The key column holds the left row's list.
      const Series keys = (*k)->materialized_series();
      ASSERT_EQ(keys.dtype(), list_of(DataType::int64()));
      for (size_t i = 0; i < lv.size(); ++i) {
        // Left ids start at 0, so lv[i] is also the row number in lk. A left join keeps rows with
        // a null key, so two nulls must count as equal here.
        ASSERT_TRUE(any_value_eq_missing(*keys.impl().get_value(i), *lk.impl().get_value(static_cast<size_t>(*lv[i]))));
      }
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace
}  // namespace vexil::ops
