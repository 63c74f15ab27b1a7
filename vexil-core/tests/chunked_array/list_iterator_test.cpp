/// Row walks over List columns: the per-chunk reader, the container-reusing walk, the Series-per-row walk and
/// the parallel walk, over several chunks, slices and nulls at both levels.
#include "vexil-core/chunked_array/list/iterator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using Values = std::vector<std::optional<int64_t>>;
using Row = std::optional<Values>;
using ListColumn = ChunkedColumn<ListType>;

// The typed array moves to the heap so that it can be handed on as an `ArrayRef`; the tests read
// it back by casting to the same `PrimitiveArray<int64_t>`.
arrow::ArrayRef i64s(Values v) {
  return std::make_unique<arrow::PrimitiveArray<int64_t>>(arrow::PrimitiveArray<int64_t>::from_options(v));
}

// Builds one List chunk row by row. An absent `Row` becomes a null row while an engaged but empty
// `Values` becomes a list of length 0, and the tests depend on the two staying distinct.
ListColumn column_of(const std::vector<Row>& rows) {
  std::vector<std::optional<arrow::ArrayRef>> arrays;
  for (const Row& r : rows) {
    if (r) {
      arrays.emplace_back(i64s(*r));
    } else {
      arrays.emplace_back(std::nullopt);
    }
  }
  return ListColumn::from_options("a", arrays);
}

// Three chunks: a sliced one, one without nulls and one of null and empty lists only.
struct Fixture {
  std::vector<Row> rows;
  ListColumn column;
};
// Returns the column together with the rows a walk must produce: 4 from the slice, 2 from the
// second chunk and 2 from the third, so 8 rows, 6 of them not null. Whoever changes a chunk must
// change the expected rows as well.
Fixture several_chunks() {
  std::vector<Row> first = {Values{9}, Values{1, 2}, std::nullopt, Values{}, Values{std::nullopt, 4, 5}, Values{8}};
  // The slice drops the outer rows {9} and {8}. A walk that ignored the slice's offset or length
  // would bring one of these values back, and neither occurs in the expected rows.
  ListColumn c = column_of(first).slice(1, 4);
  ListColumn second = column_of({Values{6}, Values{7, 7}});
  ListColumn third = column_of({std::nullopt, Values{}});
  EXPECT_OK(c.append(second));
  EXPECT_OK(c.append(third));
  // The walks are meant to cross chunk borders, so the fixture checks that the appends kept the
  // chunks apart.
  EXPECT_EQ(c.n_chunks(), 3u);
  return {{first[1], first[2], first[3], first[4], Values{6}, Values{7, 7}, std::nullopt, Values{}}, c};
}

// Copies the values out and holds no `Series`, so calling it between two steps does not keep the
// walk's container in use.
Row row_of(const Series* s) {
  if (s == nullptr) return std::nullopt;
  return test::values_of<Int64Type>(*s);
}

TEST(ListRowIterTest, RowsNullRowsAndValidityWords) {
  // 70 rows read the validity in two words; every third row is null, row i holds i % 3 values.
  std::vector<Row> rows;
  for (int64_t i = 0; i < 70; ++i) {
    if (i % 3 == 1) {
      rows.emplace_back(std::nullopt);
    } else {
      // Parentheses select the count-and-value constructor: i = 5 gives {5, 5} and i = 3 gives an
      // empty list.
      rows.emplace_back(Values(static_cast<size_t>(i % 3), i));
    }
  }
  ListColumn c = column_of(rows);
  // Skipping 5 rows starts the validity in the middle of a byte and leaves 65 rows, still more
  // than one 64-bit word covers.
  for (const size_t skip : {0, 5}) {
    SCOPED_TRACE(skip);
    ListColumn s = c.slice(static_cast<int64_t>(skip), 70 - skip);
    ListRowIter it(s.chunk(0));
    std::vector<Row> got;
    // A step has three outcomes: end, null row or value. The null case has to be sorted out before
    // `r.value` is dereferenced.
    for (RowStep<arrow::ArrayRef> r = it.next(); !r.is_end(); r = it.next()) {
      if (r.is_null()) {
        got.emplace_back(std::nullopt);
        continue;
      }
      // The cast holds because `i64s` built every inner array of this column.
      const auto& a = static_cast<const arrow::PrimitiveArray<int64_t>&>(*r.value);
      Values v;
      for (size_t k = 0; k < a.len(); ++k) v.push_back(a.get(k));
      got.emplace_back(std::move(v));
    }
    EXPECT_EQ(got, std::vector<Row>(rows.begin() + static_cast<long>(skip), rows.end()));
    // Calling `next` again after the end must keep reporting the end.
    EXPECT_TRUE(it.next().is_end());
  }
  ListColumn empty = column_of({});
  EXPECT_TRUE(ListRowIter(empty.chunk(0)).next().is_end());
}

TEST(AmortizedRowIterTest, RowsOfEveryChunkInOneContainer) {
  Fixture f = several_chunks();
  AmortizedRowIter it(f.column, "row");
  EXPECT_EQ(it.len(), f.rows.size());
  std::vector<Row> got;
  const SeriesImpl* container = nullptr;
  for (RowStep<const Series*> r = it.next(); !r.is_end(); r = it.next()) {
    got.push_back(row_of(r.value));
    // A null row leaves `container` as it was, so the next comparison spans the null and checks
    // that reuse survives it.
    if (r.value == nullptr) continue;
    EXPECT_EQ(r.value->name(), "row");
    EXPECT_EQ(r.value->len(), got.back()->size());
    // Released rows reuse one container, whose flags start at 0 for every row.
    if (container != nullptr) {
      // Comparing the address of the implementation shows reuse. It holds only because this loop
      // keeps no `Series` copy between steps; a kept copy forces a new container, as the next test
      // shows.
      EXPECT_EQ(&r.value->impl(), container);
    }
    container = &r.value->impl();
    EXPECT_EQ(r.value->flags(), 0u);
  }
  EXPECT_EQ(got, f.rows);
}

TEST(AmortizedRowIterTest, AKeptRowKeepsItsValues) {
  Fixture f = several_chunks();
  AmortizedRowIter it(f.column);
  std::vector<Series> kept;
  // Copying the `Series` keeps a second owner of the container, so the walk may not write the next
  // row into it.
  it.for_each([&](const Series* s) {
    if (s != nullptr) kept.push_back(*s);
  });
  // Null rows were not kept, so they are left out here too and both lists have 6 entries.
  std::vector<Row> want;
  for (const Row& r : f.rows) {
    if (r) want.push_back(r);
  }
  ASSERT_EQ(kept.size(), want.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(test::values_of<Int64Type>(kept[i]), *want[i]);
    if (i > 0) {
      // Neighbouring kept rows must be different objects; a shared one would show the later row's
      // values twice.
      EXPECT_FALSE(kept[i].same_object(kept[i - 1]));
    }
  }
}

TEST(AmortizedRowIterTest, DetachedRowOutlivesTheNextStep) {
  ListColumn c = column_of({Values{1, 2}, Values{3}});
  AmortizedRowIter it(c, "n");
  // Detaching has to come before the next step, which may refill the container the row was lent
  // from.
  Series detached = shared_row_series_detach(*it.next().value);
  ASSERT_TRUE(it.next().has_value());
  EXPECT_EQ(detached.name(), "n");
  EXPECT_EQ(test::values_of<Int64Type>(detached), (Values{1, 2}));
}

TEST(AmortizedRowIterTest, RowsOfListsOfLists) {
  ListColumn inner = column_of({Values{1}, std::nullopt, Values{2, 3}});
  std::vector<std::optional<arrow::ArrayRef>> rows;
  // The outer rows are a list of three inner lists, a null and a sliced single inner list. The
  // null inner list still counts towards its row's length, hence 3 and not 2.
  rows.emplace_back(inner.chunk(0).boxed_clone());
  rows.emplace_back(std::nullopt);
  rows.emplace_back(inner.slice(2, 1).chunk(0).boxed_clone());
  ListColumn outer = ListColumn::from_options("o", rows);
  ASSERT_EQ(outer.dtype(), list_of(list_of(DataType::int64())));
  AmortizedRowIter it(outer);
  std::vector<size_t> lengths;
  it.for_each([&](const Series* s) {
    // 99 marks a null row; no row here has that length.
    lengths.push_back(s == nullptr ? 99 : s->len());
    if (s != nullptr) {
      EXPECT_EQ(s->dtype(), list_of(DataType::int64()));
    }
  });
  EXPECT_EQ(lengths, (std::vector<size_t>{3, 99, 1}));
}

TEST(ListValuesIterTest, ASeriesPerRowAbsentAtNullRows) {
  Fixture f = several_chunks();
  // A second column without a null row runs the same checks where no validity is needed.
  ListColumn no_nulls = column_of({Values{1}, Values{}, Values{2, 3}});
  for (const auto& [column, rows] : {std::pair{f.column, f.rows},
                                     std::pair{no_nulls, std::vector<Row>{Values{1}, Values{}, Values{2, 3}}}}) {
    ListValuesIter it = list_values_iter(column);
    EXPECT_EQ(it.len(), rows.size());
    std::vector<Row> got;
    for (RowStep<std::optional<Series>> r = it.next(); !r.is_end(); r = it.next()) {
      // Only a row that is not null holds a `Series`, so the optional is dereferenced after this
      // check.
      if (r.is_null()) {
        got.emplace_back(std::nullopt);
        continue;
      }
      EXPECT_EQ(r.value->name(), "");
      got.emplace_back(test::values_of<Int64Type>(*r.value));
    }
    EXPECT_EQ(got, rows);
  }
}

TEST(ListParRowsTest, EveryRowOnceAtItsIndex) {
  Fixture f = several_chunks();
  // The filler {-1} equals no fixture row, so an index that is never visited shows up in the
  // comparison.
  std::vector<Row> got(f.rows.size(), Values{-1});
  // The callback takes no lock: every index has its own element and the vector is never resized.
  // That relies on each index being handed out once.
  list_column_par_rows(f.column, [&](std::optional<Series> s, size_t i) {
    got[i] = s ? Row(test::values_of<Int64Type>(*s)) : std::nullopt;
  });
  EXPECT_EQ(got, f.rows);

  // A raised stop flag starts nothing more.
  std::atomic<bool> stop{true};
  size_t calls = 0;
  list_column_par_rows(f.column, [&](std::optional<Series>, size_t) { ++calls; }, &stop);
  EXPECT_EQ(calls, 0u);
}

TEST(GroupValueIterTest, LiteralAndFlatValuesPerGroup) {
  // The whole array is the value of each of the 3 groups, so the same pointer comes back three
  // times before the null pointer ends the walk.
  LiteralGroupIter lit(i64s({4, 5}), 3, DataType::int64(), "lit");
  const Series* first = lit.next();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name(), "lit");
  EXPECT_EQ(test::values_of<Int64Type>(*first), (Values{4, 5}));
  EXPECT_EQ(lit.next(), first);
  EXPECT_EQ(lit.next(), first);
  EXPECT_EQ(lit.next(), nullptr);

  // An empty middle chunk is stepped over; a kept value is not overwritten by the next group.
  ChunkVec chunks;
  chunks.push_back(i64s({1, std::nullopt}));
  chunks.push_back(i64s({}));
  chunks.push_back(i64s({3}));
  // Here each row is a group of its own: 2 + 0 + 1 rows make the 3 groups.
  FlatGroupIter flat(chunks, 3, DataType::int64(), "f");
  std::vector<Values> got;
  // The copy is taken before the walk goes on; the check after the loop shows that it still reads
  // 1.
  Series kept = *flat.next();
  for (const Series* s = flat.next(); s != nullptr; s = flat.next()) got.push_back(test::values_of<Int64Type>(*s));
  EXPECT_EQ(test::values_of<Int64Type>(kept), (Values{1}));
  EXPECT_EQ(got, (std::vector<Values>{{std::nullopt}, {3}}));
  EXPECT_PANIC("None", FlatGroupIter(ChunkVec(), 1, DataType::int64(), "f"));
}

TEST(ListHelpersTest, PhysicalAndBack) {
  ListColumn ints = column_of({Values{1, 2}, std::nullopt, Values{std::nullopt}});
  // Int64 is its own physical type, so the conversion must leave the dtype alone.
  EXPECT_EQ(list_to_physical(ints).dtype(), ints.dtype());
  // The cast works on the inner values, while the row layout and the null row must come through,
  // as the checks on `physical` show.
  ASSERT_OK_AND_ASSIGN(ListColumn as_dates,
                       list_apply_to_inner(ints, [](const Series& s) { return series_cast_strict(s, DataType::date()); }));
  EXPECT_EQ(as_dates.dtype(), list_of(DataType::date()));
  ListColumn physical = list_to_physical(as_dates);
  EXPECT_EQ(physical.dtype(), list_of(DataType::int32()));
  EXPECT_EQ(physical.null_count(), 1u);
  // Dates are stored as 32-bit day counts, so the integers 1 and 2 come back as they went in.
  EXPECT_EQ(test::values_of<Int32Type>(*list_row_series(physical, 0)), (std::vector<std::optional<int32_t>>{1, 2}));
  ASSERT_OK_AND_ASSIGN(ListColumn back, list_from_physical(physical, DataType::date()));
  EXPECT_EQ(back.dtype(), list_of(DataType::date()));
  // Row 2 is a list that holds a null, so it has a series; row 1 is itself null and has none.
  EXPECT_TRUE(list_row_series(back, 2)->has_nulls());
  EXPECT_FALSE(list_row_series(back, 1).has_value());
}

}  // namespace
}  // namespace vexil
