/// Tests of PrimitiveArray: checked construction, the Array interface rules, the builder and min/max.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <variant>
#include <limits>
#include <vector>

#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-arrow/array/primitive/min_max.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using I32 = PrimitiveArray<int32_t>;

// Returns a validity of `n` bits whose unset bits are those at `nulls`.
Bitmap validity_with_nulls(size_t n, const std::vector<size_t>& nulls) {
  // The byte count rounds up, so 100 bits take 13 bytes. Every bit starts set, including the spare
  // ones past `n` in the last byte.
  Vec<uint8_t> bytes((n + 7) / 8, 0xFF);
  // Bits are numbered from the least significant end: null 50 clears bit 2 of byte 6. Each index
  // must be below `n`, because nothing here checks it before the write.
  for (size_t i : nulls) bytes[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
  // The bitmap is made without counting its unset bits, a state that NullCountIsCachedOnce relies
  // on.
  return bitmap_from_bytes_unchecked(std::move(bytes), n);
}

// Stores the value i in row i, nulls included, so the first value of a slice tells which offset it
// was cut at.
I32 iota_array(size_t n, const std::vector<size_t>& nulls) {
  Vec<int32_t> v;
  for (size_t i = 0; i < n; ++i) v.push_back(static_cast<int32_t>(i));
  std::optional<Bitmap> validity;
  // An empty `nulls` gives no validity at all. Tests that need an all-set one add it with
  // with_validity().
  if (!nulls.empty()) validity = validity_with_nulls(n, nulls);
  return I32::new_unchecked(ArrowDataType::int32(), Buffer<int32_t>(std::move(v)), std::move(validity));
}

TEST(PrimitiveArrayTest, CheckedConstruction) {
  // The length message wins even when the type is wrong as well.
  EXPECT_ENGINE_ERROR(ComputeError, "validity mask length must match the number of values",
                      I32::try_new(ArrowDataType::float32(), Buffer<int32_t>::zeroed(3), bitmap_new_zeroed(4)));
  // Both types are 32 bits wide, but the signedness differs, so equal width is not enough to
  // match.
  EXPECT_ENGINE_ERROR(ComputeError, "physical type is Primitive",
                      PrimitiveArray<uint32_t>::try_new(ArrowDataType::int32(), Buffer<uint32_t>::zeroed(1),
                                                        std::nullopt));
  // Logical types pass when their storage matches the element type: dates and year-month intervals
  // on int32_t, timestamps on int64_t, decimals on i128.
  EXPECT_OK(I32::try_new(ArrowDataType::date32(), Buffer<int32_t>::zeroed(1), std::nullopt));
  EXPECT_OK(I32::try_new(ArrowDataType::interval(IntervalUnit::YearMonth), Buffer<int32_t>::zeroed(1),
                         std::nullopt));
  EXPECT_OK(PrimitiveArray<int64_t>::try_new(ArrowDataType::timestamp(TimeUnit::Millisecond),
                                             Buffer<int64_t>::zeroed(1), std::nullopt));
  EXPECT_OK(PrimitiveArray<i128>::try_new(ArrowDataType::decimal(10, 2), Buffer<i128>::zeroed(1), std::nullopt));
  // An all-valid validity is kept as given.
  ASSERT_OK_AND_ASSIGN(auto a, I32::try_new(ArrowDataType::int32(), Buffer<int32_t>::zeroed(9),
                                            bitmap_new_all_set(9)));
  EXPECT_NE(a.validity(), nullptr);
  EXPECT_EQ(a.null_count(), 0u);
}

TEST(PrimitiveArrayTest, NullArraysAndEmpty) {
  // Even with zero rows new_null attaches a validity, and its unset count is already known to be
  // 0.
  auto empty = PrimitiveArray<int64_t>::new_null(ArrowDataType::int64(), 0);
  ASSERT_NE(empty.validity(), nullptr);
  EXPECT_EQ(empty.validity()->cached_unset_count(), 0);
  // 8388608 bits fill exactly 1048576 bytes and still borrow the shared zero block. One row more
  // needs 1048577 bytes and gets storage of its own, as the next array shows.
  auto nulls = PrimitiveArray<int64_t>::new_null(ArrowDataType::int64(), 8388608);
  EXPECT_EQ(nulls.validity()->storage(), shared_zero_bytes());
  auto big = PrimitiveArray<int8_t>::new_null(ArrowDataType::int8(), 8388609);
  EXPECT_NE(big.validity()->storage(), shared_zero_bytes());
  EXPECT_EQ(big.null_count(), 8388609u);
  // Index 8388608 is the last row, the one that no longer fits the shared block. Values under
  // nulls are zero.
  EXPECT_EQ(big.value(8388608), 0);
  auto v = PrimitiveArray<double>::from_vec(Vec<double>());
  EXPECT_TRUE(v.is_empty());
  EXPECT_EQ(v.dtype(), ArrowDataType::float64());
}

TEST(PrimitiveArrayTest, ElementAccessBounds) {
  I32 a = iota_array(3, {1});
  EXPECT_TRUE(a.is_null(1));
  EXPECT_TRUE(a.is_valid(2));
  // Row 1 has the value 1 in storage, but get() consults the validity first and reports a null.
  EXPECT_EQ(a.get(1), std::nullopt);
  EXPECT_EQ(a.get(2), 2);
  // Index 3 equals the length and is the first one refused. The validity queries and value() each
  // test the bound themselves, hence the two messages.
  EXPECT_PANIC("assertion failed: i < self.len()", (void)a.is_null(3));
  EXPECT_PANIC("assertion failed: i < self.len()", (void)a.is_valid(3));
  EXPECT_PANIC("index out of bounds: the len is 3 but the index is 3", (void)a.value(3));
}

TEST(PrimitiveArrayTest, NullCountIsCachedOnce) {
  I32 a = iota_array(100, {3, 50});
  // Nothing has counted the bits yet. The first null_count() does so and stores the result in the
  // bitmap, and a copy of the array carries the stored count along.
  EXPECT_EQ(a.validity()->cached_unset_count(), Bitmap::kUnknown);
  EXPECT_EQ(a.null_count(), 2u);
  EXPECT_EQ(a.validity()->cached_unset_count(), 2);
  I32 copy = a;
  EXPECT_EQ(copy.validity()->cached_unset_count(), 2);
}

// Compares the unset count stored after a slice with one computed by hand, for nulls on both sides
// of the cut.
TEST(PrimitiveArrayTest, SliceKeepsExactCountsAndDropsAllValid) {
  struct Case {
    size_t n, offset, length;
    std::vector<size_t> nulls;
  };
  // Each row gives array length, offset, slice length and null positions. In the first, five of
  // the ten nulls lie in the cut-off rows 990 to 999, leaving 10 - 5 = 5. In the third, 9 and 60
  // sit just outside the range 10 to 59, while 10 and 59 sit just inside, leaving 2.
  const Case cases[] = {
      {1000, 0, 990, {1, 5, 100, 500, 989, 990, 991, 995, 998, 999}},  // ends subtracted
      {1000, 100, 100, {1, 150, 199, 200}},                           // kept range counted afresh
      {100, 10, 50, {9, 10, 59, 60}},
      {100, 0, 70, {0, 69, 70, 99}},
      {64, 0, 64, {}},
      {64, 8, 8, {1, 30}},  // no null left: validity dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << " " << c.offset << " " << c.length);
    // The count is requested right after this, so an array with a validity enters the slice with a
    // known count that has to be adjusted.
    I32 a = iota_array(c.n, c.nulls);
    (void)a.null_count();
    size_t expected = 0;
    // Adds 1 for each null in the half-open range from offset to offset + length, so a null
    // exactly at the end is left out.
    for (size_t i : c.nulls) expected += (i >= c.offset && i < c.offset + c.length);
    ArrayRef s = a.slice_copy(c.offset, c.length);
    ASSERT_EQ(s->len(), c.length);
    if (expected == 0) {
      EXPECT_EQ(s->validity(), nullptr);
    } else {
      ASSERT_NE(s->validity(), nullptr);
      // Reads the stored count directly. Calling null_count() could count the bits afresh and hide
      // a stale or absent value.
      EXPECT_EQ(s->validity()->cached_unset_count(), static_cast<int64_t>(expected));
    }
    const auto& typed = array_cast<I32>(*s);
    EXPECT_EQ(typed.value(0), static_cast<int32_t>(c.offset));
  }
}

TEST(PrimitiveArrayTest, SliceBoundsAndZeroLengthCopies) {
  I32 a = iota_array(5, {2});
  EXPECT_PANIC("offset + length may not exceed length of array", a.slice(3, 3));
  // SIZE_MAX + 2 wraps to 1, which looks smaller than the length 5, so the bounds test has to
  // notice the overflow.
  EXPECT_PANIC("offset + length may not exceed length of array", a.slice(SIZE_MAX, 2));
  EXPECT_EQ(a.len(), 5u);  // unchanged after the failed test
  // A zero-length copy returns an empty array of the same type without testing the offset, even
  // one as far out as 100.
  ArrayRef empty = a.slice_copy(100, 0);
  EXPECT_EQ(empty->len(), 0u);
  EXPECT_EQ(empty->validity(), nullptr);
  EXPECT_EQ(empty->dtype(), ArrowDataType::int32());
  // The unchecked form shares the source's values storage even for zero rows. Offset 5 equals the
  // length, so the range is still a valid one.
  ArrayRef shared = a.slice_copy_no_check(5, 0);
  EXPECT_EQ(array_cast<I32>(*shared).values().storage(), a.values().storage());
  // Slicing to the full range keeps the validity here because row 2 is null.
  a.slice(0, 5);
  EXPECT_EQ(a.null_count(), 1u);
  I32 b = iota_array(5, {}).with_validity(bitmap_new_all_set(5));
  b.slice(0, 5);  // the full range still drops an all-valid validity
  EXPECT_EQ(b.validity(), nullptr);
}

TEST(PrimitiveArrayTest, SplitInTwo) {
  I32 a = iota_array(10, {7});
  // Splitting at 0 or at the full length is allowed and leaves one empty half. Offset 11, one past
  // the length of 10, panics.
  auto [h0, t0] = a.split_in_two(0);
  EXPECT_EQ(h0->len(), 0u);
  EXPECT_EQ(t0->len(), 10u);
  auto [h, t] = a.split_in_two(5);
  EXPECT_EQ(h->validity(), nullptr);  // the head holds no null
  ASSERT_NE(t->validity(), nullptr);
  EXPECT_EQ(t->validity()->cached_unset_count(), 1);
  // Null row 7 of the source becomes row 7 - 5 = 2 of the tail.
  EXPECT_TRUE(t->is_null(2));
  EXPECT_EQ(array_cast<I32>(*t).value(0), 5);
  auto [h10, t10] = a.split_in_two(10);
  EXPECT_EQ(h10->len(), 10u);
  EXPECT_EQ(t10->len(), 0u);
  EXPECT_PANIC("assertion failed: self.check_bound(offset)", (void)a.split_in_two(11));
}

TEST(PrimitiveArrayTest, ReplaceValidityAndDowncast) {
  I32 a = iota_array(4, {1});
  ArrayRef none = a.replace_validity(std::nullopt);
  EXPECT_EQ(none->validity(), nullptr);
  // An all-set validity given explicitly is kept, unlike in a slice, which drops it.
  ArrayRef all_set = a.replace_validity(bitmap_new_all_set(4));
  ASSERT_NE(all_set->validity(), nullptr);
  EXPECT_EQ(all_set->null_count(), 0u);
  EXPECT_PANIC("validity must be equal to the array's length", (void)a.replace_validity(bitmap_new_zeroed(5)));
  // The source still has its own null: replace_validity returns a new array and leaves the
  // original as it was.
  EXPECT_EQ(a.null_count(), 1u);
  // Same bits, other element type: a different kind for downcasts.
  auto f = PrimitiveArray<float>::from_slice(std::vector<float>{1.0f});
  const Array& as_array = f;
  EXPECT_EQ(array_as<I32>(as_array), nullptr);
  EXPECT_NE(array_as<PrimitiveArray<float>>(as_array), nullptr);
}

TEST(PrimitiveArrayTest, AndValidityNarrowsOnlyAnExistingValidity) {
  auto mask = bitmap_from_bools(std::vector<bool>{true, false, true, true});
  PrimitiveArray<int32_t> none = PrimitiveArray<int32_t>::from_vec(Vec<int32_t>::from_span(std::vector<int32_t>{1, 2, 3, 4}));
  // Without a validity the mask is not applied, so row 1 stays valid although its mask bit is
  // unset. Callers that need the mask to take effect must attach a validity first.
  none.and_validity(mask);
  EXPECT_EQ(none.validity(), nullptr);
  PrimitiveArray<int32_t> some = PrimitiveArray<int32_t>::from_options(
      std::vector<std::optional<int32_t>>{1, 2, std::nullopt, 4});
  some.and_validity(mask);
  // The array had a null at row 2 and the mask clears row 1, so the combined validity has two
  // unset bits.
  EXPECT_EQ(some.null_count(), 2u);
  EXPECT_FALSE(some.get(1).has_value());
  // Three bits against four rows panic. The iteration that follows shows that the earlier bits are
  // still in place.
  EXPECT_PANIC("", some.and_validity(bitmap_new_all_set(3)));
  // next() wraps each row in a second optional: an empty outer one ends the loop, while an empty
  // inner one is a null row. Testing the inner one would stop at row 1.
  auto it = some.iter();
  std::vector<std::optional<int32_t>> seen;
  while (auto v = it.next()) seen.push_back(*v);
  EXPECT_EQ(seen, (std::vector<std::optional<int32_t>>{1, std::nullopt, std::nullopt, 4}));
}

TEST(PrimitiveArrayTest, ValuesFromOptionalsStoreZeroForAbsent) {
  struct Case {
    std::vector<std::optional<int64_t>> in;
    std::vector<int64_t> want;
  };
  // The smallest int64_t has just its top bit set, so a copy that lost the high half would turn it
  // into 0, the same as an absent row.
  const int64_t lo = std::numeric_limits<int64_t>::min();
  const std::vector<Case> cases = {
      {{7, std::nullopt, -1}, {7, 0, -1}},
      {{}, {}},
      {{std::nullopt, std::nullopt}, {0, 0}},
      {{lo, 0, std::nullopt, lo}, {lo, 0, 0, lo}},
  };
  for (const Case& c : cases) {
    Vec<int64_t> got = primitive_values_from_optionals(std::span<const std::optional<int64_t>>(c.in));
    EXPECT_EQ(std::vector<int64_t>(got.begin(), got.end()), c.want);
    if (c.in.empty()) {
      // Empty input must not allocate.
      EXPECT_EQ(got.capacity(), 0u);
    }
  }
  // The array built from the same input keeps those values and marks exactly the absent rows.
  const std::vector<std::optional<double>> d = {1.5, std::nullopt, -0.0};
  auto a = PrimitiveArray<double>::from_options(d);
  EXPECT_EQ(a.null_count(), 1u);
  // value() ignores the validity and shows the zero stored under the null.
  EXPECT_EQ(a.value(1), 0.0);
  // -0.0 compares equal to 0.0, so the sign bit is what shows that the value was kept and not
  // replaced by the filler zero.
  EXPECT_TRUE(std::signbit(a.value(2)));
}

TEST(PrimitiveArrayTest, RetypeChecksThePhysicalType) {
  // Int32 and Date32 share one physical type, so the values can be relabelled, and the null at row
  // 0 survives. UInt32 differs in signedness and is refused.
  ASSERT_OK_AND_ASSIGN(auto d, iota_array(3, {0}).retype(ArrowDataType::date32()));
  EXPECT_EQ(d.dtype(), ArrowDataType::date32());
  EXPECT_EQ(d.null_count(), 1u);
  EXPECT_ENGINE_ERROR(ComputeError, "physical type is Primitive", iota_array(3, {}).retype(ArrowDataType::uint32()));
}

TEST(PrimitiveArrayBuilderTest, ValidityStartsAtFirstNull) {
  PrimitiveArrayBuilder<int32_t> b;
  for (int i = 0; i < 1000; ++i) b.push_value(i);
  EXPECT_FALSE(b.validity().has_value());
  b.push_null();
  ASSERT_TRUE(b.validity().has_value());
  // The first null has to create a validity that covers the past as well: 1000 set bits for the
  // earlier values, then one unset bit.
  EXPECT_EQ(b.validity()->len(), 1001u);
  // Once a validity exists, bulk appends must extend it too. Otherwise 1001 bits would face 1003
  // values.
  b.extend_from_slice(std::vector<int32_t>{7, 8});
  auto a = std::move(b).freeze();
  EXPECT_EQ(a.len(), 1003u);
  EXPECT_EQ(a.null_count(), 1u);
  EXPECT_TRUE(a.is_null(1000));
  // push_null() stores a zero in the values, which keeps values and validity the same length.
  EXPECT_EQ(a.value(1000), 0);
  EXPECT_EQ(a.value(1002), 8);
}

TEST(PrimitiveArrayBuilderTest, FreezeDropsAllValidTakeBoxedKeepsIt) {
  PrimitiveArrayBuilder<double> b(ArrowDataType::float64());
  std::vector<std::optional<double>> items{1.0, 2.0};
  // Extending from optionals creates a validity even when none is absent, unlike push_value(),
  // which adds none.
  b.extend_trusted_len(items);
  ASSERT_TRUE(b.validity().has_value());
  ArrayRef boxed = b.take_boxed();
  EXPECT_NE(boxed->validity(), nullptr);
  // take_boxed() leaves the builder empty and ready to be filled again, as the next line does.
  // freeze() consumes it.
  EXPECT_EQ(b.len(), 0u);
  b.extend_trusted_len(items);
  EXPECT_EQ(std::move(b).freeze().validity(), nullptr);
  // The constructor panics on a type that does not fit the elements, while try_new below returns
  // an error for two values paired with three validity bits.
  EXPECT_PANIC("assertion failed: dtype.to_physical_type().eq_primitive(T::PRIMITIVE)",
               PrimitiveArrayBuilder<int32_t>(ArrowDataType::int64()));
  EXPECT_ENGINE_ERROR(ComputeError, "validity mask length",
                      PrimitiveArrayBuilder<int32_t>::try_new(ArrowDataType::int32(), Vec<int32_t>(2),
                                                              EditableBitmap::filled(3, true)));
}

TEST(MinMaxTest, SkipsNullsAndFollowsTheNanRule) {
  std::vector<std::optional<int32_t>> ints{5, std::nullopt, -3, 7};
  auto i = PrimitiveArray<int32_t>::from_options(ints);
  EXPECT_EQ(min_ignoring_nan(i), -3);
  EXPECT_EQ(max_propagating_nan(i), 7);
  EXPECT_EQ(min_max_propagating_nan(i), (std::pair<int32_t, int32_t>{-3, 7}));
  // 200 has its top bit set. Compared as a signed byte it would be -56 and lose to 100.
  auto u = PrimitiveArray<uint8_t>::from_slice(std::vector<uint8_t>{200, 100});
  EXPECT_EQ(max_ignoring_nan(u), 200);
  // The low 64 bits of 2^64 are all zero, so comparing just the low half would rank it below 1.
  // The -1 checks that the sign of the full width is respected.
  i128 big = i128{1} << 64;
  auto w = PrimitiveArray<i128>::from_slice(std::vector<i128>{big, 1, -1});
  EXPECT_TRUE(min_propagating_nan(w) == i128{-1});
  EXPECT_TRUE(max_propagating_nan(w) == big);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto f = PrimitiveArray<double>::from_slice(std::vector<double>{1.0, nan, 3.0});
  // The propagating form returns NaN as soon as one valid value is NaN, and the ignoring form
  // skips it and finds 3.0. isnan() is needed because NaN does not compare equal to itself.
  EXPECT_TRUE(std::isnan(*max_propagating_nan(f)));
  EXPECT_EQ(max_ignoring_nan(f), 3.0);
  // The NaN comes first on purpose: a running minimum seeded with it and updated by plain
  // comparison would never move on to 2.0.
  auto g = PrimitiveArray<double>::from_slice(std::vector<double>{nan, 2.0});
  EXPECT_EQ(min_ignoring_nan(g), 2.0);
  std::vector<std::optional<double>> masked{1.0, std::nullopt, 2.0};
  EXPECT_EQ(max_propagating_nan(PrimitiveArray<double>::from_options(masked)), 2.0);

  // With no valid row there is nothing to compare, so an all-null array and an empty one both give
  // std::nullopt.
  EXPECT_EQ(min_ignoring_nan(PrimitiveArray<int64_t>::new_null(ArrowDataType::int64(), 4)), std::nullopt);
  EXPECT_EQ(max_ignoring_nan(PrimitiveArray<int64_t>::from_vec(Vec<int64_t>())), std::nullopt);
}


// Copies the rows out as optionals, so the contents of an array can still be compared after the
// array has been moved into the conversion.
std::vector<std::optional<int32_t>> rows_of(const I32& a) {
  std::vector<std::optional<int32_t>> out;
  for (size_t i = 0; i < a.len(); ++i) out.push_back(a.get(i));
  return out;
}

// The conversion returns either a builder, when it can take over the buffers, or the array, when
// something else still refers to them or they do not start at the beginning.
TEST(PrimitiveArrayTest, IntoBuilderTakesOverOnlyMemoryHeldAlone) {
  // Makes a new array {1, 2, null, 4} on each call, so its buffers start out with a single holder.
  // Date32 lets the tests see that the logical type survives.
  auto array = [] {
    return I32::new_unchecked(ArrowDataType::date32(), Buffer<int32_t>(Vec<int32_t>::from_span(std::vector{1, 2, 3, 4})),
                              validity_with_nulls(4, {2}));
  };
  // Each of these keeps an array equal to the input.
  struct Kept {
    const char* what;
    std::function<I32()> make;
  };
  // These live outside the factories, so the second reference still exists while the conversion
  // runs.
  std::optional<I32> holder;
  std::optional<Buffer<int32_t>> values_holder;
  std::optional<Bitmap> bits_holder;
  const Kept kept[] = {
      {"a slice", [&] { return array().sliced(1, 3); }},
      {"a second holder on the values",
       [&] {
         values_holder = Buffer<int32_t>(Vec<int32_t>::from_span(std::vector{1, 2, 3, 4}));
         return I32::new_unchecked(ArrowDataType::date32(), *values_holder, validity_with_nulls(4, {2}));
       }},
      {"a second holder on the array",
       [&] {
         holder = array();
         return *holder;
       }},
      {"a second holder on the validity",
       [&] {
         I32 a = array();
         // The local array `a` is gone once the factory returns, so this copy is the remaining
         // second holder of the bits. The values are built anew, which leaves the validity as the
         // one shared part.
         bits_holder = *a.validity();
         return I32::new_unchecked(a.dtype(), Buffer<int32_t>(Vec<int32_t>::from_span(std::vector{1, 2, 3, 4})),
                                   *a.validity());
       }},
      {"a validity with a bit offset",
       [&] {
         // Dropping the first of five bits moves the null from 3 to 2, the same row as in the
         // other cases, but the bitmap now starts at bit 1 of its storage.
         Bitmap shifted = validity_with_nulls(5, {3});
         shifted.slice(1, 4);
         return I32::new_unchecked(ArrowDataType::date32(),
                                   Buffer<int32_t>(Vec<int32_t>::from_span(std::vector{1, 2, 3, 4})), shifted);
       }},
  };
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.what);
    I32 in = k.make();
    // The rows are read before the move, as `in` is given up on the next line.
    const std::vector<std::optional<int32_t>> want = rows_of(in);
    auto out = primitive_array_into_builder(std::move(in));
    ASSERT_TRUE(std::holds_alternative<I32>(out));
    EXPECT_EQ(rows_of(std::get<I32>(out)), want);
    EXPECT_EQ(std::get<I32>(out).dtype(), ArrowDataType::date32());
    // The extra holders are released after the checks, so they last through the conversion but do
    // not reach the next case.
    holder.reset();
    values_holder.reset();
    bits_holder.reset();
  }
  // Single holders, with and without a validity: the builder grows in place and freezes to an equal array.
  for (const bool with_nulls : {true, false}) {
    I32 in = with_nulls ? array()
                        : I32::new_unchecked(ArrowDataType::date32(),
                                             Buffer<int32_t>(Vec<int32_t>::from_span(std::vector{1, 2, 3, 4})),
                                             std::nullopt);
    const std::vector<std::optional<int32_t>> want = rows_of(in);
    // Remembers the address of the values before the move. The builder reporting the same address
    // later proves that it took over the buffer.
    const int32_t* values = in.values().data();
    auto out = primitive_array_into_builder(std::move(in));
    ASSERT_TRUE(std::holds_alternative<PrimitiveArrayBuilder<int32_t>>(out));
    auto& b = std::get<PrimitiveArrayBuilder<int32_t>>(out);
    EXPECT_EQ(b.values().data(), values);  // not copied
    // freeze() moves out of the builder inside `out`, so `b` is not used after this point.
    const I32 frozen = std::move(b).freeze();
    EXPECT_EQ(rows_of(frozen), want);
    EXPECT_EQ(frozen.dtype(), ArrowDataType::date32());
  }
}

TEST(PrimitiveArrayTest, KeysAsU32WrapAndShareTheValidity) {
  const auto i8 = PrimitiveArray<int8_t>::new_unchecked(
      ArrowDataType::int8(), Buffer<int8_t>(Vec<int8_t>::from_span(std::vector<int8_t>{-1, 4, 0})),
      validity_with_nulls(3, {2}));
  const PrimitiveArray<uint32_t> k8 = primitive_keys_as_u32(i8, ArrowDataType::uint32());
  // Keys are converted modulo 2^32, so -1 becomes 4294967295. No error is raised for a negative
  // key.
  EXPECT_EQ(std::vector<uint32_t>(k8.values().begin(), k8.values().end()), (std::vector<uint32_t>{4294967295u, 4, 0}));
  ASSERT_NE(k8.validity(), nullptr);
  // Equal storage pointers show that the validity is shared, not copied. A key under a null is
  // still converted, here 0.
  EXPECT_EQ(k8.validity()->storage().get(), i8.validity()->storage().get());
  EXPECT_EQ(k8.null_count(), 1u);
  // The high half is cut off: 2^32 + 5 becomes 5, and -2 becomes 4294967294. Keys that differ by a
  // multiple of 2^32 therefore end up equal.
  const auto i64 = PrimitiveArray<int64_t>::from_slice(std::vector<int64_t>{(int64_t(1) << 32) + 5, -2});
  const PrimitiveArray<uint32_t> k64 = primitive_keys_as_u32(i64, ArrowDataType::uint32());
  EXPECT_EQ(std::vector<uint32_t>(k64.values().begin(), k64.values().end()), (std::vector<uint32_t>{5, 4294967294u}));
  EXPECT_EQ(k64.validity(), nullptr);
  // An unsigned key must be widened with zeros. Sign extension would turn 65535 into 4294967295.
  const auto u16 = PrimitiveArray<uint16_t>::from_slice(std::vector<uint16_t>{65535});
  EXPECT_EQ(primitive_keys_as_u32(u16, ArrowDataType::uint32()).values()[0], 65535u);
}

}  // namespace
}  // namespace vexil::arrow
