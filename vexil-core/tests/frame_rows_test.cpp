/// Tests of DataFrame construction, lookup, selection, row selection and the readers' frame steps.
#include <gtest/gtest.h>

#include <string>

#include "vexil-core/frame/frame.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

using test::frame_of;
using test::int_values;
using test::ints;
using test::mask;

// Builds small frames by hand to check names, lengths, lookup, slices and masks, and long ones to
// check the gathers. A gather is judged against a simpler run over the same rows: the sequential
// one, or one over columns of a single chunk. The long inputs matter, since short ones would not
// reach the code that splits the work into parts or blocks. Nulls, long texts and sort flags are
// mixed in so that a lost validity bit, text buffer or flag shows up as a difference.
std::vector<Column> named(std::vector<std::string> names, size_t rows = 2) {
  std::vector<Column> out;
  for (const auto& n : names) out.emplace_back(ints(n, std::vector<std::optional<int64_t>>(rows, 1)));
  return out;
}

// Order and repeats are kept, which lets a test ask for the same column twice.
std::vector<NameStr> names(std::initializer_list<std::string_view> list) {
  std::vector<NameStr> out;
  for (auto n : list) out.emplace_back(n);
  return out;
}

TEST(FrameTest, NewChecksNamesBeforeLengths) {
  ASSERT_OK_AND_ASSIGN(DataFrame empty, frame_new({}));
  EXPECT_EQ(empty.height(), 0u);
  EXPECT_EQ(empty.width(), 0u);

  // The message sets c against the first column, a, and not against its neighbour b. Passing cols
  // as an lvalue leaves it intact to be extended and tried again.
  std::vector<Column> cols = named({"a", "b"}, 3);
  cols.emplace_back(ints("c", {1}));
  EXPECT_ENGINE_ERROR(ShapeMismatch,
                      "could not create a new DataFrame: series \"a\" has length 3 while series \"c\" has length 1",
                      frame_new(cols));
  // Now both faults are present, a repeated name and uneven lengths, and the name is the one
  // reported.
  cols.emplace_back(ints("a", {1}));
  EXPECT_ENGINE_ERROR(Duplicate, "column with name 'a' has more than one occurrence", frame_new(cols));

  // Pairwise up to four names reports the first name with a later twin; from five, the first name seen twice.
  EXPECT_ENGINE_ERROR(Duplicate, "name 'a' has", frame_new(named({"a", "b", "b", "a"})));
  // Read left to right, the second b at position 2 comes before the second a at position 3, so b
  // is reported.
  EXPECT_ENGINE_ERROR(Duplicate, "name 'b' has", frame_new(named({"a", "b", "b", "a", "c"})));
}

TEST(FrameTest, LookupAndSelectionOnNarrowAndWideFrames) {
  // Both widths must give the same answers; c7, c2 and c1 exist in either.
  for (size_t width : {10u, 11u}) {
    SCOPED_TRACE(width);
    std::vector<std::string> ns;
    for (size_t i = 0; i < width; ++i) ns.push_back("c" + std::to_string(i));
    const DataFrame f = frame_of(named(ns));
    // Selecting into a plain vector keeps the asked order and allows a repeat. frame_select below
    // refuses the same list, because a frame cannot hold two columns of one name.
    ASSERT_OK_AND_ASSIGN(auto cols, frame_select_columns(f, names({"c7", "c2", "c7"})));
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[0].name(), "c7");
    EXPECT_EQ(cols[1].name(), "c2");
    EXPECT_ENGINE_ERROR(ColumnNotFound, "\"zz\" not found", frame_select_columns(f, names({"c1", "zz"})));
    EXPECT_ENGINE_ERROR(Duplicate, "column with name 'c7' has more than one occurrence",
                        frame_select(f, names({"c7", "c2", "c7"})));
  }
  const DataFrame f = frame_of(named({"a", "b"}, 4));
  // Selecting nothing drops the columns but keeps the height of 4, which no column is left to
  // tell.
  ASSERT_OK_AND_ASSIGN(DataFrame none, frame_select(f, {}));
  EXPECT_EQ(none.width(), 0u);
  EXPECT_EQ(none.height(), 4u);
  // Here the names are resolved through the schema passed in, so a missing one fails as
  // SchemaFieldNotFound and not as ColumnNotFound.
  ASSERT_OK_AND_ASSIGN(DataFrame by_schema, frame_select_with_schema(f, names({"b"}), *f.schema(), true));
  EXPECT_EQ(by_schema.columns()[0].name(), "b");
  EXPECT_ENGINE_ERROR(SchemaFieldNotFound, "q", frame_select_with_schema(f, names({"q"}), *f.schema(), true));
}

TEST(FrameTest, SchemaCacheIsSharedByCopiesAndEmptiedByEdits) {
  DataFrame f = frame_of(named({"a", "b"}));
  // The cache starts empty and is filled by the first call of schema().
  EXPECT_EQ(f.cached_schema(), nullptr);
  const SchemaRef schema = f.schema();
  // The copy is made after the cache was filled, so it carries the very same schema object, as the
  // pointer comparison shows.
  const DataFrame copy = f;
  ASSERT_NE(copy.cached_schema(), nullptr);
  EXPECT_EQ(copy.cached_schema()->get(), schema.get());
  // Mutable access to the columns has to empty the cache, because a rename through it would leave
  // the cached names stale.
  f.columns_mut()[0].rename(NameStr("z"));
  EXPECT_EQ(f.cached_schema(), nullptr);
  // The lookup sees the new name at once, while the copy still answers to the old one: the edit
  // stayed in f.
  EXPECT_EQ(frame_column_index(f, "z"), 0u);
  EXPECT_EQ(frame_column_index(f, "a"), std::nullopt);
  EXPECT_EQ(frame_column_index(copy, "a"), 0u);
}

TEST(FrameTest, SliceHeadAndSplit) {
  const DataFrame f = frame_of({Column(ints("a", {0, 1, 2, 3}))});
  // A negative offset counts from the end: 4 - 2 = 2 is the start, and the length of 5 is cut to
  // the 2 rows left.
  const DataFrame tail = frame_slice(f, -2, 5);
  EXPECT_EQ(tail.height(), 2u);
  EXPECT_EQ(int_values(tail.columns()[0].materialized_series()), (std::vector<std::optional<int64_t>>{2, 3}));
  // An offset past the end gives an empty frame and no error.
  EXPECT_EQ(frame_slice(f, 10, 3).height(), 0u);

  // With no columns the slice works on the stored height alone, under the same clamping.
  const DataFrame bare(4, {});
  EXPECT_EQ(frame_slice(bare, 10, 3).height(), 0u);
  EXPECT_EQ(frame_slice(bare, 1, 2).height(), 2u);

  const DataFrame big = frame_of({Column(ints("a", std::vector<std::optional<int64_t>>(25, 1)))});
  // The default head is 10 rows; asking for more rows than there are gives what is there.
  EXPECT_EQ(frame_head(big).height(), 10u);
  EXPECT_EQ(frame_head(frame_of(named({"a"}, 2)), 3).height(), 2u);

  const DataFrame five = frame_of(named({"a"}, 5));
  // The split point also counts from the end when negative: 5 - 1 = 4, hence 4 rows and 1 row.
  auto [x, y] = frame_split_at(five, -1);
  EXPECT_EQ(x.height(), 4u);
  EXPECT_EQ(y.height(), 1u);
  // A split point of 9 is clamped to the height of 5. The second half is empty but still has its
  // column.
  auto [p, q] = frame_split_at(five, 9);
  EXPECT_EQ(p.height(), 5u);
  EXPECT_EQ(q.height(), 0u);
  EXPECT_EQ(q.columns()[0].len(), 0u);
}

TEST(FrameTest, GatherAndFilter) {
  const DataFrame f = frame_of({Column(ints("a", {10, 11, 12})), Column(ints("b", {20, 21, 22}))});
  for (bool parallel : {false, true}) {
    // Positions may repeat and come in any order, and the height follows their number.
    // Sortedness::Not describes the positions, so the gather must not take the result for sorted.
    const std::vector<uint32_t> pos{2, 0, 2};
    const DataFrame g = frame_gather_rows(f, pos, parallel, Sortedness::Not);
    EXPECT_EQ(g.height(), 3u);
    EXPECT_EQ(int_values(g.columns()[1].materialized_series()), (std::vector<std::optional<int64_t>>{22, 20, 22}));
  }
  // The null in the mask drops row 11, as false would.
  ASSERT_OK_AND_ASSIGN(DataFrame kept, frame_filter(f, mask({true, std::nullopt, true})));
  EXPECT_EQ(kept.height(), 2u);
  EXPECT_EQ(int_values(kept.columns()[0].materialized_series()), (std::vector<std::optional<int64_t>>{10, 12}));
  EXPECT_ENGINE_ERROR(ShapeMismatch, "filter's length: 2 differs", frame_filter(f, mask({true, false})));

  // Without columns the height follows the mask: as long as the frame, or one value for every row.
  const DataFrame bare(4, {});
  struct Case {
    std::vector<std::optional<bool>> m;
    size_t height;
  };
  // A full-length mask counts its true values, 3 of 4. A single true keeps the 4 rows and a single
  // false keeps none.
  for (const auto& c : {Case{{true, true, false, true}, 3}, Case{{true}, 4}, Case{{false}, 0}}) {
    ASSERT_OK_AND_ASSIGN(DataFrame out, frame_filter(bare, mask(c.m)));
    EXPECT_EQ(out.height(), c.height);
  }
  // Length one is the exception that repeats; a mask of 2 fails even though there is no column to
  // filter.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "filter's length: 2 differs from that of the series: 4",
                      frame_filter(bare, mask({true, true})));
}

// Long gathers on the pool split each column's index into parts; the rows, types and flags are those
// of the one gather per column a sequential run makes.
TEST(FrameTest, LongParallelGatherGivesTheSequentialRows) {
  constexpr size_t kRows = 300000;
  std::vector<std::optional<int64_t>> ints_in(kRows);
  std::vector<std::optional<std::string>> texts_in(kRows);
  std::vector<std::optional<bool>> flags_in(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    // The null periods 11, 13 and 5 differ between the columns, so validity taken from the wrong
    // column would not match.
    if (i % 11 != 0) ints_in[i] = static_cast<int64_t>(i * 7919 % 100003);
    if (i % 13 != 0) {
      // String views hold texts of up to 12 bytes inside the view and longer ones in a buffer. The
      // mix covers both, and the number at the end makes each long text distinct.
      texts_in[i] = i % 3 == 0 ? "a text longer than the inline part " + std::to_string(i)
                               : "t" + std::to_string(i % 50);
    }
    if (i % 5 != 0) flags_in[i] = i % 2 == 0;
  }
  // The views point into texts_in, which therefore has to stay alive and unchanged until the
  // column is built.
  std::vector<std::optional<std::string_view>> text_views(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    if (texts_in[i]) text_views[i] = *texts_in[i];
  }
  // Equal values count as sorted, so the flag set by hand on the next line is true.
  Column sorted_ints(ints("s", std::vector<std::optional<int64_t>>(kRows, 3)));
  column_set_sorted_flag(sorted_ints, Sortedness::Ascending);
  const DataFrame f = frame_of({Column(ints("a", ints_in)),
                                Column(wrap_column_as_series(StringColumn::from_options(NameStr("b"), text_views))),
                                Column(wrap_column_as_series(BooleanColumn::from_options(NameStr("c"), flags_in))),
                                sorted_ints});
  // A permutation with null indices, and a sorted index (the sorted column keeps its flag then).
  std::vector<std::optional<uint32_t>> scrambled(kRows);
  // 104729 shares no factor with 300000, so i * 104729 % kRows reaches each row exactly once
  // before the nulls are put in.
  for (size_t i = 0; i < kRows; ++i) {
    if (i % 17 != 0) scrambled[i] = static_cast<uint32_t>(i * 104729 % kRows);
  }
  arrow::Vec<uint32_t> ascending;
  // Takes the even rows, so this index has 150000 entries, half the frame.
  for (uint32_t i = 0; i < kRows; i += 2) ascending.push_back(i);
  IdxColumn in_order = IdxColumn::from_vec(NameStr(), std::move(ascending));
  in_order.set_sorted_flag(Sortedness::Ascending);
  for (const IdxColumn& index : {IdxColumn::from_options(NameStr(), scrambled), in_order}) {
    const DataFrame one = frame_gather_by_index_column(f, index, false);
    const DataFrame parts = frame_gather_by_index_column(f, index, true);
    ASSERT_EQ(parts.height(), index.len());
    // With two threads or more the parts path ran (one chunk per part), else both runs are one.
    if (worker_pool().thread_count() >= 2) {
      // The chunk count proves that the split took place; without this check the comparison below
      // could be between two identical runs.
      EXPECT_GE(parts.columns()[0].materialized_series().n_chunks(), 2u);
    }
    for (size_t c = 0; c < f.width(); ++c) {
      SCOPED_TRACE(c);
      EXPECT_EQ(column_is_sorted_flag(parts.columns()[c]), column_is_sorted_flag(one.columns()[c]));
      const Series& want = one.columns()[c].materialized_series();
      const Series& got = parts.columns()[c].materialized_series();
      EXPECT_EQ(got.name(), want.name());
      EXPECT_TRUE(datatype_eq(got.dtype(), want.dtype()));
      // This comparison takes null as equal to null and goes by rows, so the different chunk
      // layouts do not matter.
      EXPECT_TRUE(series_impl_equals_missing(got.impl(), want.impl()));
    }
  }
}

// The gather that looks at the stop flag gives the plain gather's rows, types and flags, also when
// one thread takes a long index a block at a time; asked to stop, it fails with the interrupted error.
TEST(FrameTest, GatherUntilStoppedGivesThePlainRowsOrStops) {
  // 1052675 rows, enough that the run on one thread also comes back in at least two chunks, as
  // checked below.
  constexpr size_t kRows = (size_t{1} << 20) + 4099;
  std::vector<std::optional<int64_t>> ints_in(kRows);
  std::vector<std::optional<std::string_view>> texts_in(kRows);
  // One string serves all long rows, and it must outlive the views in texts_in that point to it.
  const std::string long_text = "a text longer than the inline part of a view";
  for (size_t i = 0; i < kRows; ++i) {
    if (i % 11 != 0) ints_in[i] = static_cast<int64_t>(i * 7919 % 100003);
    if (i % 13 != 0) texts_in[i] = i % 3 == 0 ? std::string_view(long_text) : std::string_view("short");
  }
  const DataFrame f = frame_of({Column(ints("a", ints_in)),
                                Column(wrap_column_as_series(StringColumn::from_options(NameStr("b"), texts_in)))});
  std::vector<std::optional<uint32_t>> scrambled(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    if (i % 17 != 0) scrambled[i] = static_cast<uint32_t>(i * 104729 % kRows);
  }
  const IdxColumn index = IdxColumn::from_options(NameStr(), scrambled);
  // The plain sequential gather is the reference for both passes of the loop.
  const DataFrame want = frame_gather_by_index_column(f, index, false);
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel);
    ASSERT_OK_AND_ASSIGN(DataFrame got, frame_gather_by_index_column_until_stopped(f, index, parallel));
    ASSERT_EQ(got.height(), kRows);
    for (size_t c = 0; c < f.width(); ++c) {
      SCOPED_TRACE(c);
      const Series& w = want.columns()[c].materialized_series();
      const Series& g = got.columns()[c].materialized_series();
      // Several chunks in both modes show that the gather went piece by piece, which gives it
      // points at which to notice a stop.
      EXPECT_GE(g.n_chunks(), 2u);
      EXPECT_EQ(g.name(), w.name());
      EXPECT_TRUE(datatype_eq(g.dtype(), w.dtype()));
      EXPECT_EQ(column_is_sorted_flag(got.columns()[c]), column_is_sorted_flag(want.columns()[c]));
      EXPECT_TRUE(series_impl_equals_missing(g.impl(), w.impl()));
    }
    // The scope opens after the undisturbed gather and closes with the loop pass, so the request
    // made in it must not leak into the parallel pass that follows.
    InterruptScope call;
    // Asking before the gather starts makes the failure certain and not a matter of timing.
    request_interrupt();
    Result<DataFrame> stopped = frame_gather_by_index_column_until_stopped(f, index, parallel);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_TRUE(is_interrupted_error(stopped.error())) << stopped.error().display();
  }
}

// A column of one chunk per entry of `lengths`, each built on its own (texts get their own buffer lists), over
// consecutive rows of `make(lo, hi)`.
template <class Make>
Series chunked_as(const std::vector<size_t>& lengths, Make&& make) {
  // Needs at least one length, since the result is taken from this optional at the end. Lengths
  // {2, 3} call make(0, 2) and then make(2, 5).
  std::optional<Series> out;
  size_t lo = 0;
  for (const size_t len : lengths) {
    Series part = make(lo, lo + len);
    lo += len;
    // The first part becomes the result and so gives it its name and type; later parts are
    // appended as further chunks.
    if (!out) {
      out = std::move(part);
    } else if (!series_append(*out, part)) {
      // The helper returns a plain Series and cannot pass an error on, so a failed append ends the
      // test run.
      panic("append");
    }
  }
  return *out;
}

TEST(FrameTest, GatherOfColumnsOfSeveralChunksGivesTheOneChunkRows) {
  // Long enough for the parts road; two chunk layouts (empty chunks in one), and a one-chunk column beside them.
  constexpr size_t kRows = 200000;
  // Both layouts add up to 200000. The first changes chunk at rows 70000 and 120000 with an empty
  // chunk at 70000, the second at row 100000, so one row number lies in different chunks depending
  // on the column.
  const std::vector<size_t> layout_a{70000, 0, 50000, 80000};
  const std::vector<size_t> layout_b{100000, 100000};
  std::vector<std::optional<int64_t>> ints_in(kRows);
  std::vector<std::optional<std::string>> texts_in(kRows);
  std::vector<std::optional<bool>> flags_in(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    if (i % 11 != 0) ints_in[i] = static_cast<int64_t>(i * 7919 % 100003);
    if (i % 13 != 0) texts_in[i] = i % 3 == 0 ? "a text longer than the inline part " + std::to_string(i) : "t" + std::to_string(i % 50);
    if (i % 5 != 0) flags_in[i] = i % 2 == 0;
  }
  auto int_part = [&](size_t lo, size_t hi) {
    return ints("a", std::vector<std::optional<int64_t>>(ints_in.begin() + lo, ints_in.begin() + hi));
  };
  // Each call builds its own column, so the long texts of each chunk lie in separate buffers and a
  // gathered view has to follow the right one.
  auto text_part = [&](size_t lo, size_t hi) {
    std::vector<std::optional<std::string_view>> v;
    for (size_t i = lo; i < hi; ++i) v.push_back(texts_in[i] ? std::optional<std::string_view>(*texts_in[i]) : std::nullopt);
    return wrap_column_as_series(StringColumn::from_options(NameStr("b"), v));
  };
  auto flag_part = [&](size_t lo, size_t hi) {
    return wrap_column_as_series(BooleanColumn::from_options(
        NameStr("c"), std::vector<std::optional<bool>>(flags_in.begin() + lo, flags_in.begin() + hi)));
  };
  // int_part names its result a, which the frame already has, so this column needs another name.
  Series d = int_part(0, kRows);
  d.rename(NameStr("d"));
  const DataFrame chunked = frame_of({chunked_as(layout_a, int_part), chunked_as(layout_a, text_part),
                                      chunked_as(layout_b, flag_part), d});
  // The reference: the same rows from one-chunk columns.
  const DataFrame whole = frame_of({int_part(0, kRows), text_part(0, kRows), flag_part(0, kRows), d});
  std::vector<uint32_t> scrambled(kRows);
  // The factor shares no factor with 200000, so this is a full permutation that jumps between
  // chunks from one row to the next.
  for (size_t i = 0; i < kRows; ++i) scrambled[i] = static_cast<uint32_t>(i * 104729 % kRows);
  std::vector<std::optional<uint32_t>> with_nulls(scrambled.begin(), scrambled.end());
  // Rows 0, 17, 34 and so on of the index become null, and each gives a null in the result
  // whatever the column holds.
  for (size_t i = 0; i < kRows; i += 17) with_nulls[i] = std::nullopt;
  std::vector<uint32_t> backwards(kRows);
  for (size_t i = 0; i < kRows; ++i) backwards[i] = static_cast<uint32_t>(kRows - 1 - i);
  struct Case {
    const char* name;
    IdxColumn index;
  };
  // The short case picks the edges of layout_a: the last row, the first, the first row after the
  // empty chunk, the last of the 50000 chunk and the first of the 80000 chunk.
  const Case cases[] = {
      {"scrambled", IdxColumn::from_vec(NameStr(), arrow::Vec<uint32_t>::from_span(scrambled))},
      {"null indices", IdxColumn::from_options(NameStr(), with_nulls)},
      {"backwards", IdxColumn::from_vec(NameStr(), arrow::Vec<uint32_t>::from_span(backwards))},
      {"a few", IdxColumn::from_vec(NameStr(), arrow::Vec<uint32_t>{199999, 0, 70000, 119999, 120000})},
  };
  for (const Case& c : cases) {
    // The reference gathers from the one-chunk frame in sequence, so neither chunk lookup nor
    // splitting takes part in it.
    const DataFrame want = frame_gather_by_index_column(whole, c.index, false);
    for (const bool parallel : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (parallel ? " parallel" : " sequential"));
      const DataFrame got = frame_gather_by_index_column(chunked, c.index, parallel);
      ASSERT_EQ(got.height(), c.index.len());
      for (size_t i = 0; i < want.width(); ++i) {
        SCOPED_TRACE(i);
        const Series& w = want.columns()[i].materialized_series();
        const Series& g = got.columns()[i].materialized_series();
        EXPECT_EQ(g.name(), w.name());
        EXPECT_TRUE(datatype_eq(g.dtype(), w.dtype()));
        EXPECT_TRUE(series_impl_equals_missing(g.impl(), w.impl()));
      }
    }
  }
}

TEST(FrameTest, ReaderStepsAndTextForm) {
  DataFrame f = frame_of(named({"a", "b"}, 3));
  // This series is wrong twice, by name and by length, and the name is checked first. The next
  // call uses a free name to get to the length check.
  EXPECT_ENGINE_ERROR(Duplicate, "column with name a is already present in the DataFrame",
                      frame_insert_series(f, 0, ints("a", {1})));
  EXPECT_ENGINE_ERROR(ShapeMismatch, "unable to add a column of length 1 to a DataFrame of height 3",
                      frame_insert_series(f, 0, ints("z", {1})));
  // The two failed inserts left no column behind.
  EXPECT_EQ(f.width(), 2u);
  DataFrame empty;
  // A frame without columns takes its height from the first one inserted, so length 1 is no
  // mismatch here, and the single row is kept as a scalar.
  ASSERT_OK(frame_insert_series(empty, 0, ints("one", {5})));
  EXPECT_TRUE(empty.columns()[0].is_scalar());
  EXPECT_EQ(empty.height(), 1u);
  // Column indices start at 0, so 2 is the first one out of range.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid column index: 2 for a DataFrame with 2 columns",
                      frame_cast_column_at(f, 2, false, DataType::int64(), "a"));

  EXPECT_EQ(frame_debug_text(f), "shape: (3, 2)\nto see more, compile with the 'fmt' or 'fmt_no_tty' feature");
  EXPECT_EQ(frame_debug_text(DataFrame()), "shape: (0, 0)\nto see more, compile with the 'fmt' or 'fmt_no_tty' feature");

  Schema schema;
  schema.insert(NameStr("x"), DataType::int64());
  schema.insert(NameStr("y"), DataType::string());
  // The columns come in schema order with their types and no rows.
  const DataFrame e = frame_empty_from_schema(schema);
  EXPECT_EQ(collect_column_names(e.columns()), (std::vector<std::string_view>{"x", "y"}));
  EXPECT_TRUE(e.columns()[1].dtype().is(DTag::String));
  EXPECT_EQ(e.height(), 0u);
}

}  // namespace
}  // namespace vexil
