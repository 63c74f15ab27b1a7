/// The memory gauge: a cheap, mostly cached reading of the memory this process may still take, for
/// sinks that decide at run time whether to go out of core.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace vexil::pipe {

/// Returns true when VEXIL_FORCE_OOC is set to valid UTF-8 (any value, the empty text included).
bool force_ooc_enabled();

/// Copies share one reading; any thread.
class MemoryGauge {
 public:
  using Query = uint64_t (*)();
  /// Measures once; refreshes at every (`thread_count` x 64)-th read, at every read with
  /// VEXIL_FORCE_OOC. `query` stands in for the system in tests.
  explicit MemoryGauge(size_t thread_count, Query query = nullptr);

  /// The cached reading, refreshed at the gauge's rhythm, and also once the owner has declared
  /// (`add_used`) more than a 32nd of the start's available memory since the last refresh, so fast
  /// growth is seen before the rhythm comes round.
  uint64_t available_bytes();
  /// A fresh reading; the next `available_bytes` measures again.
  uint64_t available_bytes_now();
  /// Available memory now (one read) relative to the start, in whole MiB: now / (start + 1).
  double free_ratio();
  /// As `free_ratio`, with `bytes` more taken from what is available now.
  double free_ratio_after(uint64_t bytes);
  /// Adds `bytes` to the declared use; returns the total before.
  uint64_t add_used(uint64_t bytes) { return cells_->used.fetch_add(bytes); }
  uint64_t available_at_start() const { return available_at_start_; }
  uint64_t refresh_every() const { return refresh_every_; }

 private:
  struct Cells {
    std::atomic<uint64_t> available{0};
    std::atomic<uint64_t> used{0};
    std::atomic<uint64_t> reads{1};
    std::atomic<uint64_t> used_at_refresh{0};
  };
  void refresh();
  uint64_t measure() const;

  std::shared_ptr<Cells> cells_;
  Query query_;
  uint64_t thread_count_;
  uint64_t available_at_start_;
  uint64_t refresh_every_;
};

/// Spill threshold of the free ratio: 1.0 with VEXIL_FORCE_OOC, else 0.3.
double spill_threshold();

/// The pressure check of an out-of-core sink: answers true once the free ratio falls strictly
/// below the threshold; after the owner starts spilling it answers false without reading.
class PressureCheck {
 public:
  explicit PressureCheck(size_t thread_count, MemoryGauge::Query query = nullptr)
      : gauge_(thread_count, query), threshold_(spill_threshold()) {}
  bool check_pressure() { return check_pressure_ahead(0); }
  /// As `check_pressure`, counting `expected_growth` bytes the owner will take before its next
  /// check as taken already: a sink whose forks each add a chunk's groups between readings must
  /// start spilling while the dumps still have room.
  bool check_pressure_ahead(uint64_t expected_growth) {
    if (spilling_) return false;
    const double ratio = gauge_.free_ratio_after(expected_growth);
    ++checks_;
    return ratio < threshold_;
  }
  void set_spilling() { spilling_ = true; }
  bool spilling() const { return spilling_; }
  uint16_t checks() const { return checks_; }
  double threshold() const { return threshold_; }
  MemoryGauge& gauge() { return gauge_; }

 private:
  MemoryGauge gauge_;
  double threshold_;
  uint16_t checks_ = 0;
  bool spilling_ = false;
};

}  // namespace vexil::pipe
