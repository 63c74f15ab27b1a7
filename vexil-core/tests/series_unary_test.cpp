/// Tests of the value operations of Series and typed columns: float tests, not, negation, index
/// positions, powers and roots, byte-pattern predicates and dropping NaNs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-core/chunked_array/ops/patterns.h"
#include "vexil-core/chunked_array/ops/power.h"
#include "vexil-core/series/float_checks.h"
#include "vexil-core/series/negation.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using OptB = std::vector<std::optional<bool>>;
// NaN compares unequal even to itself, so a result row that should be NaN is read with std::isnan
// and not compared as a value.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a column with one chunk per inner vector, where make_series gives a single chunk. The
// caller thus picks the chunk borders: {{1, null}, {3}} gives chunks of two and one rows. Tests
// use this to give two operands borders that do not line up, or to see whether the layout carries
// over to the result.
template <ColumnTag T>
ChunkedColumn<T> chunked(std::string_view name,
                         std::vector<std::vector<std::optional<typename T::Value>>> parts) {
  using A = typename T::Array;
  ChunkVec chunks;
  for (const auto& p : parts) {
    chunks.push_back(
        std::make_unique<A>(A::from_options(std::span<const std::optional<typename T::Value>>(p))));
  }
  // The chunks are held by unique pointers, so the vector has to be moved; the column takes over
  // the arrays.
  return ChunkedColumn<T>::from_chunks(NameStr(name), std::move(chunks));
}

// Every float test against a per-value reference, in both widths, over two chunks.
TEST(FloatChecksTest, FloatClassesOfEverySpecialValue) {
  // Bit 63 is the sign of a double. Setting it gives a NaN that a test on raw bits misses unless
  // it masks the sign off first.
  const double neg_nan = std::bit_cast<double>(std::bit_cast<uint64_t>(kNan) | (uint64_t(1) << 63));
  // This pattern is one bit away from positive infinity, 0x7FF0000000000000. A test that looks at
  // the exponent and not at the mantissa would take it for infinite.
  const double payload_nan = std::bit_cast<double>(uint64_t(0x7FF0000000000001));
  const std::vector<std::optional<double>> values = {
      kNan, neg_nan,     payload_nan, kInf, -kInf, -0.0, 5e-324, std::numeric_limits<double>::max(),
      1.0,  std::nullopt};
  // Computes the expected answer from the standard library. The test number is the position in fns
  // below, with infinity as the default case, so the two orders must change together. A null gives
  // null before any test runs, even for the negated one.
  auto reference = [](std::optional<double> v, int test) -> std::optional<bool> {
    if (!v) return std::nullopt;
    switch (test) {
      case 0:
        return std::isnan(*v);
      case 1:
        return !std::isnan(*v);
      case 2:
        return std::isfinite(*v);
      default:
        return std::isinf(*v);
    }
  };
  // The split after four rows puts the three NaNs and positive infinity in the first chunk, and
  // the other six rows, with the null last, in the second.
  const Series s64 = wrap_column_as_series(
      chunked<Float64Type>("x", {std::vector(values.begin(), values.begin() + 4),
                                 std::vector(values.begin() + 4, values.end())}));
  std::vector<std::optional<float>> values32;
  for (auto v : values) values32.push_back(v ? std::optional<float>(float(*v)) : std::nullopt);
  // Rows 2, 6 and 7 need float edge values of their own: 5e-324 would round to zero as a float,
  // and the largest double lies beyond the float range. Each replacement stays in the class of its
  // double (NaN, finite, finite), which is why one expected vector serves both widths.
  values32[2] = std::bit_cast<float>(uint32_t(0x7F800001));
  values32[6] = std::numeric_limits<float>::denorm_min();
  values32[7] = std::numeric_limits<float>::max();
  const Series s32 = test::make_series<Float32Type>("y", values32);
  using Fn = Result<BooleanColumn> (*)(const Series&);
  const Fn fns[] = {series_is_nan, series_is_not_nan, series_is_finite, series_is_infinite};
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    OptB want;
    for (auto v : values) want.push_back(reference(v, t));
    ASSERT_OK_AND_ASSIGN(BooleanColumn got64, fns[t](s64));
    EXPECT_EQ(got64.to_options(), want);
    EXPECT_EQ(got64.name(), "x");
    // Float input keeps its chunk layout in the result, in contrast to the integer path in the
    // next test.
    EXPECT_EQ(got64.n_chunks(), 2u);
    ASSERT_OK_AND_ASSIGN(BooleanColumn got32, fns[t](s32));
    EXPECT_EQ(got32.to_options(), want);
  }
}

// Covers input whose answer does not depend on bit patterns: integers, which can be neither NaN
// nor infinite, then empty and all-null floats, and last the types that are refused with an error
// naming the operation and the dtype.
TEST(FloatChecksTest, IntegersNullsAndRefusedTypes) {
  // Integers answer one chunk carrying the Series' validity, whatever its chunking.
  const Series ints = wrap_column_as_series(chunked<Int32Type>("i", {{1, std::nullopt}, {3}}));
  ASSERT_OK_AND_ASSIGN(BooleanColumn not_nan, series_is_not_nan(ints));
  EXPECT_EQ(not_nan.to_options(), (OptB{true, std::nullopt, true}));
  EXPECT_EQ(not_nan.n_chunks(), 1u);
  ASSERT_OK_AND_ASSIGN(BooleanColumn inf,
                       series_is_infinite(test::make_series<UInt64Type>("u", {1})));
  EXPECT_EQ(inf.to_options(), (OptB{false}));

  // An empty Series and one of nulls are ordinary input and not errors: the first gives no rows,
  // the second gives null and not false for each row.
  ASSERT_OK_AND_ASSIGN(BooleanColumn empty, series_is_nan(test::make_series<Float32Type>("e", {})));
  EXPECT_EQ(empty.len(), 0u);
  ASSERT_OK_AND_ASSIGN(BooleanColumn nulls, series_is_nan(test::make_series<Float32Type>(
                                                "n", {std::nullopt, std::nullopt})));
  EXPECT_EQ(nulls.to_options(), (OptB{std::nullopt, std::nullopt}));

  // A date is built here from Int32 values, and plain Int32 is accepted above. The refusal
  // therefore shows that the logical dtype decides, not the stored integers.
  Result<Series> date =
      series_from_physical(test::make_series<Int32Type>("d", {1}), DataType::date());
  ASSERT_TRUE(date.has_value());
  EXPECT_ENGINE_ERROR(InvalidOperation, "`is_nan` operation not supported for dtype `date`",
                      series_is_nan(*date));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`is_finite` operation not supported for dtype `bool`",
                      series_is_finite(test::make_series<BooleanType>("b", {true})));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`is_not_nan` operation not supported for dtype `str`",
                      series_is_not_nan(test::make_series<StringType>("s", {"a"})));
}

TEST(FloatChecksTest, DropNansKeepsNullsAndOtherTypes) {
  // NaNs of both signs go while the null stays, since a missing value is not a NaN: five rows
  // become three. Infinity is kept too.
  ASSERT_OK_AND_ASSIGN(Series out, series_drop_nans(test::make_series<Float64Type>(
                                       "x", {1.0, kNan, std::nullopt, -kNan, kInf})));
  EXPECT_EQ(test::values_of<Float64Type>(out),
            (std::vector<std::optional<double>>{1.0, std::nullopt, kInf}));
  // A type that cannot hold NaN is accepted and keeps its length, null included.
  ASSERT_OK_AND_ASSIGN(Series ints,
                       series_drop_nans(test::make_series<Int64Type>("i", {1, std::nullopt})));
  EXPECT_EQ(ints.len(), 2u);
}

// Separates the two operations: series_not flips booleans and complements the bits of integers,
// while series_neg changes the arithmetic sign and takes fewer types.
TEST(NegationTest, NotAndNegByType) {
  ASSERT_OK_AND_ASSIGN(
      Series b, series_not(test::make_series<BooleanType>("b", {true, std::nullopt, false})));
  EXPECT_EQ(test::values_of<BooleanType>(b), (OptB{false, std::nullopt, true}));
  // For integers, not is the bitwise complement, -x - 1 in two's complement: 0 becomes -1 and -1
  // becomes 0. The same rule gives 4294967295 for an unsigned 0, -6 for 5, and the lowest int64
  // for the highest.
  ASSERT_OK_AND_ASSIGN(Series i,
                       series_not(test::make_series<Int32Type>("i", {0, -1, std::nullopt})));
  EXPECT_EQ(test::values_of<Int32Type>(i),
            (std::vector<std::optional<int32_t>>{-1, 0, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(Series u, series_not(test::make_series<UInt32Type>("u", {0})));
  EXPECT_EQ(test::values_of<UInt32Type>(u), (std::vector<std::optional<uint32_t>>{4294967295u}));
  ASSERT_OK_AND_ASSIGN(Series i8, series_not(test::make_series<Int8Type>("i8", {5})));
  EXPECT_EQ(test::values_of<Int8Type>(i8), (std::vector<std::optional<int8_t>>{-6}));
  ASSERT_OK_AND_ASSIGN(Series l, series_not(test::make_series<Int64Type>(
                                     "l", {std::numeric_limits<int64_t>::max()})));
  EXPECT_EQ(test::values_of<Int64Type>(l),
            (std::vector<std::optional<int64_t>>{std::numeric_limits<int64_t>::min()}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "dtype String not supported in 'not' operation",
                      series_not(test::make_series<StringType>("s", {"a"})));

  // The lowest int32 has no positive counterpart in 32 bits. Negation has to wrap back to the same
  // value and not fail or turn the row into null.
  const int32_t min32 = std::numeric_limits<int32_t>::min();
  ASSERT_OK_AND_ASSIGN(Series n,
                       series_neg(test::make_series<Int32Type>("n", {1, min32, std::nullopt})));
  EXPECT_EQ(test::values_of<Int32Type>(n),
            (std::vector<std::optional<int32_t>>{-1, min32, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(Series f, series_neg(test::make_series<Float64Type>("f", {0.0, -1.5})));
  const auto fv = test::values_of<Float64Type>(f);
  // 0.0 and -0.0 compare equal, so the sign bit is read instead. Computing 0 - x would give
  // positive zero and fail here.
  EXPECT_TRUE(std::signbit(*fv[0]));
  EXPECT_EQ(fv[1], 1.5);
  Result<Series> dur = series_from_physical(test::make_series<Int64Type>("d", {5, -3}),
                                            DataType::duration(TimeUnit::Milliseconds));
  ASSERT_TRUE(dur.has_value());
  // Negating a duration must change the stored integers and still return a duration of the same
  // unit, so the dtype and the physical values are checked separately.
  ASSERT_OK_AND_ASSIGN(Series nd, series_neg(*dur));
  EXPECT_EQ(nd.dtype(), DataType::duration(TimeUnit::Milliseconds));
  EXPECT_EQ(test::values_of<Int64Type>(series_to_physical(nd)),
            (std::vector<std::optional<int64_t>>{-5, 3}));
  // Int8 is refused although it is signed, just as UInt32 is, while series_not accepts both types
  // above. Being signed is not enough to be negatable.
  EXPECT_ENGINE_ERROR(InvalidOperation, "`neg` operation not supported for dtype `u32`",
                      series_neg(test::make_series<UInt32Type>("u", {1})));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`neg` operation not supported for dtype `i8`",
                      series_neg(test::make_series<Int8Type>("i", {1})));
}

// With a length of 10, a negative index has the length added: -1 gives row 9 and -10 gives row 0,
// while -11 still falls before the first row. Nulls stay null.
TEST(NegationTest, IndexPositionsCountFromTheEndAndNeverWrapOntoARow) {
  using OptU = std::vector<std::optional<uint32_t>>;
  // The largest uint32 stands for a position outside the rows. It is a present value, so an index
  // out of range can be told apart from a null index.
  const uint32_t none = 4294967295u;
  // The two far-off Int64 cases guard against narrowing before the range check. Cut to 32 bits,
  // 2^32 + 5 would become 5 and -(2^32) + 3 would become 3, both of them real rows among the 10;
  // the wanted answer is the marker.
  struct Case {
    std::string label;
    Series index;
    OptU want;
  } cases[] = {
      {"i64",
       test::make_series<Int64Type>("i", {0, -1, 9, -10, std::nullopt}),
       {0, 9, 9, 0, std::nullopt}},
      {"i32 below -len", test::make_series<Int32Type>("i", {-11}), {none}},
      {"i64 2^32 + 5", test::make_series<Int64Type>("i", {(int64_t(1) << 32) + 5}), {none}},
      {"i64 far below", test::make_series<Int64Type>("i", {-(int64_t(1) << 32) + 3}), {none}},
      {"i8 widened", test::make_series<Int8Type>("i", {-1, 3}), {9, 3}},
      {"u32", test::make_series<UInt32Type>("i", {3}), {3}},
      {"all null",
       test::make_series<Int64Type>("i", {std::nullopt, std::nullopt, std::nullopt}),
       {std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_OK_AND_ASSIGN(IdxColumn out, index_to_row_positions(c.index, 10));
    EXPECT_EQ(out.to_options(), c.want);
    EXPECT_EQ(out.name(), "i");
  }
  // An unsigned 64-bit index of 2^32 raises an error, whereas the Int64 index of 2^32 + 5 above
  // gives the marker. Callers must be ready for both outcomes.
  EXPECT_ENGINE_ERROR(
      OutOfBounds, "some integers did not fit vexil' index size",
      index_to_row_positions(test::make_series<UInt64Type>("u", {4294967296ull}), 10));
  EXPECT_ENGINE_ERROR(InvalidOperation, "expected integers as index",
                      index_to_row_positions(test::make_series<Float64Type>("f", {1.0}), 10));

  // The answer is a cautious one: true for unsigned input, for signed input without a negative
  // value and for an empty Series. A float Series gives false even when its value is positive.
  EXPECT_TRUE(index_surely_non_negative(test::make_series<UInt64Type>("u", {1})));
  EXPECT_TRUE(index_surely_non_negative(test::make_series<Int64Type>("i", {0, 5})));
  EXPECT_FALSE(index_surely_non_negative(test::make_series<Int64Type>("i", {0, -5})));
  EXPECT_TRUE(index_surely_non_negative(test::make_series<Int32Type>("i", {})));
  EXPECT_FALSE(index_surely_non_negative(test::make_series<Float64Type>("f", {1.0})));
  // A negative value under a null still counts: the converting path gives the same rows.
  auto hidden = arrow::PrimitiveArray<int32_t>::from_slice(std::vector<int32_t>{1, -4})
                    .with_validity(arrow::bitmap_from_bools(std::vector<bool>{true, false}));
  EXPECT_FALSE(index_surely_non_negative(
      wrap_column_as_series(Int32Column::from_array(NameStr("h"), hidden))));
}

TEST(PowerTest, GeneralPathBroadcastsEitherSide) {
  using OptI = std::vector<std::optional<int64_t>>;
  // The borders differ on purpose, two and one rows against one and two, so the zip has to realign
  // them. Row 0 is 2^3 = 8, row 1 has a null base and row 2 a null exponent.
  const auto base = chunked<Int64Type>("b", {{2, std::nullopt}, {3}});
  const auto exp = chunked<UInt32Type>("e", {{3}, {2, std::nullopt}});
  ASSERT_OK_AND_ASSIGN(Int64Column zip, chunked_pow(base, exp));
  EXPECT_EQ(zip.to_options(), (OptI{8, std::nullopt, std::nullopt}));
  EXPECT_EQ(zip.name(), "b");

  // A single base is repeated for the four exponents. Overflow wraps modulo 2^64: 2^63 lands on
  // the lowest int64 and 2^64 on 0. The result is named after the base even though the exponents
  // set its length.
  ASSERT_OK_AND_ASSIGN(
      Int64Column one_base,
      chunked_pow(chunked<Int64Type>("b", {{2}}), chunked<UInt32Type>("e", {{0, 1, 63, 64}})));
  EXPECT_EQ(one_base.to_options(), (OptI{1, 2, std::numeric_limits<int64_t>::min(), 0}));
  EXPECT_EQ(one_base.name(), "b");
  // A null base of length one still spreads over the exponents, giving two nulls and not one.
  ASSERT_OK_AND_ASSIGN(Int64Column null_base, chunked_pow(chunked<Int64Type>("b", {{std::nullopt}}),
                                                          chunked<UInt32Type>("e", {{1, 2}})));
  EXPECT_EQ(null_base.to_options(), (OptI{std::nullopt, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(Int64Column one_exp, chunked_pow(chunked<Int64Type>("b", {{-2, 3}}),
                                                        chunked<UInt32Type>("e", {{3}})));
  EXPECT_EQ(one_exp.to_options(), (OptI{-8, 27}));
  // Length one is what permits repetition; 5 rows against 3 is an error, not a cut to the shorter
  // side.
  EXPECT_ENGINE_ERROR(InvalidOperation, "Cannot apply operation on arrays of different lengths",
                      chunked_pow(chunked<Int64Type>("b", {{1, 2, 3, 4, 5}}),
                                  chunked<UInt32Type>("e", {{1, 2, 3}})));

  // Narrow results wrap to their own width and do not saturate: 3^5 = 243 becomes 243 - 256 = -13,
  // 2^7 = 128 becomes -128 and 2^8 becomes 0. The power (-2)^7 = -128 fits exactly.
  ASSERT_OK_AND_ASSIGN(Int8Column i8, chunked_pow(chunked<Int8Type>("b", {{3, 2, 2, -2}}),
                                                  chunked<UInt32Type>("e", {{5, 7, 8, 7}})));
  EXPECT_EQ(i8.to_options(), (std::vector<std::optional<int8_t>>{-13, -128, 0, -128}));
  ASSERT_OK_AND_ASSIGN(UInt32Column u32, chunked_pow(chunked<UInt32Type>("b", {{2}}),
                                                     chunked<UInt32Type>("e", {{32, 31}})));
  EXPECT_EQ(u32.to_options(), (std::vector<std::optional<uint32_t>>{0u, 2147483648u}));

  // The expected values follow the C pow rules: an exponent of 0 gives 1 even for a NaN base, and
  // a base of 1 gives 1 even for a NaN exponent. A fractional power of a negative base is NaN, and
  // 0 to the power -1 is infinity. Propagating NaN first would break rows 1 and 2.
  ASSERT_OK_AND_ASSIGN(Float64Column f,
                       chunked_pow(chunked<Float64Type>("b", {{0.0, kNan, 1.0, -2.0, 0.0, 2.0}}),
                                   chunked<Float64Type>("e", {{0.0, 0.0, kNan, 0.5, -1.0, 10.0}})));
  const auto fv = f.to_options();
  EXPECT_EQ(fv[0], 1.0);
  EXPECT_EQ(fv[1], 1.0);
  EXPECT_EQ(fv[2], 1.0);
  EXPECT_TRUE(std::isnan(*fv[3]));
  EXPECT_EQ(fv[4], kInf);
  EXPECT_EQ(fv[5], 1024.0);
  // Float32 powers are the double power of the widened operands, rounded once.
  ASSERT_OK_AND_ASSIGN(Float32Column f32, chunked_pow(chunked<Float32Type>("b", {{1.1f, 3.0f}}),
                                                      chunked<Float32Type>("e", {{2.5f, 4.0f}})));
  EXPECT_EQ(f32.to_options(),
            (std::vector<std::optional<float>>{float(std::pow(double(1.1f), 2.5)), 81.0f}));
}

TEST(PowerTest, ValueLoopsAndRoots) {
  const auto base = chunked<Int32Type>("b", {{2, std::nullopt, -3}});
  // The scalar form returns the column directly and not a Result, so there is no error to unpack.
  // An odd exponent keeps the sign: (-3)^11 = -177147.
  const Int32Column p = chunked_pow_by_scalar(base, 11u);
  EXPECT_EQ(p.to_options(), (std::vector<std::optional<int32_t>>{2048, std::nullopt, -177147}));
  // An exponent of 0 gives 1 for present rows but must not fill the null, so a shortcut returning
  // a constant column has to carry the validity along.
  EXPECT_EQ(chunked_pow_by_scalar(base, 0u).to_options(),
            (std::vector<std::optional<int32_t>>{1, std::nullopt, 1}));

  // Integer input is widened to Float64, so the root of 2 keeps its fraction; Float32 input
  // further down stays Float32.
  ASSERT_OK_AND_ASSIGN(Series sq,
                       series_sqrt(test::make_series<Int32Type>("i", {4, std::nullopt, 2})));
  EXPECT_EQ(sq.dtype(), DataType::float64());
  EXPECT_EQ(test::values_of<Float64Type>(sq),
            (std::vector<std::optional<double>>{2.0, std::nullopt, std::sqrt(2.0)}));
  // Roots of negative numbers are NaN values and not nulls. The root of -0.0 is -0.0, which equals
  // 0.0 in a comparison, hence the look at its sign bit.
  ASSERT_OK_AND_ASSIGN(Series sqf,
                       series_sqrt(test::make_series<Float64Type>("f", {-1.0, -kInf, -0.0})));
  const auto sv = test::values_of<Float64Type>(sqf);
  EXPECT_TRUE(std::isnan(*sv[0]));
  EXPECT_TRUE(std::isnan(*sv[1]));
  EXPECT_TRUE(std::signbit(*sv[2]));
  // The cube root of a negative number is real, so -8 gives -2. Going through pow with an exponent
  // of one third would give NaN.
  ASSERT_OK_AND_ASSIGN(Series cb, series_cbrt(test::make_series<Float32Type>("c", {-8.0f, 27.0f})));
  EXPECT_EQ(cb.dtype(), DataType::float32());
  EXPECT_EQ(test::values_of<Float32Type>(cb), (std::vector<std::optional<float>>{-2.0f, 3.0f}));
}

TEST(PatternTest, PredicatesOverInlineAndBufferedValues) {
  using Opt = std::optional<std::string_view>;
  // Builds a binary column from text, one append per inner vector. The first part starts the
  // column and the later ones are appended to it, so the list must hold at least one part, though
  // that part may be empty. The byte spans point into the caller's text, which must stay alive
  // during the call.
  auto bin = [](std::string_view name, std::vector<std::vector<Opt>> parts) {
    std::optional<BinaryColumn> out;
    for (const auto& p : parts) {
      std::vector<std::optional<std::span<const uint8_t>>> bytes;
      for (const Opt& v : p) {
        // An empty string is a present span of length zero and a missing one is null; the
        // predicates below answer differently for the two.
        if (v) {
          bytes.emplace_back(std::span(reinterpret_cast<const uint8_t*>(v->data()), v->size()));
        } else {
          bytes.emplace_back(std::nullopt);
        }
      }
      BinaryColumn part = BinaryColumn::from_options(NameStr(name), bytes);
      if (!out) {
        out = std::move(part);
      } else {
        EXPECT_TRUE(out->append(part).has_value());
      }
    }
    return std::move(*out);
  };
  // 12 bytes sit in the view, 13 in a data buffer.
  const std::string twelve = "abcdefghijkl", thirteen = "abcdefghijklm";
  // Six rows over two chunks, with a null in the first chunk and the two storage forms side by
  // side in the second. The long strings share their first 12 bytes, so telling them apart needs
  // the length or the last byte.
  const BinaryColumn values = bin("v", {{"ab", "abc", std::nullopt}, {twelve, thirteen, ""}});
  using Fn = Result<BooleanColumn> (*)(const BinaryColumn&, const BinaryColumn&);
  // A pattern of one row is applied to all six values. The last case has a pattern per row, in
  // chunks of two and four against three and three, so the rows must be matched across different
  // borders. A pattern longer than the value gives false, an empty one matches each present value,
  // and a null one makes the whole result null.
  struct Case {
    std::string label;
    Fn fn;
    BinaryColumn pattern;
    OptB want;
  } cases[] = {
      {"contains bc",
       binary_contains,
       bin("p", {{"bc"}}),
       {false, true, std::nullopt, true, true, false}},
      {"starts ab",
       binary_starts_with,
       bin("p", {{"ab"}}),
       {true, true, std::nullopt, true, true, false}},
      {"ends bc",
       binary_ends_with,
       bin("p", {{"bc"}}),
       {false, true, std::nullopt, false, false, false}},
      {"ends with 12",
       binary_ends_with,
       bin("p", {{twelve}}),
       {false, false, std::nullopt, true, false, false}},
      {"starts with 13",
       binary_starts_with,
       bin("p", {{thirteen}}),
       {false, false, std::nullopt, false, true, false}},
      {"contains 12 in 13",
       binary_contains,
       bin("p", {{twelve}}),
       {false, false, std::nullopt, true, true, false}},
      {"empty pattern",
       binary_ends_with,
       bin("p", {{""}}),
       {true, true, std::nullopt, true, true, true}},
      {"null pattern",
       binary_contains,
       bin("p", {{std::nullopt}}),
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"a pattern per row",
       binary_starts_with,
       bin("p", {{"a", "b"}, {std::nullopt, "x", thirteen, ""}}),
       {true, false, std::nullopt, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_OK_AND_ASSIGN(BooleanColumn out, c.fn(values, c.pattern));
    EXPECT_EQ(out.to_options(), c.want);
    EXPECT_EQ(out.name(), "v");
  }
  // One value against a pattern per row.
  ASSERT_OK_AND_ASSIGN(BooleanColumn one, binary_contains(bin("v", {{thirteen}}),
                                                          bin("p", {{"klm", "x", std::nullopt}})));
  // The match for klm is the tail of the 13-byte value, including the byte that would not fit
  // inline. The single value is repeated for the three patterns, and a null pattern gives null for
  // its own row.
  EXPECT_EQ(one.to_options(), (OptB{true, false, std::nullopt}));
  // Values that are all null keep their length of two in the result, even with a present pattern.
  ASSERT_OK_AND_ASSIGN(
      BooleanColumn all_null,
      binary_contains(bin("v", {{std::nullopt, std::nullopt}}), bin("p", {{"a"}})));
  EXPECT_EQ(all_null.to_options(), (OptB{std::nullopt, std::nullopt}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "Cannot apply operation on arrays of different lengths",
                      binary_ends_with(values, bin("p", {{"a", "b", "c"}})));

  // Row 0 comes from the first chunk that is not empty.
  const BinaryColumn layered = bin("p", {{}, {"q"}, {"r"}});
  const auto first = chunked_get_first(layered);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::string(first->begin(), first->end()), "q");
  // A null in row 0 gives no value; the search skips empty chunks but does not move past a null to
  // a later row.
  EXPECT_FALSE(chunked_get_first(bin("p", {{std::nullopt, "q"}})).has_value());
}

// Present-value zips: the function sees every row, nulls come from either side.
TEST(ZipValuesTest, RowWiseMinimumAndBooleanResults) {
  const auto l = chunked<Float32Type>("l", {{1.0f, float(kNan)}, {3.0f, std::nullopt}});
  const auto r = chunked<Float32Type>("r", {{2.0f, 1.0f, float(kNan), 5.0f}});
  // Comparisons with NaN are false, so this function returns its second argument when either side
  // is NaN. Row 1 (NaN, 1) gives 1 and row 2 (3, NaN) gives NaN, which shows that NaN rows reach
  // the function and that the arguments keep their order.
  ASSERT_OK_AND_ASSIGN(Float32Column low, chunked_zip_values<Float32Type>(
                                              l, r, DataType::float32(),
                                              [](float a, float b) { return a < b ? a : b; }));
  const auto v = low.to_options();
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 1.0f);
  EXPECT_TRUE(std::isnan(*v[2]));
  // Only the left side is null in row 3; the 5 on the right must not come through as the minimum.
  EXPECT_EQ(v[3], std::nullopt);
  EXPECT_EQ(low.name(), "l");
  ASSERT_OK_AND_ASSIGN(BooleanColumn gt,
                       chunked_zip_values<BooleanType>(l, r, DataType::boolean(),
                                                       [](float a, float b) { return a > b; }));
  // NaN comparisons answer false and stay present, so null appears solely where an operand was
  // null.
  EXPECT_EQ(gt.to_options(), (OptB{false, false, false, std::nullopt}));
  // One row against four is refused here: this zip does not repeat a single value the way
  // chunked_pow does.
  EXPECT_ENGINE_ERROR(
      InvalidOperation, "Cannot apply operation on arrays of different lengths",
      chunked_zip_values<BooleanType>(l, chunked<Float32Type>("r", {{1.0f}}), DataType::boolean(),
                                      [](float a, float b) { return a > b; }));
}

}  // namespace
}  // namespace vexil
