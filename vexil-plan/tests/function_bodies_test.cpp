/// The power, shift and Boolean function bodies, each run through the shared Field check.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/ops/boolean_logic.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/scalar_column.h"
#include "vexil-core/series/downcast.h"
#include "vexil-plan/tests/function_check.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using test_support::call_column;
using B = FunctionKind::Boolean;
// Stands for a null row in the input and expected lists below; it converts to an empty optional of
// whatever value type the column has.
constexpr auto N = std::nullopt;

// Goes through a Series, where scalar() below goes through ScalarColumn. The Tag fixes the value
// type, so the literals in the braces are converted to it, and the default name "x" serves the
// tests that do not look at names.
template <class Tag>
Column col(std::vector<std::optional<typename Tag::Value>> v, std::string_view name = "x") {
  return Column(wrap_column_as_series(ChunkedColumn<Tag>::from_options(NameStr(name), v)));
}
// Reads the materialized Series, so a Scalar column comes back as one entry per row and compares
// with the same kind of list as a full column. Tag has to match the type held by the Series; a
// Date or categorical result is therefore cast first.
template <class Tag>
std::vector<std::optional<typename Tag::Value>> values(const Column& c) {
  return downcast_series<Tag>(c.materialized_series()).to_options();
}
template <class Tag>
Column scalar(std::optional<typename Tag::Value> v, size_t len, std::string_view name = "s") {
  // std::vector{v} deduces a vector of one optional, so a null v gives a one-row null Series
  // rather than an empty one.
  Series one = wrap_column_as_series(ChunkedColumn<Tag>::from_options(NameStr(name), std::vector{v}));
  return Column(ScalarColumn::from_value_series(one, len));
}
// A column of two chunks.
template <class Tag>
Column chunked(std::vector<std::optional<typename Tag::Value>> a, std::vector<std::optional<typename Tag::Value>> b) {
  ChunkedColumn<Tag> c = ChunkedColumn<Tag>::from_options(NameStr("x"), a);
  // The helper returns a value, and the ASSERT macros need a void function, so a failed append is
  // recorded with EXPECT.
  EXPECT_TRUE(c.append(ChunkedColumn<Tag>::from_options(NameStr("x"), b)).has_value());
  return Column(wrap_column_as_series(std::move(c)));
}

// Takes the base first and the exponent second.
const FunctionKind kPow = FunctionKind::pow(FunctionKind::Pow::Pow);

// An integer exponent leaves the type of the base alone, even when the exponent is wider, while a
// Float64 exponent turns an Int32 base into Float64. Reading each result with values<> of the
// expected type relies on this, and call_column compares the same type with the planned one.
TEST(PowFunctionTest, IntegerAndFloatPowers) {
  // A one-row exponent applies to each row of the base. The two inputs have different names so
  // that the check on the result's name can tell which one it came from.
  ASSERT_OK_AND_ASSIGN(Column sq, call_column(kPow, {col<Int64Type>({1, 2, 3}, "b"), col<Int64Type>({2}, "e")}));
  EXPECT_EQ(values<Int64Type>(sq), (std::vector<std::optional<int64_t>>{1, 4, 9}));
  EXPECT_EQ(sq.name(), "b");
  // Ten factors of 2 wrap to 0 in eight bits; an exponent column wraps the same way.
  ASSERT_OK_AND_ASSIGN(Column wrapped, call_column(kPow, {col<Int8Type>({2, 3}), col<Int64Type>({10})}));
  // 3 to the 10th is 59049, which leaves 169 modulo 256, and 169 - 256 = -87 as a signed byte.
  // 1024 is a multiple of 256, hence the 0.
  EXPECT_EQ(values<Int8Type>(wrapped), (std::vector<std::optional<int8_t>>{0, -87}));
  // Here the base has one row and the exponent gives the length: 2 is raised to 0, 1, null and 31.
  // The null exponent gives a null row, and 2 to the 31st is one past the largest Int32, so it
  // wraps to INT32_MIN.
  ASSERT_OK_AND_ASSIGN(Column per_row, call_column(kPow, {col<Int32Type>({2}), col<Int64Type>({0, 1, N, 31})}));
  EXPECT_EQ(values<Int32Type>(per_row), (std::vector<std::optional<int32_t>>{1, 2, N, INT32_MIN}));
  // Int32 to a float half: cast, then the square root.
  ASSERT_OK_AND_ASSIGN(Column half, call_column(kPow, {col<Int32Type>({4, 9}), col<Float64Type>({0.5})}));
  EXPECT_EQ(values<Float64Type>(half), (std::vector<std::optional<double>>{2.0, 3.0}));
  ASSERT_OK_AND_ASSIGN(Column f, call_column(kPow, {col<Float64Type>({4.0, N}), col<Float64Type>({0.5})}));
  EXPECT_EQ(values<Float64Type>(f), (std::vector<std::optional<double>>{2.0, N}));
  // A Float32 base with an integer exponent stays Float32. 1.5 cubed is 3.375 and -2 cubed is -8,
  // both exact in binary, so plain equality works.
  ASSERT_OK_AND_ASSIGN(Column cube, call_column(kPow, {col<Float32Type>({1.5f, -2.0f}), col<Int64Type>({3})}));
  EXPECT_EQ(values<Float32Type>(cube), (std::vector<std::optional<float>>{3.375f, -8.0f}));
  // Both columns have two rows here, so the powers are taken row by row with exponents that are
  // neither whole nor one half.
  ASSERT_OK_AND_ASSIGN(Column general, call_column(kPow, {col<Float64Type>({-8.0, 2.0}), col<Float64Type>({1.0 / 3, 10.5})}));
  const auto g = values<Float64Type>(general);
  // A negative base with a fractional exponent has no real result, so pow gives NaN. NaN is
  // unequal to itself, which is why this row cannot go into an EXPECT_EQ of lists.
  EXPECT_TRUE(std::isnan(*g[0]));
  EXPECT_DOUBLE_EQ(*g[1], std::pow(2.0, 10.5));
  // The exponent is one null row, and it makes each of the three base rows null; the length still
  // comes from the base.
  ASSERT_OK_AND_ASSIGN(Column nulls, call_column(kPow, {col<Float64Type>({1.0, 2.0, 3.0}), col<Float64Type>({N})}));
  EXPECT_EQ(nulls.len(), 3u);
  EXPECT_EQ(nulls.null_count(), 3u);
  // A one-row result is a Scalar column.
  ASSERT_OK_AND_ASSIGN(Column one, call_column(kPow, {col<Int64Type>({3}), col<Int64Type>({2})}));
  EXPECT_TRUE(one.is_scalar());
}

// Lengths must be equal unless one side has a single row: 3 against 2 is refused, while 3 against
// 1 and 1 against 4 pass in the test above.
TEST(PowFunctionTest, Refusals) {
  EXPECT_ENGINE_ERROR(ComputeError, "exponent shape: 2 in `pow` expression does not match that of the base: 3",
                      call_column(kPow, {col<Int64Type>({1, 2, 3}), col<Int64Type>({1, 2})}));
  // 2 to the power -1 is one half, which Int64 cannot hold, so the call fails instead of rounding.
  // The message points the user to a float cast.
  Result<Column> negative = call_column(kPow, {col<Int64Type>({2}), col<Int64Type>({-1})});
  EXPECT_ENGINE_ERROR(InvalidOperation, "please cast your base or exponent to float first.", negative);
  // Both inputs are strings, yet the message names the base, so the base is the one reported when
  // neither type fits. The next check needs a valid base to reach the message about the exponent.
  EXPECT_ENGINE_ERROR(InvalidOperation, "`pow` operation not supported for dtype `str` as base",
                      call_column(kPow, {col<StringType>({"a"}), col<StringType>({"b"})}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`pow` operation not supported for dtype `str` as exponent",
                      call_column(kPow, {col<Int64Type>({1}), col<StringType>({"b"})}));
}

// An Int32 input gives a Float64 root, whereas Float32 stays Float32. Unlike a fractional power,
// the cube root takes negative values: -8 gives -2.
TEST(PowFunctionTest, Roots) {
  ASSERT_OK_AND_ASSIGN(Column s, call_column(FunctionKind::pow(FunctionKind::Pow::Sqrt), {col<Int32Type>({4, N})}));
  EXPECT_EQ(values<Float64Type>(s), (std::vector<std::optional<double>>{2.0, N}));
  ASSERT_OK_AND_ASSIGN(Column c, call_column(FunctionKind::pow(FunctionKind::Pow::Cbrt), {col<Float32Type>({-8.0f, 27.0f})}));
  EXPECT_EQ(values<Float32Type>(c), (std::vector<std::optional<float>>{-2.0f, 3.0f}));
}

const FunctionKind kShift = FunctionKind::of(FunctionVariant::Shift);
// Inputs come in the order values, amount, fill.
const FunctionKind kShiftFill = FunctionKind::of(FunctionVariant::ShiftAndFill);

// A positive amount moves rows towards the end and opens nulls at the front; a negative one does
// the reverse. An amount beyond the length, 5 for three rows, leaves nulls only and keeps the
// length.
TEST(ShiftFunctionTest, ShiftByOneValue) {
  const struct {
    int64_t n;
    std::vector<std::optional<int64_t>> out;
  } table[] = {{1, {N, 1, 2}}, {-1, {2, 3, N}}, {5, {N, N, N}}};
  for (const auto& t : table) {
    ASSERT_OK_AND_ASSIGN(Column out, call_column(kShift, {col<Int64Type>({1, 2, 3}), col<Int64Type>({t.n})}));
    // The amount is printed on failure because the table rows share this one line.
    EXPECT_EQ(values<Int64Type>(out), t.out) << t.n;
  }
  EXPECT_ENGINE_ERROR(ComputeError, "n must be a single value.",
                      call_column(kShift, {col<Int64Type>({1, 2, 3}), col<Int64Type>({1, 2})}));
  // A null amount is not an error: the result keeps its three rows, all of them null.
  ASSERT_OK_AND_ASSIGN(Column nulls, call_column(kShift, {col<Int64Type>({1, 2, 3}), col<Int64Type>({N})}));
  EXPECT_EQ(nulls.null_count(), 3u);
}

// The fill takes the place of the nulls that a plain shift would open, after it has been brought
// to the type of the values. The result has the values' type, whatever type the fill came in.
TEST(ShiftFunctionTest, ShiftAndFill) {
  ASSERT_OK_AND_ASSIGN(Column zero, call_column(kShiftFill, {col<Int64Type>({1, 2, 3}), col<Int64Type>({1}), col<Int64Type>({0})}));
  EXPECT_EQ(values<Int64Type>(zero), (std::vector<std::optional<int64_t>>{0, 1, 2}));
  // A fill the type cannot hold opens null rows; a number text is parsed.
  ASSERT_OK_AND_ASSIGN(Column neg, call_column(kShiftFill, {col<UInt32Type>({1, 2, 3}), col<Int64Type>({1}), col<Int64Type>({-1})}));
  EXPECT_EQ(values<UInt32Type>(neg), (std::vector<std::optional<uint32_t>>{N, 1, 2}));
  // An amount of -1 opens the last row, so the parsed 7 lands at the end: 1, 2, 3 becomes 2, 3, 7.
  ASSERT_OK_AND_ASSIGN(Column text, call_column(kShiftFill, {col<UInt32Type>({1, 2, 3}), col<Int64Type>({-1}), col<StringType>({"7"})}));
  EXPECT_EQ(values<UInt32Type>(text), (std::vector<std::optional<uint32_t>>{2, 3, 7}));
  // A Date stays a Date.
  ASSERT_OK_AND_ASSIGN(Column days, column_cast(col<Int32Type>({10, 20}), DataType::date()));
  ASSERT_OK_AND_ASSIGN(Column fill_day, column_cast(col<Int32Type>({5}), DataType::date()));
  ASSERT_OK_AND_ASSIGN(Column dates, call_column(kShiftFill, {days, col<Int64Type>({1}), fill_day}));
  EXPECT_EQ(dates.dtype(), DataType::date());
  ASSERT_OK_AND_ASSIGN(Column phys, column_cast(dates, DataType::int32()));
  EXPECT_EQ(values<Int32Type>(phys), (std::vector<std::optional<int32_t>>{5, 10}));
  // Categorical values select between the shifted rows and the fill.
  ASSERT_OK_AND_ASSIGN(Column cats, column_cast(col<StringType>({"a", "b", "c", "d"}), DataType::categorical()));
  ASSERT_OK_AND_ASSIGN(Column fill_cat, column_cast(col<StringType>({"b"}), DataType::categorical()));
  ASSERT_OK_AND_ASSIGN(Column shifted, call_column(kShiftFill, {cats, col<Int64Type>({2}), fill_cat}));
  ASSERT_OK_AND_ASSIGN(Column shifted_text, column_cast(shifted, DataType::string()));
  // An amount of 2 puts the fill "b" in rows 0 and 1, followed by the first two values, "a" and
  // "b".
  EXPECT_EQ(values<StringType>(shifted_text), (std::vector<std::optional<std::string_view>>{"b", "b", "a", "b"}));
}

// Three refusals with different error kinds: a number as fill for Boolean values, a value type
// that the operation does not take at all, and a fill column without rows.
TEST(ShiftFunctionTest, ShiftAndFillRefusals) {
  EXPECT_ENGINE_ERROR(ComputeError, "fill value '1' is not supported",
                      call_column(kShiftFill, {col<BooleanType>({true}), col<Int64Type>({1}), col<Int64Type>({1})}));
  ASSERT_OK_AND_ASSIGN(Column bin, column_cast(col<StringType>({"a"}), DataType::binary()));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`shift_and_fill` operation not supported for dtype `binary`",
                      call_column(kShiftFill, {bin, col<Int64Type>({1}), bin}));
  // The fill value is read from row 0 of its column, so an empty fill column fails as an index out
  // of bounds.
  EXPECT_ENGINE_ERROR(OutOfBounds, "index 0 is out of bounds for sequence of length 0",
                      call_column(kShiftFill, {col<Int64Type>({1}), col<Int64Type>({1}), col<Int64Type>({})}));
}

// Any and All reduce a column to one row that is a full column, not a Scalar column as a one-row
// power is. The checks use EXPECT because the function returns a value.
std::optional<bool> answer(const Column& c) {
  EXPECT_FALSE(c.is_scalar());
  EXPECT_EQ(c.len(), 1u);
  return values<BooleanType>(c)[0];
}

// In the Kleene form a null is an unknown value: false with null leaves Any null, since the
// unknown could be true, but already settles All as false. The ignoring form drops nulls first, so
// the same rows give false for both. Without rows, Any is false and All is true.
TEST(BooleanFunctionTest, KleeneAnyAndAllOverChunks) {
  using O = std::optional<bool>;
  const struct {
    std::vector<O> a, b;
    O any_kleene, any_ignore, all_kleene, all_ignore;
  } table[] = {
      {{false}, {N}, N, false, false, false},
      {{N}, {true}, true, true, N, true},
      {{true}, {N}, true, true, N, true},
      {{N}, {false}, N, false, false, false},
      {{}, {}, false, false, true, true},
      {{true, true}, {true}, true, true, true, true},
  };
  for (const auto& t : table) {
    // Each case runs once as a single list and once as two chunks. The tables put the null and the
    // deciding value in different chunks, so an answer taken from one chunk alone would be wrong;
    // the case without rows gives two empty chunks.
    for (bool split : {false, true}) {
      std::vector<O> all = t.a;
      all.insert(all.end(), t.b.begin(), t.b.end());
      const Column in = split ? chunked<BooleanType>(t.a, t.b) : col<BooleanType>(all);
      // The second argument of boolean() selects the null handling: 1 ignores nulls, 0 is the
      // Kleene form.
      auto run = [&](B sub, bool ignore) {
        Result<Column> r = call_column(FunctionKind::boolean(sub, ignore ? 1 : 0), {in});
        EXPECT_TRUE(r.has_value());
        // A failed call falls back to a null answer. Null is a valid Kleene answer too, so the
        // EXPECT above is what reports the failure.
        return r ? answer(*r) : O();
      };
      EXPECT_EQ(run(B::Any, false), t.any_kleene);
      EXPECT_EQ(run(B::Any, true), t.any_ignore);
      EXPECT_EQ(run(B::All, false), t.all_kleene);
      EXPECT_EQ(run(B::All, true), t.all_ignore);
    }
  }
  // Any does not cast its input: an Int64 column is a type error here, while the horizontal
  // reductions below accept one by casting it.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `Boolean`, got `i64`",
                      call_column(FunctionKind::boolean(B::Any), {col<Int64Type>({1})}));
}

// Two rules for nulls meet here: the null tests answer true or false for a null row, while the
// float tests pass the null through.
TEST(BooleanFunctionTest, ValueTests) {
  using O = std::vector<std::optional<bool>>;
  auto test = [&](B sub, Column in) -> O {
    Result<Column> r = call_column(FunctionKind::boolean(sub), {std::move(in)});
    EXPECT_TRUE(r.has_value());
    return r ? values<BooleanType>(*r) : O();
  };
  EXPECT_EQ(test(B::IsNull, col<Int64Type>({1, N})), (O{false, true}));
  EXPECT_EQ(test(B::IsNotNull, col<Int64Type>({1, N})), (O{true, false}));
  // A Scalar column of five rows must still give five answers. O(5, true) in parentheses means
  // five copies of true; braces would make a list of two elements.
  EXPECT_EQ(test(B::IsNull, scalar<Int64Type>(N, 5)), O(5, true));
  EXPECT_EQ(test(B::IsNotNull, scalar<Int64Type>(N, 5)), O(5, false));
  // Integers are accepted and give false, because an integer cannot be NaN; strings are refused at
  // the end of this test.
  EXPECT_EQ(test(B::IsNan, col<Int64Type>({1, N})), (O{false, N}));
  // Neither an infinity nor NaN is finite, and the null row stays null.
  EXPECT_EQ(test(B::IsFinite, col<Float64Type>({1.0, INFINITY, NAN, N})), (O{true, false, false, N}));
  EXPECT_EQ(test(B::IsInfinite, col<Float64Type>({1.0, -INFINITY})), (O{false, true}));
  EXPECT_EQ(test(B::IsNotNan, scalar<Float64Type>(NAN, 3)), O(3, false));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`is_nan` operation not supported for dtype `str`",
                      call_column(FunctionKind::boolean(B::IsNan), {col<StringType>({"a"})}));
}

// For integers the operation flips each bit, so x becomes -x - 1: 0 gives -1 and 5 gives -6.
// Floats are refused, and null rows stay null in both accepted cases.
TEST(BooleanFunctionTest, NotOfBooleansAndIntegers) {
  ASSERT_OK_AND_ASSIGN(Column b, call_column(FunctionKind::boolean(B::Not), {col<BooleanType>({true, N})}));
  EXPECT_EQ(values<BooleanType>(b), (std::vector<std::optional<bool>>{false, N}));
  ASSERT_OK_AND_ASSIGN(Column i8, call_column(FunctionKind::boolean(B::Not), {col<Int8Type>({0, 5})}));
  EXPECT_EQ(values<Int8Type>(i8), (std::vector<std::optional<int8_t>>{-1, -6}));
  ASSERT_OK_AND_ASSIGN(Column i16, call_column(FunctionKind::boolean(B::Not), {col<Int16Type>({1, N})}));
  EXPECT_EQ(values<Int16Type>(i16), (std::vector<std::optional<int16_t>>{-2, N}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "not supported in 'not' operation",
                      call_column(FunctionKind::boolean(B::Not), {col<Float64Type>({1.0})}));
}

TEST(BooleanFunctionTest, HorizontalOverManyInputsEqualsTheChain) {
  // 200 inputs of rows r: input i is true at row r unless (r + i) % 7 == 0, null when (r * i) % 11 == 3.
  const size_t rows = 9;
  std::vector<Column> inputs;
  for (size_t i = 0; i < 200; ++i) {
    std::vector<std::optional<bool>> v;
    for (size_t r = 0; r < rows; ++r) {
      // The null rule comes first and overrides the value. Row 8 has no false input, only true or
      // null (input 10 is null, as 80 % 11 is 3), so All gives null there, while rows 0 to 7 each
      // meet a false and give false. Row 0 has no nulls, as r * i is 0.
      if ((r * i) % 11 == 3) v.push_back(N);
      else v.push_back((r + i) % 7 != 0 || r == 8);
    }
    // Only input 0 has its own name, so the check on the output name proves that the name comes
    // from the first input.
    inputs.push_back(col<BooleanType>(v, i == 0 ? "first" : "other"));
  }
  for (B sub : {B::AllHorizontal, B::AnyHorizontal}) {
    const bool all = sub == B::AllHorizontal;
    ASSERT_OK_AND_ASSIGN(Column out, call_column(FunctionKind::boolean(sub), inputs));
    EXPECT_EQ(out.name(), "first");
    const BooleanColumn* acc = series_as_boolean(inputs[0].materialized_series()).value();
    // The expected result is built from the two-input operation, folded from left to right over
    // the same inputs. Working on a copy leaves inputs[0] as it was for the second pass of the
    // loop and for the error cases below.
    BooleanColumn chain = *acc;
    for (size_t i = 1; i < inputs.size(); ++i) {
      const BooleanColumn* next = series_as_boolean(inputs[i].materialized_series()).value();
      chain = (all ? chunked_bool_and(chain, *next) : chunked_bool_or(chain, *next)).value();
    }
    EXPECT_EQ(values<BooleanType>(out), chain.to_options());
  }
  // Several inputs that cannot become Boolean: the first one in order gives the error, at any thread count.
  for (size_t first : {size_t(3), size_t(90), size_t(160)}) {
    SCOPED_TRACE(first);
    // Each round starts from a copy of the 200 good inputs, so the bad columns of one round do not
    // leak into the next.
    std::vector<Column> bad = inputs;
    bad[first] = col<StringType>(std::vector<std::optional<std::string_view>>(rows, "text"), "s");
    // A span does not own its bytes, so the array they point to has to outlive them; static
    // storage takes care of that.
    static const uint8_t kBytes[] = {1, 2};
    // Holds Binary values in spite of its name. Its cast to Boolean fails with another message
    // than the string column's.
    const Column list =
        col<BinaryType>(std::vector<std::optional<std::span<const uint8_t>>>(rows, std::span<const uint8_t>(kBytes)), "b");
    // Later failures sit right after the first one, a few inputs on and at the very end: for 160
    // these are inputs 161, 169 and 199. An implementation that reports whichever failure it meets
    // soonest could then return the wrong message.
    for (size_t later : {first + 1, first + 9, size_t(199)}) bad[later] = list;
    // The expected text is taken from the cast itself, so the test does not repeat the wording of
    // the cast error.
    Result<Column> want = column_cast(bad[first], DataType::boolean());
    Result<Column> other = column_cast(list, DataType::boolean());
    ASSERT_FALSE(want.has_value());
    ASSERT_FALSE(other.has_value());
    // If both messages were equal, the comparison below could not tell which input had been
    // reported.
    ASSERT_NE(want.error().message(), other.error().message());
    for (B sub : {B::AllHorizontal, B::AnyHorizontal}) {
      Result<Column> got = call_column(FunctionKind::boolean(sub), bad);
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), want.error().message());
    }
  }
  // A single input is cast to Boolean; a one-row input broadcasts; unequal lengths are refused.
  ASSERT_OK_AND_ASSIGN(Column one, call_column(FunctionKind::boolean(B::AllHorizontal), {col<Int64Type>({0, 2, N}, "a")}));
  EXPECT_EQ(values<BooleanType>(one), (std::vector<std::optional<bool>>{false, true, N}));
  // The one-row input comes first, so the result takes its name from "t" and its length from the
  // other input. True combined with null stays null under All.
  ASSERT_OK_AND_ASSIGN(Column bc, call_column(FunctionKind::boolean(B::AllHorizontal),
                                               {col<BooleanType>({true}, "t"), col<BooleanType>({true, false, N})}));
  EXPECT_EQ(values<BooleanType>(bc), (std::vector<std::optional<bool>>{true, false, N}));
  EXPECT_EQ(bc.name(), "t");
  EXPECT_ENGINE_ERROR(InvalidOperation, "different lengths",
                      call_column(FunctionKind::boolean(B::AnyHorizontal),
                                  {col<BooleanType>({true, false, true}), col<BooleanType>({true, false})}));
}

}  // namespace
}  // namespace vexil::plan

namespace vexil::plan {
namespace {

using L = FunctionKind::List;

// Rows of a List(Tag) column named "l".
template <class Tag>
Column list_col(const std::vector<std::optional<std::vector<std::optional<typename Tag::Value>>>>& rows) {
  std::vector<std::optional<arrow::ArrayRef>> chunk;
  for (const auto& r : rows) {
    if (!r) {
      // A missing row becomes a null list. An empty inner vector is different: it goes on to the
      // code below and adds an array without items.
      chunk.emplace_back(std::nullopt);
      continue;
    }
    // Rechunking first puts all the items of the row in one array, so chunks()[0] holds the whole
    // row.
    chunk.emplace_back(ChunkedColumn<Tag>::from_options("", *r).rechunk().chunks()[0]->boxed_clone());
  }
  return Column(wrap_column_as_series(ListColumn::from_options("l", chunk)));
}

// The values are not compared here. What counts is that each call succeeds, that the row count is
// kept, and that the name and DataType match the planner's Field, which call_column checks on the
// way.
TEST(ListFunctionKindTest, MembersGiveTheirPlannedFields) {
  const Column ints = list_col<Int64Type>({{{1, 2, 3}}, {{4}}, std::nullopt});
  const Column floats = list_col<Float32Type>({{{1.0f, 2.0f}}, {{4.0f}}, {{}}});
  const Column shorts = list_col<Int16Type>({{{1, 2}}, {{3}}, {{}}});
  const Column texts = list_col<StringType>({{{"a", "b"}}, {{"c", N}}, {{}}});
  const struct {
    FunctionKind kind;
    std::vector<Column> inputs;
  } table[] = {
      {FunctionKind::list(L::Sum), {shorts}},
      {FunctionKind::list(L::Sum), {floats}},
      {FunctionKind::list(L::Mean), {floats}},
      {FunctionKind::list(L::Mean), {ints}},
      {FunctionKind::list(L::Std, 1), {floats}},
      {FunctionKind::list(L::Var, 1), {ints}},
      {FunctionKind::list(L::Max), {ints}},
      {FunctionKind::list(L::Min), {texts}},
      {FunctionKind::list(L::Length), {texts}},
      {FunctionKind::list(L::NUnique), {ints}},
      {FunctionKind::list(L::Get, 1), {ints, col<Int64Type>({1})}},
      {FunctionKind::list(L::Get, 1), {ints, col<Int32Type>({-1, 0, 5})}},
      {FunctionKind::list(L::Slice), {ints, col<Int64Type>({1}), col<Int64Type>({N})}},
      {FunctionKind::list(L::Shift), {ints, col<Int64Type>({1})}},
      {FunctionKind::list(L::Sort), {ints}},
      {FunctionKind::list(L::Reverse), {ints}},
      {FunctionKind::list(L::Unique, 1), {ints}},
      {FunctionKind::list(L::Join, 1), {texts, col<StringType>({"-"})}},
      {FunctionKind::list(L::Concat), {ints, col<Int32Type>({7, 8, 9})}},
      {FunctionKind::list(L::Concat), {col<Int64Type>({1, 2}), list_col<Int64Type>({{{3}}, {{4}}})}},
  };
  for (const auto& t : table) {
    ASSERT_OK_AND_ASSIGN(Column out, call_column(t.kind, t.inputs));
    // The last Concat case starts with a plain Int64 column instead of a list, and the count is
    // still that of the first input. The kind's display text tells the table rows apart on
    // failure.
    EXPECT_EQ(out.len(), t.inputs[0].len()) << function_kind_display(t.kind);
  }
  // A one-row result is a Scalar column.
  ASSERT_OK_AND_ASSIGN(Column one, call_column(FunctionKind::list(L::Sum), {list_col<Int64Type>({{{1, 2}}})}));
  EXPECT_TRUE(one.is_scalar());
}

// An argument given per row must have one row or as many as the list column; here 2 meets 3. Shift
// and Join share one message, while Get reports the mismatch with its own text and error kind.
TEST(ListFunctionKindTest, PerRowArgumentsOfAnotherLengthAreRefused) {
  const Column ints = list_col<Int64Type>({{{1, 2, 3}}, {{4}}, std::nullopt});
  const Column texts = list_col<StringType>({{{"a"}}, {{"b"}}, {{"c"}}});
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot do a binary operation on columns of different lengths: got 3 and 2",
                      call_column(FunctionKind::list(L::Shift), {ints, col<Int64Type>({1, 2})}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot do a binary operation on columns of different lengths: got 3 and 2",
                      call_column(FunctionKind::list(L::Join), {texts, col<StringType>({"-", "+"})}));
  EXPECT_ENGINE_ERROR(ComputeError, "`list.get` expression got an index array of length 2 while the list has 3",
                      call_column(FunctionKind::list(L::Get), {ints, col<Int64Type>({1, 2})}));
  // Index 1 is past the end of the second row, which holds only the 4. With 1 instead of 0 as
  // second argument of list(), the same inputs pass in the table of the test above.
  EXPECT_ENGINE_ERROR(ComputeError, "get index is out of bounds",
                      call_column(FunctionKind::list(L::Get, 0), {ints, col<Int64Type>({1})}));
}

}  // namespace
}  // namespace vexil::plan
