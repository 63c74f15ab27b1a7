/// The allocator behind every Vec block: small blocks from the heap, large ones mapped straight from the system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexil::arrow {

/// Alignment of every Vec block: enough for any element type and for whole cache lines.
inline constexpr size_t kVecAlignment = 64;

/// Bytes in front of every block's data that record how the block was made (one alignment unit, so the data stays
/// 64-byte aligned).
inline constexpr size_t kVecHeaderBytes = kVecAlignment;

/// Blocks of at least this many data bytes are private anonymous mappings of the page recycler
/// (vexil-utils/page_recycler.h): freed, whichever thread made or frees them, their pages are kept for later
/// blocks up to a bound (a new block of kept pages costs no page faults) and the rest leaves the process at once;
/// they grow by moving page tables, not bytes. Smaller blocks come from operator new, where the heap's reuse
/// saves the faults.
inline constexpr size_t kVecMapThreshold = size_t{64} << 10;

/// Returns a block with room for `bytes` (> 0) data bytes, 64-byte aligned. Throws std::bad_alloc when the system
/// has no memory for it.
void* vec_block_allocate(size_t bytes);

/// Resizes the block at `data` (made by this allocator) to room for `new_bytes` (> 0) data bytes, keeping its first
/// `keep_bytes` (<= both sizes), and returns the block's data pointer, which may have moved. On std::bad_alloc the
/// old block is untouched and still owned by the caller.
void* vec_block_reallocate(void* data, size_t keep_bytes, size_t new_bytes);

/// Frees a block that a Vec of any element type allocated (no-op for null), with the allocator that made it.
/// Any thread may free any block.
void vec_free(void* data) noexcept;

/// Returns the length of the mapping behind a mapped block (header included), or 0 for a heap block or null.
/// For diagnostics and tests.
size_t vec_block_mapped_bytes(const void* data) noexcept;

}  // namespace vexil::arrow
