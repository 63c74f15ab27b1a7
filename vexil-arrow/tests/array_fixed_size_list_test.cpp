/// Tests of FixedSizeListArray: checked construction, placeholders and Array operations.
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"

#include <functional>
#include <string>

#include "vexil-arrow/array/new.h"
#include "vexil-arrow/tests/nested_util.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using namespace vexil::arrow::test;

// Exercises fixed-size list arrays, where row i covers the child values from i times the width
// onwards. The first test feeds a table to the checked constructor; an empty expected text means
// that construction must succeed and keep the type and length. The second works on built arrays
// and checks that slices and splits move the child in step with the rows. The row count is passed
// in separately, because at width 0 the child is empty and cannot tell it.
TEST(FixedSizeListArrayTest, CheckedConstructionTripsEachCheckInOrder) {
  struct Case {
    std::string name;
    ArrowDataType dtype;
    size_t length;
    // A function and not an array, so that each case builds its own child when it is run.
    std::function<ArrayRef()> child;
    std::optional<Bitmap> validity;
    std::string text;
  };
  const ArrowDataType w3 = fixed_size_list_dtype_of(T::int64(), 3);
  const ArrowDataType w0 = fixed_size_list_dtype_of(T::int64(), 0);
  const auto seven = [] { return i64s({1, 2, 3, 4, 5, 6, 7}); };
  const auto six = [] { return i64s({1, 2, 3, 4, 5, 6}); };
  // With width 3, 7 values leave a remainder of 1, while 6 values make 2 rows, which disagrees
  // with a given length of 3. The mask is measured in rows, so 3 bits fail against 2 rows. The
  // "child type" case has only 3 values for 2 rows, so it also shows that the type is checked
  // before the length.
  const std::vector<Case> cases = {
      {"not a fixed-size list", T::large_list(item(T::int64())), 2, six, std::nullopt,
       "FixedSizeListArray expects DataType::FixedSizeList"},
      {"child type", w3, 2, [] { return i32s({1, 2, 3}); }, std::nullopt,
       "FixedSizeListArray's child's DataType must match. However, the expected DataType is Int64 while it got Int32."},
      {"child field nullability differs",
       fixed_size_list_dtype_of(T::large_list(Field("item", T::int64(), false)), 1), 0,
       [] { return ArrayRef(std::make_unique<LargeListArray>(large_list(i64s({}), {0}))); }, std::nullopt,
       "FixedSizeListArray's child's DataType must match"},
      {"not a multiple", w3, 2, seven, std::nullopt,
       "values (of len 7) must be a multiple of size (3) in FixedSizeListArray."},
      {"length differs", w3, 3, six, std::nullopt,
       "length of values (2) is not equal to given length (3) in FixedSizeListArray(3)."},
      {"zero width with values", w0, 5, six, std::nullopt, "zero width FixedSizeListArray has values (length = 6)."},
      {"validity length", w3, 2, six, bits({1, 0, 1}),
       "validity mask length must be equal to the number of values divided by size"},
      {"zero width takes any length", w0, 5, [] { return i64s({}); }, std::nullopt, ""},
      {"Extension kept", T::extension(ExtensionType{NameStr("e"), w3, std::nullopt}), 2, six, bits({1, 0}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = FixedSizeListArray::try_new(c.dtype, c.length, c.child(), c.validity);
    if (c.text.empty()) {
      ASSERT_OK(r);
      // In the extension case this must be the extension type itself and not the list type inside
      // it.
      EXPECT_EQ(r->dtype(), c.dtype);
      EXPECT_EQ(r->len(), c.length);
    } else {
      EXPECT_ENGINE_ERROR(ComputeError, c.text, r);
    }
  }
}

TEST(FixedSizeListArrayTest, PlaceholdersAndOperations) {
  // Null rows still take up their width in the child: 2 rows of 3 need 6 placeholder values.
  ArrayRef n = new_null_array(fixed_size_list_dtype_of(T::int8(), 3), 2);
  const auto& nl = array_cast<FixedSizeListArray>(*n);
  EXPECT_EQ(nl.values().len(), 6u);
  EXPECT_EQ(nl.values().null_count(), 6u);
  EXPECT_EQ(n->null_count(), 2u);

  // Width 3 over 12 values: slicing and splitting cut the child at multiples of the width.
  FixedSizeListArray a = fixed_list(i64s({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), 3, std::vector<bool>{1, 1, 0, 1});
  // Row 4 is one past the end, so even a single row from there is refused.
  EXPECT_PANIC("the offset of the new Buffer cannot exceed the existing length", a.slice(4, 1));
  EXPECT_PANIC("assertion failed: self.check_bound(offset)", (void)a.split_in_two(5));
  // 6 bits match neither the 4 rows nor the 12 values.
  EXPECT_PANIC("validity must be equal to the array's length", (void)a.replace_validity(bits({1, 1, 1, 1, 1, 1})));
  EXPECT_EQ(a.slice_copy(9, 0)->len(), 0u);
  // `slice` changes the array in place, so a copy is cut and `a` keeps its 4 rows for the checks
  // below.
  FixedSizeListArray s = a;
  s.slice(1, 2);
  EXPECT_EQ(s.len(), 2u);
  // Rows 1 and 2 map to 6 values from position 3. Row 2 is null, yet its values 6, 7, 8 stay in
  // the child.
  EXPECT_EQ(read_i64(s.values()), (OptI64{3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(s.null_count(), 1u);
  // A split at the length is accepted, where 5 panicked above, and leaves a tail with no rows and
  // no child values.
  auto [h, t] = a.split_in_two(4);
  EXPECT_EQ(h->len(), 4u);
  EXPECT_EQ(t->len(), 0u);
  EXPECT_EQ(array_cast<FixedSizeListArray>(*t).values().len(), 0u);
  EXPECT_EQ(read_i64(*a.value_unchecked(3)), (OptI64{9, 10, 11}));
  EXPECT_FALSE(a.get(2).has_value());

  // Width 0: any length, empty elements.
  FixedSizeListArray z = FixedSizeListArray::new_checked(fixed_size_list_dtype_of(T::int64(), 0), 4, i64s({}),
                                                         std::nullopt);
  // The child is empty before and after, so the new length of 2 can come only from the row count
  // held by the array.
  z.slice(1, 2);
  EXPECT_EQ(z.len(), 2u);
  EXPECT_EQ(z.value_unchecked(1)->len(), 0u);
}

}  // namespace
}  // namespace vexil::arrow
