/// The arena version counter and the stops of invalid arena access.
#include "vexil-plan/utils/arena.h"

#include <atomic>

namespace vexil::plan {

namespace {
std::atomic<uint32_t> g_arena_version{0};
}  // namespace

uint32_t next_arena_version() { return g_arena_version.fetch_add(1, std::memory_order_seq_cst); }

namespace detail {
void arena_missing_node() { panic("called `Option::unwrap()` on a `None` value"); }
void arena_index_out_of_bounds(size_t len, uint64_t idx) {
  panic(fmt::format("index out of bounds: the len is {} but the index is {}", len, idx));
}
void arena_not_distinct() { panic("Duplicate index or out-of-bounds index"); }
}  // namespace detail

}  // namespace vexil::plan
