/// Writing a 1e6-row frame (Int64, Float64, Utf8View) as an Arrow IPC file through the batched
/// frame writer, uncompressed and with body compression, next to a plain write of as many bytes;
/// and reading such files back into a frame. Throughput is counted over the size of the
/// uncompressed file in every case.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <random>
#include <string>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/series.h"
#include "vexil-io/ipc/batched_writer.h"
#include "vexil-io/ipc/file_reader.h"

namespace vexil::io {
namespace {

constexpr size_t kRows = 1'000'000;

const DataFrame& frame() {
  static const DataFrame f = [] {
    std::mt19937_64 rng(42);
    arrow::Vec<int64_t> ints = arrow::Vec<int64_t>::with_capacity(kRows);
    arrow::Vec<double> floats = arrow::Vec<double>::with_capacity(kRows);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    std::vector<std::optional<std::string>> owned(kRows);
    for (size_t i = 0; i < kRows; ++i) {
      ints.push_back(int64_t(rng() % 100000));
      floats.push_back(d(rng));
      // Half short (inline) values, half longer than twelve bytes.
      owned[i] = i % 2 ? "v" + std::to_string(rng() % 1000) : "a longer value number " + std::to_string(rng() % 1000);
    }
    std::vector<std::optional<std::string_view>> views(owned.begin(), owned.end());
    auto out = frame_new({Column(wrap_column_as_series(Int64Column::from_vec(NameStr("i"), std::move(ints)))),
                          Column(wrap_column_as_series(Float64Column::from_vec(NameStr("f"), std::move(floats)))),
                          Column(wrap_column_as_series(StringColumn::from_options(NameStr("s"), views)))});
    return std::move(*out);
  }();
  return f;
}

std::string temp_path() { return "/tmp/vexil_ipc_bench_" + std::to_string(::getpid()) + ".arrow"; }

size_t write_file(arrow::ipc::IpcCompression codec) {
  const std::string path = temp_path();
  auto file = create_file(path);
  IpcWriterSettings settings{std::move(*file), nullptr, kNewestCompatLevel, codec};
  auto w = ipc_batched_writer_new(std::move(settings), *frame().schema());
  if (!w || !ipc_write_frame(*w, frame()) || !w->finish()) std::abort();
  auto size = open_file(path)->size();
  return size_t(*size);
}

size_t uncompressed_size() {
  static const size_t n = write_file(arrow::ipc::IpcCompression::None);
  return n;
}

void BM_IpcWriteFrame(benchmark::State& state) {
  const auto codec = static_cast<arrow::ipc::IpcCompression>(state.range(0));
  size_t written = 0;
  for (auto _ : state) written = write_file(codec);
  state.SetBytesProcessed(int64_t(state.iterations() * uncompressed_size()));
  state.counters["file_MB"] = double(written) / 1e6;
  ::unlink(temp_path().c_str());
}
BENCHMARK(BM_IpcWriteFrame)->ArgName("codec")->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IpcReadFrame(benchmark::State& state) {
  const auto codec = static_cast<arrow::ipc::IpcCompression>(state.range(0));
  const size_t file_size = write_file(codec);
  for (auto _ : state) {
    IpcReader r;
    r.file = std::move(*open_file(temp_path()));
    auto f = ipc_reader_finish(std::move(r));
    if (!f || f->height() != kRows) std::abort();
    benchmark::DoNotOptimize(f->height());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * uncompressed_size()));
  state.counters["file_MB"] = double(file_size) / 1e6;
  ::unlink(temp_path().c_str());
}
BENCHMARK(BM_IpcReadFrame)->ArgName("codec")->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A plain write of as many bytes as the uncompressed file, in one call.
void BM_PlainWriteSameBytes(benchmark::State& state) {
  const std::vector<uint8_t> bytes(uncompressed_size(), 7);
  const std::string path = temp_path();
  for (auto _ : state) {
    auto file = create_file(path);
    if (!file || !file->write_all(bytes) || !file->close_checked()) std::abort();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
  ::unlink(path.c_str());
}
BENCHMARK(BM_PlainWriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexil::io

BENCHMARK_MAIN();
