/// Tests of list offset normalisation: rebased offsets, narrowed children, shared buffers, nested lists.
#include "vexil-arrow/array/list/normalize.h"

#include <vector>

#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/tests/nested_util.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using namespace vexil::arrow::test;

// Checks that list_array_normalize_offsets turns a sliced list array into an equal one whose
// offsets start at 0 and whose child holds just the covered values. The first test runs a table of
// slices and compares offsets, child length and buffer addresses, which tells shared buffers from
// copied ones. The second slices a list of lists, where the inner level must be rebased too.
template <class O>
std::vector<O> offsets_vec(const ListArray<O>& a) {
  return {a.offsets().span().begin(), a.offsets().span().end()};
}

TEST(ListNormalizeTest, RebasesOffsetsAndNarrowsValues) {
  struct Case {
    const char* name;
    std::vector<int64_t> offsets;
    size_t child_len;
    size_t slice_start, slice_len;
    std::vector<int64_t> want_offsets;
    bool shares_offsets;
  };
  const Case cases[] = {
      {"unsliced", {0, 2, 2, 5}, 5, 0, 3, {0, 2, 2, 5}, true},
      {"lists 1 to 2 of 3", {0, 2, 2, 5}, 5, 1, 2, {0, 0, 3}, false},
      {"child longer than the last offset", {0, 1, 3}, 6, 0, 2, {0, 1, 3}, true},
      {"zero lists", {0, 2, 4}, 4, 2, 0, {0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptI64 child;
    for (size_t i = 0; i < c.child_len; ++i) child.push_back(static_cast<int64_t>(i * 10));
    std::vector<bool> valid(c.offsets.size() - 1, true);
    valid[0] = false;
    LargeListArray whole = large_list(i64s(child), c.offsets, valid);
    LargeListArray sliced = whole;
    sliced.slice(c.slice_start, c.slice_len);
    const LargeListArray out = list_array_normalize_offsets(sliced);
    EXPECT_EQ(offsets_vec(out), c.want_offsets);
    EXPECT_EQ(out.values().len(), static_cast<size_t>(c.want_offsets.back()));
    // Offsets that already start at 0 keep their buffer, while a slice with offsets 2, 2, 5 needs
    // a new one holding 0, 0, 3.
    EXPECT_EQ(out.offsets().data() == sliced.offsets().data(), c.shares_offsets);
    EXPECT_TRUE(arrays_equal(out, sliced));  // same lists, nulls included
    if (out.values().len() > 0) {
      // Narrowing shares the child's values.
      const auto& v = array_cast<PrimitiveArray<int64_t>>(out.values());
      const auto& w = array_cast<PrimitiveArray<int64_t>>(sliced.values());
      // Slicing a list moves its offsets and leaves the child whole, so for offsets 2, 2, 5 the
      // narrowed child must begin 2 values into the sliced array's child.
      EXPECT_EQ(v.values().data(), w.values().data() + sliced.offsets().first());
    }
  }
}

TEST(ListNormalizeTest, NestedListsComeBackNormalised) {
  // LargeList of List(Int64): inner lists [0,1] [2] [3,4,5] [6]; outer lists [i0 i1] [i2] [i3].
  const std::vector<int32_t> inner_off{0, 2, 3, 6, 7};
  ArrayRef inner = std::make_unique<ListArray<int32_t>>(ListArray<int32_t>::new_checked(
      list_default_dtype<int32_t>(T::int64()), offsets_of<int32_t>(inner_off), i64s({0, 1, 2, 3, 4, 5, 6}),
      std::nullopt));
  LargeListArray outer = large_list(std::move(inner), {0, 2, 3, 4});
  outer.slice(1, 2);
  const LargeListArray out = list_array_normalize_offsets(outer);
  EXPECT_EQ(offsets_vec(out), (std::vector<int64_t>{0, 1, 2}));
  const auto& in = array_cast<ListArray<int32_t>>(out.values());
  // The slice keeps i2 and i3, whose inner offsets 3, 6, 7 become 0, 3, 4 over the four values 3
  // to 6.
  EXPECT_EQ(offsets_vec(in), (std::vector<int32_t>{0, 3, 4}));
  EXPECT_EQ(in.values().len(), 4U);
  EXPECT_TRUE(arrays_equal(out, outer));
}

}  // namespace
}  // namespace vexil::arrow
