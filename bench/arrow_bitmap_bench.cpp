/// Micro-benchmarks of the bitmap hot paths: unset-bit counting and the AND of two bitmaps.
#include <benchmark/benchmark.h>

#include <random>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/ops.h"

namespace vexil::arrow {
namespace {

// Times counting the unset bits of a bitmap, the AND of two bitmaps, and pushing bits one at a
// time into a builder. The first two take reproducible random input from random_bitmap, which
// appends 64 bits per step and cuts the last word short: 65,539 bits are 1,024 full words and then
// 3 bits. Their arguments are a length in bits and a bit offset, so that starts inside a byte are
// measured beside aligned ones.
Bitmap random_bitmap(uint64_t bits, uint32_t seed) {
  std::mt19937_64 rng(seed);
  BitmapBuilder b = BitmapBuilder::with_capacity(bits);
  for (uint64_t i = 0; i < bits; i += 64) b.extend_from_word(rng(), static_cast<uint32_t>(std::min<uint64_t>(64, bits - i)));
  return std::move(b).freeze();
}

void BM_CountUnsetBits(benchmark::State& state) {
  const uint64_t bits = static_cast<uint64_t>(state.range(0));
  const uint64_t offset = static_cast<uint64_t>(state.range(1));
  // The bitmap is built offset bits longer than needed, so the slice still holds exactly bits bits
  // after the skipped ones.
  Bitmap b = random_bitmap(bits + offset, 1).sliced(offset, bits);
  for (auto _ : state) benchmark::DoNotOptimize(count_unset_bits(b.storage_bytes(), b.offset(), b.len()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bits / 8));
}
BENCHMARK(BM_CountUnsetBits)->Args({1 << 16, 0})->Args({1 << 16, 3})->Args({1 << 24, 0})->Args({1 << 24, 5})->Args({1 << 28, 0});

void BM_BitmapAnd(benchmark::State& state) {
  const uint64_t bits = static_cast<uint64_t>(state.range(0));
  const uint64_t offset = static_cast<uint64_t>(state.range(1));
  Bitmap a = random_bitmap(bits, 2);
  // Only b is shifted: with offset 3 the bits that pair up sit at different positions within their
  // bytes.
  Bitmap b = random_bitmap(bits + offset, 3).sliced(offset, bits);
  for (auto _ : state) benchmark::DoNotOptimize(bitmap_and(a, b));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * bits / 8));
}
BENCHMARK(BM_BitmapAnd)->Args({1 << 16, 0})->Args({1 << 16, 3})->Args({1 << 24, 0})->Args({1 << 24, 5});

void BM_BuilderPush(benchmark::State& state) {
  const uint64_t bits = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    BitmapBuilder b = BitmapBuilder::with_capacity(bits);
    // The top bit of the product gives an irregular but repeatable pattern, starting 0, 1, 0, 1
    // for i = 0 to 3. The capacity requested above equals the number of unchecked pushes, so
    // change both together.
    for (uint64_t i = 0; i < bits; ++i) b.push_unchecked((i * 0x9E3779B97F4A7C15ULL) >> 63);
    benchmark::DoNotOptimize(std::move(b).freeze());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * bits));
}
BENCHMARK(BM_BuilderPush)->Arg(1 << 20);

}  // namespace
}  // namespace vexil::arrow

BENCHMARK_MAIN();
