/// The plain, horizontal, binary and categorical function bodies through the callables, each result
/// checked against the planned Field.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/scalar_column.h"
#include "vexil-core/series/downcast.h"
#include "vexil-plan/tests/function_check.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using test_support::call_column;
using test_support::call_function;
using V = FunctionVariant;
constexpr auto N = std::nullopt;

template <class Tag>
Column col(std::vector<std::optional<typename Tag::Value>> v, std::string_view name = "x") {
  return Column(wrap_column_as_series(ChunkedColumn<Tag>::from_options(NameStr(name), v)));
}
// Materializes first, so a scalar column is compared row by row like a full series. `Tag` has to
// be the expected output type, as there is no cast here.
template <class Tag>
std::vector<std::optional<typename Tag::Value>> values(const Column& c) {
  return downcast_series<Tag>(c.materialized_series()).to_options();
}
// Keeps one stored value with a length of `len`, to reach the paths that must not mistake the
// stored row for the whole column.
template <class Tag>
Column scalar(std::optional<typename Tag::Value> v, size_t len, std::string_view name = "s") {
  Series one = wrap_column_as_series(ChunkedColumn<Tag>::from_options(NameStr(name), std::vector{v}));
  return Column(ScalarColumn::from_value_series(one, len));
}
FunctionKind plain(V v) { return FunctionKind::of(v); }
Series values_series_i32() { return wrap_column_as_series(Int32Column::from_slice(NameStr("d"), std::vector<int32_t>{3})); }

TEST(PlainFunctionBodies, ValuesAndErrors) {
  const double nan = std::nan("");
  ASSERT_OK_AND_ASSIGN(Column nc, call_column(plain(V::NullCount), {col<Int64Type>({1, N, N}, "a")}));
  EXPECT_TRUE(nc.is_series());
  EXPECT_EQ(values<UInt32Type>(nc), (std::vector<std::optional<uint32_t>>{2}));
  // The null is stored once but stands for five rows, so the count has to be 5 and not 1.
  ASSERT_OK_AND_ASSIGN(Column nc5, call_column(plain(V::NullCount), {scalar<Int64Type>(N, 5)}));
  EXPECT_EQ(values<UInt32Type>(nc5), (std::vector<std::optional<uint32_t>>{5}));

  // NaN is a value and null is not: the NaN row goes, the null row stays.
  ASSERT_OK_AND_ASSIGN(Column dn, call_column(plain(V::DropNans), {col<Float64Type>({1.0, nan, N, 2.0})}));
  EXPECT_EQ(values<Float64Type>(dn), (std::vector<std::optional<double>>{1.0, N, 2.0}));
  ASSERT_OK_AND_ASSIGN(Column di, call_column(plain(V::DropNans), {col<Int64Type>({1, N})}));
  EXPECT_EQ(values<Int64Type>(di), (std::vector<std::optional<int64_t>>{1, N}));

  // Only the first row is repeated, so `b` has no effect, and the result stays a scalar column of
  // length 3 rather than three stored rows.
  ASSERT_OK_AND_ASSIGN(Column rep, call_column(plain(V::Repeat), {col<StringType>({"a", "b"}), col<Int64Type>({3})}));
  EXPECT_TRUE(rep.is_scalar());
  EXPECT_EQ(values<StringType>(rep), (std::vector<std::optional<std::string_view>>{"a", "a", "a"}));
  // An empty input has no first row to repeat; the result is null, twice.
  ASSERT_OK_AND_ASSIGN(Column rep_empty, call_column(plain(V::Repeat), {col<StringType>({}), col<Int64Type>({2})}));
  EXPECT_EQ(values<StringType>(rep_empty), (std::vector<std::optional<std::string_view>>{N, N}));
  EXPECT_ENGINE_ERROR(ComputeError, "could not parse value '-1' as a size.",
                      call_function(plain(V::Repeat), {col<StringType>({"a"}), col<Int64Type>({-1})}));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected expression of dtype 'integer', got 'f64'",
                      call_function(plain(V::Repeat), {col<StringType>({"a"}), col<Float64Type>({1.0})}));

  ASSERT_OK_AND_ASSIGN(Column lo16, call_column(plain(V::LowerBound), {col<Int16Type>({1})}));
  EXPECT_EQ(values<Int16Type>(lo16), (std::vector<std::optional<int16_t>>{-32768}));
  ASSERT_OK_AND_ASSIGN(Column lof, call_column(plain(V::LowerBound), {col<Float32Type>({1.0f})}));
  EXPECT_EQ(values<Float32Type>(lof), (std::vector<std::optional<float>>{-std::numeric_limits<float>::infinity()}));
  // A Date is bounded through its storage: the result is the i32 maximum as a plain i32, matching
  // the type the output table plans.
  ASSERT_OK_AND_ASSIGN(Column upd, call_column(plain(V::UpperBound), {Column(*series_from_physical(
                                                   values_series_i32(), DataType::date()))}));
  EXPECT_EQ(values<Int32Type>(upd), (std::vector<std::optional<int32_t>>{std::numeric_limits<int32_t>::max()}));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot determine upper bound for dtype `str`",
                      call_function(plain(V::UpperBound), {col<StringType>({"a"})}));

  Column flagged = col<Int64Type>({1, 2, 3});
  // The flag starts as ascending so that the call has to replace it. The result says descending
  // though 1, 2, 3 ascend: the kind takes the caller's word and does not derive the flag from the
  // values.
  column_set_sorted_flag(flagged, Sortedness::Ascending);
  ASSERT_OK_AND_ASSIGN(Column sorted, call_column(FunctionKind::set_sorted(Sortedness::Descending), {flagged}));
  EXPECT_EQ(column_is_sorted_flag(sorted), Sortedness::Descending);

  ASSERT_OK_AND_ASSIGN(Column cat, call_column(plain(V::ConcatExpr), {col<Int64Type>({1, 2}, "a"), col<Int64Type>({3}, "b")}));
  EXPECT_EQ(cat.name(), "a");
  EXPECT_EQ(values<Int64Type>(cat), (std::vector<std::optional<int64_t>>{1, 2, 3}));

  EXPECT_ENGINE_ERROR(InvalidOperation, "gather_every(n): n should be positive",
                      call_function(FunctionKind::gather_every(0, 0), {col<StringType>({"a"})}));
  // Step 2 from offset 1 takes rows 1 and 3 of five, `b` and `d`.
  ASSERT_OK_AND_ASSIGN(Column every, call_column(FunctionKind::gather_every(2, 1), {col<StringType>({"a", "b", "c", "d", "e"})}));
  EXPECT_EQ(values<StringType>(every), (std::vector<std::optional<std::string_view>>{"b", "d"}));

  const FunctionKind ext = plain(V::ExtendConstant);
  // Inputs are the column, the value and the count: 9 is appended 2 times. Value and count are
  // columns too, so each must have exactly one row, and the count must not be null, as the two
  // errors below check.
  ASSERT_OK_AND_ASSIGN(Column extended, call_column(ext, {col<Int64Type>({1, 2}), col<Int64Type>({9}), col<Int64Type>({2})}));
  EXPECT_EQ(values<Int64Type>(extended), (std::vector<std::optional<int64_t>>{1, 2, 9, 9}));
  EXPECT_ENGINE_ERROR(ComputeError, "value and n should have unit length.",
                      call_function(ext, {col<Int64Type>({1}), col<Int64Type>({9}), col<Int64Type>({2, 3})}));
  EXPECT_ENGINE_ERROR(ComputeError, "n can not be None for extend_constant.",
                      call_function(ext, {col<Int64Type>({1}), col<Int64Type>({9}), col<Int64Type>({N})}));

  ASSERT_OK_AND_ASSIGN(Column neg, call_column(FunctionKind::negate(), {col<Int64Type>({1, N})}));
  EXPECT_EQ(values<Int64Type>(neg), (std::vector<std::optional<int64_t>>{-1, N}));
  // Gives the row of each value's first appearance: 5 at row 0, 7 at row 2, and row 1 is skipped
  // as a repeat.
  ASSERT_OK_AND_ASSIGN(Column au, call_column(plain(V::ArgUnique), {col<Int64Type>({5, 5, 7})}));
  EXPECT_EQ(values<UInt32Type>(au), (std::vector<std::optional<uint32_t>>{0, 2}));
  ASSERT_OK_AND_ASSIGN(Column uniq, call_column(FunctionKind::flagged(V::Unique, true), {col<Int64Type>({5, 1, 5})}));
  EXPECT_EQ(values<Int64Type>(uniq), (std::vector<std::optional<int64_t>>{5, 1}));
  ASSERT_OK_AND_ASSIGN(Column ff, call_column(FunctionKind::fill(V::ForwardFill, std::nullopt), {col<Int64Type>({5, N})}));
  EXPECT_EQ(values<Int64Type>(ff), (std::vector<std::optional<int64_t>>{5, 5}));
  // The narrowed type follows from the values: -3 and 100 both fit -128 to 127, so i8. The input
  // type alone cannot tell this, and the output table, with only types to go on, keeps i64.
  ASSERT_OK_AND_ASSIGN(Column shrunk, call_column(plain(V::ShrinkType), {col<Int64Type>({-3, 100})}));
  EXPECT_EQ(shrunk.dtype(), DataType::int8());
  ASSERT_OK_AND_ASSIGN(Column phys, call_column(plain(V::ToPhysical), {Column(*series_from_physical(values_series_i32(), DataType::date()))}));
  EXPECT_EQ(phys.dtype(), DataType::int32());
}

TEST(PlainFunctionBodies, HorizontalKinds) {
  // The i32 and i64 inputs meet in i64, so the maximum, minimum and sums are read as i64. Row 1 is
  // null in both inputs, which separates the kinds that return null there from the sum that
  // returns 0.
  const std::vector<Column> in = {col<Int32Type>({1, N, 3}, "a"), col<Int64Type>({4, N, 0}, "b")};
  ASSERT_OK_AND_ASSIGN(Column mx, call_column(plain(V::MaxHorizontal), in));
  EXPECT_EQ(values<Int64Type>(mx), (std::vector<std::optional<int64_t>>{4, N, 3}));
  ASSERT_OK_AND_ASSIGN(Column mn, call_column(plain(V::MinHorizontal), in));
  EXPECT_EQ(values<Int64Type>(mn), (std::vector<std::optional<int64_t>>{1, N, 0}));
  // With the flag set nulls are skipped, and the sum of nothing is 0, so row 1 gives 0. With it
  // cleared, below, that row stays null.
  ASSERT_OK_AND_ASSIGN(Column skip, call_column(FunctionKind::flagged(V::SumHorizontal, true), in));
  EXPECT_EQ(values<Int64Type>(skip), (std::vector<std::optional<int64_t>>{5, 0, 3}));
  ASSERT_OK_AND_ASSIGN(Column keep, call_column(FunctionKind::flagged(V::SumHorizontal, false), in));
  EXPECT_EQ(values<Int64Type>(keep), (std::vector<std::optional<int64_t>>{5, N, 3}));
  // The mean also skips nulls but has no 0 to fall back on: row 1 stays null. The other rows are
  // (1+4)/2 = 2.5 and (3+0)/2 = 1.5.
  ASSERT_OK_AND_ASSIGN(Column mean, call_column(FunctionKind::flagged(V::MeanHorizontal, true), in));
  EXPECT_EQ(values<Float64Type>(mean), (std::vector<std::optional<double>>{2.5, N, 1.5}));
  // Takes the first non-null per row: 4, then 8.5 because the first input is null, then 0, which
  // is a value and is not replaced. i64 with f64 gives f64.
  ASSERT_OK_AND_ASSIGN(Column co, call_column(plain(V::Coalesce), {in[1], col<Float64Type>({9.5, 8.5, N}, "c")}));
  EXPECT_EQ(values<Float64Type>(co), (std::vector<std::optional<double>>{4.0, 8.5, 0.0}));
  // Booleans are counted as u32: true and true make 2, false and a skipped null make 0.
  ASSERT_OK_AND_ASSIGN(Column bools, call_column(FunctionKind::flagged(V::SumHorizontal, true),
                                                 {col<BooleanType>({true, false}), col<BooleanType>({true, N})}));
  EXPECT_EQ(values<UInt32Type>(bools), (std::vector<std::optional<uint32_t>>{2, 0}));
  // Passing no inputs is not an error here: the call succeeds but holds no column, so success and
  // presence are checked separately.
  ASSERT_OK_AND_ASSIGN(auto none, call_function(plain(V::MaxHorizontal), {}));
  EXPECT_FALSE(none.has_value());
  EXPECT_ENGINE_ERROR(ShapeMismatch, "cannot evaluate two Series of different lengths (2 and 3)",
                      call_function(plain(V::MaxHorizontal), {in[0], col<Int64Type>({1, 2})}));
  // The one-row input is broadcast where the two-row one above was refused. Row 1 also shows that
  // a single null is skipped: the maximum of null and 2 is 2.
  ASSERT_OK_AND_ASSIGN(Column broad, call_column(plain(V::MaxHorizontal), {in[0], col<Int32Type>({2})}));
  EXPECT_EQ(values<Int32Type>(broad), (std::vector<std::optional<int32_t>>{2, 2, 3}));
}

TEST(PlainFunctionBodies, BinaryAndCategories) {
  using B = FunctionKind::Binary;
  // Turns text into a binary column. Empty text becomes a value of zero bytes, and only a missing
  // entry becomes null; the `SizeBytes` check depends on the difference.
  auto bin = [](std::vector<std::optional<std::string_view>> v, std::string_view name = "x") {
    std::vector<std::optional<std::span<const uint8_t>>> bytes;
    for (const auto& s : v) {
      if (s) {
        bytes.emplace_back(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s->data()), s->size()));
      } else {
        bytes.emplace_back(std::nullopt);
      }
    }
    return Column(wrap_column_as_series(BinaryColumn::from_options(NameStr(name), bytes)));
  };
  ASSERT_OK_AND_ASSIGN(Column has, call_column(FunctionKind::binary(B::Contains), {bin({"abc", N, "xyz"}), bin({"b"}, "p")}));
  EXPECT_EQ(values<BooleanType>(has), (std::vector<std::optional<bool>>{true, N, false}));
  ASSERT_OK_AND_ASSIGN(Column none, call_column(FunctionKind::binary(B::Contains), {bin({"abc", N, "xyz"}), bin({N}, "p")}));
  EXPECT_EQ(none.null_count(), 3u);
  ASSERT_OK_AND_ASSIGN(Column starts, call_column(FunctionKind::binary(B::StartsWith), {bin({"ab", "cd"}), bin({"a", N}, "p")}));
  EXPECT_EQ(values<BooleanType>(starts), (std::vector<std::optional<bool>>{true, N}));
  ASSERT_OK_AND_ASSIGN(Column ends, call_column(FunctionKind::binary(B::EndsWith), {bin({"ab", "cd"}), bin({"d"}, "p")}));
  EXPECT_EQ(values<BooleanType>(ends), (std::vector<std::optional<bool>>{false, true}));
  ASSERT_OK_AND_ASSIGN(Column sizes, call_column(FunctionKind::binary(B::SizeBytes), {bin({"", "abc", N})}));
  EXPECT_EQ(values<UInt32Type>(sizes), (std::vector<std::optional<uint32_t>>{0, 3, N}));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "invalid series dtype: expected `Binary`, got `str` for series with name `s`",
                      call_function(FunctionKind::binary(B::Contains), {col<StringType>({"a"}, "s"), bin({"a"})}));
  // Lengths 3 and 2 cannot be paired, since broadcasting needs a length of 1. Only the failure is
  // checked, not its kind or text.
  EXPECT_FALSE(call_function(FunctionKind::binary(B::Contains), {bin({"a", "b", "c"}), bin({"a", "b"})}).has_value());

  std::vector<std::optional<std::string_view>> rows;
  // The rows cycle x, y, z, so 1000 rows hold three categories, and the result has to have three
  // rows rather than 1000.
  for (int i = 0; i < 1000; ++i) rows.push_back(i % 3 == 0 ? "x" : i % 3 == 1 ? "y" : "z");
  const Column strings = col<StringType>(rows, "c");
  const Column cats(wrap_column_as_series(string_column_to_categorical(downcast_series<StringType>(strings.materialized_series()), CategoryOrder::Physical)));
  const FunctionKind gc = FunctionKind::categorical(FunctionKind::Categorical::GetCategories);
  ASSERT_OK_AND_ASSIGN(Column names, call_column(gc, {cats}));
  EXPECT_EQ(values<StringType>(names), (std::vector<std::optional<std::string_view>>{"x", "y", "z"}));
  EXPECT_EQ(names.name(), "c");
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `Enum | Categorical`, got `str` for series with name `c`",
                      call_function(gc, {strings}));
}

}  // namespace
}  // namespace vexil::plan
