/// Tests of the DataFrame sort roads and the Column sort permutation.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/sort.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/interrupt.h"

namespace vexil {
namespace {

using test::frame_of;
using test::int_values;
using test::ints;
using O = std::optional<int64_t>;

// Sorts frames by key columns and reads the result back as plain values. Many frames carry a row
// column with the original positions, so its values after the sort are the permutation itself and
// show how ties and nulls were placed. The tests also cover the roads that avoid a full sort, and
// which columns are flagged as sorted afterwards. The last test interrupts a long sort from a
// second thread and then sorts again, to show that nothing is left over from the stopped one.
SortMultipleOptions by(bool descending, bool nulls_last = false) {
  SortMultipleOptions o;
  o.descending = {descending};
  o.nulls_last = {nulls_last};
  return o;
}

std::vector<O> column_values(const DataFrame& f, size_t i) { return int_values(f.columns()[i].materialized_series()); }

TEST(FrameSortTest, EveryColumnMovesWithItsKey) {
  DataFrame f = frame_of({ints("x", {1, 1, 2, 3, 3}), ints("row", {0, 1, 2, 3, 4})});
  ASSERT_OK_AND_ASSIGN(DataFrame d, frame_sort(f, {f.columns()[0]}, by(true), std::nullopt));
  // Equal keys stay in row order even when descending: 3 at rows 3 and 4, then 2 at row 2, then 1
  // at rows 0 and 1.
  EXPECT_EQ(column_values(d, 1), (std::vector<O>{3, 4, 2, 0, 1}));
  EXPECT_EQ(column_values(d, 0), (std::vector<O>{3, 3, 2, 1, 1}));
  // The key column gets the flag; the row column merely moved along and must not claim an order.
  EXPECT_EQ(column_is_sorted_flag(d.columns()[0]), Sortedness::Descending);
  EXPECT_EQ(column_is_sorted_flag(d.columns()[1]), Sortedness::Not);
  // A slice of the sorted rows.
  ASSERT_OK_AND_ASSIGN(DataFrame s, frame_sort(f, {f.columns()[0]}, by(true), std::make_pair(int64_t{1}, uint64_t{2})));
  // The slice applies after the sort: offset 1 and length 2 of 3, 4, 2, 0, 1 give 4, 2.
  EXPECT_EQ(column_values(s, 1), (std::vector<O>{4, 2}));
}

TEST(FrameSortTest, TemporalKeysSortByTheirCountsAndKeepTheirType) {
  auto datetime = series_from_physical(ints("t", {30, std::nullopt, -5, 30, 10}), DataType::datetime(TimeUnit::Milliseconds));
  ASSERT_TRUE(datetime.has_value());
  DataFrame f = frame_of({*datetime, ints("row", {0, 1, 2, 3, 4})});
  ASSERT_OK_AND_ASSIGN(DataFrame d, frame_sort(f, {f.columns()[0]}, by(true), std::nullopt));
  // The null at row 1 leads, then 30 at rows 0 and 3, 10 at row 4 and -5 at row 2.
  EXPECT_EQ(column_values(d, 1), (std::vector<O>{1, 0, 3, 4, 2}));
  EXPECT_EQ(d.columns()[0].dtype(), DataType::datetime(TimeUnit::Milliseconds));
  EXPECT_EQ(column_is_sorted_flag(d.columns()[0]), Sortedness::Descending);
  // The counts are compared in physical form, since the column itself is still a Datetime.
  EXPECT_EQ(int_values(series_to_physical(d.columns()[0].materialized_series())),
            (std::vector<O>{std::nullopt, 30, 30, 10, -5}));
  // A one-column frame takes the value sort, and stays Datetime.
  DataFrame one = frame_of({*datetime});
  ASSERT_OK_AND_ASSIGN(DataFrame v, frame_sort(one, {one.columns()[0]}, by(false), std::nullopt));
  EXPECT_EQ(v.columns()[0].dtype(), DataType::datetime(TimeUnit::Milliseconds));
  EXPECT_EQ(int_values(series_to_physical(v.columns()[0].materialized_series())),
            (std::vector<O>{std::nullopt, -5, 10, 30, 30}));
}

TEST(FrameSortTest, NullsFirstInBothDirections) {
  DataFrame f = frame_of({ints("x", {3, std::nullopt, 1, std::nullopt, 2}), ints("row", {0, 1, 2, 3, 4})});
  ASSERT_OK_AND_ASSIGN(DataFrame a, frame_sort(f, {f.columns()[0]}, by(false), std::nullopt));
  // The nulls at rows 1 and 3 lead in their own order, then the values 1, 2, 3 from rows 2, 4, 0.
  EXPECT_EQ(column_values(a, 1), (std::vector<O>{1, 3, 2, 4, 0}));
  ASSERT_OK_AND_ASSIGN(DataFrame d, frame_sort(f, {f.columns()[0]}, by(true), std::nullopt));
  // Descending turns the values round but leaves the nulls in front; nulls_last is what moves
  // them, as the next case shows.
  EXPECT_EQ(column_values(d, 1), (std::vector<O>{1, 3, 0, 4, 2}));
  ASSERT_OK_AND_ASSIGN(DataFrame l, frame_sort(f, {f.columns()[0]}, by(true, true), std::nullopt));
  EXPECT_EQ(column_values(l, 1), (std::vector<O>{0, 4, 2, 1, 3}));
}

TEST(FrameSortTest, KeysThatOnlyShareANameNeitherShortcutNorFlag) {
  DataFrame f = frame_of({ints("x", {2, 1, 3})});
  // A computed key named like the frame's only column: the frame's values are reordered by the key.
  Column computed = ints("x", {1, 3, 2});
  ASSERT_OK_AND_ASSIGN(DataFrame r, frame_sort(f, {computed}, by(false), std::nullopt));
  // The key 1, 3, 2 puts the rows in order 0, 2, 1, which turns 2, 1, 3 into 2, 3, 1. A shortcut
  // taken by name alone would sort the values themselves to 1, 2, 3.
  EXPECT_EQ(column_values(r, 0), (std::vector<O>{2, 3, 1}));
  EXPECT_EQ(column_is_sorted_flag(r.columns()[0]), Sortedness::Not);
  // The column itself: its values sorted, flagged.
  ASSERT_OK_AND_ASSIGN(DataFrame own, frame_sort(f, {f.columns()[0]}, by(false), std::nullopt));
  EXPECT_EQ(column_values(own, 0), (std::vector<O>{1, 2, 3}));
  EXPECT_EQ(column_is_sorted_flag(own.columns()[0]), Sortedness::Ascending);
  // A key that is not a column of the frame: rows sorted, nothing flagged.
  DataFrame g = frame_of({ints("a", {5, 6, 7})});
  ASSERT_OK_AND_ASSIGN(DataFrame t, frame_sort(g, {ints("k", {3, 1, 2})}, by(false), std::nullopt));
  // The key 3, 1, 2 gives row order 1, 2, 0, hence 6, 7, 5.
  EXPECT_EQ(column_values(t, 0), (std::vector<O>{6, 7, 5}));
  EXPECT_EQ(column_is_sorted_flag(t.columns()[0]), Sortedness::Not);
}

TEST(FrameSortTest, RoadsWithoutASort) {
  DataFrame f = frame_of({ints("x", {1, 2, 3, 4, 5})});
  // With no keys the rows keep their order, but the slice still applies: offset 2 and length 3.
  ASSERT_OK_AND_ASSIGN(DataFrame none, frame_sort(f, {}, by(false), std::make_pair(int64_t{2}, uint64_t{3})));
  EXPECT_EQ(column_values(none, 0), (std::vector<O>{3, 4, 5}));
  DataFrame empty = frame_of({ints("x", {})});
  ASSERT_OK_AND_ASSIGN(DataFrame e, frame_sort(empty, {empty.columns()[0]}, by(true), std::nullopt));
  EXPECT_EQ(e.height(), 0u);
  EXPECT_EQ(column_is_sorted_flag(e.columns()[0]), Sortedness::Ascending);  // fewer than two rows
}

TEST(FrameSortTest, ColumnArgSortFromIndexRanges) {
  SingleSortOptions o;
  Column all_null = ints("n", {std::nullopt, std::nullopt, std::nullopt});
  o.descending = true;
  // The limit does not shorten this result: all three indices come back, in reverse because the
  // order is descending and need not be kept.
  o.limit = 2;
  EXPECT_EQ(column_arg_sort(all_null, o).value().to_options(),
            (std::vector<std::optional<uint32_t>>{2, 1, 0}));
  // Flagged ascending with the nulls at the end, asked descending with nulls first.
  Series s = ints("s", {1, 1, 2, std::nullopt});
  series_set_sortedness(s, Sortedness::Ascending);
  SingleSortOptions d;
  d.descending = true;
  // Without maintain_order a plain reversal will do, and the two equal ones come out as 1, 0.
  EXPECT_EQ(column_arg_sort(Column(s), d).value().to_options(),
            (std::vector<std::optional<uint32_t>>{3, 2, 1, 0}));
  d.maintain_order = true;
  // With maintain_order the equal ones must stay as 0, 1, so the reversal has to go by runs of
  // equal values and not row by row.
  EXPECT_EQ(column_arg_sort(Column(s), d).value().to_options(),
            (std::vector<std::optional<uint32_t>>{3, 2, 0, 1}));
  EXPECT_EQ(column_arg_sort(ints("e", {}), d).value().len(), 0u);
}

// A sort stopped from another thread at any moment (in its permutation's pieces, their merges or the gather)
// fails with the interrupted error or gives the whole result, and the next sort of the process is whole.
TEST(FrameSortTest, SortStoppedAtAnyMomentFailsOrIsWholeAndTheNextIsWhole) {
  constexpr size_t kRows = size_t{1} << 20;
  std::vector<O> keys(kRows);
  std::vector<O> rows(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    // There are 1048576 rows and at most 1000003 different keys, so some keys must repeat and the
    // order of ties is tested too.
    keys[i] = static_cast<int64_t>(i * 2654435761u % 1000003);
    rows[i] = static_cast<int64_t>(i);
  }
  std::vector<size_t> order(kRows);
  std::iota(order.begin(), order.end(), size_t{0});
  // The stable sort keeps equal keys in row order, and the frame sort is held to exactly that
  // order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return *keys[a] < *keys[b]; });
  std::vector<O> want(kRows);
  for (size_t i = 0; i < kRows; ++i) want[i] = static_cast<int64_t>(order[i]);
  const DataFrame f = frame_of({ints("x", keys), ints("row", rows)});
  auto sorted = [&] { return frame_sort(f, {f.columns()[0]}, by(false), std::nullopt); };
  // The delays run from none to 30 ms to hit different stages. Which stage is hit depends on the
  // machine, so either outcome is accepted.
  for (const int delay_us : {0, 300, 1000, 3000, 10000, 30000}) {
    SCOPED_TRACE(delay_us);
    {
      // The scope opens before the stopper starts, so a request made with no delay already belongs
      // to it.
      InterruptScope call;
      std::thread stopper([delay_us] {
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        request_interrupt();
      });
      Result<DataFrame> got = sorted();
      // Joining inside the scope makes sure the request has been made before the scope closes; a
      // late one could stop the next sort instead.
      stopper.join();
      if (got) {
        EXPECT_EQ(column_values(*got, 1), want);
      } else {
        EXPECT_TRUE(is_interrupted_error(got.error())) << got.error().display();
      }
    }
    // A fresh scope with no request: the sort must succeed and be whole, whatever the one before
    // it was doing when it stopped.
    InterruptScope next;
    ASSERT_OK_AND_ASSIGN(DataFrame whole, sorted());
    EXPECT_EQ(column_values(whole, 1), want);
  }
}

}  // namespace
}  // namespace vexil
