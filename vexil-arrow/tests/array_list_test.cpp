/// Tests of ListArray with 32- and 64-bit offsets: checked construction, placeholders and Array operations.
#include "vexil-arrow/array/list/list.h"

#include <functional>
#include <string>

#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/values_size.h"
#include "vexil-arrow/compute/aggregate/memory.h"
#include "vexil-arrow/tests/nested_util.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using namespace vexil::arrow::test;

// Wraps a type in an extension. The tests use it to show that list code looks through the wrapper
// for its layout while dtype() still reports the wrapper.
ArrowDataType ext(ArrowDataType inner) { return T::extension(ExtensionType{NameStr("my.ext"), std::move(inner), std::nullopt}); }

// Runs a table of inputs through try_new. Several rows are wrong in more than one way, so the
// expected text also fixes which check speaks first.
TEST(ListArrayTest, CheckedConstructionTripsEachCheckInOrder) {
  struct Case {
    std::string name;
    std::function<Status()> build;
    std::string text;  // empty: accepted
  };
  // VEXIL_TRY returns the error early and the array built on success is dropped, so both widths
  // reduce to the one Status type the table can hold.
  const auto large = [](ArrowDataType dtype, std::vector<int64_t> offsets, ArrayRef child,
                        std::optional<Bitmap> v = std::nullopt) -> Status {
    VEXIL_TRY(LargeListArray::try_new(std::move(dtype), offsets_of<int64_t>(offsets), std::move(child), std::move(v)));
    return {};
  };
  const auto small = [](ArrowDataType dtype, std::vector<int32_t> offsets, ArrayRef child,
                        std::optional<Bitmap> v = std::nullopt) -> Status {
    VEXIL_TRY(ListArray<int32_t>::try_new(std::move(dtype), offsets_of<int32_t>(offsets), std::move(child), std::move(v)));
    return {};
  };
  // The two types differ in offset width alone: `ll64` belongs to 64-bit offsets and `l64` to
  // 32-bit ones. Swapping them trips the width check.
  const ArrowDataType ll64 = T::large_list(item(T::int64()));
  const ArrowDataType l64 = T::list(item(T::int64()));
  // The order is offsets, validity length, list type, then child type. Offsets {0, 2, 5} make two
  // lists, so a three-bit mask is one bit long, and that is reported although `l64` is also the
  // wrong width. A last offset of -1 must be refused too, though a signed comparison would find it
  // below the child length 1.
  const std::vector<Case> cases = {
      {"empty", [&] { return large(ll64, {0}, i64s({})); }, ""},
      // The offsets come first, even when the validity and the type are wrong too.
      {"offsets past the child", [&] { return large(l64, {0, 2, 5}, i32s({1, 2, 3, 4}), bits({1})); },
       "offsets must not exceed the values length"},
      {"negative last offset (32-bit)", [&] { return small(l64, {0, -1}, i64s({1})); },
       "offsets must not exceed the values length"},
      {"validity one bit long", [&] { return large(l64, {0, 2, 5}, i64s({1, 2, 3, 4, 5}), bits({1, 1, 0})); },
       "validity mask length must match the number of values"},
      {"List given to the 64-bit form", [&] { return large(l64, {0, 1}, i64s({1})); },
       "ListArray<i64> expects DataType::LargeList"},
      {"LargeList given to the 32-bit form", [&] { return small(ll64, {0, 1}, i64s({1})); },
       "ListArray<i32> expects DataType::List"},
      {"child type", [&] { return large(ll64, {0, 1}, i32s({1})); },
       "ListArray's child's DataType must match. However, the expected DataType is Int64 while it got Int32."},
      {"nested field name differs",
       [&] {
         // The single offset 0 describes zero lists, but the type is compared all the same. A
         // field name inside the child's own type counts, while the name of the list's direct
         // field does not, as the next case shows.
         return large(T::large_list(item(T::large_list(Field("x", T::int64(), true)))), {0},
                      std::make_unique<LargeListArray>(large_list(i64s({}), {0})));
       },
       "ListArray's child's DataType must match"},
      {"child field name and nullability are free", [&] { return large(T::large_list(Field("v", T::int64(), false)), {0, 1}, i64s({1})); }, ""},
      {"Extension over LargeList", [&] { return large(ext(ll64), {0, 1}, i64s({7})); }, ""},
      {"trailing child elements", [&] { return large(ll64, {0, 2}, i64s({1, 2, 3})); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = c.build();
    if (c.text.empty()) {
      EXPECT_OK(s);
    } else {
      EXPECT_ENGINE_ERROR(ComputeError, c.text, s);
    }
  }
}

TEST(ListArrayTest, PlaceholdersKeepTheGivenType) {
  const ArrowDataType t = ext(T::large_list(item(T::int32())));
  ArrayRef e = new_empty_array(t);
  EXPECT_EQ(e->dtype(), t);
  // The child gets the element type found beneath the extension.
  EXPECT_EQ(array_cast<LargeListArray>(*e).values().dtype(), T::int32());
  ArrayRef n = new_null_array(t, 4);
  const auto& nl = array_cast<LargeListArray>(*n);
  EXPECT_EQ(n->dtype(), t);
  // Four lists need five offsets. All are zero, so each null list is empty and the child needs no
  // values.
  EXPECT_EQ(offsets_vec(nl.offsets()), (std::vector<int64_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(nl.values().len(), 0u);
  EXPECT_EQ(n->null_count(), 4u);
  ArrayRef n32 = new_null_array(T::list(item(T::int64())), 3);
  EXPECT_NE(array_as<ListArray<int32_t>>(*n32), nullptr);
  EXPECT_EQ(array_as<LargeListArray>(*n32), nullptr);  // the two widths are distinct kinds
  // The list layout itself is supported. The error comes from the element type, because even a
  // child without values must be an array of that type.
  EXPECT_ENGINE_ERROR(InvalidOperation, "operator does not support primitive `Int256`",
                      try_new_null_array(T::large_list(item(T::decimal256(40, 0))), 2));
}

TEST(ListArrayTest, SliceSplitAndValidity) {
  // The rows are {1, 2}, a null covering 3, 4, 5, an empty list, and {6, 7, 8, 9}. The null still
  // spans child values, which the offsets below keep visible.
  LargeListArray a = large_list(i64s({1, 2, 3, 4, 5, 6, 7, 8, 9}), {0, 2, 5, 5, 9}, std::vector<bool>{1, 0, 1, 1});
  EXPECT_PANIC("the offset of the new Buffer cannot exceed the existing length", a.slice(3, 2));
  // Four lists have five offsets. The split point counts lists, so 4 is the last one allowed and 5
  // is refused.
  EXPECT_PANIC("assertion failed: self.check_bound(offset)", (void)a.split_in_two(5));
  // Five bits would match the number of offsets, but the validity has one bit per list.
  EXPECT_PANIC("validity must be equal to the array's length", (void)a.replace_validity(bits({1, 1, 1, 1, 1})));
  EXPECT_PANIC("assertion failed: i < self.len()", (void)a.is_null(4));
  EXPECT_EQ(a.slice_copy(7, 0)->len(), 0u);  // a zero-length copy never tests the offset

  auto [head, tail] = a.split_in_two_typed(2);
  // The boundary offset 5 appears in both halves, since n lists need n + 1 offsets. Offsets are
  // not moved back to zero, which is why each half keeps the whole nine-value child.
  EXPECT_EQ(offsets_vec(head.offsets()), (std::vector<int64_t>{0, 2, 5}));
  EXPECT_EQ(offsets_vec(tail.offsets()), (std::vector<int64_t>{5, 5, 9}));
  EXPECT_EQ(head.values().len(), 9u);
  EXPECT_EQ(tail.values().len(), 9u);
  EXPECT_EQ(head.null_count(), 1u);
  EXPECT_EQ(tail.validity(), nullptr);  // a half without nulls keeps no validity

  LargeListArray s = a;
  s.slice(2, 2);
  EXPECT_EQ(offsets_vec(s.offsets()), (std::vector<int64_t>{5, 5, 9}));
  EXPECT_EQ(s.validity(), nullptr);
  // List 1 of the slice runs from offset 5 to 9 in the unsliced child, giving 6, 7, 8, 9.
  EXPECT_EQ(read_i64(*s.value_unchecked(1)), (OptI64{6, 7, 8, 9}));
  // An empty list is present with length 0, while a null list, as in the next check, gives no
  // value at all.
  EXPECT_EQ(s.get(0).value()->len(), 0u);
  EXPECT_FALSE(a.get(1).has_value());
  EXPECT_EQ(a.null_count(), 1u);  // the source keeps its own

  // The values size of a narrowed large list counts only what its lists cover.
  LargeListArray narrow = large_list(i64s({1, 2, 3, 4, 5, 6, 7, 8, 9}), {0, 2, 5, 5, 9});
  // Lists 1 and 2 leave offsets {2, 5, 5}, so they cover 5 - 2 = 3 of the nine child values.
  narrow.slice(1, 2);
  EXPECT_EQ(array_values_size(narrow), 3u);
  // The values size is not available for the 32-bit list form and panics even on an empty array.
  EXPECT_PANIC("not implemented", (void)array_values_size(*new_empty_array(T::list(item(T::int64())))));
  // Its estimated size: three offsets and the three child values they cover.
  EXPECT_EQ(array_estimated_bytes(narrow), 3 * 8u + 3 * 8u);

  // Without a validity the formerly null list counts as valid again, and the child stays whole.
  ArrayRef r = a.replace_validity(std::nullopt);
  EXPECT_EQ(r->null_count(), 0u);
  EXPECT_EQ(array_cast<LargeListArray>(*r).values().len(), 9u);
}

}  // namespace
}  // namespace vexil::arrow
