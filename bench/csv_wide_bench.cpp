/// The per-column cost of a CSV read: files of many columns (a header alone, or a few rows) read
/// through the reader's road (file bytes, setup with inference, chunked parse, frame), reported per
/// column as time, heap held by the result and peak resident growth of one read.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "vexil-error/macros.h"
#include "vexil-io/csv/read/read_frame.h"
#include "vexil-io/csv/read/read_impl.h"
#include "vexil-io/utils/scan_source.h"
#include "vexil-io/utils/shared_bytes.h"

namespace {

// Writes (once per shape) a file of `cols` columns named c0, c1, ... and `rows` rows of small
// integers, and returns its path.
std::string wide_file(int64_t cols, int64_t rows) {
  const std::string path = "/tmp/vexil_wide_bench_" + std::to_string(getpid()) + "_" +
                           std::to_string(cols) + "x" + std::to_string(rows) + ".csv";
  std::ifstream probe(path);
  if (probe.good()) return path;
  std::string text;
  for (int64_t c = 0; c < cols; ++c) text += (c ? ",c" : "c") + std::to_string(c);
  text += '\n';
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      if (c) text += ',';
      text += std::to_string((r * 31 + c) % 1000);
    }
    text += '\n';
  }
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Resident and peak resident bytes of the process (/proc/self/status).
size_t status_bytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::char_traits<char>::length(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0) return std::stoull(line.substr(n + 1)) * 1024;
  }
  return 0;
}

size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

vexil::Result<vexil::DataFrame> read_file(const std::string& path) {
  vexil::io::CsvReadOptions options;
  options = std::move(options).with_null_values(
      vexil::io::CsvNullValues{vexil::io::CsvNullValues::AllColumns{{"NA", ""}}});
  VEXIL_ASSIGN_OR_RETURN(vexil::io::SharedBytes bytes, vexil::io::read_path_bytes(path));
  VEXIL_ASSIGN_OR_RETURN(vexil::io::PreparedCsvReader reader,
                         vexil::io::csv_reader_setup(std::move(bytes), options));
  VEXIL_ASSIGN_OR_RETURN(vexil::io::CsvReadChunks chunks,
                         vexil::io::read_csv_parallel_chunks(std::move(reader)));
  return vexil::io::csv_chunks_to_frame(std::move(chunks));
}

// Args: columns, rows.
void BM_ReadWideCsv(benchmark::State& state) {
  const int64_t cols = state.range(0);
  const std::string path = wide_file(cols, state.range(1));
  // One read outside the timing: the heap its frame holds and the peak resident growth while it
  // runs ("5" resets the peak to the current resident size).
  {
    std::ofstream("/proc/self/clear_refs") << "5";
    const size_t rss = status_bytes("VmRSS:");
    const size_t heap = heap_in_use();
    auto frame = read_file(path);
    if (!frame) {
      state.SkipWithError(frame.error().display().c_str());
      return;
    }
    state.counters["heap_B_per_col"] =
        static_cast<double>(heap_in_use() - heap) / static_cast<double>(cols);
    state.counters["peak_rss_B_per_col"] =
        static_cast<double>(status_bytes("VmHWM:") - rss) / static_cast<double>(cols);
  }
  for (auto _ : state) {
    auto frame = read_file(path);
    if (!frame) {
      state.SkipWithError(frame.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(frame->width());
  }
  state.counters["time_per_col"] = benchmark::Counter(
      static_cast<double>(cols), benchmark::Counter::kIsIterationInvariantRate |
                                     benchmark::Counter::kInvert);
  std::remove(path.c_str());
}
BENCHMARK(BM_ReadWideCsv)
    ->Args({100000, 0})
    ->Args({10000, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
