/// Tests of BooleanArray and MutableBooleanArray.
#include <gtest/gtest.h>

#include <vector>

#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

// Drives the immutable and the mutable boolean array through construction, bulk building,
// freezing, slicing, splitting, equality and conversion back to editable form. Many cases start
// from a vector of optional bools, where an empty optional is a null row, and read the result back
// by row and through the validity mask. A missing mask means no nulls, but a present mask need not
// contain any, so some checks look at the mask itself and not only at the null count. Recoverable
// errors are compared by text, while broken preconditions are expected to panic.
TEST(BooleanArrayTest, CheckedConstruction) {
  // The int8 type is wrong here as well, so this case pins the order: a mask of 2 bits against 3
  // values is reported before the type.
  EXPECT_ENGINE_ERROR(ComputeError, "validity mask length must match the number of values",
                      BooleanArray::try_new(ArrowDataType::int8(), bitmap_new_zeroed(3), bitmap_new_zeroed(2)));
  EXPECT_ENGINE_ERROR(ComputeError, "physical type is Boolean",
                      BooleanArray::try_new(ArrowDataType::int8(), bitmap_new_zeroed(3), std::nullopt));
  EXPECT_ENGINE_ERROR(ComputeError, "out-of-spec: MutableBooleanArray",
                      MutableBooleanArray::try_new(ArrowDataType::int8(), EditableBitmap(), std::nullopt));
  ASSERT_OK_AND_ASSIGN(auto n, BooleanArray::try_new_null(ArrowDataType::boolean(), 10));
  EXPECT_EQ(n.null_count(), 10u);
  EXPECT_EQ(n.get(3), std::nullopt);
  // 70 bits do not fit one 64-bit word, so row 69 is read from beyond the first word; 70 is the
  // first index out of range.
  auto t = BooleanArray::full(70, true);
  EXPECT_EQ(t.validity(), nullptr);
  EXPECT_TRUE(t.value(69));
  EXPECT_PANIC("assertion failed: i < self.len()", (void)t.value(70));
}

TEST(BooleanArrayTest, BuildersAcrossWordBoundaries) {
  // Empty, a single row, exactly one 64-bit word, one bit past it, and two full words.
  for (size_t n : {0u, 1u, 64u, 65u, 128u}) {
    SCOPED_TRACE(n);
    std::vector<std::optional<bool>> items;
    for (size_t i = 0; i < n; ++i) {
      // Rows 3, 10, 17 and so on are null. Row 3 would be true by the second rule, so it shows
      // that a null row does not keep a set value bit.
      items.push_back(i % 7 == 3 ? std::nullopt : std::optional<bool>(i % 3 == 0));
    }
    for (const BooleanArray& a : {BooleanArray::from_options(items), boolean_array_from_trusted_len(items)}) {
      ASSERT_EQ(a.len(), n);
      size_t nulls = 0;
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(a.get(i), items[i]);
        nulls += !items[i].has_value();
        if (!items[i]) {
          EXPECT_FALSE(a.value(i));  // null rows read back as false
        }
      }
      EXPECT_EQ(a.null_count(), nulls);
      // Row 3 is the first null, so only the sizes 0 and 1 get here; both builders must then leave
      // the mask out.
      if (nulls == 0) {
        EXPECT_EQ(a.validity(), nullptr);
      }
    }
  }
}

TEST(MutableBooleanArrayTest, ValidityLifecycle) {
  MutableBooleanArray first;
  first.push(std::nullopt);
  ASSERT_TRUE(first.validity().has_value());
  EXPECT_EQ(first.validity()->len(), 1u);
  EXPECT_FALSE(first.validity()->get(0));

  MutableBooleanArray m;
  // Valid pushes alone create no mask. The first null must then account for the 1000 earlier rows
  // as set bits before its own unset bit at index 1000.
  for (int i = 0; i < 1000; ++i) m.push(i % 2 == 0);
  EXPECT_FALSE(m.validity().has_value());
  m.push_null();
  EXPECT_EQ(m.validity()->set_count(), 1000u);
  EXPECT_FALSE(m.validity()->get(1000));

  // A validity created and then without unset bits is kept by freezing.
  MutableBooleanArray k;
  k.extend_trusted_len(std::vector<std::optional<bool>>{true, false});
  BooleanArray frozen = std::move(k).freeze();
  ASSERT_NE(frozen.validity(), nullptr);
  EXPECT_EQ(frozen.null_count(), 0u);
}

TEST(BooleanArrayTest, SliceSplitAndReplaceValidity) {
  std::vector<std::optional<bool>> items{true, std::nullopt, false, true};
  BooleanArray a = BooleanArray::from_options(items);
  // Rows 2 to 4 would need five rows and there are four.
  EXPECT_PANIC("the offset of the new Buffer cannot exceed the existing length", a.slice(2, 3));
  // The only null is row 1, so the copy of rows 2 and 3 (false, true) carries no mask.
  ArrayRef tail = a.slice_copy(2, 2);
  EXPECT_EQ(tail->validity(), nullptr);
  EXPECT_TRUE(array_cast<BooleanArray>(*tail).value(1));
  auto [h, t] = a.split_in_two(2);
  EXPECT_EQ(h->null_count(), 1u);
  EXPECT_EQ(t->validity(), nullptr);
  EXPECT_EQ(array_cast<BooleanArray>(*t).values().len(), 2u);
  EXPECT_PANIC("validity must be equal to the array's length", (void)a.replace_validity(bitmap_new_zeroed(3)));
  // Offset 9 lies past the four rows, yet a copy of zero rows does not panic and keeps the type.
  ArrayRef empty = a.slice_copy(9, 0);
  EXPECT_EQ(empty->len(), 0u);
  EXPECT_EQ(empty->dtype(), ArrowDataType::boolean());
}

TEST(BooleanArrayTest, IntoEditableCopiesOnlyWhenShared) {
  std::vector<std::optional<bool>> items{true, std::nullopt, false};
  // Sole holder: the bits come back editable and keep their contents.
  auto sole = boolean_array_into_editable(BooleanArray::from_options(items));
  ASSERT_TRUE(std::holds_alternative<MutableBooleanArray>(sole));
  BooleanArray round = std::move(std::get<MutableBooleanArray>(sole)).freeze();
  EXPECT_TRUE(boolean_arrays_equal(round, BooleanArray::from_options(items)));
  // Shared values: the array is handed back unchanged.
  BooleanArray shared = BooleanArray::from_options(items);
  // This copy is the second holder that makes the storage shared, and it is also the expected
  // value once `shared` has been moved from.
  BooleanArray keep = shared;
  auto back = boolean_array_into_editable(std::move(shared));
  ASSERT_TRUE(std::holds_alternative<BooleanArray>(back));
  EXPECT_TRUE(boolean_arrays_equal(std::get<BooleanArray>(back), keep));
}

TEST(BooleanArrayTest, EqualityIgnoresBitsUnderNullsAndOffsets) {
  // All three value bits are set, so row 1 has a set bit under its null, where `from_options`
  // leaves false.
  BooleanArray a = BooleanArray::new_unchecked(ArrowDataType::boolean(), bitmap_new_all_set(3),
                                               bitmap_from_bools(std::vector<bool>{true, false, true}));
  BooleanArray b = BooleanArray::from_options(std::vector<std::optional<bool>>{true, std::nullopt, true});
  EXPECT_TRUE(boolean_arrays_equal(a, b));
  // The wanted rows start at index 1, so the comparison below has to respect the offset of a
  // slice.
  BooleanArray c = BooleanArray::from_options(std::vector<std::optional<bool>>{false, true, std::nullopt, true});
  EXPECT_TRUE(boolean_arrays_equal(array_cast<BooleanArray>(*c.slice_copy(1, 3)),
                                   BooleanArray::from_options(std::vector<std::optional<bool>>{true, std::nullopt, true})));
  // A null row is not equal to a valid false.
  EXPECT_FALSE(boolean_arrays_equal(a, BooleanArray::from_options(std::vector<std::optional<bool>>{true, false, true})));
}

}  // namespace
}  // namespace vexil::arrow
