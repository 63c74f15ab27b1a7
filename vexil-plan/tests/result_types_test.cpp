/// Tests of the result-type tables of arithmetic, true division and reductions.
#include "vexil-plan/plans/aexpr/result_types.h"

#include <gtest/gtest.h>

#include <string>

#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using F = ArithmeticFamily;

DataType dt_ms() { return DataType::datetime(TimeUnit::Milliseconds); }
DataType dt_us() { return DataType::datetime(TimeUnit::Microseconds); }
DataType dt_ns() { return DataType::datetime(TimeUnit::Nanoseconds); }
DataType dur(TimeUnit u) { return DataType::duration(u); }
DataType list(DataType t) { return DataType::list(std::move(t)); }
// An integer type whose width is not settled yet. As a literal it adapts to the other operand, so
// `int32 * unk_int` stays int32.
DataType unk_int() { return DataType::unknown(UnknownKind::integer(1)); }

// One accepted combination. `op` is the symbol that error messages quote, and the two flags tell
// whether the left or right operand is a literal.
struct OkCase {
  F family;
  const char* op;
  DataType l;
  DataType r;
  bool l_lit;
  bool r_lit;
  DataType want;
};

TEST(ResultTypesTest, ArithmeticTable) {
  // Where two time units meet, the coarser one wins: microseconds minus nanoseconds gives
  // microseconds. A date has no unit, so the datetime's unit is kept, and two dates give
  // milliseconds. An int64 literal widens int32 under Add, whereas under Other a float64 literal
  // leaves float32 alone. Two booleans add up to uint32, not boolean. Lists combine by their inner
  // types, so a list of int32 plus int64 gives a list of int64.
  const OkCase cases[] = {
      {F::Sub, "-", DataType::date(), DataType::date(), false, false, dur(TimeUnit::Milliseconds)},
      {F::Sub, "-", DataType::date(), dt_ns(), false, false, dur(TimeUnit::Nanoseconds)},
      {F::Sub, "-", dt_us(), DataType::date(), false, false, dur(TimeUnit::Microseconds)},
      {F::Sub, "-", dt_us(), dt_ns(), false, false, dur(TimeUnit::Microseconds)},
      {F::Sub, "-", dur(TimeUnit::Nanoseconds), dur(TimeUnit::Milliseconds), false, false,
       dur(TimeUnit::Milliseconds)},
      {F::Sub, "-", DataType::time(), DataType::time(), false, false, dur(TimeUnit::Nanoseconds)},
      {F::Add, "+", dur(TimeUnit::Microseconds), dur(TimeUnit::Nanoseconds), false, false,
       dur(TimeUnit::Microseconds)},
      {F::Add, "+", DataType::boolean(), DataType::boolean(), false, false, DataType::uint32()},
      {F::Add, "+", list(DataType::int32()), DataType::int64(), false, false,
       list(DataType::int64())},
      {F::Add, "+", DataType::int32(), DataType::int64(), false, true, DataType::int64()},
      {F::Mul, "*", DataType::int32(), unk_int(), false, true, DataType::int32()},
      {F::Mul, "*", unk_int(), DataType::int32(), true, false, DataType::int32()},
      {F::Mul, "*", DataType::int32(), DataType::int64(), false, false, DataType::int64()},
      {F::Mul, "*", DataType::int32(), DataType::int64(), true, true, DataType::int64()},
      {F::Other, "//", DataType::float32(), DataType::float64(), false, true, DataType::float32()},
      {F::Mul, "*", DataType::int64(), dur(TimeUnit::Milliseconds), false, false,
       dur(TimeUnit::Milliseconds)},
      {F::Mul, "*", list(DataType::int8()), list(DataType::int16()), false, false,
       list(DataType::int16())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.l.debug(), c.op, c.r.debug()));
    // A row that returns an error ends the test here, since there is no type left to compare.
    ASSERT_OK_AND_ASSIGN(DataType got,
                         arithmetic_result_dtype(c.family, c.op, c.l, c.r, c.l_lit, c.r_lit));
    EXPECT_EQ(got, c.want) << got.debug();
  }
}

TEST(ResultTypesTest, ArithmeticRejections) {
  // Dates can be subtracted but not added; the message names the operator and both types.
  EXPECT_ENGINE_ERROR(InvalidOperation, "+ not allowed on date and date",
                      arithmetic_result_dtype(F::Add, "+", DataType::date(), DataType::date(),
                                              false, false));
  // Subtraction refuses an integer with a duration in either order, although Mul accepts int64
  // times a duration in the table above.
  EXPECT_ENGINE_ERROR(InvalidOperation, "not allowed on",
                      arithmetic_result_dtype(F::Sub, "-", DataType::int64(),
                                              dur(TimeUnit::Milliseconds), false, false));
  EXPECT_ENGINE_ERROR(InvalidOperation, "not allowed on",
                      arithmetic_result_dtype(F::Sub, "-", dur(TimeUnit::Milliseconds),
                                              DataType::int64(), false, false));
  EXPECT_ENGINE_ERROR(InvalidOperation, "// not allowed on",
                      arithmetic_result_dtype(F::Other, "//", DataType::int64(),
                                              dur(TimeUnit::Milliseconds), false, false));
  EXPECT_ENGINE_ERROR(InvalidOperation, "not allowed on",
                      arithmetic_result_dtype(F::Mul, "*", dur(TimeUnit::Milliseconds),
                                              dur(TimeUnit::Milliseconds), false, false));
  // The message uses the word "add" here but the bare symbol for Mul below. The expected text
  // stops after the left type, so nothing beyond that is pinned.
  EXPECT_ENGINE_ERROR(InvalidOperation,
                      "cannot add two list columns with non-numeric inner types: (left: list[str]",
                      arithmetic_result_dtype(F::Add, "+", list(DataType::string()),
                                              list(DataType::int64()), false, false));
  // The left inner type is itself a list, so it does not count as numeric even though its leaves
  // are int64.
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot * two list columns with non-numeric inner types",
                      arithmetic_result_dtype(F::Mul, "*", list(list(DataType::int64())),
                                              list(DataType::int64()), false, false));
}

TEST(ResultTypesTest, TrueDivisionTable) {
  struct Case {
    DataType l, r, want;
  };
  // A left float32 is kept even against float64, but inside a list the wider float wins: a list of
  // float32 divided by float64 gives a list of float64. A list of int64 divided by int64 stays an
  // integer list, while a plain int32 on the left gives float64. A duration divided by a number
  // keeps its unit; divided by another duration it becomes a plain float64 ratio.
  const Case cases[] = {
      {DataType::int32(), DataType::string(), DataType::float64()},
      {DataType::float32(), DataType::float64(), DataType::float32()},
      {unk_int(), DataType::int8(), DataType::float64()},
      {DataType::boolean(), DataType::int8(), DataType::boolean()},
      {dur(TimeUnit::Microseconds), DataType::int64(), dur(TimeUnit::Microseconds)},
      {dur(TimeUnit::Microseconds), dur(TimeUnit::Nanoseconds), DataType::float64()},
      {list(DataType::float32()), DataType::float64(), list(DataType::float64())},
      {list(DataType::float64()), DataType::float32(), list(DataType::float64())},
      {list(DataType::int64()), DataType::int64(), list(DataType::int64())},
      {DataType::int64(), list(DataType::float32()), list(DataType::float32())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} / {}", c.l.debug(), c.r.debug()));
    ASSERT_OK_AND_ASSIGN(DataType got, true_division_result_dtype(c.l, c.r));
    EXPECT_EQ(got, c.want) << got.debug();
  }
  // Date and datetime cannot be divided even by an integer. These messages give the bare type
  // name, so the unit of the datetime does not appear.
  EXPECT_ENGINE_ERROR(InvalidOperation, "division of 'Date' datatype is not allowed",
                      true_division_result_dtype(DataType::date(), DataType::int32()));
  EXPECT_ENGINE_ERROR(InvalidOperation, "division of 'Datetime' datatype is not allowed",
                      true_division_result_dtype(dt_ms(), DataType::int32()));
  // A string divisor is accepted for int32 in the table but refused for a duration.
  EXPECT_ENGINE_ERROR(InvalidOperation, "true division of duration[ms] with str is not allowed",
                      true_division_result_dtype(dur(TimeUnit::Milliseconds), DataType::string()));
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot div two list columns",
                      true_division_result_dtype(list(DataType::string()), list(DataType::int8())));
}

// The sum widens int16 to int64 and turns boolean into uint32, but leaves uint32 and float32 as
// they are. The float rule turns int32 and the unknown integer into float64; strings pass through
// unchanged instead of failing.
TEST(ResultTypesTest, ReductionTypes) {
  EXPECT_EQ(sum_result_dtype(DataType::int16()), DataType::int64());
  EXPECT_EQ(sum_result_dtype(DataType::boolean()), DataType::uint32());
  EXPECT_EQ(sum_result_dtype(DataType::float32()), DataType::float32());
  EXPECT_EQ(sum_result_dtype(DataType::uint32()), DataType::uint32());
  EXPECT_EQ(float_result_dtype(DataType::int32()), DataType::float64());
  EXPECT_EQ(float_result_dtype(DataType::float32()), DataType::float32());
  EXPECT_EQ(float_result_dtype(DataType::string()), DataType::string());
  EXPECT_EQ(float_result_dtype(DataType::unknown(UnknownKind::str())),
            DataType::unknown(UnknownKind::str()));
  EXPECT_EQ(float_result_dtype(unk_int()), DataType::float64());
}

}  // namespace
}  // namespace vexil::plan
