/// Vec blocks on both sides of the mapping threshold: growth, shrinking, hand-over between types and threads.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <thread>

#include "vexil-arrow/buffer/buffer.h"
#include "vexil-arrow/buffer/storage.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-arrow/vec/vec_alloc.h"

namespace vexil::arrow {
namespace {

constexpr size_t kT = kVecMapThreshold;

bool is_mapped(const void* data) { return vec_block_mapped_bytes(data) != 0; }

bool aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % kVecAlignment == 0; }

// Element i of the test patterns: distinct per position so a lost or shifted byte shows.
uint64_t pattern(size_t i) { return i * 0x9E3779B97F4A7C15ULL + 1; }

void expect_pattern(const Vec<uint64_t>& v, size_t n) {
  ASSERT_GE(v.size(), n);
  for (size_t i = 0; i < n; ++i) {
    if (v[i] != pattern(i)) {
      ADD_FAILURE() << "element " << i << " lost";
      return;
    }
  }
}

TEST(VecAlloc, BlocksAroundTheThresholdAreWritableAndFreeable) {
  struct Case {
    size_t bytes;
    bool mapped;
  };
  const Case cases[] = {{1, false}, {kT - 64, false}, {kT - 1, false}, {kT, true}, {kT + 1, true},
                        {kT + 4096 - 64, true}, {kT + 4096 - 63, true}, {3 * kT + 17, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Vec<uint8_t> v = Vec<uint8_t>::with_capacity(c.bytes);
    ASSERT_NE(v.data(), nullptr);
    EXPECT_TRUE(aligned(v.data()));
    EXPECT_EQ(v.capacity(), c.bytes);
    EXPECT_EQ(is_mapped(v.data()), c.mapped);
    if (c.mapped) {
      // Header and data fit in the mapping, which is whole pages and not much larger than needed.
      const size_t len = vec_block_mapped_bytes(v.data());
      EXPECT_GE(len, c.bytes + kVecHeaderBytes);
      EXPECT_LT(len, c.bytes + kVecHeaderBytes + 65536);
      EXPECT_EQ(len % 4096, 0u);
    }
    // Every byte, the last one included, is ours to write.
    v.extend_constant(c.bytes, 0xAB);
    EXPECT_EQ(v[0], 0xAB);
    EXPECT_EQ(v[c.bytes - 1], 0xAB);
  }
}

TEST(VecAlloc, GrowthAcrossTheThresholdKeepsValues) {
  // Element by element from empty to 4 thresholds: heap doublings, the hop into a mapping, then remaps.
  Vec<uint64_t> v;
  bool saw_heap = false;
  bool saw_mapped = false;
  const size_t n = 4 * kT / sizeof(uint64_t) + 3;
  for (size_t i = 0; i < n; ++i) {
    v.push_back(pattern(i));
    (is_mapped(v.data()) ? saw_mapped : saw_heap) = true;
  }
  EXPECT_TRUE(saw_heap);
  EXPECT_TRUE(saw_mapped);
  EXPECT_TRUE(aligned(v.data()));
  expect_pattern(v, n);

  // One large reserve from a small heap block, and a reserve on a mapped block far beyond it.
  Vec<uint64_t> w{pattern(0), pattern(1), pattern(2)};
  ASSERT_FALSE(is_mapped(w.data()));
  w.reserve_exact(kT);
  EXPECT_TRUE(is_mapped(w.data()));
  expect_pattern(w, 3);
  for (size_t i = 3; i < kT / 8; ++i) w.push_back(pattern(i));
  w.reserve_exact(16 * kT);
  EXPECT_GE(w.capacity(), 16 * kT + kT / 8);
  expect_pattern(w, kT / 8);
  w.resize(w.capacity());
  EXPECT_EQ(w.back(), 0u);
  expect_pattern(w, kT / 8);

  // Copies of a mapped vector are independent blocks.
  Vec<uint64_t> copy = v;
  EXPECT_NE(copy.data(), v.data());
  copy[0] = 7;
  EXPECT_EQ(v[0], pattern(0));
  expect_pattern(copy = v, n);
}

TEST(VecAlloc, ShrinkToFitAcrossTheThreshold) {
  struct Case {
    size_t keep;  // elements left before shrinking
    bool mapped_after;
  };
  const size_t cap = 3 * kT / sizeof(uint64_t);
  const Case cases[] = {{cap, true}, {cap - 1, true}, {2 * kT / 8, true}, {kT / 8, true},
                        {kT / 8 - 1, false}, {5, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    Vec<uint64_t> v = Vec<uint64_t>::with_capacity(cap);
    for (size_t i = 0; i < cap; ++i) v.push_back_unchecked(pattern(i));
    ASSERT_TRUE(is_mapped(v.data()));
    v.truncate(c.keep);
    v.shrink_to_fit();
    EXPECT_EQ(v.capacity(), c.keep);
    EXPECT_EQ(v.size(), c.keep);
    if (c.keep == 0) {
      EXPECT_EQ(v.data(), nullptr);
      continue;
    }
    EXPECT_EQ(is_mapped(v.data()), c.mapped_after);
    EXPECT_TRUE(aligned(v.data()));
    expect_pattern(v, c.keep);
    if (c.mapped_after) {
      EXPECT_LT(vec_block_mapped_bytes(v.data()), c.keep * 8 + kVecHeaderBytes + 4096);
    }
    // A shrunk block still grows.
    v.push_back(1);
    expect_pattern(v, c.keep);
  }
}

TEST(VecAlloc, ReleaseAndAdoptAcrossTypesAndStorages) {
  for (size_t words : {size_t{100}, kT / 8 + 100}) {
    SCOPED_TRACE(words);
    // A word block re-typed as bytes (how bit builders hand their words to bitmaps), then freed as bytes.
    Vec<uint64_t> w;
    for (size_t i = 0; i < words; ++i) w.push_back(pattern(i));
    RawVec<uint64_t> raw = w.release();
    Vec<uint8_t> bytes = Vec<uint8_t>::adopt({reinterpret_cast<uint8_t*>(raw.data), raw.len * 8, raw.capacity * 8});
    uint64_t first = 0;
    std::memcpy(&first, bytes.data(), 8);
    EXPECT_EQ(first, pattern(0));
    // The adopted block grows as bytes, from whichever allocator made it.
    bytes.extend_constant(kT, 1);
    EXPECT_EQ(bytes.back(), 1);
    std::memcpy(&first, bytes.data(), 8);
    EXPECT_EQ(first, pattern(0));

    // Into a shared buffer and back, then dropped by the storage.
    const uint8_t* p = bytes.data();
    Buffer<uint8_t> buf(std::move(bytes));
    EXPECT_EQ(buf.data(), p);
    std::optional<Vec<uint8_t>> back = buf.into_vec();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->data(), p);
    back->shrink_to_fit();
    Buffer<uint8_t> again(std::move(*back));
    Buffer<uint8_t> slice = again.sliced(8, 8);
    again = Buffer<uint8_t>();
    uint64_t second = 0;
    std::memcpy(&second, slice.data(), 8);
    EXPECT_EQ(second, pattern(1));
  }
}

TEST(VecAlloc, BlocksMadeOnOneThreadAreFreedOnAnother) {
  // Made on a worker, freed on this thread, as column buffers are after a parallel read; and the reverse.
  for (size_t n : {size_t{1000}, 2 * kT / 8}) {
    SCOPED_TRACE(n);
    Vec<uint64_t> made;
    std::thread worker([&] {
      for (size_t i = 0; i < n; ++i) made.push_back(pattern(i));
    });
    worker.join();
    expect_pattern(made, n);
    Buffer<uint64_t> shared(std::move(made));
    std::thread dropper([b = std::move(shared), n]() mutable {
      EXPECT_EQ(b[n - 1], pattern(n - 1));
      b = Buffer<uint64_t>();
    });
    dropper.join();
    Vec<uint64_t> here;
    for (size_t i = 0; i < n; ++i) here.push_back(pattern(i));
    std::thread freer([v = std::move(here)]() mutable { v = Vec<uint64_t>(); });
    freer.join();
  }
}

TEST(VecAlloc, GrowthOfASplitMappingFallsBackToACopy) {
  // Advice on part of a block splits its mapping, which the kernel then refuses to remap.
  const size_t n = 4 * kT / 8;
  Vec<uint64_t> v = Vec<uint64_t>::with_capacity(n);
  for (size_t i = 0; i < n; ++i) v.push_back_unchecked(pattern(i));
  auto middle = (reinterpret_cast<uintptr_t>(v.data()) + kT) & ~uintptr_t{4095};
  if (::madvise(reinterpret_cast<void*>(middle), 4096, MADV_NOHUGEPAGE) != 0) GTEST_SKIP();
  v.reserve_exact(8 * n);
  EXPECT_TRUE(is_mapped(v.data()));
  expect_pattern(v, n);
  v.push_back(5);
  EXPECT_EQ(v.back(), 5u);
}

TEST(VecAlloc, ExhaustionThrowsAndKeepsTheBlock) {
  // More than any address space offers: both allocators refuse with bad_alloc.
  EXPECT_THROW((void)vec_block_allocate(SIZE_MAX / 2), std::bad_alloc);
  EXPECT_THROW((void)vec_block_allocate(SIZE_MAX - 10), std::bad_alloc);
  Vec<uint64_t> v = Vec<uint64_t>::with_capacity(kT / 8);
  for (size_t i = 0; i < kT / 8; ++i) v.push_back_unchecked(pattern(i));
  const uint64_t* p = v.data();
  EXPECT_THROW(v.reserve_exact(SIZE_MAX / 64), std::bad_alloc);
  EXPECT_EQ(v.data(), p);
  EXPECT_EQ(v.capacity(), kT / 8);
  expect_pattern(v, kT / 8);
}

}  // namespace
}  // namespace vexil::arrow
