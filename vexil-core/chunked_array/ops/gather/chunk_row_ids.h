/// Gathers of one column's chunks by chunk-row ids, read straight from (chunk, row): no positions over the
/// column's concatenation and no joined copy of its chunks.
#pragma once

#include <cstdint>
#include <span>

#include "vexil-core/chunked_array/chunked_array.h"

namespace vexil {

/// Returns the rows of `chunks` (one column's chunks, at least one, all of one array kind) at `ids` as one array
/// of the chunks' own Arrow type. An id holds the chunk in bits 0-23 and the row in bits 24-55; with `nullable`
/// the all-ones id gives a null row. `has_nulls` tells whether the column has nulls (chunk validities are read
/// only then). Unchecked: every other id must address a row of `chunks`.
///
/// View chunks keep their value bytes where they are. One chunk gives its own buffer list to the result; fewer
/// ids than chunks carry over only the buffers the gathered long values use (matched by address and length);
/// otherwise the chunks' lists are combined, each distinct list once, and long Views shifted. The result is
/// then compacted when its uniquely held buffers waste enough (`view_array_maybe_compact`).
arrow::ArrayRef gather_chunks_by_chunk_row_ids(const ChunkVec& chunks, bool has_nulls, std::span<const uint64_t> ids,
                                               bool nullable);

/// Passes every String or Binary chunk of `chunks` through `view_array_maybe_compact`: for gathered columns
/// once their sources are released, so that the result stops keeping the sources' buffers alive. Chunks of
/// other kinds, and buffers still held elsewhere, are left alone.
void compact_view_chunks(ChunkVec& chunks);

}  // namespace vexil
