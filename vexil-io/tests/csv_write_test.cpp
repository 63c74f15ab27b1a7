/// Tests of the CSV writer: the bytes of every value kind under each quote style and float form,
/// the header line, the row buffers' frame order, and the refusals before any byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-core/series/series.h"
#include "vexil-io/csv/write/batched.h"
#include "vexil-io/csv/write/write_impl.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

// Builds frames from typed values, writes them as CSV into a string and compares the exact bytes
// or the error. Most tests go from `series_of` through `frame_of` to `write_rows`, which calls
// `write_csv_rows`; header, serializer, option and batched writer tests call their functions
// directly. This output collects the text and counts the calls, so a test can check what was
// written and in how many pieces. It reports success on every call, so an expected error has to
// come from the writer.
class StringOutput final : public CsvOutput {
 public:
  Status write_all(std::string_view bytes) override {
    text.append(bytes);
    ++writes;
    return ok();
  }
  std::string text;
  size_t writes = 0;
};

// Builds a series of the wanted type from loose values. Categorical kinds take a detour: the texts
// first become a string series of the same name, which is then cast. The default name serves
// frames of one column; tests with more columns name each one.
Series series_of(const DataType& dtype, const std::vector<AnyValue>& values, std::string_view name = "c") {
  if (dtype.is_categorical_kind()) {
    Series s = series_of(DataType::string(), values, name);
    return series_cast(s, dtype, CastMode::Strict).value();
  }
  // A failed build is recorded as a test failure, and an all-null series of the same length and
  // type stands in so that the caller still gets a value to work with.
  Result<Series> s = series_from_any_values_and_dtype(NameStr(name), values, dtype, true);
  EXPECT_OK(s);
  return s ? *s : series_full_null(NameStr(name), values.size(), dtype);
}

// Lets tests start from raw integers, such as a day count far past the calendar, or add a time
// zone to a datetime. The cast is taken to succeed, so use it only for conversions that must work.
Series cast_to(const Series& s, const DataType& dtype) { return series_cast(s, dtype, CastMode::Strict).value(); }

DataFrame frame_of(std::vector<Series> columns) {
  std::vector<Column> cols(columns.begin(), columns.end());
  return frame_new(std::move(cols)).value();
}

// Returns the whole text, or the writer's error without the text gathered so far. Tests that must
// look at the output after a failure therefore keep their own `StringOutput`. `chunk` is the
// number of rows per buffer, and `threads` sets how many buffers one pass can fill.
Result<std::string> write_rows(const DataFrame& frame, const SerializeOptions& o, size_t chunk = 1024,
                               size_t threads = 1) {
  StringOutput out;
  VEXIL_TRY(write_csv_rows(out, frame, chunk, o, threads));
  return out.text;
}

// Everything but the quote style and the null text stays at its default. The null text is empty
// unless given, which makes a null and an unquoted empty text look alike.
SerializeOptions with_style(CsvQuoteRule style, std::string null = "") {
  SerializeOptions o;
  o.quote_style = style;
  o.null = std::move(null);
  return o;
}

constexpr auto kNecessary = CsvQuoteRule::Necessary;
constexpr auto kAlways = CsvQuoteRule::Always;
constexpr auto kNonNumeric = CsvQuoteRule::NonNumeric;
constexpr auto kNever = CsvQuoteRule::Never;

// One column's rows joined by the line feed, under every quote style (null text NA).
TEST(CsvSerializerTest, EveryKindUnderEveryQuoteStyle) {
  const AnyValue null = AnyValue::null();
  // The value is 2^100 + 7, too wide for 64 bits: a serializer that kept just the low half would
  // write 7.
  const __int128 big = (__int128(1) << 100) + 7;
  struct Case {
    const char* what;
    DataType dtype;
    std::vector<AnyValue> values;
    std::string necessary, always, non_numeric, never;
  };
  // Null is quoted under Always alone, even where NonNumeric quotes the other values of the
  // column. Necessary quotes a text that is empty or holds the separator, a quote, a carriage
  // return or a line feed, and doubles inner quotes, so a"b"c becomes "a""b""c". Never leaves such
  // bytes as they are, without doubling. Day 2932897 is the first of year 10000 and gets a plus
  // sign; the values of -1 check that times before 1970 round down to the earlier day.
  const Case cases[] = {
      {"boolean",
       DataType::boolean(),
       {true, false, null},
       "true\nfalse\nNA\n",
       "\"true\"\n\"false\"\n\"NA\"\n",
       "\"true\"\n\"false\"\nNA\n",
       "true\nfalse\nNA\n"},
      {"int64",
       DataType::int64(),
       {int64_t(-42), std::numeric_limits<int64_t>::min(), null},
       "-42\n-9223372036854775808\nNA\n",
       "\"-42\"\n\"-9223372036854775808\"\n\"NA\"\n",
       "-42\n-9223372036854775808\nNA\n",
       "-42\n-9223372036854775808\nNA\n"},
      {"uint32",
       DataType::uint32(),
       {uint32_t(4294967295u), null},
       "4294967295\nNA\n",
       "\"4294967295\"\n\"NA\"\n",
       "4294967295\nNA\n",
       "4294967295\nNA\n"},
      {"float64", DataType::float64(), {1.5, null}, "1.5\nNA\n", "\"1.5\"\n\"NA\"\n", "1.5\nNA\n", "1.5\nNA\n"},
      {"string",
       DataType::string(),
       {AnyValue::string("a,b"), AnyValue::string("a\"b\"c"), AnyValue::string(""), AnyValue::string("\r"),
        AnyValue::string("x\ny"), AnyValue::string("plain"), null},
       "\"a,b\"\n\"a\"\"b\"\"c\"\n\"\"\n\"\r\"\n\"x\ny\"\nplain\nNA\n",
       "\"a,b\"\n\"a\"\"b\"\"c\"\n\"\"\n\"\r\"\n\"x\ny\"\n\"plain\"\n\"NA\"\n",
       "\"a,b\"\n\"a\"\"b\"\"c\"\n\"\"\n\"\r\"\n\"x\ny\"\n\"plain\"\nNA\n",
       "a,b\na\"b\"c\n\n\r\nx\ny\nplain\nNA\n"},
      {"categorical",
       DataType::categorical(),
       {AnyValue::string("u v"), AnyValue::string("w,x"), null},
       "u v\n\"w,x\"\nNA\n",
       "\"u v\"\n\"w,x\"\n\"NA\"\n",
       "\"u v\"\n\"w,x\"\nNA\n",
       "u v\nw,x\nNA\n"},
      {"date",
       DataType::date(),
       {av::Date{-1}, av::Date{0}, av::Date{2932897}, null},
       "1969-12-31\n1970-01-01\n+10000-01-01\nNA\n",
       "\"1969-12-31\"\n\"1970-01-01\"\n\"+10000-01-01\"\n\"NA\"\n",
       "\"1969-12-31\"\n\"1970-01-01\"\n\"+10000-01-01\"\nNA\n",
       "1969-12-31\n1970-01-01\n+10000-01-01\nNA\n"},
      {"datetime ms",
       DataType::datetime(TimeUnit::Milliseconds),
       {av::Datetime{-1, TimeUnit::Milliseconds, {}}, null},
       "1969-12-31T23:59:59.999\nNA\n",
       "\"1969-12-31T23:59:59.999\"\n\"NA\"\n",
       "\"1969-12-31T23:59:59.999\"\nNA\n",
       "1969-12-31T23:59:59.999\nNA\n"},
      {"null", DataType::null(), {null, null}, "NA\nNA\n", "\"NA\"\n\"NA\"\n", "NA\nNA\n", "NA\nNA\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DataFrame f = frame_of({series_of(c.dtype, c.values)});
    const std::pair<CsvQuoteRule, const std::string*> styles[] = {
        {kNecessary, &c.necessary}, {kAlways, &c.always}, {kNonNumeric, &c.non_numeric}, {kNever, &c.never}};
    for (auto [style, want] : styles) {
      SCOPED_TRACE(int(style));
      ASSERT_OK_AND_ASSIGN(std::string got, write_rows(f, with_style(style, "NA")));
      EXPECT_EQ(got, *want);
    }
  }
  // Int128 values in full (no Series of this engine holds them; the serializer is ready for them).
  const std::vector<std::optional<__int128>> wide{big, -big, std::nullopt};
  // The array goes straight to the serializer, without a series or frame around it.
  const auto array = arrow::PrimitiveArray<__int128>::from_options(wide);
  for (auto [style, want] :
       {std::pair{kNecessary, "1267650600228229401496703205383\n-1267650600228229401496703205383\nNA\n"},
        std::pair{kAlways, "\"1267650600228229401496703205383\"\n\"-1267650600228229401496703205383\"\n\"NA\"\n"}}) {
    const SerializeOptions o = with_style(style, "NA");
    ASSERT_OK_AND_ASSIGN(CsvValueSerializerPtr ser, serializer_for_column(array, o, DataType::int128(), ""));
    std::string got;
    // Each call writes one field and moves on, for a null too. Separators and line ends are left
    // to the caller, so the test adds the line feed itself.
    for (int i = 0; i < 3; ++i) {
      ASSERT_OK(ser->serialize_next(got, o));
      got.push_back('\n');
    }
    EXPECT_EQ(got, want);
    // Asking for a fourth value of three is a panic and not an error status, so callers have to
    // keep count of the rows.
    EXPECT_PANIC("too many items requested from CSV serializer", (void)ser->serialize_next(got, o));
    // A serializer stays tied to the array type it was built for: a chunk of 64-bit integers
    // cannot be bound to one made for 128-bit values.
    EXPECT_PANIC("wrong array type", ser->bind_array(*series_of(DataType::int64(), {int64_t(1)}).chunks()[0]));
  }
  // The empty null text under Always is two quote characters; an empty text under Necessary too.
  const DataFrame n = frame_of({series_of(DataType::int64(), {null})});
  EXPECT_EQ(write_rows(n, with_style(kAlways)).value(), "\"\"\n");
}

// One value with the float options it is written under. An unset `scientific` leaves the choice of
// form to the writer, true asks for an exponent and false for positional digits. `precision`
// counts the digits after the point; unset, it leaves their number to the form. `value` is a
// double for Float32 rows too and is narrowed before writing.
struct FloatCase {
  const char* what;
  DataType dtype;
  double value;
  std::optional<bool> scientific;
  std::optional<size_t> precision;
  const char* text;
};

TEST(CsvSerializerTest, FloatForms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const DataType f64 = DataType::float64(), f32 = DataType::float32();
  const std::optional<bool> a = std::nullopt;
  const std::optional<size_t> none = std::nullopt;
  // The automatic form changes to an exponent between 1e15 and 1e16 for Float64, and between
  // 0.00001 and 0.000001 at the small end. It writes Float32 0.1 as 0.1, while the positional form
  // shows the digits of the value widened to double. Rounding works on the stored value: 1.005
  // lies just below its decimal text and gives 1.00, while 0.125 and 2.5 are exact ties and go to
  // the even digit, 0.12 and 2.
  const FloatCase cases[] = {
      {"1e15 automatic", f64, 1e15, a, none, "1000000000000000.0"},
      {"1e16 automatic", f64, 1e16, a, none, "1e16"},
      {"0.1 automatic", f64, 0.1, a, none, "0.1"},
      {"123456.789 automatic", f64, 123456.789, a, none, "123456.789"},
      {"0.00001 automatic", f64, 0.00001, a, none, "0.00001"},
      {"0.000001 automatic", f64, 0.000001, a, none, "1e-6"},
      {"zero automatic", f64, 0.0, a, none, "0.0"},
      {"-0.0 automatic", f64, -0.0, a, none, "-0.0"},
      {"Float32 0.1 automatic", f32, double(0.1f), a, none, "0.1"},
      {"Float32 1e13 automatic", f32, 1e13, a, none, "1e13"},
      {"Float32 0.1 positional", f32, double(0.1f), false, none, "0.10000000149011612"},
      {"1.0 positional", f64, 1.0, false, none, "1"},
      {"1e20 positional", f64, 1e20, false, none, "100000000000000000000"},
      {"-0.0 positional", f64, -0.0, false, none, "-0"},
      {"1.0 exponent", f64, 1.0, true, none, "1e0"},
      {"1234.5 exponent", f64, 1234.5, true, none, "1.2345e3"},
      {"0.00012 exponent", f64, 0.00012, true, none, "1.2e-4"},
      {"1.005 precision 2", f64, 1.005, a, 2, "1.00"},
      {"0.125 precision 2 (tie to even)", f64, 0.125, false, 2, "0.12"},
      {"2.5 precision 0", f64, 2.5, a, 0, "2"},
      {"-0.0 precision 2", f64, -0.0, a, 2, "-0.00"},
      {"1234.5 exponent precision 2", f64, 1234.5, true, 2, "1.23e3"},
      {"Float32 0.1 precision 10", f32, double(0.1f), a, 10, "0.1000000015"},
      {"1e-7 exponent precision 1", f64, 1.5e-7, true, 1, "1.5e-7"},
  };
  auto text_of = [](const DataType& dtype, double v, std::optional<bool> sci, std::optional<size_t> p) {
    SerializeOptions o;
    o.float_scientific = sci;
    o.float_precision = p;
    // The value has to carry the same width as the column, so a Float32 case is narrowed here.
    const AnyValue value = dtype.tag() == DTag::Float32 ? AnyValue(float(v)) : AnyValue(v);
    std::string got = write_rows(frame_of({series_of(dtype, {value})}), o).value();
    // Drops the line end, which is a single byte under the default options.
    got.pop_back();
    return got;
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text_of(c.dtype, c.value, c.scientific, c.precision), c.text);
  }
  // Every form writes the same texts for the values without digits.
  const std::pair<std::optional<bool>, std::optional<size_t>> forms[] = {
      {a, none}, {true, none}, {false, none}, {a, 3}, {true, 3}};
  // Neither a forced exponent nor a precision may add digits or an exponent to these texts.
  for (auto [sci, p] : forms) {
    for (const DataType& d : {f64, f32}) {
      EXPECT_EQ(text_of(d, nan, sci, p), "NaN");
      EXPECT_EQ(text_of(d, inf, sci, p), "inf");
      EXPECT_EQ(text_of(d, -inf, sci, p), "-inf");
    }
  }
  // A precision beyond any form is refused when the serializer is built.
  SerializeOptions o;
  o.float_precision = 65536;
  EXPECT_ENGINE_ERROR(ComputeError, "float_precision 65536 is above the largest supported 65535",
                      write_rows(frame_of({series_of(f64, {1.0})}), o));
  o.float_precision = 65535;
  ASSERT_OK_AND_ASSIGN(std::string wide, write_rows(frame_of({series_of(f64, {1.0})}), o));
  // The text is "1." with 65535 zeros and a line feed, so the largest accepted precision is
  // written in full and not cut short.
  EXPECT_EQ(wide.size(), 2 + 65535 + 1u);
}

TEST(CsvSerializerTest, DatesAndDatetimes) {
  SerializeOptions o;
  o.date_format = "%d/%m/%Y";
  EXPECT_EQ(write_rows(frame_of({series_of(DataType::date(), {av::Date{0}})}), o).value(), "01/01/1970\n");
  // Each unit has its own default pattern; a zone changes nothing (UTC wall-clock, no offset).
  const int64_t ns = 1709622489012345678;  // 2024-03-05T07:08:09.012345678
  struct Case {
    DataType dtype;
    int64_t value;
    const char* text;
  };
  // Dividing the positive nanosecond count drops the finer digits, so .012345678 becomes .012 in
  // milliseconds and .012345 in microseconds. The Berlin row keeps the hour 07, although the local
  // clock there showed 08.
  const Case cases[] = {
      {DataType::datetime(TimeUnit::Milliseconds), ns / 1000000, "2024-03-05T07:08:09.012"},
      {DataType::datetime(TimeUnit::Microseconds), ns / 1000, "2024-03-05T07:08:09.012345"},
      {DataType::datetime(TimeUnit::Nanoseconds), ns, "2024-03-05T07:08:09.012345678"},
      {DataType::datetime(TimeUnit::Milliseconds, NameStr("Europe/Berlin")), ns / 1000000, "2024-03-05T07:08:09.012"},
      {DataType::datetime(TimeUnit::Microseconds, NameStr("UTC")), -1, "1969-12-31T23:59:59.999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dtype.display());
    const AnyValue v = av::Datetime{c.value, c.dtype.time_unit(), std::nullopt};
    // The series is built without a zone and gets it by a cast, which keeps the stored instant.
    const Series s = cast_to(series_of(DataType::datetime(c.dtype.time_unit()), {v}), c.dtype);
    EXPECT_EQ(write_rows(frame_of({s}), SerializeOptions{}).value(), std::string(c.text) + "\n");
  }
  // Starts from fresh options so that the date pattern set above does not carry over.
  o = SerializeOptions{};
  o.datetime_format = "%Y%m%d %H%M";
  EXPECT_EQ(write_rows(frame_of({series_of(DataType::datetime(TimeUnit::Nanoseconds),
                                           {av::Datetime{ns, TimeUnit::Nanoseconds, {}}})}),
                       o)
                .value(),
            "20240305 0708\n");
}

// The refusals, each before any byte reaches the output.
TEST(CsvWriterTest, RefusalsWriteNothing) {
  const DataFrame ok_frame = frame_of({series_of(DataType::int64(), {int64_t(1)}, "a")});
  // Runs one write into an output of its own, checks that nothing arrived there and hands the
  // status back, so that each caller can compare the error text.
  auto refused = [&](const DataFrame& f, const SerializeOptions& o) {
    StringOutput out;
    Status st = write_csv_rows(out, f, 1, o, 1);
    EXPECT_TRUE(out.text.empty());
    return st;
  };
  std::vector<Series> ten;
  // Nine columns that could be written come before the nested one, so the refusal has to come from
  // a check of the whole frame and not from the first column alone.
  for (int i = 0; i < 9; ++i) ten.push_back(series_of(DataType::int64(), {int64_t(i)}, "c" + std::to_string(i)));
  const Series inner = series_of(DataType::int64(), {int64_t(1)});
  ten.push_back(series_of(DataType::list(DataType::int64()), {av::List{inner.shared_impl()}}, "l"));
  EXPECT_ENGINE_ERROR(ComputeError, "CSV format does not support nested data", refused(frame_of(ten), {}));
  SerializeOptions q;
  // A lone byte above 0x7F is not valid UTF-8, and as a quote character it would spoil the
  // encoding of the output.
  q.quote_char = char(0xE9);
  EXPECT_ENGINE_ERROR(ComputeError, "quote char results in invalid utf-8", refused(ok_frame, q));
  struct TypeCase {
    DataType dtype;
    const char* display;
  };
  const TypeCase types[] = {{DataType::time(), "time"},
                            {DataType::duration(TimeUnit::Milliseconds), "duration[ms]"},
                            {DataType::binary(), "binary"}};
  for (const TypeCase& c : types) {
    SCOPED_TRACE(c.display);
    // The only value is null, which shows that the column's type decides and not its contents. The
    // column also stands second, behind one that can be written.
    const Series s = series_full_null(NameStr("t"), 1, c.dtype);
    EXPECT_ENGINE_ERROR(
        ComputeError,
        fmt::format("datatype {} cannot be written to CSV\n\nConsider using JSON or a binary format.", c.display),
        refused(frame_of({series_of(DataType::int64(), {int64_t(1)}, "a"), s}), {}));
  }
  SerializeOptions h;
  // A date has no hour, so this pattern cannot be filled for any value.
  h.date_format = "%H";
  EXPECT_ENGINE_ERROR(ComputeError, "cannot format date with format '%H'",
                      refused(frame_of({series_of(DataType::date(), {av::Date{0}})}), h));
  SerializeOptions z;
  // The column has no zone, so there is no offset for %z to write.
  z.datetime_format = "%FT%T%z";
  EXPECT_ENGINE_ERROR(ComputeError, "cannot format datetime with format '%FT%T%z'",
                      refused(frame_of({series_of(DataType::datetime(TimeUnit::Milliseconds),
                                                  {av::Datetime{0, TimeUnit::Milliseconds, {}}})}),
                              z));
}

// Values past the calendar fail the write instead of leaving an empty field.
TEST(CsvWriterTest, OutOfRangeTemporalValuesFail) {
  // The largest 32-bit day count lies millions of years ahead. It is checked with the default form
  // and then with a pattern, since both must report it.
  const DataFrame d = frame_of(
      {cast_to(series_of(DataType::int32(), {int32_t(std::numeric_limits<int32_t>::max())}), DataType::date())});
  EXPECT_ENGINE_ERROR(ComputeError, "out-of-range date", write_rows(d, {}));
  SerializeOptions o;
  o.date_format = "%Y";
  EXPECT_ENGINE_ERROR(ComputeError, "out-of-range date", write_rows(d, o));
  // The same check for datetimes, with the largest 64-bit count of milliseconds; the message
  // differs from the one for dates.
  const DataFrame t = frame_of({cast_to(series_of(DataType::int64(), {std::numeric_limits<int64_t>::max()}),
                                        DataType::datetime(TimeUnit::Milliseconds))});
  EXPECT_ENGINE_ERROR(ComputeError, "invalid or out-of-range datetime", write_rows(t, {}));
}

TEST(CsvWriterTest, RowsInFrameOrderFromSeveralBuffers) {
  std::vector<AnyValue> values;
  std::string want;
  for (int64_t i = 0; i < 5000; ++i) {
    values.emplace_back(i);
    want += std::to_string(i) + "\n";
  }
  // Three chunks whose bounds fall inside the slices.
  Series s = series_of(DataType::int64(), std::vector<AnyValue>(values.begin(), values.begin() + 1500));
  ASSERT_OK(series_append(
      s, series_of(DataType::int64(), std::vector<AnyValue>(values.begin() + 1500, values.begin() + 3000))));
  ASSERT_OK(series_append(s, series_of(DataType::int64(), std::vector<AnyValue>(values.begin() + 3000, values.end()))));
  // If appending merged the chunks, the rest of the test would pass without crossing a chunk
  // bound.
  ASSERT_EQ(s.n_chunks(), 3u);
  const DataFrame f = frame_of({s});
  for (size_t threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    // A fresh output for each thread count, so that text and write count start from zero. The 5000
    // rows make four buffers of 1024 and a last one of 904.
    StringOutput out;
    ASSERT_OK(write_csv_rows(out, f, 1024, {}, threads));
    EXPECT_EQ(out.text, want);
    // One write per filled buffer: five passes of one, or 4 buffers (rows 0 to 4095) and then 1.
    EXPECT_EQ(out.writes, 5u);
  }
  // Two columns, a separator and CR LF.
  SerializeOptions o;
  o.separator = ';';
  o.line_terminator = "\r\n";
  const DataFrame two = frame_of({series_of(DataType::int64(), {int64_t(1), int64_t(2)}, "a"),
                                  series_of(DataType::string(), {AnyValue::string("x"), AnyValue::string("y")}, "b")});
  EXPECT_EQ(write_rows(two, o).value(), "1;x\r\n2;y\r\n");
  // Height 0 and no columns write nothing.
  EXPECT_EQ(write_rows(frame_of({series_of(DataType::int64(), {})}), {}).value(), "");
  EXPECT_EQ(write_rows(DataFrame(), {}).value(), "");
}

// Several failing slices of one pass: the lowest buffer's error (whatever its column), and nothing
// of that pass written.
TEST(CsvWriterTest, LowestFailingBufferIsReported) {
  // At 10 rows per buffer and 4 threads, the 40 rows fill four buffers in a single pass. Row 25
  // falls into slice 2 and row 12 into slice 1, so the datetime error must win although the bad
  // date stands in the earlier column.
  std::vector<AnyValue> days(40, AnyValue(int32_t(0)));
  std::vector<AnyValue> counts(40, AnyValue(int64_t(0)));
  days[25] = AnyValue(std::numeric_limits<int32_t>::max());    // slice 2, first column
  counts[12] = AnyValue(std::numeric_limits<int64_t>::max());  // slice 1, second column
  const DataFrame d =
      frame_of({cast_to(series_of(DataType::int32(), days, "d"), DataType::date()),
                cast_to(series_of(DataType::int64(), counts, "t"), DataType::datetime(TimeUnit::Milliseconds))});
  // Which slice fails first depends on thread timing, so the write is repeated to show that the
  // reported error does not.
  for (int round = 0; round < 20; ++round) {
    StringOutput out;
    EXPECT_ENGINE_ERROR(ComputeError, "invalid or out-of-range datetime", write_csv_rows(out, d, 10, {}, 4));
    EXPECT_EQ(out.text, "");
  }
}

TEST(CsvHeaderTest, NamesQuotedAsTexts) {
  struct Case {
    std::vector<std::string_view> names;
    CsvQuoteRule style;
    const char* line;
  };
  // Names follow the rules for text values, so NonNumeric quotes each of them. An empty name is
  // written as two quotes except under Never, where nothing stands before the separator. Without
  // names the line is just its line end.
  const Case cases[] = {
      {{}, kNecessary, "\n"},
      {{"a"}, kNecessary, "a\n"},
      {{"a", "b"}, kNecessary, "a,b\n"},
      {{"a,b", "c"}, kNecessary, "\"a,b\",c\n"},
      {{"a,b", "c"}, kNever, "a,b,c\n"},
      {{"a\"b"}, kNecessary, "\"a\"\"b\"\n"},
      {{"", "x"}, kNecessary, "\"\",x\n"},
      {{"", "x"}, kAlways, "\"\",\"x\"\n"},
      {{"", "x"}, kNonNumeric, "\"\",\"x\"\n"},
      {{"", "x"}, kNever, ",x\n"},
      {{"\r"}, kNecessary, "\"\r\"\n"},
      {{"a\"b"}, kNever, "a\"b\n"},
      {{"a\"b"}, kAlways, "\"a\"\"b\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StringOutput out;
    ASSERT_OK(write_csv_header(out, c.names, with_style(c.style)));
    EXPECT_EQ(out.text, c.line);
    EXPECT_EQ(out.writes, 1u);
  }
  // After the last name the null text stands in (quoted under Always only); a rebind restarts.
  const std::string_view names[] = {"n"};
  for (auto [style, want] : {std::pair{kNecessary, "nNA"}, std::pair{kAlways, "\"n\"\"NA\""},
                             std::pair{kNonNumeric, "\"n\"NA"}, std::pair{kNever, "nNA"}}) {
    const SerializeOptions o = with_style(style, "NA");
    CsvValueSerializerPtr s = csv_name_serializer_new(o, names);
    std::string got;
    ASSERT_OK(s->serialize_next(got, o));
    // The second call is already past the only name. It adds no separator, since the serializer
    // writes fields alone.
    ASSERT_OK(s->serialize_next(got, o));
    EXPECT_EQ(got, want);
    // The bound array serves only as a signal to start again: its type and value do not matter,
    // unlike for a column serializer.
    s->bind_array(*series_of(DataType::int64(), {int64_t(1)}).chunks()[0]);
    got.clear();
    ASSERT_OK(s->serialize_next(got, o));
    EXPECT_EQ(got, style == kNecessary || style == kNever ? "n" : "\"n\"");
  }
}

TEST(CsvWriterOptionsTest, DefaultsAndDatetimeFormats) {
  SerializeOptions a = serialize_options_default();
  SerializeOptions b = serialize_options_default();
  // These tests ask whether an option is set, not what it holds, so a `float_scientific` set to
  // false would fail here as well.
  EXPECT_FALSE(a.date_format || a.time_format || a.datetime_format || a.float_scientific || a.float_precision);
  EXPECT_EQ(a.separator, ',');
  EXPECT_EQ(a.quote_char, '"');
  EXPECT_EQ(a.null.size(), 0u);
  EXPECT_EQ(a.line_terminator, "\n");
  EXPECT_EQ(a.quote_style, kNecessary);
  // Changing one set of options must leave the other alone, as each call returns a value of its
  // own.
  a.line_terminator = "\r\n";
  EXPECT_EQ(b.line_terminator, "\n");

  // The columns are empty, so the formats can come from the column types alone.
  const DataFrame f = frame_of(
      {series_of(DataType::int64(), {}, "i"), series_of(DataType::datetime(TimeUnit::Milliseconds), {}, "ms"),
       series_of(DataType::string(), {}, "s"), series_of(DataType::datetime(TimeUnit::Nanoseconds), {}, "ns")});
  // One entry per column, in column order, and empty where the column is no datetime. The number
  // of fraction digits follows the unit: three for milliseconds, nine for nanoseconds.
  EXPECT_EQ(csv_datetime_formats(f, b), (std::vector<std::string_view>{"", "%FT%H:%M:%S.%3f", "", "%FT%H:%M:%S.%9f"}));
  // A pattern set by the user replaces the default of each unit.
  b.datetime_format = "%s";
  EXPECT_EQ(csv_datetime_formats(f, b), (std::vector<std::string_view>{"", "%s", "", "%s"}));
  // One serializer per column, each over its column's chunk.
  const DataFrame g = frame_of({series_of(DataType::int64(), {int64_t(1)}, "i"),
                                series_of(DataType::string(), {AnyValue::string("s")}, "s"),
                                series_of(DataType::boolean(), {true}, "b")});
  // The formats are views and own no text, so what they point at has to stay alive while they are
  // in use.
  const std::vector<std::string_view> formats = csv_datetime_formats(g, a);
  ASSERT_OK_AND_ASSIGN(auto serializers, csv_serializers_for_frame(g, a, formats));
  EXPECT_EQ(serializers.size(), 3u);
}

// The batched writer: mark and header once, before the first rows or at `complete`.
TEST(BatchedCsvWriterTest, PreambleOnce) {
  CsvWriterOptions o;
  o.include_bom = true;
  const DataFrame f = frame_of({series_of(DataType::int64(), {int64_t(1)}, "a b")});
  {
    StringOutput out;
    // The names given here differ from the frame's column on purpose: once a frame is written, the
    // header comes from the frame. The second frame then adds just its row, and `complete` adds
    // nothing.
    BatchedCsvWriter w(out, o, {"x", "y"}, 1);
    ASSERT_OK(w.write_frame(f));
    ASSERT_OK(w.write_frame(f));
    ASSERT_OK(w.complete());
    // The literal is split after the mark because the letter a is a hex digit and would otherwise
    // be read as part of the last escape.
    EXPECT_EQ(out.text,
              "\xEF\xBB\xBF"
              "a b\n1\n1\n");
  }
  {
    StringOutput out;
    BatchedCsvWriter w(out, o, {"x", "y,z"}, 1);
    // With no frame written, `complete` has to supply the mark and the header itself. It takes the
    // names given at construction and quotes the one that holds the separator.
    ASSERT_OK(w.complete());
    EXPECT_EQ(out.text,
              "\xEF\xBB\xBF"
              "x,\"y,z\"\n");
  }
  o.include_bom = false;
  o.include_header = false;
  StringOutput out;
  BatchedCsvWriter w(out, o, {"x"}, 1);
  // With mark and header both turned off, finishing without a frame leaves the output empty.
  ASSERT_OK(w.complete());
  EXPECT_EQ(out.text, "");
}

}  // namespace
}  // namespace vexil::io
