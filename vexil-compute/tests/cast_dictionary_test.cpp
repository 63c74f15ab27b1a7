/// Tests of the casts into dictionary types and between dictionary types.
#include "vexil-compute/cast/dictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-testing/testing.h"

namespace vexil::compute {
namespace {

using arrow::ArrayRef;
using arrow::ArrowDataType;
using arrow::IntegerType;
using T = ArrowDataType;

template <class V>
ArrayRef prim(std::vector<std::optional<V>> values, ArrowDataType dtype = arrow::default_arrow_dtype<V>()) {
  auto a = arrow::PrimitiveArray<V>::from_options(values);
  return std::make_unique<arrow::PrimitiveArray<V>>(std::move(a).retype(std::move(dtype)).value());
}

ArrayRef texts(std::vector<std::optional<std::string>> values) {
  arrow::ViewArrayBuilder<arrow::TextKind> b;
  for (const auto& v : values) {
    // An absent optional becomes a null row, which differs from an empty string.
    if (v) {
      b.push_value(std::string_view(*v));
    } else {
      b.push_null();
    }
  }
  return b.take_boxed();
}

// The keys as text ("null" for a null key) and the values' length.
template <class K>
std::vector<std::string> keys_text(const arrow::Array& a) {
  const auto& d = arrow::array_cast<arrow::DictionaryArray<K>>(a);
  std::vector<std::string> out;
  for (size_t i = 0; i < d.len(); ++i) {
    // The null test comes first, since a null row has no meaningful key. Widening to int64_t gives
    // std::to_string one overload to pick for each key type K.
    out.push_back(d.is_null(i) ? "null" : std::to_string(int64_t(d.keys().value(i))));
  }
  return out;
}

// Keys are numbered by first appearance: 5, 3, 5, null, 3, 7 gives the values 5, 3, 7 and the keys
// 0, 1, 0, null, 1, 2. The later blocks cover refused value types, the key limits and inputs
// without a value.
TEST(CastDictionaryTest, PackingValues) {
  ASSERT_OK_AND_ASSIGN(ArrayRef d, cast_array_checked(*prim<int16_t>({5, 3, 5, std::nullopt, 3, 7}),
                                                      T::dictionary(IntegerType::UInt8, T::int16(), true)));
  EXPECT_EQ(d->dtype(), T::dictionary(IntegerType::UInt8, T::int16(), false));  // sorted flag dropped
  EXPECT_EQ(keys_text<uint8_t>(*d), (std::vector<std::string>{"0", "1", "0", "null", "1", "2"}));
  const auto& dv = arrow::array_cast<arrow::DictionaryArray<uint8_t>>(*d);
  const auto& values = arrow::array_cast<arrow::PrimitiveArray<int16_t>>(dv.values());
  EXPECT_EQ(std::vector<int16_t>(values.values_span().begin(), values.values_span().end()),
            (std::vector<int16_t>{5, 3, 7}));
  // The null is recorded on the keys alone; the values hold distinct non-null entries and need no
  // validity.
  EXPECT_EQ(values.validity(), nullptr);

  ASSERT_OK_AND_ASSIGN(ArrayRef s, cast_array_checked(*texts({"a", "b", "a", std::nullopt}),
                                                      T::dictionary(IntegerType::UInt8, T::utf8_view(), false)));
  EXPECT_EQ(keys_text<uint8_t>(*s), (std::vector<std::string>{"0", "1", "0", "null"}));
  EXPECT_EQ(arrow::array_cast<arrow::DictionaryArray<uint8_t>>(*s).values().len(), 2u);
  // Strings packed into LargeUtf8 values go through the value cast first.
  ASSERT_OK_AND_ASSIGN(ArrayRef dates, cast_array_checked(*prim<int32_t>({1, 1}, T::date32()),
                                                          T::dictionary(IntegerType::UInt32, T::date32(), false)));
  // The values keep the logical type Date32 and do not fall back to its physical Int32.
  EXPECT_EQ(arrow::array_cast<arrow::DictionaryArray<uint32_t>>(*dates).values().dtype(), T::date32());

  // Float64 is refused as a value type before any key is made, and so is Date64, although Date32
  // packs.
  EXPECT_ENGINE_ERROR(ComputeError, "unsupported output type for dictionary packing: Float64",
                      cast_array_checked(*prim<int32_t>({1}), T::dictionary(IntegerType::Int8, T::float64(), false)));
  EXPECT_ENGINE_ERROR(ComputeError, "unsupported output type for dictionary packing: Date64",
                      cast_array_checked(*prim<int64_t>({1}, T::date64()),
                                         T::dictionary(IntegerType::UInt32, T::date64(), false)));

  // Key limits: 128 distinct values for Int8 keys, 256 for UInt8.
  std::vector<std::optional<int32_t>> many;
  // The values 0 to 128 need 129 keys, and the last one, 128, is past Int8's maximum of 127.
  for (int i = 0; i < 129; ++i) many.push_back(i);
  EXPECT_ENGINE_ERROR(ComputeError, "overflow",
                      cast_array_checked(*prim<int32_t>(many), T::dictionary(IntegerType::Int8, T::int32(), false)));
  many.pop_back();
  // After the pop 128 distinct values remain. A thousand repeats add rows but no keys, so the
  // limit is shown to count distinct values, not rows.
  for (int i = 0; i < 1000; ++i) many.push_back(i % 128);
  EXPECT_OK(cast_array_checked(*prim<int32_t>(many), T::dictionary(IntegerType::Int8, T::int32(), false)));
  std::vector<std::optional<std::string>> words;
  // 300 distinct texts exceed the 256 keys of UInt8 but fit UInt16.
  for (int i = 0; i < 300; ++i) words.push_back(std::to_string(i));
  EXPECT_ENGINE_ERROR(ComputeError, "overflow",
                      cast_array_checked(*texts(words), T::dictionary(IntegerType::UInt8, T::utf8_view(), false)));
  EXPECT_OK(cast_array_checked(*texts(words), T::dictionary(IntegerType::UInt16, T::utf8_view(), false)));

  ASSERT_OK_AND_ASSIGN(ArrayRef empty, cast_array_checked(*prim<int64_t>({}),
                                                          T::dictionary(IntegerType::Int128, T::int64(), false)));
  EXPECT_EQ(empty->len(), 0u);
  EXPECT_EQ(empty->validity(), nullptr);
  // Nulls take no entry, so two null rows give two null keys over an empty values array.
  ASSERT_OK_AND_ASSIGN(ArrayRef nulls, cast_array_checked(*prim<int64_t>({std::nullopt, std::nullopt}),
                                                          T::dictionary(IntegerType::UInt64, T::int64(), false)));
  EXPECT_EQ(nulls->null_count(), 2u);
  EXPECT_EQ(arrow::array_cast<arrow::DictionaryArray<uint64_t>>(*nulls).values().len(), 0u);
}

// A dictionary cast to another dictionary type has its keys converted; the entries are not packed
// again.
TEST(CastDictionaryTest, RetypingDictionaries) {
  ASSERT_OK_AND_ASSIGN(ArrayRef d, cast_array_checked(*texts({"x", "y", std::nullopt, "y"}),
                                                      T::dictionary(IntegerType::Int32, T::utf8_view(), false)));
  ASSERT_OK_AND_ASSIGN(ArrayRef narrow, cast_array_checked(*d, T::dictionary(IntegerType::Int8, T::utf8_view(), false)));
  EXPECT_EQ(keys_text<int8_t>(*narrow), (std::vector<std::string>{"0", "1", "null", "1"}));
  // Here the sorted flag of the target is taken over as asked, whereas packing plain values clears
  // it.
  ASSERT_OK_AND_ASSIGN(ArrayRef sorted, cast_array_checked(*d, T::dictionary(IntegerType::Int32, T::utf8_view(), true)));
  EXPECT_TRUE(sorted->dtype().dictionary_sorted());

  std::vector<std::optional<int32_t>> distinct;
  // 301 distinct values give the keys 0 to 300, more than UInt8 can hold.
  for (int i = 0; i < 301; ++i) distinct.push_back(i);
  ASSERT_OK_AND_ASSIGN(ArrayRef wide, cast_array_checked(*prim<int32_t>(distinct),
                                                         T::dictionary(IntegerType::UInt16, T::int32(), false)));
  // Keys must not wrap even in the wrapping cast: 300 would become 44 and point silently at
  // another value, so the cast fails instead.
  EXPECT_ENGINE_ERROR(ComputeError, "overflow",
                      cast_array_wrapping(*wide, T::dictionary(IntegerType::UInt8, T::int32(), false)));
  // Int16 reaches 32767, so key 300 fits and the same dictionary converts.
  EXPECT_OK(cast_array_checked(*wide, T::dictionary(IntegerType::Int16, T::int32(), false)));
  // Unpacking text values into Int32 is refused with another error kind, InvalidOperation, not
  // ComputeError.
  EXPECT_ENGINE_ERROR(InvalidOperation, "not implemented", cast_array_checked(*d, T::int32()));
}

}  // namespace
}  // namespace vexil::compute
