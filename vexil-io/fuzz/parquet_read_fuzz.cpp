/// Fuzz target of the whole Parquet read of an in-memory file: footer, Arrow schema (a stored one
/// included), row groups, pages and value decoding into a frame, under the strategy, slice and row
/// index the first input byte picks, and with a predicate whose statistics check reads every
/// column's statistics (so fuzzed statistics reach the checker); the rest is the file. Nothing may crash, hang or read outside
/// the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vexil-error/macros.h"
#include "vexil-io/parquet/read/file_reader.h"

#ifdef VEXIL_FUZZ_TRACE_PC_HOOK
// g++ coverage: the linker routes every instrumented block's trace-pc call here (--wrap); a counter
// picked by the block's address is bumped, and the counters are handed to the fuzzer as features.
namespace {
uint8_t g_counters[1 << 16];
}
extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);
extern "C" __attribute__((no_sanitize_coverage)) void __wrap___sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  g_counters[(pc ^ (pc >> 16)) & 0xFFFF]++;
}
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_cov_8bit_counters_init(g_counters, g_counters + sizeof g_counters);
  return 0;
}
#endif

namespace {

// Keeps the rows whose first column is not null; its check reads every column's bounds and counts.
class FirstColumnPredicate final : public vexil::io::PushedPredicate, public vexil::io::StatsChecker {
 public:
  explicit FirstColumnPredicate(vexil::NameStr name) : name_(std::move(name)) {}
  vexil::Result<vexil::Series> evaluate(const vexil::DataFrame& frame) const override {
    VEXIL_ASSIGN_OR_RETURN(const vexil::Column* c, vexil::frame_column(frame, name_.view()));
    return vexil::wrap_column_as_series(c->materialized_series().is_not_null());
  }
  void add_live_columns(std::vector<vexil::NameStr>& names) const override { names.push_back(name_); }
  const vexil::io::StatsChecker* stats_checker() const override { return this; }
  vexil::Result<bool> may_match(const vexil::io::BatchStats& stats) const override {
    for (const vexil::io::ColumnStats& c : stats.stats) {
      (void)c.to_min_max();
      (void)vexil::io::column_stats_null_count(c);
    }
    VEXIL_ASSIGN_OR_RETURN(const vexil::io::ColumnStats* first, vexil::io::batch_stats_column(stats, name_.view()));
    const std::optional<uint64_t> nulls = vexil::io::column_stats_null_count(*first);
    return !(nulls && stats.num_rows && *nulls == *stats.num_rows);
  }

 private:
  vexil::NameStr name_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vexil::io::ParquetParallelMode;
  if (size == 0) return 0;
  // A byte of its own, so that mutating the options never breaks the file's magic.
  const uint8_t pick = data[0];
  static constexpr ParquetParallelMode kModes[] = {ParquetParallelMode::None, ParquetParallelMode::Columns,
                                                   ParquetParallelMode::RowGroups, ParquetParallelMode::Auto};
  vexil::io::ParquetFileReader reader(
      vexil::SharedBytes::from_vector(std::vector<uint8_t>(data + 1, data + size)));
  reader.set_parallel(kModes[pick & 3]);
  if (pick & 4) reader.set_slice({pick >> 4, 7});
  if (pick & 8) reader.set_row_index(vexil::io::ParquetRowIndex{"index", 3});
  if (pick & 0x30) {
    auto schema = reader.file_schema();
    if (schema && (*schema)->len() > 0) {
      reader.set_predicate(std::make_shared<FirstColumnPredicate>((*schema)->begin()->first));
      if (pick & 0x40) reader.set_parallel(ParquetParallelMode::Prefiltered);
    }
  }
  auto frame = reader.read_to_frame();
  if (frame) {
    volatile size_t sink = frame->height() + frame->width();
    (void)sink;
  }
  return 0;
}
