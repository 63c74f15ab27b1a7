/// Tests of the Parquet file sink: row groups in chunk order whatever the batch sizes and the
/// cutting of chunks, the file of an empty input, and an abandoned run.
#include "vexil-pipe/executors/sinks/output/parquet.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include "vexil-parquet/parquet/read/metadata.h"
#include "vexil-pipe/pipeline/dispatcher/pipeline.h"
#include "vexil-pipe/tests/pipe_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil::pipe {
namespace {

// Hands out chunks in batches of the given sizes (at most one chunk per thread slot); chunk k of
// the whole input has k + 1 rows, so the row-group heights of the file tell their order.
class BatchSource final : public PipeSource {
 public:
  explicit BatchSource(std::vector<size_t> sizes) : sizes_(std::move(sizes)) {}
  Result<SourcePoll> next_batches(const PipeContext&) override {
    if (call_ == sizes_.size()) return SourcePoll::exhausted();
    const size_t n = std::min(sizes_[call_++], thread_count());
    const uint32_t base = chunk_counter_load();
    std::vector<ChunkBatch> out;
    for (size_t i = 0; i < n; ++i) out.push_back({test::int_frame(++emitted_), base + uint32_t(i)});
    chunk_counter_add(uint32_t(n));
    return SourcePoll::batches(std::move(out));
  }
  std::string_view kind_name() const override { return "batches"; }

 private:
  std::vector<size_t> sizes_;
  size_t call_ = 0;
  size_t emitted_ = 0;
};

SchemaRef x_schema() {
  auto s = std::make_shared<Schema>();
  s->insert(NameStr("x"), DataType::int64());
  return s;
}

std::string temp_path() { return testing::TempDir() + "vexil_sink_" + std::to_string(::getpid()) + ".parquet"; }

Result<DataFrame> run(std::vector<size_t> sizes, std::vector<PipeOperatorPtr> ops, const std::string& path) {
  VEXIL_ASSIGN_OR_RETURN(PipeSinkPtr sink, open_parquet_sink(path, io::ParquetWriteOptions{}, x_schema()));
  std::vector<PipeSourcePtr> sources;
  sources.push_back(std::make_unique<BatchSource>(std::move(sizes)));
  std::vector<PipeLine> pipelines;
  pipelines.push_back(new_simple_pipeline(std::move(sources), std::move(ops), std::move(sink), false));
  expr::RunState state;
  return execute_pipelines(state, pipelines);
}

std::vector<uint64_t> row_group_heights(const std::string& path) {
  Result<parquet::FileMetadata> m = parquet::read_file_metadata_at(path);
  EXPECT_OK(m);
  std::vector<uint64_t> out;
  if (m) {
    for (const auto& g : m->row_groups) out.push_back(g.num_rows());
  }
  return out;
}

TEST(ParquetSinkTest, RowGroupsFollowChunkOrderAcrossBatchesOfAnySize) {
  const size_t t = thread_count();
  const std::string path = temp_path();
  // Short batches in the middle, as at the end of each file of a scan of several files.
  std::vector<size_t> sizes{t, 1, t, 2, t, 1, 1, t};
  size_t chunks = 0;
  for (size_t s : sizes) chunks += std::min(s, t);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ASSERT_OK(run(sizes, {}, path));
    std::vector<uint64_t> want(chunks);
    for (size_t k = 0; k < chunks; ++k) want[k] = k + 1;
    EXPECT_EQ(row_group_heights(path), want);
  }
  // Chunks cut in two by an operator keep their halves in order.
  std::vector<PipeOperatorPtr> ops;
  ops.push_back(std::make_unique<test::SplitOp>(2));
  ASSERT_OK(run({t, 1, t}, std::move(ops), path));
  std::vector<uint64_t> want;
  for (size_t k = 1; k <= 2 * t + 1; ++k) {
    want.push_back(k / 2);
    want.push_back(k - k / 2);
  }
  std::erase(want, 0u);
  EXPECT_EQ(row_group_heights(path), want);
  std::remove(path.c_str());
}

TEST(ParquetSinkTest, AnEmptyInputGivesAFileWithoutRowGroups) {
  const std::string path = temp_path();
  ASSERT_OK(run({}, {}, path));
  ASSERT_OK_AND_ASSIGN(parquet::FileMetadata m, parquet::read_file_metadata_at(path));
  EXPECT_EQ(m.num_rows, 0u);
  EXPECT_TRUE(m.row_groups.empty());
  std::remove(path.c_str());
}

TEST(ParquetSinkTest, AnAbandonedSinkWritesNothing) {
  const std::string path = temp_path();
  std::remove(path.c_str());
  {
    ASSERT_OK_AND_ASSIGN(PipeSinkPtr sink, open_parquet_sink(path, io::ParquetWriteOptions{}, x_schema()));
    expr::RunState state;
    PipeContext context{state, false};
    ASSERT_OK(sink->push_chunk(context, ChunkBatch{test::int_frame(10), 0}));
  }
  // Neither the output nor its temporary file is left behind.
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  DIR* d = ::opendir(testing::TempDir().c_str());
  const std::string stem = "." + path.substr(path.rfind('/') + 1);
  while (dirent* e = ::readdir(d)) EXPECT_NE(std::string(e->d_name).rfind(stem, 0), 0u) << e->d_name;
  ::closedir(d);
}

}  // namespace
}  // namespace vexil::pipe
