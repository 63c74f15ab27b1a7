/// Chunk lookup of the gathers over up to eight chunks: a fixed table of chunk start rows searched with three
/// comparisons.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "vexil-error/panic.h"

namespace vexil::compute {

/// The largest number of chunks a gather reads in place; a column of more chunks is joined into one first.
inline constexpr size_t kBinarySearchLimit = 8;

/// Start rows of up to eight chunks: entry 0 is 0, entry k the first row of chunk k, entries past the last
/// chunk 0xFFFFFFFF (never reached by a row below the column length).
using ChunkStarts = std::array<uint32_t, kBinarySearchLimit>;

/// Builds the table from the chunk lengths (`len_of(chunk)`); more than eight chunks stop with the panic
/// "assertion failed: arrs.len() <= BINARY_SEARCH_LIMIT".
template <class Chunk, class LenOf>
ChunkStarts gather_chunk_starts(std::span<const Chunk> chunks, LenOf&& len_of) {
  VEXIL_ASSERT(chunks.size() <= kBinarySearchLimit, "assertion failed: arrs.len() <= BINARY_SEARCH_LIMIT");
  ChunkStarts t;
  t.fill(0xFFFFFFFFu);
  uint32_t start = 0;
  for (size_t k = 0; k < chunks.size(); ++k) {
    t[k] = start;
    start += static_cast<uint32_t>(len_of(chunks[k]));
  }
  if (chunks.empty()) t[0] = 0;
  return t;
}

/// Returns (chunk, row within the chunk) of global row `row`: the last chunk whose start is at most `row`, so
/// an empty chunk is never chosen for a row below the column length.
inline std::pair<uint32_t, uint32_t> locate_chunk_row(const ChunkStarts& t, uint32_t row) {
  uint32_t c = row >= t[4] ? 4 : 0;
  c += row >= t[c + 2] ? 2 : 0;
  c += row >= t[c + 1] ? 1 : 0;
  return {c, row - t[c]};
}

}  // namespace vexil::compute
