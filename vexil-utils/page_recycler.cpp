/// The page recycler: freed mappings kept as regions, moved into new mappings with mremap.
#include "vexil-utils/page_recycler.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "vexil-utils/sys.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

namespace {

size_t page_size() {
  static const size_t page = [] {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<size_t>(p) : size_t{4096};
  }();
  return page;
}

size_t round_to_pages(size_t bytes) {
  const size_t page = page_size();
  return bytes > SIZE_MAX - page ? 0 : (bytes + page - 1) & ~(page - 1);
}

// A page range inside one system mapping (the system moves pages only within one).
struct Region {
  uintptr_t addr;
  size_t len;
};

// A mapping made of several such ranges, or one that gave some of its pages back: where each range
// it holds lies from the mapping's start.
struct Piece {
  size_t offset;
  size_t len;
};

// Region lookups for a fitting kept region stop after this many, newest first.
constexpr size_t kFitScan = 32;

// Freed ranges below this size go back to the system at once: moving many small ones into a large
// mapping costs the system more (one mapping change each) than clearing fresh pages would.
constexpr size_t kKeepFromBytes = size_t{256} << 10;

// Fresh mappings from this size on start on a huge-page boundary, so that huge pages can back
// them whole.
constexpr size_t kAlignFromBytes = size_t{4} << 20;
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

struct Recycler {
  std::mutex mu;
  std::vector<Region> kept;  // newest last
  size_t kept_bytes = 0;
  // Mappings assembled from several regions or with pages given back, by start; a mapping absent
  // here is one region, whole.
  std::unordered_map<uintptr_t, std::vector<Piece>> assembled;
};

// Never destroyed: threads may free buffers while the process exits.
Recycler& recycler() {
  static Recycler* r = [] {
    auto* made = new Recycler;
    // A forked child starts with the lock free even when another thread of the parent held it.
    ::pthread_atfork([] { recycler().mu.lock(); }, [] { recycler().mu.unlock(); },
                     [] { new (&recycler().mu) std::mutex(); });
    return made;
  }();
  return *r;
}

void* map_fresh(size_t len) {
  const size_t extra = len >= kAlignFromBytes ? kHugePage : 0;
  void* p =
      ::mmap(nullptr, len + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (extra == 0) return p;
  const uintptr_t raw = reinterpret_cast<uintptr_t>(p);
  const uintptr_t base = (raw + kHugePage - 1) & ~(kHugePage - 1);
  if (base > raw) ::munmap(p, base - raw);
  if (raw + extra > base) {
    ::munmap(reinterpret_cast<void*>(base + len), raw + extra - base);
  }
  return reinterpret_cast<void*>(base);
}

// The most bytes kept: `kRecycledKeepBytes`, or a 16th of a data or address-space limit, since
// kept pages count against such a limit as much as live ones do.
size_t keep_bound() {
  static const size_t bound = [] {
    size_t b = kRecycledKeepBytes;
    for (int resource : {RLIMIT_DATA, RLIMIT_AS}) {
      rlimit lim{};
      if (::getrlimit(resource, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
        b = std::min<size_t>(b, size_t(lim.rlim_cur) / 16);
      }
    }
    return b;
  }();
  return bound;
}

// Moves [from, from + len) (inside one system mapping) to `to`, replacing what is there.
bool move_pages(uintptr_t from, size_t len, uintptr_t to) {
  void* r = ::mremap(reinterpret_cast<void*>(from), len, len, MREMAP_MAYMOVE | MREMAP_FIXED,
                     reinterpret_cast<void*>(to));
  return r != MAP_FAILED;
}

// Keeps `region` for reuse, or hands it back when the kept total would pass the bound. Called
// with the lock held.
void keep_locked(Recycler& r, Region region) {
  if (region.len >= kKeepFromBytes && r.kept_bytes + region.len <= keep_bound()) {
    try {
      r.kept.push_back(region);
      r.kept_bytes += region.len;
      return;
    } catch (const std::bad_alloc&) {
      // No room to remember it: it goes back to the system below.
    }
  }
  ::munmap(reinterpret_cast<void*>(region.addr), region.len);
}

// Fills [dest + from, dest + len) with kept pages, newest first, as far as they reach; returns the
// pieces filled. Called with the lock held.
void fill_from_kept(Recycler& r, uintptr_t dest, size_t from, size_t len,
                    std::vector<Piece>& pieces) {
  size_t off = from;
  while (off < len && !r.kept.empty()) {
    Region& k = r.kept.back();
    const size_t take = std::min(k.len, len - off);
    const uintptr_t src = k.addr;
    if (take == k.len) {
      r.kept.pop_back();
    } else {
      k.addr += take;
      k.len -= take;
    }
    r.kept_bytes -= take;
    if (!move_pages(src, take, dest + off)) {
      // The system refused the move: those pages go back, the place keeps fresh ones.
      ::munmap(reinterpret_cast<void*>(src), take);
      continue;
    }
    pieces.push_back({off, take});
    off += take;
  }
}

// Records `pieces` (plus the fresh rest of [0, len)) for the mapping at `base`; a mapping of one
// region needs no record. Called with the lock held; false when the record could not be made.
bool record_pieces(Recycler& r, uintptr_t base, size_t len, std::vector<Piece> pieces) {
  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
  // The parts no piece covers are what is left of the fresh mapping, one range each.
  std::vector<Piece> all;
  size_t at = 0;
  for (const Piece& p : pieces) {
    if (p.offset > at) all.push_back({at, p.offset - at});
    all.push_back(p);
    at = p.offset + p.len;
  }
  if (at < len) all.push_back({at, len - at});
  if (all.size() <= 1) return true;
  try {
    r.assembled[base] = std::move(all);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Hands every kept region back to the system. Called with the lock held.
void release_all_locked(Recycler& r) {
  for (const Region& k : r.kept) ::munmap(reinterpret_cast<void*>(k.addr), k.len);
  r.kept.clear();
  r.kept_bytes = 0;
}

// The ranges of the mapping at `base`, removed from the records. Called with the lock held.
std::vector<Piece> take_pieces(Recycler& r, uintptr_t base, size_t len) {
  auto it = r.assembled.find(base);
  if (it == r.assembled.end()) return {{0, len}};
  std::vector<Piece> pieces = std::move(it->second);
  r.assembled.erase(it);
  return pieces;
}

}  // namespace

void* map_recycled(size_t bytes) noexcept {
  const size_t len = round_to_pages(std::max<size_t>(bytes, 1));
  if (len == 0) return nullptr;
  Recycler& r = recycler();
  std::lock_guard<std::mutex> lock(r.mu);
  // 1. A kept region long enough: its first pages, as they lie.
  const size_t scan = std::min(r.kept.size(), kFitScan);
  for (size_t i = 0; i < scan; ++i) {
    Region& k = r.kept[r.kept.size() - 1 - i];
    if (k.len < len) continue;
    const uintptr_t out = k.addr;
    if (k.len == len) {
      r.kept.erase(r.kept.end() - 1 - static_cast<ptrdiff_t>(i));
    } else {
      k.addr += len;
      k.len -= len;
    }
    r.kept_bytes -= len;
    return reinterpret_cast<void*>(out);
  }
  // 2. A fresh mapping, with kept pages moved into its first part. Refused under a memory limit,
  // the kept pages go back to the system first: they are what stands between the limit and it.
  void* fresh = map_fresh(len);
  if (fresh == nullptr && !r.kept.empty()) {
    release_all_locked(r);
    fresh = map_fresh(len);
  }
  if (fresh == nullptr || r.kept.empty()) return fresh;
  const uintptr_t base = reinterpret_cast<uintptr_t>(fresh);
  std::vector<Piece> pieces;
  try {
    pieces.reserve(std::min(r.kept.size(), size_t{64}));
  } catch (const std::bad_alloc&) {
    return fresh;
  }
  fill_from_kept(r, base, 0, len, pieces);
  if (!record_pieces(r, base, len, std::move(pieces))) {
    // Without a record the mapping could not be split again when freed: hand it back whole.
    ::munmap(fresh, len);
    return map_fresh(len);
  }
  return fresh;
}

void unmap_recycled(void* data, size_t bytes) noexcept {
  if (data == nullptr) return;
  const size_t len = round_to_pages(std::max<size_t>(bytes, 1));
  const uintptr_t base = reinterpret_cast<uintptr_t>(data);
  Recycler& r = recycler();
  std::lock_guard<std::mutex> lock(r.mu);
  for (const Piece& p : take_pieces(r, base, len)) keep_locked(r, {base + p.offset, p.len});
}

void unmap_recycled_part(void* data, size_t bytes, const void* part, size_t part_bytes) noexcept {
  if (data == nullptr || part_bytes == 0) return;
  const size_t len = round_to_pages(std::max<size_t>(bytes, 1));
  const uintptr_t base = reinterpret_cast<uintptr_t>(data);
  const size_t page = page_size();
  const uintptr_t p = reinterpret_cast<uintptr_t>(part);
  // Whole pages only, inside the mapping.
  const uintptr_t lo = std::max(base, (p + page - 1) & ~(page - 1));
  const uintptr_t hi = std::min(base + len, (p + part_bytes) & ~(page - 1));
  if (lo >= hi) return;
  const size_t cut_lo = lo - base;
  const size_t cut_hi = hi - base;
  Recycler& r = recycler();
  std::lock_guard<std::mutex> lock(r.mu);
  // Every allocation comes first: a failed one leaves the mapping holding all its pages.
  std::unordered_map<uintptr_t, std::vector<Piece>>::iterator it;
  bool inserted = false;
  std::vector<Piece> rest;
  try {
    std::tie(it, inserted) = r.assembled.try_emplace(base);
    if (inserted) it->second.push_back({0, len});
    rest.reserve(it->second.size() + 1);
  } catch (const std::bad_alloc&) {
    if (inserted) r.assembled.erase(it);
    return;
  }
  for (const Piece& h : it->second) {
    const size_t a = std::max(h.offset, cut_lo);
    const size_t b = std::min(h.offset + h.len, cut_hi);
    if (a >= b) {
      rest.push_back(h);
      continue;
    }
    if (h.offset < a) rest.push_back({h.offset, a - h.offset});
    keep_locked(r, {base + a, b - a});
    if (b < h.offset + h.len) rest.push_back({b, h.offset + h.len - b});
  }
  it->second = std::move(rest);
}

void* remap_recycled(void* data, size_t old_bytes, size_t new_bytes) noexcept {
  const size_t old_len = round_to_pages(std::max<size_t>(old_bytes, 1));
  const size_t new_len = round_to_pages(std::max<size_t>(new_bytes, 1));
  if (new_len == 0) return nullptr;
  if (new_len == old_len) return data;
  const uintptr_t base = reinterpret_cast<uintptr_t>(data);
  Recycler& r = recycler();
  std::lock_guard<std::mutex> lock(r.mu);
  if (r.assembled.find(base) == r.assembled.end()) {
    // One region: the system resizes or moves it whole.
    void* moved = ::mremap(data, old_len, new_len, MREMAP_MAYMOVE);
    if (moved != MAP_FAILED) return moved;
  }
  // Several regions (or a refused resize): each kept part moves into a new mapping.
  void* fresh = map_fresh(new_len);
  if (fresh == nullptr && !r.kept.empty()) {
    release_all_locked(r);
    fresh = map_fresh(new_len);
  }
  if (fresh == nullptr) return nullptr;
  const uintptr_t dest = reinterpret_cast<uintptr_t>(fresh);
  std::vector<Piece> old_pieces = take_pieces(r, base, old_len);
  std::vector<Piece> pieces;
  for (const Piece& p : old_pieces) {
    const uintptr_t from = base + p.offset;
    const size_t keep = p.offset >= new_len ? 0 : std::min(p.len, new_len - p.offset);
    if (keep < p.len) keep_locked(r, {from + keep, p.len - keep});
    if (keep == 0) continue;
    if (move_pages(from, keep, dest + p.offset)) {
      try {
        pieces.push_back({p.offset, keep});
      } catch (const std::bad_alloc&) {
        // Unrecorded, the piece still holds its bytes; the mapping is freed whole later.
      }
    } else {
      std::memcpy(reinterpret_cast<void*>(dest + p.offset), reinterpret_cast<void*>(from), keep);
      ::munmap(reinterpret_cast<void*>(from), keep);
    }
  }
  (void)record_pieces(r, dest, new_len, std::move(pieces));
  return fresh;
}

void release_recycled_pages() noexcept {
  Recycler& r = recycler();
  std::lock_guard<std::mutex> lock(r.mu);
  release_all_locked(r);
}

namespace {

// Takes kept regions off the list, the longest kept first, until at most `keep_bytes` are kept;
// the caller hands them back to the system. Empty when the list of them cannot be made (nothing
// is taken then).
std::vector<Region> take_for_trim(size_t keep_bytes) noexcept {
  Recycler& r = recycler();
  std::lock_guard<std::mutex> lock(r.mu);
  size_t drop = 0;
  size_t bytes = r.kept_bytes;
  while (drop < r.kept.size() && bytes > keep_bytes) bytes -= r.kept[drop++].len;
  std::vector<Region> out;
  try {
    out.assign(r.kept.begin(), r.kept.begin() + static_cast<ptrdiff_t>(drop));
  } catch (const std::bad_alloc&) {
    return {};
  }
  r.kept.erase(r.kept.begin(), r.kept.begin() + static_cast<ptrdiff_t>(drop));
  r.kept_bytes = bytes;
  return out;
}

void unmap_regions(const std::vector<Region>& regions) noexcept {
  for (const Region& k : regions) ::munmap(reinterpret_cast<void*>(k.addr), k.len);
}

}  // namespace

void trim_recycled_pages(size_t keep_bytes) noexcept {
  // The system calls run outside the lock, so other threads' buffers do not wait for them.
  unmap_regions(take_for_trim(keep_bytes));
}

namespace {

// What a trim taken now leaves for the background thread to do.
struct LaterTrim {
  std::vector<Region> regions;
  bool allocator = false;
};

// Takes what a trim to `keep_bytes` takes and unmaps it on a thread of its own (on the caller's
// when none starts), then trims the C allocator when `allocator` says so.
void trim_later(size_t keep_bytes, bool allocator) noexcept {
  LaterTrim* held = nullptr;
  try {
    // The allocation comes before the regions are taken: a failed one leaves them to the trim here.
    held = new LaterTrim{take_for_trim(keep_bytes), allocator};
  } catch (const std::bad_alloc&) {
    trim_recycled_pages(keep_bytes);
    return;
  }
  if (held->regions.empty() && !allocator) {
    delete held;
    return;
  }
  auto run = [](void* arg) {
    auto* trim = static_cast<LaterTrim*>(arg);
    unmap_regions(trim->regions);
    if (trim->allocator) trim_allocator();
    delete trim;
  };
  if (!spawn_detached_thread(run, held)) run(held);
}

}  // namespace

void trim_recycled_pages_later(size_t keep_bytes) noexcept { trim_later(keep_bytes, false); }

void release_freed_memory_later(size_t keep_bytes) noexcept { trim_later(keep_bytes, true); }

size_t recycled_bytes() noexcept {
  Recycler& r = recycler();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.kept_bytes;
}

}  // namespace vexil
