/// Tests of the large-list, fixed-size list and struct growables and of concat_arrays.
#include <gtest/gtest.h>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/concat.h"
#include "vexil-arrow/array/growable/growable.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/tests/nested_util.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using namespace vexil::arrow::test;

// Drives growables through their common interface: growable_for_arrays takes the source arrays,
// the append calls name a source by its index in that list, and finish_boxed hands over the
// result. The tests read the children back to show what a null row or a sliced source leaves
// there. Unsupported types must be refused when the growable is made, before an append.
// concat_arrays is tested on the same kinds of input, including one array and none.
TEST(NestedGrowableTest, ListRangesAreRebased) {
  LargeListArray a = large_list(i64s({1, 2, 3}), {0, 2, 3});  // [[1, 2], [3]]
  LargeListArray b = large_list(i64s({9, 9, 4, 5}), {2, 3, 4});  // [[4], [5]], child not starting at 0
  b.slice(1, 1);                                                  // [[5]]
  const Array* src[] = {&a, &b};
  ASSERT_OK_AND_ASSIGN(GrowableRef g, growable_for_arrays(src, false, 4));
  g->append_range(0, 0, 2);
  g->append_range(1, 0, 1);
  g->append_nulls(2);
  // The arguments are source, start, length and copies, so this appends the list [3] twice.
  g->append_range_repeated(0, 1, 1, 2);
  EXPECT_EQ(g->len(), 7u);
  ArrayRef out = g->finish_boxed();
  const auto& l = array_cast<LargeListArray>(*out);
  // Each appended row adds its own length to the last offset: 2, 1, then 1 for [5], 0 for the two
  // nulls, and 1 for each copy of [3].
  EXPECT_EQ(offsets_vec(l.offsets()), (std::vector<int64_t>{0, 2, 3, 4, 4, 4, 5, 6}));
  EXPECT_EQ(read_i64(l.values()), (OptI64{1, 2, 3, 5, 3, 3}));
  EXPECT_EQ(out->null_count(), 2u);  // a growable without validity starts one at the first null
  EXPECT_TRUE(out->is_null(3));
}

TEST(NestedGrowableTest, FixedSizeListNullsFillTheChild) {
  FixedSizeListArray a = fixed_list(i64s({1, 2, 3, 4, 5, 6}), 3);
  const Array* src[] = {&a};
  ASSERT_OK_AND_ASSIGN(GrowableRef g, growable_for_arrays(src, true, 1000));
  g->append_nulls(1);
  g->append_range_repeated(0, 1, 1, 3);
  // The length counts appended rows, one null plus three copies, and does not depend on the 1000
  // given at creation.
  EXPECT_EQ(g->len(), 4u);
  ArrayRef out = g->finish_boxed();
  const auto& f = array_cast<FixedSizeListArray>(*out);
  // A fixed-size list has no offsets to skip a row with, so the null row must still take 3 child
  // slots; without them row 1 would read the wrong values.
  EXPECT_EQ(read_i64(f.values()), (OptI64{std::nullopt, std::nullopt, std::nullopt, 4, 5, 6, 4, 5, 6, 4, 5, 6}));
  EXPECT_EQ(out->null_count(), 1u);
}

TEST(NestedGrowableTest, StructNullRowsBecomeChildNulls) {
  StructArray a = struct_of({"a", "b"}, arrays(i64s({1, 2, 3}), i64s({4, 5, 6})), std::vector<bool>{1, 0, 1});
  StructArray b = struct_of({"a", "b"}, arrays(i64s({7}), i64s({8})));
  const Array* src[] = {&a, &b};
  ASSERT_OK_AND_ASSIGN(GrowableRef g, growable_for_arrays(src, false, 4));
  g->append_range(0, 0, 3);
  g->append_range(1, 0, 1);
  ArrayRef out = g->finish_boxed();
  const auto& s = array_cast<StructArray>(*out);
  // Row 1 of the source is null in the struct's validity alone, its children holding 2 and 5; the
  // copy has nulls there instead.
  EXPECT_EQ(read_i64(s.child(0)), (OptI64{1, std::nullopt, 3, 7}));
  EXPECT_EQ(read_i64(s.child(1)), (OptI64{4, std::nullopt, 6, 8}));

  // A struct type without fields only counts rows.
  StructArray e = struct_of({}, {}, std::vector<bool>{1, 1});
  const Array* esrc[] = {&e};
  ASSERT_OK_AND_ASSIGN(GrowableRef eg, growable_for_arrays(esrc, false, 0));
  eg->append_range(0, 0, 2);
  eg->append_nulls(1);
  EXPECT_EQ(eg->len(), 3u);
  // With no child to take a length from, the count must come from the appends: 2 rows and 1 null.
  EXPECT_EQ(eg->finish_boxed()->len(), 3u);
}

TEST(NestedGrowableTest, RefusedKindsAndTypesAreReportedAtCreation) {
  // A list of LargeUtf8 values fails when the growable is made, with the refusal of its child kind.
  auto strings = Utf8Array<int64_t>::new_empty(T::large_utf8());
  // The list has no rows, so the refusal has to come from the type and not from values met while
  // appending.
  LargeListArray of_strings = LargeListArray::new_checked(T::large_list(item(T::large_utf8())),
                                                          offsets_of<int64_t>({0}),
                                                          std::make_unique<Utf8Array<int64_t>>(strings), std::nullopt);
  const Array* src[] = {&of_strings};
  EXPECT_ENGINE_ERROR(InvalidOperation, "growable of data type LargeUtf8 is not implemented",
                      growable_for_arrays(src, false, 0));
  // The Int64 child is supported, as the large lists above show, so the refusal here concerns the
  // list with 32-bit offsets itself.
  ArrayRef list32 = new_empty_array(T::list(item(T::int64())));
  const Array* l32[] = {list32.get()};
  EXPECT_ENGINE_ERROR(InvalidOperation, "not implemented", growable_for_arrays(l32, false, 0));
  ArrayRef map = new_empty_array(T::map(Field("e", T::struct_({Field("k", T::int64(), false), Field("v", T::int64(), true)}), false), false));
  const Array* maps[] = {map.get()};
  EXPECT_ENGINE_ERROR(InvalidOperation, "not implemented", growable_for_arrays(maps, false, 0));

  // An Extension over LargeList grows as a large list and keeps its type.
  const ArrowDataType ext = T::extension(ExtensionType{NameStr("e"), T::large_list(item(T::int64())), std::nullopt});
  LargeListArray x = LargeListArray::new_checked(ext, offsets_of<int64_t>({0, 1}), i64s({5}), std::nullopt);
  const Array* xs[] = {&x, &x};
  ASSERT_OK_AND_ASSIGN(ArrayRef joined, concat_arrays(xs));
  // Joining must give back the extension type, not the plain large list it is stored as.
  EXPECT_EQ(joined->dtype(), ext);
  EXPECT_EQ(joined->len(), 2u);
}

TEST(NestedGrowableTest, ConcatArraysOfOneSharesItsBuffers) {
  LargeListArray a = large_list(i64s({1, 2}), {0, 2});
  const Array* one[] = {&a};
  ASSERT_OK_AND_ASSIGN(ArrayRef same, concat_arrays(one));
  // Comparing storage, not contents, shows that a single input is passed on without copying its
  // offsets.
  EXPECT_EQ(array_cast<LargeListArray>(*same).offsets().buffer().storage(), a.offsets().buffer().storage());
  EXPECT_ENGINE_ERROR(InvalidOperation, "concat requires input of at least one array",
                      concat_arrays(std::span<const Array* const>()));
  LargeListArray b = large_list(i64s({}), {0});
  LargeListArray c = large_list(i64s({3, std::nullopt, 4}), {0, 1, 3}, std::vector<bool>{0, 1});
  const Array* three[] = {&a, &b, &c};
  ASSERT_OK_AND_ASSIGN(ArrayRef joined, concat_arrays(three));
  EXPECT_EQ(joined->len(), 3u);
  // Only the null list of c counts here; the null inside its child belongs to the child's own
  // validity.
  EXPECT_EQ(joined->null_count(), 1u);
  // The null list of c covers the value 3, and that value is still carried into the joined child.
  EXPECT_EQ(read_i64(array_cast<LargeListArray>(*joined).values()), (OptI64{1, 2, 3, std::nullopt, 4}));
}

}  // namespace
}  // namespace vexil::arrow
