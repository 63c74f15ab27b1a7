/// Tests of the memory, slice and re-project sinks and of the frame, union, re-project and one-shot
/// IPC sources: chunk order across forks, the slice window and its early end, chunk numbering,
/// re-projection by remembered positions, members read in turn.
#include <unistd.h>

#include "vexil-core/frame/stack.h"
#include "vexil-core/series/downcast.h"
#include "vexil-io/ipc/batched_writer.h"
#include "vexil-pipe/executors/sinks/ordered.h"
#include "vexil-pipe/executors/sinks/reproject.h"
#include "vexil-pipe/executors/sinks/slice.h"
#include "vexil-pipe/executors/sources/frame.h"
#include "vexil-pipe/executors/sources/ipc_one_shot.h"
#include "vexil-pipe/executors/sources/reproject.h"
#include "vexil-pipe/executors/sources/union.h"
#include "vexil-pipe/tests/pipe_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil::pipe {
namespace {

using test::int_frame;
using test::VecSource;

// Reads one int64 column into plain integers. A null becomes -1, so a null and a real -1 would
// look the same here; the frames in these tests hold no negative values.
std::vector<int64_t> values(const DataFrame& f, size_t column = 0) {
  std::vector<int64_t> out;
  for (const auto& v :
       downcast_series<Int64Type>(f.columns()[column].materialized_series()).to_options()) {
    out.push_back(v.value_or(-1));
  }
  return out;
}

// Half-open: range(25, 30) gives 25 to 29, and from >= to gives an empty list.
std::vector<int64_t> range(int64_t from, int64_t to) {
  std::vector<int64_t> out;
  for (int64_t i = from; i < to; ++i) out.push_back(i);
  return out;
}

SchemaRef x_schema() {
  Schema s;
  s.insert(NameStr("x"), DataType::int64());
  return std::make_shared<const Schema>(std::move(s));
}

// Each cell holds the character code of its column's name, so a is all 97, b all 98 and c all 99.
// Height 0 still gives three columns, without rows.
DataFrame abc_frame(size_t height) {
  std::vector<Column> cols;
  for (const char* name : {"a", "b", "c"}) {
    std::vector<std::optional<int64_t>> v(height, int64_t(name[0]));
    cols.emplace_back(wrap_column_as_series(Int64Column::from_options(name, v)));
  }
  return frame_new_unchecked(height, std::move(cols));
}

// The state is declared first because members are initialised in declaration order and the context
// is built from it.
struct Ctx {
  expr::RunState state;
  PipeContext context{state, false};
};

// Forks fed in turn, merged as the driver merges, and finished.
DataFrame push_merge_finish(PipeSink& sink, std::vector<std::vector<ChunkBatch>> per_fork) {
  Ctx run;
  std::vector<PipeSinkPtr> forks;
  for (size_t i = 0; i < per_fork.size(); ++i) forks.push_back(sink.fork(i));
  for (size_t i = 0; i < per_fork.size(); ++i) {
    for (ChunkBatch& c : per_fork[i])
      EXPECT_TRUE(forks[i]->push_chunk(run.context, std::move(c)).has_value());
  }
  for (size_t i = 1; i < forks.size(); ++i) forks[0]->merge_from(*forks[i]);
  Result<SinkOutput> out = forks[0]->finish(run.context);
  EXPECT_TRUE(out.has_value());
  return std::get<DataFrame>(std::move(out->v));
}

// The first case feeds number 2 (rows 20, 21), then 0 (rows 0, 1), then 1 (rows 10, 11), each on
// its own fork, and expects the rows by number. The width is checked as well as the values, since
// a result without rows must still have its column.
TEST(OrderedSinkTest, ChunksComeBackInSourceOrder) {
  struct Case {
    const char* label;
    std::vector<std::vector<std::pair<uint32_t, std::pair<size_t, int64_t>>>>
        forks;  // (no, (height, first))
    std::vector<int64_t> expected;
    size_t width;
  } cases[] = {
      {"chunks 2, 0, 1 on different forks",
       {{{2, {2, 20}}}, {{0, {2, 0}}}, {{1, {2, 10}}}},
       {0, 1, 10, 11, 20, 21},
       1},
      // Outputs of one input chunk share its number and keep their arrival order.
      {"one number, several outputs",
       {{{7, {1, 5}}, {7, {1, 6}}, {7, {1, 7}}}, {{3, {1, 1}}}},
       {1, 5, 6, 7},
       1},
      {"an empty chunk after rows is dropped",
       {{{0, {2, 0}}, {1, {0, 0}}}, {{2, {1, 9}}}},
       {0, 1, 9},
       1},
      {"only empty chunks keep the chunk's columns", {{{4, {0, 0}}, {5, {0, 0}}}}, {}, 1},
      {"no chunk gives the schema's columns", {{}, {}}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OrderedPipeSink sink(x_schema());
    std::vector<std::vector<ChunkBatch>> forks;
    // A fork is added even when its case lists no chunks, so the last case really merges two forks
    // that never saw input and the column can come only from the schema.
    for (const auto& f : c.forks) {
      forks.emplace_back();
      for (const auto& [no, hf] : f) forks.back().push_back({int_frame(hf.first, hf.second), no});
    }
    DataFrame out = push_merge_finish(sink, std::move(forks));
    EXPECT_EQ(values(out), c.expected);
    EXPECT_EQ(out.width(), c.width);
    EXPECT_EQ(sink.kind_name(), "ordered_sink");
  }
}

// Each chunk starts at 10 times its number, so a value equals its row's position in the stacked
// input and the expected window can be written as a range.
TEST(SliceSinkTest, WindowAndEarlyEnd) {
  Ctx run;
  // Offset 10, length 5 over three 10-row chunks: the third push passes the window's end.
  SlicePipeSink sink(10, 5, x_schema());
  std::vector<SinkProgress> answers;
  for (uint32_t no = 0; no < 3; ++no) {
    ASSERT_OK_AND_ASSIGN(SinkProgress p,
                         sink.push_chunk(run.context, {int_frame(10, 10 * no), no}));
    answers.push_back(p);
  }
  // The window ends before row 15. Chunk 1 brings the total to 20 rows, yet its push still answers
  // CanHaveMoreInput, as only 10 rows lie ahead of it. Chunk 2 has 20 rows ahead of it and answers
  // Finished.
  EXPECT_EQ(answers,
            (std::vector<SinkProgress>{SinkProgress::CanHaveMoreInput,
                                       SinkProgress::CanHaveMoreInput, SinkProgress::Finished}));
  ASSERT_OK_AND_ASSIGN(SinkOutput out, sink.finish(run.context));
  EXPECT_EQ(values(std::get<DataFrame>(out.v)), range(10, 15));

  struct Case {
    const char* label;
    int64_t offset;
    uint32_t length;
    std::vector<uint32_t> arrival;
    std::vector<int64_t> expected;
  } cases[] = {
      {"arrival 2, 0, 1 is stacked 0, 1, 2", 5, 10, {2, 0, 1}, range(5, 15)},
      {"length 0", 3, 0, {0, 1}, {}},
      {"past the end", 100, 5, {0, 1, 2}, {}},
      {"a window reaching past the end", 25, 10, {0, 1, 2}, range(25, 30)},
  };
  // Offset 25 with length 10 asks for rows 25 to 34, but three chunks hold 30 rows, so 25 to 29
  // come back. Windows that catch nothing must still give a frame of one column.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SlicePipeSink s(c.offset, c.length, x_schema());
    std::vector<std::vector<ChunkBatch>> forks;
    // Every chunk goes to a fork of its own, so putting arrival 2, 0, 1 back in order depends on
    // the merge and not on one fork's push order.
    for (uint32_t no : c.arrival) forks.push_back({{int_frame(10, 10 * no), no}});
    DataFrame f = push_merge_finish(s, std::move(forks));
    EXPECT_EQ(values(f), c.expected);
    EXPECT_EQ(f.width(), 1u);
  }
}

// The chunks start at 1000, 0, 100 and 5000, so a row taken from the wrong chunk would show in the
// values. Chunk 1 alone has 200 rows, more than the window's 150; ending the input on that count
// would lose chunk 0.
TEST(SliceSinkTest, ALaterChunkArrivingFirstDoesNotEndTheInput) {
  Ctx run;
  // Chunk 1 arrives before chunk 0's outputs: the rows ahead of chunk 0 in chunk order are what
  // count, so chunk 0's second output is still taken.
  SlicePipeSink sink(0, 150, x_schema());
  ASSERT_OK_AND_ASSIGN(SinkProgress a, sink.push_chunk(run.context, {int_frame(200, 1000), 1}));
  ASSERT_OK_AND_ASSIGN(SinkProgress b, sink.push_chunk(run.context, {int_frame(100, 0), 0}));
  ASSERT_OK_AND_ASSIGN(SinkProgress c, sink.push_chunk(run.context, {int_frame(100, 100), 0}));
  ASSERT_OK_AND_ASSIGN(SinkProgress d, sink.push_chunk(run.context, {int_frame(10, 5000), 2}));
  EXPECT_EQ(a, SinkProgress::CanHaveMoreInput);
  EXPECT_EQ(b, SinkProgress::CanHaveMoreInput);
  EXPECT_EQ(c, SinkProgress::CanHaveMoreInput);
  // By now chunks 0 and 1 hold 400 rows ahead of chunk 2, well past row 150, so nothing from chunk
  // 2 or later can fall in the window.
  EXPECT_EQ(d, SinkProgress::Finished);
  ASSERT_OK_AND_ASSIGN(SinkOutput out, sink.finish(run.context));
  // The window takes all 100 rows of chunk 0's first output and 50 of its second; none of chunk 1,
  // although it arrived first.
  EXPECT_EQ(values(std::get<DataFrame>(out.v)), range(0, 150));
  // A second finish finds the store empty.
  ASSERT_OK_AND_ASSIGN(SinkOutput again, sink.finish(run.context));
  EXPECT_EQ(std::get<DataFrame>(again.v).height(), 0u);
}

// Drains the source while reading the chunk counter around each call, then checks three things:
// the rows come back complete and in order, the counter moves by the number of parts handed out,
// and each part's number follows from the counter and its position.
TEST(FrameSourceTest, PartsAreNumberedFromTheCounterAndTheirPosition) {
  Ctx run;
  const size_t n = thread_count();
  // More chunks than threads, so the frame splits along them: two calls' worth.
  DataFrame frame = int_frame(0);
  for (size_t i = 0; i < 2 * n; ++i)
    ASSERT_OK(frame_vstack(frame, int_frame(1000, int64_t(1000 * i))));
  FrameSource source(std::move(frame));
  EXPECT_EQ(source.kind_name(), "df");
  std::vector<int64_t> seen;
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> calls;  // (base, numbers)
  while (true) {
    // Read before the call, because next_batches moves the counter on and the part numbers are
    // built on the value it had at the start.
    const uint32_t base = chunk_counter_load();
    ASSERT_OK_AND_ASSIGN(SourcePoll poll, source.next_batches(run.context));
    if (poll.is_exhausted()) {
      // A poll that finds the source exhausted must not use up chunk numbers.
      EXPECT_EQ(chunk_counter_load(), base);
      break;
    }
    ASSERT_LE(poll.chunks().size(), n);
    calls.emplace_back(base, std::vector<uint32_t>{});
    for (ChunkBatch& c : poll.chunks()) {
      calls.back().second.push_back(c.chunk_no);
      for (int64_t v : values(c.frame)) seen.push_back(v);
    }
    EXPECT_EQ(chunk_counter_load(), base + poll.chunks().size());
  }
  EXPECT_EQ(seen, range(0, int64_t(2000 * n)));
  // Part p of the source's life carries the base of its call plus p: 0..n-1, then base2 + n...
  size_t p = 0;
  // The position runs on over all calls and is not reset. With four threads, a counter at 0 and
  // four parts per call, the first call gives 0 to 3; the second has base 4 and positions 4 to 7,
  // so it gives 8 to 11. Numbers may therefore skip, but they keep rising.
  for (const auto& [base, numbers] : calls) {
    for (uint32_t no : numbers) EXPECT_EQ(no, base + p++);
  }
  // With at most n parts per call, 2n parts in total mean that the source was polled at least
  // twice before it ran out.
  EXPECT_EQ(p, 2 * n);
}

TEST(UnionSourceTest, MembersInTurnAndAnErrorAskedAgain) {
  Ctx run;
  std::vector<UnionPipeSource::Member> members;
  members.push_back({std::make_unique<VecSource>(std::vector<size_t>{}), nullptr});
  auto failing = std::make_unique<VecSource>(std::vector<size_t>{3}, 0);
  // Taken before the member is moved into the union, as the test has no other way to reach its
  // call count afterwards.
  auto calls = failing->calls;
  members.push_back({std::move(failing), nullptr});
  members.push_back({std::make_unique<VecSource>(std::vector<size_t>{4}), nullptr});
  UnionPipeSource source(std::move(members));
  EXPECT_ENGINE_ERROR(ComputeError, "source failed", source.next_batches(run.context));
  // The empty first member was passed in the same call; the failed one is asked again.
  ASSERT_OK_AND_ASSIGN(SourcePoll second, source.next_batches(run.context));
  ASSERT_EQ(second.chunks().size(), 1u);
  EXPECT_EQ(second.chunks()[0].frame.height(), 3u);
  // One call for the failure and one for the three rows: the error did not make the union skip the
  // member or lose its data.
  EXPECT_EQ(calls->load(), 2u);
  // The second member has nothing left, so the union goes on to the third within this one call and
  // returns its four rows, not an empty poll.
  ASSERT_OK_AND_ASSIGN(SourcePoll third, source.next_batches(run.context));
  EXPECT_EQ(third.chunks()[0].frame.height(), 4u);
  ASSERT_OK_AND_ASSIGN(SourcePoll end, source.next_batches(run.context));
  EXPECT_TRUE(end.is_exhausted());
  // Exhaustion is lasting: asking again gives the same answer and does not start over with the
  // first member.
  ASSERT_OK_AND_ASSIGN(SourcePoll still, source.next_batches(run.context));
  EXPECT_TRUE(still.is_exhausted());
}

std::vector<std::string> names(const DataFrame& f) {
  std::vector<std::string> out;
  for (const Column& c : f.columns()) out.emplace_back(c.name());
  return out;
}

TEST(ReprojectTest, NamesFirstThenRememberedPositions) {
  Schema target;
  target.insert(NameStr("b"), DataType::int64());
  target.insert(NameStr("a"), DataType::int64());
  // Empty positions make the first call look the columns up by name. It fills them in target
  // order: b stands at 1 and a at 0, hence {1, 0}.
  std::vector<size_t> positions;
  DataFrame first = abc_frame(3);
  ASSERT_OK(reproject_chunk(first, positions, target));
  EXPECT_EQ(names(first), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(positions, (std::vector<size_t>{1, 0}));
  EXPECT_EQ(first.height(), 3u);
  // Later chunks go by position alone: a renamed column 1 is still taken.
  DataFrame renamed = abc_frame(0);
  renamed.columns_mut()[1].rename(NameStr("z"));
  // The rename went through the column list, so the frame's schema is cleared before the frame is
  // used again.
  renamed.clear_schema();
  ASSERT_OK(reproject_chunk(renamed, positions, target));
  EXPECT_EQ(names(renamed), (std::vector<std::string>{"z", "a"}));
  // A chunk narrower than the remembered positions is an error, not a read past the list.
  DataFrame narrow = int_frame(2);
  EXPECT_ENGINE_ERROR(ComputeError, "position 1 of a chunk of 1 columns",
                      reproject_chunk(narrow, positions, target));
  // A missing name leaves chunk and positions as they were.
  std::vector<size_t> fresh;
  DataFrame lacking = int_frame(2);
  EXPECT_ENGINE_ERROR(SchemaFieldNotFound, "b", reproject_chunk(lacking, fresh, target));
  // Positions that stay empty let the next chunk be looked up by name again; a half-filled list
  // would be taken as remembered positions.
  EXPECT_TRUE(fresh.empty());
  EXPECT_EQ(names(lacking), (std::vector<std::string>{"x"}));
}

// Finishes with a frame of columns (c, b, a), or with a source of such chunks.
class AbcSink final : public PipeSink {
 public:
  explicit AbcSink(bool as_source) : as_source_(as_source) {}
  Result<SinkProgress> push_chunk(const PipeContext&, ChunkBatch) override {
    return SinkProgress::CanHaveMoreInput;
  }
  void merge_from(PipeSink&) override { ++merges; }
  // The fork takes over only the output form, so a forked sink finishes with the same kind of
  // result as its parent.
  PipeSinkPtr fork(size_t) const override { return std::make_unique<AbcSink>(as_source_); }
  Result<SinkOutput> finish(const PipeContext&) override {
    const DataFrame abc = abc_frame(2);
    // Reversed to c, b, a so that the target a, b is neither a prefix of the result nor in its
    // order. Passing the columns through or just cutting them off would fail the name checks.
    std::vector<Column> cols(abc.columns().rbegin(), abc.columns().rend());
    DataFrame f = frame_new_unchecked(2, std::move(cols));
    if (!as_source_) return SinkOutput::frame(std::move(f));
    return SinkOutput{PipeSourcePtr(std::make_unique<FrameSource>(std::move(f)))};
  }
  std::string_view kind_name() const override { return "abc"; }
  size_t merges = 0;

 private:
  bool as_source_;
};

TEST(ReprojectTest, SinkGivesTheTargetColumnsForFramesAndSources) {
  Ctx run;
  Schema s;
  s.insert(NameStr("a"), DataType::int64());
  s.insert(NameStr("b"), DataType::int64());
  auto target = std::make_shared<const Schema>(std::move(s));
  for (bool as_source : {false, true}) {
    SCOPED_TRACE(as_source ? "source" : "frame");
    // The wrapper is forked, merged and finished like any other sink, and the result comes from a
    // fork, so the forks must carry the target schema along.
    ReprojectPipeSink sink(target, std::make_unique<AbcSink>(as_source));
    EXPECT_EQ(sink.kind_name(), "re-project-sink");
    PipeSinkPtr a = sink.fork(0);
    PipeSinkPtr b = sink.fork(1);
    a->merge_from(*b);
    ASSERT_OK_AND_ASSIGN(SinkOutput out, a->finish(run.context));
    if (!as_source) {
      EXPECT_EQ(names(std::get<DataFrame>(out.v)), (std::vector<std::string>{"a", "b"}));
      continue;
    }
    // When the inner sink ends in a source there is no frame to select from yet. The wrapper
    // returns a source in its turn, which re-projects the chunks as they are polled.
    PipeSourcePtr& src = std::get<PipeSourcePtr>(out.v);
    EXPECT_EQ(src->kind_name(), "re-project-source");
    ASSERT_OK_AND_ASSIGN(SourcePoll poll, src->next_batches(run.context));
    for (const ChunkBatch& c : poll.chunks())
      EXPECT_EQ(names(c.frame), (std::vector<std::string>{"a", "b"}));
  }
  // A target name the result lacks is the selection's error.
  Schema wide;
  wide.insert(NameStr("q"), DataType::int64());
  ReprojectPipeSink missing(std::make_shared<const Schema>(std::move(wide)),
                            std::make_unique<AbcSink>(false));
  // The wrong name surfaces only at finish, when the result's columns are known. The error kind
  // differs from the SchemaFieldNotFound that reproject_chunk gives for a missing name.
  EXPECT_ENGINE_ERROR(ColumnNotFound, "q", missing.finish(run.context));
}

TEST(IpcOneShotSourceTest, OneChunkNumberedZeroThenExhausted) {
  Ctx run;
  // A writable array, since mkstemp replaces the X's in place; the same buffer then names the file
  // for opening, unlinking and the error check.
  char path[] = "/tmp/vexil_one_shot_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  {
    // The writer lives only in this block, so it is finished and destroyed before the source opens
    // the file by its path.
    DataFrame frame = abc_frame(5);
    io::IpcWriterSettings settings{File(fd), nullptr, kNewestCompatLevel,
                                   arrow::ipc::IpcCompression::None};
    ASSERT_OK_AND_ASSIGN(io::IpcBatchedWriter w,
                         io::ipc_batched_writer_new(std::move(settings), *frame.schema()));
    ASSERT_OK(io::ipc_write_frame(w, frame));
    ASSERT_OK(w.finish());
  }
  ASSERT_OK_AND_ASSIGN(PipeSourcePtr source, IpcOneShotSource::open(path));
  EXPECT_EQ(source->kind_name(), "ipc-one-shot");
  ASSERT_OK_AND_ASSIGN(SourcePoll first, source->next_batches(run.context));
  ASSERT_EQ(first.chunks().size(), 1u);
  // The number is a plain 0, whatever the chunk counter has reached through other sources in this
  // process.
  EXPECT_EQ(first.chunks()[0].chunk_no, 0u);
  EXPECT_EQ(first.chunks()[0].frame.height(), 5u);
  EXPECT_EQ(names(first.chunks()[0].frame), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_OK_AND_ASSIGN(SourcePoll second, source->next_batches(run.context));
  EXPECT_TRUE(second.is_exhausted());
  ::unlink(path);
  // A missing file is reported by open itself, not by the first poll, and the message names the
  // path.
  EXPECT_ENGINE_ERROR(IO, path, IpcOneShotSource::open(path));
}

}  // namespace
}  // namespace vexil::pipe
