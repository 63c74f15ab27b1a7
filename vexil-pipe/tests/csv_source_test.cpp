/// Tests of the CSV pipe source: files opened one after the other, chunk numbers, the slice and the
/// row index across files, and the verbose chunk-size line.
#include "vexil-pipe/executors/sources/csv.h"

#include <unistd.h>

#include <fstream>

#include "vexil-core/series/downcast.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {
namespace {

struct CsvFiles {
  explicit CsvFiles(std::vector<std::string> texts) {
    for (size_t i = 0; i < texts.size(); ++i) {
      paths.push_back(testing::TempDir() + "vexil_csv_source_" + std::to_string(::getpid()) + "_" + std::to_string(i));
      // The stream is a temporary that closes at the end of the statement, so the text is on file
      // before a source opens it.
      std::ofstream(paths.back(), std::ios::binary) << texts[i];
    }
  }
  // Removal in the destructor also covers a test that an ASSERT leaves early.
  ~CsvFiles() {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
  std::vector<std::string> paths;
};

// The range excludes `to`: numbers(0, 3) is the header and then 0, 1 and 2.
std::string numbers(int from, int to) {
  std::string t = "a\n";
  for (int i = from; i < to; ++i) t += std::to_string(i) + "\n";
  return t;
}

std::vector<std::optional<int64_t>> int_column(const DataFrame& f, size_t i) {
  return downcast_series<Int64Type>(f.columns()[i].materialized_series()).to_options();
}

// Every chunk of the source, in order, and the chunk numbers it drew.
Result<std::vector<ChunkBatch>> drain(PipeSource& source) {
  expr::RunState state;
  PipeContext context{state, false};
  std::vector<ChunkBatch> out;
  while (true) {
    // An error ends the drain and drops the chunks gathered so far, so a caller sees either the
    // complete output or the error.
    VEXIL_ASSIGN_OR_RETURN(SourcePoll poll, source.next_batches(context));
    if (poll.is_exhausted()) return out;
    // A poll may hand out at most one chunk per thread slot.
    EXPECT_LE(poll.chunks().size(), thread_count());
    for (ChunkBatch& c : poll.chunks()) out.push_back(std::move(c));
  }
}

SchemaRef a_schema() {
  auto s = std::make_shared<Schema>();
  s->insert(NameStr("a"), DataType::int64());
  return s;
}

TEST(CsvPipeSourceTest, FilesInTurnWithRisingChunkNumbers) {
  // The middle file has a header and no rows. It must add nothing and must not be taken for the
  // end of the input.
  CsvFiles files({numbers(0, 50000), "a\n", numbers(50000, 60000)});
  PipeSourcePtr src = new_csv_pipe_source(plan::ScanInputs::paths(files.paths), a_schema(), io::CsvReadOptions{},
                                          plan::FileScanOptions{}, nullptr, false);
  // Earlier tests in the process may have moved the shared counter, so numbers are compared
  // relative to its value just before the drain.
  const uint32_t base = chunk_counter_load();
  ASSERT_OK_AND_ASSIGN(std::vector<ChunkBatch> chunks, drain(*src));
  std::vector<std::optional<int64_t>> all;
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].chunk_no, base + i);
    for (auto v : int_column(chunks[i].frame, 0)) all.push_back(v);
  }
  ASSERT_EQ(all.size(), 60000u);
  for (int64_t i = 0; i < 60000; ++i) ASSERT_EQ(all[i], i);
  // The counter has moved by exactly the number of chunks, so no number was drawn without being
  // used.
  EXPECT_EQ(chunk_counter_load(), base + chunks.size());
}

TEST(CsvPipeSourceTest, SliceAndRowIndexRunAcrossFiles) {
  CsvFiles files({numbers(0, 100), numbers(100, 200), numbers(200, 300)});
  plan::FileScanOptions options;
  // Skipping 95 rows and taking 10 gives 95 to 99 from the first file and 100 to 104 from the
  // second; the third adds nothing.
  options.slice = std::make_pair(int64_t{95}, uint64_t{10});
  options.row_index = plan::RowIndex{NameStr("rn"), 1000};
  PipeSourcePtr src = new_csv_pipe_source(plan::ScanInputs::paths(files.paths), a_schema(), io::CsvReadOptions{},
                                          options, nullptr, false);
  ASSERT_OK_AND_ASSIGN(std::vector<ChunkBatch> chunks, drain(*src));
  std::vector<std::optional<int64_t>> a, rn;
  for (const ChunkBatch& c : chunks) {
    ASSERT_EQ(c.frame.width(), 2u);
    EXPECT_EQ(c.frame.columns()[0].name(), "rn");
    for (auto v : downcast_series<UInt32Type>(c.frame.columns()[0].materialized_series()).to_options()) {
      // Widened to 64 bits, with nulls kept, so that the index can be compared with the expected
      // list.
      rn.push_back(v ? std::optional<int64_t>(*v) : std::nullopt);
    }
    for (auto v : int_column(c.frame, 1)) a.push_back(v);
  }
  std::vector<std::optional<int64_t>> want_a, want_rn;
  for (int64_t i = 95; i < 105; ++i) {
    want_a.push_back(i);
    // The row index counts from before the slice and across files: the first row kept has 1000 +
    // 95 = 1095, not 1000.
    want_rn.push_back(1000 + i);
  }
  EXPECT_EQ(a, want_a);
  EXPECT_EQ(rn, want_rn);
}

TEST(CsvPipeSourceTest, ARowIndexPastThirtyTwoBitsFailsBeforeTheNextFile) {
  // The first file's three rows end at the last 32-bit number; the second file's first row has none.
  CsvFiles files({numbers(0, 3), numbers(3, 6)});
  plan::FileScanOptions options;
  // The first file's rows get 4294967293, 4294967294 and 4294967295, so the second file would have
  // to start at 4294967296.
  options.row_index = plan::RowIndex{NameStr("rn"), UINT32_MAX - 2};
  PipeSourcePtr src = new_csv_pipe_source(plan::ScanInputs::paths(files.paths), a_schema(), io::CsvReadOptions{},
                                          options, nullptr, false);
  EXPECT_ENGINE_ERROR(ComputeError, "a row index from 4294967296 does not fit the 32-bit row index", drain(*src));
  // With the same options the first file alone succeeds, which shows that the last 32-bit number
  // is still allowed and that the second file causes the error.
  PipeSourcePtr first = new_csv_pipe_source(plan::ScanInputs::paths({files.paths[0]}), a_schema(),
                                            io::CsvReadOptions{}, options, nullptr, false);
  ASSERT_OK_AND_ASSIGN(std::vector<ChunkBatch> chunks, drain(*first));
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(downcast_series<UInt32Type>(chunks[0].frame.columns()[0].materialized_series()).to_options(),
            (std::vector<std::optional<uint32_t>>{UINT32_MAX - 2, UINT32_MAX - 1, UINT32_MAX}));
}

TEST(CsvPipeSourceTest, InputsOtherThanPathsAreRefused) {
  // Creating the source reports nothing; the refusal comes when it is drained.
  PipeSourcePtr src = new_csv_pipe_source(plan::ScanInputs::buffers({io::SharedBytes::from_vector({'a', '\n'})}),
                                          a_schema(), io::CsvReadOptions{}, plan::FileScanOptions{}, nullptr, false);
  EXPECT_ENGINE_ERROR(ComputeError, "not yet implemented: Streaming scanning of in-memory buffers", drain(*src));
}

}  // namespace
}  // namespace vexil::pipe
