/// Benchmarks of the list and dictionary comparison kernels: equality of two 1e6-row List(Int64) arrays of 10
/// values per row, and the dictionary equality of 1e7 rows against decoding both sides first.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-compute/comparisons/comparisons.h"
#include "vexil-compute/gather/gather.h"

namespace vexil::compute {
namespace {

using namespace vexil::arrow;

// Builds arrays from fixed arithmetic or fixed random seeds, then times the comparison kernels on
// them. int64_lists yields two list arrays that differ in a known share of rows, and
// text_dictionary yields two dictionary arrays whose values stand in different orders. Each
// benchmark builds its inputs before the timed loop and counts rows of one side as items. The
// decode-first benchmark takes the same dictionaries as the direct one, so their times can be set
// side by side.
constexpr size_t kListRows = 1'000'000;
constexpr size_t kWidth = 10;
constexpr size_t kDictRows = 10'000'000;

// Every 7th row differs in its last value from the other array; with `nulls`, every 11th row is null.
ListArray<int32_t> int64_lists(bool other, bool nulls) {
  // Both buffers are filled with unchecked pushes, so the capacity reserved here must cover every
  // push: 10,000,000 values, and one more offset than there are rows.
  Vec<int64_t> values = Vec<int64_t>::with_capacity(kListRows * kWidth);
  Vec<int32_t> offsets = Vec<int32_t>::with_capacity(kListRows + 1);
  offsets.push_back_unchecked(0);
  for (size_t i = 0; i < kListRows; ++i) {
    for (size_t k = 0; k < kWidth; ++k) {
      const bool last = k + 1 == kWidth;
      // The change sits in the tenth value, so a row's first nine values never tell the two arrays
      // apart. With `other`, row 7 ends in 80 instead of 79, while row 8 ends in 89 on both sides.
      values.push_back_unchecked(static_cast<int64_t>(i * kWidth + k) + (other && last && i % 7 == 0 ? 1 : 0));
    }
    // Row i spans offsets[i] to offsets[i + 1], so row 3 covers values 30 to 39. The largest
    // offset is 10,000,000, which fits in int32_t.
    offsets.push_back_unchecked(static_cast<int32_t>((i + 1) * kWidth));
  }
  std::optional<Bitmap> validity;
  if (nulls) {
    BitmapBuilder b = BitmapBuilder::with_capacity(kListRows);
    // Null rows keep their ten values in the child, and the offsets still span them. Rows 0 and 77
    // are null in both arrays while their hidden values differ, so a kernel that looked at values
    // under a null would go wrong there.
    for (size_t i = 0; i < kListRows; ++i) b.push(i % 11 != 0);
    validity = std::move(b).freeze();
  }
  ArrayRef child = std::make_unique<PrimitiveArray<int64_t>>(PrimitiveArray<int64_t>::from_vec(std::move(values)));
  return ListArray<int32_t>::new_checked(list_default_dtype<int32_t>(ArrowDataType::int64()),
                                         OffsetsBuffer<int32_t>::new_unchecked(Buffer<int32_t>(std::move(offsets))),
                                         std::move(child), std::move(validity));
}

void BM_ListEqInt64(benchmark::State& state) {
  const auto a = int64_lists(false, false);
  const auto b = int64_lists(true, false);
  for (auto _ : state) benchmark::DoNotOptimize(total_eq(a, b));
  state.SetItemsProcessed(state.iterations() * kListRows);
}
BENCHMARK(BM_ListEqInt64)->Unit(benchmark::kMillisecond);

void BM_ListNeInt64(benchmark::State& state) {
  const auto a = int64_lists(false, false);
  const auto b = int64_lists(true, false);
  for (auto _ : state) benchmark::DoNotOptimize(total_ne(a, b));
  state.SetItemsProcessed(state.iterations() * kListRows);
}
BENCHMARK(BM_ListNeInt64)->Unit(benchmark::kMillisecond);

void BM_ListEqMissingInt64WithNulls(benchmark::State& state) {
  const auto a = int64_lists(false, true);
  const auto b = int64_lists(true, true);
  for (auto _ : state) benchmark::DoNotOptimize(total_eq_missing(a, b));
  state.SetItemsProcessed(state.iterations() * kListRows);
}
BENCHMARK(BM_ListEqMissingInt64WithNulls)->Unit(benchmark::kMillisecond);

void BM_ListEqScalarInt64(benchmark::State& state) {
  const auto a = int64_lists(false, false);
  // Row 3 holds 30 to 39, and values never repeat across rows, so exactly one row of the array
  // equals this scalar.
  const ArrayRef value = a.value_unchecked(3);
  for (auto _ : state) benchmark::DoNotOptimize(total_eq_scalar(a, *value));
  state.SetItemsProcessed(state.iterations() * kListRows);
}
BENCHMARK(BM_ListEqScalarInt64)->Unit(benchmark::kMillisecond);

// Two dictionaries of `distinct` texts in different orders; every 13th key is null.
DictionaryArray<uint32_t> text_dictionary(size_t distinct, uint64_t seed) {
  // The seed decides only the order of the dictionary values; the rows are drawn from a second
  // generator below.
  std::mt19937_64 rng(seed);
  std::vector<uint32_t> order(distinct);
  for (size_t i = 0; i < distinct; ++i) order[i] = static_cast<uint32_t>(i);
  std::shuffle(order.begin(), order.end(), rng);
  ViewArrayBuilder<TextKind> values;
  for (uint32_t v : order) values.push_value(std::string_view("category number " + std::to_string(v)));
  std::vector<uint32_t> position(distinct);
  // Inverts the shuffle: order maps a slot to its category, position maps a category to its slot.
  // With order {2, 0, 1}, position becomes {1, 2, 0}, so category 2 is found in slot 0.
  for (size_t i = 0; i < distinct; ++i) position[order[i]] = static_cast<uint32_t>(i);
  PrimitiveArrayBuilder<uint32_t> keys = PrimitiveArrayBuilder<uint32_t>::with_capacity(kDictRows, ArrowDataType::uint32());
  std::mt19937_64 pick(99);  // the same value sequence on both sides, some rows then changed
  for (size_t i = 0; i < kDictRows; ++i) {
    // One draw is made for every row, null rows included, so both sides stay in step and row i
    // starts from the same category in each.
    uint64_t v = pick() % distinct;
    // Seed 2 doubles as the switch for the changed side. Every fifth row moves to the next
    // category, and the modulo wraps the last one: with 100 categories, 99 becomes 0.
    if (seed == 2 && i % 5 == 0) v = (v + 1) % distinct;
    if (i % 13 == 0) {
      keys.push_null();
    } else {
      // The key is the slot in this array's own dictionary, so equal texts usually carry different
      // keys on the two sides and comparing raw keys would not give the answer.
      keys.push_value(position[v]);
    }
  }
  const ArrowDataType t = ArrowDataType::dictionary(IntegerType::UInt32, ArrowDataType::utf8_view(), false);
  ArrayRef boxed_values = std::make_unique<Utf8ViewArray>(std::move(values).finish());
  return std::move(*DictionaryArray<uint32_t>::try_new(t, std::move(keys).freeze(), std::move(boxed_values)));
}

void BM_DictionaryEq(benchmark::State& state) {
  const size_t distinct = static_cast<size_t>(state.range(0));
  const auto a = text_dictionary(distinct, 1);
  const auto b = text_dictionary(distinct, 2);
  for (auto _ : state) benchmark::DoNotOptimize(total_eq_missing(a, b));
  state.SetItemsProcessed(state.iterations() * kDictRows);
}
// The argument is the dictionary size; the row count stays at 10,000,000, so the two runs show
// what a larger dictionary costs.
BENCHMARK(BM_DictionaryEq)->Arg(100)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_DictionaryEqDecodeFirst(benchmark::State& state) {
  const size_t distinct = static_cast<size_t>(state.range(0));
  const auto a = text_dictionary(distinct, 1);
  const auto b = text_dictionary(distinct, 2);
  // Both gathers sit inside the timed loop, so the result includes building two full text columns
  // on top of comparing them.
  for (auto _ : state) {
    // Decoding: the values gathered by the keys, a null key giving a null.
    ArrayRef x = gather_by_index(a.values(), a.keys());
    ArrayRef y = gather_by_index(b.values(), b.keys());
    benchmark::DoNotOptimize(total_eq_missing(array_cast<Utf8ViewArray>(*x), array_cast<Utf8ViewArray>(*y)));
  }
  state.SetItemsProcessed(state.iterations() * kDictRows);
}
BENCHMARK(BM_DictionaryEqDecodeFirst)->Arg(100)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexil::compute

BENCHMARK_MAIN();
