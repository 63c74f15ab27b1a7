/// Row-index bounds check and parallel scatter.
#include "vexil-utils/index.h"

#include <algorithm>

#include "vexil-error/panic.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

ErrString msg_indices_out_of_bounds() { return err_string_from("indices are out of bounds"); }

Status check_indices_in_bounds(std::span<const RowIdx> indices, RowIdx length) {
  // Without this early return an empty list checked against length 0 would fail, since max starts
  // at 0.
  if (indices.empty()) return ok();
  RowIdx max = 0;
  for (RowIdx i : indices) max = std::max(max, i);
  if (max >= length) return EngineError(ErrorKind::OutOfBounds, msg_indices_out_of_bounds());
  return ok();
}

void place_at_positions(std::span<const std::pair<RowIdx, RowIdx>> pairs, std::vector<RowIdx>& out) {
  size_t n = pairs.size();
  out.clear();
  out.resize(n);
  if (n == 0) return;
  WorkerPool& pool = worker_pool();
  size_t threads = pool.thread_count();
  // A chunk holds at least as many pairs as there are threads, which limits the tasks for small
  // inputs. With n = 10 and 4 threads, chunk is max(2, 4) = 4 and chunks is 13 / 4 = 3, covering
  // 0-4, 4-8 and 8-10.
  size_t chunk = std::max(n / threads, threads);
  size_t chunks = (n + chunk - 1) / chunk;
  RowIdx* dst = out.data();
  pool.install([&] {
    pool.parallel_for_each(chunks, [&](size_t c) {
      size_t lo = c * chunk, hi = std::min(n, lo + chunk);
      for (size_t i = lo; i < hi; ++i) {
        auto [value, pos] = pairs[i];
        VEXIL_ASSERT(pos < n, "position out of range in place_at_positions");
        // Tasks write without a lock, which relies on distinct positions; a duplicate would be a
        // data race.
        dst[pos] = value;
      }
    });
  });
}

}  // namespace vexil
