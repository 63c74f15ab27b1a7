/// Encoding and zstd compression of a 1e6-row frame into Parquet row groups, one column type per
/// benchmark (throughput over the column's in-memory bytes).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "vexil-arrow/compute/aggregate/memory.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/series.h"
#include "vexil-io/parquet/write/batched_writer.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"

namespace vexil::io {
namespace {

constexpr size_t kRows = 1'000'000;

// A sink that drops the bytes: only encoding and compression are measured.
class NullSink final : public parquet::format::ByteSink {
 public:
  std::expected<void, IoError> write_all(std::span<const uint8_t>) override { return {}; }
};

Series column(int kind) {
  std::mt19937_64 rng(42);
  switch (kind) {
    case 0: {  // Int64, every value distinct: plain pages
      arrow::Vec<int64_t> v = arrow::Vec<int64_t>::with_capacity(kRows);
      for (size_t i = 0; i < kRows; ++i) v.push_back(int64_t(rng() >> 1));
      return wrap_column_as_series(Int64Column::from_vec(NameStr("c"), std::move(v)));
    }
    case 1: {  // Int64 of 1000 distinct values: dictionary
      arrow::Vec<int64_t> v = arrow::Vec<int64_t>::with_capacity(kRows);
      for (size_t i = 0; i < kRows; ++i) v.push_back(int64_t(rng() % 1000) * 7919);
      return wrap_column_as_series(Int64Column::from_vec(NameStr("c"), std::move(v)));
    }
    case 2: {  // Float64
      arrow::Vec<double> v = arrow::Vec<double>::with_capacity(kRows);
      std::uniform_real_distribution<double> d(-1e6, 1e6);
      for (size_t i = 0; i < kRows; ++i) v.push_back(d(rng));
      return wrap_column_as_series(Float64Column::from_vec(NameStr("c"), std::move(v)));
    }
    case 3: {  // Boolean with 10% nulls
      std::vector<std::optional<bool>> v(kRows);
      for (auto& x : v) {
        const uint64_t r = rng();
        if (r % 10 != 0) x = (r >> 8) & 1;
      }
      return wrap_column_as_series(BooleanColumn::from_options(NameStr("c"), v));
    }
    case 4:    // String of 100 distinct values: dictionary
    default: {  // String, mostly distinct: plain pages
      std::vector<std::optional<std::string>> owned(kRows);
      for (size_t i = 0; i < kRows; ++i) {
        owned[i] = kind == 4 ? "category-" + std::to_string(rng() % 100) : "value-" + std::to_string(rng());
      }
      std::vector<std::optional<std::string_view>> views(owned.begin(), owned.end());
      return wrap_column_as_series(StringColumn::from_options(NameStr("c"), views));
    }
  }
}

void BM_EncodeZstd(benchmark::State& state) {
  const Series s = column(int(state.range(0)));
  auto frame = DataFrame(kRows, {Column(s)});
  Schema schema;
  schema.insert(NameStr("c"), s.dtype());
  auto writer = ParquetBatchedWriter::try_new(std::make_unique<NullSink>(), schema, ParquetWriteOptions{}).value();
  uint64_t bytes = 0;
  for (const auto& chunk : s.chunks()) bytes += arrow::array_estimated_bytes(*chunk);
  for (auto _ : state) {
    auto groups = writer->encode_frame(frame);
    if (!groups) state.SkipWithError(groups.error().display().c_str());
    benchmark::DoNotOptimize(groups);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeZstd)
    ->ArgName("column")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexil::io

BENCHMARK_MAIN();
