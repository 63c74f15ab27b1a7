/// File blocks: heap memory or anonymous mappings (huge pages for large ones) with page release.
#include "vexil-io/utils/file_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "vexil-utils/page_recycler.h"
#include "vexil-utils/sys.h"

namespace vexil::io {

namespace {

// Blocks from this size on are mappings: below it the page rounding and the system calls cost more
// than the memory they could give back.
constexpr size_t kMapThreshold = size_t{1} << 20;
// Mapped blocks from this size on are advised to use huge pages of kHugePage bytes.
constexpr size_t kHugeBlock = size_t{8} << 20;
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

size_t page_size() {
  static const size_t size = [] {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<size_t>(p) : size_t{4096};
  }();
  return size;
}

}  // namespace

FileBlock::~FileBlock() {
  if (data_ == nullptr) return;
  if (recycled_) {
    unmap_recycled(data_, capacity_);
  } else if (mapped_) {
    ::munmap(data_, capacity_);
  } else {
    ::operator delete[](data_);
  }
}

std::optional<FileBlock> FileBlock::allocate(size_t capacity, bool prefault) {
  FileBlock b;
  capacity = capacity == 0 ? 1 : capacity;
  if (capacity >= kMapThreshold) {
    const size_t page = page_size();
    if (capacity > SIZE_MAX - page) return std::nullopt;
    const size_t rounded = (capacity + page - 1) / page * page;
    // Huge pages, where the system grants them, make the first touch of a large block far
    // cheaper than populating it 4 KiB at a time; smaller blocks are populated at once.
    const bool huge = rounded >= kHugeBlock;
    // A block filled whole takes pages kept from freed blocks first, and only its fresh rest is
    // populated or advised; one that may stay partly untouched is a fresh mapping.
    void* p = prefault ? map_recycled(rounded)
                       : ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == nullptr || p == MAP_FAILED) return std::nullopt;
    if (huge) {
      advise_huge_pages(p, rounded);
    } else if (prefault) {
#if defined(MADV_POPULATE_WRITE)
      (void)::madvise(p, rounded, MADV_POPULATE_WRITE);
#endif
    }
    b.recycled_ = prefault;
    b.data_ = static_cast<uint8_t*>(p);
    b.capacity_ = rounded;
    b.mapped_ = true;
    return b;
  }
  b.data_ = static_cast<uint8_t*>(::operator new[](capacity, std::nothrow));
  if (b.data_ == nullptr) return std::nullopt;
  b.capacity_ = capacity;
  return b;
}

void FileBlock::release_pages(const uint8_t* p, size_t n) const {
  if (!mapped_ || n == 0) return;
  const size_t page = page_size();
  const uintptr_t base = reinterpret_cast<uintptr_t>(data_);
  const uintptr_t lo = reinterpret_cast<uintptr_t>(p);
  const uintptr_t hi = lo + n;
  if (lo < base || hi > base + capacity_) return;
  if (recycled_) {
    // The pages join the recycler's, so the buffers made next (the parse's columns) take them
    // without a fault.
    unmap_recycled_part(data_, capacity_, p, n);
    return;
  }
  // Whole huge pages only in blocks that may hold them: a partial one would be split.
  const uintptr_t unit = capacity_ >= kHugeBlock ? kHugePage : page;
  const uintptr_t first = (lo + unit - 1) / unit * unit;
  const uintptr_t last = hi / unit * unit;
  if (first >= last) return;
  // Advice only: a refusal leaves the pages in place, which is merely memory not given back.
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace vexil::io
