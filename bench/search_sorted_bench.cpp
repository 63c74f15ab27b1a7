// Insertion points of 1e6 needles into a sorted Int64 column of 1e7 rows, in
// one chunk and in eight, beside std::lower_bound over one vector.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "vexil-core/chunked_array/ops/search_sorted.h"

namespace vexil {
namespace {

constexpr size_t kRows = 10'000'000;
constexpr size_t kNeedles = 1'000'000;

const std::vector<int64_t> &sorted_values() {
  static const std::vector<int64_t> v = [] {
    std::vector<int64_t> out(kRows);
    // Multiples of 3 from 0 to 29,999,997: ascending, without duplicates, and with gaps for
    // needles to fall into.
    for (size_t i = 0; i < kRows; ++i) out[i] = int64_t(i) * 3;
    return out;
  }();
  return v;
}

const std::vector<int64_t> &needle_values() {
  static const std::vector<int64_t> v = [] {
    std::mt19937_64 rng(7);
    std::vector<int64_t> out(kNeedles);
    // Needles come in random order from 0 to 29,999,999, and about a third are present in the
    // column. Needle 6 belongs at index 2 and needle 7 at index 3; 29,999,998 belongs at
    // 10,000,000, one past the last row.
    for (int64_t &x : out) x = int64_t(rng() % (kRows * 3));
    return out;
  }();
  return v;
}

Int64Column column_in_chunks(size_t chunks) {
  const std::vector<int64_t> &v = sorted_values();
  Int64Column out;
  const size_t step = kRows / chunks;
  for (size_t c = 0; c < chunks; ++c) {
    // The last chunk takes the remainder of the division. Eight chunks get 1,250,000 rows each,
    // whereas three would get 3,333,333, 3,333,333 and 3,333,334. The chunk count must not be 0.
    const size_t end = c + 1 == chunks ? kRows : (c + 1) * step;
    arrow::Vec<int64_t> part;
    part.reserve(end - c * step);
    for (size_t i = c * step; i < end; ++i) part.push_back(v[i]);
    Int64Column piece = Int64Column::from_vec("c", std::move(part));
    // The first piece replaces the default-built column instead of being appended to it, so that
    // column cannot add a chunk of its own.
    if (c == 0) {
      out = std::move(piece);
    } else {
      (void)out.append(piece);
    }
  }
  return out;
}

void BM_SearchSortedInt64(benchmark::State &state) {
  const Int64Column column = column_in_chunks(size_t(state.range(0)));
  arrow::Vec<int64_t> n;
  for (int64_t x : needle_values()) n.push_back(x);
  const Int64Column needles = Int64Column::from_vec("n", std::move(n));
  for (auto _ : state) {
    // The left side returns the first position whose value is not below the needle, the same
    // answer as std::lower_bound below.
    std::vector<RowIdx> out = chunked_search_sorted(column, needles, SearchSide::Left, false);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kNeedles));
}
BENCHMARK(BM_SearchSortedInt64)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_StdLowerBoundInt64(benchmark::State &state) {
  const std::vector<int64_t> &v = sorted_values();
  const std::vector<int64_t> &needles = needle_values();
  for (auto _ : state) {
    // Allocated inside the timed loop because the column search also returns a new vector on each
    // pass.
    std::vector<RowIdx> out;
    out.reserve(needles.size());
    for (int64_t x : needles)
      out.push_back(RowIdx(std::lower_bound(v.begin(), v.end(), x) - v.begin()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kNeedles));
}
BENCHMARK(BM_StdLowerBoundInt64)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexil

BENCHMARK_MAIN();
