/// Private memory mappings for large buffers whose pages are kept for reuse once freed: a buffer
/// made of kept pages costs no page faults, where every fresh page costs a fault and a clearing by
/// the system (on many machines more than writing the buffer itself).
#pragma once

#include <cstddef>

namespace vexil {

/// Returns `bytes` (> 0) of private anonymous memory, page-aligned and rounded up to whole pages,
/// or null when the system refuses. Pages kept from freed mappings are used first (moved into place
/// by the system, not copied), so the contents are unspecified: they may hold old bytes. Any
/// thread; thread-safe.
void* map_recycled(size_t bytes) noexcept;

/// Frees a mapping of `map_recycled` (the same pointer and byte count). Its pages are kept for
/// later mappings while the kept total stays within `kRecycledKeepBytes`; the rest goes back to the
/// system.
void unmap_recycled(void* data, size_t bytes) noexcept;

/// Frees the whole pages inside [part, part + part_bytes) of a live mapping of `map_recycled` (at
/// `data`, `bytes` long) as `unmap_recycled` frees whole mappings; the mapping keeps its other
/// pages, and the freed ones must not be touched through it again. A later `unmap_recycled` of the
/// mapping frees only what it still holds.
void unmap_recycled_part(void* data, size_t bytes, const void* part, size_t part_bytes) noexcept;

/// Resizes a mapping of `map_recycled` to `new_bytes`, keeping its first min(old, new) bytes; it
/// may move. Returns null (the old mapping untouched) when the system refuses.
void* remap_recycled(void* data, size_t old_bytes, size_t new_bytes) noexcept;

/// Returns every kept page to the system.
void release_recycled_pages() noexcept;

/// Returns kept pages to the system, the longest kept first, until at most `keep_bytes` are kept.
void trim_recycled_pages(size_t keep_bytes) noexcept;

/// As `trim_recycled_pages`, but only the bookkeeping runs on the caller: the pages go back to the
/// system on a background thread (in place when none can start), so a call that ends with a trim
/// returns without waiting for the system to take them.
void trim_recycled_pages_later(size_t keep_bytes) noexcept;

/// As `trim_recycled_pages_later`, and the background thread then returns the C allocator's free
/// memory to the system too (`trim_allocator` of vexil-utils/sys.h), even when no kept page goes:
/// for the end of engine work, whose worker threads leave freed blocks in their arenas.
void release_freed_memory_later(size_t keep_bytes) noexcept;

/// Returns the bytes kept for reuse now.
size_t recycled_bytes() noexcept;

/// Most bytes of freed mappings kept for reuse: enough for the columns of a large read and the R
/// vectors they become, little beside the memory of a machine that reads such files.
inline constexpr size_t kRecycledKeepBytes = size_t{512} << 20;

}  // namespace vexil
