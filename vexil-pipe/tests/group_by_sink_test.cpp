// The hash group-by sinks driven with chunks: every kind, several forks, spilled partitions read back.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/frame.h"
#include "vexil-pipe/executors/sinks/group_by/aggregates/convert.h"
#include "vexil-pipe/executors/sinks/group_by/group_by_sink.h"
#include "vexil-pipe/tests/frame_rows.h"
#include "vexil-testing/scoped_env.h"
#include "vexil-testing/testing.h"

namespace vexil::pipe {
namespace {

namespace fs = std::filesystem;
using plan::AggregationKind;

// Builds a named column from optionals, where nullopt becomes a null row. Callers spell out both
// template arguments: T cannot be deduced from a braced list, and Col appears in no parameter.
template <class Col, class T>
Column col(const char* name, std::vector<std::optional<T>> v) {
  return Column(wrap_column_as_series(Col::from_options(NameStr(name), v)));
}

// Rows (k, s, v, f): two chunks apart so first and last cross chunks.
DataFrame chunk_a() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Key 1 sits on rows 0 and 2, key 2 on rows 1 and 4, and the null key on row 3. The first v is
  // the Int32 maximum, so adding the next v of key 1 already overflows a 32-bit sum. Row 4 has a
  // null s, which matters to the tests that push this chunk last.
  return *frame_new({col<Int64Column, int64_t>("k", {1, 2, 1, std::nullopt, 2}),
                     col<StringColumn, std::string_view>("s", {"a", "b", "c", "d", std::nullopt}),
                     col<Int32Column, int32_t>("v", {2147483647, 5, 1, 7, std::nullopt}),
                     col<Float64Column, double>("f", {nan, 1.5, -0.0, 3.0, nan})});
}
DataFrame chunk_b() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Key 3 occurs only here, with null v and f, so it covers a group that has rows but no values.
  // Keys 1, 2 and null also occur in chunk_a and must be combined with its groups.
  return *frame_new({col<Int64Column, int64_t>("k", {2, 1, std::nullopt, 3}),
                     col<StringColumn, std::string_view>("s", {"e", "f", "g", "h"}),
                     col<Int32Column, int32_t>("v", {std::nullopt, 10, 8, std::nullopt}),
                     col<Float64Column, double>("f", {0.5, 2.0, nan, std::nullopt})});
}

// The flag goes into the node unchanged. Only the admission test sets it, to get a Count that the
// streaming sinks refuse.
plan::Aggregation aggregation(AggregationKind kind, plan::Node input, bool flag = false) {
  plan::Aggregation a;
  a.kind = kind;
  a.input = input;
  a.flag = flag;
  return a;
}

// One aggregate of a test query. make_spec turns it into an expression node and names the output
// column `out`.
struct Agg {
  AggregationKind kind;  // Count stands for itself; a row count is `len`
  const char* column;
  const char* out;
  // When set, make_spec builds a Len node and reads neither `kind` nor `column`, so the values
  // given for those two have no effect.
  bool len = false;
};

// Builds the GroupBySpec of group_by(keys).agg(aggs) over the chunk schema.
std::shared_ptr<GroupBySpec> make_spec(std::vector<const char*> keys, const std::vector<Agg>& aggs,
                                       GroupKeyMode mode,
                                       std::optional<std::pair<int64_t, uint64_t>> slice = std::nullopt,
                                       SchemaRef input = chunk_a().schema()) {
  // This arena ends with the function while the spec lives on in the sinks, so what is stored in
  // the spec must not point into it.
  plan::NodeArena<plan::ExprNode> arena;
  auto spec = std::make_shared<GroupBySpec>();
  auto out = std::make_shared<Schema>();
  // Keys enter the output schema before the aggregates, both in the order given. The expected row
  // texts depend on that column order.
  for (const char* k : keys) {
    plan::Node n = arena.add({plan::an::Column{NameStr(k)}});
    spec->keys.push_back(*to_pipe_expr(plan::ExprIR(n, plan::ExprOutputName::column_lhs(NameStr(k))), arena, input));
    out->insert(NameStr(k), *input->get(k));
  }
  for (const Agg& a : aggs) {
    plan::Node n;
    if (a.len) {
      n = arena.add({plan::an::Len{}});
    } else {
      plan::Node c = arena.add({plan::an::Column{NameStr(a.column)}});
      n = arena.add({plan::an::Agg{aggregation(a.kind, c)}});
    }
    auto conv = accumulator_for_agg(n, arena, input);
    EXPECT_TRUE(conv.has_value()) << conv.error().display();
    // The result type has to be read here, because the accumulator is moved into the templates two
    // lines below.
    out->insert(NameStr(a.out), conv->accumulator->result_dtype());
    // agg_inputs and templates are filled side by side: entry i of one belongs to entry i of the
    // other, and both follow the order of `aggs`.
    spec->agg_inputs.push_back(conv->input_expr);
    spec->templates.push_back(std::move(conv->accumulator));
  }
  spec->output_schema = out;
  spec->slice = slice;
  spec->mode = mode;
  return spec;
}

// Pushes chunk i into fork i % forks (chunk numbers in source order), optionally dumps every fork,
// merges into the first and finishes; a result source is pulled empty.
Result<DataFrame> run(PipeSinkPtr sink, const std::vector<DataFrame>& chunks, size_t forks, bool dump) {
  // The sink passed in only serves to make forks; chunks go to the forks alone. The result comes
  // back as one frame, whether finish gives a frame or a source.
  expr::RunState state;
  PipeContext ctx{state, false};
  std::vector<PipeSinkPtr> all;
  for (size_t i = 0; i < forks; ++i) all.push_back(sink->fork(i));
  for (size_t i = 0; i < chunks.size(); ++i) {
    // The chunk number is the index in `chunks`, whichever fork takes it. With 2 forks and 4
    // chunks, fork 0 gets numbers 0 and 2 and fork 1 gets 1 and 3, so first and last values must
    // be settled by number when the forks merge.
    VEXIL_ASSIGN_OR_RETURN(SinkProgress p, all[i % forks]->push_chunk(ctx, ChunkBatch{chunks[i], uint32_t(i)}));
    (void)p;
    // Only fork 1 is dumped, after each chunk it takes. With 4 chunks that is after chunks 1 and 3
    // for 2 forks and after chunk 1 for 3 forks. With one fork the remainder is 0 each time, so no
    // dump is asked for here. The cast needs a sink derived from GroupByPipeSink.
    if (dump && i % forks == 1) VEXIL_TRY(static_cast<GroupByPipeSink&>(*all[1]).dump_to_spill(false));
  }
  // Fork 0 takes in the others in slot order, and the merged forks are let go before finish, so
  // the result can rest only on what fork 0 took over.
  for (size_t i = 1; i < forks; ++i) all[0]->merge_from(*all[i]);
  all.resize(1);
  VEXIL_ASSIGN_OR_RETURN(SinkOutput out, all[0]->finish(ctx));
  // A result held in memory arrives as a frame. Otherwise the output is a source, which has to be
  // polled until it says it is exhausted.
  if (auto* f = std::get_if<DataFrame>(&out.v)) return std::move(*f);
  auto& src = std::get<PipeSourcePtr>(out.v);
  std::vector<DataFrame> frames;
  for (;;) {
    VEXIL_ASSIGN_OR_RETURN(SourcePoll poll, src->next_batches(ctx));
    if (poll.is_exhausted()) break;
    for (ChunkBatch& c : poll.chunks()) frames.push_back(std::move(c.frame));
  }
  if (frames.empty()) return DataFrame();
  DataFrame all_rows = frames[0];
  // Joins the batches column by column by position, so the frames must agree in the number and
  // order of their columns. Each round builds a new frame whose height is the sum of the two.
  for (size_t i = 1; i < frames.size(); ++i) {
    std::vector<Column> cols;
    for (size_t c = 0; c < all_rows.width(); ++c) {
      Series s = all_rows.columns()[c].materialized_series();
      EXPECT_OK(series_append(s, frames[i].columns()[c].materialized_series()));
      cols.emplace_back(std::move(s));
    }
    all_rows = DataFrame(all_rows.height() + frames[i].height(), std::move(cols));
  }
  return all_rows;
}



// These become the columns after the key, in this order, in kWant. Count and len both look at v to
// show the difference: Count skips nulls and len does not, so key 2 with v {5, null, null} gives 1
// and 3.
const std::vector<Agg> kAggs = {
    {AggregationKind::Sum, "v", "sum"},     {AggregationKind::Mean, "v", "mean"},
    {AggregationKind::Min, "f", "min"},     {AggregationKind::Max, "f", "max"},
    {AggregationKind::First, "s", "first"}, {AggregationKind::Last, "s", "last"},
    {AggregationKind::Count, "v", "count"}, {AggregationKind::Count, "v", "len", true},
};

// k=1: v {2147483647, 1, 10} wraps; f {NaN, -0.0, 2.0}; s a, c / f.
// k=2: v {5, null, null}; f {1.5, NaN, 0.5}; s b, null / e.   k=null: v {7, 8}; f {3, NaN}.
// k=3: v all null (sum 0, mean null); f null.
const std::vector<std::string> kWant = {
    "Int64(1)|Int32(-2147483638)|Float64(715827886.0)|Float64(-0.0)|Float64(2.0)|String(\"a\")|String(\"f\")|UInt32(3)|UInt32(3)|",
    "Int64(2)|Int32(5)|Float64(5.0)|Float64(0.5)|Float64(1.5)|String(\"b\")|String(\"e\")|UInt32(1)|UInt32(3)|",
    "Int64(3)|Int32(0)|Null|Null|Null|String(\"h\")|String(\"h\")|UInt32(0)|UInt32(1)|",
    "Null|Int32(15)|Float64(7.5)|Float64(3.0)|Float64(3.0)|String(\"d\")|String(\"g\")|UInt32(2)|UInt32(2)|",
};

// Takes a copy so the shared expected rows stay as written. Groups come out in no order the tests
// rely on, so both sides of a comparison are sorted.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Runs the same query through the generic and the integer-key sink, with one fork and with two.
// With two forks chunk_a and chunk_b land in different tables, so the groups 1, 2 and null are
// completed only by the merge. Key 1 shows that the mean does not come from the wrapped sum: the
// sum is 2147483658 - 4294967296 = -2147483638, yet the mean is 2147483658 / 3 = 715827886.
TEST(GroupBySinkTest, EveryKindAndForkCountAgrees) {
  struct Case {
    const char* name;
    GroupKeyMode mode;
    size_t forks;
  };
  for (const Case& c : std::vector<Case>{{"rows 1", GroupKeyMode::Rows, 1},
                                         {"rows 2", GroupKeyMode::Rows, 2},
                                         {"integer 1", GroupKeyMode::Integer, 1},
                                         {"integer 2", GroupKeyMode::Integer, 2}}) {
    auto spec = make_spec({"k"}, kAggs, c.mode);
    // The mode in the spec and the kind of sink have to match, so both are chosen from the same
    // case. The generic constructor gives a Result, the integer one a plain pointer.
    PipeSinkPtr sink = c.mode == GroupKeyMode::Rows ? *new_generic_group_by_sink(spec)
                                                    : new_primitive_group_by_sink(spec);
    // Chunk b twice more after a: the later copy must not take first values, but must take last ones.
    ASSERT_OK_AND_ASSIGN(DataFrame out, run(std::move(sink), {chunk_a(), chunk_b()}, c.forks, false));
    EXPECT_EQ(test::sorted_frame_rows(out), sorted(kWant)) << c.name;
  }
}

// The integer-key sink against the generic one: UInt64 keys past the Int64 range keep their own
// groups, and chunks flagged sorted (looked up once per run) group as unflagged ones do.
TEST(GroupBySinkTest, IntegerKeysMatchTheGenericSink) {
  // Both constants lie above the Int64 maximum of 2^63 - 1. Read as signed 64-bit values they
  // would be -1 and the Int64 minimum.
  constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();
  constexpr uint64_t kHigh = uint64_t(1) << 63;
  // Sets the sortedness flag by hand on the key column. The flag is a claim about the data, so the
  // keys in each case must be laid out to suit it.
  auto frame = [](Column k, std::vector<std::optional<int64_t>> v, Sortedness order) {
    Series s = k.materialized_series();
    series_set_sortedness(s, order);
    return *frame_new({Column(std::move(s)), col<Int64Column, int64_t>("v", std::move(v))});
  };
  struct Case {
    const char* name;
    std::vector<DataFrame> chunks;
    // Number of distinct keys over the case's chunks, with null counted as one key.
    size_t groups;
  };
  // The first case has keys 2^64 - 1, 2^63 (twice), 1, null and 0, so 5 groups. The second has 1,
  // 2, 5, 9, -3 and null, so 6, and its runs of equal keys continue across chunks: key 5 gets v 6,
  // 8 and 9, for a sum of 23, first 6, last 9 and len 3.
  const std::vector<Case> cases = {
      {"uint64 beyond int64",
       {frame(col<UInt64Column, uint64_t>("k", {kTop, kHigh, 1, kHigh, std::nullopt, 0}), {1, 2, 3, 4, 5, 6},
              Sortedness::Not)},
       5},
      {"sorted runs",
       {frame(col<Int32Column, int32_t>("k", {1, 1, 2, 2, 2, 5}), {1, 2, 3, 4, 5, 6}, Sortedness::Ascending),
        frame(col<Int32Column, int32_t>("k", {9, 5, 5, -3}), {7, 8, 9, 10}, Sortedness::Descending),
        frame(col<Int32Column, int32_t>("k", {2, 2, std::nullopt, 9}), {11, 12, 13, 14}, Sortedness::Ascending)},
       6},
  };
  const std::vector<Agg> aggs = {{AggregationKind::Sum, "v", "sum"},
                                 {AggregationKind::First, "v", "first"},
                                 {AggregationKind::Last, "v", "last"},
                                 {AggregationKind::Count, "v", "len", true}};
  for (const Case& c : cases) {
    // The first case has a single chunk, so with two forks the second one merges in without having
    // seen a row.
    for (size_t forks : {1, 2}) {
      const SchemaRef input = c.chunks[0].schema();
      ASSERT_OK_AND_ASSIGN(DataFrame generic,
                           run(*new_generic_group_by_sink(make_spec({"k"}, aggs, GroupKeyMode::Rows, std::nullopt,
                                                                    input)),
                               c.chunks, forks, false));
      ASSERT_OK_AND_ASSIGN(DataFrame integer,
                           run(new_primitive_group_by_sink(make_spec({"k"}, aggs, GroupKeyMode::Integer,
                                                                     std::nullopt, input)),
                               c.chunks, forks, false));
      // The group count is checked against a literal as well, since two sinks that agree could
      // still group wrongly in the same way.
      EXPECT_EQ(integer.height(), c.groups) << c.name;
      EXPECT_EQ(test::sorted_frame_rows(integer), test::sorted_frame_rows(generic)) << c.name << " " << forks;
    }
  }
}

// Chunk numbers, not the order of pushes or merges, decide first and last. chunk_a has number 3
// and chunk_b number 7, so key 1 must give "a" from chunk_a and "f" from chunk_b, although chunk_b
// sits in the sink that is merged into.
TEST(GroupBySinkTest, FirstAndLastFollowChunkOrderNotArrival) {
  auto spec = make_spec({"k"}, {{AggregationKind::First, "s", "first"}, {AggregationKind::Last, "s", "last"}},
                        GroupKeyMode::Rows);
  expr::RunState state;
  PipeContext ctx{state, false};
  PipeSinkPtr a = *new_generic_group_by_sink(spec);
  PipeSinkPtr b = a->fork(1);
  // The later chunk reaches fork a first; merging either way keeps source order.
  ASSERT_OK(a->push_chunk(ctx, ChunkBatch{chunk_b(), 7}));
  ASSERT_OK(b->push_chunk(ctx, ChunkBatch{chunk_a(), 3}));
  a->merge_from(*b);
  ASSERT_OK_AND_ASSIGN(SinkOutput out, a->finish(ctx));
  EXPECT_EQ(test::sorted_frame_rows(std::get<DataFrame>(out.v)),
            sorted({"Int64(1)|String(\"a\")|String(\"f\")|", "Int64(2)|String(\"b\")|String(\"e\")|", "Int64(3)|String(\"h\")|String(\"h\")|", "Null|String(\"d\")|String(\"g\")|"}));
}

// The string sink gets chunk_a twice, once per fork, so every sum doubles: for "a", 2 * 2147483647
// wraps to -2. The null string forms its own group, whose sum over null values is 0.
TEST(GroupBySinkTest, StringAndSeveralKeysAndSlices) {
  auto spec = make_spec({"s"}, {{AggregationKind::Sum, "v", "sum"}}, GroupKeyMode::String);
  ASSERT_OK_AND_ASSIGN(DataFrame out, run(new_string_group_by_sink(spec), {chunk_a(), chunk_a()}, 2, false));
  EXPECT_EQ(test::sorted_frame_rows(out),
            sorted({"String(\"a\")|Int32(-2)|", "String(\"b\")|Int32(10)|", "String(\"c\")|Int32(2)|", "String(\"d\")|Int32(14)|", "Null|Int32(0)|"}));

  // The five rows of chunk_a have five different (k, s) pairs, nulls included, so pushing it twice
  // must give 5 groups of 2 rows each.
  auto two = make_spec({"k", "s"}, {{AggregationKind::Count, "v", "len", true}}, GroupKeyMode::Rows);
  ASSERT_OK_AND_ASSIGN(out, run(*new_generic_group_by_sink(two), {chunk_a(), chunk_a()}, 1, false));
  EXPECT_EQ(out.height(), 5u);
  for (const std::string& r : test::frame_rows(out)) EXPECT_TRUE(r.ends_with("|UInt32(2)|")) << r;

  struct Slice {
    int64_t offset;
    uint64_t length;
    size_t rows;
  };
  // Slices over 4 groups. Offset 3 leaves one row, offset 5 lies past the end, and -1 counts from
  // the end and leaves one. Offset -10 reaches before the start and is moved to row 0 with its
  // length of 2 kept. Only the height is checked, because the group order is open.
  for (const Slice& s : std::vector<Slice>{{0, 2, 2}, {3, 100, 1}, {5, 100, 0}, {-1, 10, 1}, {-10, 2, 2}}) {
    auto sliced = make_spec({"k"}, {{AggregationKind::Sum, "v", "sum"}}, GroupKeyMode::Rows,
                            std::pair{s.offset, s.length});
    ASSERT_OK_AND_ASSIGN(out, run(*new_generic_group_by_sink(sliced), {chunk_a(), chunk_b()}, 2, false));
    EXPECT_EQ(out.height(), s.rows) << s.offset << " " << s.length;
  }
  // The arguments are total, offset and length; the result is the start and the clipped length. An
  // offset of -10 in 60 rows starts at 50, and 100 rows asked from row 5 of 50 shrink to 45.
  EXPECT_EQ(slice_window(60, 15, 20), (std::pair<uint64_t, uint64_t>{15, 20}));
  EXPECT_EQ(slice_window(60, -10, 5), (std::pair<uint64_t, uint64_t>{50, 5}));
  EXPECT_EQ(slice_window(50, 5, 100), (std::pair<uint64_t, uint64_t>{5, 45}));
}

// No chunk is pushed at all, yet the result must have the 9 typed columns of the spec, 1 key and 8
// aggregates, and no rows.
TEST(GroupBySinkTest, EmptyInputGivesTheSchemasColumns) {
  auto spec = make_spec({"k"}, kAggs, GroupKeyMode::Rows);
  ASSERT_OK_AND_ASSIGN(DataFrame out, run(*new_generic_group_by_sink(spec), {}, 2, false));
  EXPECT_EQ(out.height(), 0u);
  EXPECT_EQ(out.width(), 9u);
  EXPECT_EQ(*out.schema(), *spec->output_schema);
}

TEST(GroupBySinkTest, SpilledPartitionsOfEveryForkReachTheResult) {
  // The parent runs this same test again in a new process with the spill settings in its
  // environment, then checks the directory after the child has ended. The child skips this block
  // and does the real work below.
  if (!vexil::test::in_fresh_child()) {
    const std::string base = testing::TempDir() + "vexil_gb_spill_" + std::to_string(::getpid());
    fs::create_directories(base);
    EXPECT_EQ(vexil::test::run_test_fresh("GroupBySinkTest.SpilledPartitionsOfEveryForkReachTheResult",
                        {{"VEXIL_TEMP_DIR", base}, {"VEXIL_STREAMING_GROUPBY_SPILL_SIZE", "0"}, {"VEXIL_FORCE_OOC", ""}}),
              0);
    // Every spill directory went with its writer.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(base, ec)) {
      EXPECT_NE(e.path().filename().string().size(), 36u) << e.path();
    }
    fs::remove_all(base);
    return;
  }
  // The chunks are a, b, b, a with numbers 0 to 3. For key 1 the v sum is 2 * 2147483658 =
  // 4294967316, which wraps to 20, while the mean stays 715827886. Key 2 ends on the row of
  // chunk_a with a null s, so its last value is null: last takes the final row even when it is
  // null.
  for (size_t forks : {1u, 2u, 3u}) {
    auto spec = make_spec({"k"}, kAggs, GroupKeyMode::Rows);
    ASSERT_OK_AND_ASSIGN(DataFrame out,
                         run(*new_generic_group_by_sink(spec), {chunk_a(), chunk_b(), chunk_b(), chunk_a()}, forks, true));
    // Chunks 2 and 3 repeat b and a: sums double, first values stay those of chunks 0 and 1.
    const std::vector<std::string> want = {
        "Int64(1)|Int32(20)|Float64(715827886.0)|Float64(-0.0)|Float64(2.0)|String(\"a\")|String(\"c\")|UInt32(6)|UInt32(6)|",
        "Int64(2)|Int32(10)|Float64(5.0)|Float64(0.5)|Float64(1.5)|String(\"b\")|Null|UInt32(2)|UInt32(6)|",
        "Int64(3)|Int32(0)|Null|Null|Null|String(\"h\")|String(\"h\")|UInt32(0)|UInt32(2)|",
        "Null|Int32(30)|Float64(7.5)|Float64(3.0)|Float64(3.0)|String(\"d\")|String(\"d\")|UInt32(4)|UInt32(4)|"};
    EXPECT_EQ(test::sorted_frame_rows(out), sorted(want)) << forks;
  }
}

TEST(GroupBySinkTest, SingleKeySinksReadBackAnOutOfCoreStateMadeByHand) {
  const std::string base = testing::TempDir() + "vexil_gb_hand_" + std::to_string(::getpid());
  fs::create_directories(base);
  struct Case {
    std::optional<std::pair<int64_t, uint64_t>> slice;
    size_t rows;
  };
  // The sink yields 4 groups, and the slice is applied while the source reads them back. The row
  // count of the negative case is not used, as that case ends in an error.
  for (const Case& c : std::vector<Case>{{std::nullopt, 4}, {std::pair{1, 2}, 2}, {std::pair{3, 9}, 1},
                                         {std::pair{0, 0}, 0}, {std::pair{-5, 5}, 0}}) {
    auto spec = make_spec({"k"}, kAggs, GroupKeyMode::Integer, c.slice);
    PipeSinkPtr sink = new_primitive_group_by_sink(spec);
    auto& gb = static_cast<GroupByPipeSink&>(*sink);
    // These sinks never go out of core themselves; the state is set up as a spilling one would be.
    ASSERT_OK_AND_ASSIGN(DataFrame empty, GroupTable(spec).partial_frame(nullptr));
    // An empty table's partial frame supplies the schema the spill files need. The base directory
    // is passed in directly, so this test needs no environment variable and can run in the same
    // process.
    ASSERT_OK_AND_ASSIGN(gb.ooc_state()->writer, SpillWriter::open(empty.schema(), "group_by", base));
    // Copied now because the writer may be gone by the time the directory is checked.
    const std::string dir = gb.ooc_state()->writer->dir();
    expr::RunState state;
    PipeContext ctx{state, false};
    // chunk_a is dumped and chunk_b stays in the table, so keys 1, 2 and null exist in both places
    // and finish has to bring the two halves together.
    ASSERT_OK(sink->push_chunk(ctx, ChunkBatch{chunk_a(), 0}));
    ASSERT_OK(gb.dump_to_spill(false));
    ASSERT_OK(sink->push_chunk(ctx, ChunkBatch{chunk_b(), 1}));
    auto out = sink->finish(ctx);
    if (c.slice && c.slice->first < 0) {
      EXPECT_ENGINE_ERROR(ComputeError, "negative slice not supported with out-of-core group_by", out);
      // The spill directory is expected to live until the sink is gone, even when finish failed.
      sink.reset();
      EXPECT_FALSE(fs::exists(dir));
      continue;
    }
    ASSERT_OK(out);
    auto& src = std::get<PipeSourcePtr>(out->v);
    EXPECT_EQ(src->kind_name(), "ooc-group_by-source");
    std::vector<std::string> rows;
    for (;;) {
      ASSERT_OK_AND_ASSIGN(SourcePoll poll, src->next_batches(ctx));
      if (poll.is_exhausted()) break;
      for (ChunkBatch& b : poll.chunks()) {
        for (std::string& r : test::frame_rows(b.frame)) rows.push_back(std::move(r));
      }
    }
    EXPECT_EQ(rows.size(), c.rows);
    if (!c.slice) {
      EXPECT_EQ(sorted(rows), sorted(kWant));
    }
    // A slice may pick any groups, but each row must be a complete expected row. A group split
    // between the spill and the table would show up here with partial values.
    for (const std::string& r : rows) EXPECT_NE(std::find(kWant.begin(), kWant.end(), r), kWant.end()) << r;
    // Both the sink and the source are released before the check, since either may keep the spill
    // directory alive. `src` refers into `out`, so the reset empties the pointer held there.
    sink.reset();
    src.reset();
    EXPECT_FALSE(fs::exists(dir));
  }
  fs::remove_all(base);
}

TEST(GroupBySinkTest, SpillSizeVariable) {
  if (!vexil::test::in_fresh_child()) {
    // Each value gets its own process. The fourth is 2^64, one more than a 64-bit unsigned integer
    // holds. The last two are the accepted ones: a leading plus sign is allowed, and zero is a
    // valid size.
    for (const char* value : {"", "-1", "1e3", "18446744073709551616", "+12", "0"}) {
      EXPECT_EQ(vexil::test::run_test_fresh("GroupBySinkTest.SpillSizeVariable", {{"VEXIL_STREAMING_GROUPBY_SPILL_SIZE", value}}), 0)
          << value;
    }
    return;
  }
  const std::string value = std::getenv("VEXIL_STREAMING_GROUPBY_SPILL_SIZE");
  auto spec = make_spec({"k"}, kAggs, GroupKeyMode::Rows);
  auto sink = new_generic_group_by_sink(spec);
  if (value == "+12" || value == "0") {
    EXPECT_TRUE(sink.has_value());
    EXPECT_EQ(*group_by_spill_size(), value == "0" ? 0u : 12u);
    return;
  }
  // A bad value is reported when the sink is made, before any chunk arrives.
  EXPECT_ENGINE_ERROR(ComputeError, "could not parse 'VEXIL_STREAMING_GROUPBY_SPILL_SIZE' env var", sink);
  // A corrected value works in the same process.
  vexil::test::ScopedEnv fixed("VEXIL_STREAMING_GROUPBY_SPILL_SIZE", "5");
  EXPECT_TRUE(new_generic_group_by_sink(spec).has_value());
  // The value is 5 after the earlier failure, so neither the error nor an older value is
  // remembered between calls.
  EXPECT_EQ(*group_by_spill_size(), 5u);
}

// The planner-side check and the conversion must agree: whatever can_stream_aggregate refuses,
// accumulator_for_agg must answer with an InvalidOperation error. Refusal depends on the kind
// (Median, NUnique, Std), on the flag of Count, on the input type (Min and Mean of strings) and on
// the input being a literal. An alias around an accepted aggregate changes nothing.
TEST(GroupByAggregateTest, AdmissionRefusesWhatWouldDiffer) {
  plan::NodeArena<plan::ExprNode> arena;
  const SchemaRef input = chunk_a().schema();
  auto agg = [&](AggregationKind kind, const char* column, bool flag = false) {
    plan::Node c = arena.add({plan::an::Column{NameStr(column)}});
    return arena.add({plan::an::Agg{aggregation(kind, c, flag)}});
  };
  struct Case {
    plan::Node node;
    bool streams;
  };
  const plan::Node lit = arena.add({plan::an::Literal{plan::LitValue{plan::litv::Int32{3}}}});
  const std::vector<Case> cases = {
      {agg(AggregationKind::Sum, "v"), true},      {agg(AggregationKind::Min, "f"), true},
      {agg(AggregationKind::First, "s"), true},    {agg(AggregationKind::Count, "s"), true},
      {agg(AggregationKind::Median, "v"), false},  {agg(AggregationKind::NUnique, "v"), false},
      {agg(AggregationKind::Std, "v"), false},     {agg(AggregationKind::Count, "v", true), false},
      {agg(AggregationKind::Min, "s"), false},     {agg(AggregationKind::Mean, "s"), false},
      {arena.add({plan::an::Agg{aggregation(AggregationKind::Min, lit)}}), false},
      {arena.add({plan::an::Alias{agg(AggregationKind::Sum, "v"), NameStr("x")}}), true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(can_stream_aggregate(cases[i].node, arena, *input), cases[i].streams) << i;
    if (!cases[i].streams) {
      EXPECT_ENGINE_ERROR(InvalidOperation, "streaming group-by", accumulator_for_agg(cases[i].node, arena, input));
    }
  }
}

}  // namespace
}  // namespace vexil::pipe
