/// Tests of Series built from AnyValues in strict and lenient mode.
#include <gtest/gtest.h>

#include <limits>

#include "vexil-core/series/from_any_values.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::values_of;
using Opt = std::vector<std::optional<int32_t>>;

TEST(SeriesFromAnyValuesTest, StrictIntegers) {
  std::vector<AnyValue> ok = {AnyValue(int32_t(1)), AnyValue(uint64_t(3)), AnyValue::null()};
  ASSERT_OK_AND_ASSIGN(Series s, series_from_any_values_and_dtype("s", ok, DataType::int32(), true));
  EXPECT_EQ(s.name(), "s");
  EXPECT_EQ(values_of<Int32Type>(s), (Opt{1, 3, std::nullopt}));

  std::vector<AnyValue> with_float = {AnyValue(int32_t(1)), AnyValue(1.0)};
  EXPECT_ENGINE_ERROR(SchemaMismatch, "unexpected value while building Series of type Int32; found value of type Float64",
                      series_from_any_values_and_dtype("s", with_float, DataType::int32(), true));
  std::vector<AnyValue> too_big = {AnyValue(int64_t(3000000000))};
  EXPECT_ENGINE_ERROR(SchemaMismatch, "unexpected value while building Series of type Int32",
                      series_from_any_values_and_dtype("s", too_big, DataType::int32(), true));
}

TEST(SeriesFromAnyValuesTest, LenientIntegers) {
  std::vector<uint8_t> bytes = {1, 2};
  std::vector<AnyValue> values = {AnyValue::string("12"), AnyValue(2.7), AnyValue(true),
                                  AnyValue(av::Binary{bytes}), AnyValue(1e20), AnyValue(-2.5),
                                  AnyValue(std::numeric_limits<double>::quiet_NaN())};
  ASSERT_OK_AND_ASSIGN(Series s, series_from_any_values_and_dtype("s", values, DataType::int32(), false));
  // Out-of-range floats become null, checked before any conversion.
  EXPECT_EQ(values_of<Int32Type>(s), (Opt{12, 2, 1, std::nullopt, std::nullopt, -2, std::nullopt}));
}

TEST(SeriesFromAnyValuesTest, TextsFloatsAndInference) {
  std::vector<AnyValue> values = {AnyValue::string("a"), AnyValue(int64_t(5)), AnyValue::null()};
  ASSERT_OK_AND_ASSIGN(Series s, series_from_any_values_and_dtype("s", values, DataType::string(), false));
  EXPECT_EQ(values_of<StringType>(s), (std::vector<std::optional<std::string_view>>{"a", "5", std::nullopt}));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "unexpected value",
                      series_from_any_values_and_dtype("s", values, DataType::string(), true));

  std::vector<AnyValue> floats = {AnyValue(1.5f), AnyValue(2.0)};
  ASSERT_OK_AND_ASSIGN(Series f, series_from_any_values_and_dtype("f", floats, DataType::float64(), true));
  EXPECT_EQ(values_of<Float64Type>(f), (std::vector<std::optional<double>>{1.5, 2.0}));

  std::vector<AnyValue> mixed = {AnyValue::null(), AnyValue(int32_t(1)), AnyValue(int64_t(2))};
  ASSERT_OK_AND_ASSIGN(Series strict, series_from_any_values("m", mixed, true));
  EXPECT_EQ(strict.dtype(), DataType::int32());
  ASSERT_OK_AND_ASSIGN(Series lenient, series_from_any_values("m", mixed, false));
  EXPECT_EQ(lenient.dtype(), DataType::int64());
  EXPECT_EQ(first_non_null_dtype({}), DataType::null());
}

TEST(SeriesFromAnyValuesTest, EmptyAndUnsupported) {
  ASSERT_OK_AND_ASSIGN(Series e, series_from_any_values_and_dtype("e", {}, DataType::float32(), true));
  EXPECT_EQ(e.len(), 0u);
  EXPECT_EQ(e.dtype(), DataType::float32());
  std::vector<AnyValue> one = {AnyValue(int32_t(1))};
  EXPECT_ENGINE_ERROR(InvalidOperation, "constructing a Series with data type UInt8 from AnyValues is not supported",
                      series_from_any_values_and_dtype("u", one, DataType::uint8(), true));
  ASSERT_OK_AND_ASSIGN(Series n, series_from_any_values_and_dtype("n", one, DataType::null(), true));
  EXPECT_EQ(n.len(), 1u);
}

}  // namespace
}  // namespace vexil
