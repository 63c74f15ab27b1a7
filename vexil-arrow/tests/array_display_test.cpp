/// Tests of the array display texts and the element writers of nested kinds.
#include "vexil-arrow/fmt/array_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/union/union.h"
#include "vexil-arrow/tests/nested_util.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using namespace vexil::arrow::test;

std::string debug_of(const Array& a) {
  std::string out;
  Status st = array_debug(a, out);
  return st ? out : "<" + st.error().display() + ">";
}

TEST(ArrayDisplayTest, TextsPerKind) {
  BooleanArray booleans = BooleanArray::from_options(std::vector<std::optional<bool>>{true, std::nullopt, false});
  auto decimals = PrimitiveArray<i128>::from_options(std::vector<std::optional<i128>>{12345, std::nullopt, -5});
  auto decimal = std::move(decimals).retype(T::decimal(5, 2));
  ASSERT_OK(decimal);
  BinaryArrayBuilder<int64_t, BytesKind> large;
  ASSERT_OK(large.try_push(std::string_view("hi")));
  ASSERT_OK(large.try_push(std::string_view()));
  large.push_null();
  const BinaryArray<int64_t> large_binary = large.freeze();
  // A list of [1, None], [], None over an Int64 child.
  const LargeListArray lists = large_list(i64s({1, std::nullopt}), {0, 2, 2, 2}, std::vector<bool>{true, true, false});
  // Rows {a: 1, b: x}, {a: 2, b: None}, None.
  const StructArray structs = struct_of({"a", "b"}, arrays(i32s({1, 2, 3}), texts({"x", std::nullopt, "z"})),
                                        std::vector<bool>{true, true, false});
  // Keys 1, None, 0 over the values None, "p": a null key and a null value both read None; nested text views
  // are written as their bytes.
  auto dict = DictionaryArray<int32_t>::try_new(T::dictionary(IntegerType::Int32, T::utf8_view(), false),
                                                PrimitiveArray<int32_t>::from_options(std::vector<std::optional<int32_t>>{1, std::nullopt, 0}),
                                                texts({std::nullopt, "p"}));
  ASSERT_OK(dict);
  struct Case {
    const Array* array;
    std::string text;
  };
  const NullArray nulls = NullArray::of_len(3);
  const NullArray no_nulls = NullArray::of_len(0);
  ArrayRef empty_ints = new_empty_array(T::int32());
  ArrayRef empty_struct = new_empty_array(T::struct_({Field("a", T::int32(), true)}));
  ArrayRef view_texts = texts({"a", std::nullopt, "bc"});
  ArrayRef ints = i64s({-1, std::nullopt, 9223372036854775807});
  const FixedSizeListArray fixed = fixed_list(i32s({1, 2, 3, std::nullopt}), 2);
  const std::vector<Case> cases = {
      {&booleans, "BooleanArray[true, None, false]"},
      {ints.get(), "Int64[-1, None, 9223372036854775807]"},
      {&*decimal, "Decimal(5, 2)[123.45, None, -0.05]"},
      {&large_binary, "LargeBinaryArray[[104, 105], [], None]"},
      {view_texts.get(), "Utf8ViewArray[a, None, bc]"},
      {&lists, "LargeListArray[[1, None], [], None]"},
      {&fixed, "FixedSizeListArray[[1, 2], [3, None]]"},
      {&structs, "StructArray[{a: 1, b: [120]}, {a: 2, b: None}, None]"},
      {&*dict, "DictionaryArray[[112], None, None]"},
      {&nulls, "NullArray(3)"},
      {&no_nulls, "NullArray(0)"},
      {empty_ints.get(), "Int32[]"},
      {empty_struct.get(), "StructArray[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_of(*c.array), c.text);
}

TEST(ArrayDisplayTest, NestedElementsAndUnions) {
  // As a nested value a text view element is written as its bytes.
  const LargeListArray nested = large_list(texts({"hi"}), {0, 1});
  ASSERT_OK_AND_ASSIGN(ValueWriter w, value_formatter_for(nested, "null"));
  std::string out;
  ASSERT_OK(w(out, 0));
  EXPECT_EQ(out, "[[104, 105]]");

  // A sparse union whose slot 1 selects a null element of child b writes the null text.
  const ArrowDataType dtype =
      T::union_(UnionType{{Field("a", T::int32(), true), Field("b", T::int64(), true)}, std::nullopt, UnionMode::Sparse});
  auto u = UnionArray::try_new(dtype, Buffer<int8_t>::from_slice(std::vector<int8_t>{0, 1, 1}),
                               arrays(i32s({7, 8, 9}), i64s({5, std::nullopt, 6})), std::nullopt);
  ASSERT_OK(u);
  EXPECT_EQ(debug_of(*u), "UnionArray[7, None, 6]");
}

}  // namespace
}  // namespace vexil::arrow
