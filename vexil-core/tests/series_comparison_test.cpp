/// Tests of the Series comparison entry: type check, lengths, coercion, physical dispatch and naming.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "vexil-core/series/comparison.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;
using OptB = std::optional<bool>;

// Unpacks a comparison result for the tests that only look at its rows. A failed result is
// recorded with its error text and becomes an empty vector, so the caller's comparison with the
// expected rows fails too and no error is read as a column. The error text is fetched only on
// failure, because a successful result has no error to display.
std::vector<OptB> rows(const Result<BooleanColumn>& r) {
  EXPECT_TRUE(r.has_value()) << (r.has_value() ? "" : r.error().display());
  return r.has_value() ? r->to_options() : std::vector<OptB>{};
}

// The operands of the first two calls differ in both type and length, so the error kind shows
// which check ran: ComputeError for the types, ShapeMismatch if the lengths had come first.
TEST(SeriesCompareTest, TypeCheckComesFirst) {
  const Series s = make_series<StringType>("s", {"a", "b", "c"});
  const Series i = make_series<Int64Type>("i", {1, 2});
  // Before the lengths (3 and 2), in either order, naming the numeric side.
  EXPECT_ENGINE_ERROR(ComputeError, "cannot compare string with numeric type (i64)",
                      series_compare(s, i, CompareOp::Equal));
  // Swapping the operands and the operator leaves the text unchanged: string is still named first
  // although the Int64 column is now on the left.
  EXPECT_ENGINE_ERROR(ComputeError, "cannot compare string with numeric type (i64)",
                      series_compare(i, s, CompareOp::Greater));
  // One row against three would be broadcast, so here only the types can be at fault.
  EXPECT_ENGINE_ERROR(ComputeError, "cannot compare string with numeric type (f64)",
                      series_compare(s, make_series<Float64Type>("f", {1.0}), CompareOp::Greater));
  // The check works on dtypes alone, so it is called directly without building columns.
  EXPECT_ENGINE_ERROR(ComputeError, "cannot compare categorical with f64",
                      check_comparison_types(DataType::categorical(nullptr), DataType::float64()));
  // Passing this check means only that the pair is not refused up front; coercion to a common type
  // is a later step.
  EXPECT_TRUE(check_comparison_types(DataType::categorical(nullptr), DataType::string()).has_value());
  EXPECT_TRUE(check_comparison_types(DataType::boolean(), DataType::string()).has_value());
}

TEST(SeriesCompareTest, LengthMessages) {
  const Series a = make_series<Int64Type>("a", {1, 2, 3});
  const Series b = make_series<Int64Type>("b", {1, 2});
  // Equality operators report just the two lengths, while ordering operators such as '>=' below
  // also give the symbol and both series names.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "could not compare between two series of different length (3 != 2)",
                      series_compare(a, b, CompareOp::NullAwareEqual));
  EXPECT_ENGINE_ERROR(ShapeMismatch,
                      "could not perform '>=' comparison between series 'a' of length: 3 and series 'b' of length: 2, "
                      "because they have different lengths",
                      series_compare(a, b, CompareOp::GreaterEqual));
  // One-row operands are broadcast: 1 and 0 give an empty result, 1 and 3 three rows.
  const Series one = make_series<Int64Type>("one", {2});
  // The one-row side stretches to the other side's length even when that is zero. The result still
  // takes its name from the left operand, although the right one sets the length.
  ASSERT_OK_AND_ASSIGN(BooleanColumn empty, series_compare(one, make_series<Int64Type>("e", {}), CompareOp::Less));
  EXPECT_EQ(empty.len(), 0u);
  EXPECT_EQ(empty.name(), "one");
  // The single 2 is compared with each row of a: 2 < 1 and 2 < 2 are false, 2 < 3 is true.
  ASSERT_OK_AND_ASSIGN(BooleanColumn lt, series_compare(one, a, CompareOp::Less));
  EXPECT_EQ(lt.name(), "one");
  EXPECT_EQ(lt.to_options(), (std::vector<OptB>{false, false, true}));
}

TEST(SeriesCompareTest, CoercesToTheSupertypeAndNamesAfterTheLeft) {
  // Row 0 is equal after coercion, row 1 differs only by a fraction (2 against 1.5), and row 2 is
  // null on both sides. Comparing as Int32 would cut 1.5 to 1, so row 1 also depends on choosing
  // Float64.
  const Series i = make_series<Int32Type>("i", {1, 2, std::nullopt});
  const Series f = make_series<Float64Type>("f", {1.0, 1.5, std::nullopt});
  // The plain operators give null wherever an operand is null; the missing variants treat two
  // nulls as equal and so answer true or false in every row here.
  EXPECT_EQ(rows(series_equal(i, f)), (std::vector<OptB>{true, false, std::nullopt}));
  EXPECT_EQ(rows(series_equal_missing(i, f)), (std::vector<OptB>{true, false, true}));
  EXPECT_EQ(rows(series_not_equal(i, f)), (std::vector<OptB>{false, true, std::nullopt}));
  EXPECT_EQ(rows(series_not_equal_missing(i, f)), (std::vector<OptB>{false, true, false}));
  EXPECT_EQ(rows(series_gt(i, f)), (std::vector<OptB>{false, true, std::nullopt}));
  EXPECT_EQ(rows(series_gt_eq(i, f)), (std::vector<OptB>{true, true, std::nullopt}));
  EXPECT_EQ(rows(series_lt(i, f)), (std::vector<OptB>{false, false, std::nullopt}));
  EXPECT_EQ(rows(series_lt_eq(i, f)), (std::vector<OptB>{true, false, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(BooleanColumn named, series_compare(i, f, CompareOp::Less));
  EXPECT_EQ(named.name(), "i");
  // An Int64 above 2^53 compares as the Float64 it casts to.
  const int64_t big = (int64_t{1} << 53) + 1;
  // 2^53 + 1 is 9007199254740993, which Float64 cannot hold; it rounds to 9007199254740992, the
  // value on the right, so the rows compare equal though the integers differ by one.
  const Series b = make_series<Int64Type>("b", {big});
  EXPECT_EQ(rows(series_compare(b, make_series<Float64Type>("v", {double(int64_t{1} << 53)}), CompareOp::Equal)),
            (std::vector<OptB>{true}));
  // A Boolean column against a number compares as 0 and 1.
  const Series flags = make_series<BooleanType>("t", {true, false, std::nullopt});
  // The one-row 1.0 is broadcast over three flags: true becomes 1 and matches, false becomes 0 and
  // does not, and null stays null.
  EXPECT_EQ(rows(series_compare(flags, make_series<Float64Type>("v", {1.0}), CompareOp::Equal)),
            (std::vector<OptB>{true, false, std::nullopt}));
  // NaN as the value: nothing is greater, everything is at most NaN, only NaN rows equal it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Series x = make_series<Float64Type>("x", {1.0, nan, -0.0});
  const Series vn = make_series<Float64Type>("v", {nan});
  // These results follow a total order in which NaN is the largest value and equals itself. Under
  // the plain IEEE operators every one of these comparisons with NaN would be false, including NaN
  // against NaN.
  EXPECT_EQ(rows(series_compare(x, vn, CompareOp::Greater)), (std::vector<OptB>{false, false, false}));
  EXPECT_EQ(rows(series_compare(x, vn, CompareOp::LessEqual)), (std::vector<OptB>{true, true, true}));
  EXPECT_EQ(rows(series_compare(x, vn, CompareOp::Equal)), (std::vector<OptB>{false, true, false}));
  // Negative zero equals positive zero, so equality cannot be done by comparing bit patterns.
  EXPECT_EQ(rows(series_compare(x, make_series<Float64Type>("z", {0.0}), CompareOp::Equal)),
            (std::vector<OptB>{false, false, true}));
}

// A temporal Series over its physical integers (Int32 for Date, Int64 for the others).
Series temporal(const char* name, const DataType& dtype, const std::vector<std::optional<int64_t>>& v) {
  Series s = make_series<Int64Type>(name, v);
  // Date counts have to be Int32 before the dtype is put on them, so the Int64 rows are cast
  // first. The other temporal dtypes wrap the Int64 rows as they are.
  if (dtype.is(DTag::Date)) {
    auto narrow = series_cast(s, DataType::int32(), CastMode::Strict);
    EXPECT_TRUE(narrow.has_value());
    s = *narrow;
  }
  auto out = series_from_physical(s, dtype);
  EXPECT_TRUE(out.has_value());
  return *out;
}

TEST(SeriesCompareTest, TemporalOperandsCompareByTheirCounts) {
  const Series d = temporal("d", DataType::date(), {1, 5, std::nullopt});
  const Series e = temporal("e", DataType::date(), {2, 5, 3});
  // 1 < 2 is true, 5 < 5 is false, and null against 3 has no answer.
  EXPECT_EQ(rows(series_compare(d, e, CompareOp::Less)), (std::vector<OptB>{true, false, std::nullopt}));
  // With null-aware equality the last row is a definite false, because a null differs from 3.
  EXPECT_EQ(rows(series_compare(d, e, CompareOp::NullAwareEqual)), (std::vector<OptB>{false, true, false}));
  // A Datetime in milliseconds against a Duration in microseconds: the Duration in milliseconds.
  const Series t = temporal("t", DataType::datetime(TimeUnit::Milliseconds), {1000, 2000, -1});
  const Series u = temporal("u", DataType::duration(TimeUnit::Microseconds), {1'000'000, 1'999'000, -1000});
  // In milliseconds the Duration rows are 1000, 1999 and -1, against 1000, 2000 and -1, so just
  // the middle row differs.
  ASSERT_OK_AND_ASSIGN(BooleanColumn eq, series_compare(t, u, CompareOp::Equal));
  EXPECT_EQ(eq.name(), "t");
  EXPECT_EQ(eq.to_options(), (std::vector<OptB>{true, false, true}));
  // With the Duration on the left the rescaling must still happen: comparing the raw counts would
  // make 1000000 > 1000 true in the first row.
  EXPECT_EQ(rows(series_compare(u, t, CompareOp::Greater)), (std::vector<OptB>{false, false, false}));
  // A Date against a Duration has no common physical type: the coercion text, never a stop.
  const Series dur = temporal("dur", DataType::duration(TimeUnit::Milliseconds), {1, 2, 3});
  // The date and the duration both have three rows, so neither the length check nor broadcasting
  // can explain this error. As with the length messages, equality leaves out the operator and '<'
  // below names it.
  EXPECT_ENGINE_ERROR(SchemaMismatch,
                      "could not evaluate comparison between series 'd' of dtype: date and series 'dur' of dtype: "
                      "duration[ms]",
                      series_compare(d, dur, CompareOp::Equal));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "could not evaluate '<' comparison between series 'dur'",
                      series_compare(dur, d, CompareOp::Less));
}

TEST(SeriesCompareTest, PhysicalArms) {
  // Null columns of one and four rows also go through broadcasting, so each result below has four
  // rows.
  const Series n1 = wrap_column_as_series(null_column_new(NameStr("n"), 1));
  const Series n4 = wrap_column_as_series(null_column_new(NameStr("m"), 4));
  EXPECT_EQ(rows(series_compare(n1, n4, CompareOp::NullAwareEqual)), std::vector<OptB>(4, true));
  EXPECT_EQ(rows(series_compare(n1, n4, CompareOp::NullAwareNotEqual)), std::vector<OptB>(4, false));
  // An ordering operator gives null for two nulls, even one that includes equality.
  EXPECT_EQ(rows(series_compare(n1, n4, CompareOp::GreaterEqual)), std::vector<OptB>(4, std::nullopt));
  const Series s = make_series<StringType>("s", {"b", "abc"});
  // Text order is decided at the first differing byte and not by length, so "b" is greater than
  // "abc"; equal texts are not greater.
  EXPECT_EQ(rows(series_compare(s, make_series<StringType>("t", {"abc", "abc"}), CompareOp::Greater)),
            (std::vector<OptB>{true, false}));
  const Series bo = make_series<BinaryOffsetType>("o", {std::span<const uint8_t>()});
  // The operands have the same dtype and length, so they get past the earlier checks and the
  // refusal comes from the dispatch on the physical type. One series is used on both sides, hence
  // 'o' twice in the text.
  EXPECT_ENGINE_ERROR(InvalidOperation, "could not apply comparison on series of dtype 'binary[offset]; operand names: 'o', 'o'",
                      series_compare(bo, bo, CompareOp::Equal));
}

}  // namespace
}  // namespace vexil
