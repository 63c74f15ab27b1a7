/*
 * Checks how literal values get a concrete type, a name and a printed form, and how they are built
 * from an AnyValue. Untyped integers, floats and strings keep an open type until lit_materialize
 * settles it; literals that are already typed pass through it unchanged. Each test builds its
 * literals in place, and no state is shared between them.
 */
#include "vexil-plan/plans/lit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vexil::plan {
namespace {

__int128 i128(long double v) { return static_cast<__int128>(v); }

TEST(LitTest, DynIntMaterialisesToTheNarrowestType) {
  // Widening to 128 bits before the addition matters: in 64 bits, adding 1 to the maximum would
  // wrap to 0 and the overflow case would test the wrong value.
  const __int128 u64_max = static_cast<__int128>(UINT64_MAX);
  struct Case {
    __int128 v;
    LitKind kind;
  } cases[] = {
      {2147483647, LitKind::Int32},
      {-2147483648LL, LitKind::Int32},
      {2147483648LL, LitKind::Int64},
      {static_cast<__int128>(INT64_MAX) + 1, LitKind::UInt64},
      {u64_max, LitKind::UInt64},
      {u64_max + 1, LitKind::Null},
      {static_cast<__int128>(INT64_MIN) - 1, LitKind::Null},
  };
  // Int32 is tried first, then Int64, then UInt64. So 2147483647 stays Int32, one more gives
  // Int64, and INT64_MAX + 1 gives UInt64. A value outside all three becomes a null literal, not
  // an error.
  for (const auto& c : cases) EXPECT_EQ(lit_materialize({litv::DynInt{c.v}}).kind(), c.kind);
  (void)i128;
}

TEST(LitTest, TypesNamesAndMaterialisation) {
  EXPECT_EQ(lit_dtype({litv::DynStr{"x"}}), DataType::unknown(UnknownKind::str()));
  EXPECT_EQ(lit_materialize({litv::DynStr{"x"}}), LitValue::string("x"));
  EXPECT_EQ(lit_materialize({litv::DynFloat{1.5}}).kind(), LitKind::Float64);
  EXPECT_EQ(lit_materialize({litv::Int64{3}}), LitValue({litv::Int64{3}}));
  EXPECT_EQ(lit_dtype({litv::Datetime{1, TimeUnit::Milliseconds, NameStr("UTC")}}),
            DataType::datetime(TimeUnit::Milliseconds, NameStr("UTC")));
  EXPECT_EQ(lit_output_name({litv::Int32{1}}), "literal");
  // The name is stored beside the series pointer, so it can be read while the pointer is null.
  EXPECT_EQ(lit_output_name({litv::Series{nullptr, "s"}}), "s");
  EXPECT_EQ(lit_output_name({litv::Series{nullptr, ""}}), "");
  EXPECT_FALSE(lit_to_any_value({litv::Series{nullptr, "s"}}).has_value());
}

TEST(LitTest, FromAnyValue) {
  std::string t24(24, 'a'), t25(25, 'b');
  EXPECT_EQ(lit_from_any_value(AnyValue::string(t24)), LitValue::string(t24));
  EXPECT_EQ(lit_from_any_value(AnyValue::string(t25)), LitValue::string(t25));
  EXPECT_EQ(lit_from_any_value(AnyValue::string_owned("")), LitValue::string(""));
  // An 8-bit unsigned value becomes the general Scalar literal, which carries its dtype with it.
  LitValue u8 = lit_from_any_value(AnyValue(uint8_t{7}));
  ASSERT_EQ(u8.kind(), LitKind::Scalar);
  EXPECT_EQ(u8.get_if<litv::Scalar>()->dtype, DataType::uint8());
  LitValue dt = lit_from_any_value(AnyValue(av::Datetime{5, TimeUnit::Microseconds, std::nullopt}));
  ASSERT_EQ(dt.kind(), LitKind::Datetime);
  EXPECT_FALSE(dt.get_if<litv::Datetime>()->zone.has_value());
  double negzero = -0.0;
  LitValue f = lit_from_any_value(AnyValue(negzero));
  // The sign bit is tested because -0.0 compares equal to 0.0, so an equality check would miss a
  // lost sign.
  EXPECT_TRUE(std::signbit(f.get_if<litv::Float64>()->v));
  uint8_t bytes[] = {1, 2, 3};
  LitValue bin = lit_from_any_value(AnyValue(av::Binary{bytes}));
  EXPECT_EQ(bin.get_if<litv::Binary>()->bytes, std::vector<uint8_t>({1, 2, 3}));
}

// Typed numbers print bare, while untyped ones carry a "dyn" prefix. The large integer is minus 2
// to the power 100, which needs printing beyond 64 bits.
TEST(LitTest, Display) {
  struct Case {
    LitValue v;
    std::string text;
  } cases[] = {
      {{litv::Binary{{1}}}, "[binary value]"},
      {{litv::Range{-1, 5, DataType::int64()}}, "range(-1, 5)"},
      {{litv::Series{nullptr, ""}}, "Series"},
      {{litv::Series{nullptr, "s"}}, "Series[s]"},
      {{litv::DynFloat{1.5}}, "dyn float: 1.5"},
      {{litv::DynInt{-(static_cast<__int128>(1) << 100)}}, "dyn int: -1267650600228229401496703205376"},
      {{litv::Int64{-3}}, "-3"},
      {{litv::Boolean{true}}, "true"},
      {LitValue::null(), "null"},
  };
  for (const auto& c : cases) {
    StringSink sink;
    ASSERT_TRUE(format_literal(c.v, sink));
    EXPECT_EQ(sink.str(), c.text);
  }
}

}  // namespace
}  // namespace vexil::plan
