/// Tests of the column and Series casts: the modes, the strict-cast report, unresolved targets, the all-null
/// shortcut, order flags and the refusals of each road.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "vexil-arrow/array/new.h"
#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/series/from_arrow_chunks.h"
#include "vexil-core/series/ops/cast.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;
using test::values_of;
template <class V>
using Opts = std::vector<std::optional<V>>;

constexpr std::nullopt_t null = std::nullopt;

// One cast of a table: the source, the target and mode, and what must come out.
struct CastCase {
  const char* what;
  // A function and not a Series, so that each input is built inside the loop, under the trace of
  // its own case.
  std::function<Series()> source;
  // May be an unresolved type, which the cast settles first. An integer literal picks the first of
  // i32, i64 and u64 that holds it, so 2^31 leads to Int64 and 2^63 to UInt64, while a float kind
  // leads to Float64.
  DataType target;
  // Decides what happens to a value that does not fit. Strict fails the whole cast, NonStrict
  // turns the value into null, and Overflowing wraps an integer or clamps a float.
  CastMode mode;
  std::function<void(const Series&)> check;  // absent: the cast must fail with `error`
  // Compared with the whole displayed text, not searched for within it, so any change of wording
  // in an error must be repeated here.
  const char* error = nullptr;
};

// Runs each source through series_cast and hands the result to the case's check, or compares the
// error text when the case has none. Checks read values with the element type they expect, so they
// also pin the resulting type.
TEST(SeriesCastTest, CastTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both helpers return a factory that owns a copy of the values, and they name the Series "a",
  // which is why the strict errors below speak of column 'a'.
  const auto i64 = [](Opts<int64_t> v) { return [v] { return make_series<Int64Type>("a", v); }; };
  const auto f64 = [](Opts<double> v) { return [v] { return make_series<Float64Type>("a", v); }; };
  // For i8, 300 and -129 lie outside -128 to 127. They become null, or wrap to 300 - 256 = 44 and
  // -129 + 256 = 127, or fail the strict cast. The strict report counts lost values and not nulls
  // that were there before, hence 2 out of 4. With four losses the list shows the first two and
  // the last. Rounding is no loss: 2^53 + 1 becomes 2^53 as a double even in strict mode.
  const std::vector<CastCase> cases = {
      {"narrowing, non-strict", i64({1, 300, -129, null}), DataType::int8(), CastMode::NonStrict,
       [](const Series& s) { EXPECT_EQ(values_of<Int8Type>(s), (Opts<int8_t>{1, null, null, null})); }},
      {"narrowing, wrapping", i64({1, 300, -129, null}), DataType::int8(), CastMode::Overflowing,
       [](const Series& s) { EXPECT_EQ(values_of<Int8Type>(s), (Opts<int8_t>{1, 44, 127, null})); }},
      {"narrowing, strict", i64({1, 300, -129, null}), DataType::int8(), CastMode::Strict, nullptr,
       "conversion from `i64` to `i8` failed in column 'a' for 2 out of 4 values: [300, -129]"},
      {"strict listing is shortened", i64({200, 300, 1, 400, 500}), DataType::int8(), CastMode::Strict, nullptr,
       "conversion from `i64` to `i8` failed in column 'a' for 4 out of 5 values: [200, 300, … 500]"},
      {"float to int, checked bounds", f64({1.9, -2147483648.5, 2147483647.0, 2147483648.0, nan, null}),
       DataType::int32(), CastMode::NonStrict,
       [](const Series& s) {
         // The fraction is dropped before the bounds are checked, so -2147483648.5 becomes the
         // smallest i32 and still fits, while 2147483648.0 is one too large and turns null, as NaN
         // does.
         EXPECT_EQ(values_of<Int32Type>(s), (Opts<int32_t>{1, -2147483648, 2147483647, null, null, null}));
       }},
      {"float to int, saturating", f64({-1e300, 1e300, nan, null}), DataType::int32(), CastMode::Overflowing,
       [](const Series& s) {
         // Values beyond the range stop at its nearest end and NaN becomes 0, so the one null left
         // is the one from the input.
         EXPECT_EQ(values_of<Int32Type>(s), (Opts<int32_t>{-2147483648, 2147483647, 0, null}));
       }},
      {"int to float rounds", i64({9007199254740993, null}), DataType::float64(), CastMode::Strict,
       [](const Series& s) { EXPECT_EQ(values_of<Float64Type>(s), (Opts<double>{9007199254740992.0, null})); }},
      {"u64 max to f32", [] { return make_series<UInt64Type>("a", {std::numeric_limits<uint64_t>::max()}); },
       DataType::float32(), CastMode::Strict,
       [](const Series& s) { EXPECT_EQ(values_of<Float32Type>(s), (Opts<float>{18446744073709551616.0f})); }},
      {"boolean to integer", [] { return make_series<BooleanType>("a", {true, false, null}); }, DataType::int32(),
       CastMode::Strict, [](const Series& s) { EXPECT_EQ(values_of<Int32Type>(s), (Opts<int32_t>{1, 0, null})); }},
      {"boolean to float", [] { return make_series<BooleanType>("a", {true, false}); }, DataType::float64(),
       CastMode::NonStrict, [](const Series& s) { EXPECT_EQ(values_of<Float64Type>(s), (Opts<double>{1.0, 0.0})); }},
      {"unsigned to signed, strict", [] { return make_series<UInt32Type>("u", {1, 4294967295u}); },
       DataType::int32(), CastMode::Strict, nullptr,
       "conversion from `u32` to `i32` failed in column 'u' for 1 out of 2 values: [4294967295]"},
      {"all-null input never fails", [] { return make_series<StringType>("s", {null, null, null}); },
       DataType::int32(), CastMode::Strict,
       [](const Series& s) {
         // Text to integer succeeds here even in strict mode because no value has to be parsed.
         // The outcome still has the requested type, the full length and the source's name.
         EXPECT_EQ(s.dtype(), DataType::int32());
         EXPECT_EQ(s.null_count(), 3u);
         EXPECT_EQ(s.name(), "s");
       }},
      {"empty input never fails", [] { return make_series<StringType>("s", {}); }, DataType::boolean(),
       CastMode::Strict, [](const Series& s) { EXPECT_EQ(s.dtype(), DataType::boolean()); }},
      {"unresolved float target", [] { return make_series<Int32Type>("a", {1, null}); },
       DataType::unknown(UnknownKind::float_()), CastMode::Strict,
       [](const Series& s) { EXPECT_EQ(values_of<Float64Type>(s), (Opts<double>{1.0, null})); }},
      {"unresolved int target on a float", [] { return make_series<Float32Type>("a", {1.5f}); },
       DataType::unknown(UnknownKind::integer(5)), CastMode::NonStrict,
       [](const Series& s) { EXPECT_EQ(values_of<Int32Type>(s), (Opts<int32_t>{1})); }},
      {"int literal beyond i32", f64({2.0}), DataType::unknown(UnknownKind::integer(__int128(1) << 31)),
       CastMode::NonStrict, [](const Series& s) { EXPECT_EQ(s.dtype(), DataType::int64()); }},
      {"int literal beyond i64", f64({2.0}), DataType::unknown(UnknownKind::integer(__int128(1) << 63)),
       CastMode::NonStrict, [](const Series& s) { EXPECT_EQ(s.dtype(), DataType::uint64()); }},
      {"no Series holds UInt8", i64({1}), DataType::uint8(), CastMode::NonStrict, nullptr,
       "casting from Int64 to UInt8 not supported"},
      {"nor Int128, all-null or not", i64({null}), DataType::int128(), CastMode::NonStrict, nullptr,
       "casting from Int64 to Int128 not supported"},
      {"numbers to Categorical need UInt32 codes", i64({1}), DataType::categorical(), CastMode::NonStrict, nullptr,
       "cannot cast numeric types to 'Categorical'"},
      {"floats are no Enum codes", f64({1.0}), DataType::enum_(), CastMode::NonStrict, nullptr,
       "cannot cast non integer types to 'Enum'"},
      {"Enum codes need categories", [] { return make_series<UInt32Type>("a", {1}); }, DataType::enum_(),
       CastMode::NonStrict, nullptr, "cannot cast to Enum without categories"},
      {"Enum codes out of u32 fail strictly first", i64({-1}), DataType::enum_(), CastMode::NonStrict, nullptr,
       "conversion from `i64` to `u32` failed in column 'a' for 1 out of 1 values: [-1]"},
      {"texts to Enum need categories", [] { return make_series<StringType>("s", {"x"}); }, DataType::enum_(),
       CastMode::NonStrict, nullptr, "can not cast / initialize Enum without categories present"},
  };
  // The source is kept in a variable because the check after the cast compares its length with the
  // result's.
  for (const CastCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Series src = c.source();
    Result<Series> out = series_cast(src, c.target, c.mode);
    if (c.check) {
      ASSERT_OK(out);
      c.check(*out);
      // A value that is lost must leave a null in its place, so the cast may not drop rows.
      EXPECT_EQ(src.len(), out->len());
    } else {
      // Stops the test before error() is read from a cast that succeeded against expectation.
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().display(), c.error);
    }
  }
}

TEST(SeriesCastTest, StrictErrorsAreInvalidOperations) {
  const Series a = make_series<Int64Type>("a", {300});
  EXPECT_ENGINE_ERROR(InvalidOperation, "for 1 out of 1 values", series_cast_strict(a, DataType::int8()));
  // The lenient mode forgives values, not types: a target without a Series form is refused
  // although 300 would fit in u16.
  EXPECT_ENGINE_ERROR(InvalidOperation, "not supported", series_cast_non_strict(a, DataType::uint16()));
  // The array road on its own refuses a strict chunk that lost values.
  EXPECT_ENGINE_ERROR(ComputeError, "strict cast failed", cast_chunks(a.chunks(), DataType::int8(), CastMode::Strict));
  // The same chunks cast leniently give one null, for 300, which is the loss that the strict call
  // above refuses.
  ASSERT_OK_AND_ASSIGN(ChunkVec lenient, cast_chunks(a.chunks(), DataType::int8(), CastMode::NonStrict));
  EXPECT_EQ(lenient[0]->null_count(), 1u);
}

// A target that the source already meets hands back the very same object, with no copy. Int16
// counts as an integer of any width, so it is not widened to the Int32 that an unresolved literal
// 5 would otherwise lead to.
TEST(SeriesCastTest, SatisfiedTargetsReturnTheSameObject) {
  const Series i16 = make_series<Int16Type>("a", {1});
  const Series i64 = make_series<Int64Type>("a", {1});
  const Series str = make_series<StringType>("s", {"x"});
  // Holds pointers to the Series above and not copies, so the identity check runs against the
  // original objects.
  const std::vector<std::pair<const Series*, DataType>> same = {
      {&i16, DataType::unknown(UnknownKind::integer(5))}, {&i16, DataType::unknown(UnknownKind::any())},
      {&i64, DataType::int64()},                          {&str, DataType::unknown(UnknownKind::str())},
      {&str, DataType::string()},
  };
  for (const auto& [s, target] : same) {
    ASSERT_OK_AND_ASSIGN(Series out, series_cast(*s, target, CastMode::Strict));
    // Tests identity and not equal contents, so a cast that rebuilt the column with the same
    // values would fail here.
    EXPECT_TRUE(out.same_object(*s)) << target.debug();
  }
}

// Returns a type only when there was something to settle, looking inside a list as well. The empty
// answer covers two cases: a target that is already concrete, such as Int8, and a list whose inner
// kind says nothing about the type.
TEST(SeriesCastTest, MaterializedTargets) {
  EXPECT_EQ(materialize_cast_target(DataType::list(DataType::unknown(UnknownKind::float_()))),
            DataType::list(DataType::float64()));
  EXPECT_EQ(materialize_cast_target(DataType::list(DataType::unknown(UnknownKind::any()))), std::nullopt);
  // 2147483647 is the largest i32, so this literal still fits the narrowest choice.
  EXPECT_EQ(materialize_cast_target(DataType::unknown(UnknownKind::integer(2147483647))), DataType::int32());
  // 2^64 is one past the largest u64. No integer type in the sequence can hold it, so the target
  // becomes Null.
  EXPECT_EQ(materialize_cast_target(DataType::unknown(UnknownKind::integer(__int128(1) << 64))), DataType::null());
  EXPECT_EQ(materialize_cast_target(DataType::unknown(UnknownKind::str())), DataType::string());
  EXPECT_EQ(materialize_cast_target(DataType::int8()), std::nullopt);
}

TEST(SeriesCastTest, OrderFlagsSurviveOnlyWhereTheOrderCannotChange) {
  // Takes its Series by value, sets the ascending flag by hand and gives it back. The flag is a
  // claim about the data, so the values passed in must really be in ascending order.
  auto sorted = [](Series s) {
    s.set_flags(kFlagSortedAsc);
    return s;
  };
  const Series i32 = sorted(make_series<Int32Type>("a", {-1, 2, 3}));
  // Widening i32 to i64 keeps each value as it is, so the order claim can be carried over.
  ASSERT_OK_AND_ASSIGN(Series wide, series_cast_non_strict(i32, DataType::int64()));
  EXPECT_EQ(series_sortedness(wide), Sortedness::Ascending);
  // The flag is dropped for a float target, although -1, 2 and 3 would stay in order.
  ASSERT_OK_AND_ASSIGN(Series f, series_cast_non_strict(i32, DataType::float64()));
  EXPECT_EQ(f.flags() & (kFlagSortedAsc | kFlagSortedDsc), 0u);
  // A value turned null breaks the claim.
  ASSERT_OK_AND_ASSIGN(Series narrow, series_cast_non_strict(sorted(make_series<Int32Type>("a", {1, 300})),
                                                             DataType::int8()));
  // 300 does not fit in i8 and becomes null, so the result is {1, null} and no longer the sequence
  // that the flag described.
  EXPECT_EQ(narrow.flags() & (kFlagSortedAsc | kFlagSortedDsc), 0u);
  // Both values fit and stay in order, yet the flag goes: a signed to unsigned cast does not keep
  // it even when no value is lost.
  ASSERT_OK_AND_ASSIGN(Series u64, series_cast_non_strict(sorted(make_series<Int64Type>("a", {1, 2})),
                                                          DataType::uint64()));
  EXPECT_EQ(u64.flags() & (kFlagSortedAsc | kFlagSortedDsc), 0u);
  // The column's own type shares the arrays and keeps the order.
  const Int32Column& col = downcast_series<Int32Type>(i32);
  ASSERT_OK_AND_ASSIGN(Series own, chunked_cast_numeric(col, DataType::int32(), CastMode::Strict));
  EXPECT_EQ(series_sortedness(own), Sortedness::Ascending);
  // Equal data pointers show that the cast to the column's own type shares the buffer and copies
  // nothing.
  EXPECT_EQ(downcast_series<Int32Type>(own).chunk(0).values().data(), col.chunk(0).values().data());
}

// The unchecked cast reports no loss: 300 wraps to 300 - 256 = 44 where a strict cast would fail
// and a lenient one would give null.
TEST(SeriesCastTest, UncheckedCasts) {
  ASSERT_OK_AND_ASSIGN(Series wrapped, series_cast_unchecked(make_series<Int64Type>("a", {300}), DataType::int8()));
  EXPECT_EQ(values_of<Int8Type>(wrapped), (Opts<int8_t>{44}));
  // The bytes are made from a string column, so they are known to be valid text, which matters for
  // an unchecked cast from binary to string.
  const Series bytes = wrap_column_as_series(string_column_to_binary(StringColumn::from_options("b", Opts<std::string_view>{"hi", null})));
  ASSERT_OK_AND_ASSIGN(Series text, series_cast_unchecked(bytes, DataType::string()));
  EXPECT_EQ(values_of<StringType>(text), (Opts<std::string_view>{"hi", null}));
}

TEST(SeriesCastTest, FrameCastReportsTheLostValues) {
  DataFrame frame = test::frame_of({Column(test::ints("x", {1, 300, null}))});
  // With the third argument false the cast is strict, and the one lost value is reported with the
  // column's name. The null in the input is not counted as lost, though it is part of the 3
  // values.
  EXPECT_ENGINE_ERROR(InvalidOperation,
                      "conversion from `i64` to `i8` failed in column 'x' for 1 out of 3 values: [300]",
                      frame_cast_column_at(frame, 0, false, DataType::int8(), "x"));
  // A failed cast must leave the frame as it was, and the lenient call below relies on finding the
  // original Int64 column.
  EXPECT_EQ(frame.columns()[0].dtype(), DataType::int64());
  // With the third argument true the same cast succeeds, turns 300 into null and replaces the
  // column inside the frame under the same name.
  ASSERT_OK(frame_cast_column_at(frame, 0, true, DataType::int8(), "x"));
  EXPECT_EQ(values_of<Int8Type>(frame.columns()[0].materialized_series()), (Opts<int8_t>{1, null, null}));
  EXPECT_EQ(frame.columns()[0].name(), "x");
}

TEST(SeriesCastTest, ArrowChunkRows) {
  // Chunks of types without an engine form are refused by type, before any value is read.
  const std::vector<std::pair<arrow::ArrowDataType, std::string>> refusals = {
      {arrow::ArrowDataType::uint8(), "cannot create series from UInt8"},
      {arrow::ArrowDataType::int128(), "activate 'dtype-i128, ' feature"},
      {arrow::ArrowDataType::decimal(5, 2), "activate 'dtype-decimal, ' feature"},
  };
  // Nested kinds without a column form are refused by the whole type.
  const arrow::ArrowDataType nested[] = {
      arrow::fixed_size_list_type_of(arrow::ArrowDataType::int64(), 2, true),
      arrow::ArrowDataType::struct_({arrow::Field("a", arrow::ArrowDataType::int64(), true)}),
      arrow::ArrowDataType::union_(arrow::UnionType{{arrow::Field("a", arrow::ArrowDataType::int64(), true)},
                                                    std::nullopt, arrow::UnionMode::Sparse}),
  };
  for (const arrow::ArrowDataType& type : nested) {
    ChunkVec chunks;
    // The rows are all null, so the refusal can come only from the type and not from a value.
    chunks.push_back(arrow::new_null_array(type, 2));
    EXPECT_ENGINE_ERROR(ComputeError, "cannot create series from " + type.debug(),
                        series_try_from_arrow_chunks("n", std::move(chunks)));
  }
  for (const auto& [type, text] : refusals) {
    Result<arrow::ArrayRef> chunk = arrow::try_new_null_array(type, 1);
    // Such a type is passed over without a failure, so its expected text is not checked until an
    // array of that type can be built.
    if (!chunk) continue;  // no array of this kind can be made yet
    ChunkVec chunks;
    chunks.push_back(std::move(*chunk));
    // The second argument is the field's metadata. Null means that there is none, unlike the call
    // with &keep below.
    Result<std::pair<ChunkVec, DataType>> out = arrow_chunks_to_physical(std::move(chunks), nullptr);
    ASSERT_FALSE(out.has_value()) << text;
    EXPECT_EQ(out.error().display(), text);
  }
  // Offset binary stays BinaryOffset only when the field asks for it.
  arrow::FieldMetadata keep;
  // This key and value pair is what asks for the offset layout to be kept.
  keep.emplace(NameStr(kMaintainTypeKey), NameStr(kMaintainTypeValue));
  ChunkVec large;
  large.push_back(arrow::new_null_array(arrow::ArrowDataType::large_binary(), 2));
  ASSERT_OK_AND_ASSIGN(auto kept, arrow_chunks_to_physical(std::move(large), &keep));
  EXPECT_EQ(kept.second, DataType::binary_offset());
  // The array itself also keeps its Arrow type and is not converted to another binary layout.
  EXPECT_EQ(kept.first[0]->dtype(), arrow::ArrowDataType::large_binary());

  ChunkVec ints;
  // The Series is a temporary, so its array is cloned into the vector to have an owner of its own.
  ints.push_back(make_series<Int64Type>("a", {1, 2}).chunks()[0]->boxed_clone());
  ints.push_back(make_series<Int64Type>("a", {3}).chunks()[0]->boxed_clone());
  ASSERT_OK_AND_ASSIGN(Series s, series_try_from_arrow_chunks("n", std::move(ints)));
  EXPECT_EQ(s.name(), "n");
  // The rows of both chunks follow each other in the order they were pushed.
  EXPECT_EQ(values_of<Int64Type>(s), (Opts<int64_t>{1, 2, 3}));
  // With no chunk there is no array to take a type from, so an empty list is an error and not an
  // empty Series.
  EXPECT_ENGINE_ERROR(NoData, "expected at least one array-ref", series_try_from_arrow_chunks("n", {}));
}

}  // namespace
}  // namespace vexil
