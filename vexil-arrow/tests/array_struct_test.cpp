/// Tests of StructArray: checked construction, placeholders, null propagation and Array operations.
#include "vexil-arrow/array/struct_/struct_.h"

#include <functional>
#include <string>

#include "vexil-arrow/array/new.h"
#include "vexil-arrow/tests/nested_util.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using namespace vexil::arrow::test;

// Each case passes the checks that come before the one it names, so the reported text shows which
// check fired and in what order they run. The last two cases must succeed.
TEST(StructArrayTest, CheckedConstructionTripsEachCheckInOrder) {
  const ArrowDataType ab = T::struct_({Field("a", T::int64(), true), Field("b", T::int64(), true)});
  struct Case {
    std::string name;
    ArrowDataType dtype;
    size_t length;
    // A factory, not a ready vector: cases are copied out of the initializer list, so this member
    // has to be copyable, and each case builds its children only when the loop reaches it.
    std::function<std::vector<ArrayRef>()> children;
    std::optional<Bitmap> validity;
    // Expected error text; an empty string means that construction must succeed.
    std::string text;
  };
  // Pushes one by one because a braced list would copy the two refs instead of moving them.
  const auto two = [](ArrayRef a, ArrayRef b) {
    std::vector<ArrayRef> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return v;
  };
  // In "child length" only child 0 is off (4 against 3), so the message has to name index 0. In
  // "no fields, length 5" there is no child to take a length from, so the length argument alone
  // decides it.
  const std::vector<Case> cases = {
      {"not a struct", T::int64(), 1, [] { return std::vector<ArrayRef>{}; }, std::nullopt,
       "Struct array must be created with a DataType whose physical type is Struct"},
      {"one child for two fields", ab, 1,
       [] {
         std::vector<ArrayRef> v;
         v.push_back(i64s({1}));
         return v;
       },
       std::nullopt, "a StructArray must have a number of fields in its DataType equal to the number of child values"},
      // Types are checked before lengths: child 1 is of the wrong type and the wrong length.
      {"child type", ab, 1, [&] { return two(i64s({1}), i32s({1, 2})); }, std::nullopt,
       "The children DataTypes of a StructArray must equal the children data types.\n"
       "                         However, the field 1 has data type Int64 but the value has data type Int32"},
      {"child length", ab, 3, [&] { return two(i64s({1, 2, 3, 4}), i64s({1, 2, 3})); }, std::nullopt,
       "The children must have the given number of values.\n                         However, the values at index 0 "
       "have a length of 4, which is different from given length 3."},
      {"validity length", ab, 1, [&] { return two(i64s({1}), i64s({2})); }, bits({1, 1}),
       "The validity length of a StructArray must match its number of elements"},
      {"no fields, length 5", T::struct_({}), 5, [] { return std::vector<ArrayRef>{}; }, std::nullopt, ""},
      {"Extension kept", T::extension(ExtensionType{NameStr("e"), ab, std::nullopt}), 1,
       [&] { return two(i64s({1}), i64s({2})); }, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = StructArray::try_new(c.dtype, c.length, c.children(), c.validity);
    if (c.text.empty()) {
      ASSERT_OK(r);
      EXPECT_EQ(r->len(), c.length);
      // For the Extension case this compares against the Extension itself, so an array that kept
      // only the inner struct type would fail.
      EXPECT_EQ(r->dtype(), c.dtype);
    } else {
      EXPECT_ENGINE_ERROR(ComputeError, c.text, r);
    }
  }
}

TEST(StructArrayTest, PlaceholdersLookThroughExtensions) {
  const ArrowDataType ab = T::struct_({Field("a", T::int32(), true), Field("b", T::utf8(), true)});
  const ArrowDataType e = T::extension(ExtensionType{NameStr("e"), ab, std::nullopt});
  for (const ArrowDataType& t : {ab, e}) {
    SCOPED_TRACE(t.debug());
    ArrayRef n = new_null_array(t, 2);
    EXPECT_EQ(n->dtype(), t);
    const auto& s = array_cast<StructArray>(*n);
    ASSERT_EQ(s.num_children(), 2u);
    // A null placeholder is null at both levels: the children hold two nulls each, and the struct
    // reports two of its own.
    EXPECT_EQ(s.child(0).null_count(), 2u);
    EXPECT_EQ(s.child(1).null_count(), 2u);
    EXPECT_EQ(n->null_count(), 2u);
    EXPECT_EQ(new_empty_array(t)->dtype(), t);
  }
}

TEST(StructArrayTest, OperationsReachEveryChild) {
  StructArray a = struct_of({"a", "b"}, arrays(i64s({0, 1, 2, 3}), i64s({10, 11, 12, 13})), std::vector<bool>{1, 0, 1, 1});
  // 2 + 3 = 5 runs past the 4 rows. The next two lines also use 5: as a split point, and as the
  // number of validity bits.
  EXPECT_PANIC("offset + length may not exceed length of array", a.slice(2, 3));
  EXPECT_PANIC("assertion failed: self.check_bound(offset)", (void)a.split_in_two(5));
  EXPECT_PANIC("validity must be equal to the array's length", (void)a.replace_validity(bits({1, 1, 1, 1, 1})));
  // A zero-length copy yields an empty array even though offset 9 lies past the end.
  EXPECT_EQ(a.slice_copy(9, 0)->len(), 0u);
  // Copied first because slice changes the array in place; the copy must still show all 4 rows
  // afterwards.
  StructArray before = a;
  a.slice(2, 2);
  EXPECT_EQ(read_i64(a.child(0)), (OptI64{2, 3}));
  EXPECT_EQ(read_i64(a.child(1)), (OptI64{12, 13}));
  // Rows 2 and 3 were both valid in {1, 0, 1, 1}, so the slice holds no null and drops its
  // validity.
  EXPECT_EQ(a.validity(), nullptr);
  EXPECT_EQ(before.child(0).len(), 4u);  // a copy owns its children
  // Splitting at the full length is allowed; the empty tail still has both children.
  auto [h, t] = before.split_in_two(4);
  EXPECT_EQ(h->len(), 4u);
  EXPECT_EQ(t->len(), 0u);
  EXPECT_EQ(array_cast<StructArray>(*t).child(1).len(), 0u);

  // With no children, the three validity bits are the only argument that gives a length, so the
  // split at 1 must yield 1 and 2 rows from the struct's own length.
  StructArray empty = struct_of({}, {}, std::vector<bool>{1, 0, 1});
  auto [eh, et] = empty.split_in_two(1);
  EXPECT_EQ(eh->len(), 1u);
  EXPECT_EQ(et->len(), 2u);
}

TEST(StructArrayTest, PropagateNulls) {
  StructArray a = struct_of({"a", "b"}, arrays(i64s({1, 2, std::nullopt}), i64s({4, 5, 6})), std::vector<bool>{1, 0, 1});
  StructArray p = struct_propagate_nulls(a);
  // Row 1 is null in the struct and becomes null in both children. Row 2 is valid in the struct,
  // so child a keeps its own null there and child b keeps 6.
  EXPECT_EQ(read_i64(p.child(0)), (OptI64{1, std::nullopt, std::nullopt}));
  EXPECT_EQ(read_i64(p.child(1)), (OptI64{4, std::nullopt, 6}));
  // Counts the struct's own null row only; the nulls inside the children do not add to it.
  EXPECT_EQ(p.null_count(), 1u);
  // Without a struct validity there is nothing to push down, and the child keeps the null it had.
  StructArray plain = struct_of({"a"}, arrays(i64s({1, std::nullopt})));
  EXPECT_EQ(read_i64(struct_propagate_nulls(plain).child(0)), (OptI64{1, std::nullopt}));
}

}  // namespace
}  // namespace vexil::arrow
