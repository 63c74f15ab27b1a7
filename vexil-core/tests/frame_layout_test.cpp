/// Tests of the chunk layout of frames and of the element-wise operand utilities: alignment of three columns
/// and the operand rules of Series arithmetic.
#include "vexil-core/frame/layout.h"

#include <gtest/gtest.h>

#include "vexil-arrow/array/equal/equal.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-core/utils/arithmetic_operands.h"
#include "vexil-core/utils/chunk_alignment.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/interrupt.h"

namespace vexil {
namespace {

using test::chunk_lengths;
using test::frame_of;
using test::int_values;

using Lengths = std::vector<size_t>;

// An Int64 Series of the given chunk lengths, rows numbered from 0.
Series chunked(std::string_view name, const Lengths& lengths) {
  std::vector<std::vector<std::optional<int64_t>>> chunks;
  // The counter runs on across chunks, so each value equals its row position: lengths {2, 3} give
  // {0, 1} and {2, 3, 4}. Tests rely on this to spot lost or moved rows.
  int64_t next = 0;
  for (size_t l : lengths) {
    chunks.emplace_back();
    for (size_t i = 0; i < l; ++i) chunks.back().push_back(next++);
  }
  // The first chunk starts the Series, so `lengths` needs at least one entry.
  Series s = test::int_series(name, {chunks[0]});
  for (size_t i = 1; i < chunks.size(); ++i) {
    // Appending keeps each piece as its own chunk, even an empty one.
    ChunkVec& list = series_chunks_mut(s);
    list.push_back(Int64Column::from_options(NameStr(name), chunks[i]).chunks()[0]->boxed_clone());
    // The chunk was pushed straight into the list, so the stored length has to be brought up to
    // date before the Series is used.
    series_recompute_length(s);
  }
  return s;
}

// One value stands for all rows here, with no array built until something asks for a Series.
Column scalar_col(std::string_view name, size_t length) {
  return Column(ScalarColumn(NameStr(name), Scalar(DataType::int64(), AnyValue(int64_t{1})), length));
}

TEST(FrameLayoutTest, ShouldRechunk) {
  EXPECT_FALSE(frame_should_rechunk(DataFrame()));
  EXPECT_EQ(frame_n_chunks(DataFrame()), 0u);
  // One frame of two columns, with the lengths of each column's chunks and the expected answer.
  // When `b` is absent, the outcome depends on `a` alone: a scalar agrees with one chunk of 5 but
  // not with {2, 3}.
  struct Case {
    Lengths a;
    std::optional<Lengths> b;  // absent: a Scalar column of the same height
    size_t height;
    bool expect;
  };
  const Case cases[] = {
      {{1, 1, 0}, Lengths{2}, 2, true},   // different chunk counts
      {{2, 3}, Lengths{3, 2}, 5, true},   // same count, other lengths
      {{2, 3}, Lengths{2, 3}, 5, false},  // same layout
      {{2, 3}, std::nullopt, 5, true},    // the Scalar materialises as one chunk of 5
      {{5}, std::nullopt, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case of height " << c.height << " expecting " << c.expect);
    std::vector<Column> cols{Column(chunked("a", c.a))};
    cols.push_back(c.b ? Column(chunked("b", *c.b)) : scalar_col("b", c.height));
    EXPECT_EQ(frame_should_rechunk(DataFrame(c.height, std::move(cols))), c.expect);
  }
  // More chunks than rows is a mismatch by itself.
  EXPECT_TRUE(frame_should_rechunk(DataFrame(2, {Column(chunked("a", {1, 1, 0}))})));
  // A single column cut in two needs no rechunk, as there is no other layout to disagree with.
  EXPECT_FALSE(frame_should_rechunk(DataFrame(5, {Column(chunked("a", {2, 3}))})));
}

TEST(FrameLayoutTest, RechunkSkipsColumnsThatCountAsOneChunk) {
  DataFrame f(5, {scalar_col("s", 5), Column(chunked("a", {5}))});
  frame_rechunk_parallel(f);
  // A null pointer proves that the scalar was never expanded into an array.
  EXPECT_EQ(f.columns()[0].as_scalar()->materialized_if_present(), nullptr);

  // Both columns have two chunks but different cuts, so aligning merges each into one chunk of 5.
  // The schema is read before the alignment so that the last check tests whether the cached one is
  // kept.
  DataFrame g(5, {Column(chunked("a", {2, 3})), Column(chunked("b", {3, 2}))});
  (void)g.schema();
  frame_align_chunks_parallel(g);
  EXPECT_EQ(chunk_lengths(g.columns()[0].materialized_series()), (Lengths{5}));
  EXPECT_EQ(chunk_lengths(g.columns()[1].materialized_series()), (Lengths{5}));
  EXPECT_NE(g.cached_schema(), nullptr);  // layout work changes no name or type
}

// `whole` cut into chunks of `lengths` rows (slices sharing its buffers), as one Series.
Series cut(const Series& whole, const Lengths& lengths) {
  ChunkVec chunks;
  int64_t offset = 0;
  for (size_t l : lengths) {
    // Only the first chunk of each slice is taken, so `whole` must be a single chunk or rows would
    // be lost. A length of 0 gives an empty chunk, and the lengths must add up to the row count to
    // cover every row.
    chunks.push_back(whole.slice(offset, l).chunks()[0]->boxed_clone());
    offset += int64_t(l);
  }
  return series_from_chunks_and_dtype(NameStr(whole.name()), std::move(chunks), whole.dtype());
}

// The stoppable rechunk gives every column what the plain one gives (one chunk, the same values,
// type and sorted flag), also where it copies blocks of rows across chunk and block boundaries;
// asked to stop, it fails with the interrupted error and leaves the frame's chunks.
TEST(FrameLayoutTest, RechunkUntilStoppedIsTheRechunkOrTheStop) {
  constexpr size_t kRows = 150000;
  // These add up to kRows and include an empty chunk. Cuts at 70001 and 120001 are not multiples
  // of 8, so the bit-packed masks and booleans of the later chunks start in the middle of a byte.
  const Lengths lengths{70001, 0, 50000, 29999};
  std::vector<std::optional<int64_t>> ints;
  std::vector<std::optional<double>> floats;
  std::vector<std::optional<bool>> bools;
  std::vector<std::string> owned;
  // Nulls fall on multiples of 97 in the integers and of 89 in the booleans, so the two masks
  // differ, and the floats have none.
  for (size_t i = 0; i < kRows; ++i) {
    ints.push_back(i % 97 == 0 ? std::nullopt : std::optional<int64_t>(int64_t(i)));
    floats.push_back(double(i) / 3);
    bools.push_back(i % 89 == 0 ? std::nullopt : std::optional<bool>(i % 3 == 0));
    // Short texts sit in their views, long ones in data buffers.
    owned.push_back(i % 2 ? std::to_string(i)
                          : "a text longer than twelve bytes " + std::to_string(i));
  }
  // These views point into `owned`, which must be complete before they are made and must outlive
  // them; growing it could move the strings.
  std::vector<std::optional<std::string_view>> texts(owned.begin(), owned.end());
  Series sorted_ints = wrap_column_as_series(Int64Column::from_options("i", ints));
  series_set_sortedness(sorted_ints, Sortedness::Ascending);
  // The day counts go up to 149999 and fit a date. This adds a column whose logical type differs
  // from its stored integers, so a rechunk that lost the type would show.
  ASSERT_OK_AND_ASSIGN(Series dates, series_cast_non_strict(sorted_ints, DataType::date()));
  const std::vector<Series> columns{
      sorted_ints,
      wrap_column_as_series(Float64Column::from_options("f", floats)),
      wrap_column_as_series(BooleanColumn::from_options("b", bools)),
      wrap_column_as_series(StringColumn::from_options("s", texts)),
      std::move(dates).with_name(NameStr("d")),
  };
  std::vector<Column> chunked_columns;
  for (const Series& c : columns) chunked_columns.emplace_back(cut(c, lengths));
  const DataFrame input(kRows, chunked_columns);
  // Both calls rechunk in place, so each gets its own copy and `input` keeps the cut layout for
  // the stop case at the end.
  DataFrame plain = input;
  frame_rechunk_parallel(plain);
  DataFrame stoppable = input;
  ASSERT_OK(frame_rechunk_until_stopped(stoppable));
  for (size_t i = 0; i < columns.size(); ++i) {
    const Series& want = plain.columns()[i].materialized_series();
    const Series& got = stoppable.columns()[i].materialized_series();
    SCOPED_TRACE(std::string(want.name().view()));
    // Must hold before the comparison below, which reads only the first chunk.
    ASSERT_EQ(got.n_chunks(), 1u);
    EXPECT_EQ(got.dtype(), want.dtype());
    EXPECT_EQ(series_sortedness(got), series_sortedness(want));
    EXPECT_TRUE(arrow::arrays_equal(*got.chunks()[0], *want.chunks()[0]));
  }
  InterruptScope call;
  // The request is made before the rechunk starts and after the comparisons above have finished,
  // so only the last call meets it.
  request_interrupt();
  DataFrame stopped = input;
  Status st = frame_rechunk_until_stopped(stopped);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(is_interrupted_error(st.error()));
  // Column 3 is the text column. Its chunk lengths, the empty one included, must be those it had
  // before the call.
  EXPECT_EQ(chunk_lengths(stopped.columns()[3].materialized_series()), lengths);
}

TEST(FrameLayoutTest, SplitChunks) {
  DataFrame empty;
  EXPECT_TRUE(frame_split_chunks(empty).empty());

  DataFrame f(5, {Column(chunked("a", {2, 3})), Column(chunked("b", {2, 3}))});
  auto parts = frame_split_chunks(f);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].height(), 2u);
  EXPECT_EQ(parts[1].height(), 3u);
  // Rows are numbered from 0 across chunks, so the second piece of "b" holds 2, 3 and 4.
  EXPECT_EQ(int_values(parts[1].columns()[1].materialized_series()), (std::vector<std::optional<int64_t>>{2, 3, 4}));

  DataFrame ones(5, {Column(chunked("a", {1, 4})), Column(chunked("b", {1, 4}))});
  auto pieces = frame_split_chunks(ones);
  ASSERT_EQ(pieces.size(), 2u);
  // A chunk of one row comes out as a scalar column, here from the leading chunk of {1, 4}.
  EXPECT_TRUE(pieces[0].columns()[0].is_scalar());

  // A frame of scalars alone has no chunks to split on and gives one piece, with its column turned
  // into a Series.
  DataFrame scalars(5, {scalar_col("s", 5)});
  auto whole = frame_split_chunks(scalars);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_TRUE(whole[0].columns()[0].is_series());
  EXPECT_EQ(whole[0].height(), 5u);

  // The scalar counts as one chunk of 5 against {2, 3}. The layouts disagree, so the result is one
  // piece of all 5 rows instead of two.
  DataFrame mixed(5, {Column(chunked("a", {2, 3})), scalar_col("s", 5)});
  auto one = frame_split_chunks(mixed);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].height(), 5u);

  // A first column ending in an empty chunk beside a compact column: every piece still has equal heights.
  DataFrame ragged(3, {Column(chunked("a", {3, 0})), scalar_col("s", 3)});
  // The number of pieces is left open here; only the equal heights within each piece are checked.
  for (const auto& piece : frame_split_chunks(ragged)) {
    for (const auto& c : piece.columns()) EXPECT_EQ(c.len(), piece.height());
  }
}

TEST(FrameLayoutTest, PhysicalChunkWalk) {
  const DataFrame f(5, {Column(chunked("a", {2, 3})), Column(chunked("b", {2, 3}))});
  FrameChunkWalk walk = frame_physical_chunks(f);
  EXPECT_EQ(walk.schema()->len(), 2u);
  Lengths seen;
  // Each step yields one array per column for the same chunk position, and an empty optional ends
  // the walk. A frame without columns ends at once.
  while (auto batch = walk.next()) {
    ASSERT_EQ(batch->size(), 2u);
    seen.push_back((*batch)[0]->len());
  }
  EXPECT_EQ(seen, (Lengths{2, 3}));
  EXPECT_FALSE(frame_physical_chunks(DataFrame()).next().has_value());
}

// Returns a reference into the Series, so the Series must outlive it. Alignment results that are
// not owned refer to the same column.
const Int64Column& col(const Series& s) { return downcast_series<Int64Type>(s); }

TEST(ColumnAlignmentTest, ThreeOperandsTakeTheDonorLayout) {
  struct Case {
    Lengths a, b, c;
    // `layout` is the chunk layout all three results must share, and `owned` marks the operands
    // that were rebuilt to reach it. With {5}, {5}, {2, 3}, the third is the donor and is
    // borrowed, while the first two are cut to match. With {2, 3}, {2, 3}, {5}, the second is also
    // owned although its layout already fits.
    Lengths layout;
    std::array<bool, 3> owned;
  };
  const Case cases[] = {
      {{5}, {5}, {5}, {5}, {false, false, false}},
      {{5}, {5}, {2, 3}, {2, 3}, {true, true, false}},
      {{2, 3}, {5}, {5}, {2, 3}, {false, true, true}},
      {{2, 3}, {2, 3}, {5}, {2, 3}, {false, true, true}},
      {{2, 3}, {4, 1}, {1, 4}, {1, 4}, {true, true, false}},
      {{2, 3}, {2, 3}, {2, 3}, {2, 3}, {false, false, false}},
      {{5}, {1, 4}, {5}, {1, 4}, {true, false, true}},
  };
  for (const auto& k : cases) {
    const Series a = chunked("a", k.a), b = chunked("b", k.b), c = chunked("c", k.c);
    auto [x, y, z] = align_chunk_layouts3(col(a), col(b), col(c));
    const std::array<bool, 3> owned{x.is_owned(), y.is_owned(), z.is_owned()};
    EXPECT_EQ(owned, k.owned);
    for (const Int64Column* out : {&x.get(), &y.get(), &z.get()}) {
      Lengths got;
      for (const auto& chunk : out->chunks()) got.push_back(chunk->len());
      EXPECT_EQ(got, k.layout);
      // The values 0 to 4 in order show that cutting an operand again neither lost nor moved a
      // row.
      EXPECT_EQ(out->to_options(), (std::vector<std::optional<int64_t>>{0, 1, 2, 3, 4}));
    }
  }
  // Lengths 5, 4 and 5 cannot be given one layout, and the mismatch panics instead of returning an
  // error.
  const Series a = chunked("a", {2, 3}), b = chunked("b", {4}), c = chunked("c", {5});
  EXPECT_PANIC("expected arrays of the same length", align_chunk_layouts3(col(a), col(b), col(c)));
}

TEST(ArithmeticOperandsTest, LengthRuleAndLeafTypes) {
  struct Case {
    size_t l, r;
    bool ok;
  };
  // Lengths must be equal unless one side is 1, which pairs with any length in this table, 0
  // included. So 0 and 1 pass while 0 and 5 fail.
  for (const auto& k : {Case{1, 5, true}, Case{5, 1, true}, Case{1, 1, true}, Case{0, 0, true}, Case{0, 1, true},
                        Case{0, 5, false}}) {
    const Series l = series_full_null(NameStr("l"), k.l, DataType::int64());
    const Series r = series_full_null(NameStr("r"), k.r, DataType::int64());
    EXPECT_EQ(check_binary_op_lengths(l, r).has_value(), k.ok) << k.l << " and " << k.r;
  }
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot do arithmetic operation on series of different lengths: got 0 and 5",
                      check_binary_op_lengths(series_full_null(NameStr("l"), 0, DataType::int64()),
                                              series_full_null(NameStr("r"), 5, DataType::int64())));
  const DataType nested = DataType::list(DataType::list(DataType::int32()));
  // Both list levels are stripped, not just the outer one.
  EXPECT_TRUE(leaf_dtype(nested).is(DTag::Int32));
}

TEST(ArithmeticOperandsTest, CoarserTimeUnitAndCoercion) {
  using U = TimeUnit;
  const U units[] = {U::Nanoseconds, U::Microseconds, U::Milliseconds};
  // Higher means coarser: nanoseconds 0, microseconds 1, milliseconds 2. The loops below try all
  // nine pairs and expect the unit of the higher rank, whichever side it is on.
  auto rank = [](U u) { return u == U::Nanoseconds ? 0 : (u == U::Microseconds ? 1 : 2); };
  for (U l : units) {
    for (U r : units) EXPECT_EQ(rank(coarser_time_unit(l, r)), std::max(rank(l), rank(r)));
  }
  const Series a = test::ints("a", {1, 2});
  const Series b = test::ints("b", {3, 4});
  // Both sides are already Int64, so neither is cast: the results borrow the operands, down to the
  // same object.
  ASSERT_OK_AND_ASSIGN(CoercedPair same, coerce_binary_operands(a, b));
  EXPECT_FALSE(same.first.is_owned());
  EXPECT_FALSE(same.second.is_owned());
  EXPECT_TRUE(same.first.get().same_object(a));
  // Neither operand has a time unit, so there is nothing to unify and the result is empty.
  EXPECT_FALSE(unify_time_units(a, b).has_value());
}

}  // namespace
}  // namespace vexil
