/// Tests of the Column operations that forward to Series entry points: reshape, explode, sampling, per-group
/// aggregations, the categorical view, the row comparers and the gathers by chunk-row ids.
#include "vexil-core/frame/column/column_forward.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::int_series;
using test::int_values;
using test::ints;

using Opt = std::optional<int64_t>;

Column scalar_int(int64_t v, size_t length) {
  return Column(ScalarColumn(NameStr("s"), Scalar(DataType::int64(), AnyValue(v)), length));
}

TEST(ColumnForwardTest, ArgumentChecksComeBeforeTheKernels) {
  const Column c(ints("x", {1, 2, 3}));
  // An empty dimension list is refused, whereas a single inferred dimension leaves the three rows
  // as they are.
  EXPECT_ENGINE_ERROR(InvalidOperation, "at least one dimension must be specified", column_reshape_list(c, {}));
  const ReshapeDimension dims[] = {ReshapeDimension::infer()};
  ASSERT_OK_AND_ASSIGN(Column same, column_reshape_list(c, dims));
  EXPECT_EQ(same.len(), 3u);
  // Drawing 4 rows out of 3 is possible only when rows may repeat, which the third argument
  // permits, so the same count fails here and succeeds in the next call.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "cannot take a larger sample than the total population",
                      column_sample_n(c, 4, false, false, std::nullopt));
  ASSERT_OK_AND_ASSIGN(Column drawn, column_sample_n(c, 4, true, false, 7));
  EXPECT_EQ(drawn.len(), 4u);
  ASSERT_OK_AND_ASSIGN(Column none, column_sample_n(c, 0, false, true, std::nullopt));
  EXPECT_EQ(none.len(), 0u);
  // Without nulls there is nothing to fill, so the same Series object comes back instead of a
  // copy.
  ASSERT_OK_AND_ASSIGN(Column filled, column_fill_null(c, NullFillStrategy::forward()));
  EXPECT_TRUE(filled.materialized_series().same_object(c.materialized_series()));
  const Column nulls(ints("n", {std::nullopt, std::nullopt}));
  // The maximum of an all-null column is itself null, so there is nothing to fill with and both
  // nulls stay. Zero doesn't depend on the data and therefore fills them.
  ASSERT_OK_AND_ASSIGN(Column kept, column_fill_null(nulls, NullFillStrategy::of(NullFillStrategy::Kind::Max)));
  EXPECT_EQ(kept.null_count(), 2u);
  ASSERT_OK_AND_ASSIGN(Column zeros, column_fill_null(nulls, NullFillStrategy::of(NullFillStrategy::Kind::Zero)));
  EXPECT_EQ(int_values(zeros.materialized_series()), (std::vector<Opt>{0, 0}));
  // Each slice is a first row and a length: {0, 2} covers the values 1 and 2, giving two distinct
  // values, and {2, 1} covers the 3, giving one.
  const GroupIndex groups{GroupSlices{{{0, 2}, {2, 1}}, false}};
  ASSERT_OK_AND_ASSIGN(Column distinct, column_agg_n_unique(c, groups));
  EXPECT_EQ(downcast_series<UInt32Type>(distinct.materialized_series()).to_options(),
            (std::vector<std::optional<uint32_t>>{2, 1}));
  EXPECT_ENGINE_ERROR(ComputeError, "quantile should be between 0.0 and 1.0",
                      column_agg_quantile(c, groups, 1.5, QuantileRule{}));
}

TEST(ColumnForwardTest, ExplodeOfANonListColumnIsItsFullSeries) {
  // The values are not lists, so there is nothing to unfold; the Scalar column is written out as
  // three rows and comes back in Series form.
  ASSERT_OK_AND_ASSIGN(Column out, column_explode(scalar_int(4, 3)));
  ASSERT_TRUE(out.is_series());
  EXPECT_EQ(int_values(out.materialized_series()), (std::vector<Opt>{4, 4, 4}));
}

TEST(ColumnForwardTest, CategoricalViewRefusesOtherTypes) {
  EXPECT_ENGINE_ERROR(SchemaMismatch,
                      "invalid series dtype: expected `Enum | Categorical`, got `i64` for series with name `x`",
                      column_as_categorical(Column(ints("x", {1}))));
}

TEST(ColumnForwardTest, RowComparerUsesTheTotalOrderOfEachType) {
  struct Case {
    Series s;
    size_t a, b;
    bool nulls_last;
    int8_t want;
  };
  const double nan = std::nan("");
  const Series f = test::make_series<Float64Type>("f", {nan, 1.0, nan, std::nullopt});
  const Series t = test::make_series<StringType>("t", {"ab", "abc", "b", std::nullopt});
  const Series i = int_series("i", {{3, std::nullopt}, {-1}});
  // NaN equals NaN and sorts above numbers, so the order is total. A null sorts before values by
  // default and after them with nulls_last, and two nulls are equal. "ab" comes before "abc"
  // because it is a prefix. Rows of `i` count across its chunks, so row 2 is the -1 in the second
  // chunk.
  const Case cases[] = {
      {f, 0, 2, false, 0},  {f, 0, 1, false, 1},  {f, 1, 0, false, -1}, {f, 3, 1, false, -1},
      {f, 3, 1, true, 1},   {f, 3, 3, true, 0},   {t, 0, 1, false, -1}, {t, 2, 1, false, 1},
      {t, 1, 3, true, -1},  {i, 0, 2, false, 1},  {i, 1, 2, false, -1}, {i, 2, 1, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} rows {} {} nulls_last {}", c.s.name().view(), c.a, c.b, c.nulls_last));
    const auto cmp = column_into_total_ord_inner(Column(c.s));
    EXPECT_EQ(cmp->compare(c.a, c.b, c.nulls_last), c.want);
  }
  // The comparer keeps its column alive.
  std::unique_ptr<RowComparer> kept;
  {
    const Column c(ints("x", {2, 1}));
    kept = column_into_total_ord_inner(c);
  }
  EXPECT_EQ(kept->compare(0, 1, false), 1);
  // A column of null type has no comparer, and this is reported by a panic, not by an error
  // result.
  EXPECT_PANIC("`into_total_ord_inner` operation not supported for dtype `null`",
               (void)column_into_total_ord_inner(Column(series_new_null(NameStr("n"), 1))));
}

TEST(ColumnForwardTest, GathersByChunkIdsReadTheFullSeries) {
  // An id is a chunk number followed by a row within that chunk. The Scalar column materialises as
  // one chunk of three rows, so rows 2 and 0 of chunk 0 both give 9.
  const std::vector<ChunkRowId> ids = {make_chunk_row_id(0, 2), make_chunk_row_id(0, 0)};
  const Column out = column_take_chunked_unchecked(scalar_int(9, 3), ids, Sortedness::Not);
  ASSERT_TRUE(out.is_series());
  EXPECT_EQ(int_values(out.materialized_series()), (std::vector<Opt>{9, 9}));
  // One row comes back as a Scalar column; a null id as a null row.
  const Column series(int_series("x", {{1}, {2, 3}}));
  // In the chunks {1} and {2, 3}, id (1, 1) is the second row of the second chunk, which holds 3.
  const std::vector<ChunkRowId> one = {make_chunk_row_id(1, 1)};
  const Column single = column_take_chunked_unchecked(series, one, Sortedness::Ascending);
  ASSERT_TRUE(single.is_scalar());
  ASSERT_OK_AND_ASSIGN(AnyValue v, column_get(single, 0));
  EXPECT_EQ(any_value_extract<int64_t>(v), 3);
  // The null id goes through the opt variant, which turns it into a null row instead of looking it
  // up.
  const std::vector<ChunkRowId> opt = {kNullChunkRowId, make_chunk_row_id(0, 0)};
  const Column o = column_take_opt_chunked_unchecked(series, opt);
  EXPECT_EQ(int_values(o.materialized_series()), (std::vector<Opt>{std::nullopt, 1}));
}

}  // namespace
}  // namespace vexil
