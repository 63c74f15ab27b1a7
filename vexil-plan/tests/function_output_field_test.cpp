/// Output Fields of the function kinds: one table over every kind and sub-kind, with the input types
/// and the Field or error expected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-plan/dsl/expr_dyn_fn.h"
#include "vexil-plan/dsl/function_expr/schema.h"
#include "vexil-plan/plans/aexpr/expr_ir.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using V = FunctionVariant;
using T = FunctionKind::Temporal;
using L = FunctionKind::List;
using B = FunctionKind::Boolean;

// A row of the table, filled by position: kind, inputs, out, error, name. Trailing members may be
// left out, so a row that expects success can stop after `out`, and a row that sets `name` has to
// write an empty `error` before it, as the `datetime` row does.
struct Case {
  FunctionKind kind;
  // Holds at least one type, since the test reads `inputs[0]` to build its failure message.
  std::vector<DataType> inputs;
  // The expected type, or none with `error` the expected text.
  std::optional<DataType> out;
  // Matched as a part of the error text and read only when `out` is none. A row that expects
  // failure has to fill it, because an empty text is found in every message.
  std::string error = {};
  // Defaults to the name the test gives the first input, so a row needs its own only when the kind
  // picks a fixed output name.
  std::string name = "a";
};

DataType i8() { return DataType::int8(); }
DataType i16() { return DataType::int16(); }
DataType i32() { return DataType::int32(); }
DataType i64() { return DataType::int64(); }
DataType u32() { return DataType::uint32(); }
DataType u64() { return DataType::uint64(); }
DataType f32() { return DataType::float32(); }
DataType f64() { return DataType::float64(); }
DataType str() { return DataType::string(); }
DataType boolean() { return DataType::boolean(); }
DataType any() { return DataType::unknown(UnknownKind::any()); }
// Takes 128 bits so that a literal of 2^63 or 2^64, which no signed 64-bit integer holds, reaches
// the integer kind unchanged.
DataType dyn_int(__int128 v) { return DataType::unknown(UnknownKind::integer(v)); }
DataType list(DataType inner) { return DataType::list(std::move(inner)); }
DataType us_dt(std::optional<NameStr> zone = std::nullopt) { return DataType::datetime(TimeUnit::Microseconds, zone); }

FunctionKind plain(V v) { return FunctionKind::of(v); }
// The unit matters only to kinds that carry it into the result. `Datetime` on a microsecond input,
// for example, still expects microseconds although the default here is nanoseconds.
FunctionKind tk(T t, TimeUnit u = TimeUnit::Nanoseconds) { return FunctionKind::temporal(t, u); }

// Neighbouring rows often differ in one input type to pin one branch of a type rule. For `Pow`,
// (i64, f32) and (f32, i64) both give f32, but (i32, i64) stays i32, so a wider integer exponent
// does not widen the base.
std::vector<Case> cases() {
  // The shift is done in 128 bits because 2^63 overflows a signed 64-bit value. It is the first
  // integer past the i64 maximum, so `Coalesce` expects u64 for it; twice that, 2^64, is the first
  // past u64 and expects the null type. Of the smaller literals, -5 and 1 fit i32, while
  // 3000000000 exceeds 2147483647 and needs i64.
  const __int128 two63 = __int128(1) << 63;
  // Some expected types are easy to mistake for slips. List `Max` and `Sum` on a plain i64 give
  // the unknown `any` type rather than an error. `Var` of a microsecond duration is planned in
  // milliseconds, while `Std` keeps microseconds. `Sum` over a list of i16 widens to i64, but over
  // f32 it stays f32. `ToPhysical` reaches inside a list, so datetime elements become i64.
  // `Combine` drops the zone of its first input, and `CastTimeUnit` keeps it.
  return {
      // Plain kinds.
      {plain(V::Negate), {i32()}, i32()},
      {plain(V::NullCount), {str()}, u32()},
      {plain(V::ArgUnique), {f64()}, u32()},
      {plain(V::FillNull), {i32(), f64()}, f64()},
      {plain(V::FillNull), {i32(), DataType::binary()}, std::nullopt, "failed to determine supertype of i32 and binary"},
      {plain(V::Coalesce), {DataType::categorical(nullptr, CategoryOrder::Lexical), str()},
       DataType::categorical(nullptr, CategoryOrder::Lexical)},
      {plain(V::Coalesce), {dyn_int(-5), dyn_int(1)}, i32()},
      {plain(V::Coalesce), {dyn_int(3000000000LL)}, i64()},
      {plain(V::Coalesce), {dyn_int(two63)}, u64()},
      {plain(V::Coalesce), {dyn_int(two63 * 2)}, DataType::null()},
      {plain(V::Coalesce), {any()}, any()},
      {plain(V::ConcatExpr), {i8(), i64()}, i64()},
      {plain(V::MaxHorizontal), {u32(), f32()}, f64()},
      {plain(V::MinHorizontal), {i16(), i16()}, i16()},
      {plain(V::SumHorizontal), {boolean(), boolean()}, u32()},
      {plain(V::SumHorizontal), {i32(), i64()}, i64()},
      {plain(V::MeanHorizontal), {i64(), i64()}, f64()},
      {plain(V::MeanHorizontal), {f32(), f32()}, f32()},
      {plain(V::ToPhysical), {DataType::date()}, i32()},
      {plain(V::ToPhysical), {list(us_dt())}, list(i64())},
      {plain(V::UpperBound), {DataType::date()}, i32()},
      {plain(V::LowerBound), {i16()}, i16()},
      {plain(V::ShrinkType), {i64()}, i64()},
      {plain(V::ShiftAndFill), {DataType::date(), i64(), DataType::date()}, DataType::date()},
      {plain(V::Shift), {str(), i64()}, str()},
      {FunctionKind::flagged(V::Unique, true), {list(i8())}, list(i8())},
      {FunctionKind::categorical(FunctionKind::Categorical::GetCategories), {DataType::categorical()}, str()},
      // Power.
      {FunctionKind::pow(FunctionKind::Pow::Pow), {i64(), f32()}, f32()},
      {FunctionKind::pow(FunctionKind::Pow::Pow), {f32(), i64()}, f32()},
      {FunctionKind::pow(FunctionKind::Pow::Pow), {i32(), i64()}, i32()},
      {FunctionKind::pow(FunctionKind::Pow::Pow), {dyn_int(2), DataType::unknown(UnknownKind::float_())},
       DataType::unknown(UnknownKind::float_())},
      {FunctionKind::pow(FunctionKind::Pow::Sqrt), {i64()}, f64()},
      {FunctionKind::pow(FunctionKind::Pow::Cbrt), {f32()}, f32()},
      // Boolean.
      {FunctionKind::boolean(B::Not), {boolean()}, boolean()},
      {FunctionKind::boolean(B::Not), {i8()}, i8()},
      {FunctionKind::boolean(B::Not), {f64()}, std::nullopt, "dtype f64 not supported in 'not' operation"},
      {FunctionKind::boolean(B::IsNan), {f64()}, boolean()},
      {FunctionKind::boolean(B::AnyHorizontal), {i64(), boolean()}, boolean()},
      // Binary.
      {FunctionKind::binary(FunctionKind::Binary::Contains), {DataType::binary(), DataType::binary()}, boolean()},
      {FunctionKind::binary(FunctionKind::Binary::SizeBytes), {DataType::binary()}, u32()},
      // List.
      {FunctionKind::list(L::Concat), {list(i32()), i64()}, list(i64())},
      {FunctionKind::list(L::Concat), {list(i32()), str()}, list(str())},
      {FunctionKind::list(L::Get), {list(str()), i64()}, str()},
      {FunctionKind::list(L::Max), {i64()}, any()},
      {FunctionKind::list(L::Sum), {list(i16())}, i64()},
      {FunctionKind::list(L::Sum), {list(boolean())}, u32()},
      {FunctionKind::list(L::Sum), {list(f32())}, f32()},
      {FunctionKind::list(L::Sum), {i64()}, any()},
      {FunctionKind::list(L::Length), {list(str())}, u32()},
      {FunctionKind::list(L::NUnique), {list(str())}, u32()},
      {FunctionKind::list(L::Mean), {list(f32())}, f32()},
      {FunctionKind::list(L::Mean), {list(i32())}, f64()},
      {FunctionKind::list(L::Median), {list(f32())}, f32()},
      {FunctionKind::list(L::Median), {list(i64())}, f64()},
      {FunctionKind::list(L::Std, 1), {list(DataType::duration(TimeUnit::Microseconds))},
       DataType::duration(TimeUnit::Microseconds)},
      {FunctionKind::list(L::Var, 1), {list(DataType::duration(TimeUnit::Microseconds))},
       DataType::duration(TimeUnit::Milliseconds)},
      {FunctionKind::list(L::Join), {list(str()), str()}, str()},
      {FunctionKind::list(L::Reverse), {list(i8())}, list(i8())},
      // Temporal.
      {tk(T::Month), {DataType::date()}, i8()},
      {tk(T::Century), {DataType::date()}, i32()},
      {tk(T::Millennium), {DataType::date()}, i32()},
      {tk(T::OrdinalDay), {DataType::date()}, i16()},
      {tk(T::Nanosecond), {us_dt()}, i32()},
      {tk(T::TotalHours), {DataType::duration(TimeUnit::Milliseconds)}, i64()},
      {tk(T::Timestamp, TimeUnit::Milliseconds), {DataType::date()}, i64()},
      {tk(T::IsLeapYear), {DataType::date()}, boolean()},
      {tk(T::Time), {us_dt()}, DataType::time()},
      {tk(T::Date), {us_dt()}, DataType::date()},
      {FunctionKind::to_string("%Y"), {DataType::date()}, str()},
      {tk(T::Duration, TimeUnit::Milliseconds), {i64()}, DataType::duration(TimeUnit::Milliseconds)},
      {tk(T::Datetime), {us_dt(NameStr("UTC"))}, us_dt()},
      {tk(T::Datetime), {DataType::date()}, std::nullopt, "expected Datetime, got date"},
      {tk(T::CastTimeUnit, TimeUnit::Milliseconds), {us_dt(NameStr("UTC"))},
       DataType::datetime(TimeUnit::Milliseconds, NameStr("UTC"))},
      {tk(T::CastTimeUnit, TimeUnit::Milliseconds), {DataType::duration(TimeUnit::Nanoseconds)},
       DataType::duration(TimeUnit::Milliseconds)},
      {tk(T::CastTimeUnit), {i64()}, std::nullopt, "expected duration or datetime, got i64"},
      {tk(T::WithTimeUnit, TimeUnit::Milliseconds), {us_dt()}, DataType::datetime(TimeUnit::Milliseconds)},
      {tk(T::Combine, TimeUnit::Milliseconds), {DataType::date(), DataType::time()},
       DataType::datetime(TimeUnit::Milliseconds)},
      {tk(T::Combine, TimeUnit::Milliseconds), {us_dt(NameStr("UTC")), DataType::time()},
       DataType::datetime(TimeUnit::Milliseconds)},
      {tk(T::Combine), {i64()}, std::nullopt, "expected Date or Datetime, got i64"},
      {tk(T::Truncate), {us_dt(), str()}, us_dt()},
      {FunctionKind::datetime_function(TimeUnit::Microseconds, NameStr("UTC")), {i32(), i8()},
       us_dt(NameStr("UTC")), "", "datetime"},
  };
}

// Runs each row through `function_kind_output_field` with an empty schema, so no column of a
// schema can supply the expected type.
TEST(FunctionOutputFieldTest, EveryKindFromItsInputTypes) {
  const Schema schema;
  for (const Case& c : cases()) {
    std::vector<Field> fields;
    // The first field is `a` and the later ones `b1`, `b2` and so on, so a result named after the
    // wrong input does not match the expected `a`.
    for (size_t i = 0; i < c.inputs.size(); ++i)
      fields.push_back(Field{NameStr(i == 0 ? "a" : "b" + std::to_string(i)), c.inputs[i]});
    Result<Field> f = function_kind_output_field(c.kind, schema, FieldContext::Default, fields);
    const std::string what = function_kind_display(c.kind) + " of " + c.inputs[0].display();
    if (c.out) {
      // A failed ASSERT ends the whole test, so later rows go unchecked. It has to stop here,
      // because the next lines read through `f`, which holds no Field on error.
      ASSERT_TRUE(f.has_value()) << what << ": " << f.error().display();
      EXPECT_EQ(f->dtype, *c.out) << what << ": got " << f->dtype.display();
      EXPECT_EQ(f->name.view(), c.name) << what;
    } else {
      ASSERT_FALSE(f.has_value()) << what;
      EXPECT_NE(f.error().display().find(c.error), std::string::npos) << what << ": " << f.error().display();
    }
  }
}

// The two inputs differ in both name and type, and neither is a string: the name has to come from
// the first and the type from neither.
TEST(FunctionOutputFieldTest, StringOutputFieldTakesTheFirstName) {
  const Field in[] = {{NameStr("a"), DataType::int64()}, {NameStr("b"), DataType::int8()}};
  const Field f = string_output_field(in);
  EXPECT_EQ(f.name.view(), "a");
  EXPECT_EQ(f.dtype, DataType::string());
}

}  // namespace
}  // namespace vexil::plan
