/// Tests of the CSV file sink: rows in chunk order, the writer thread's holding back of small
/// frames, the file of an empty input, refusals before anything is created, and failures.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "vexil-pipe/executors/sinks/output/csv.h"
#include "vexil-pipe/pipeline/dispatcher/pipeline.h"
#include "vexil-pipe/tests/pipe_test_util.h"
#include "vexil-testing/scoped_env.h"
#include "vexil-testing/testing.h"

namespace vexil::pipe {
namespace {

// Hands out the frames, at most one per thread slot per call; with `reversed` the chunk numbers of
// each batch run backwards, as chunks of one batch may reach the sink in any order.
class FrameSource final : public PipeSource {
 public:
  FrameSource(std::vector<DataFrame> frames, bool reversed) : frames_(std::move(frames)), reversed_(reversed) {}
  Result<SourcePoll> next_batches(const PipeContext&) override {
    // A source built without frames is exhausted at its first poll, which is how the tests run a
    // query without rows.
    if (next_ == frames_.size()) return SourcePoll::exhausted();
    const size_t n = std::min(thread_count(), frames_.size() - next_);
    // The chunk counter lives outside the source, so numbers start from wherever it stands and not
    // from 0.
    const uint32_t base = chunk_counter_load();
    std::vector<ChunkBatch> out;
    for (size_t i = 0; i < n; ++i) {
      // Frame and number are mirrored together, so a frame keeps its number and just its place in
      // the batch changes. With n = 3 and base 10, the reversed batch is frame 2 as 12, frame 1 as
      // 11, frame 0 as 10; ordering by number restores the frames' order.
      const uint32_t no = reversed_ ? base + uint32_t(n - 1 - i) : base + uint32_t(i);
      out.push_back({frames_[next_ + (reversed_ ? n - 1 - i : i)], no});
    }
    next_ += n;
    // The counter moves on by the whole batch, so the next call's base follows the highest number
    // used here.
    chunk_counter_add(uint32_t(n));
    return SourcePoll::batches(std::move(out));
  }
  std::string_view kind_name() const override { return "frames"; }

 private:
  std::vector<DataFrame> frames_;
  bool reversed_;
  size_t next_ = 0;
};

SchemaRef x_schema() {
  auto s = std::make_shared<Schema>();
  s->insert(NameStr("x"), DataType::int64());
  return s;
}

// The process id keeps test processes running side by side apart. Tests within one process share
// this path, so they remove the file when they are done.
std::string temp_path() { return testing::TempDir() + "vexil_csv_sink_" + std::to_string(::getpid()) + ".csv"; }

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Status run(std::vector<DataFrame> frames, bool reversed, std::vector<PipeOperatorPtr> ops, const std::string& path,
           const io::CsvWriterOptions& options = {}, SchemaRef schema = x_schema()) {
  // Opening comes first, so an error from it returns before a pipeline is built.
  VEXIL_ASSIGN_OR_RETURN(PipeSinkPtr sink, open_csv_sink(path, options, schema));
  std::vector<PipeSourcePtr> sources;
  sources.push_back(std::make_unique<FrameSource>(std::move(frames), reversed));
  std::vector<PipeLine> pipelines;
  pipelines.push_back(new_simple_pipeline(std::move(sources), std::move(ops), std::move(sink), false));
  expr::RunState state;
  VEXIL_TRY(execute_pipelines(state, pipelines));
  return ok();
}

// Frames of 1, 2, 3, ... rows counting on from each other; the file then lists 0, 1, 2, ...
std::vector<DataFrame> counting_frames(size_t n, std::string* want) {
  std::vector<DataFrame> out;
  // The frames differ in height and no value repeats, so a lost, doubled or misplaced chunk
  // changes the text. For n = 3 the frames hold 0, then 1 and 2, then 3 to 5.
  int64_t next = 0;
  *want = "x\n";
  for (size_t k = 0; k < n; ++k) {
    out.push_back(test::int_frame(k + 1, next));
    for (size_t i = 0; i <= k; ++i) *want += std::to_string(next++) + "\n";
  }
  return out;
}

// Nothing left beside the destination: neither a temporary file nor, unless `exists`, the output.
void expect_no_leftovers(const std::string& path, bool exists) {
  EXPECT_EQ(::access(path.c_str(), F_OK) == 0, exists);
  DIR* d = ::opendir(testing::TempDir().c_str());
  // Leftovers are recognised by name: a dot followed by the output's file name. The search at
  // position 0 makes it a prefix test, so the output itself does not match.
  const std::string stem = "." + path.substr(path.rfind('/') + 1);
  while (dirent* e = ::readdir(d)) EXPECT_NE(std::string(e->d_name).rfind(stem, 0), 0u) << e->d_name;
  ::closedir(d);
}

TEST(CsvSinkTest, RowsInChunkOrderAcrossFlushes) {
  const std::string path = temp_path();
  const size_t t = thread_count();
  std::string want;
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    // The order in which threads deliver chunks can vary from run to run, so the same input is
    // written several times.
    for (int round = 0; round < 3; ++round) {
      // With 8 thread slots this is 43 frames: five full batches and a last one of 3, so a batch
      // shorter than the thread count is covered too.
      ASSERT_OK(run(counting_frames(5 * t + 3, &want), reversed, {}, path));
      EXPECT_EQ(read_text(path), want);
    }
  }
  // Chunks cut in two by an operator keep their halves in order.
  std::vector<PipeOperatorPtr> ops;
  ops.push_back(std::make_unique<test::SplitOp>(2));
  ASSERT_OK(run(counting_frames(2 * t + 1, &want), true, std::move(ops), path));
  std::string halves = "x\n";
  // The values of both halves count from 0, so the expected text is built here and not taken from
  // `want`. A frame of 3 rows gives 0, then 0 and 1; a frame of 1 row gives an empty first half
  // and then 0.
  for (size_t k = 1; k <= 2 * t + 1; ++k) {
    for (size_t i = 0; i < k / 2; ++i) halves += std::to_string(i) + "\n";
    for (size_t i = 0; i < k - k / 2; ++i) halves += std::to_string(i) + "\n";
  }
  EXPECT_EQ(read_text(path), halves);
  // Without maintain_order the same rows, in some order.
  io::CsvWriterOptions unordered;
  unordered.maintain_order = false;
  ASSERT_OK(run(counting_frames(3 * t, &want), true, {}, path, unordered));
  std::string got = read_text(path);
  // Sorting is by text and includes the header line. That is enough, since both sides are treated
  // alike and just the set of lines matters.
  auto sorted_lines = [](const std::string& s) {
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(sorted_lines(got), sorted_lines(want));
  std::remove(path.c_str());
}

TEST(CsvSinkTest, AQueryWithoutRowsWritesTheMarkAndHeaderAsAsked) {
  const std::string path = temp_path();
  auto schema = std::make_shared<Schema>();
  schema->insert(NameStr("a b"), DataType::int64());
  schema->insert(NameStr("c,d"), DataType::string());
  struct Case {
    bool bom, header;
    const char* text;
  };
  // The mark and the header are separate literals because a hex escape takes in every hex digit
  // that follows, and the header begins with one. The name with a comma is expected in quotes, the
  // one with a space is not.
  const Case cases[] = {{true, true,
                         "\xEF\xBB\xBF"
                         "a b,\"c,d\"\n"},
                        {false, true, "a b,\"c,d\"\n"},
                        {true, false, "\xEF\xBB\xBF"},
                        {false, false, ""}};
  for (const Case& c : cases) {
    io::CsvWriterOptions o;
    o.include_bom = c.bom;
    o.include_header = c.header;
    // No frame reaches the sink, so the column names in the file can come from nothing but the
    // schema given at opening.
    ASSERT_OK(run({}, false, {}, path, o, schema));
    EXPECT_EQ(read_text(path), c.text);
  }
  std::remove(path.c_str());
}

// A recording output: what reached it, and when.
class RecordingOutput final : public io::CsvOutput {
 public:
  Status write_all(std::string_view bytes) override {
    text.append(bytes);
    return ok();
  }
  std::string text;
};

// As with one worker thread: every chunk goes on at once, but the combiner holds small frames.
TEST(CsvSinkTest, TheWriterHoldsSmallFramesBack) {
  // Declared before the writer, which writes into it, so that it is destroyed after the writer.
  RecordingOutput out;
  CsvChunkWriter writer(out, io::CsvWriterOptions{}, {"x"});
  // 100000-byte frames: nothing is written until the held rows pass 4 MiB.
  size_t rows = 0;
  // The header must not be written early either, since the first byte ends this loop. The limit
  // inside makes a writer that never writes fail the test instead of looping forever.
  while (out.text.empty()) {
    ASSERT_OK(writer.write(test::int_frame(12500, int64_t(rows))));
    rows += 12500;
    ASSERT_LE(rows, 12500u * 42);
  }
  // 42 frames of 100000 bytes are 4200000, the first multiple above 4194304.
  EXPECT_EQ(rows * 8, 4200000u);
  // A frame above 1 MiB pushes out what is held (here nothing) and is held itself.
  const size_t written = out.text.size();
  ASSERT_OK(writer.write(test::int_frame(12500)));
  EXPECT_EQ(out.text.size(), written);
  // These 140000 rows take 1120000 bytes, more than a quarter of the target (1048576). The 12500
  // rows of the write before are still held, and they are what makes the text grow here.
  ASSERT_OK(writer.write(test::int_frame(140000)));
  EXPECT_GT(out.text.size(), written);
  const size_t before_end = out.text.size();
  // The big frame is still held at this point, so finish has to write it.
  ASSERT_OK(writer.finish());
  EXPECT_GT(out.text.size(), before_end);
}

TEST(CsvSinkTest, OnlyAFirstSeriesColumnOfSeveralChunksRechunks) {
  auto three_chunks = [] {
    // Two appends to a series of 2 rows give 6 rows in three chunks, the same height as `one`.
    Series s = test::int_frame(2).columns()[0].materialized_series();
    for (int i = 0; i < 2; ++i) EXPECT_OK(series_append(s, test::int_frame(2).columns()[0].materialized_series()));
    return std::move(s).with_name(NameStr("m"));
  };
  const Series one = test::int_frame(6).columns()[0].materialized_series();
  // The first column is in one piece, so the frame is left alone although its second column has
  // three chunks.
  DataFrame f = frame_new_unchecked(6, {Column(one), Column(three_chunks())});
  make_contiguous(f);
  EXPECT_EQ(f.columns()[1].materialized_series().n_chunks(), 3u);
  // Here the first column itself has several chunks, and that makes both columns contiguous.
  DataFrame g = frame_new_unchecked(6, {Column(three_chunks()), Column(three_chunks().with_name(NameStr("n")))});
  make_contiguous(g);
  EXPECT_EQ(g.columns()[0].materialized_series().n_chunks(), 1u);
  EXPECT_EQ(g.columns()[1].materialized_series().n_chunks(), 1u);
}

TEST(CsvSinkTest, KindNameAndEmptyChunks) {
  const std::string path = temp_path();
  ASSERT_OK_AND_ASSIGN(PipeSinkPtr sink, open_csv_sink(path, io::CsvWriterOptions{}, x_schema()));
  EXPECT_EQ(sink->kind_name(), "parquet_sink");
  expr::RunState state;
  PipeContext context{state, false};
  // An empty chunk of a frame the writer would refuse never reaches the writer thread.
  const Series inner = test::int_frame(1).columns()[0].materialized_series();
  Series list = series_from_any_values_and_dtype(NameStr("x"), std::vector<AnyValue>{av::List{inner.shared_impl()}},
                                                 DataType::list(DataType::int64()), true)
                    .value();
  // The slice has no rows but keeps its list type, which CSV cannot hold.
  DataFrame empty = frame_new_unchecked(0, {Column(list.slice(0, 0))});
  ASSERT_OK_AND_ASSIGN(SinkProgress p, sink->push_chunk(context, ChunkBatch{std::move(empty), 0}));
  EXPECT_EQ(p, SinkProgress::CanHaveMoreInput);
  // A failure of the writer thread would be returned here, so success shows that the empty chunk
  // was dropped before it. The file then holds the header alone.
  ASSERT_OK(sink->finish(context));
  EXPECT_EQ(read_text(path), "x\n");
  std::remove(path.c_str());
}

TEST(CsvSinkTest, RefusalsCreateNothing) {
  const std::string path = temp_path();
  // A file left by an earlier run would be mistaken for one created by a refused open.
  std::remove(path.c_str());
  auto schema_of = [](DataType d) {
    auto s = std::make_shared<Schema>();
    s->insert(NameStr("x"), DataType::int64());
    // The tested type is the second column, after one that CSV accepts, so a check of the first
    // column alone would miss it.
    s->insert(NameStr("y"), std::move(d));
    return s;
  };
  io::CsvWriterOptions plain;
  EXPECT_ENGINE_ERROR(ComputeError, "CSV format does not support nested data",
                      open_csv_sink(path, plain, schema_of(DataType::list(DataType::int64()))));
  for (const DataType& d : {DataType::time(), DataType::duration(TimeUnit::Microseconds), DataType::binary()}) {
    EXPECT_ENGINE_ERROR(ComputeError, "cannot be written to CSV\n\nConsider using JSON or a binary format.",
                        open_csv_sink(path, plain, schema_of(d)));
  }
  io::CsvWriterOptions quote;
  // The byte 0x80 is a UTF-8 continuation byte and cannot stand as a character by itself.
  quote.serialize_options.quote_char = char(0x80);
  EXPECT_ENGINE_ERROR(ComputeError, "quote char results in invalid utf-8", open_csv_sink(path, quote, x_schema()));
  io::CsvWriterOptions hour;
  // A date has no time of day, so an hour directive cannot be filled in.
  hour.serialize_options.date_format = "%H";
  EXPECT_ENGINE_ERROR(ComputeError, "cannot format date with format '%H'",
                      open_csv_sink(path, hour, schema_of(DataType::date())));
  EXPECT_ENGINE_ERROR(ComputeError, "activate 'cloud, ' feature",
                      open_csv_sink("s3://bucket/out.csv", plain, x_schema()));
  {
    // While the variable is set, a plain local path is refused like the bucket address above. The
    // block ends the setting before the tests that follow.
    vexil::test::ScopedEnv force("VEXIL_FORCE_ASYNC", "1");
    EXPECT_ENGINE_ERROR(ComputeError, "activate 'cloud, ' feature", open_csv_sink(path, plain, x_schema()));
  }
  // The refused local opens share one path, so a single look at the end covers them all.
  expect_no_leftovers(path, false);
}

// A date the calendar cannot show fails the writer thread: a later push or `finish` returns that
// error, and the previous file stays as it was.
TEST(CsvSinkTest, AWriterFailureIsTheNextPushsError) {
  const std::string path = temp_path();
  { std::ofstream(path) << "previous"; }
  auto schema = std::make_shared<Schema>();
  schema->insert(NameStr("d"), DataType::date());
  io::CsvWriterOptions o;
  o.maintain_order = false;
  ASSERT_OK_AND_ASSIGN(PipeSinkPtr sink, open_csv_sink(path, o, schema));
  expr::RunState state;
  PipeContext context{state, false};
  // Above the combiner's target, so it is written at once.
  std::vector<std::optional<int32_t>> days(1200000, 0);
  days.back() = std::numeric_limits<int32_t>::max();
  const Series bad =
      series_cast(wrap_column_as_series(Int32Column::from_options("d", days)), DataType::date(), CastMode::Strict)
          .value();
  // This push succeeds although its data is bad, because formatting happens later on the writer
  // thread.
  ASSERT_OK(sink->push_chunk(context, ChunkBatch{frame_new_unchecked(days.size(), {Column(bad)}), 0}));
  Result<SinkProgress> r = SinkProgress::CanHaveMoreInput;
  // When the failure shows up depends on the writer thread, so pushing goes on until an error
  // comes back. The limit allows at least four seconds (20000 waits of 200 microseconds).
  for (int i = 0; i < 20000 && r; ++i) {
    r = sink->push_chunk(context, ChunkBatch{frame_new_unchecked(1, {Column(bad.slice(0, 1))}), uint32_t(i + 1)});
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_ENGINE_ERROR(ComputeError, "out-of-range date", r);
  // The error is not used up by the push that returned it; finish reports it again.
  EXPECT_ENGINE_ERROR(ComputeError, "out-of-range date", sink->finish(context));
  // The sink is destroyed before the directory is read, so that its cleanup has been done by then.
  sink.reset();
  EXPECT_EQ(read_text(path), "previous");
  expect_no_leftovers(path, true);
  std::remove(path.c_str());
}

TEST(CsvSinkTest, AnAbandonedSinkLeavesThePreviousFile) {
  const std::string path = temp_path();
  { std::ofstream(path) << "previous"; }
  {
    // The sink goes out of scope at the end of this block without a finish, which is what abandons
    // the output.
    ASSERT_OK_AND_ASSIGN(PipeSinkPtr sink, open_csv_sink(path, io::CsvWriterOptions{}, x_schema()));
    expr::RunState state;
    PipeContext context{state, false};
    ASSERT_OK(sink->push_chunk(context, ChunkBatch{test::int_frame(10), 0}));
  }
  EXPECT_EQ(read_text(path), "previous");
  expect_no_leftovers(path, true);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vexil::pipe
