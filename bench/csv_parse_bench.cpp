/// Throughput of the CSV line parser (MB/s) on a generated file of integer, float, string (some
/// quoted with separators), boolean and null fields, on one thread.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "vexil-io/csv/read/chunks.h"
#include "vexil-io/csv/read/parser.h"
#include "vexil-io/tests/support/vector_field_buffer.h"

namespace {

using vexil::io::testing::VectorFieldBuffer;
using Kind = VectorFieldBuffer::Kind;

const std::string& csv_text() {
  static const std::string text = [] {
    std::mt19937_64 rng(42);
    std::string t;
    t.reserve(100u << 20);
    for (int i = 0; i < 2'000'000; ++i) {
      t += std::to_string(static_cast<int64_t>(rng() % 2000000) - 1000000);
      t += ',';
      t += std::to_string(static_cast<double>(rng() % 1000000) / 1000.0);
      t += ',';
      if (rng() % 5 == 0) {
        t += "\"name, with \"\"sep\"\" ";
        t += std::to_string(i);
        t += '"';
      } else {
        t += "name_";
        t += std::to_string(i % 977);
      }
      t += ',';
      t += (rng() & 1) ? "true" : "false";
      t += ',';
      if (rng() % 3 != 0) t += std::to_string(rng() % 100);  // else an empty (null) field
      t += '\n';
    }
    return t;
  }();
  return text;
}

void BM_ParseCsvLines(benchmark::State& state) {
  const std::string& text = csv_text();
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const vexil::io::CsvParseOptions opts;
  std::vector<uint64_t> projection{0, 1, 2, 3, 4};
  std::vector<std::string_view> names{"i", "f", "s", "b", "n"};
  for (auto _ : state) {
    std::vector<VectorFieldBuffer> buffers{VectorFieldBuffer(Kind::Int64),
                                           VectorFieldBuffer(Kind::Float64),
                                           VectorFieldBuffer(Kind::String),
                                           VectorFieldBuffer(Kind::Boolean),
                                           VectorFieldBuffer(Kind::Int64)};
    size_t read = 0;
    while (read < bytes.size()) {
      auto r = vexil::io::parse_csv_lines<VectorFieldBuffer>(bytes.subspan(read), opts, read,
                                                             false, nullptr, projection, buffers,
                                                             UINT32_MAX, names);
      if (!r || *r == 0) {
        state.SkipWithError("parse failed");
        break;
      }
      read += *r;
    }
    benchmark::DoNotOptimize(buffers.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseCsvLines)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The quote-aware chunk scan that precedes parallel parsing.
void BM_ChunkScan(benchmark::State& state) {
  const std::string& text = csv_text();
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (auto _ : state) {
    size_t n = 0;
    vexil::io::split_csv_chunks(bytes, vexil::io::initial_chunk_bytes(bytes.size(), 8), '"', '\n',
                                [&](const vexil::io::CsvChunk&) { return ++n, true; });
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ChunkScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
