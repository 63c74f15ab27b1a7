/// Tests of the numeric SeriesImpl and the generic defaults it relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;
using test::values_of;
using Opt = std::vector<std::optional<int32_t>>;

// Checks numeric columns where plain machine arithmetic would trap, overflow or lose nulls, and
// the row access, filter and bit-level operations beside it. Inputs are small literal columns, and
// results are read back as optionals so that nulls are compared along with values. Several tests
// append a second chunk first, so that positions must be resolved across the chunk boundary.
TEST(SeriesNumericTest, IntegerDivisionNeverTraps) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  Series a = make_series<Int32Type>("a", {7, -7, 7, -7, kMin, kMin, 5, std::nullopt});
  Series b = make_series<Int32Type>("b", {2, 2, -2, -2, -1, 0, 0, 1});
  ASSERT_OK_AND_ASSIGN(Series q, a.impl().divide(b));
  // Division rounds down: -7 / 2 is -3.5 and gives -4, where C++ would give -3. The minimum
  // divided by -1 wraps to itself, and a zero divisor or a null operand gives null.
  EXPECT_EQ(values_of<Int32Type>(q), (Opt{3, -4, -4, 3, kMin, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(q.name(), "a");
  ASSERT_OK_AND_ASSIGN(Series r, a.impl().remainder(b));
  // The remainder matches the floored quotient and takes the divisor's sign: -7 - (-4 * 2) = 1 and
  // 7 - (-4 * -2) = -1.
  EXPECT_EQ(values_of<Int32Type>(r), (Opt{1, 1, -1, -1, 0, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(SeriesNumericTest, WrappingAndBroadcast) {
  constexpr int8_t kMax = 127;
  Series a = make_series<Int8Type>("a", {kMax, -128, 3});
  Series one = make_series<Int8Type>("one", {1});
  ASSERT_OK_AND_ASSIGN(Series sum, a.impl().add_to(one));
  EXPECT_EQ(values_of<Int8Type>(sum), (std::vector<std::optional<int8_t>>{-128, -127, 4}));
  ASSERT_OK_AND_ASSIGN(Series prod, a.impl().multiply(a));
  // Products wrap modulo 256: 127 * 127 = 16129 = 63 * 256 + 1 leaves 1, and 128 * 128 = 64 * 256
  // leaves 0.
  EXPECT_EQ(values_of<Int8Type>(prod), (std::vector<std::optional<int8_t>>{1, 0, 9}));

  // A one-row left side is broadcast too; a null single value gives all null.
  ASSERT_OK_AND_ASSIGN(Series diff, one.impl().subtract(a));
  // The operand order must survive the broadcast: 1 - 127 = -126, and 1 - (-128) = 129 wraps to
  // -127.
  EXPECT_EQ(values_of<Int8Type>(diff), (std::vector<std::optional<int8_t>>{-126, -127, -2}));
  Series null_one = make_series<Int8Type>("n", {std::nullopt});
  ASSERT_OK_AND_ASSIGN(Series nulls, a.impl().divide(null_one));
  EXPECT_EQ(nulls.null_count(), 3u);

  // Unsigned 64-bit division by zero gives null, never a trap.
  Series u = make_series<UInt64Type>("u", {10, 10});
  Series d = make_series<UInt64Type>("d", {0, 3});
  ASSERT_OK_AND_ASSIGN(Series uq, u.impl().divide(d));
  EXPECT_EQ(values_of<UInt64Type>(uq), (std::vector<std::optional<uint64_t>>{std::nullopt, 3}));
}

TEST(SeriesNumericTest, FloatArithmetic) {
  Series a = make_series<Float64Type>("a", {49.0, 1.0, -7.5, 5.0});
  Series b = make_series<Float64Type>("b", {49.0, 0.0, 2.0, 0.0});
  ASSERT_OK_AND_ASSIGN(Series q, a.impl().divide(b));
  auto qv = values_of<Float64Type>(q);
  // Must be exact. In double precision 49 * (1.0 / 49) falls just short of 1, so dividing by way
  // of a reciprocal would fail here.
  EXPECT_EQ(*qv[0], 1.0);
  EXPECT_TRUE(std::isinf(*qv[1]));
  ASSERT_OK_AND_ASSIGN(Series r, a.impl().remainder(b));
  auto rv = values_of<Float64Type>(r);
  // Floored as for integers: -7.5 - (-4 * 2) = 0.5, where `std::fmod` would give -1.5. A zero
  // divisor gives NaN for floats, not null.
  EXPECT_EQ(*rv[2], 0.5);
  EXPECT_TRUE(std::isnan(*rv[3]));
}

TEST(SeriesNumericTest, ArithmeticTypeMismatch) {
  Series a = make_series<Int64Type>("a", {1});
  Series b = make_series<Float64Type>("b", {1.0});
  EXPECT_ENGINE_ERROR(InvalidOperation, "sub operation not supported for dtypes `i64` and `f64`",
                      a.impl().subtract(b));
  EXPECT_ENGINE_ERROR(InvalidOperation, "div operation not supported for dtypes `i64` and `f64`", a.impl().divide(b));
}

TEST(SeriesNumericTest, FilterAndGather) {
  Series s = make_series<Int32Type>("s", {1, 2, 3, 4, 5});
  // Makes two chunks of 5 and 2 rows. The mask below is built in one piece, so filtering must line
  // it up with both.
  ASSERT_OK(series_append(s, make_series<Int32Type>("s", {6, std::nullopt})));
  BooleanColumn mask = BooleanColumn::from_options(
      "m", std::vector<std::optional<bool>>{true, false, std::nullopt, true, true, true, true});
  ASSERT_OK_AND_ASSIGN(Series f, s.filter(mask));
  EXPECT_EQ(values_of<Int32Type>(f), (Opt{1, 4, 5, 6, std::nullopt}));

  ASSERT_OK_AND_ASSIGN(Series all, s.filter(BooleanColumn::from_options("m", std::vector<std::optional<bool>>{true})));
  EXPECT_EQ(all.len(), 7u);
  // A one-row null mask acts like a single false: no rows remain, but the type is kept.
  ASSERT_OK_AND_ASSIGN(Series none, s.filter(BooleanColumn::from_options("m", std::vector<std::optional<bool>>{std::nullopt})));
  EXPECT_EQ(none.len(), 0u);
  EXPECT_EQ(none.dtype(), DataType::int32());
  EXPECT_ENGINE_ERROR(ShapeMismatch, "filter's length: 3 differs from that of the series: 7",
                      s.filter(BooleanColumn::from_options("m", std::vector<std::optional<bool>>{true, true, true})));

  // Indices count over the whole column: 6 is the null at the end of the second chunk and 5 is the
  // value 6 before it.
  std::vector<uint32_t> idx = {6, 0, 5, 5};
  ASSERT_OK_AND_ASSIGN(Series g, s.gather_by_slice(idx));
  EXPECT_EQ(values_of<Int32Type>(g), (Opt{std::nullopt, 1, 6, 6}));
  ASSERT_OK_AND_ASSIGN(Series e, s.gather_by_slice({}));
  EXPECT_EQ(e.len(), 0u);
  std::vector<uint32_t> past = {7};
  EXPECT_ENGINE_ERROR(OutOfBounds, "indices are out of bounds", s.gather_by_slice(past));
  EXPECT_ENGINE_ERROR(OutOfBounds, "gather indices are out of bounds",
                      s.gather_by_column(IdxColumn::from_slice("i", std::vector<uint32_t>{7})));
  EXPECT_EQ(values_of<Int32Type>(s.reverse()), (Opt{std::nullopt, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(values_of<Int32Type>(s.shift(2)), (Opt{std::nullopt, std::nullopt, 1, 2, 3, 4, 5}));
  // A shift by -6 leaves just row 6, which is null itself, so all seven rows are null.
  EXPECT_EQ(values_of<Int32Type>(s.shift(-6)), (Opt{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(values_of<Int32Type>(s.repeat_value_at(3, 2)), (Opt{4, 4}));
  EXPECT_EQ(values_of<Int32Type>(s.drop_nulls()), (Opt{1, 2, 3, 4, 5, 6}));
}

TEST(SeriesNumericTest, RowAccessAndSlices) {
  Series s = make_series<Int64Type>("s", {0, 1, 2, 3});
  ASSERT_OK(series_append(s, make_series<Int64Type>("s", {4, 5, 6, 7})));
  // Row 5 is the second row of the second chunk, since the first chunk holds rows 0 to 3.
  ASSERT_OK_AND_ASSIGN(AnyValue v, s.get_value(5));
  EXPECT_EQ(*v.get_if<int64_t>(), 5);
  EXPECT_EQ(*s.get_value_unchecked(2).get_if<int64_t>(), 2);
  EXPECT_ENGINE_ERROR(OutOfBounds, "index 8 is out of bounds for sequence of length 8", s.get_value(8));

  Series empty = make_series<Int32Type>("e", {});
  EXPECT_ENGINE_ERROR(OutOfBounds, "index 0 is out of bounds for sequence of length 0", empty.get_value(0));
  // An empty column has no first or last row, yet both calls return a null scalar that still
  // carries the type, and no error.
  EXPECT_TRUE(empty.first().is_null());
  EXPECT_EQ(empty.last().dtype, DataType::int32());
  EXPECT_EQ(*s.last().value.get_if<int64_t>(), 7);

  Series four = make_series<Int64Type>("f", {1, 2, 3, 4});
  EXPECT_EQ(values_of<Int64Type>(four.slice(-2, 5)), (std::vector<std::optional<int64_t>>{3, 4}));
  EXPECT_EQ(four.limit(10).len(), 4u);
}

TEST(SeriesNumericTest, EqualElementAndBitPattern) {
  // Equality here differs from IEEE comparison: NaN equals NaN whatever its sign. Null equals null
  // but no value, and -0.0 equals 0.0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Series a = make_series<Float64Type>("a", {nan, std::nullopt, std::nullopt, -0.0});
  Series b = make_series<Float64Type>("b", {-nan, 1.0, std::nullopt, 0.0});
  EXPECT_TRUE(a.impl().equal_element(0, 0, b));
  EXPECT_FALSE(a.impl().equal_element(1, 1, b));
  EXPECT_TRUE(a.impl().equal_element(2, 2, b));
  EXPECT_TRUE(a.impl().equal_element(3, 3, b));

  Series i = make_series<Int64Type>("i", {-1, std::nullopt});
  BitPattern p = i.impl().bit_repr();
  ASSERT_TRUE(std::holds_alternative<UInt64Column>(p));
  const UInt64Column& bits = std::get<UInt64Column>(p);
  // The same data pointer shows that the 64-bit case reinterprets the buffer without a copy.
  EXPECT_EQ(bits.chunk(0).values().data(), static_cast<const void*>(downcast_series<Int64Type>(i).chunk(0).values().data()));
  EXPECT_EQ(bits.to_options(), (std::vector<std::optional<uint64_t>>{~uint64_t(0), std::nullopt}));

  // Int8 has no 32-bit buffer to reuse, so values are widened. Sign extension turns -1 into
  // 0xFFFFFFFF, where zero extension would give 0xFF.
  Series small = make_series<Int8Type>("s", {-1});
  BitPattern q = small.impl().bit_repr();
  ASSERT_TRUE(std::holds_alternative<UInt32Column>(q));
  EXPECT_EQ(std::get<UInt32Column>(q).to_options(), (std::vector<std::optional<uint32_t>>{0xFFFFFFFFu}));
}

TEST(SeriesNumericTest, DefaultRefusalsAndMergedValidity) {
  Series f = make_series<Float64Type>("f", {});
  // The column is empty, so the refusal comes from the type and not from any row.
  EXPECT_ENGINE_ERROR(InvalidOperation, "`xor_reduce` operation not supported for dtype `f64`", f.xor_reduce());
  Series i = make_series<Int32Type>("i", {1});
  EXPECT_ENGINE_ERROR(InvalidOperation, "`and_reduce` operation not supported for dtype `i32`", i.and_reduce());

  // Chunks of 3 rows without validity and 2 rows with bits 1, 0.
  Series s = make_series<Int32Type>("s", {1, 2, 3});
  ASSERT_OK(series_append(s, make_series<Int32Type>("s", {4, std::nullopt})));
  auto v = s.merged_validity();
  ASSERT_TRUE(v.has_value());
  std::vector<bool> bits;
  for (uint64_t k = 0; k < v->len(); ++k) bits.push_back(v->get_bit(k));
  // The first chunk has no bitmap, so it must add three set bits, or the second chunk's 1, 0 would
  // land on the wrong rows.
  EXPECT_EQ(bits, (std::vector<bool>{true, true, true, true, false}));
  Series no_nulls = make_series<Int32Type>("s", {1});
  ASSERT_OK(series_append(no_nulls, make_series<Int32Type>("s", {2})));
  // With no nulls in either chunk the result is absent and not a bitmap of all ones.
  EXPECT_FALSE(no_nulls.merged_validity().has_value());
}

}  // namespace
}  // namespace vexil
