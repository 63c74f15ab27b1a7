/// Tests of the chunk-wise kernel driver: order, exact chunk counts, naming, flags and release on a panic.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-error/panic.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using Arr = arrow::PrimitiveArray<int32_t>;
using OptI = std::optional<int32_t>;

// Each part becomes one chunk, an empty part included, so a test controls the exact chunk layout.
Int32Column column_of(std::vector<std::vector<OptI>> parts, std::string_view name = "a") {
  ChunkVec chunks;
  for (const auto& p : parts) chunks.push_back(std::make_unique<Arr>(Arr::from_options(std::span<const OptI>(p))));
  return Int32Column::from_chunks(NameStr(name), std::move(chunks));
}

std::vector<size_t> chunk_lengths(const ChunkVec& chunks) {
  std::vector<size_t> out;
  for (const auto& c : chunks) out.push_back(c->len());
  return out;
}

// Builds a new array of the same length in which nulls stay null, so a fold with it can be checked
// for both layout and values.
Arr plus_one(const Arr& a) {
  std::vector<OptI> out;
  for (size_t i = 0; i < a.len(); ++i) out.push_back(a.get(i) ? OptI(*a.get(i) + 1) : std::nullopt);
  return Arr::from_options(std::span<const OptI>(out));
}

TEST(ChunkArityTest, ChunkFoldKeepsOrderLayoutAndClearsFlags) {
  Int32Column c = column_of({{1, 2}, {}, {std::nullopt, 4, 5}});
  // The flag is set by hand so that there is something to clear: the driver cannot know whether
  // the body keeps the order, so the result must carry no flag.
  c.set_sorted_flag(Sortedness::Ascending);
  Int32Column out = apply_chunkwise<Int32Type>(c, plus_one);
  EXPECT_EQ(out.name(), "a");
  EXPECT_EQ(chunk_lengths(out.chunks()), (std::vector<size_t>{2, 0, 3}));
  EXPECT_EQ(out.to_options(), (std::vector<OptI>{2, 3, std::nullopt, 5, 6}));
  EXPECT_EQ(out.null_count(), 1u);
  EXPECT_EQ(out.flags(), 0u);

  // With no chunks the body never runs, so the dtype must come from the requested `Int64Type` and
  // not from a produced array.
  Int32Column none = Int32Column::from_chunks(NameStr("z"), ChunkVec{});
  Int64Column empty = apply_chunkwise<Int64Type>(none, [](const Arr& a) {
    return arrow::PrimitiveArray<int64_t>::new_null(arrow::ArrowDataType::int64(), a.len());
  });
  EXPECT_EQ(empty.n_chunks(), 0u);
  EXPECT_EQ(empty.len(), 0u);
  EXPECT_EQ(empty.name(), "z");
  EXPECT_EQ(empty.dtype(), DataType(DTag::Int64));
}

TEST(ChunkArityTest, PairFoldRunsOnAlignedPairs) {
  Int32Column l = column_of({{1, 2}, {3, 4, 5}});
  Int32Column r = column_of({{10, 20, 30, 40, 50}}, "b");
  // The left side is cut 2 + 3 and the right side is one chunk of 5, so the right one has to be
  // split at row 2 before the body runs. Without that, the body would pair arrays of unequal
  // length. The third row gives 3 + 30 = 33.
  Int32Column out = apply_aligned_pairs<Int32Type>(l, r, NameStr(""), DataType(DTag::Int32),
                                                   [](const Arr& a, const Arr& b) {
                                                     std::vector<int32_t> v;
                                                     for (size_t i = 0; i < a.len(); ++i)
                                                       v.push_back(a.value(i) + b.value(i));
                                                     return Arr::from_slice(v);
                                                   });
  EXPECT_EQ(out.name(), "");
  EXPECT_EQ(chunk_lengths(out.chunks()), (std::vector<size_t>{2, 3}));
  EXPECT_EQ(out.to_options(), (std::vector<OptI>{11, 22, 33, 44, 55}));
}

// The arrays built before the panic are released with the partial list (the sanitizer build checks leaks).
TEST(ChunkArityTest, PanicInBodyPropagatesAndLeavesInputUnchanged) {
  Int32Column c = column_of({{1}, {2}, {3}, {4}, {5}});
  size_t calls = 0;
  EXPECT_THROW(fold_chunks(c,
                           [&](const Arr& a) {
                             // The count rises before the panic, so a final value of 3 means that
                             // two arrays were finished and that chunks 4 and 5 were never
                             // visited.
                             if (++calls == 3) panic("third chunk");
                             return plus_one(a);
                           }),
               Panic);
  EXPECT_EQ(calls, 3u);
  // The input is only read, so a panic halfway must leave all five rows as they were.
  EXPECT_EQ(c.to_options(), (std::vector<OptI>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace vexil
