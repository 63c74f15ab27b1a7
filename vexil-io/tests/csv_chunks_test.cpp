/// Tests of chunk boundaries: the window scan, the batched iterator and the line-start split.
#include "vexil-io/csv/read/chunks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "vexil-io/tests/support/csv_line_reference.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::io {
namespace {

std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Returns true when `end` is just after a line end of `text` (by the field rule), or its length.
bool is_line_boundary(const std::string& text, size_t end) {
  if (end == text.size()) return true;
  for (size_t e : testing::reference_line_ends(text, ',', '"', '\n')) {
    if (e + 1 == end) return true;
  }
  return false;
}

std::string random_csv(std::mt19937& rng, size_t rows) {
  std::string t;
  for (size_t r = 0; r < rows; ++r) {
    t += std::to_string(rng() % 1000) + ",";
    if (rng() % 4 == 0) {
      t += "\"q\n" + std::string(rng() % 300, 'x') + "\n,\"";
    } else {
      t += "plain";
    }
    t += "\n";
  }
  if (rng() % 2) t += "tail,no-eol";
  return t;
}

// Appends damage that parity alone would misread: quotes inside unquoted fields, text after a
// closing quote, a quote that never closes.
void add_stray_quotes(std::mt19937& rng, std::string& text) {
  for (int k = 0; k < 3; ++k) {
    const size_t at = rng() % (text.size() + 1);
    switch (rng() % 3) {
      case 0: text.insert(at, "x\""); break;
      case 1: text.insert(at, "\"a\"b"); break;
      default: text.insert(at, "\""); break;
    }
  }
}

// The parallel cut must end every chunk at the first line end at or past each multiple of the
// step, whatever the quote state there: quoted fields with line ends, quotes spanning several
// steps, unterminated quotes, stray quotes, comment lines, no quoting at all.
TEST(CsvChunksTest, ParallelCutsAreTheFirstLineEndsPastEachStep) {
  WorkerPool pool(4, "test-chunks");
  std::mt19937 rng(5);
  SCOPED_TRACE("seed 5");
  const CsvCommentPrefix hash = CsvCommentPrefix::single('#');
  for (int iter = 0; iter < 300; ++iter) {
    SCOPED_TRACE(iter);
    std::string text = random_csv(rng, 20 + rng() % 100);
    if (iter % 10 == 9) text += "1,\"open quote\nnever closed\n";
    if (iter % 3 == 1) add_stray_quotes(rng, text);
    if (iter % 11 == 4) text.insert(rng() % (text.size() + 1), "\n#c,\"x\n");
    const std::optional<uint8_t> quote =
        iter % 7 == 6 ? std::nullopt : std::optional<uint8_t>('"');
    const CsvCommentPrefix* comment = iter % 11 == 4 ? &hash : nullptr;
    const uint8_t sep = iter % 13 == 12 ? '"' : ',';
    const uint64_t step = 1 + rng() % 700;
    const std::vector<CsvChunk> chunks =
        parallel_csv_chunks(pool, as_bytes(text), step, sep, quote, '\n', comment);
    // Expected cuts from the reference walk.
    std::vector<size_t> want;
    size_t next_multiple = step;
    for (size_t i : testing::reference_line_ends(text, sep, quote, '\n', comment)) {
      if (i >= next_multiple && i + 1 < text.size()) {
        want.push_back(i + 1);
        while (next_multiple <= i) next_multiple += step;
      }
    }
    want.push_back(text.size());
    ASSERT_EQ(chunks.size(), want.size());
    size_t pos = 0;
    for (size_t k = 0; k < chunks.size(); ++k) {
      EXPECT_EQ(chunks[k].start, pos);
      EXPECT_EQ(chunks[k].end, want[k]);
      pos = chunks[k].end;
    }
  }
  EXPECT_TRUE(parallel_csv_chunks(pool, {}, 64, ',', '"', '\n').empty());
  // A step of 0 or beyond the data gives one chunk.
  const std::string one = "a\nb\n";
  ASSERT_EQ(parallel_csv_chunks(pool, as_bytes(one), 0, ',', '"', '\n').size(), 2u);
  ASSERT_EQ(parallel_csv_chunks(pool, as_bytes(one), 1000, ',', '"', '\n').size(), 1u);
}

// Cuts from block parities taken one block at a time (as a read that does not hold the data takes
// them) are the parallel cuts; where parity may be wrong there are none.
TEST(CsvChunksTest, CutsFromBlockParitiesAreTheParallelCuts) {
  WorkerPool pool(3, "test-chunks");
  std::mt19937 rng(8);
  SCOPED_TRACE("seed 8");
  int cut = 0;
  for (int iter = 0; iter < 300; ++iter) {
    SCOPED_TRACE(iter);
    std::string text = random_csv(rng, 20 + rng() % 100);
    if (iter % 10 == 9) text += "1,\"open quote\nnever closed\n";
    if (iter % 4 == 1) add_stray_quotes(rng, text);
    const size_t step = 1 + rng() % 700;
    const std::span<const uint8_t> data = as_bytes(text);
    std::vector<CsvBlockParity> blocks;
    for (size_t lo = 0; lo < text.size(); lo += step) {
      const std::optional<uint8_t> before =
          lo == 0 ? std::nullopt : std::optional<uint8_t>(data[lo - 1]);
      blocks.push_back(csv_block_parity(data.subspan(lo, std::min(step, text.size() - lo)), before,
                                        ',', '"', '\n'));
    }
    const std::optional<std::vector<CsvChunk>> from_parities =
        csv_chunks_from_parities(blocks, step, text.size());
    if (!from_parities) continue;
    ++cut;
    const std::vector<CsvChunk> parallel = parallel_csv_chunks(pool, data, step, ',', '"', '\n');
    ASSERT_EQ(from_parities->size(), parallel.size());
    for (size_t k = 0; k < parallel.size(); ++k) {
      EXPECT_EQ((*from_parities)[k].start, parallel[k].start);
      EXPECT_EQ((*from_parities)[k].end, parallel[k].end);
      EXPECT_GE((*from_parities)[k].line_count, 1u);
    }
  }
  EXPECT_GT(cut, 150);  // most texts have no stray quote
}

TEST(CsvChunksTest, InitialWindow) {
  EXPECT_EQ(initial_chunk_bytes(10000000, 4), 156250u);
  EXPECT_EQ(initial_chunk_bytes(100000, 8), 4096u);
  EXPECT_EQ(initial_chunk_bytes(uint64_t{1} << 40, 1), kMaxChunkBytes);
  EXPECT_EQ(initial_chunk_bytes(100, 0), 4096u);
}

TEST(CsvChunksTest, ChunksCoverDataAtLineBoundaries) {
  std::mt19937 rng(11);
  for (int iter = 0; iter < 40; ++iter) {
    SCOPED_TRACE(iter);
    std::string text = random_csv(rng, 50 + rng() % 200);
    if (iter % 2 == 1) add_stray_quotes(rng, text);
    auto bytes = as_bytes(text);
    std::vector<std::pair<size_t, size_t>> parallel;
    split_csv_chunks(bytes, 64, ',', '"', '\n', [&](const CsvChunk& c) {
      parallel.emplace_back(c.start, c.end);
      return true;
    });
    CsvChunkIterator it(bytes, 64, ',', '"', '\n');
    std::vector<std::pair<size_t, size_t>> batched;
    while (auto r = it.next()) batched.push_back(*r);
    EXPECT_FALSE(it.next().has_value());
    auto ranges = csv_file_chunks(bytes, 7, std::nullopt, ',', '"', '\n');
    std::vector<std::pair<size_t, size_t>> split(ranges.begin(), ranges.end());
    for (const auto* list : {&parallel, &batched, &split}) {
      size_t pos = 0;
      for (auto [s, e] : *list) {
        EXPECT_EQ(s, pos);
        EXPECT_LT(s, e);
        // The line-start split is a heuristic and may cut inside quotes; the scans never do.
        if (list != &split) {
          EXPECT_TRUE(is_line_boundary(text, e)) << e;
        }
        pos = e;
      }
      EXPECT_EQ(pos, text.size());
    }
  }
}

TEST(CsvChunksTest, WindowDoublesForLongQuotedField) {
  std::string text = "\"" + std::string(10000, '\n') + "\"\nnext\n" + std::string(20000, 'x');
  uint64_t window = 4096;
  CsvChunk c = next_csv_chunk(as_bytes(text), 0, window, ',', '"', '\n');
  EXPECT_EQ(c.end, 10008u);  // the doubled window also reaches "next\n"
  EXPECT_EQ(c.line_count, 2u);
  EXPECT_EQ(window, 16384u);  // kept doubled for later windows
  // Without quoting every line feed counts.
  uint64_t w2 = 4096;
  EXPECT_EQ(next_csv_chunk(as_bytes(text), 0, w2, ',', std::nullopt, '\n').line_count, 4095u);
  // Data that fits one window is one range even without a final line end.
  CsvChunkIterator small(as_bytes("a\nb"), 4096, ',', '"', '\n');
  EXPECT_EQ(small.next(), (std::pair<size_t, size_t>{0, 3}));
  EXPECT_EQ(small.next(), std::nullopt);
}

}  // namespace
}  // namespace vexil::io
