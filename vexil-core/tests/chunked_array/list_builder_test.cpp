/// List builders of every kind: rows, validity from the first null list, the fast-explode mark, type refusals,
/// the list array builder underneath and the list-of-arrays builder.
#include "vexil-core/chunked_array/builder/list/list_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vexil-arrow/array/list/builder.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-core/chunked_array/builder/list/arrays.h"
#include "vexil-core/chunked_array/builder/list/typed.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/fmt/value_text.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using ListColumn = ChunkedColumn<ListType>;
using Opt = std::optional<Series>;

// Row i of a List column as text ("null" for a null list).
std::vector<std::string> row_texts(const ListColumn& c) {
  std::vector<std::string> out;
  for (size_t i = 0; i < c.len(); ++i) {
    std::optional<Series> s = list_row_series(c, i);
    if (!s) {
      out.emplace_back("null");
      continue;
    }
    Result<std::string> t = value_text(AnyValue(av::List{s->shared_impl()}), kNoCut);
    out.push_back(t ? *t : "error");
  }
  return out;
}

std::vector<bool> validity_bits(const ListColumn& c) {
  std::vector<bool> out;
  const arrow::Bitmap* v = c.chunk(0).validity();
  if (v == nullptr) return out;
  for (size_t i = 0; i < v->len(); ++i) out.push_back(v->get_bit(i));
  return out;
}

std::unique_ptr<ListColumnBuilder> builder_of(const DataType& inner, size_t lists = 4) {
  Result<std::unique_ptr<ListColumnBuilder>> b = new_list_builder(inner, 8, lists, "l");
  EXPECT_TRUE(b.has_value());
  return std::move(b).value();
}

Series dates(std::vector<std::optional<int32_t>> v) {
  Result<Series> s = series_cast_strict(test::make_series<Int32Type>("d", std::move(v)), DataType::date());
  EXPECT_TRUE(s.has_value());
  return *s;
}
Series bytes(std::vector<std::optional<std::string_view>> v) {
  Result<Series> s = series_cast_strict(test::make_series<StringType>("b", std::move(v)), DataType::binary());
  EXPECT_TRUE(s.has_value());
  return *s;
}

// One kind per row: two lists of values (one holding a null element), an empty Series of the kind, and the
// texts of the first two rows.
struct Kind {
  const char* name;
  DataType inner;
  Series first;
  Series second;
  Series empty;
  std::vector<std::string> texts;
};
std::vector<Kind> kinds() {
  const std::string long_text(20, 'x');
  return {
      {"Int32", DataType::int32(), test::make_series<Int32Type>("x", {1, std::nullopt}),
       test::make_series<Int32Type>("x", {3}), test::make_series<Int32Type>("x", {}), {"[1, null]", "[3]"}},
      {"Float64", DataType::float64(), test::make_series<Float64Type>("x", {0.5, std::nullopt}),
       test::make_series<Float64Type>("x", {-0.0}), test::make_series<Float64Type>("x", {}), {"[0.5, null]", "[-0.0]"}},
      {"Date", DataType::date(), dates({0, std::nullopt}), dates({1}), dates({}), {"[1970-01-01, null]", "[1970-01-02]"}},
      {"Boolean", DataType::boolean(), test::make_series<BooleanType>("x", {true, std::nullopt}),
       test::make_series<BooleanType>("x", {false}), test::make_series<BooleanType>("x", {}), {"[true, null]", "[false]"}},
      {"String", DataType::string(), test::make_series<StringType>("x", {"a", std::nullopt}),
       test::make_series<StringType>("x", {long_text}), test::make_series<StringType>("x", {}),
       {"[\"a\", null]", "[\"" + long_text + "\"]"}},
      {"Binary", DataType::binary(), bytes({"a", std::nullopt}), bytes({long_text}), bytes({}),
       {"[b\"a\", null]", "[b\"" + long_text + "\"]"}},
  };
}

TEST(ListBuilderTest, RowsValidityAndFastExplodeOfEveryKind) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    // Present lists only, nulls inside them included: no validity, the mark set.
    std::unique_ptr<ListColumnBuilder> b = builder_of(k.inner);
    ASSERT_OK(b->push_series(k.first));
    ASSERT_OK(b->push_optional_series(k.second));
    EXPECT_TRUE(b->fast_explode_ok());
    EXPECT_EQ(b->builder_field(), (Field{"l", DataType::list(k.inner)}));
    ListColumn c = b->finish_list();
    EXPECT_EQ(c.dtype(), DataType::list(k.inner));
    EXPECT_EQ(c.name(), "l");
    EXPECT_EQ(row_texts(c), k.texts);
    EXPECT_TRUE(c.can_fast_explode());
    EXPECT_TRUE(validity_bits(c).empty());
    EXPECT_EQ(c.chunk(0).child_field().name, "item");

    // A null list after three present ones starts the validity; an empty list is present.
    ASSERT_OK(b->push_series(k.first));
    ASSERT_OK(b->push_series(k.empty));
    EXPECT_FALSE(b->fast_explode_ok());
    ASSERT_OK(b->push_series(k.second));
    b->push_null_list();
    ASSERT_OK(b->push_optional_series(std::nullopt));
    c = b->finish_list();
    EXPECT_EQ(row_texts(c), (std::vector<std::string>{k.texts[0], "[]", k.texts[1], "null", "null"}));
    EXPECT_EQ(validity_bits(c), (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(c.null_count(), 2u);
    EXPECT_FALSE(c.can_fast_explode());

    // Nothing pushed: an empty column with the mark (a cleared flag stays cleared in the same builder).
    ListColumn none = builder_of(k.inner)->finish_list();
    EXPECT_EQ(none.len(), 0u);
    EXPECT_TRUE(none.can_fast_explode());
    EXPECT_EQ(b->finish_list().len(), 0u);

    // Only null lists: every offset 0.
    std::unique_ptr<ListColumnBuilder> nulls = builder_of(k.inner);
    nulls->push_null_list();
    nulls->push_null_list();
    c = nulls->finish_list();
    EXPECT_EQ(c.null_count(), 2u);
    EXPECT_EQ(c.chunk(0).offsets().last(), 0);
    EXPECT_FALSE(c.can_fast_explode());
  }
}

TEST(ListBuilderTest, RefusedSeriesLeaveTheListsUnchanged) {
  const Series i64 = test::make_series<Int64Type>("x", {1});
  const Series empty_i64 = test::make_series<Int64Type>("x", {});
  struct Case {
    DataType inner;
    Series pushed;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {DataType::int32(), i64, ErrorKind::SchemaMismatch,
       "cannot build list with different dtypes \n\nExpected list[i32], got i64."},
      {DataType::date(), i64, ErrorKind::SchemaMismatch,
       "cannot build list with different dtypes \n\nExpected list[date], got i64."},
      {DataType::string(), empty_i64, ErrorKind::SchemaMismatch,
       "invalid series dtype: expected `String`, got `i64` for series with name `x`"},
      {DataType::binary(), test::make_series<StringType>("s", {"a"}), ErrorKind::SchemaMismatch,
       "invalid series dtype: expected `Binary`, got `str` for series with name `s`"},
      {DataType::boolean(), i64, ErrorKind::SchemaMismatch,
       "invalid series dtype: expected `Boolean`, got `i64` for series with name `x`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::unique_ptr<ListColumnBuilder> b = builder_of(c.inner);
    b->push_null_list();
    Status st = b->push_series(c.pushed);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().kind(), c.kind);
    EXPECT_EQ(st.error().message(), c.message);
    // An empty refused Series still clears the flag.
    EXPECT_EQ(b->fast_explode_ok(), false);
    ListColumn out = b->finish_list();
    EXPECT_EQ(row_texts(out), (std::vector<std::string>{"null"}));
  }
  // A later valid push still works.
  std::unique_ptr<ListColumnBuilder> b = builder_of(DataType::int32());
  ASSERT_FALSE(b->push_series(i64).has_value());
  ASSERT_OK(b->push_series(test::make_series<Int32Type>("x", {2})));
  EXPECT_EQ(row_texts(b->finish_list()), (std::vector<std::string>{"[2]"}));
}

TEST(ListBuilderTest, PhysicalTypesDecideWhatAPrimitiveKindTakes) {
  // A Date list takes Int32 values and an Int32 list takes Date values; the result keeps the builder's type.
  std::unique_ptr<ListColumnBuilder> d = builder_of(DataType::date());
  ASSERT_OK(d->push_series(test::make_series<Int32Type>("x", {2})));
  ListColumn dc = d->finish_list();
  EXPECT_EQ(dc.dtype(), list_of(DataType::date()));
  EXPECT_EQ(row_texts(dc), (std::vector<std::string>{"[1970-01-03]"}));
  std::unique_ptr<ListColumnBuilder> i = builder_of(DataType::int32());
  ASSERT_OK(i->push_series(dates({2})));
  EXPECT_EQ(row_texts(i->finish_list()), (std::vector<std::string>{"[2]"}));

  // A Null-typed Series is a list of that many nulls in any typed kind.
  std::unique_ptr<ListColumnBuilder> n = builder_of(DataType::int64());
  ASSERT_OK(n->push_series(series_new_null("n", 2)));
  EXPECT_EQ(row_texts(n->finish_list()), (std::vector<std::string>{"[null, null]"}));

  // Categorical without a map: codes in a UInt32 list under the Categorical type.
  std::unique_ptr<ListColumnBuilder> cat = builder_of(DataType::categorical());
  ASSERT_OK(cat->push_series(test::make_series<UInt32Type>("c", {1, 2})));
  EXPECT_EQ(cat->finish_list().dtype(), list_of(DataType::categorical()));

  for (const DataType& t : {DataType::uint8(), DataType::uint16(), DataType::int128(), DataType::binary_offset()}) {
    EXPECT_ENGINE_ERROR(InvalidOperation, "not implemented for dtype " + t.debug(), new_list_builder(t, 1, 1, "x"));
  }
}

// A List(Int64) Series of the given rows.
Series lists_of(std::vector<std::vector<std::optional<int64_t>>> rows) {
  std::unique_ptr<ListColumnBuilder> b = builder_of(DataType::int64(), rows.size());
  for (auto& r : rows) EXPECT_OK(b->push_series(test::make_series<Int64Type>("v", std::move(r))));
  return wrap_column_as_series(b->finish_list());
}

TEST(ListBuilderTest, ListsOfListsKeepTheInnerTypeAndRefuseOthers) {
  std::unique_ptr<ListColumnBuilder> b = builder_of(list_of(DataType::int64()));
  ASSERT_OK(b->push_series(lists_of({{1, 2}, {}})));
  ASSERT_OK(b->push_series(lists_of({{3}})));
  EXPECT_TRUE(b->fast_explode_ok());
  EXPECT_ENGINE_ERROR(ComputeError, "dtypes don't match, got list[i32], expected: list[i64]",
                      b->push_series(wrap_column_as_series([] {
                        std::unique_ptr<ListColumnBuilder> i = builder_of(DataType::int32());
                        EXPECT_OK(i->push_series(test::make_series<Int32Type>("v", {1})));
                        return i->finish_list();
                      }())));
  b->push_null_list();
  ListColumn c = b->finish_list();
  EXPECT_EQ(c.dtype(), list_of(list_of(DataType::int64())));
  EXPECT_EQ(row_texts(c), (std::vector<std::string>{"[[1, 2], []]", "[[3]]", "null"}));
  EXPECT_FALSE(c.can_fast_explode());
}

TEST(ListBuilderTest, NullKindTakesAnySeriesAsNulls) {
  std::unique_ptr<ListColumnBuilder> b = builder_of(DataType::null());
  ASSERT_OK(b->push_series(test::make_series<StringType>("s", {"a", "b", "c"})));
  b->push_null_list();
  ASSERT_OK(b->push_series(series_new_null("n", 1)));
  ListColumn c = b->finish_list();
  EXPECT_EQ(c.dtype(), list_of(DataType::null()));
  EXPECT_EQ(row_texts(c), (std::vector<std::string>{"[null, null, null]", "null", "[null]"}));
  EXPECT_FALSE(c.can_fast_explode());
  EXPECT_EQ(validity_bits(c), (std::vector<bool>{true, false, true}));
  // After a finish the count starts again.
  ASSERT_OK(b->push_series(test::make_series<Int32Type>("i", {1, 2})));
  ListColumn again = b->finish_list();
  EXPECT_EQ(again.name(), "l");
  EXPECT_EQ(row_texts(again), (std::vector<std::string>{"[null, null]"}));
}

TEST(ListBuilderTest, TakeListArrayEmptiesAndKeepsTheField) {
  std::unique_ptr<ListColumnBuilder> b = builder_of(DataType::int32());
  ASSERT_OK(b->push_series(test::make_series<Int32Type>("x", {1, 2})));
  ASSERT_OK(b->push_series(test::make_series<Int32Type>("x", {})));
  ASSERT_OK(b->push_series(test::make_series<Int32Type>("x", {3})));
  arrow::ArrayRef taken = b->take_list_array();
  const auto& a = static_cast<const arrow::LargeListArray&>(*taken);
  EXPECT_EQ(std::vector<int64_t>(a.offsets().span().begin(), a.offsets().span().end()),
            (std::vector<int64_t>{0, 2, 2, 3}));
  EXPECT_EQ(a.values().len(), 3u);
  EXPECT_FALSE(b->fast_explode_ok());
  ListColumn rest = b->finish_list();
  EXPECT_EQ(rest.len(), 0u);
  EXPECT_EQ(rest.dtype(), list_of(DataType::int32()));
}

TEST(ListArrayBuilderTest, CreationFirstNullAndHandOver) {
  auto b = arrow::ListArrayBuilder<arrow::PrimitiveArrayBuilder<int16_t>>::with_capacity(
      arrow::PrimitiveArrayBuilder<int16_t>(), 0);
  EXPECT_EQ(b.dtype(), arrow::large_list_dtype_of(arrow::ArrowDataType::int16()));
  EXPECT_EQ(b.take().len(), 0u);
  b.values().push_value(1);
  ASSERT_OK(b.try_push_valid());
  ASSERT_OK(b.try_push_valid());
  b.push_null();
  ASSERT_TRUE(b.validity().has_value());
  EXPECT_EQ(b.validity()->len(), 3u);
  arrow::LargeListArray a = b.take();
  EXPECT_EQ(a.null_count(), 1u);
  EXPECT_FALSE(a.get(2).has_value());
  EXPECT_EQ(a.get(1).value()->len(), 0u);

  auto nulls = arrow::null_list_builder_with_capacity(2);
  nulls.values().extend_nulls(4);
  ASSERT_OK(nulls.try_push_valid());
  arrow::LargeListArray n = nulls.take();
  EXPECT_EQ(n.values().len(), 4u);
  EXPECT_EQ(n.values().dtype(), arrow::ArrowDataType::null());

  arrow::PrimitiveArrayBuilder<int32_t> filled;
  filled.push_value(1);
  EXPECT_PANIC("assertion", (arrow::ListArrayBuilder<arrow::PrimitiveArrayBuilder<int32_t>>::with_capacity(
                                std::move(filled), 1)));
}


// The list-of-arrays builder behind the gathers and the anonymous list builder.
std::vector<std::optional<int64_t>> i64_values(const arrow::Array& a) {
  const auto& p = static_cast<const arrow::PrimitiveArray<int64_t>&>(a);
  std::vector<std::optional<int64_t>> out;
  for (size_t i = 0; i < p.len(); ++i) out.push_back(p.get(i));
  return out;
}

std::vector<int64_t> offsets_of(const arrow::LargeListArray& l) {
  return {l.offsets().buffer().begin(), l.offsets().buffer().end()};
}

TEST(ListOfArraysBuilderTest, PushesAndFinish) {
  const auto a = arrow::PrimitiveArray<int64_t>::from_slice(std::vector<int64_t>{1, 2});
  const auto b = arrow::PrimitiveArray<int64_t>::from_slice(std::vector<int64_t>{3});
  const auto c = arrow::PrimitiveArray<int64_t>::from_slice(std::vector<int64_t>{4, 5});
  ListOfArraysBuilder builder(2);
  builder.push_empty();  // an empty list before any null creates no validity
  builder.push_array(a);
  builder.push_null();
  builder.push_parts({&b, &c});
  builder.push_parts({});
  const arrow::LargeListArray l = std::move(builder).finish(std::nullopt);
  EXPECT_EQ(offsets_of(l), (std::vector<int64_t>{0, 0, 2, 2, 5, 5}));
  EXPECT_EQ(i64_values(l.values()), (std::vector<std::optional<int64_t>>{1, 2, 3, 4, 5}));
  ASSERT_NE(l.validity(), nullptr);
  EXPECT_EQ(l.null_count(), 1u);
  EXPECT_TRUE(l.is_null(2));
  EXPECT_EQ(l.dtype(), arrow::large_list_dtype_of(arrow::ArrowDataType::int64()));

  // No push: an empty child of the given type, or of Null.
  const arrow::LargeListArray e = ListOfArraysBuilder(0).finish(arrow::ArrowDataType::utf8_view());
  EXPECT_EQ(e.values().dtype(), arrow::ArrowDataType::utf8_view());
  EXPECT_EQ(e.validity(), nullptr);
  EXPECT_EQ(ListOfArraysBuilder(0).finish(std::nullopt).values().dtype(), arrow::ArrowDataType::null());
  ListOfArraysBuilder nulls(2);
  nulls.push_null();
  nulls.push_null();
  const arrow::LargeListArray all_null = std::move(nulls).finish(arrow::ArrowDataType::int64());
  EXPECT_EQ(all_null.null_count(), 2u);
  EXPECT_EQ(all_null.values().len(), 0u);
}

TEST(ListOfArraysBuilderTest, NullOnlyChildrenTakeTheOtherType) {
  // A Null child before an Int64 one becomes all-null Int64.
  const arrow::NullArray nulls = arrow::NullArray::new_unchecked(arrow::ArrowDataType::null(), 2);
  const auto ints = arrow::PrimitiveArray<int64_t>::from_slice(std::vector<int64_t>{7});
  ListOfArraysBuilder first_null(2);
  first_null.push_array(nulls);
  first_null.push_array(ints);
  const arrow::LargeListArray l = std::move(first_null).finish(std::nullopt);
  EXPECT_EQ(i64_values(l.values()), (std::vector<std::optional<int64_t>>{std::nullopt, std::nullopt, 7}));
  EXPECT_EQ(offsets_of(l), (std::vector<int64_t>{0, 2, 3}));
}

}  // namespace
}  // namespace vexil
