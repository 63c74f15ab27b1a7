// The out-of-core sort's steps: partition numbers among pivots, the walk over a file's groups, the
// partition stores, the duration text, and a spilled sort partitioned to disk and read back.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/frame/stack.h"
#include "vexil-pipe/executors/sinks/sort/ooc.h"
#include "vexil-pipe/tests/frame_rows.h"
#include "vexil-pipe/tests/pipe_test_util.h"
#include "vexil-testing/scoped_env.h"
#include "vexil-testing/testing.h"

namespace vexil::pipe {
namespace {

namespace fs = std::filesystem;

Series i64(std::vector<std::optional<int64_t>> v) { return wrap_column_as_series(Int64Column::from_options("k", v)); }

TEST(SortPartitionTest, KeysFallBetweenPivotsAndNullsAtTheirEnd) {
  struct Case {
    const char* name;
    std::vector<std::optional<int64_t>> pivots;
    bool descending;
    bool nulls_last;
    std::vector<uint32_t> want;  // for keys 5, null, 1, 9
  };
  const std::vector<Case> cases = {
      {"ascending, nulls first", {3, 7}, false, false, {1, 0, 0, 2}},
      {"ascending, nulls last", {3, 7}, false, true, {1, 2, 0, 2}},
      {"descending, nulls last", {7, 3}, true, true, {1, 2, 2, 0}},
      {"no pivots", {}, false, true, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_OK_AND_ASSIGN(std::vector<uint32_t> got,
                         sort_partition_numbers(i64({5, std::nullopt, 1, 9}), i64(c.pivots), c.descending, c.nulls_last));
    EXPECT_EQ(got, c.want) << c.name;
  }
  // A key equal to a pivot goes next to it, on either side.
  ASSERT_OK_AND_ASSIGN(std::vector<uint32_t> tie, sort_partition_numbers(i64({3}), i64({3, 7}), false, false));
  EXPECT_LE(tie[0], 1u);
}

TEST(SortPartitionTest, GroupWalkSkipsAndResumes) {
  GroupRowLists groups;
  groups.first_rows = {0, 1, 4};
  groups.row_lists.push_back(UnitVec<uint32_t>::from_vec({0, 2}));
  groups.row_lists.push_back(UnitVec<uint32_t>::from_one(1));
  groups.row_lists.push_back(UnitVec<uint32_t>::from_vec({3, 4}));
  const DataFrame frame = test::int_frame(5, 10);

  GroupFrameIter walk(frame, groups, false);
  EXPECT_EQ(walk.advance_by(0), 0u);
  EXPECT_EQ(walk.size_hint(), 3u);
  EXPECT_EQ(walk.advance_by(1), 0u);
  // The inline one-row group comes next, then the last one.
  EXPECT_EQ(test::frame_rows(*walk.next()), (std::vector<std::string>{"Int64(11)|"}));
  EXPECT_EQ(test::frame_rows(*walk.next()), (std::vector<std::string>{"Int64(13)|", "Int64(14)|"}));
  EXPECT_FALSE(walk.next().has_value());

  GroupFrameIter short_walk(frame, groups, false);
  EXPECT_EQ(short_walk.advance_by(5), 2u);
  EXPECT_EQ(short_walk.size_hint(), 0u);
}

TEST(SortPartitionTest, StoresGrowEmptyAndShrinkWithTheirFrames) {
  PartitionStores stores;
  partition_spill_buffers(stores, 4);
  ASSERT_EQ(stores.size(), 4u);
  for (const auto& s : stores) {
    EXPECT_EQ(s->pending_bytes.load(), 0u);
    EXPECT_EQ(s->pending_frames.load(), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.get()) % 128, 0u);
  }
  stores[3]->queue.enqueue(test::int_frame(2));
  partition_spill_buffers(stores, 2);
  EXPECT_EQ(stores.size(), 2u);
}

TEST(SortPartitionTest, DurationsShowTheirLargestUnit) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(duration_text(nanoseconds(1'500'000'000)), "1.5s");
  EXPECT_EQ(duration_text(nanoseconds(2'000'000'000)), "2s");
  EXPECT_EQ(duration_text(nanoseconds(12'000'000)), "12ms");
  EXPECT_EQ(duration_text(nanoseconds(3'250)), "3.25\u00b5s");
  EXPECT_EQ(duration_text(nanoseconds(830)), "830ns");
}

// Frames spilled by hand, partitioned with a spill size of 64 bytes: partition directories are
// written, the source gives every row back in order in consecutively numbered chunks, and the
// spill directory goes with the last partition; other entries of the directory are passed by.
TEST(SortPartitionTest, SpilledFramesComeBackSortedFromPartitionsOnDisk) {
  const std::string base = testing::TempDir() + "vexil_sort_ooc";
  fs::create_directories(base);
  vexil::test::ScopedEnv size("VEXIL_OOC_SORT_SPILL_SIZE", "64");
  const DataFrame schema_frame = test::int_frame(0);
  ASSERT_OK_AND_ASSIGN(SpillWriterRef writer, SpillWriter::open(schema_frame.schema(), "sort", base));
  std::vector<std::optional<int64_t>> pivots;
  std::vector<std::string> all;
  for (int64_t f = 0; f < 6; ++f) {
    std::vector<std::optional<int64_t>> v;
    for (int64_t i = 0; i < 50; ++i) v.push_back((i * 37 + f * 11) % 97);
    DataFrame frame = frame_new_unchecked(v.size(), {Column(wrap_column_as_series(Int64Column::from_options("x", v)))});
    pivots.push_back(v[0]);
    for (const std::string& r : test::frame_rows(frame)) all.push_back(r);
    ASSERT_OK(writer->spill_frame(std::move(frame)));
  }
  ASSERT_OK(writer->wait_written());
  const std::string dir = writer->dir();
  // Entries that are not partition directories (a stray directory, numbers past the partitions and past
  // 32 bits) are passed by.
  for (const char* stray : {"not-a-partition", "4000000", "99999999999"}) fs::create_directories(fs::path(dir) / stray);
  std::sort(pivots.begin(), pivots.end());
  OocSortInput input{.writer = std::move(writer),
                     .pivots = i64(pivots),
                     .key_index = 0,
                     .descending = false,
                     .nulls_last = false,
                     .slice = std::nullopt,
                     .verbose = false,
                     .memory = MemoryGauge(thread_count()),
                     .spill_started_at = std::chrono::steady_clock::now()};
  ASSERT_OK_AND_ASSIGN(SinkOutput out, sort_ooc(std::move(input)));
  size_t partition_dirs = 0;
  for (const auto& e : fs::directory_iterator(dir)) partition_dirs += e.is_directory() ? 1 : 0;
  EXPECT_GT(partition_dirs, 0u);

  PipeSourcePtr source = std::move(std::get<PipeSourcePtr>(out.v));
  EXPECT_EQ(source->kind_name(), "sort_source");
  expr::RunState state;
  PipeContext ctx{state, false};
  std::vector<DataFrame> got;
  std::optional<uint32_t> last_no;
  for (;;) {
    ASSERT_OK_AND_ASSIGN(SourcePoll poll, source->next_batches(ctx));
    if (poll.is_exhausted()) break;
    for (ChunkBatch& b : poll.chunks()) {
      if (last_no) {
        EXPECT_EQ(b.chunk_no, *last_no + 1);
      }
      last_no = b.chunk_no;
      got.push_back(std::move(b.frame));
    }
  }
  const DataFrame sorted = accumulate_frames_vertical_unchecked(std::move(got));
  std::vector<int64_t> keys;
  const Series& x = sorted.columns()[0].materialized_series();
  for (size_t r = 0; r < x.len(); ++r) keys.push_back(any_value_to_i64(x.get_value_unchecked(r)).value_or(-1));
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  std::sort(all.begin(), all.end());
  EXPECT_EQ(test::sorted_frame_rows(sorted), all);
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
}  // namespace vexil::pipe
