/// Tests of the row-wise value buffers and of frames built from rows.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "vexil-core/fmt/value_text.h"
#include "vexil-core/frame/from_rows.h"
#include "vexil-core/series/value_buffer.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

// The rows of a Series as texts, null as "null"; the dtype first.
std::string texts(const Series& s) {
  // The form in which the expected strings below are written: the dtype, then a bar before each
  // value, so an empty Series is its dtype alone, such as Int64. A value that fails to print puts
  // its error text in its place, where the comparison shows it.
  std::string out = s.dtype().debug();
  for (size_t i = 0; i < s.len(); ++i) {
    auto t = value_text(s.get_value_unchecked(i), kNoCut);
    out += "|" + (t ? *t : t.error().display());
  }
  return out;
}

// Each case takes a buffer through its whole life: the pushes, a reset that hands over the rows,
// and finish on what is left.
TEST(ValueBufferTest, PushesConvertByKind) {
  const int64_t us = 1500000;
  struct Case {
    DataType dtype;
    std::vector<AnyValue> values;
    std::string expected;
  };
  // Times are rescaled to the column's unit: 1500000 microseconds become 1500 milliseconds, shown
  // as 1.500 seconds. A plain number is taken to be in that unit already, so 7 is 7 milliseconds.
  std::vector<Case> cases = {
      {DataType::int64(), {AnyValue(int32_t(5)), AnyValue(5.0), AnyValue::string("5"), AnyValue::null()},
       "Int64|5|5|5|null"},
      {DataType::uint32(), {AnyValue(true), AnyValue(av::Date{3})}, "UInt32|1|3"},
      {DataType::float32(), {AnyValue(int64_t(2)), AnyValue::string("2.5")}, "Float32|2.0|2.5"},
      // A number is true when it is not 0.
      {DataType::boolean(), {AnyValue(int32_t(1)), AnyValue(int32_t(2)), AnyValue(int32_t(0)), AnyValue(300.0),
                             AnyValue(false), AnyValue::null()},
       "Boolean|true|true|false|true|false|null"},
      {DataType::date(), {AnyValue(av::Date{19727}), AnyValue(int64_t(1))}, "Date|2024-01-05|1970-01-02"},
      {DataType::datetime(TimeUnit::Milliseconds),
       {AnyValue(av::Datetime{us, TimeUnit::Microseconds, std::nullopt}), AnyValue(int64_t(7)),
        AnyValue(av::DatetimeOwned{2, TimeUnit::Milliseconds, nullptr})},
       "Datetime(Milliseconds, None)|1970-01-01 00:00:01.500|1970-01-01 00:00:00.007|1970-01-01 00:00:00.002"},
      {DataType::duration(TimeUnit::Milliseconds), {AnyValue(av::Duration{3000000, TimeUnit::Microseconds})},
       "Duration(Milliseconds)|3s"},
      {DataType::time(), {AnyValue(av::Time{1000000000}), AnyValue(int32_t(0))}, "Time|00:00:01|00:00:00"},
      {DataType::string(),
       {AnyValue(2.0), AnyValue(-0.0), AnyValue(1e20), AnyValue(0.1), AnyValue(false), AnyValue(int64_t(-12)),
        AnyValue::string_owned("x"), AnyValue(std::numeric_limits<double>::infinity())},
       "String|2|-0|100000000000000000000|0.1|false|-12|x|inf"},
      {DataType::null(), {AnyValue::null(), AnyValue::null()}, "Null|null|null"},
      // The Other kind keeps owned values and builds leniently.
      {DataType::list(DataType::int64()), {AnyValue::null()}, "List(Int64)|null"},
      {DataType::binary(), {AnyValue::string("ab"), AnyValue(int32_t(1))}, "Binary|b\"ab\"|null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The string case pushes eight values, well past the 2 given here, so that number must not act
    // as a limit.
    ValueColumnBuffer b = value_buffer_new(c.dtype, 2);
    for (const AnyValue& v : c.values) ASSERT_OK(b.push(v));
    ASSERT_OK_AND_ASSIGN(Series s, b.reset(4));
    EXPECT_EQ(texts(s), c.expected);
    EXPECT_EQ(s.n_chunks(), 1u);
    // After a reset the buffer starts again empty.
    ASSERT_OK_AND_ASSIGN(Series again, std::move(b).finish());
    // finish consumes the buffer, so nothing may be pushed after it. The length of 0 shows that
    // reset kept no rows, and the next check that it kept the type.
    EXPECT_EQ(again.len(), 0u);
    EXPECT_EQ(again.dtype(), c.dtype);
  }
}

TEST(ValueBufferTest, RefusalsLeaveTheBufferUnchanged) {
  // The shared end of the messages, so that a case needs to give just the part that names the
  // value and its type.
  const std::string tail =
      " to the builder; make sure that all rows have the same schema or consider increasing `infer_schema_length`"
      "\n\nit might also be that a value overflows the data-type's capacity";
  struct Case {
    DataType dtype;
    AnyValue value;
    std::string message;
  };
  // The kinds differ in what they take: the string buffer refuses int32 and float32 here, though
  // the test above pushes int64, double and bool into it. Int8 refuses 300 because it lies above
  // 127.
  std::vector<Case> cases = {
      {DataType::int64(), AnyValue::string("abc"), "could not append value: \"abc\" of type: str"},
      {DataType::int8(), AnyValue(int32_t(300)), "could not append value: 300 of type: i32"},
      {DataType::date(), AnyValue(true), "could not append value: true of type: bool"},
      {DataType::datetime(TimeUnit::Milliseconds), AnyValue(av::Date{1}), "value: 1970-01-02 of type: date"},
      {DataType::string(), AnyValue(int32_t(1)), "could not append value: 1 of type: i32"},
      {DataType::string(), AnyValue(1.5f), "of type: f32"},
      {DataType::null(), AnyValue(int32_t(1)), "could not append value: 1 of type: i32"},
      {DataType::boolean(), AnyValue::string("yes"), "of type: str"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ValueColumnBuffer b = value_buffer_new(c.dtype, 1);
    // The null goes in first, so that the length of 1 at the end shows both that the earlier row
    // survived and that the refused value added none.
    ASSERT_OK(b.push(AnyValue::null()));
    EXPECT_ENGINE_ERROR(ComputeError, c.message + tail, b.push(c.value));
    ASSERT_OK_AND_ASSIGN(Series s, std::move(b).finish());
    EXPECT_EQ(s.len(), 1u);
  }
  // UInt8 keeps values and refuses only when the Series is built.
  ValueColumnBuffer u8 = value_buffer_new(DataType::uint8(), 1);
  // The Int64 buffer refuses the text abc at the push; here the push succeeds and the error waits
  // for finish.
  ASSERT_OK(u8.push(AnyValue::string("anything")));
  EXPECT_ENGINE_ERROR(InvalidOperation, "constructing a Series with data type UInt8 from AnyValues is not supported",
                      std::move(u8).finish());
}

TEST(ValueBufferTest, PhysicalBufferTakesNativePayloads) {
  struct Case {
    DataType dtype;
    std::vector<AnyValue> values;
    std::string expected;
  };
  // Becomes the single row of the List case, which prints as [1, 2].
  const Series list = test::make_series<Int64Type>("", {1, 2});
  // Numbers come in the column's own native type, such as int16 for Int16. 1 << 63 is one above
  // the largest int64, so it prints right only if it is kept unsigned.
  std::vector<Case> cases = {
      {DataType::boolean(), {AnyValue(true), AnyValue::null()}, "Boolean|true|null"},
      {DataType::int16(), {AnyValue(int16_t(-4)), AnyValue::null()}, "Int16|-4|null"},
      {DataType::uint64(), {AnyValue(uint64_t(1) << 63)}, "UInt64|9223372036854775808"},
      {DataType::float64(), {AnyValue::null(), AnyValue(0.5)}, "Float64|null|0.5"},
      {DataType::string(), {AnyValue::string_owned("long text over twelve bytes"), AnyValue::null()},
       "String|long text over twelve bytes|null"},
      // Temporal types and the rest keep owned values.
      {DataType::date(), {AnyValue(av::Date{0}), AnyValue::null()}, "Date|1970-01-01|null"},
      {DataType::datetime(TimeUnit::Nanoseconds), {AnyValue(av::Datetime{1, TimeUnit::Nanoseconds, std::nullopt})},
       "Datetime(Nanoseconds, None)|1970-01-01 00:00:00.000000001"},
      {DataType::list(DataType::int64()), {AnyValue(av::List{list.shared_impl()})}, "List(Int64)|[1, 2]"},
      {DataType::null(), {AnyValue::null()}, "Null|null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    PhysicalValueBuffer b = row_value_buffer_new(c.dtype, 1);
    for (const AnyValue& v : c.values) ASSERT_OK(b.push(v));
    ASSERT_OK_AND_ASSIGN(Series s, b.reset(1));
    EXPECT_EQ(texts(s), c.expected);
    ASSERT_OK_AND_ASSIGN(Series empty, std::move(b).finish());
    EXPECT_EQ(empty.len(), 0u);
  }
  // A borrowed text kept by the Other kind is owned: it outlives its source.
  PhysicalValueBuffer other = row_value_buffer_new(DataType::binary(), 1);
  {
    std::string source = "borrowed bytes of a dropped row";
    ASSERT_OK(other.push(AnyValue::string(source)));
    // The same length lets the new bytes overwrite the old ones in place, so a kept view would
    // show them even before the string is destroyed.
    source.assign(source.size(), 'x');
  }
  ASSERT_OK_AND_ASSIGN(Series s, std::move(other).finish());
  EXPECT_EQ(texts(s), "Binary|b\"borrowed\\x20bytes\\x20of\\x20a\\x20dropped\\x20row\"");
  // A value of another variant is refused in every build and leaves the buffer as it was.
  struct Refusal {
    DataType dtype;
    AnyValue value;
  };
  // ValueColumnBuffer takes an int32 into Int64 in the first test; this buffer refuses it, as it
  // refuses a double for Float32, because the variant must be the column's own.
  const Refusal refusals[] = {{DataType::int64(), AnyValue(int32_t(1))},
                              {DataType::float32(), AnyValue(1.0)},
                              {DataType::boolean(), AnyValue(int64_t(1))},
                              {DataType::string(), AnyValue(int64_t(7))}};
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.dtype.debug());
    PhysicalValueBuffer b = row_value_buffer_new(r.dtype, 1);
    // The refused push comes first: that the null after it is accepted shows the buffer still
    // works, and one row with one null shows that nothing of the refused value was kept.
    EXPECT_ENGINE_ERROR(ComputeError, "could not append value", b.push(r.value));
    ASSERT_OK(b.push(AnyValue::null()));
    ASSERT_OK_AND_ASSIGN(Series kept, std::move(b).finish());
    EXPECT_EQ(kept.len(), 1u);
    EXPECT_EQ(kept.null_count(), 1u);
  }
}

TEST(FrameFromRowsTest, RowsPairWithFieldsByPosition) {
  // The order of insertion is the order of the columns, and value i of a row goes to field i;
  // names play no part in the pairing.
  Schema schema;
  schema.insert("a", DataType::int64());
  schema.insert("b", DataType::string());
  // Gives name, colon and the text form of each column. Turning the column into a Series first
  // makes Scalar columns print their rows too.
  auto frame_texts = [](const DataFrame& df) {
    std::vector<std::string> out;
    for (const Column& c : df.columns()) out.push_back(std::string(c.name()) + ":" + texts(c.materialized_series()));
    return out;
  };
  using Rows = std::vector<std::vector<AnyValue>>;
  // Extra values are ignored.
  Rows full = {{AnyValue(int64_t(1)), AnyValue::string("x"), AnyValue(true)}, {AnyValue(int32_t(2)), AnyValue::null()}};
  // The first row has three values for two fields, so its last one is dropped. The int32 in the
  // second row is converted to the field's Int64.
  ASSERT_OK_AND_ASSIGN(DataFrame df, frame_from_rows(full, schema));
  EXPECT_EQ(frame_texts(df), (std::vector<std::string>{"a:Int64|1|2", "b:String|x|null"}));
  // A field no row reaches becomes nulls of its type; one that some rows miss is shorter.
  Rows short_rows = {{AnyValue(int64_t(1))}, {AnyValue(int64_t(2))}};
  ASSERT_OK_AND_ASSIGN(DataFrame nulls, frame_from_rows(short_rows, schema));
  EXPECT_EQ(frame_texts(nulls), (std::vector<std::string>{"a:Int64|1|2", "b:String|null|null"}));
  EXPECT_TRUE(nulls.columns()[1].is_scalar());
  Rows ragged = {{AnyValue(int64_t(1)), AnyValue::string("x")}, {AnyValue(int64_t(2))}};
  // Column a gets two values and b one. The gap is not filled with a null, unlike a field that no
  // row reaches, so the lengths clash.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "", frame_from_rows(ragged, schema));
  // A single row gives Scalar columns; no rows give empty columns of the fields' types.
  ASSERT_OK_AND_ASSIGN(DataFrame one, frame_from_rows(Rows{{AnyValue(int64_t(3)), AnyValue::string("y")}}, schema));
  EXPECT_TRUE(one.columns()[0].is_scalar());
  EXPECT_EQ(frame_texts(one), (std::vector<std::string>{"a:Int64|3", "b:String|y"}));
  ASSERT_OK_AND_ASSIGN(DataFrame none, frame_from_rows(Rows{}, schema));
  EXPECT_EQ(none.height(), 0u);
  EXPECT_EQ(frame_texts(none), (std::vector<std::string>{"a:Int64", "b:String"}));
  // No fields: no columns at the row count's height.
  ASSERT_OK_AND_ASSIGN(DataFrame bare, frame_from_rows(short_rows, Schema{}));
  // With no fields the height cannot come from a column, so it has to be taken from the number of
  // rows.
  EXPECT_EQ(bare.height(), 2u);
  EXPECT_TRUE(bare.columns().empty());
  // Push and finishing errors end the build.
  Rows bad = {{AnyValue::string("abc"), AnyValue::string("x")}};
  EXPECT_ENGINE_ERROR(ComputeError, "could not append value: \"abc\" of type: str", frame_from_rows(bad, schema));
  Schema small;
  small.insert("u", DataType::uint16());
  // UInt16 takes the pushes and fails when its Series is built, like UInt8 above.
  EXPECT_ENGINE_ERROR(InvalidOperation, "data type UInt16 from AnyValues is not supported",
                      frame_from_rows(short_rows, small));
}

}  // namespace
}  // namespace vexil
