/// Tests of the list-of-arrays builder, the list collections and the retyping of null-only arrays.
#include "vexil-arrow/legacy/array/list.h"

#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/tests/nested_util.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using namespace vexil::arrow::test;

TEST(ListOfArraysBuilderTest, PushesAndFinish) {
  ArrayRef a = i64s({1, 2});
  ArrayRef b = i64s({3});
  ArrayRef c = i64s({4, 5});
  ListOfArraysBuilder builder(2);
  builder.push_empty();  // an empty list before any null creates no validity
  builder.push(*a);
  builder.push_null();
  const Array* two[] = {b.get(), c.get()};
  builder.push_multiple(two);
  builder.push_multiple({});
  ASSERT_OK_AND_ASSIGN(LargeListArray l, std::move(builder).finish(std::nullopt));
  EXPECT_EQ(offsets_vec(l.offsets()), (std::vector<int64_t>{0, 0, 2, 2, 5, 5}));
  EXPECT_EQ(read_i64(l.values()), (OptI64{1, 2, 3, 4, 5}));
  ASSERT_NE(l.validity(), nullptr);
  EXPECT_EQ(l.null_count(), 1u);
  EXPECT_TRUE(l.is_null(2));
  EXPECT_EQ(l.dtype(), large_list_dtype_of(T::int64()));

  // No push: an empty child of the given type, or of Null.
  ASSERT_OK_AND_ASSIGN(LargeListArray e, ListOfArraysBuilder(0).finish(T::utf8_view()));
  EXPECT_EQ(e.values().dtype(), T::utf8_view());
  EXPECT_EQ(e.validity(), nullptr);
  ASSERT_OK_AND_ASSIGN(LargeListArray n, ListOfArraysBuilder(0).finish(std::nullopt));
  EXPECT_EQ(n.values().dtype(), T::null());
  ListOfArraysBuilder nulls(2);
  nulls.push_null();
  nulls.push_null();
  ASSERT_OK_AND_ASSIGN(LargeListArray all_null, std::move(nulls).finish(T::int64()));
  EXPECT_EQ(all_null.null_count(), 2u);
  EXPECT_EQ(all_null.values().len(), 0u);
}

TEST(ListOfArraysBuilderTest, NullOnlyChildrenTakeTheFirstType) {
  // A Null child before an Int64 one becomes all-null Int64.
  ArrayRef nulls = null_array_boxed(2);
  ArrayRef ints = i64s({7});
  ListOfArraysBuilder first_null(2);
  first_null.push(*nulls);
  first_null.push(*ints);
  ASSERT_OK_AND_ASSIGN(LargeListArray l, std::move(first_null).finish(std::nullopt));
  EXPECT_EQ(read_i64(l.values()), (OptI64{std::nullopt, std::nullopt, 7}));

  // LargeList(Null) before LargeList(Int64): rebuilt with the same offsets and validity over Int64 nulls.
  ArrayRef ln = std::make_unique<LargeListArray>(large_list(null_array_boxed(3), {0, 1, 3}, std::vector<bool>{1, 0}));
  ArrayRef li = std::make_unique<LargeListArray>(large_list(i64s({5}), {0, 1}));
  ListOfArraysBuilder nested(2);
  nested.push(*ln);
  nested.push(*li);
  ASSERT_OK_AND_ASSIGN(LargeListArray l2, std::move(nested).finish(std::nullopt));
  const auto& child = array_cast<LargeListArray>(l2.values());
  EXPECT_EQ(offsets_vec(child.offsets()), (std::vector<int64_t>{0, 1, 3, 4}));
  EXPECT_EQ(read_i64(child.values()), (OptI64{std::nullopt, std::nullopt, std::nullopt, 5}));
  EXPECT_EQ(child.null_count(), 1u);

  // An Int64 child before a Null one: nothing is retyped and the types clash.
  ListOfArraysBuilder clash(2);
  clash.push(*ints);
  clash.push(*nulls);
  EXPECT_ENGINE_ERROR(InvalidOperation, "It is not possible to concatenate arrays of different data types.",
                      std::move(clash).finish(std::nullopt));
}

TEST(ListOfArraysBuilderTest, CollectionsAndRetyping) {
  ArrayRef a = i64s({1, 2});
  ArrayRef b = i64s({3});
  const Array* rows[] = {a.get(), nullptr, b.get()};
  LargeListArray l = list_array_from_optional_arrays(T::large_list(item(T::int64())), rows);
  EXPECT_EQ(offsets_vec(l.offsets()), (std::vector<int64_t>{0, 2, 2, 3}));
  EXPECT_TRUE(l.is_null(1));
  // All rows absent: the child takes the storage form of the element type.
  const Array* absent[] = {nullptr, nullptr};
  LargeListArray dates = list_array_from_optional_arrays(T::large_list(item(T::date32())), absent);
  EXPECT_EQ(dates.values().dtype(), T::int32());
  EXPECT_EQ(dates.null_count(), 2u);
  // A fixed-size list target still gives a large list.
  EXPECT_EQ(list_array_from_optional_arrays(fixed_size_list_dtype_of(T::int64(), 2), rows).len(), 3u);
  EXPECT_PANIC("expected nested type in ListArray collect", (void)list_array_from_optional_arrays(T::int32(), rows));
  EXPECT_EQ(list_array_from_optional_child(T::large_list(item(T::int64())), nullptr).len(), 0u);
  EXPECT_EQ(list_array_from_optional_child(T::large_list(item(T::int64())), a.get()).len(), 1u);
  EXPECT_PANIC("expected nested type in ListArray collect",
               (void)list_array_from_optional_child(T::struct_({}), nullptr));

  FixedSizeListArray w2 = fixed_list(null_array_boxed(6), 2);
  ArrayRef w3 = retype_null_nested_array(w2, fixed_size_list_dtype_of(T::int64(), 3));
  EXPECT_EQ(w3->len(), 2u);  // the length comes from the child values
  EXPECT_EQ(array_cast<FixedSizeListArray>(*w3).values().dtype(), T::int64());
  ArrayRef text = retype_null_nested_array(*null_array_boxed(4), T::utf8());
  EXPECT_EQ(text->dtype(), T::utf8());
  EXPECT_EQ(text->null_count(), 4u);
}

}  // namespace
}  // namespace vexil::arrow
