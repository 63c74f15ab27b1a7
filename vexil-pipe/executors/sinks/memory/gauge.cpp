/// The memory gauge's rhythm of refreshes and its free ratio.
#include "vexil-pipe/executors/sinks/memory/gauge.h"

#include <algorithm>

#include "vexil-error/env.h"
#include "vexil-utils/sys.h"

namespace vexil::pipe {

// Tells a sink what share of the memory available at the start is still available, for comparison
// with spill_threshold. free_ratio_after reads through available_bytes, which mostly answers from
// atomics shared by all copies of the gauge. The environment switch shortens the refresh rhythm
// and raises the threshold.
bool force_ooc_enabled() { return env_text("VEXIL_FORCE_OOC").has_value(); }

double spill_threshold() { return force_ooc_enabled() ? 1.0 : 0.3; }

MemoryGauge::MemoryGauge(size_t thread_count, Query query)
    : cells_(std::make_shared<Cells>()),
      query_(query),
      thread_count_(thread_count == 0 ? 1 : thread_count),
      available_at_start_(0),
      refresh_every_(force_ooc_enabled() ? 1 : 64) {
  available_at_start_ = measure();
  cells_->available.store(available_at_start_);
}

uint64_t MemoryGauge::measure() const { return query_ != nullptr ? query_() : available_memory(); }

void MemoryGauge::refresh() {
  cells_->used_at_refresh.store(cells_->used.load());
  cells_->available.store(measure());
}

uint64_t MemoryGauge::available_bytes() {
  const uint64_t r = cells_->reads.fetch_add(1);
  const uint64_t grown = cells_->used.load() - std::min(cells_->used.load(), cells_->used_at_refresh.load());
  // With 8 threads and a rhythm of 64, every 512th read measures. The 1 MiB floor keeps small
  // declarations from forcing a measurement when little memory was available at the start.
  if (r % (thread_count_ * refresh_every_) == 0 || grown > std::max<uint64_t>(available_at_start_ / 32, 1 << 20)) {
    refresh();
  }
  return cells_->available.load();
}

uint64_t MemoryGauge::available_bytes_now() {
  refresh();
  cells_->reads.store(0);
  return cells_->available.load();
}

double MemoryGauge::free_ratio() { return free_ratio_after(0); }

double MemoryGauge::free_ratio_after(uint64_t bytes) {
  const uint64_t start_mib = available_at_start_ >> 20;
  const uint64_t now = available_bytes();
  const uint64_t now_mib = (now - std::min(now, bytes)) >> 20;
  // The added 1 avoids dividing by zero and keeps an unchanged reading below 1.0: 1000 MiB gives
  // 1000/1001.
  return double(now_mib) / double(start_mib + 1);
}

}  // namespace vexil::pipe
