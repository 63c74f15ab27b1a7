// Gathers by chunk-row ids over many chunks against the same gather over one chunk, and the in-place growth
// of a numeric column by many small extends against appending the same rows to an empty column.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <random>
#include <string>
#include <vector>

#include "vexil-core/series/ops/gather_chunk_ids.h"
#include "vexil-core/series/series.h"

namespace {

using namespace vexil;

constexpr size_t kRows = 1'000'000;
constexpr size_t kIds = 1'000'000;

// A column of kRows rows in `chunks` chunks of their own (view chunks with their own buffer lists).
Series column(bool text, size_t chunks) {
  std::optional<Series> out;
  const size_t per = kRows / chunks;
  for (size_t c = 0; c < chunks; ++c) {
    Series part = [&] {
      if (text) {
        std::vector<std::string> values(per);
        std::vector<std::optional<std::string_view>> views;
        for (size_t i = 0; i < per; ++i) {
          // Two in three values past the inline limit.
          values[i] = i % 3 == 0 ? fmt::format("{}", c * per + i) : fmt::format("value number {:08}", c * per + i);
          views.emplace_back(values[i]);
        }
        return wrap_column_as_series(StringColumn::from_options(NameStr("t"), views));
      }
      std::vector<std::optional<int64_t>> values;
      for (size_t i = 0; i < per; ++i) values.emplace_back(int64_t(c * per + i));
      return wrap_column_as_series(Int64Column::from_options(NameStr("i"), values));
    }();
    if (!out) {
      out = std::move(part);
    } else if (!series_append(*out, part)) {
      std::abort();
    }
  }
  return *out;
}

std::vector<ChunkRowId> random_ids(const Series& s) {
  std::mt19937_64 rng(3);
  std::vector<ChunkRowId> ids(kIds);
  const size_t chunks = s.n_chunks();
  const size_t per = s.len() / chunks;
  for (ChunkRowId& id : ids) id = make_chunk_row_id(uint32_t(rng() % chunks), uint32_t(rng() % per));
  return ids;
}

// Arguments: text (0/1), chunks.
void BM_GatherByChunkRowIds(benchmark::State& state) {
  const Series s = column(state.range(0) != 0, size_t(state.range(1)));
  const std::vector<ChunkRowId> ids = random_ids(s);
  for (auto _ : state) {
    Series out = gather_by_chunk_ids(s, ids, Sortedness::Not);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kIds));
}
BENCHMARK(BM_GatherByChunkRowIds)
    ->Args({0, 1})
    ->Args({0, 100})
    ->Args({1, 1})
    ->Args({1, 100})
    ->Unit(benchmark::kMillisecond);

std::vector<Series> pieces() {
  std::vector<Series> out;
  for (size_t p = 0; p < 1000; ++p) {
    std::vector<std::optional<int64_t>> values;
    for (size_t i = 0; i < 1000; ++i) values.emplace_back(int64_t(p * 1000 + i));
    out.push_back(wrap_column_as_series(Int64Column::from_options(NameStr("i"), values)));
  }
  return out;
}

// 1000 extends of 1e3 rows: onto a column of 1e6 rows (range 1) or onto an empty one (range 0).
void BM_ExtendInt64(benchmark::State& state) {
  const std::vector<Series> parts = pieces();
  const bool onto_large = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A column held alone, as a freshly built one is.
    Series s = wrap_column_as_series(Int64Column::from_options(
        NameStr("i"), std::vector<std::optional<int64_t>>(onto_large ? kRows : 0, std::optional<int64_t>(1))));
    state.ResumeTiming();
    for (const Series& p : parts) {
      if (!series_extend(s, p)) std::abort();
    }
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ExtendInt64)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
