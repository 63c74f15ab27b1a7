/// Tests of the page recycler: kept pages reused in one piece or moved together into a mapping,
/// contents kept through resizes of either kind, the bound on kept bytes, many threads, a fork.
#include "vexil-utils/page_recycler.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace vexil {
namespace {

const size_t kPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
// Freed ranges are kept from 256 KiB on: the tests count in units of that.
const size_t kUnit = size_t{256} << 10;

// Byte i of a mapping filled with `seed`.
uint8_t pattern(size_t i, uint8_t seed) { return static_cast<uint8_t>(i * 131 + seed); }

void fill(void* p, size_t n, uint8_t seed) {
  auto* b = static_cast<uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = pattern(i, seed);
}

// Returns the first offset in [from, n) whose byte is not the pattern's, or n.
size_t first_mismatch(const void* p, size_t n, uint8_t seed, size_t from = 0) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = from; i < n; ++i) {
    if (b[i] != pattern(i, seed)) return i;
  }
  return n;
}

TEST(PageRecyclerTest, FreedPagesAreKeptAndReused) {
  release_recycled_pages();
  ASSERT_EQ(recycled_bytes(), 0u);
  // Odd sizes round up to whole pages; every byte is writable. Small ones go back to the system.
  for (size_t bytes : {size_t{1}, kPage + 1, kUnit - 1, kUnit, kUnit + 1, 7 * kUnit + 3}) {
    SCOPED_TRACE(bytes);
    void* p = map_recycled(bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kPage, 0u);
    fill(p, bytes, 1);
    EXPECT_EQ(first_mismatch(p, bytes, 1), bytes);
    unmap_recycled(p, bytes);
  }
  // Each mapping took the pages freed before it, so only the largest one's are kept.
  EXPECT_EQ(recycled_bytes(), 7 * kUnit + kPage);
  // A request that one kept region covers gets part of it, as it lies.
  const size_t before = recycled_bytes();
  void* q = map_recycled(3 * kUnit);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(recycled_bytes(), before - 3 * kUnit);
  fill(q, 3 * kUnit, 2);
  unmap_recycled(q, 3 * kUnit);
  EXPECT_EQ(recycled_bytes(), before);
  release_recycled_pages();
  EXPECT_EQ(recycled_bytes(), 0u);
}

TEST(PageRecyclerTest, AssembledMappingsResizeAndFreeByTheirParts) {
  release_recycled_pages();
  // Three separate mappings freed: no one of them covers 9 pages, so a mapping of 9 pages is made
  // of all three (10 pages) and a fresh rest.
  void* a = map_recycled(3 * kUnit);
  void* b = map_recycled(5 * kUnit);
  void* c = map_recycled(2 * kUnit);
  ASSERT_TRUE(a && b && c);
  fill(a, 3 * kUnit, 3);
  fill(b, 5 * kUnit, 4);
  fill(c, 2 * kUnit, 5);
  unmap_recycled(a, 3 * kUnit);
  unmap_recycled(b, 5 * kUnit);
  unmap_recycled(c, 2 * kUnit);
  ASSERT_EQ(recycled_bytes(), 10 * kUnit);
  void* m = map_recycled(12 * kUnit);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(recycled_bytes(), 0u);
  fill(m, 12 * kUnit, 6);
  EXPECT_EQ(first_mismatch(m, 12 * kUnit, 6), 12 * kUnit);

  // Growing and shrinking keep the bytes the mapping still holds, whichever parts make it.
  struct Step {
    size_t pages;
  };
  size_t pages = 12;
  for (Step s : {Step{40}, Step{7}, Step{1}, Step{25}}) {
    SCOPED_TRACE(s.pages);
    void* r = remap_recycled(m, pages * kUnit, s.pages * kUnit);
    ASSERT_NE(r, nullptr);
    const size_t kept = std::min(pages, s.pages) * kUnit;
    EXPECT_EQ(first_mismatch(r, kept, 6), kept);
    fill(r, s.pages * kUnit, 6);
    m = r;
    pages = s.pages;
  }
  // Freed, the parts are kept separately and serve later mappings of any size.
  const size_t before = recycled_bytes();
  unmap_recycled(m, pages * kUnit);
  EXPECT_EQ(recycled_bytes(), before + pages * kUnit);
  void* n = map_recycled(30 * kUnit);
  ASSERT_NE(n, nullptr);
  fill(n, 30 * kUnit, 7);
  EXPECT_EQ(first_mismatch(n, 30 * kUnit, 7), 30 * kUnit);
  unmap_recycled(n, 30 * kUnit);
  release_recycled_pages();
}

TEST(PageRecyclerTest, PartsGivenBackAreKeptOnceAndTheRestStays) {
  release_recycled_pages();
  // A mapping of one region and one assembled from kept ones, each giving back parts of itself.
  void* one = map_recycled(8 * kUnit);
  ASSERT_NE(one, nullptr);
  void* other = map_recycled(5 * kUnit);
  ASSERT_NE(other, nullptr);
  unmap_recycled(other, 5 * kUnit);
  void* assembled = map_recycled(16 * kUnit);  // 5 kept units and 11 fresh ones
  ASSERT_NE(assembled, nullptr);
  for (void* m : {one, assembled}) {
    const size_t len = m == one ? 8 * kUnit : 16 * kUnit;
    SCOPED_TRACE(len);
    fill(m, len, 8);
    auto* b = static_cast<uint8_t*>(m);
    const size_t kept = recycled_bytes();
    // Only the whole pages of a part count; pages given twice count once.
    unmap_recycled_part(m, len, b + kUnit + kPage / 2, 2 * kUnit);  // [U + page, 3U)
    EXPECT_EQ(recycled_bytes() - kept, 2 * kUnit - kPage);
    unmap_recycled_part(m, len, b + 2 * kUnit, 3 * kUnit);  // [3U, 5U) more
    EXPECT_EQ(recycled_bytes() - kept, 4 * kUnit - kPage);
    // The pages it still holds keep their bytes.
    EXPECT_EQ(first_mismatch(b, kUnit + kPage, 8), kUnit + kPage);
    EXPECT_EQ(first_mismatch(b, len, 8, 5 * kUnit), len);
    unmap_recycled(m, len);
    EXPECT_EQ(recycled_bytes() - kept, len);
  }
  release_recycled_pages();
}

TEST(PageRecyclerTest, TrimmingDropsTheLongestKeptFirst) {
  release_recycled_pages();
  void* a = map_recycled(2 * kUnit);
  void* b = map_recycled(3 * kUnit);
  ASSERT_TRUE(a && b);
  unmap_recycled(a, 2 * kUnit);
  unmap_recycled(b, 3 * kUnit);
  trim_recycled_pages(4 * kUnit);  // the older 2 units go, the newer 3 stay
  EXPECT_EQ(recycled_bytes(), 3 * kUnit);
  void* c = map_recycled(3 * kUnit);  // the 3 kept units, as they lie
  EXPECT_EQ(c, b);
  unmap_recycled(c, 3 * kUnit);
  trim_recycled_pages(0);
  EXPECT_EQ(recycled_bytes(), 0u);
}

// Both calls that leave the unmapping to a background thread take the regions before they return.
TEST(PageRecyclerTest, TrimmingOrReleasingLaterTakesTheSameRegionsAtOnce) {
  struct Case {
    const char* name;
    void (*later)(size_t);
  };
  const Case cases[] = {
      {"trim_recycled_pages_later", [](size_t keep) { trim_recycled_pages_later(keep); }},
      {"release_freed_memory_later", [](size_t keep) { release_freed_memory_later(keep); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    release_recycled_pages();
    void* a = map_recycled(2 * kUnit);
    void* b = map_recycled(3 * kUnit);
    ASSERT_TRUE(a && b);
    unmap_recycled(a, 2 * kUnit);
    unmap_recycled(b, 3 * kUnit);
    c.later(4 * kUnit);  // the count drops before the call returns
    EXPECT_EQ(recycled_bytes(), 3 * kUnit);
    void* kept = map_recycled(3 * kUnit);
    EXPECT_EQ(kept, b);
    fill(kept, 3 * kUnit, 3);  // still a live mapping, whatever the background thread unmaps
    EXPECT_EQ(first_mismatch(kept, 3 * kUnit, 3), 3 * kUnit);
    unmap_recycled(kept, 3 * kUnit);
    // With nothing to take, the call still returns at once and keeps what is kept.
    c.later(3 * kUnit);
    EXPECT_EQ(recycled_bytes(), 3 * kUnit);
    c.later(0);
    EXPECT_EQ(recycled_bytes(), 0u);
  }
}

TEST(PageRecyclerTest, KeptBytesStayWithinTheBound) {
  release_recycled_pages();
  const size_t big = kRecycledKeepBytes / 3 + kPage;
  std::vector<void*> maps;
  for (int i = 0; i < 4; ++i) {
    void* p = map_recycled(big);
    ASSERT_NE(p, nullptr);
    static_cast<uint8_t*>(p)[0] = 1;  // touch one page only
    maps.push_back(p);
  }
  for (void* p : maps) unmap_recycled(p, big);
  EXPECT_LE(recycled_bytes(), kRecycledKeepBytes);
  EXPECT_GE(recycled_bytes(), 2 * big);
  release_recycled_pages();
}

TEST(PageRecyclerTest, ThreadsKeepTheirOwnBytes) {
  release_recycled_pages();
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      std::mt19937 rng(static_cast<uint32_t>(t) + 17);
      for (int i = 0; i < 60; ++i) {
        const size_t bytes = (1 + rng() % 24) * kPage * (1 + rng() % 24) - rng() % 100;
        const uint8_t seed = static_cast<uint8_t>(rng());
        void* p = map_recycled(bytes);
        if (p == nullptr) {
          ++failures[t];
          continue;
        }
        fill(p, bytes, seed);
        if (rng() % 2 == 0) {
          const size_t grown = bytes + (rng() % 8) * kPage;
          void* q = remap_recycled(p, bytes, grown);
          if (q == nullptr || first_mismatch(q, bytes, seed) != bytes) ++failures[t];
          if (q != nullptr) {
            p = q;
            fill(p, grown, seed);
            unmap_recycled(p, grown);
          }
          continue;
        }
        std::this_thread::yield();
        if (first_mismatch(p, bytes, seed) != bytes) ++failures[t];
        unmap_recycled(p, bytes);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  release_recycled_pages();
}

TEST(PageRecyclerTest, WorksInAForkedChild) {
  void* p = map_recycled(4 * kUnit);
  ASSERT_NE(p, nullptr);
  unmap_recycled(p, 4 * kUnit);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    void* q = map_recycled(6 * kUnit);
    if (q == nullptr) ::_exit(1);
    fill(q, 6 * kUnit, 9);
    const bool ok = first_mismatch(q, 6 * kUnit, 9) == 6 * kUnit;
    unmap_recycled(q, 6 * kUnit);
    ::_exit(ok ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  release_recycled_pages();
}

}  // namespace
}  // namespace vexil
