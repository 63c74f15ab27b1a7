/// Tests of the growables, their dispatch, the null array and checked concatenation.
#include <gtest/gtest.h>

#include <vector>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/concat.h"
#include "vexil-arrow/array/growable/growable.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using I32 = PrimitiveArray<int32_t>;
using Opt = std::vector<std::optional<int32_t>>;

// Builds an int32_t source array, with std::nullopt standing for a null row. Expected results are
// written in the same Opt form, so one comparison covers both values and nulls.
I32 ints(const Opt& v) { return I32::from_options(v); }

// Requires an array whose elements are int32_t, since the rows are read through a cast to I32.
// Reading with get() makes a null compare as std::nullopt, whatever value is stored beneath it.
Opt read_back(const Array& a) {
  const auto& t = array_cast<I32>(a);
  Opt out;
  for (size_t i = 0; i < t.len(); ++i) out.push_back(t.get(i));
  return out;
}

TEST(GrowableTest, PrimitiveRangesAndRepeats) {
  I32 a = ints({1, 2, 3});
  I32 b = ints({4, std::nullopt, 6});
  b.slice(1, 2);  // a sliced source copies exactly its window
  // Ranges name their source by its position here: 0 is `a` and 1 is `b`, whose window now holds
  // {null, 6}.
  const Array* src[] = {&a, &b};
  // The last argument does not limit the rows: it is 0 here, and the growable still ends with 8.
  ASSERT_OK_AND_ASSIGN(GrowableRef g, growable_for_arrays(src, false, 0));
  // The arguments are source, start and length, so this copies 2, 3 from `a`, and the next call
  // copies null, 6 from `b`. Starts count from the sliced window, not from the buffer below it.
  g->append_range(0, 1, 2);
  g->append_range(1, 0, 2);
  // The fourth argument is the number of copies: rows 0 and 1 taken twice give 1, 2, 1, 2, for a
  // total of 2 + 2 + 4 = 8 rows.
  g->append_range_repeated(0, 0, 2, 2);
  // A start equal to the source length is accepted when the length is zero. The next call has a
  // real range but zero copies, and neither adds a row.
  g->append_range(0, 3, 0);
  g->append_range_repeated(1, 0, 1, 0);
  EXPECT_EQ(g->len(), 8u);
  ArrayRef out = g->finish_boxed();
  EXPECT_EQ(read_back(*out), (Opt{2, 3, std::nullopt, 6, 1, 2, 1, 2}));
  EXPECT_EQ(out->null_count(), 1u);
  // Finishing hands over the rows and leaves this growable empty. The null growable tested further
  // down behaves differently and keeps its count.
  EXPECT_EQ(g->len(), 0u);
}

// Covers the three ways a result gets its validity: not at all, because the caller asked for it,
// or because nulls arrived later.
TEST(GrowableTest, ValidityTracking) {
  I32 a = ints({1, 2});
  const Array* src[] = {&a};
  // No nulls and no request: no validity at all.
  ASSERT_OK_AND_ASSIGN(GrowableRef plain, growable_for_arrays(src, false, 2));
  plain->append_range(0, 0, 2);
  EXPECT_EQ(plain->finish_boxed()->validity(), nullptr);
  // Requested: an all-set validity.
  ASSERT_OK_AND_ASSIGN(GrowableRef tracked, growable_for_arrays(src, true, 2));
  tracked->append_range(0, 0, 2);
  ArrayRef t = tracked->finish_boxed();
  ASSERT_NE(t->validity(), nullptr);
  EXPECT_EQ(t->null_count(), 0u);
  // Nulls appended to an untracked growable still read as nulls.
  ASSERT_OK_AND_ASSIGN(GrowableRef lazy, growable_for_arrays(src, false, 2));
  // Two valid rows go in before the first null, so the validity created later has to mark them as
  // set. The range appended after the nulls must add a set bit as well, or row 4 would read as
  // null.
  lazy->append_range(0, 0, 2);
  lazy->append_nulls(2);
  lazy->append_range(0, 1, 1);
  EXPECT_EQ(read_back(*lazy->finish_boxed()), (Opt{1, 2, std::nullopt, std::nullopt, 2}));
}

TEST(GrowableTest, RangesAreBoundsChecked) {
  I32 a = ints({1, 2, 3});
  const Array* src[] = {&a};
  ASSERT_OK_AND_ASSIGN(GrowableRef g, growable_for_arrays(src, false, 0));
  // Start 2 plus length 2 reaches 4, one past the three rows of the source.
  EXPECT_PANIC("growable range exceeds", g->append_range(0, 2, 2));
  // SIZE_MAX + 2 wraps around to 1, which a plain comparison of the sum with the length 3 would
  // accept. The bounds test must hold for sums that overflow.
  EXPECT_PANIC("growable range exceeds", g->append_range(0, SIZE_MAX, 2));
  EXPECT_PANIC("growable source index", g->append_range(1, 0, 1));
  // The refused ranges left no partial rows behind.
  EXPECT_EQ(g->len(), 0u);
}

TEST(GrowableTest, DispatchKeepsTheLogicalTypeAndRefusesKinds) {
  // Date32 values are stored as int32_t, so a growable that took its result type from the element
  // type would return Int32 here and lose the logical type.
  auto d = I32::new_unchecked(ArrowDataType::date32(), Buffer<int32_t>::zeroed(2), std::nullopt);
  const Array* dates[] = {&d};
  ASSERT_OK_AND_ASSIGN(GrowableRef g, growable_for_arrays(dates, false, 2));
  g->append_range(0, 0, 2);
  EXPECT_EQ(g->finish_boxed()->dtype(), ArrowDataType::date32());

  auto i64 = PrimitiveArray<int64_t>::from_slice(std::vector<int64_t>{1});
  // Mixed types are reported as an error the caller can handle, while the empty source list below
  // is a broken precondition and panics.
  const Array* mixed[] = {&d, &i64};
  EXPECT_ENGINE_ERROR(ComputeError, "share one data type", growable_for_arrays(mixed, false, 0));
  EXPECT_PANIC("assertion failed: !arrays.is_empty()",
               (void)growable_for_arrays(std::span<const Array* const>(), false, 0));
  EXPECT_ENGINE_ERROR(InvalidOperation, "operator does not support primitive `Int256`",
                      try_new_empty_array(ArrowDataType::decimal256(40, 0)));
}

TEST(GrowableTest, BooleanAndNullKinds) {
  const bool xs[] = {true, false};
  BooleanArray x = BooleanArray::from_values(xs);
  // The null sits in the second source, so the growable has to look at every source, not just the
  // first, to keep it although no validity was requested.
  BooleanArray y = BooleanArray::from_options(std::vector<std::optional<bool>>{std::nullopt, true});
  const Array* bools[] = {&x, &y};
  ASSERT_OK_AND_ASSIGN(GrowableRef g, growable_for_arrays(bools, false, 4));
  g->append_range(0, 0, 2);
  g->append_range(1, 0, 2);
  g->append_nulls(1);
  // `out` is a copy because the boxed array is a temporary that dies at the end of this statement.
  // A reference to it would dangle in the checks below.
  const auto out = array_cast<BooleanArray>(*g->finish_boxed());
  ASSERT_EQ(out.len(), 5u);
  EXPECT_EQ(out.get(0), true);
  EXPECT_EQ(out.get(1), false);
  // Rows 0 and 1 come from `x`, rows 2 and 3 from `y`, and row 4 from append_nulls, so this is the
  // null stored in `y`.
  EXPECT_EQ(out.get(2), std::nullopt);
  EXPECT_EQ(out.get(3), true);
  EXPECT_EQ(out.get(4), std::nullopt);

  NullArray n = NullArray::of_len(3);
  const Array* nulls[] = {&n};
  ASSERT_OK_AND_ASSIGN(GrowableRef ng, growable_for_arrays(nulls, false, 0));
  // The two windows overlap on row 1, which is allowed because each is checked against the source
  // alone. With the two appended nulls the count is 2 + 2 + 2 = 6.
  ng->append_range(0, 0, 2);
  ng->append_range(0, 1, 2);
  ng->append_nulls(2);
  ArrayRef na = ng->finish_boxed();
  EXPECT_EQ(na->len(), 6u);
  EXPECT_EQ(na->null_count(), 6u);
  EXPECT_EQ(ng->finish_boxed()->len(), 6u);  // the row count survives a finish
}

TEST(NullArrayTest, OperationsKeepTheAllUnsetValidity) {
  EXPECT_ENGINE_ERROR(ComputeError, "NullArray can only be initialized with a DataType whose physical type is Null",
                      NullArray::try_new(ArrowDataType::int32(), 3));
  NullArray a = NullArray::of_len(4);
  // Offset 2 plus length 3 is 5, past the four rows. The failed call leaves the array usable, and
  // the next line slices the same object.
  EXPECT_PANIC("the offset of the new array cannot exceed the arrays' length", a.slice(2, 3));
  a.slice(2, 2);
  // Slicing narrows the validity to two bits and keeps all of them unset, so the row count and the
  // null count stay equal.
  ASSERT_NE(a.validity(), nullptr);
  EXPECT_EQ(a.validity()->len(), 2u);
  EXPECT_EQ(a.null_count(), 2u);
  EXPECT_TRUE(a.is_null(1));
  // Nine set bits for a two-row array neither panic nor make a row valid: a null array disregards
  // the replacement. A primitive array panics when the lengths differ.
  ArrayRef same = a.replace_validity(bitmap_new_all_set(9));
  EXPECT_EQ(same->null_count(), 2u);
  NullArray e = NullArray::of_len(0);
  // A split offset may equal the length, so an empty array can be split at 0 into two empty
  // halves.
  auto [h, t] = e.split_in_two(0);
  EXPECT_EQ(h->len() + t->len(), 0u);
  EXPECT_EQ(e.null_count(), 0u);
}

TEST(ConcatTest, ChecksTypesAndCopies) {
  // An empty input list is an error here, whereas growable_for_arrays panics on one.
  EXPECT_ENGINE_ERROR(InvalidOperation, "concat requires input of at least one array",
                      concatenate_arrays(std::span<const Array* const>()));
  I32 a = ints({1, 2, 3});
  auto empty64 = PrimitiveArray<int64_t>::from_vec(Vec<int64_t>());
  auto empty32 = I32::from_vec(Vec<int32_t>());
  // Both arrays have zero rows, yet their types are still compared. Emptiness does not excuse a
  // mismatch.
  const Array* mixed[] = {&empty32, &empty64};
  EXPECT_ENGINE_ERROR(InvalidOperation, "It is not possible to concatenate arrays of different data types.",
                      concatenate_arrays(mixed));
  // These two share the int64_t storage and the time unit and differ just in the zone, so the
  // comparison must use the full logical type and not the physical one.
  auto ts_a = PrimitiveArray<int64_t>::new_null(ArrowDataType::timestamp(TimeUnit::Second, NameStr("UTC")), 1);
  auto ts_b = PrimitiveArray<int64_t>::new_null(ArrowDataType::timestamp(TimeUnit::Second), 1);
  const Array* zones[] = {&ts_a, &ts_b};
  EXPECT_ENGINE_ERROR(InvalidOperation, "different data types", concatenate_arrays(zones));

  const Array* one[] = {&a, &empty32};
  ASSERT_OK_AND_ASSIGN(ArrayRef copy, concatenate_arrays(one));
  EXPECT_EQ(read_back(*copy), (Opt{1, 2, 3}));
  // Different storage shows that the values were copied, even though `a` supplies all the rows and
  // could have been shared.
  EXPECT_NE(array_cast<I32>(*copy).values().storage(), a.values().storage());

  const bool xs[] = {true};
  BooleanArray x = BooleanArray::from_values(xs);
  BooleanArray y = BooleanArray::from_options(std::vector<std::optional<bool>>{std::nullopt});
  // The first source has no null and the second is all null, so the joined validity needs a set
  // bit for the row of `x` ahead of the unset one from `y`.
  const Array* bools[] = {&x, &y};
  ASSERT_OK_AND_ASSIGN(ArrayRef b, concatenate_arrays(bools));
  ASSERT_NE(b->validity(), nullptr);
  EXPECT_TRUE(b->is_valid(0));
  EXPECT_TRUE(b->is_null(1));
}

TEST(NewArrayTest, EmptyAndAllNullByType) {
  ArrayRef e = new_empty_array(ArrowDataType::boolean());
  EXPECT_EQ(e->len(), 0u);
  EXPECT_EQ(e->validity(), nullptr);
  ASSERT_OK_AND_ASSIGN(ArrayRef n, try_new_null_array(ArrowDataType::boolean(), 5));
  EXPECT_EQ(n->null_count(), 5u);
  ASSERT_OK_AND_ASSIGN(ArrayRef f, try_new_null_array(ArrowDataType::float16(), 3));
  // array_as yields a null pointer when the array is of another kind, so a non-null result proves
  // that the elements are float16.
  EXPECT_NE(array_as<PrimitiveArray<float16>>(*f), nullptr);
  EXPECT_EQ(f->null_count(), 3u);
  ASSERT_OK_AND_ASSIGN(ArrayRef nn, try_new_null_array(ArrowDataType::null(), 7));
  EXPECT_EQ(nn->null_count(), 7u);
}

}  // namespace
}  // namespace vexil::arrow
