/// Cutting CSV data into chunks of whole lines for parallel and batched parsing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vexil-io/csv/read/splitfields.h"

namespace vexil {
class WorkerPool;
}  // namespace vexil

namespace vexil::io {

/// Smallest and largest initial scan window.
inline constexpr uint64_t kMinChunkBytes = 4096;
inline constexpr uint64_t kMaxChunkBytes = uint64_t{16} << 20;

/// Returns the initial scan window: data length / (threads x 16), within [4096, 16 MiB]. A thread
/// count of 0 counts as 1.
uint64_t initial_chunk_bytes(uint64_t data_len, uint64_t threads);

/// A byte range of whole lines: [start, end) with the number of line ends in it (1 for a final
/// chunk without a line end), used as a capacity hint. Lines end as `LineSplitter` ends them.
struct CsvChunk {
  size_t start = 0;
  size_t end = 0;
  uint64_t line_count = 0;
};

/// Returns the chunk that starts at `offset`: through the last line end of the next `chunk_bytes`
/// window; the rest of the data when the window reaches the end without a line end. A window
/// without a line end otherwise doubles `chunk_bytes` (kept by the caller) and is scanned again.
/// `offset` must be below the data length and at a line start.
CsvChunk next_csv_chunk(std::span<const uint8_t> data, size_t offset, uint64_t& chunk_bytes,
                        uint8_t separator, std::optional<uint8_t> quote, uint8_t eol);

/// Returns the length of the longest start of `data` that ends right after a line end outside
/// quotes (0 when there is none): the whole lines of a prefix of a larger input, which parse
/// there exactly as they do in the whole input. A stopped call (vexil-utils/interrupt.h) may cut
/// the walk short.
size_t csv_complete_lines_end(std::span<const uint8_t> data, uint8_t separator,
                              std::optional<uint8_t> quote, uint8_t eol,
                              const CsvCommentPrefix* comment = nullptr);

/// Cuts `data` (which begins at a line start) into the chunks that end right after the first line
/// end at or past each multiple of `chunk_bytes` (the last one ends at the data end), in input
/// order; lines end as `LineSplitter` ends them, comment lines included (`comment` may be null).
/// The quote state at each multiple comes from quote parities taken in parallel on `pool`, so no
/// thread walks the whole input. Where parity may disagree with the field rule (a quote inside an
/// unquoted field or after a closing quote), the cuts from there on are found by walking the lines
/// from the last cut known to be right; so are all cuts with a comment prefix or a quote byte equal
/// to the separator or line end. `line_count` is left 0: a chunk's parser counts its own lines.
std::vector<CsvChunk> parallel_csv_chunks(WorkerPool& pool, std::span<const uint8_t> data,
                                          uint64_t chunk_bytes, uint8_t separator,
                                          std::optional<uint8_t> quote, uint8_t eol,
                                          const CsvCommentPrefix* comment = nullptr);

/// The quote parity of one block of CSV data not held whole (see `parallel_csv_chunks`), and the
/// offset in the block of its first line end outside quotes for either quote state at its start
/// (SIZE_MAX when the block has none).
struct CsvBlockParity {
  detail::ParityScan scan;
  size_t first_end[2] = {SIZE_MAX, SIZE_MAX};
};

/// Scans `block`; `before` is the byte ahead of it (absent at the data start). Needs quoting with
/// the separator, quote and line end three distinct bytes.
CsvBlockParity csv_block_parity(std::span<const uint8_t> block, std::optional<uint8_t> before,
                                uint8_t separator, uint8_t quote, uint8_t eol);

/// Returns the chunks `parallel_csv_chunks` cuts from data of `len` bytes in blocks of `step`,
/// from the parities of all its blocks, with each chunk's lines counted roughly (its first block's
/// line ends); nullopt when parity may disagree with the field rule somewhere, where only a walk
/// over the held bytes finds the cuts.
std::optional<std::vector<CsvChunk>> csv_chunks_from_parities(std::span<const CsvBlockParity> blocks,
                                                              size_t step, size_t len);

/// Cuts `data` into consecutive chunks and hands each to `spawn` in input order; stops early when
/// `spawn` returns false. The scan itself is sequential; `spawn` may start the parse elsewhere.
void split_csv_chunks(std::span<const uint8_t> data, uint64_t chunk_bytes, uint8_t separator,
                      std::optional<uint8_t> quote, uint8_t eol,
                      const std::function<bool(const CsvChunk&)>& spawn);

/// Hands out chunk ranges of the data after the header on demand, computing up to 16 at a time.
/// Consecutive ranges touch and together cover the data exactly; a range ends right after a line
/// end (as `LineSplitter` ends lines, comment lines included), except the last one, which takes the
/// whole remainder once it fits the window.
class CsvChunkIterator {
 public:
  /// `comment` may be null; it must outlive the iterator.
  CsvChunkIterator(std::span<const uint8_t> data, uint64_t chunk_bytes, uint8_t separator,
                   std::optional<uint8_t> quote, uint8_t eol,
                   const CsvCommentPrefix* comment = nullptr, size_t chunks_per_refill = 16);

  /// Returns the next (start, end) range, or nullopt once the data is exhausted.
  std::optional<std::pair<size_t, size_t>> next();

  uint64_t chunk_size() const { return chunk_size_; }

 private:
  std::deque<std::pair<size_t, size_t>> pending_;
  std::span<const uint8_t> data_;
  size_t last_offset_ = 0;
  size_t chunks_per_refill_;
  uint64_t chunk_size_;
  LineCounter counter_;
};

/// Splits `bytes` into about `n_chunks` contiguous ranges, each next one starting at a line start
/// found by `find_line_start` (with `expected_fields`). The first starts at 0 and the last ends at
/// the length. `n_chunks` of 0 counts as 1.
std::vector<std::pair<uint64_t, uint64_t>> csv_file_chunks(std::span<const uint8_t> bytes,
                                                           size_t n_chunks,
                                                           std::optional<uint64_t> expected_fields,
                                                           uint8_t separator,
                                                           std::optional<uint8_t> quote,
                                                           uint8_t eol);

}  // namespace vexil::io
