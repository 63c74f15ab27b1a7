/// Micro-benchmarks of the Parquet byte level: bit unpacking per width, hybrid RLE decoding, the
/// delta binary packed encoder, and zstd and Snappy page decompression.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vexil-parquet/parquet/compression/codec.h"
#include "vexil-parquet/parquet/encoding/bitpacked/kernels.h"
#include "vexil-parquet/parquet/encoding/delta_bitpacked/encoder.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/reader.h"
#include "vexil-parquet/parquet/encoding/uleb128.h"

namespace vexil::parquet {
namespace {

// Measures Parquet decoding and encoding kernels on inputs generated from fixed seeds, so that
// runs are comparable. The unpackers read plain random bytes, since any bit pattern is a valid
// packed block, while the hybrid and page benchmarks first produce their input with the library's
// own encoders and compressors. Inputs are prepared before the timed loops, which reuse one output
// buffer.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// Unpacks 1 Mi values of 32-bit words at the width given.
void BM_Unpack32(benchmark::State& state) {
  const size_t width = size_t(state.range(0));
  // 2^15 blocks of 32 values make 2^20 values.
  constexpr size_t kBlocks = 1 << 15;
  // A block of 32 values takes 32 * width / 8 = width * 4 bytes, so width 5 needs 20. The 8 extra
  // bytes leave slack after the last block.
  const auto packed = random_bytes(kBlocks * width * 4 + 8, 1);
  std::vector<uint32_t> out(kBlocks * 32);
  for (auto _ : state) {
    for (size_t b = 0; b < kBlocks; ++b) {
      // The subspan runs to the end of the buffer rather than to the end of the block; the width
      // tells the kernel how much belongs to it.
      unpack32_to(std::span<const uint8_t>(packed).subspan(b * width * 4), out.data() + b * 32,
                  width);
    }
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the writes to `out` as observed, so it cannot drop the unpacking.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kBlocks * 32));
}
BENCHMARK(BM_Unpack32)->DenseRange(1, 32);

void BM_Unpack64(benchmark::State& state) {
  const size_t width = size_t(state.range(0));
  constexpr size_t kBlocks = 1 << 14;
  // Blocks hold 64 values here and take width * 8 bytes, 168 at width 21.
  const auto packed = random_bytes(kBlocks * width * 8 + 8, 2);
  std::vector<uint64_t> out(kBlocks * 64);
  for (auto _ : state) {
    for (size_t b = 0; b < kBlocks; ++b) {
      unpack64_to(std::span<const uint8_t>(packed).subspan(b * width * 8), out.data() + b * 64,
                  width);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kBlocks * 64));
}
BENCHMARK(BM_Unpack64)->Arg(1)->Arg(7)->Arg(16)->Arg(21)->Arg(32)->Arg(48)->Arg(63)->Arg(64);

void BM_Unpack16(benchmark::State& state) {
  const size_t width = size_t(state.range(0));
  constexpr size_t kBlocks = 1 << 16;
  // Blocks hold 16 values here and take width * 2 bytes, 6 at width 3.
  const auto packed = random_bytes(kBlocks * width * 2 + 8, 3);
  std::vector<uint16_t> out(kBlocks * 16);
  for (auto _ : state) {
    for (size_t b = 0; b < kBlocks; ++b) {
      unpack16_to(std::span<const uint8_t>(packed).subspan(b * width * 2), out.data() + b * 16,
                  width);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kBlocks * 16));
}
BENCHMARK(BM_Unpack16)->Arg(1)->Arg(2)->Arg(3)->Arg(8)->Arg(16);

// A hybrid stream of 1 Mi values: bit-packed runs of 64 values with repeated runs of 20 to 200
// in between (`rle_share` percent of the values), as dictionary indices of `width` bits look.
std::vector<uint8_t> hybrid_stream(size_t n, size_t width, int rle_share, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> out;
  uint8_t buf[10];
  size_t done = 0;
  // The shift is done in 64 bits, so width 32 is valid too; width 4 gives 15.
  const uint64_t mask = (uint64_t(1) << width) - 1;
  // Whole runs are emitted, so the stream may pass n by up to 198 values. The reader is given the
  // wanted count separately.
  while (done < n) {
    // The draw is made per run. At 50, half of the runs repeat, and as these average about 110
    // values against 64, they hold about 63 percent of the values.
    if (int(rng() % 100) < rle_share) {
      const size_t len = 20 + rng() % 180;
      // A clear low bit in the header marks a repeated run. Length 100 becomes 200, which takes
      // two ULEB128 bytes, C8 01.
      out.insert(out.end(), buf, buf + uleb128_encode(len << 1, buf));
      const uint32_t v = uint32_t(rng() & mask);
      // The repeated value is stored once, little-endian, in the fewest whole bytes that hold
      // `width` bits: 2 for width 12, 3 for width 20.
      for (size_t i = 0; i < (width + 7) / 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
      done += len;
    } else {
      // A set low bit marks a bit-packed run, and the rest counts groups of 8 values: 8 groups are
      // 64 values, header 17.
      out.insert(out.end(), buf, buf + uleb128_encode((8 << 1) | 1, buf));
      uint32_t vals[32], tmp[32] = {};
      // The packer takes 32 values at a time, so two blocks of width * 4 bytes fill the run.
      for (size_t half = 0; half < 2; ++half) {
        for (auto& v : vals) v = uint32_t(rng() & mask);
        std::vector<uint8_t> packed(width * 4);
        pack_block_u32(vals, packed, width);
        out.insert(out.end(), packed.begin(), packed.end());
        (void)tmp;
      }
      done += 64;
    }
  }
  return out;
}

void BM_HybridRleGather(benchmark::State& state) {
  const size_t width = size_t(state.range(0));
  const int rle_share = int(state.range(1));
  constexpr size_t kValues = 1 << 20;
  const auto bytes = hybrid_stream(kValues, width, rle_share, 4);
  std::vector<uint32_t> out(kValues);
  for (auto _ : state) {
    // A new reader per iteration starts again at the first run; its setup is part of the time.
    auto reader = HybridRleReader::try_new(bytes, width, kValues).value();
    auto r = reader.gather(out);
    benchmark::DoNotOptimize(r.has_value());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kValues));
}
BENCHMARK(BM_HybridRleGather)
    ->Args({1, 50})
    ->Args({4, 0})
    ->Args({8, 0})
    ->Args({8, 50})
    ->Args({12, 10})
    ->Args({20, 0});

// A 1 MiB page of plain 64-bit integers that grow slowly (compresses about 3 to 4 times).
std::vector<uint8_t> page_payload() {
  std::mt19937_64 rng(5);
  std::vector<uint8_t> page(1 << 20);
  uint64_t v = 1000000;
  for (size_t i = 0; i + 8 <= page.size(); i += 8) {
    // Steps of 0 to 63 keep the values below 2^24, so the upper five bytes of each integer are
    // zero and compress well.
    v += rng() % 64;
    std::memcpy(page.data() + i, &v, 8);
  }
  return page;
}

void BM_PageDecompress(benchmark::State& state) {
  const auto codec = PageCodec(state.range(0));
  const auto page = page_payload();
  std::vector<uint8_t> stored;
  (void)compress_page_bytes(PageCompression(codec), page, stored);
  // Decompression into a fixed span gets its output size from this buffer, so it must match the
  // uncompressed page.
  std::vector<uint8_t> out(page.size());
  for (auto _ : state) {
    auto r = decompress_page_bytes(codec, stored, out);
    benchmark::DoNotOptimize(r.has_value());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * page.size()));
  state.SetLabel(std::string(page_codec_name(codec)) + ", ratio " +
                 std::to_string(double(page.size()) / double(stored.size())).substr(0, 4));
}
BENCHMARK(BM_PageDecompress)->Arg(int(PageCodec::Zstd))->Arg(int(PageCodec::Snappy));

// The same through the reader's growing buffer (the path page expansion takes).
void BM_PageDecompressGrowing(benchmark::State& state) {
  const auto codec = PageCodec(state.range(0));
  const auto page = page_payload();
  std::vector<uint8_t> stored;
  (void)compress_page_bytes(PageCompression(codec), page, stored);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    // clear() keeps the capacity, so iterations after the first can reuse the storage.
    out.clear();
    auto r = decompress_page_bytes_to(codec, stored, page.size(), out);
    benchmark::DoNotOptimize(r.has_value());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * page.size()));
}
BENCHMARK(BM_PageDecompressGrowing)->Arg(int(PageCodec::Zstd))->Arg(int(PageCodec::Snappy));

// Encodes 1 Mi Int64 values as DELTA_BINARY_PACKED: sorted (small deltas, narrow miniblocks; arg
// 0) or random (every miniblock 64 bits wide; arg 1).
void BM_DeltaEncodeInt64(benchmark::State& state) {
  constexpr size_t kN = 1 << 20;
  std::mt19937_64 rng(7);
  std::vector<int64_t> values(kN);
  int64_t x = 0;
  // Sorted deltas are 0 to 15 and fit in 4 bits; the random branch spans the whole int64 range.
  for (int64_t& v : values) v = state.range(0) == 0 ? (x += int64_t(rng() % 16)) : int64_t(rng());
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    delta_bitpacked_encode(std::span<const int64_t>(values), out, 1);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kN));
  state.SetBytesProcessed(int64_t(state.iterations() * kN * sizeof(int64_t)));
}
BENCHMARK(BM_DeltaEncodeInt64)->Arg(0)->Arg(1);

}  // namespace
}  // namespace vexil::parquet
BENCHMARK_MAIN();
