/// The bodies of the list functions: argument handling, broadcasting, errors and the Column forms of results.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/downcast.h"
#include "vexil-ops/chunked_array/list/concat.h"
#include "vexil-plan/dsl/function_expr/list.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using Kind = FunctionKind::List;
// The outer optional marks a null row and the inner one a null element, so a null row, an empty
// row and a row holding one null are three different values.
template <class V>
using Rows = std::vector<std::optional<std::vector<std::optional<V>>>>;
constexpr auto n = std::nullopt;

// Builds a list column named "l" with one array per row. A null row adds no array, only an empty
// optional.
template <class T>
Column list_col(const Rows<typename T::Value>& rows) {
  std::vector<std::optional<arrow::ArrayRef>> chunk;
  for (const auto& r : rows) {
    if (!r) {
      chunk.emplace_back(std::nullopt);
      continue;
    }
    // After the rechunk the row's values lie in a single chunk, so chunk 0 is the whole row.
    chunk.emplace_back(ChunkedColumn<T>::from_options("", *r).rechunk().chunks()[0]->boxed_clone());
  }
  return Column(wrap_column_as_series(ListColumn::from_options("l", chunk)));
}

template <class T>
Column col(std::vector<std::optional<typename T::Value>> values, std::string_view name = "x") {
  return Column(wrap_column_as_series(ChunkedColumn<T>::from_options(NameStr(name), values)));
}

// Reads a list column back into the form the tests write. The static cast doesn't check anything,
// so the inner type must be Int64; a column with another inner type has to be checked by its dtype
// instead.
Rows<int64_t> int_rows(const Column& c) {
  const ListColumn& l = *series_as_list(c.materialized_series()).value();
  Rows<int64_t> out;
  for (const auto& row : l.to_options()) {
    if (!row) {
      out.emplace_back(std::nullopt);
      continue;
    }
    const auto& child = static_cast<const arrow::PrimitiveArray<int64_t>&>(**row);
    std::vector<std::optional<int64_t>> v;
    for (size_t i = 0; i < child.len(); ++i) v.push_back(child.get(i));
    out.emplace_back(std::move(v));
  }
  return out;
}

// Works for plain Int64 columns only. A scalar column is turned into a full series first, so the
// result has one entry per row.
std::vector<std::optional<int64_t>> ints(const Column& c) {
  return downcast_series<Int64Type>(c.materialized_series()).to_options();
}

// Taking the vector by value lets the tests pass a braced list of columns, while the function
// under test receives a named vector.
Result<Column> call(ListFunction f, std::vector<Column> inputs) { return call_list_function(f, inputs); }
// Sets the kind alone and leaves the other options at their defaults, so a test that depends on an
// option sets it on the result.
ListFunction fn(Kind k) {
  ListFunction f;
  f.kind = k;
  return f;
}

// Covers a single index applied to every row and one index per row, each with and without
// null_on_oob.
TEST(ListFunctionTest, GetByOneIndexAndPerRow) {
  const Column lists = list_col<Int64Type>({{{1, 2, 3}}, {{4}}, n});
  ListFunction get = fn(Kind::Get);
  get.null_on_oob = true;
  // Index 1 picks 2 from the first row. The second row has one element, so the index is out of
  // bounds and gives null, and the null row stays null.
  ASSERT_OK_AND_ASSIGN(Column picked, call(get, {lists, col<Int64Type>({1})}));
  EXPECT_EQ(ints(picked), (std::vector<std::optional<int64_t>>{2, n, n}));
  EXPECT_EQ(picked.name(), "l");
  get.null_on_oob = false;
  EXPECT_ENGINE_ERROR(ComputeError, "get index is out of bounds", call(get, {lists, col<Int64Type>({1})}));

  // A null index gives nulls of the inner type; an Int32 index is cast.
  ASSERT_OK_AND_ASSIGN(Column nulls, call(get, {lists, col<Int32Type>({n})}));
  // Although null_on_oob is false by now, a null index is no error. The answer is a scalar column
  // stretched to the three rows of the list, not a column of length 1.
  EXPECT_TRUE(nulls.is_scalar());
  EXPECT_EQ(nulls.len(), 3u);
  EXPECT_EQ(nulls.dtype(), DataType::int64());
  EXPECT_EQ(nulls.null_count(), 3u);

  const Column per_row = list_col<Int64Type>({{{1, 2, 3}}, {{}}, {{7}}});
  get.null_on_oob = true;
  // Negative indexes count from the end, so -1 picks 3. Index 0 in the empty row and index 5 in a
  // row of one element are both out of bounds.
  ASSERT_OK_AND_ASSIGN(Column each, call(get, {per_row, col<Int64Type>({-1, 0, 5})}));
  EXPECT_EQ(ints(each), (std::vector<std::optional<int64_t>>{3, n, n}));
  get.null_on_oob = false;
  EXPECT_ENGINE_ERROR(ComputeError, "get index is out of bounds", call(get, {per_row, col<Int64Type>({-1, 0, 5})}));
  // With null_on_oob still false, index 9 raises no error because its row is null, and the empty
  // row raises none because its index is null. Only a real index into a real row is checked.
  ASSERT_OK_AND_ASSIGN(Column guarded, call(get, {list_col<Int64Type>({{{1}}, n, {{}}}), col<Int64Type>({0, 9, n})}));
  EXPECT_EQ(ints(guarded), (std::vector<std::optional<int64_t>>{1, n, n}));
  // Two indexes are neither one for all rows nor one for each of the three rows, so the lengths
  // are refused instead of being stretched.
  EXPECT_ENGINE_ERROR(ComputeError, "`list.get` expression got an index array of length 2 while the list has 3 elements",
                      call(get, {per_row, col<Int64Type>({0, 0})}));
}

// Offset and length may each be a single value or one per row, in any mix.
TEST(ListFunctionTest, SliceArguments) {
  const Column one = list_col<Int64Type>({{{1, 2, 3}}});
  ListFunction slice = fn(Kind::Slice);
  // A single null length means up to the end of the list, so offset 1 leaves 2 and 3.
  ASSERT_OK_AND_ASSIGN(Column tail, call(slice, {one, col<Int64Type>({1}), col<Int64Type>({n})}));
  EXPECT_EQ(int_rows(tail), (Rows<int64_t>{{{2, 3}}}));
  // Offset -2 counts from the end and starts at the value 2; length 1 then stops there.
  ASSERT_OK_AND_ASSIGN(Column mid, call(slice, {one, col<Int64Type>({-2}), col<Int64Type>({1})}));
  EXPECT_EQ(int_rows(mid), (Rows<int64_t>{{{2}}}));
  // A string that reads as a number is accepted as an offset. One that doesn't, as below, is an
  // error and not a null.
  ASSERT_OK_AND_ASSIGN(Column text, call(slice, {one, col<StringType>({"1"}), col<Int64Type>({1})}));
  EXPECT_EQ(int_rows(text), (Rows<int64_t>{{{2}}}));
  EXPECT_ENGINE_ERROR(ComputeError, "could not extract number from any-value of dtype: 'str'",
                      call(slice, {one, col<StringType>({"a"}), col<Int64Type>({1})}));

  const Column three = list_col<Int64Type>({{{1, 2, 3}}, {{4, 5}}, n});
  EXPECT_ENGINE_ERROR(ComputeError, "shape of the slice 'length' argument: 2 does not match that of the list column: 3",
                      call(slice, {three, col<Int64Type>({0}), col<Int64Type>({1, 1})}));
  // Both arguments have the wrong length here, and the message names the offset, so that one is
  // checked first.
  EXPECT_ENGINE_ERROR(ComputeError, "shape of the slice 'offset' argument: 2 does not match that of the list column: 3",
                      call(slice, {three, col<Int64Type>({0, 0}), col<Int64Type>({1, 1})}));
  // The null offset makes its row null. The last row is null because the list itself is.
  ASSERT_OK_AND_ASSIGN(Column per_row,
                       call(slice, {three, col<Int64Type>({1, n, 0}), col<Int64Type>({1, 1, 1})}));
  EXPECT_EQ(int_rows(per_row), (Rows<int64_t>{{{2}}, n, n}));
  // A null length among per-row lengths makes its row null, unlike the single null length above,
  // which means no limit.
  ASSERT_OK_AND_ASSIGN(Column lengths, call(slice, {three, col<Int64Type>({0}), col<Int64Type>({2, n, 1})}));
  EXPECT_EQ(int_rows(lengths), (Rows<int64_t>{{{1, 2}}, n, n}));
}

// A reduction over a list column of one row returns a scalar column; with two rows the result is a
// full series.
TEST(ListFunctionTest, ReductionsAndScalarResults) {
  ASSERT_OK_AND_ASSIGN(Column sum, call(fn(Kind::Sum), {list_col<Int64Type>({{{1, 2}}})}));
  EXPECT_TRUE(sum.is_scalar());
  EXPECT_EQ(ints(sum), (std::vector<std::optional<int64_t>>{3}));
  ASSERT_OK_AND_ASSIGN(Column len, call(fn(Kind::Length), {list_col<Int64Type>({{{1, 2}}, n})}));
  EXPECT_TRUE(len.is_series());
  EXPECT_EQ(len.dtype(), DataType::uint32());
  // A column that is not a list is refused before any reduction, and the message carries the
  // column's name.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "invalid series dtype: expected `List`, got `i64` for series with name `x`",
                      call(fn(Kind::Max), {col<Int64Type>({1})}));
  // The values 1, 2, 1 hold two distinct ones. A null row has no count and stays null.
  ASSERT_OK_AND_ASSIGN(Column distinct, call(fn(Kind::NUnique), {list_col<Int64Type>({{{1, 2, 1}}, n})}));
  EXPECT_EQ(distinct.dtype(), DataType::uint32());
  EXPECT_EQ(downcast_series<UInt32Type>(distinct.materialized_series()).to_options(),
            (std::vector<std::optional<uint32_t>>{2, std::nullopt}));
  // In 4, 1, 1 the smallest value occurs twice and the first position, 1, is returned. The null
  // row and the empty row both give null, as neither has a smallest element.
  ASSERT_OK_AND_ASSIGN(Column arg, call(fn(Kind::ArgMin), {list_col<Int64Type>({{{4, 1, 1}}, n, {{}}})}));
  EXPECT_EQ(downcast_series<UInt32Type>(arg.materialized_series()).to_options(),
            (std::vector<std::optional<uint32_t>>{1, std::nullopt, std::nullopt}));
  ListFunction sort = fn(Kind::Sort);
  sort.sort.descending = true;
  // Sorting works inside each row: the rows keep their places and the empty one stays an empty
  // list.
  ASSERT_OK_AND_ASSIGN(Column sorted, call(sort, {list_col<Int64Type>({{{1, 3, 2}}, {{}}})}));
  EXPECT_EQ(int_rows(sorted), (Rows<int64_t>{{{3, 2, 1}}, {{}}}));
}

TEST(ListFunctionTest, JoinStrings) {
  const Column lists = list_col<StringType>({{{"a", n, "b"}}, {{}}});
  ListFunction join = fn(Kind::Join);
  // Without ignore_nulls, one null element makes the joined text of the whole row null. With it,
  // the null is left out together with its separator, giving a-b.
  join.ignore_nulls = false;
  ASSERT_OK_AND_ASSIGN(Column strict, call(join, {lists, col<StringType>({"-"})}));
  using S = std::vector<std::optional<std::string_view>>;
  EXPECT_EQ(downcast_series<StringType>(strict.materialized_series()).to_options(), (S{n, ""}));
  join.ignore_nulls = true;
  ASSERT_OK_AND_ASSIGN(Column skipping, call(join, {lists, col<StringType>({"-"})}));
  EXPECT_EQ(downcast_series<StringType>(skipping.materialized_series()).to_options(), (S{"a-b", ""}));
  // The separator has to be a string column; an integer is not converted to text.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `String`", call(join, {lists, col<Int64Type>({1})}));
}

// Each case joins its inputs row by row. An input of one row is repeated to the common length, and
// a plain value counts as a list of one element.
TEST(ListFunctionTest, ConcatRowsAndValues) {
  struct Case {
    const char* what;
    std::vector<Column> inputs;
    Rows<int64_t> want;
  };
  // The two null cases differ on purpose. A null value from a plain column becomes a null element,
  // so 1 and null give a row of two, but a null list makes the whole row null. A single null list
  // is repeated like any other one-row input, so it turns all three rows null, the empty one
  // included.
  const std::vector<Case> table = {
      {"lists", {list_col<Int64Type>({{{1, 2}}, {{3}}}), list_col<Int64Type>({{{4}}, {{}}})}, {{{1, 2, 4}}, {{3}}}},
      {"values", {list_col<Int64Type>({{{1, 2}}, {{3}}}), col<Int64Type>({7, 8})}, {{{1, 2, 7}}, {{3, 8}}}},
      {"one-row list broadcast",
       {list_col<Int64Type>({{{1}}, n, {{}}}), list_col<Int64Type>({{{9}}})},
       {{{1, 9}}, n, {{9}}}},
      {"one null row", {list_col<Int64Type>({{{1}}, {{2}}, {{}}}), list_col<Int64Type>({n})}, {n, n, n}},
      {"a null part", {list_col<Int64Type>({{{1}}, {{2}}}), col<Int64Type>({n, 5})}, {{{1, n}}, {{2, 5}}}},
      {"a null list part", {list_col<Int64Type>({{{1}}, {{2}}}), list_col<Int64Type>({n, {{5}}})}, {n, {{2, 5}}}},
      {"plain first input", {col<Int64Type>({1, 2}), list_col<Int64Type>({{{3}}, {{4}}})}, {{{1, 3}}, {{2, 4}}}},
      {"one-row first input", {list_col<Int64Type>({{{0}}}), col<Int64Type>({1, 2, 3})}, {{{0, 1}}, {{0, 2}}, {{0, 3}}}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    ASSERT_OK_AND_ASSIGN(Column out, call(fn(Kind::Concat), c.inputs));
    EXPECT_EQ(int_rows(out), c.want);
  }
  // The inner type is the common supertype of all inputs, here Float64 for Int32 and Float64.
  ASSERT_OK_AND_ASSIGN(Column wide, call(fn(Kind::Concat), {list_col<Int32Type>({{{1}}}), col<Float64Type>({2.5})}));
  EXPECT_EQ(wide.dtype(), DataType::list(DataType::float64()));
  EXPECT_ENGINE_ERROR(ShapeMismatch, "series length 2 does not match expected length of 3",
                      call(fn(Kind::Concat), {list_col<Int64Type>({{{1}}, {{2}}, {{3}}}), col<Int64Type>({1, 2})}));
}

// Checks the preparation step on its own: every operand is cast to the inner type, wrapped into
// lists and, if the last argument asks for it, stretched to the given length.
TEST(ListFunctionTest, ConcatOperandsArePrepared) {
  const DataType list_i64 = DataType::list(DataType::int64());
  std::vector<Column> ops = {col<Int32Type>({1, 2, 3}), col<Int64Type>({4}), list_col<Int64Type>({{{5}}, n, {{}}})};
  // The vector is changed in place. Its name doesn't hide the namespace ops, since lookup of a
  // name before a double colon ignores variables.
  ASSERT_OK(ops::prepare_concat_operands(ops, DataType::int64(), list_i64, 3, true));
  for (const Column& c : ops) {
    EXPECT_EQ(c.dtype(), list_i64);
    EXPECT_EQ(c.len(), 3u);
  }
  EXPECT_EQ(int_rows(ops[0]), (Rows<int64_t>{{{1}}, {{2}}, {{3}}}));
  // The single value 4 is wrapped into a list first or last with the same result: three rows that
  // each hold 4.
  EXPECT_EQ(int_rows(ops[1]), (Rows<int64_t>{{{4}}, {{4}}, {{4}}}));
  std::vector<Column> kept = {col<Int64Type>({4})};
  // With the last argument false, the one-row operand is still accepted but keeps its length of 1.
  ASSERT_OK(ops::prepare_concat_operands(kept, DataType::int64(), list_i64, 3, false));
  EXPECT_EQ(kept[0].len(), 1u);
  std::vector<Column> short_op = {col<Int64Type>({1, 2})};
  // Only a length of 1 can be stretched, so two rows against three are an error.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "series length 2 does not match expected length of 3",
                      ops::prepare_concat_operands(short_op, DataType::int64(), list_i64, 3, true));
}

}  // namespace
}  // namespace vexil::plan
