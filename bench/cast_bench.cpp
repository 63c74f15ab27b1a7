// Casts between text and numbers and from offset text to views over 1e7 values, on one thread; beside
// them the floor of the view conversion, a loop that only writes each value's 16-byte View. The peer's
// times come from bench/cast_duckdb.cjs on the same values.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/fmt/number_text.h"
#include "vexil-compute/cast/cast.h"

namespace {

using namespace vexil;
constexpr size_t kRows = 10'000'000;

// Value i: ((i * 7919) mod 1000003) / 1000, as cast_duckdb.cjs makes them.
double value(size_t i) { return static_cast<double>((i * 7919) % 1000003) / 1000.0; }

const arrow::PrimitiveArray<double>& doubles() {
  static const auto a = [] {
    arrow::Vec<double> v = arrow::Vec<double>::with_capacity(kRows);
    for (size_t i = 0; i < kRows; ++i) v.push_back(value(i));
    return arrow::PrimitiveArray<double>::from_vec(std::move(v));
  }();
  return a;
}

const arrow::Utf8ViewArray& double_texts() {
  static const auto a = [] {
    arrow::Utf8ViewBuilder b = arrow::Utf8ViewBuilder::with_capacity(kRows);
    std::string s;
    for (size_t i = 0; i < kRows; ++i) {
      s.clear();
      write_f64_text(s, value(i));
      b.push_value(std::string_view(s));
    }
    return std::move(b).finish();
  }();
  return a;
}

// Texts of 5 to 20 bytes, a third of them longer than 12.
const arrow::Utf8Array<int32_t>& offset_texts() {
  static const auto a = [] {
    arrow::BinaryArrayBuilder<int32_t, arrow::TextKind> b =
        arrow::BinaryArrayBuilder<int32_t, arrow::TextKind>::with_capacity(kRows, kRows * 12);
    std::string s;
    for (size_t i = 0; i < kRows; ++i) {
      s = "v" + std::to_string((i * 7919) % 1000003);
      if (i % 3 == 0) s += "-long-suffix";
      (void)b.try_push(std::string_view(s));
    }
    return b.freeze();
  }();
  return a;
}

void BM_CastStringToFloat64(benchmark::State& state) {
  const auto& source = double_texts();
  for (auto _ : state) {
    auto r = compute::cast_array_checked(source, arrow::ArrowDataType::float64());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_CastStringToFloat64)->Unit(benchmark::kMillisecond);

void BM_CastFloat64ToString(benchmark::State& state) {
  const auto& source = doubles();
  for (auto _ : state) {
    auto r = compute::cast_array_checked(source, arrow::ArrowDataType::utf8_view());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_CastFloat64ToString)->Unit(benchmark::kMillisecond);

void BM_CastUtf8ToUtf8View(benchmark::State& state) {
  const auto& source = offset_texts();
  for (auto _ : state) {
    auto r = compute::cast_array_checked(source, arrow::ArrowDataType::utf8_view());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_CastUtf8ToUtf8View)->Unit(benchmark::kMillisecond);

// The floor: one View per value written from the offsets, nothing else.
void BM_WriteViewsOnly(benchmark::State& state) {
  const auto& source = offset_texts();
  const int32_t* offsets = source.offsets().data();
  const uint8_t* bytes = source.values().data();
  for (auto _ : state) {
    arrow::Vec<arrow::View> views = arrow::Vec<arrow::View>::with_capacity(kRows);
    arrow::View* out = views.data();
    for (size_t i = 0; i < kRows; ++i) {
      const auto n = static_cast<uint32_t>(offsets[i + 1] - offsets[i]);
      const uint8_t* p = bytes + offsets[i];
      out[i] = n <= 12 ? arrow::View::make_inline(p, n) : arrow::View::make_long(p, n, 0, static_cast<uint32_t>(offsets[i]));
    }
    views.set_len(kRows);
    benchmark::DoNotOptimize(views.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_WriteViewsOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
