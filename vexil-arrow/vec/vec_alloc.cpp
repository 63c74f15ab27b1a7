/// Heap and mapped Vec blocks: allocation, growth in place or by remapping, and release by the maker's allocator.
#include "vexil-arrow/vec/vec_alloc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "vexil-error/panic.h"
#include "vexil-utils/page_recycler.h"
#include "vexil-utils/sys.h"

namespace vexil::arrow {

namespace {

// Sits in front of every block's data. A heap block has `mapped_bytes` 0; a mapped block records the whole
// mapping's length, which munmap and mremap need and a free by pointer alone could not know otherwise.
struct alignas(kVecAlignment) BlockHeader {
  uint64_t mapped_bytes;
  uint64_t magic;
};
static_assert(sizeof(BlockHeader) == kVecHeaderBytes);

// Marks a live block, so a debug build catches a pointer that this allocator never made.
constexpr uint64_t kMagic = 0x5645'4342'4c4f'434bULL;

size_t page_size() {
  static const size_t page = [] {
    long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<size_t>(p) : size_t{4096};
  }();
  return page;
}

BlockHeader* header_of(void* data) {
  auto* h = reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(data) - kVecHeaderBytes);
  VEXIL_DEBUG_ASSERT(h->magic == kMagic);
  return h;
}

void* data_of(BlockHeader* h) { return reinterpret_cast<uint8_t*>(h) + kVecHeaderBytes; }

bool wants_mapping(size_t bytes) { return bytes >= kVecMapThreshold; }

// Length of the mapping for `bytes` data bytes: header included, whole pages. Throws when it cannot be expressed.
size_t mapping_length(size_t bytes) {
  const size_t page = page_size();
  if (bytes > SIZE_MAX - kVecHeaderBytes - page) throw std::bad_alloc();
  return (bytes + kVecHeaderBytes + page - 1) & ~(page - 1);
}

BlockHeader* map_block(size_t bytes) {
  const size_t len = mapping_length(bytes);
  void* base = map_recycled(len);
  if (base == nullptr) throw std::bad_alloc();
  // Large buffers are written whole soon after allocation: huge pages make that a few faults
  // instead of one per 4 KiB page. The advice covers the whole mapping, so it never splits it.
  advise_huge_pages(base, len);
  auto* h = static_cast<BlockHeader*>(base);
  h->mapped_bytes = len;
  h->magic = kMagic;
  return h;
}

BlockHeader* heap_block(size_t bytes) {
  if (bytes > SIZE_MAX - kVecHeaderBytes) throw std::bad_alloc();
  auto* h = static_cast<BlockHeader*>(::operator new(bytes + kVecHeaderBytes, std::align_val_t{kVecAlignment}));
  h->mapped_bytes = 0;
  h->magic = kMagic;
  return h;
}

void free_block(BlockHeader* h) noexcept {
  h->magic = 0;
  if (h->mapped_bytes != 0) {
    unmap_recycled(h, h->mapped_bytes);
  } else {
    ::operator delete(h, std::align_val_t{kVecAlignment});
  }
}

// Moves a mapped block to a mapping of `len` bytes without copying: the kernel moves page tables. Returns null
// when the kernel refuses (no address room, or the mapping was split, e.g. by advice on part of it); the block
// is then untouched.
BlockHeader* remap_block(BlockHeader* h, size_t len) {
  void* base = remap_recycled(h, h->mapped_bytes, len);
  if (base == nullptr) return nullptr;
  auto* moved = static_cast<BlockHeader*>(base);
  moved->mapped_bytes = len;
  return moved;
}

}  // namespace

void* vec_block_allocate(size_t bytes) {
  VEXIL_DEBUG_ASSERT(bytes != 0);
  return data_of(wants_mapping(bytes) ? map_block(bytes) : heap_block(bytes));
}

void* vec_block_reallocate(void* data, size_t keep_bytes, size_t new_bytes) {
  VEXIL_DEBUG_ASSERT(data != nullptr && new_bytes != 0 && keep_bytes <= new_bytes);
  BlockHeader* h = header_of(data);
  if (h->mapped_bytes != 0 && wants_mapping(new_bytes)) {
    const size_t len = mapping_length(new_bytes);
    if (len == h->mapped_bytes) return data;
    if (BlockHeader* moved = remap_block(h, len)) return data_of(moved);
    // Refused: fall back to a fresh block and a copy, below.
  }
  // The new block comes first, so a failure leaves the old one intact.
  void* fresh = vec_block_allocate(new_bytes);
  if (keep_bytes != 0) std::memcpy(fresh, data, keep_bytes);
  free_block(h);
  return fresh;
}

void vec_free(void* data) noexcept {
  if (data != nullptr) free_block(header_of(data));
}

size_t vec_block_mapped_bytes(const void* data) noexcept {
  if (data == nullptr) return 0;
  return static_cast<size_t>(header_of(const_cast<void*>(data))->mapped_bytes);
}

}  // namespace vexil::arrow
