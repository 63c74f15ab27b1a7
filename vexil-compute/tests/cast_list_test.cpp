/// Tests of the casts between list kinds, of list wrapping and of struct child casts.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-compute/cast/cast.h"

namespace vexil::compute {
namespace {

using namespace vexil::arrow;
using T = ArrowDataType;
using Opt = std::vector<std::optional<int64_t>>;
using Bits = std::vector<bool>;

// A true entry marks a valid row, so Bits{1, 0} means valid, then null.
Bitmap bitmap_of(const Bits& b) {
  BitmapBuilder out = BitmapBuilder::with_capacity(b.size());
  for (bool x : b) out.push(x);
  return std::move(out).freeze();
}

template <NativeType N>
ArrayRef prims(std::vector<std::optional<N>> v) {
  return std::make_unique<PrimitiveArray<N>>(PrimitiveArray<N>::from_options(v));
}

template <OffsetType O>
ArrayRef list_of(ArrayRef child, std::vector<O> offsets, std::optional<Bits> valid = std::nullopt) {
  // Without `valid` the list gets no bitmap at all, which is not the same as a bitmap of ones.
  std::optional<Bitmap> v;
  if (valid) v = bitmap_of(*valid);
  // The type has to be read before the call below moves the child away, because the order in which
  // arguments are evaluated is not fixed. The offsets are wrapped unchecked, so a caller must pass
  // them ascending, with one more entry than there are rows.
  T t = list_default_dtype<O>(child->dtype());
  return std::make_unique<ListArray<O>>(ListArray<O>::new_checked(
      std::move(t), OffsetsBuffer<O>::new_unchecked(Buffer<O>::from_slice(offsets)), std::move(child), std::move(v)));
}

// The row count is passed in because it cannot be derived from the child when the width is 0:
// three rows of width 0 have an empty child.
ArrayRef fsl_of(ArrayRef child, size_t width, size_t n, std::optional<Bits> valid = std::nullopt) {
  std::optional<Bitmap> v;
  if (valid) v = bitmap_of(*valid);
  T t = fixed_size_list_type_of(child->dtype(), width, true);
  return std::make_unique<FixedSizeListArray>(FixedSizeListArray::new_checked(std::move(t), n, std::move(child), v));
}

// A list result as its offsets, its row validity and its child values rendered as integers.
struct ListShape {
  // The offsets as stored, not moved back to 0: a list sliced from its second row may start at 5.
  std::vector<int64_t> offsets;
  Bits valid;
  // The whole child, including values that no row refers to.
  Opt child;
  bool operator==(const ListShape&) const = default;
};

Opt int_values(const Array& a) {
  Opt out;
  // Casting to Int64 first lets Int32 and Int64 children be compared in one form. This leans on
  // the primitive cast, whose result is dereferenced untested.
  const ArrayRef as_i64 = *cast_array_checked(a, T::int64());
  const auto& p = array_cast<PrimitiveArray<int64_t>>(*as_i64);
  for (size_t i = 0; i < p.len(); ++i) out.push_back(p.get(i));
  return out;
}

ListShape shape_of(const Array& a) {
  ListShape s;
  for (size_t i = 0; i < a.len(); ++i) s.valid.push_back(a.is_valid(i));
  if (const auto* l = array_as<ListArray<int32_t>>(a)) {
    for (int32_t o : l->offsets().span()) s.offsets.push_back(o);
    s.child = int_values(l->values());
  } else if (const auto* l = array_as<LargeListArray>(a)) {
    for (int64_t o : l->offsets().span()) s.offsets.push_back(o);
    s.child = int_values(l->values());
  } else {
    const auto& f = array_cast<FixedSizeListArray>(a);
    // A fixed-size list stores no offsets, so they are computed as i * width. The loop includes i
    // = len to get the closing one: width 2 and three rows give 0, 2, 4, 6.
    for (size_t i = 0; i <= f.len(); ++i) s.offsets.push_back(static_cast<int64_t>(i * f.size()));
    s.child = int_values(f.values());
  }
  return s;
}

// Serves the two variable-size list types; a fixed-size list would fail the second cast.
const Array& list_child(const Array& a) {
  if (const auto* l = array_as<ListArray<int32_t>>(a)) return l->values();
  return array_cast<LargeListArray>(a).values();
}

// Each row compares the result's offsets, validity and child with a wanted shape, or the message
// of a failed cast.
TEST(ListCastTest, RowsOfTheListAndStructCasts) {
  const T i64_child = T::int64();
  struct Case {
    const char* name;
    std::function<ArrayRef()> source;
    T to;
    std::optional<ListShape> want;  // none: `error`
    std::string error = {};
    // Set where the child type stays Int64 and the cast should hand on the child's buffer instead
    // of copying it.
    bool child_shared = false;
  };
  // Row 0 is 10 wide and row 1 is 2 wide. Together they cannot become lists of width 2, but the
  // slice that keeps row 1 can, which shows that rows outside the slice are not checked.
  std::vector<int64_t> many_offsets{0, 10, 12};
  Opt many;
  for (int64_t i = 0; i < 12; ++i) many.push_back(i);
  // In the null-row case the offsets 0, 2, 5, 7 give the middle row three values. As it is null,
  // its width is not checked and two null slots take its place, so each row again starts at a
  // multiple of 2. In the case that casts the whole child, the offsets 1, 3, 3 stay as they are
  // and all four child values are converted, used or not.
  const Case cases[] = {
      {"large list to list, equal children", [] { return list_of<int64_t>(prims<int64_t>({1, 2, 3}), {0, 2, 3}); },
       T::list_of(i64_child), ListShape{{0, 2, 3}, {1, 1}, {1, 2, 3}}, {}, true},
      {"sliced list to large list keeps its first offset",
       [&] {
         ArrayRef l = list_of<int32_t>(prims<int64_t>(many), {0, 5, 10, 12}, Bits{1, 0, 1});
         // Leaves rows 1 and 2, so the offsets seen are 5, 10, 12 and the validity is 0, 1. The
         // child remains whole.
         l->slice(1, 2);
         return l;
       },
       T::large_list_of(i64_child), ListShape{{5, 10, 12}, {0, 1}, many}, {}, true},
      {"empty list to large list", [] { return list_of<int32_t>(prims<int64_t>({}), {0}); }, T::large_list_of(i64_child),
       ListShape{{0}, {}, {}}, {}, true},
      {"large list with a new child type casts the whole child",
       [] { return list_of<int64_t>(prims<int32_t>({1, 2, 3, 4}), {1, 3, 3}, Bits{1, 0}); },
       T::large_list_of(i64_child), ListShape{{1, 3, 3}, {1, 0}, {1, 2, 3, 4}}},
      {"large list with a child that cannot be cast",
       [] { return list_of<int64_t>(prims<int32_t>({1}), {0, 1}); },
       T::large_list_of(T::struct_({Field(NameStr("a"), T::int32(), true)})), std::nullopt,
       "Cannot cast from struct to other types"},
      {"values wrapped into one-element lists", [] { return prims<int32_t>({1, std::nullopt, 3}); },
       T::list_of(i64_child), ListShape{{0, 1, 2, 3}, {1, 1, 1}, {1, std::nullopt, 3}}},
      {"list to list of another child type wraps the list itself",
       [] { return list_of<int32_t>(prims<int64_t>({1}), {0, 1}); }, T::list_of(T::int32()), std::nullopt,
       "casting from List(Field { name: \"item\", dtype: Int64, is_nullable: true, metadata: None }) to Int32 not "
       "supported"},
      {"fixed-size list to large list with a new child type",
       [] { return fsl_of(prims<int32_t>({1, 2, 3, 4, 5, 6}), 2, 3, Bits{1, 0, 1}); }, T::large_list_of(i64_child),
       ListShape{{0, 2, 4, 6}, {1, 0, 1}, {1, 2, 3, 4, 5, 6}}},
      {"fixed-size list of width 0 to list", [] { return fsl_of(prims<int32_t>({}), 0, 3); }, T::list_of(T::int32()),
       ListShape{{0, 0, 0, 0}, {1, 1, 1}, {}}},
      {"large list to fixed-size list",
       [] { return list_of<int64_t>(prims<int32_t>({1, 2, 3, 4}), {0, 2, 4}); },
       fixed_size_list_type_of(i64_child, 2, true), ListShape{{0, 2, 4}, {1, 1}, {1, 2, 3, 4}}},
      {"large list to fixed-size list, a row of another width",
       [] { return list_of<int64_t>(prims<int32_t>({1, 2, 3}), {0, 2, 3}); },
       fixed_size_list_type_of(i64_child, 2, true), std::nullopt, "not all elements have the specified width 2"},
      {"large list to fixed-size list, a null row of any width",
       [] { return list_of<int64_t>(prims<int32_t>({1, 2, 7, 7, 7, 5, 6}), {0, 2, 5, 7}, Bits{1, 0, 1}); },
       fixed_size_list_type_of(i64_child, 2, true),
       ListShape{{0, 2, 4, 6}, {1, 0, 1}, {1, 2, std::nullopt, std::nullopt, 5, 6}}},
      {"sliced large list to fixed-size list starts at its first offset",
       [&] {
         ArrayRef l = list_of<int64_t>(prims<int64_t>(many), many_offsets);
         l->slice(1, 1);
         return l;
       },
       fixed_size_list_type_of(i64_child, 2, true), ListShape{{0, 2}, {1}, {10, 11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrayRef source = c.source();
    Result<ArrayRef> out = cast_array_checked(*source, c.to);
    // A row without a wanted shape expects the cast to fail; there is no result to inspect, so the
    // loop moves on.
    if (!c.want) {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_EQ((*out)->dtype(), c.to) << (*out)->dtype().debug();
    EXPECT_EQ(shape_of(**out), *c.want);
    if (c.child_shared) {
      // array_as gives a null pointer when the child is not Int64, so both pointers are tested
      // before the buffers are compared.
      const auto* from = array_as<PrimitiveArray<int64_t>>(list_child(*source));
      const auto* to = array_as<PrimitiveArray<int64_t>>(list_child(**out));
      ASSERT_TRUE(from != nullptr && to != nullptr);
      EXPECT_EQ(from->values().data(), to->values().data());
    }
  }
}

TEST(ListCastTest, LargeOffsetsDoNotFitList) {
  // A child of 2^31 rows that owns no memory: a struct without fields.
  const size_t rows = size_t{1} << 31;
  ArrayRef child = std::make_unique<StructArray>(StructArray::new_checked(T::struct_({}), rows, {}, std::nullopt));
  ArrayRef big = list_of<int64_t>(std::move(child), {0, static_cast<int64_t>(rows)});
  Result<ArrayRef> out = cast_array_checked(*big, T::list_of(T::struct_({})));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind(), ErrorKind::ComputeError);
  // Offsets that do not fit are an error for the whole cast; they are neither wrapped nor turned
  // into a null row.
  EXPECT_EQ(out.error().message(), "overflow");
}

TEST(StructCastTest, ChildrenByPosition) {
  auto pair = [](ArrayRef a, ArrayRef b, std::optional<Bits> valid) {
    // The length, like the field types below, has to be read before the children are moved.
    const size_t n = a->len();
    std::vector<Field> fields{Field(NameStr("a"), a->dtype(), true), Field(NameStr("b"), b->dtype(), true)};
    std::vector<ArrayRef> children;
    children.push_back(std::move(a));
    children.push_back(std::move(b));
    std::optional<Bitmap> v;
    if (valid) v = bitmap_of(*valid);
    return StructArray::new_checked(T::struct_(std::move(fields)), n, std::move(children), std::move(v));
  };
  // Row 1 is null in the struct although its first child holds 2. The children are cast without
  // regard to the struct's validity, so that 2 must still appear in the result.
  const StructArray source = pair(prims<int32_t>({1, 2}), prims<int8_t>({3, std::nullopt}), Bits{1, 0});
  // Renamed fields: position decides.
  const T to = T::struct_({Field(NameStr("x"), T::int64(), true), Field(NameStr("y"), T::float64(), true)});
  Result<ArrayRef> out = cast_array_checked(source, to);
  ASSERT_TRUE(out.has_value()) << out.error().display();
  // Carries the source's field names, so it cannot equal the result as a whole; the children are
  // compared one by one instead.
  const StructArray want = pair(prims<int64_t>({1, 2}), prims<double>({3, std::nullopt}), Bits{1, 0});
  const auto& s = array_cast<StructArray>(**out);
  EXPECT_EQ(s.dtype(), to);
  EXPECT_TRUE(arrays_equal(s.child(0), want.child(0)));
  EXPECT_TRUE(arrays_equal(s.child(1), want.child(1)));
  // The struct's own validity is not changed by casting children, so the bitmap is shared.
  EXPECT_EQ(s.validity()->storage().get(), source.validity()->storage().get());

  // Int8 cannot become a struct, and one failing child fails the cast of the whole struct.
  const T bad = T::struct_({Field(NameStr("x"), T::int64(), true),
                            Field(NameStr("y"), T::struct_({Field(NameStr("z"), T::int8(), true)}), true)});
  Result<ArrayRef> failed = cast_array_checked(source, bad);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "Cannot cast from struct to other types");
}

// Random lists cast to a new child type match the flat child cast re-wrapped by the same offsets and validity.
TEST(ListCastTest, RandomListsAgainstRewrappedChildCast) {
  // A fixed seed repeats the same lists on each run; pick(n) draws from 0 to n - 1.
  std::mt19937_64 rng(7);
  auto pick = [&](int64_t n) { return std::uniform_int_distribution<int64_t>(0, n - 1)(rng); };
  for (int round = 0; round < 20; ++round) {
    const size_t n = static_cast<size_t>(pick(40));
    std::vector<int64_t> offsets{0};
    Bits valid;
    // Four rows more than needed are built, so the slice below can cut two off at either end and
    // usually starts at a non-zero offset. n may be 0, which tests an empty slice.
    for (size_t i = 0; i < n + 4; ++i) {
      // Rows are 0 to 3 values wide, and about one in five is null while still covering child
      // values.
      offsets.push_back(offsets.back() + pick(4));
      valid.push_back(pick(5) != 0);
    }
    std::vector<std::optional<int32_t>> values;
    for (int64_t k = 0; k < offsets.back(); ++k) {
      // Values run from -500 to 499, so the Int8 target turns many of them into null, while Int64
      // and Float64 hold them exactly.
      values.push_back(pick(6) == 0 ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(pick(1000) - 500)));
    }
    ArrayRef source = list_of<int64_t>(prims<int32_t>(values), offsets, valid);
    source->slice(2, n);
    const auto& typed = array_cast<LargeListArray>(*source);

    for (const T& child : {T::int64(), T::float64(), T::int8()}) {
      SCOPED_TRACE(child.debug());
      const T to = T::large_list_of(child);
      Result<ArrayRef> out = cast_array_checked(*source, to);
      ASSERT_TRUE(out.has_value()) << out.error().display();
      // The reference casts the entire flat child and reuses the sliced offsets and validity; a
      // list cast must amount to exactly that.
      ArrayRef flat = *cast_array_checked(typed.values(), child);
      const LargeListArray want = LargeListArray::new_checked(to, typed.offsets(), std::move(flat),
                                                              typed.optional_validity());
      EXPECT_TRUE(arrays_equal(**out, want));
      // Narrowing the offsets and widening them back gives the same list.
      const T narrow = T::list_of(child);
      // The child type is already right here, so this step changes just the offset width. The
      // offsets are small enough for 32 bits, which is why the way back can be expected to be
      // lossless.
      Result<ArrayRef> as_list = cast_array_checked(**out, narrow);
      ASSERT_TRUE(as_list.has_value()) << as_list.error().display();
      Result<ArrayRef> back = cast_array_checked(**as_list, to);
      ASSERT_TRUE(back.has_value());
      EXPECT_TRUE(arrays_equal(**back, want));
    }
  }
}

}  // namespace
}  // namespace vexil::compute
