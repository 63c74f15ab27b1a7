/// Benchmarks of building 1e7-value view arrays: single pushes, the bulk push, and the view growable.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/growable/binview.h"

namespace {

using namespace vexil::arrow;

// Times three ways of producing a string view array of kValues values: pushing them singly,
// handing over bytes and offsets in bulk, and appending ranges of existing arrays to a growable.
// All three draw on one shared Corpus, a byte string with offsets, which is built before any timed
// loop starts. The growable benchmark first turns the corpus into an array and cuts it into parts,
// so only the joining is timed.
constexpr size_t kValues = 10'000'000;

// Values of 4 to 27 bytes back to back, roughly half of them inline.
struct Corpus {
  std::string bytes;
  std::vector<uint32_t> offsets{0};
  Corpus() {
    uint64_t state = 42;
    for (size_t i = 0; i < kValues; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // The top five state bits give 0 to 31, and the remainder by 24 maps 24 to 31 onto 0 to 7
      // again. Lengths 4 to 11 are thus twice as likely as 12 to 27, and 17 of the 32 cases fit
      // the 12 bytes a view can hold inline.
      const size_t len = 4 + (state >> 59) % 24;
      bytes.append(len, static_cast<char>('a' + i % 26));
      offsets.push_back(static_cast<uint32_t>(bytes.size()));
    }
  }
};

const Corpus& corpus() {
  // Built on the first call and then shared, so the cost of generating 1e7 values is paid once per
  // process.
  static const Corpus c;
  return c;
}

void BM_PushValue(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    Utf8ViewBuilder b = Utf8ViewBuilder::with_capacity(kValues);
    for (size_t i = 0; i < kValues; ++i) {
      b.push_value(std::string_view(c.bytes).substr(c.offsets[i], c.offsets[i + 1] - c.offsets[i]));
    }
    Utf8ViewArray a = std::move(b).finish();
    benchmark::DoNotOptimize(a.total_buffer_bytes());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_PushValue)->Unit(benchmark::kMillisecond);

void BM_ExtendFromOffsets(benchmark::State& state) {
  const Corpus& c = corpus();
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
  for (auto _ : state) {
    Utf8ViewBuilder b = Utf8ViewBuilder::with_capacity(kValues);
    b.extend_from_offsets<uint32_t>(bytes, c.offsets);
    Utf8ViewArray a = std::move(b).finish();
    benchmark::DoNotOptimize(a.total_buffer_bytes());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_ExtendFromOffsets)->Unit(benchmark::kMillisecond);

// Concatenating 100 slices of one array (same buffers: Views only) and 2 unrelated arrays (copy).
void BM_GrowableModes(benchmark::State& state) {
  const Corpus& c = corpus();
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
  Utf8ViewBuilder b = Utf8ViewBuilder::with_capacity(kValues);
  b.extend_from_offsets<uint32_t>(bytes, c.offsets);
  Utf8ViewArray whole = std::move(b).finish();
  std::vector<Utf8ViewArray> parts;
  const bool copy_mode = state.range(0) == 1;
  const size_t n_parts = copy_mode ? 2 : 100;
  for (size_t p = 0; p < n_parts; ++p) {
    // In copy mode each part is compacted separately, so the two parts do not share buffers;
    // otherwise each part is a copy of whole that refers to the same ones.
    Utf8ViewArray part = copy_mode ? view_array_compact(whole) : whole;
    // Parts are adjacent and of equal size: with 100 parts, part 3 covers rows 300,000 to 399,999.
    // Both part counts divide kValues evenly, so the joined output has exactly kValues rows.
    part.slice(p * (kValues / n_parts), kValues / n_parts);
    parts.push_back(std::move(part));
  }
  std::vector<const Array*> sources;
  // Addresses are taken only once parts is complete, since a later push_back could move its
  // elements.
  for (const auto& p : parts) sources.push_back(&p);
  for (auto _ : state) {
    ViewGrowable<TextKind> g(sources, false, kValues);
    for (size_t p = 0; p < parts.size(); ++p) g.append_range(p, 0, parts[p].len());
    Utf8ViewArray out = g.finish();
    benchmark::DoNotOptimize(out.total_value_bytes());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_GrowableModes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
