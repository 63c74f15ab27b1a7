/// Tests of Arrow scalars: elements of every kind as scalars, the primitive check and the debug texts.
#include "vexil-arrow/scalar/scalar.h"

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/scalar/equal.h"
#include "vexil-arrow/tests/nested_util.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using namespace vexil::arrow::test;

// Takes single elements out of arrays as scalars and checks their validity, type and value, then
// pins the type check and debug texts of scalars built directly. array_value_to_scalar returns an
// owning ScalarRef, which scalar_cast views as the concrete scalar type. Where a test keeps such a
// view in a variable, the ScalarRef stays in a local beside it, because the view refers into it.
// Null elements still yield a scalar that knows its type.
TEST(ScalarTest, ElementsOfEveryKind) {
  ArrayRef ints = i32s({1, 2, 3, std::nullopt});
  ScalarRef last = array_value_to_scalar(*ints, 3);
  EXPECT_FALSE(last->is_valid());
  EXPECT_EQ(last->dtype(), T::int32());
  EXPECT_PANIC("assertion failed: i < self.len()", (void)array_value_to_scalar(*ints, 4));

  // A date is stored as int32_t, so the scalar is cast by its storage type while its dtype stays
  // Date32.
  auto dates = PrimitiveArray<int32_t>::new_unchecked(T::date32(), Buffer<int32_t>::from_slice(std::vector<int32_t>{7}),
                                                      std::nullopt);
  ScalarRef d = array_value_to_scalar(dates, 0);
  EXPECT_EQ(d->dtype(), T::date32());
  EXPECT_EQ(scalar_cast<PrimitiveScalar<int32_t>>(*d).value, 7);

  // Offsets {0, 2, 2} give list 0 both values and make list 1 empty as well as null. The null list
  // scalar still carries a zero-length child array of the right type, so `values` can be read
  // without testing validity first.
  LargeListArray lists = large_list(i64s({1, 2}), {0, 2, 2}, std::vector<bool>{1, 0});
  ScalarRef null_list_ref = array_value_to_scalar(lists, 1);
  const auto& null_list = scalar_cast<ListScalar<int64_t>>(*null_list_ref);
  EXPECT_FALSE(null_list.is_valid());
  EXPECT_EQ(null_list.values->len(), 0u);
  EXPECT_EQ(null_list.values->dtype(), T::int64());
  EXPECT_EQ(scalar_cast<ListScalar<int64_t>>(*array_value_to_scalar(lists, 0)).values->len(), 2u);

  // A null struct row has no field scalars, whatever the children hold.
  StructArray rows = struct_of({"a"}, arrays(i64s({1, 2})), std::vector<bool>{1, 0});
  ScalarRef null_row_ref = array_value_to_scalar(rows, 1);
  const auto& null_row = scalar_cast<StructScalar>(*null_row_ref);
  EXPECT_FALSE(null_row.is_valid());
  EXPECT_TRUE(null_row.values.empty());
  EXPECT_EQ(scalar_cast<StructScalar>(*array_value_to_scalar(rows, 0)).values.size(), 1u);

  // Union slots: sparse ones at the slot's own position plus the offset, dense ones at their position.
  const ArrowDataType sparse = T::union_(UnionType{{Field("a", T::int64(), true), Field("b", T::int64(), true)},
                                                   std::nullopt, UnionMode::Sparse});
  auto u = UnionArray::try_new(sparse, Buffer<int8_t>::from_slice(std::vector<int8_t>{0, 1, 1}),
                               arrays(i64s({10, 11, 12}), i64s({20, 21, 22})), std::nullopt);
  ASSERT_OK(u);
  // The slice leaves original rows 1 and 2, so element 1 is original row 2: type id 1 picks child
  // b, whose position 2 holds 22. If the offset were dropped, the type id would still be 1 and
  // only the value, 21, would show it.
  u->slice(1, 2);
  ScalarRef slot_ref = array_value_to_scalar(*u, 1);
  const auto& slot = scalar_cast<UnionScalar>(*slot_ref);
  EXPECT_EQ(slot.type, 1);
  EXPECT_EQ(scalar_cast<PrimitiveScalar<int64_t>>(*slot.value).value, 22);

  // With a width of 2, element 1 covers bytes 2 and 3, which are {3, 4}.
  auto fsb = FixedSizeBinaryArray::try_new(T::fixed_size_binary(2), Buffer<uint8_t>::from_slice(std::vector<uint8_t>{1, 2, 3, 4}),
                                           std::nullopt);
  ASSERT_OK(fsb);
  EXPECT_EQ(scalar_cast<FixedSizeBinaryScalar>(*array_value_to_scalar(*fsb, 1)).value, (std::vector<uint8_t>{3, 4}));
  FixedSizeListArray fl = fixed_list(i64s({1, 2, 3, 4}), 2);
  EXPECT_EQ(read_i64(**scalar_cast<FixedSizeListScalar>(*array_value_to_scalar(fl, 1)).values), (OptI64{3, 4}));
  ArrayRef t = texts({"ab"});
  EXPECT_EQ(scalar_cast<ViewScalar<true>>(*array_value_to_scalar(*t, 0)).value, "ab");
}

TEST(ScalarTest, PrimitiveTypeCheckAndDebugTexts) {
  // The C++ type must be the storage type of the logical type; a mismatch panics instead of
  // returning an error.
  EXPECT_PANIC("Type u32 does not support logical type Int64", (void)primitive_scalar_new<uint32_t>(T::int64(), 1u));
  // The type is checked even when there is no value to store.
  EXPECT_PANIC("Type vexil_arrow::types::native::f16 does not support logical type Float32",
               (void)primitive_scalar_new<float16>(T::float32(), std::nullopt));
  // int32_t is accepted for a 32-bit time, and the logical type with its unit is kept.
  EXPECT_EQ(primitive_scalar_new<int32_t>(T::time32(TimeUnit::Second), 5).dtype(), T::time32(TimeUnit::Second));
  auto [lo, hi] = primitive_scalar_pair<double>(T::float64(), 1.0, 2.0);
  // Whole floats keep their ".0", while a large one such as 1e20 is written with an exponent.
  EXPECT_EQ(lo->debug(), "PrimitiveScalar { value: Some(1.0), dtype: Float64 }");
  EXPECT_EQ(hi->debug(), "PrimitiveScalar { value: Some(2.0), dtype: Float64 }");
  EXPECT_EQ(PrimitiveScalar<int32_t>(std::nullopt, T::int32()).debug(), "PrimitiveScalar { value: None, dtype: Int32 }");
  EXPECT_EQ(PrimitiveScalar<double>(1e20, T::float64()).debug(), "PrimitiveScalar { value: Some(1e20), dtype: Float64 }");
  EXPECT_EQ(BooleanScalar(true).debug(), "BooleanScalar { value: Some(true) }");
  EXPECT_EQ(NullScalar().debug(), "NullScalar");
  EXPECT_EQ(BinaryScalar<int64_t>(std::vector<uint8_t>{1, 2}).debug(),
            "BinaryScalar { value: Some([1, 2]), phantom: PhantomData<i64> }");
  // Text is quoted and an inner quote escaped, so a"b is printed with a backslash before its
  // quote.
  EXPECT_EQ(Utf8Scalar<int32_t>(std::string("a\"b")).debug(),
            "Utf8Scalar { value: Some(\"a\\\"b\"), phantom: PhantomData<i32> }");
  EXPECT_EQ(ViewScalar<true>(std::nullopt).debug(), "Scalar(None)");
  // Both view scalars take a std::string; the flag decides whether it prints as a list of bytes or
  // as quoted text.
  EXPECT_EQ(ViewScalar<false>(std::string("\x01\x02")).debug(), "Scalar(Some([1, 2]))");
  EXPECT_EQ(ViewScalar<true>(std::string("ab")).debug(), "Scalar(Some(\"ab\"))");
  // ScalarRef is move-only, so the vector is filled by push_back; an initializer list would have
  // to copy.
  std::vector<ScalarRef> fields;
  fields.push_back(std::make_unique<BooleanScalar>(std::nullopt));
  const ArrowDataType st = T::struct_({Field("a", T::boolean(), true)});
  // The type's part of the text comes from st.debug(), so this pins the struct scalar's own layout
  // and not that of the type.
  EXPECT_EQ(StructScalar(st, std::move(fields)).debug(),
            "StructScalar { values: [BooleanScalar { value: None }], is_valid: true, dtype: " + st.debug() + " }");
  // A copy is an equal, independent value.
  UnionScalar member(std::make_unique<NullScalar>(), 3, T::union_(UnionType{{Field("n", T::null(), true)}, std::nullopt, UnionMode::Sparse}));
  ScalarRef copy = member.boxed_clone();
  EXPECT_TRUE(scalars_equal(member, *copy));
}

}  // namespace
}  // namespace vexil::arrow
