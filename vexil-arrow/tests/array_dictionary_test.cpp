/// Tests of DictionaryArray: the type rule, the key checks with their texts, the empty and null
/// arrays, and the Array operations.
#include "vexil-arrow/array/dictionary/dictionary.h"

#include <gtest/gtest.h>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/new.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using T = ArrowDataType;

// Pairs small integer key arrays with text values and checks when the two may form a dictionary
// array and what the array operations do to each half. Two helpers turn lists of optionals into
// these halves, the text one with 64-bit offsets, so the matching value type is the large text
// type. The key checks also run alone on plain vectors, with no array around them. Throughout,
// null counts and masks concern the keys, while the values are carried along whole, except in a
// slice copy of zero rows, which drops them.
ArrayRef text_values(std::vector<std::optional<std::string_view>> values) {
  LargeUtf8Builder b;
  for (auto v : values) {
    if (v) {
      EXPECT_OK(b.try_push(*v));
    } else {
      b.push_null();
    }
  }
  return std::make_unique<Utf8Array<int64_t>>(b.freeze());
}

// An empty optional becomes a null key. Callers must spell out `K`, since it cannot be deduced
// from a braced list.
template <class K>
PrimitiveArray<K> keys_of(std::vector<std::optional<K>> k) {
  return PrimitiveArray<K>::from_options(k);
}

TEST(DictionaryArrayTest, TypeRuleAndKeyChecks) {
  const T utf8_dict = T::dictionary(IntegerType::Int32, T::large_utf8(), false);
  ASSERT_OK(DictionaryArray<int32_t>::try_new(utf8_dict, keys_of<int32_t>({}), text_values({})));
  // Extension layers are looked through on both the dictionary and its value type.
  const T ext_dict = T::extension(ExtensionType{"e", utf8_dict, std::nullopt});
  ASSERT_OK(DictionaryArray<int32_t>::try_new(ext_dict, keys_of<int32_t>({0}), text_values({"a"})));
  const T ext_values =
      T::dictionary(IntegerType::Int32, T::extension(ExtensionType{"e", T::large_utf8(), std::nullopt}), false);
  ASSERT_OK(DictionaryArray<int32_t>::try_new(ext_values, keys_of<int32_t>({0}), text_values({"a"})));

  EXPECT_ENGINE_ERROR(ComputeError, "DictionaryArray must be initialized with logical DataType::Dictionary",
                      DictionaryArray<int32_t>::try_new(T::int32(), keys_of<int32_t>({}), text_values({})));
  // The value type is wrong here too (small against large text), so this case shows that the key
  // integer is checked before the values.
  EXPECT_ENGINE_ERROR(ComputeError, "whose integer is compatible to its keys",
                      DictionaryArray<int32_t>::try_new(T::dictionary(IntegerType::Int16, T::utf8(), false),
                                                        keys_of<int32_t>({}), text_values({})));
  // The key integer now fits, so the check reaches the value type; the two text types do not count
  // as equal.
  EXPECT_ENGINE_ERROR(ComputeError, "whose value is equal to its values",
                      DictionaryArray<int32_t>::try_new(T::dictionary(IntegerType::Int32, T::utf8(), false),
                                                        keys_of<int32_t>({}), text_values({})));

  // The status is computed while the table is built; `text` needs to be only a part of the
  // message.
  struct Case {
    const char* name;
    Status status;
    const char* text;
  };
  // Unsigned keys are judged by their maximum: 5, 9, 4 over 3 values reports 9, although 5 comes
  // first. Signed keys are judged in order: 1, -1, 7 stops at -1, and 7, -1 stops at 7. Key 200
  // must be reported as 200 and not as a negative 8-bit number. The 128-bit key is 2 to the power
  // 64, one more than 64 unsigned bits hold. With no values even key 0 is out of range.
  const Case cases[] = {
      {"key equal to length", check_dictionary_keys<uint32_t>(std::vector<uint32_t>{0, 3}, 3),
       "one of the dictionary keys is 3 but it must be < than the length of the dictionary values, which is 3"},
      {"unsigned names the largest", check_dictionary_keys<uint8_t>(std::vector<uint8_t>{5, 9, 4}, 3),
       "one of the dictionary keys is 9 but it"},
      {"u8 200", check_dictionary_keys<uint8_t>(std::vector<uint8_t>{200}, 3), "keys is 200 but"},
      {"signed names the first", check_dictionary_keys<int8_t>(std::vector<int8_t>{1, -1, 7}, 3),
       "The dictionary key must fit in a `usize`, but -1 does not"},
      {"signed too large first", check_dictionary_keys<int8_t>(std::vector<int8_t>{7, -1}, 3), "keys is 7 but"},
      {"i128 beyond 64 bits", check_dictionary_keys<i128>(std::vector<i128>{i128(1) << 64}, 3),
       "but 18446744073709551616 does not"},
      {"empty values", check_dictionary_keys<int64_t>(std::vector<int64_t>{0}, 0), "keys is 0 but"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops the test on an unexpected success, because the next line reads the error.
    ASSERT_FALSE(c.status.has_value());
    EXPECT_NE(c.status.error().display().find(c.text), std::string::npos) << c.status.error().display();
  }
  // Key 2 is the largest that 3 values allow.
  EXPECT_OK(check_dictionary_keys<i128>(std::vector<i128>{2}, 3));
  // Stored keys under nulls are not looked at when every slot is null.
  const T u8_dict = T::dictionary(IntegerType::UInt8, T::large_utf8(), false);
  // There are no values at all, so a single key that was looked at would fail, as in the "empty
  // values" case.
  auto all_null = PrimitiveArray<uint8_t>::new_null(T::uint8(), 3);
  ASSERT_OK(DictionaryArray<uint8_t>::try_new(u8_dict, all_null, text_values({})));
}

TEST(DictionaryArrayTest, EmptyNullAndOperations) {
  const T dict = T::dictionary(IntegerType::UInt32, T::large_utf8(), false);
  ASSERT_OK_AND_ASSIGN(ArrayRef nulls, try_new_null_array(dict, 5));
  EXPECT_EQ(nulls->len(), 5u);
  EXPECT_EQ(nulls->null_count(), 5u);
  const auto& nd = array_cast<DictionaryArray<uint32_t>>(*nulls);
  // One null entry serves as the values for all five null rows.
  EXPECT_EQ(nd.values().len(), 1u);
  EXPECT_EQ(nd.values().null_count(), 1u);
  ASSERT_OK_AND_ASSIGN(ArrayRef empty, try_new_empty_array(dict));
  EXPECT_EQ(empty->len(), 0u);
  EXPECT_EQ(empty->dtype(), dict);
  // An unbuildable value type is an error, not a crash.
  EXPECT_FALSE(try_new_empty_array(T::dictionary(IntegerType::UInt32, T::list_of(T::int32()), false)).has_value());

  // Rows 0 and 3 have key 1, which selects the null text; only row 1 has a null key.
  ASSERT_OK_AND_ASSIGN(auto a, DictionaryArray<uint32_t>::try_new(dict, keys_of<uint32_t>({1, std::nullopt, 0, 1}),
                                                                  text_values({"a", std::nullopt})));
  EXPECT_EQ(a.null_count(), 1u);  // the null value entry does not count
  // Row 0 reads a null text but its key is valid, and `is_null` goes by the key.
  EXPECT_FALSE(a.is_null(0));
  // Rows 2 and 3 have the valid keys 0 and 1, so the mask is gone, while both values stay even
  // though the slice is shorter than the array.
  ArrayRef s = a.slice_copy(2, 2);
  EXPECT_EQ(s->len(), 2u);
  EXPECT_EQ(s->validity(), nullptr);
  EXPECT_EQ(array_cast<DictionaryArray<uint32_t>>(*s).values().len(), 2u);
  // Zero rows give an array with empty values, unlike the empty half of a split further down,
  // which keeps both.
  ArrayRef z = a.slice_copy(3, 0);
  EXPECT_EQ(z->len(), 0u);
  EXPECT_EQ(array_cast<DictionaryArray<uint32_t>>(*z).values().len(), 0u);
  // Splits are accepted up to and including the length.
  auto [h, t] = a.split_in_two(3);
  EXPECT_EQ(h->len(), 3u);
  EXPECT_EQ(t->len(), 1u);
  auto [whole, none] = a.split_in_two(4);
  EXPECT_EQ(whole->len(), 4u);
  EXPECT_EQ(none->len(), 0u);
  EXPECT_EQ(array_cast<DictionaryArray<uint32_t>>(*none).values().len(), 2u);
  EXPECT_PANIC("validity must be equal to the array's length", (void)a.replace_validity(bitmap_new_zeroed(2)));
  // The mask is dropped on a new array only; `a` still has its null afterwards.
  ArrayRef cleared = a.replace_validity(std::nullopt);
  EXPECT_EQ(cleared->null_count(), 0u);
  EXPECT_EQ(a.null_count(), 1u);
}

}  // namespace
}  // namespace vexil::arrow
