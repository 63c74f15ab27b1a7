/// Tests of the dictionary growable, dictionary equality, scalars and the value iterator.
#include <gtest/gtest.h>

#include <limits>

#include "vexil-arrow/array/concat.h"
#include "vexil-arrow/array/dictionary/values_iter.h"
#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/array/growable/growable.h"
#include "vexil-arrow/scalar/equal.h"
#include "vexil-arrow/tests/nested_util.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using namespace vexil::arrow::test;

// A dictionary of key type K over `n_values` Int64 values 0, 1, ..., with the given raw keys and validity.
template <class K>
DictionaryArray<K> dict(size_t n_values, std::vector<K> keys, std::optional<std::vector<bool>> valid = std::nullopt) {
  OptI64 values;
  for (size_t i = 0; i < n_values; ++i) values.push_back(static_cast<int64_t>(i));
  std::optional<Bitmap> v;
  if (valid) v = bits(*valid);
  auto k = PrimitiveArray<K>::new_unchecked(default_arrow_dtype<K>(), Buffer<K>::from_slice(keys), std::move(v));
  const ArrowDataType t = T::dictionary(DictionaryKeyTraits<K>::kIntegerType, T::int64(), false);
  auto d = DictionaryArray<K>::try_new_unchecked_keys(t, std::move(k), i64s(values));
  if (!d) panic(d.error().display());
  return std::move(*d);
}

template <class K>
std::vector<std::optional<K>> keys_of(const Array& a) {
  const auto& d = array_cast<DictionaryArray<K>>(a);
  std::vector<std::optional<K>> out;
  for (size_t i = 0; i < d.len(); ++i) out.push_back(d.keys().get(i));
  return out;
}

template <class K>
class DictionaryGrowableTest : public ::testing::Test {};
using KeyTypes = ::testing::Types<int8_t, int16_t, int32_t, int64_t, i128, uint8_t, uint16_t, uint32_t, uint64_t>;
TYPED_TEST_SUITE(DictionaryGrowableTest, KeyTypes);

TYPED_TEST(DictionaryGrowableTest, RebasesKeysOntoTheJoinedValues) {
  using K = TypeParam;
  // Values [0, 1, 2] and [0, 1]: the second source's keys shift by 3.
  const DictionaryArray<K> a = dict<K>(3, {K(0), K(2)});
  const DictionaryArray<K> b = dict<K>(2, {K(1), K(0)}, std::vector<bool>{1, 1});
  const DictionaryArray<K> empty_values = dict<K>(0, {});
  const Array* src[] = {&a, &empty_values, &b};
  ASSERT_OK_AND_ASSIGN(GrowableRef g, growable_for_arrays(src, false, 4));
  g->append_range(0, 0, 2);
  g->append_range(2, 0, 2);
  g->append_range_repeated(2, 1, 1, 2);
  g->append_nulls(1);
  ASSERT_OK(g->status());
  ArrayRef out = g->finish_boxed();
  EXPECT_EQ(keys_of<K>(*out), (std::vector<std::optional<K>>{K(0), K(2), K(4), K(3), K(3), K(3), std::nullopt}));
  EXPECT_EQ(read_i64(array_cast<DictionaryArray<K>>(*out).values()), (OptI64{0, 1, 2, 0, 1}));
  EXPECT_EQ(out->dtype(), a.dtype());

  // Null slots holding -5 (signed keys) or the key type's maximum are written as key 0, without a check.
  const K garbage = std::is_signed_v<K> ? K(-5) : std::numeric_limits<K>::max();
  const DictionaryArray<K> c = dict<K>(1, {garbage, K(0), std::numeric_limits<K>::max()}, std::vector<bool>{0, 1, 0});
  const Array* two[] = {&a, &c};
  ASSERT_OK_AND_ASSIGN(ArrayRef joined, concat_arrays(two));
  EXPECT_EQ(keys_of<K>(*joined), (std::vector<std::optional<K>>{K(0), K(2), std::nullopt, K(3), std::nullopt}));
  EXPECT_EQ(array_cast<DictionaryArray<K>>(*joined).keys().value_unchecked(2), K(0));
  EXPECT_TRUE(arrays_equal(*joined->slice_copy(2, 3), c));
}

TYPED_TEST(DictionaryGrowableTest, AValidKeyPastTheLimitIsAnError) {
  using K = TypeParam;
  if constexpr (std::is_same_v<K, i128>) {
    // No re-based 64-bit count reaches the 128-bit range: a key outside 64 bits reads as 0.
    const DictionaryArray<K> first = dict<K>(3, {});
    const DictionaryArray<K> second = dict<K>(1, {static_cast<K>(-1)});
    const Array* src[] = {&first, &second};
    ASSERT_OK_AND_ASSIGN(ArrayRef joined, concat_arrays(src));
    EXPECT_EQ(keys_of<K>(*joined), (std::vector<std::optional<K>>{K(3)}));
  } else {
    // Keys near the top of the key type, shifted by the first source's 3 values (the second source's own
    // values are not consulted by the re-basing).
    const K max = std::numeric_limits<K>::max();
    const DictionaryArray<K> first = dict<K>(3, {});
    const DictionaryArray<K> second = dict<K>(1, {K(max - 3), K(max - 2)});
    const Array* src[] = {&first, &second};
    ASSERT_OK_AND_ASSIGN(GrowableRef g, growable_for_arrays(src, false, 2));
    g->append_range(1, 0, 1);  // becomes the maximum key
    ASSERT_OK(g->status());
    g->append_range(1, 1, 1);  // passes it (and would wrap around for 64-bit keys)
    EXPECT_ENGINE_ERROR(ComputeError, "The maximum key is too small", g->status());
    EXPECT_EQ(g->len(), 2u);
    EXPECT_ENGINE_ERROR(ComputeError, "The maximum key is too small", concat_arrays(src));
  }
}

TEST(DictionaryEqualTest, ValuesNotKeysAndScalars) {
  ArrayRef ab = texts({"a", "b"});
  ArrayRef ba = texts({"b", "a"});
  const ArrowDataType t = T::dictionary(IntegerType::UInt32, T::utf8_view(), false);
  const auto make = [&](const ArrayRef& values, std::vector<std::optional<uint32_t>> keys) {
    auto d = DictionaryArray<uint32_t>::try_new(t, PrimitiveArray<uint32_t>::from_options(keys), values->boxed_clone());
    if (!d) panic(d.error().display());
    return std::move(*d);
  };
  EXPECT_TRUE(arrays_equal(make(ab, {0, 1}), make(ba, {1, 0})));
  EXPECT_FALSE(arrays_equal(make(ab, {0, 1}), make(ba, {0, 1})));
  // A null key matches a key pointing at a null value, not one pointing at a value.
  ArrayRef with_null = texts({"a", std::nullopt});
  EXPECT_TRUE(arrays_equal(make(ab, {std::nullopt}), make(with_null, {1})));
  EXPECT_TRUE(arrays_equal(make(with_null, {1}), make(ab, {std::nullopt})));
  EXPECT_FALSE(arrays_equal(make(ab, {std::nullopt}), make(with_null, {0})));
  EXPECT_FALSE(arrays_equal(make(ab, {0}), make(ab, {0, 0})));
  EXPECT_FALSE(arrays_equal(dict<int8_t>(1, {0}), dict<int16_t>(1, {0})));  // key types are part of the type

  // Scalars: element i is the value at its key.
  const auto d = make(texts({"a", "b", "c"}), {2, 0});
  ScalarRef s0 = array_value_to_scalar(d, 0);
  const auto& first = scalar_cast<DictionaryScalar<uint32_t>>(*s0);
  EXPECT_EQ(scalar_cast<ViewScalar<true>>(**first.value).value, "c");
  ScalarRef n0 = array_value_to_scalar(make(ab, {std::nullopt}), 0);
  EXPECT_FALSE(n0->is_valid());
  EXPECT_FALSE(scalars_equal(*n0, *s0));
  EXPECT_TRUE(scalars_equal(*n0, *n0->boxed_clone()));

  // The value iterator yields each element's scalar, absent at a null key, then ends.
  const auto it_source = make(ab, {1, std::nullopt, 1});
  DictionaryValuesIter<uint32_t> it(it_source);
  auto e0 = it.next();
  ASSERT_TRUE(e0 && *e0);
  EXPECT_EQ(scalar_cast<ViewScalar<true>>(***e0).value, "b");
  auto e1 = it.next();
  ASSERT_TRUE(e1);
  EXPECT_FALSE(e1->has_value());
  EXPECT_TRUE(it.next().has_value());
  EXPECT_FALSE(it.next().has_value());
}

}  // namespace
}  // namespace vexil::arrow
