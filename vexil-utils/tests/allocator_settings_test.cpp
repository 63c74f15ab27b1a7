/// Tests of the C allocator's settings around engine work and of its trim: what a free at the top
/// of the heap leaves, and the pages of freed blocks inside it. They run on the main thread, whose
/// blocks come from the main heap.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vexil-utils/sys.h"

namespace vexil {
namespace {

// Under AddressSanitizer the C allocator is the sanitizer's, which these settings do not reach.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)

const size_t kPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
// Blocks far below the allocator's mapping threshold, so they come from the heap.
constexpr size_t kBlock = size_t{32} << 10;
constexpr size_t kBlocks = 128;  // 4 MiB

// Allocates the blocks one after another and writes them, so their pages are resident.
std::vector<void*> written_blocks() {
  std::vector<void*> blocks;
  blocks.reserve(kBlocks);
  for (size_t i = 0; i < kBlocks; ++i) {
    void* p = std::malloc(kBlock);
    if (p == nullptr) break;
    std::memset(p, 0x5a, kBlock);
    blocks.push_back(p);
  }
  return blocks;
}

// Resident pages among the whole pages of [p, p + n).
size_t resident_pages(const void* p, size_t n) {
  const uintptr_t lo = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + n) & ~(kPage - 1);
  if (hi <= lo) return 0;
  std::vector<unsigned char> in((hi - lo) / kPage);
  if (::mincore(reinterpret_cast<void*>(lo), hi - lo, in.data()) != 0) return 0;
  size_t count = 0;
  for (unsigned char c : in) count += c & 1;
  return count;
}

TEST(AllocatorSettingsTest, FreedTopOfTheHeapStaysDuringWorkAndGoesBetweenCalls) {
  struct Case {
    const char* name;
    void (*settings)();
    bool top_kept;
  };
  const Case cases[] = {
      {"during work", [] { allocator_settings_for_work(); }, true},
      {"between calls", [] { allocator_settings_between_work(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.settings();
    // The blocks extend the heap's top; freed last to first they join it again.
    std::vector<void*> blocks = written_blocks();
    ASSERT_EQ(blocks.size(), kBlocks);
    for (size_t i = blocks.size(); i-- > 0;) std::free(blocks[i]);
    // keepcost: the free top of the main heap.
    const size_t top = mallinfo2().keepcost;
    if (c.top_kept) {
      EXPECT_GE(top, kBlocks * kBlock / 2);
    } else {
      EXPECT_LT(top, size_t{2} << 20);
    }
  }
  allocator_settings_for_work();
}

TEST(AllocatorSettingsTest, TrimReturnsThePagesOfFreedBlocksInsideTheHeap) {
  allocator_settings_for_work();
  std::vector<void*> blocks = written_blocks();
  ASSERT_EQ(blocks.size(), kBlocks);
  // A live block after them keeps their space inside the heap when they are freed.
  void* pin = std::malloc(kBlock);
  ASSERT_NE(pin, nullptr);
  std::memset(pin, 1, kBlock);
  // The middle blocks, freed, merge into one free range; its neighbours stay live.
  const size_t from = 1;
  const size_t to = kBlocks - 1;
  for (size_t i = from; i < to; ++i) std::free(blocks[i]);
  const auto* hole = static_cast<const uint8_t*>(blocks[from]);
  const size_t hole_bytes = (to - from) * kBlock;
  const size_t pages = hole_bytes / kPage;
  ASSERT_GT(resident_pages(hole, hole_bytes), pages / 2);
  trim_allocator();
  EXPECT_LT(resident_pages(hole, hole_bytes), pages / 16);
  // The live blocks keep their bytes.
  EXPECT_EQ(static_cast<const uint8_t*>(blocks[0])[kBlock - 1], 0x5a);
  EXPECT_EQ(static_cast<const uint8_t*>(blocks[to])[0], 0x5a);
  std::free(blocks[0]);
  std::free(blocks[to]);
  std::free(pin);
}

#endif

}  // namespace
}  // namespace vexil
