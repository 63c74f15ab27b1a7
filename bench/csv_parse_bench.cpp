/// Throughput of the CSV line parser (MB/s) on a generated file of integer, float, string (some
/// quoted with separators), boolean and null fields, on one thread.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "vexil-io/csv/read/chunks.h"
#include "vexil-io/csv/read/parser.h"
#include "vexil-io/csv/read/read_impl.h"
#include "vexil-testing/io/vector_field_buffer.h"
#include "vexil-utils/worker_pool.h"

namespace {

using vexil::io::testing::VectorFieldBuffer;
using Kind = VectorFieldBuffer::Kind;

// Generates one CSV text of 2,000,000 rows on first use, keeps it for the life of the process, and
// measures three kinds of work over it. One benchmark drives the line parser directly into field
// buffers, one runs setup and the chunked read together, and one only splits the text into chunks.
// The text has no header line, so the full read puts one in front of its own copy. The fixed seed
// gives the same bytes on every run, and each rate is the input size over the time taken.
const std::string& csv_text() {
  static const std::string text = [] {
    std::mt19937_64 rng(42);
    std::string t;
    // Reserves 104,857,600 bytes up front to spare repeated regrowth; it is a starting capacity,
    // not a limit.
    t.reserve(100u << 20);
    for (int i = 0; i < 2'000'000; ++i) {
      // The cast to a signed type must come before the subtraction, since an unsigned remainder
      // below 1,000,000 would wrap. Values run from -1,000,000 to 999,999.
      t += std::to_string(static_cast<int64_t>(rng() % 2000000) - 1000000);
      t += ',';
      t += std::to_string(static_cast<double>(rng() % 1000000) / 1000.0);
      t += ',';
      if (rng() % 5 == 0) {
        // The field holds a separator and doubled quotes, so the parser has to honour quoting. For
        // i = 5 the unescaped value is: name, with "sep" 5.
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
  // Projection, names and buffers go together by position: column 0 is "i" and fills the first
  // Int64 buffer, column 4 is "n" and fills the last.
  std::vector<uint64_t> projection{0, 1, 2, 3, 4};
  std::vector<std::string_view> names{"i", "f", "s", "b", "n"};
  for (auto _ : state) {
    // Fresh buffers in each iteration keep rows from piling up across iterations; creating and
    // growing them is part of the measured time.
    std::vector<VectorFieldBuffer> buffers{VectorFieldBuffer(Kind::Int64),
                                           VectorFieldBuffer(Kind::Float64),
                                           VectorFieldBuffer(Kind::String),
                                           VectorFieldBuffer(Kind::Boolean),
                                           VectorFieldBuffer(Kind::Int64)};
    size_t read = 0;
    // A call returns how many bytes it consumed, and the next one starts at that point, so the
    // loop works however far a single call gets.
    while (read < bytes.size()) {
      auto r = vexil::io::parse_csv_lines<VectorFieldBuffer>(bytes.subspan(read), opts, read,
                                                             false, nullptr, projection, buffers,
                                                             UINT32_MAX, names);
      // Zero consumed bytes counts as failure, because `read` would not advance and the loop would
      // never end.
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

// The whole read into typed buffers and arrays: setup (inference), chunking, parse, finish.
void BM_ReadCsv(benchmark::State& state) {
  const std::string& text = csv_text();
  std::string with_header = "i,f,s,b,n\n" + text;
  // The input borrows the bytes of with_header, so that string must stay alive and unchanged until
  // the last iteration is done.
  auto input = vexil::io::SharedBytes::borrowed(
      {reinterpret_cast<const uint8_t*>(with_header.data()), with_header.size()});
  vexil::io::CsvReadOptions opts;
  // An argument of 0 stands for the pool's own thread count; other arguments are taken as the
  // number of threads.
  opts.n_threads = state.range(0) == 0 ? vexil::worker_pool().thread_count()
                                       : static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    auto prepared = vexil::io::csv_reader_setup(input, opts);
    if (!prepared) {
      state.SkipWithError("setup failed");
      break;
    }
    // The read consumes the prepared reader, so setup has to run again in every iteration and is
    // timed with it.
    auto r = vexil::io::read_csv_parallel_chunks(std::move(*prepared));
    // The expected height is the number of generated rows without the header, so a read that loses
    // or adds rows is not reported as a result.
    if (!r || r->height != 2'000'000) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(r->chunks.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(with_header.size()));
}
// 1 thread, 8 threads, then all threads of the pool (0).
BENCHMARK(BM_ReadCsv)->Arg(1)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The quote-aware chunk scan that precedes parallel parsing.
void BM_ChunkScan(benchmark::State& state) {
  const std::string& text = csv_text();
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (auto _ : state) {
    size_t n = 0;
    // The callback counts the chunk, then the comma operator makes true its return value. No
    // fields are parsed here.
    vexil::io::split_csv_chunks(bytes, vexil::io::initial_chunk_bytes(bytes.size(), 8), ',', '"',
                                '\n', [&](const vexil::io::CsvChunk&) { return ++n, true; });
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ChunkScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
