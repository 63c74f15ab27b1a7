/// Tests of the pipeline driver: forks per thread slot, the batch walk with operators that split
/// and hold back chunks, early finishing, failures and their precedence, interruption, the text form.
#include "vexil-pipe/pipeline/dispatcher/pipeline.h"

#include <numeric>

#include "vexil-core/series/downcast.h"
#include "vexil-pipe/executors/sinks/ordered.h"
#include "vexil-pipe/executors/sinks/slice.h"
#include "vexil-pipe/pipeline/forks.h"
#include "vexil-pipe/tests/pipe_test_util.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/interrupt.h"

namespace vexil::pipe {
namespace {

using test::Collected;
using test::CollectSink;
using test::HoldOp;
using test::SplitOp;
using test::VecSource;

// Runs whole pipelines made of test sources, operators and sinks, then looks at what was recorded.
// The source and the sink are moved into the pipeline, so the tests read results through shared
// objects: the source's call counter and the Collected that all forks of a CollectSink write to.
// The chunk counter belongs to the process and other tests advance it, so chunk numbers are judged
// relative to a value read before the run. One test leaves the driver out and calls the batch step
// by itself to break its precondition.
struct Built {
  std::vector<PipeLine> pipelines;
  std::shared_ptr<std::atomic<size_t>> source_calls;
};

Built simple(std::vector<size_t> heights, std::vector<PipeOperatorPtr> ops, PipeSinkPtr sink,
             std::optional<size_t> fail_at = std::nullopt) {
  auto src = std::make_unique<VecSource>(std::move(heights), fail_at);
  Built b;
  b.source_calls = src->calls;
  std::vector<PipeSourcePtr> sources;
  sources.push_back(std::move(src));
  b.pipelines.push_back(new_simple_pipeline(std::move(sources), std::move(ops), std::move(sink), false));
  return b;
}

// Reads chunks without taking the lock, so it may be called only once the run has ended.
size_t total_rows(const Collected& c) {
  size_t n = 0;
  for (auto& [no, h] : c.chunks) n += h;
  return n;
}

// Ten chunks of 30 rows and one of 7 give 307 rows. Split in three, 30 becomes 10, 10, 10 and 7
// becomes 2, 2, 3, so 11 chunks make 33 outputs.
TEST(PipelineTest, EveryChunkReachesTheSinkThroughSplittingOperators) {
  auto collected = std::make_shared<Collected>();
  std::vector<PipeOperatorPtr> ops;
  ops.push_back(std::make_unique<SplitOp>(3));
  ops.push_back(std::make_unique<PassPipeOp>("union"));
  std::vector<size_t> heights(10, 30);
  heights.push_back(7);
  Built b = simple(heights, std::move(ops), std::make_unique<CollectSink>(collected));
  // Read before the run, since the source draws its numbers from the counter when it is polled.
  const uint32_t base = chunk_counter_load();
  expr::RunState state;
  ASSERT_OK_AND_ASSIGN(DataFrame out, execute_pipelines(state, b.pipelines));
  EXPECT_EQ(out.height(), 307u);
  EXPECT_EQ(total_rows(*collected), 307u);
  EXPECT_EQ(collected->chunks.size(), 33u);
  // Every output of a chunk keeps its number; the numbers are those the source drew.
  std::vector<uint32_t> per_chunk(11, 0);
  for (auto& [no, h] : collected->chunks) {
    // Checked before the subtraction: the numbers are unsigned, so one below base would wrap
    // around, and the difference is the index into per_chunk.
    ASSERT_GE(no, base);
    ASSERT_LT(no - base, 11u);
    ++per_chunk[no - base];
  }
  for (uint32_t n : per_chunk) EXPECT_EQ(n, 3u);
  EXPECT_EQ(collected->finishes, 1u);
  // The forks are merged into one of them, which alone is finished; hence one merge fewer than
  // thread slots.
  EXPECT_EQ(collected->merges, thread_count() - 1);
  EXPECT_EQ(chunk_counter_load() - base, 11u);
}

TEST(PipelineTest, HeldRowsComeOutWhenTheSourceIsExhausted) {
  auto collected = std::make_shared<Collected>();
  std::vector<PipeOperatorPtr> ops;
  ops.push_back(std::make_unique<HoldOp>());
  Built b = simple(std::vector<size_t>(5, 10), std::move(ops), std::make_unique<CollectSink>(collected));
  expr::RunState state;
  ASSERT_OK_AND_ASSIGN(DataFrame out, execute_pipelines(state, b.pipelines));
  // Each fork holds the rows of the chunks it saw; every fork is drained once.
  EXPECT_EQ(out.height(), 50u);
  size_t drained = 0;
  for (auto& [no, h] : collected->chunks) drained += no == test::kDrainedChunkNo;
  // HoldOp hands on an empty chunk per input, so all rows come from draining. A fork that got no
  // chunk still pushes an empty drained one, which makes the count independent of how the five
  // chunks were spread.
  EXPECT_EQ(drained, thread_count());
}

// Forks that received no chunk, because the source gave fewer chunks than there are forks or none
// at all, are drained too: each fork hands out what it holds exactly once.
TEST(PipelineTest, EveryForkIsDrainedOnceHoweverFewChunksCame) {
  // With no heights the source is exhausted at its first call; with one, a single fork holds the
  // 10 rows and any others drain empty frames.
  for (size_t chunks : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(chunks);
    auto collected = std::make_shared<Collected>();
    std::vector<PipeOperatorPtr> ops;
    ops.push_back(std::make_unique<HoldOp>());
    Built b = simple(std::vector<size_t>(chunks, 10), std::move(ops), std::make_unique<CollectSink>(collected));
    expr::RunState state;
    ASSERT_OK_AND_ASSIGN(DataFrame out, execute_pipelines(state, b.pipelines));
    EXPECT_EQ(out.height(), 10 * chunks);
    size_t drained = 0;
    for (auto& [no, h] : collected->chunks) drained += no == test::kDrainedChunkNo;
    EXPECT_EQ(drained, thread_count());
  }
}

TEST(PipelineTest, ASatisfiedSinkStopsThePolling) {
  auto collected = std::make_shared<Collected>();
  Built b = simple(std::vector<size_t>(100, 10), {}, std::make_unique<CollectSink>(collected, 10));
  expr::RunState state;
  ASSERT_OK_AND_ASSIGN(DataFrame out, execute_pipelines(state, b.pipelines));
  // The first batch satisfies the sink; only the batch fetched alongside it was read.
  EXPECT_EQ(b.source_calls->load(), 2u);
  // Each fork of the first batch still pushes its chunk although one of 10 rows meets the limit;
  // the batch read alongside is dropped before the sink.
  EXPECT_EQ(collected->chunks.size(), thread_count());
  EXPECT_EQ(collected->finishes, 1u);
}

TEST(PipelineTest, FailuresAndTheirPrecedence) {
  struct Case {
    const char* label;
    // Counted from 0, as VecSource does: 1 is the call made while the first batch runs.
    std::optional<size_t> source_fails_at;
    std::optional<size_t> sink_fails_on_height;
    std::optional<size_t> sink_limit;
    const char* message;
  } cases[] = {
      {"source error on the first call", 0, std::nullopt, std::nullopt, "source failed"},
      {"source error while a batch runs", 2, std::nullopt, std::nullopt, "source failed"},
      {"the source's error wins over a sink's", 1, 5, std::nullopt, "source failed"},
      // A fork that fails is never overtaken by another that finished: the run fails.
      {"an error is never replaced by an early finish", std::nullopt, 5, 1, "sink failed at height 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto collected = std::make_shared<Collected>();
    std::vector<size_t> heights(3 * thread_count(), 10);
    heights[thread_count() - 1] = 5;  // the last chunk of the first batch
    Built b = simple(heights, {}, std::make_unique<CollectSink>(collected, c.sink_limit, c.sink_fails_on_height),
                     c.source_fails_at);
    expr::RunState state;
    // In the third case both errors arise in one step: the sink refuses the height 5 of the first
    // batch while call 1 of the source fails.
    EXPECT_ENGINE_ERROR(ComputeError, c.message, execute_pipelines(state, b.pipelines));
    EXPECT_EQ(collected->finishes, 0u);
  }
}

TEST(PipelineTest, StopFlagEndsTheRunBeforeTheFirstBatch) {
  auto collected = std::make_shared<Collected>();
  Built b = simple({10, 10}, {}, std::make_unique<CollectSink>(collected));
  InterruptScope call;
  expr::RunState state;
  state.request_stop();
  Result<DataFrame> run = execute_pipelines(state, b.pipelines);
  ASSERT_FALSE(run.has_value());
  EXPECT_TRUE(is_interrupted_error(run.error()));
  EXPECT_TRUE(collected->chunks.empty());
}

TEST(PipelineTest, TextFormAndForks) {
  auto collected = std::make_shared<Collected>();
  std::vector<PipeOperatorPtr> ops;
  ops.push_back(std::make_unique<SplitOp>(2));
  ops.push_back(std::make_unique<HoldOp>());
  ops.push_back(std::make_unique<PassPipeOp>("union"));
  // Has to come before simple, which moves ops away. HoldOp at index 1 is the one that asks for
  // draining; the braces make a list holding the index 1.
  EXPECT_EQ(operators_to_drain(ops), std::vector<size_t>{1});
  Built b = simple({1}, std::move(ops), std::make_unique<CollectSink>(collected));
  EXPECT_EQ(pipeline_text(b.pipelines[0]), "vec -> split -> hold -> union -> collect_sink");
  EXPECT_EQ(pipeline_list_text(b.pipelines), "[vec -> split -> hold -> union -> collect_sink]");
  EXPECT_EQ(b.pipelines[0].operators.size(), thread_count());
  EXPECT_EQ(b.pipelines[0].sink_slots[0].forks.size(), thread_count());
}

TEST(PipelineTest, AStageResultFeedsTheNextStageInParts) {
  // A slice stage, then the ordered memory sink: the slice's frame becomes the next slot's source.
  Schema s;
  s.insert(NameStr("x"), DataType::int64());
  auto schema = std::make_shared<const Schema>(std::move(s));
  std::vector<PipeSourcePtr> sources;
  sources.push_back(std::make_unique<VecSource>(std::vector<size_t>(10, 10)));
  std::vector<SinkSlot> slots;
  // Offset 5 and length 20 take rows 5 to 24 of the 100: the second half of the first chunk, the
  // whole second and half of the third.
  slots.push_back(new_sink_slot(std::make_unique<SlicePipeSink>(5, 20, schema),
                                std::make_shared<SinkCount>(SinkCount{1}), 0));
  slots.push_back(new_sink_slot(std::make_unique<OrderedPipeSink>(schema),
                                std::make_shared<SinkCount>(SinkCount{1}), 0));
  std::vector<PipeLine> pipelines;
  pipelines.push_back(new_pipeline(std::move(sources), {}, std::move(slots), false));
  EXPECT_EQ(pipeline_text(pipelines[0]), "vec -> slice_sink -> ordered_sink");
  expr::RunState state;
  ASSERT_OK_AND_ASSIGN(DataFrame out, execute_pipelines(state, pipelines, schema));
  EXPECT_EQ(out.height(), 20u);
  std::vector<std::optional<int64_t>> expected;
  // Each chunk counts from 0 again, so row i of the input holds i % 10.
  for (int64_t i = 5; i < 25; ++i) expected.push_back(i % 10);
  EXPECT_EQ(downcast_series<Int64Type>(out.columns()[0].materialized_series()).to_options(),
            expected);
}

// Finishes with a source that yields nothing.
class EmptyResultSink final : public PipeSink {
 public:
  Result<SinkProgress> push_chunk(const PipeContext&, ChunkBatch) override {
    return SinkProgress::CanHaveMoreInput;
  }
  void merge_from(PipeSink&) override {}
  PipeSinkPtr fork(size_t) const override { return std::make_unique<EmptyResultSink>(); }
  Result<SinkOutput> finish(const PipeContext&) override {
    // The source has no heights, so its first poll is already exhausted and the driver gets no
    // frame to take the columns from.
    return SinkOutput{PipeSourcePtr(std::make_unique<VecSource>(std::vector<size_t>{}))};
  }
  std::string_view kind_name() const override { return "empty"; }
};

TEST(PipelineTest, AResultSourceWithoutChunksGivesTheSchemasEmptyFrame) {
  Schema s;
  // Neither the names nor the types match the input's Int64 x, so the result's columns can only
  // come from the schema that is passed in.
  s.insert(NameStr("k"), DataType::string());
  s.insert(NameStr("v"), DataType::float64());
  auto schema = std::make_shared<const Schema>(std::move(s));
  Built b = simple({3}, {}, std::make_unique<EmptyResultSink>());
  expr::RunState state;
  ASSERT_OK_AND_ASSIGN(DataFrame out, execute_pipelines(state, b.pipelines, schema));
  EXPECT_EQ(out.height(), 0u);
  EXPECT_EQ(*out.schema(), *schema);
}

TEST(PipelineTest, MoreChunksThanThreadSlotsIsABrokenInvariant) {
  auto collected = std::make_shared<Collected>();
  // One sink fork and one row of operators make a single slot for the two chunks below.
  std::vector<PipeSinkPtr> sinks = fork_sink_per_thread(CollectSink(collected), 0, 1);
  OperatorRows rows(1);
  std::vector<ChunkBatch> chunks;
  chunks.push_back({test::int_frame(1), 0});
  chunks.push_back({test::int_frame(1), 1});
  VecSource source({});
  expr::RunState state;
  PipeContext context{state, false};
  std::atomic<bool> must_drain{false};
  // process_batch is called directly because VecSource keeps to one chunk per slot, so a run
  // through the driver would not get here.
  EXPECT_PANIC("no more chunks than the pipeline has thread slots",
               (void)process_batch(std::move(chunks), sinks, context, rows, 0, 0, source, must_drain));
}

}  // namespace
}  // namespace vexil::pipe
