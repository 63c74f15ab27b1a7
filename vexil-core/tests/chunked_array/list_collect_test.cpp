/// List columns collected from optional Series: the inner type from the first Series, leading null rows, the
/// first error of a fallible source, and the parallel forms against the sequential one.
#include "vexil-core/chunked_array/list/collect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/fmt/value_text.h"
#include "vexil-core/frame/column/list_collect.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using Opt = std::optional<Series>;

// Turns each row into text so a whole column can be compared in one expectation. A null row
// becomes "null", while a list holding one null becomes "[null]", so the two stay distinct. A row
// that fails to render becomes "error" and makes the comparison fail instead of ending the loop.
std::vector<std::string> row_texts(const ListColumn& c) {
  std::vector<std::string> out;
  for (size_t i = 0; i < c.len(); ++i) {
    std::optional<Series> s = list_row_series(c, i);
    if (!s) {
      out.emplace_back("null");
      continue;
    }
    Result<std::string> t = value_text(AnyValue(av::List{s->shared_impl()}), kNoCut);
    out.push_back(t ? *t : "error");
  }
  return out;
}

// The outer optional is engaged even for an empty vector, so i64s({}) is an empty list. A null row
// has to be written as std::nullopt, and a nullopt inside the vector is a null value within the
// list.
Opt i64s(std::vector<std::optional<int64_t>> v) { return test::make_series<Int64Type>("x", std::move(v)); }
// A present row of type Null without values: it yields "[]", not "null", and leaves the inner type
// open for a later Series.
Opt empty_null() { return series_new_null("n", 0); }
// Collects the inner lists with the function under test and wraps the resulting column as one
// Series. Thus {{1}, {}} is a single outer row that reads [[1], []].
Opt nested(std::vector<std::vector<std::optional<int64_t>>> rows) {
  std::vector<Opt> items;
  for (auto& r : rows) items.push_back(i64s(std::move(r)));
  return wrap_column_as_series(list_column_from_iter(items).value());
}

// Fast explode is expected only where every row is present and non-empty and the inner type is not
// Null. One absent or empty row turns it off, and so does a Null inner type even when each list
// has values, as in "Null with a value first".
TEST(ListCollectTest, FirstSeriesDecidesTheInnerType) {
  struct Case {
    const char* name;
    std::vector<Opt> items;
    DataType inner;
    std::vector<std::string> rows;
    bool fast_explode;
  } cases[] = {
      {"empty", {}, DataType::null(), {}, false},
      {"only absent", {std::nullopt, std::nullopt, std::nullopt}, DataType::null(), {"null", "null", "null"}, false},
      {"leading nulls",
       {std::nullopt, std::nullopt, i64s({1, 2}), std::nullopt, i64s({3})},
       DataType::int64(),
       {"null", "null", "[1, 2]", "null", "[3]"},
       false},
      {"with an empty list", {std::nullopt, i64s({1, 2}), std::nullopt, i64s({})}, DataType::int64(),
       {"null", "[1, 2]", "null", "[]"}, false},
      {"present and non-empty", {i64s({1, 2}), i64s({3})}, DataType::int64(), {"[1, 2]", "[3]"}, true},
      {"empty Null first", {empty_null(), i64s({7})}, DataType::int64(), {"[]", "[7]"}, false},
      {"nulls then empty Null", {std::nullopt, empty_null(), std::nullopt}, DataType::null(), {"null", "[]", "null"},
       false},
      {"empty Int64 first", {i64s({}), i64s({1})}, DataType::int64(), {"[]", "[1]"}, false},
      {"lists of lists", {std::nullopt, nested({{1}, {}}), nested({{2, 3}})}, list_of(DataType::int64()),
       {"null", "[[1], []]", "[[2, 3]]"}, false},
      {"Null with a value first", {series_new_null("n", 1), series_new_null("n", 2)}, DataType::null(),
       {"[null]", "[null, null]"}, false},
      {"only Null, empty and absent", {series_new_null("n", 2), empty_null(), std::nullopt, series_new_null("n", 1)},
       DataType::null(), {"[null, null]", "[]", "null", "[null]"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK_AND_ASSIGN(ListColumn out, list_column_from_iter(c.items));
    // The items are named "x" or "n", but those names do not reach the column.
    EXPECT_EQ(out.name(), "");
    EXPECT_EQ(out.dtype(), list_of(c.inner));
    EXPECT_EQ(row_texts(out), c.rows);
    EXPECT_EQ(out.can_fast_explode(), c.fast_explode);
    // The gathered pieces, as the parallel forms collect them, give the same rows.
    ASSERT_OK_AND_ASSIGN(ListColumn gathered, list_column_from_pieces_inferred("", CollectedSeriesPieces{c.items}));
    EXPECT_EQ(gathered.dtype(), list_of(c.inner));
    EXPECT_EQ(row_texts(gathered), c.rows);
  }
}

// With failing = 3 the source is asked for rows 0 to 3, four calls, and rows 4 and 5 are never
// requested. With failing = 0 the error comes before any Series has set the inner type.
TEST(ListCollectTest, FallibleSourceStopsAtItsFirstError) {
  for (const size_t failing : {0, 3}) {
    SCOPED_TRACE(failing);
    size_t asked = 0;
    Result<ListColumn> out = list_column_try_collect(6, [&](size_t i) -> Result<Opt> {
      ++asked;
      if (i == failing) return EngineError::compute("row {} failed", i);
      return i64s({int64_t(i)});
    });
    EXPECT_ENGINE_ERROR(ComputeError, "row " + std::to_string(failing) + " failed", out);
    EXPECT_EQ(asked, failing + 1);
  }
  // Series of another type than the first are refused, not mixed.
  Result<ListColumn> mixed = list_column_from_iter(std::vector<Opt>{i64s({1}), test::make_series<StringType>("s", {"a"})});
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot build list with different dtypes", mixed);
  // The span passed to make_series points into this vector, so it has to be alive while the Series
  // is built.
  const std::vector<uint8_t> a = {'a'};
  const Series offsets = test::make_series<BinaryOffsetType>("o", {std::span<const uint8_t>(a)});
  EXPECT_ENGINE_ERROR(InvalidOperation, "not implemented for dtype", list_column_from_iter(std::vector<Opt>{offsets}));

  // The UInt32 counterpart takes the same kind of fallible source: rows 0 and 2 give 0 and 20, and
  // the disengaged optional at row 1 becomes a null.
  ASSERT_OK_AND_ASSIGN(UInt32Column idx, uint32_column_try_collect(3, [](size_t i) -> Result<std::optional<uint32_t>> {
                         if (i == 1) return std::nullopt;
                         return uint32_t(i * 10);
                       }));
  EXPECT_EQ(idx.to_options(), (std::vector<std::optional<uint32_t>>{0, std::nullopt, 20}));
}

// A scalar column is expanded to its length, so the value 5 with length 2 becomes [5, 5]. The
// missing column is a null row, whereas the null inside the last column stays a value of its list.
TEST(ListCollectTest, OptionalColumnsGiveTheirFullValues) {
  const std::vector<std::optional<Column>> columns = {
      Column(ScalarColumn("s", Scalar(DataType::int64(), AnyValue(int64_t{5})), 2)), std::nullopt,
      Column(*i64s({1, std::nullopt}))};
  ASSERT_OK_AND_ASSIGN(ListColumn out, list_column_from_columns(columns));
  EXPECT_EQ(row_texts(out), (std::vector<std::string>{"[5, 5]", "null", "[1, null]"}));
}

// Rows follow the order of the pieces and then the order inside each piece. The empty middle piece
// adds no row. The total length counts inner values, 1 + 2 = 3, and the absent row contributes
// nothing.
TEST(ListCollectTest, PiecesInRowOrder) {
  const CollectedSeriesPieces pieces = {{i64s({1}), std::nullopt}, {}, {i64s({2, 3})}};
  EXPECT_EQ(collected_series_total_length(pieces), 3u);
  ASSERT_OK_AND_ASSIGN(ListColumn out, list_column_from_pieces("p", pieces, DataType::int64(), 3, 3));
  EXPECT_EQ(out.name(), "p");
  EXPECT_EQ(row_texts(out), (std::vector<std::string>{"[1]", "null", "[2, 3]"}));
  ASSERT_OK_AND_ASSIGN(ListColumn none, list_column_from_pieces_inferred("p", CollectedSeriesPieces{{}, {}}));
  EXPECT_EQ(none.len(), 0u);

  // The search passes over absent rows and Null-typed Series, even non-empty ones, until it meets
  // another type. If none turns up, the answer is Null.
  EXPECT_EQ(collected_series_inner_dtype({{std::nullopt, series_new_null("n", 1), i64s({1})}}), DataType::int64());
  EXPECT_EQ(collected_series_inner_dtype({{std::nullopt}}), DataType::null());
  // The Null-typed Series goes into the Int64 builder as nulls.
  ASSERT_OK_AND_ASSIGN(ListColumn mixed,
                       list_column_from_pieces_inferred("p", {{std::nullopt, series_new_null("n", 1), i64s({1})}}));
  EXPECT_EQ(mixed.dtype(), list_of(DataType::int64()));
  EXPECT_EQ(row_texts(mixed), (std::vector<std::string>{"null", "[null]", "[1]"}));

  // With the inner type given up front, an Int32 Series is refused rather than cast to Int64.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot build list with different dtypes",
                      list_column_from_pieces("p", {{i64s({1}), test::make_series<Int32Type>("i", {1})}},
                                              DataType::int64(), 2, 2));
}

// Row i: null when i % 7 == 0, else i % 5 values (an empty list at multiples of 5).
Opt item(size_t i) {
  // The null test comes first, so row 35, a multiple of both 7 and 5, is null and not empty. Row 8
  // has 8 % 5 = 3 values: 8, null, 10.
  if (i % 7 == 0) return std::nullopt;
  std::vector<std::optional<int64_t>> v;
  for (size_t k = 0; k < i % 5; ++k) v.push_back(k == 1 ? std::nullopt : std::optional<int64_t>(int64_t(i + k)));
  return i64s(std::move(v));
}

// Each item depends on its index alone, so workers may compute rows in any order and the outcome
// still has one correct text. Row 0 is null, so the inferring forms have to take the type from a
// later row.
TEST(ListCollectParTest, ParallelFormsMatchTheSequentialOne) {
  const size_t n = 3000;
  std::vector<Opt> items;
  for (size_t i = 0; i < n; ++i) items.push_back(item(i));
  ASSERT_OK_AND_ASSIGN(ListColumn want, list_column_from_iter(items));
  const std::vector<std::string> want_rows = row_texts(want);

  ASSERT_OK_AND_ASSIGN(ListColumn par, list_collect_par(n, item));
  EXPECT_EQ(row_texts(par), want_rows);
  // The declared type is the whole list type, not the inner one. Passing plain Int64 panics, even
  // for zero rows, as the last check shows.
  ASSERT_OK_AND_ASSIGN(ListColumn typed, list_collect_par_with_dtype("t", n, item, list_of(DataType::int64())));
  EXPECT_EQ(typed.name(), "t");
  EXPECT_EQ(row_texts(typed), want_rows);
  ASSERT_OK_AND_ASSIGN(ListColumn tried, try_list_collect_par(n, [](size_t i) -> Result<Opt> { return item(i); }));
  EXPECT_EQ(row_texts(tried), want_rows);

  // Failing items give one of their errors, never a column.
  Result<ListColumn> failed = try_list_collect_par(n, [](size_t i) -> Result<Opt> {
    // Rows 999, 1999 and 2999 fail with the same message, so the check does not depend on which of
    // them is reported.
    if (i % 1000 == 999) return EngineError::compute("item failed");
    return item(i);
  });
  EXPECT_ENGINE_ERROR(ComputeError, "item failed", failed);

  ASSERT_OK_AND_ASSIGN(ListColumn all_null, list_collect_par(5, [](size_t) { return Opt(); }));
  EXPECT_EQ(all_null.dtype(), list_of(DataType::null()));
  EXPECT_EQ(all_null.null_count(), 5u);
  // No item is produced here, so the type can come only from the declaration.
  ASSERT_OK_AND_ASSIGN(ListColumn empty_typed,
                       list_collect_par_with_dtype("e", 0, [](size_t) { return Opt(); }, list_of(DataType::int64())));
  EXPECT_EQ(empty_typed.dtype(), list_of(DataType::int64()));
  EXPECT_PANIC("expected list dtype",
               (void)list_collect_par_with_dtype("e", 0, [](size_t) { return Opt(); }, DataType::int64()));
}

// The two columns hold rows 0 to 499 and 500 to 799. The slice keeps rows 3 to 792, so it starts
// inside the first column and crosses the seam, where a mix-up of row order would show.
TEST(ListCollectParTest, RowsMappedInParallelKeepTheirOrder) {
  ListColumn column = list_collect_par(500, item).value();
  ListColumn second = list_collect_par(300, [](size_t i) { return item(i + 500); }).value();
  ASSERT_OK(column.append(second));
  column = column.slice(3, 790);
  ASSERT_OK_AND_ASSIGN(ListColumn reversed, try_list_par_map_rows(column, [](Opt row) -> Result<Opt> {
                         // Null rows reach the callback as a disengaged optional, so it has to
                         // test the row before using it.
                         if (!row) return Opt();
                         return Opt(row->reverse());
                       }));
  std::vector<std::string> want;
  // The expected rows come from a sequential walk of the same slice. The value of a step is read
  // only after both the end and the null case are ruled out.
  ListValuesIter it(column);
  for (RowStep<Opt> r = it.next(); !r.is_end(); r = it.next()) {
    if (r.is_null()) {
      want.emplace_back("null");
    } else {
      want.push_back(value_text(AnyValue(av::List{r.value->reverse().shared_impl()}), kNoCut).value());
    }
  }
  EXPECT_EQ(row_texts(reversed), want);
  EXPECT_ENGINE_ERROR(ComputeError, "bad row", try_list_par_map_rows(column, [](Opt) -> Result<Opt> {
                        return EngineError::compute("bad row");
                      }));
}

}  // namespace
}  // namespace vexil
