/// Tests of the nested gathers, list element access and unit lists.
#include <gtest/gtest.h>

#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-compute/gather/gather.h"
#include "vexil-compute/gather/list.h"
#include "vexil-compute/gather/sublist/list.h"
#include "vexil-testing/testing.h"

namespace vexil::compute {
namespace {

using namespace vexil::arrow;
using T = ArrowDataType;
using Opt = std::vector<std::optional<int64_t>>;
using Idx = PrimitiveArray<uint32_t>;

ArrayRef i64s(const Opt& v) { return std::make_unique<PrimitiveArray<int64_t>>(PrimitiveArray<int64_t>::from_options(v)); }
// Null slots come back as nullopt, so one comparison with an Opt checks values and validity
// together. The array must be a primitive Int64 one.
Opt read_i64(const Array& a) {
  const auto& t = array_cast<PrimitiveArray<int64_t>>(a);
  Opt out;
  for (size_t i = 0; i < t.len(); ++i) out.push_back(t.get(i));
  return out;
}
Bitmap bits(const std::vector<bool>& b) {
  BitmapBuilder out = BitmapBuilder::with_capacity(b.size());
  for (bool x : b) out.push(x);
  return std::move(out).freeze();
}
// offsets holds one entry more than there are lists, and valid, when given, one entry per list.
// The offsets are taken unchecked, so they must be passed in non-decreasing order. {0, 2, 2} makes
// two lists: child positions 0 and 1, then an empty one.
LargeListArray list_of(ArrayRef child, std::vector<int64_t> offsets, std::optional<std::vector<bool>> valid = std::nullopt) {
  std::optional<Bitmap> v;
  if (valid) v = bits(*valid);
  // The element type is read before the child is moved into the array; afterwards child is null.
  ArrowDataType t = large_list_dtype_of(child->dtype());
  return LargeListArray::new_checked(std::move(t), OffsetsBuffer<int64_t>::new_unchecked(Buffer<int64_t>::from_slice(offsets)),
                                     std::move(child), std::move(v));
}
Idx idx_of(std::vector<std::optional<uint32_t>> v) { return Idx::from_options(std::span<const std::optional<uint32_t>>(v)); }

TEST(GatherListTest, ElementAtAndUnitLists) {
  // [[1, 2, 3], [], null, [4, 5]]
  const LargeListArray l = list_of(i64s({1, 2, 3, 4, 5}), {0, 3, 3, 3, 5}, std::vector<bool>{1, 1, 0, 1});
  struct Case {
    int64_t k;
    Opt want;
    bool out_of_range;
  };
  // Row 0 covers child positions 0 to 2 and row 3 positions 3 and 4. k = 2 finds the value 3 in
  // row 0, but row 3 is too short and gives null. k = -3 counts from the end, so it is 3 - 3 = 0
  // in row 0. Row 1 is valid and empty, so no k fits it and out_of_range is true in each case.
  const Case cases[] = {
      {0, {1, std::nullopt, std::nullopt, 4}, true},
      {-1, {3, std::nullopt, std::nullopt, 5}, true},
      {2, {3, std::nullopt, std::nullopt, std::nullopt}, true},
      {-3, {1, std::nullopt, std::nullopt, std::nullopt}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("k " + std::to_string(c.k));
    EXPECT_EQ(read_i64(*list_element_at(l, c.k)), c.want);
    EXPECT_EQ(list_position_out_of_range(l, c.k), c.out_of_range);
  }
  // A slice whose first offset is 10 reads from child position 10 on.
  Opt many;
  for (int64_t i = 0; i < 14; ++i) many.push_back(i);
  LargeListArray sliced = list_of(i64s(many), {0, 10, 12, 14});
  sliced.slice(1, 2);
  EXPECT_EQ(read_i64(*list_element_at(sliced, 1)), (Opt{11, 13}));

  // The empty middle list is null and does not count: both valid lists have three elements, so k =
  // 2 fits. In the next check one valid list of length 1 is enough for true, and an array without
  // rows gives false.
  const LargeListArray nulls_skipped = list_of(i64s({1, 2, 3, 4, 5, 6}), {0, 3, 3, 6}, std::vector<bool>{1, 0, 1});
  EXPECT_FALSE(list_position_out_of_range(nulls_skipped, 2));
  EXPECT_TRUE(list_position_out_of_range(list_of(i64s({1, 2, 3, 4}), {0, 3, 4}), 2));
  EXPECT_FALSE(list_position_out_of_range(list_of(i64s({}), {0}), 0));

  // Each element becomes a list of length 1, giving offsets 0, 1, 2. The null stays inside its
  // list as an element, which is why the outer array has no validity.
  LargeListArray units = wrap_as_unit_lists(i64s({7, std::nullopt}));
  EXPECT_EQ(units.len(), 2u);
  EXPECT_EQ(units.offsets().last(), 2);
  EXPECT_EQ(units.validity(), nullptr);
  EXPECT_EQ(units.dtype(), large_list_dtype_of(T::int64()));
  EXPECT_EQ(wrap_as_unit_lists(i64s({})).offsets().size(), 1u);
}

TEST(GatherListTest, LargeListAndStructGathers) {
  // An entirely null source keeps its own type; so do all-null indices.
  const ArrowDataType named = T::large_list(Field("x", T::int64(), false));
  const LargeListArray all_null = LargeListArray::new_null(named, 2);
  // Each picked row is null, so there are no elements to gather and the child comes out empty. The
  // field name x lives only in the type, so it has to be carried over from the source.
  ArrayRef g = gather_by_index(all_null, idx_of({0, 1, 1}));
  EXPECT_EQ(g->dtype(), named);
  EXPECT_EQ(g->null_count(), 3u);
  EXPECT_EQ(array_cast<LargeListArray>(*g).values().len(), 0u);

  // A temporal element type is kept.
  auto dates = std::make_unique<PrimitiveArray<int32_t>>(PrimitiveArray<int32_t>::new_unchecked(
      T::date32(), Buffer<int32_t>::from_slice(std::vector<int32_t>{1, 2, 3}), std::nullopt));
  const LargeListArray date_lists = list_of(std::move(dates), {0, 1, 3}, std::vector<bool>{1, 0});
  // Row 0 is null through its source list, row 2 through its index. The next gather picks only a
  // valid list, and its result then has no validity at all.
  ArrayRef dg = gather_by_index(date_lists, idx_of({1, 0, std::nullopt}));
  EXPECT_EQ(dg->dtype(), large_list_dtype_of(T::date32()));
  EXPECT_EQ(dg->null_count(), 2u);
  ArrayRef no_nulls = gather_by_index(date_lists, idx_of({0, 0}));
  EXPECT_EQ(no_nulls->validity(), nullptr);

  // Struct rows are null where the index or the struct row is null.
  std::vector<ArrayRef> children;
  children.push_back(i64s({1, 2, 3}));
  const StructArray s = StructArray::new_checked(T::struct_({Field("a", T::int64(), true)}), 3, std::move(children),
                                                 bits({1, 0, 1}));
  // Row 1 picks the null struct row, yet its child slot still holds 2, because struct and child
  // validity are separate. Row 2 has no source row, so the child is null there too.
  ArrayRef sg = gather_by_index(s, idx_of({2, 1, std::nullopt, 0}));
  EXPECT_EQ(sg->null_count(), 2u);
  EXPECT_TRUE(sg->is_null(1));
  EXPECT_TRUE(sg->is_null(2));
  EXPECT_EQ(read_i64(array_cast<StructArray>(*sg).child(0)), (Opt{3, 2, std::nullopt, 1}));
}

TEST(GatherListTest, FixedSizeListRowsAsBytesAndThroughTheGrowable) {
  // Width 3 over Int64: byte rows, a null index gives a zero-filled null row.
  const ArrowDataType w3 = fixed_size_list_dtype_of(T::int64(), 3);
  const FixedSizeListArray a = FixedSizeListArray::new_checked(w3, 3, i64s({0, 1, 2, 3, 4, 5, 6, 7, 8}), bits({1, 0, 1}));
  // The zeros of row 1 read as values, not as nullopt, because the null is recorded on the row and
  // not in the child. Row 2 is null as well but keeps its source elements 3, 4, 5.
  FixedSizeListArray g = fixed_size_list_gather(a, idx_of({2, std::nullopt, 1, 2}));
  EXPECT_EQ(read_i64(g.values()), (Opt{6, 7, 8, 0, 0, 0, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(g.is_null(1));
  EXPECT_TRUE(g.is_null(2));  // a null source row stays null
  EXPECT_EQ(g.null_count(), 2u);

  // Nested: width 2 of width 3, stride 6; the nesting is rebuilt with "item" children.
  const FixedSizeListArray inner = FixedSizeListArray::new_checked(
      w3, 4, i64s({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), std::nullopt);
  const FixedSizeListArray outer = FixedSizeListArray::new_checked(
      fixed_size_list_dtype_of(w3, 2), 2, std::make_unique<FixedSizeListArray>(inner), std::nullopt);
  // An outer row spans 2 * 3 = 6 values, so index 1 starts at value 6 and index 0 at value 0.
  FixedSizeListArray ng = fixed_size_list_gather(outer, idx_of({1, 0}));
  EXPECT_EQ(ng.dtype(), outer.dtype());
  EXPECT_EQ(read_i64(array_cast<FixedSizeListArray>(ng.values()).values()),
            (Opt{6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5}));

  // A validity one level down goes through the growable.
  const FixedSizeListArray nested_nulls = FixedSizeListArray::new_checked(
      fixed_size_list_dtype_of(T::int64(), 2), 2, i64s({1, std::nullopt, 3, 4}), std::nullopt);
  // The child's null at position 1 has to move with its row, so copying value bytes alone would
  // lose it. Here the row under a null index is filled with null elements, not zeros, and
  // null_count counts that list row only.
  FixedSizeListArray gg = fixed_size_list_gather(nested_nulls, idx_of({1, std::nullopt, 0}));
  EXPECT_EQ(read_i64(gg.values()), (Opt{3, 4, std::nullopt, std::nullopt, 1, std::nullopt}));
  EXPECT_EQ(gg.null_count(), 1u);
  // All-null indices give all-null rows of the source's type.
  FixedSizeListArray an = fixed_size_list_gather(nested_nulls, idx_of({std::nullopt, std::nullopt}));
  EXPECT_EQ(an.null_count(), 2u);
  EXPECT_EQ(an.dtype(), nested_nulls.dtype());
}

TEST(GatherListTest, ListRowsAsSharedSubArrays) {
  // [[1, 2], [], [3], null]
  const LargeListArray l = list_of(i64s({1, 2, 3, 4}), {0, 2, 2, 3, 4}, std::vector<bool>{1, 1, 1, 0});
  // nullopt stands for a null row, whether from the index or from the source, and must stay
  // distinct from the valid empty list in row 3.
  const auto rows = gather_list_rows(l, idx_of({2, 0, std::nullopt, 1, 3, 2}));
  ASSERT_EQ(rows.size(), 6u);
  const std::optional<Opt> want[] = {Opt{3}, Opt{1, 2}, std::nullopt, Opt{}, std::nullopt, Opt{3}};
  const int64_t* child = array_cast<PrimitiveArray<int64_t>>(l.values()).values().data();
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(rows[i].has_value(), want[i].has_value());
    if (!rows[i]) continue;
    EXPECT_EQ(read_i64(**rows[i]), *want[i]);
    // A row shares the child's storage: no element is copied.
    const auto& p = array_cast<PrimitiveArray<int64_t>>(**rows[i]);
    if (p.len() > 0) {
      EXPECT_GE(p.values().data(), child);
    }
  }
  EXPECT_TRUE(gather_list_rows(l, idx_of({})).empty());
}

}  // namespace
}  // namespace vexil::compute
