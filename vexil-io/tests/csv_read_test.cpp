/// Tests of the CSV reader: typed field buffers, schema inference, setup and the chunked read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-io/csv/read/batched.h"
#include "vexil-io/csv/read/buffer.h"
#include "vexil-io/csv/read/infer.h"
#include "vexil-io/csv/read/read_impl.h"
#include "vexil-io/csv/read/row_count.h"
#include "vexil-io/utils/scan_source.h"
#include "vexil-io/utils/scan_windows.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/interrupt.h"

namespace vexil::io {
namespace {

using namespace std::string_literals;

std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Renders row i of a column as text ("null" for nulls) for compact expectations.
std::string cell(const CsvColumnData& c, size_t i) {
  const arrow::Array& a = *c.array;
  if (!a.is_valid(i)) return "null";
  switch (c.dtype.tag()) {
    case DTag::Boolean:
      return static_cast<const arrow::BooleanArray&>(a).value(i) ? "true" : "false";
    case DTag::Int32: return std::to_string(static_cast<const arrow::PrimitiveArray<int32_t>&>(a).value(i));
    case DTag::Int64: return std::to_string(static_cast<const arrow::PrimitiveArray<int64_t>&>(a).value(i));
    case DTag::UInt32: return std::to_string(static_cast<const arrow::PrimitiveArray<uint32_t>&>(a).value(i));
    case DTag::UInt64: return std::to_string(static_cast<const arrow::PrimitiveArray<uint64_t>&>(a).value(i));
    case DTag::Float32: return fmt::format("{}", static_cast<const arrow::PrimitiveArray<float>&>(a).value(i));
    case DTag::Float64: return fmt::format("{}", static_cast<const arrow::PrimitiveArray<double>&>(a).value(i));
    case DTag::String: return std::string(static_cast<const arrow::Utf8ViewArray&>(a).value(i));
    case DTag::Date: return std::to_string(static_cast<const arrow::PrimitiveArray<int32_t>&>(a).value(i));
    case DTag::Datetime:
    case DTag::Time: return std::to_string(static_cast<const arrow::PrimitiveArray<int64_t>&>(a).value(i));
    default: return "?";
  }
}

std::vector<std::string> column_texts(const CsvReadChunks& r, size_t col) {
  std::vector<std::string> out;
  for (const auto& c : r.chunks) {
    for (size_t i = 0; i < c.height; ++i) out.push_back(cell(c.columns[col], i));
  }
  return out;
}

// Pushes one field into a fresh buffer of `dtype` and returns its text, or "error: <message>".
std::string push_one(const DataType& dtype, std::string_view field, bool ignore_errors = false,
                     bool decimal_comma = false, CsvTextEncoding enc = CsvTextEncoding::Utf8) {
  auto b = CsvFieldBuffer::make(NameStr("c"), dtype, 4, '"', enc, decimal_comma);
  if (!b) return "error: " + std::string(b.error().message());
  CsvField f{reinterpret_cast<const uint8_t*>(field.data()), field.size(),
             !field.empty() && field[0] == '"'};
  CsvPushFlags flags{ignore_errors, true, false};
  Status st = b->push(f, flags);
  if (!st) return "error: " + std::string(st.error().message());
  CsvColumnData c = std::move(*b).finish();
  EXPECT_EQ(c.array->len(), 1u);
  return cell(c, 0);
}

TEST(CsvFieldBufferTest, ValueSpellings) {
  struct Case {
    DataType dtype;
    std::string field;
    std::string want;
  };
  const Case cases[] = {
      {DataType::boolean(), "TRUE", "true"},
      {DataType::boolean(), "False", "false"},
      {DataType::boolean(), "\"true\"", "true"},
      {DataType::boolean(), "\"\"", "null"},
      {DataType::boolean(), " true", "error: error while parsing value  true as boolean"},
      {DataType::boolean(), "yes", "error: error while parsing value yes as boolean"},
      {DataType::int32(), "+7", "7"},
      {DataType::int32(), "-0", "0"},
      {DataType::int32(), std::string(20, '0') + "42", "42"},
      {DataType::int32(), "2147483647", "2147483647"},
      {DataType::int32(), "-2147483648", "-2147483648"},
      {DataType::int32(), "2147483648", "error: remaining bytes non-empty"},
      {DataType::int32(), "1.0", "error: remaining bytes non-empty"},
      {DataType::int32(), "  12", "12"},
      {DataType::int32(), "12 ", "error: remaining bytes non-empty"},
      {DataType::int32(), "  \t", "null"},
      {DataType::int32(), "\"", "error: remaining bytes non-empty"},
      {DataType::int64(), "-9223372036854775808", "-9223372036854775808"},
      {DataType::int64(), "9223372036854775808", "error: remaining bytes non-empty"},
      {DataType::int64(), "12345678901234567", "12345678901234567"},
      {DataType::int64(), "1234567x", "error: remaining bytes non-empty"},
      {DataType::uint32(), "-1", "error: remaining bytes non-empty"},
      {DataType::uint32(), "+1", "1"},
      {DataType::uint64(), "18446744073709551615", "18446744073709551615"},
      {DataType::uint64(), "18446744073709551616", "error: remaining bytes non-empty"},
      {DataType::float64(), "1e5", "100000"},
      {DataType::float64(), ".5", "0.5"},
      {DataType::float64(), "5.", "5"},
      {DataType::float64(), "NaN", "nan"},
      {DataType::float64(), "-Infinity", "-inf"},
      {DataType::float64(), "+inf", "inf"},
      {DataType::float64(), "1e400", "inf"},
      {DataType::float64(), "1e", "error: remaining bytes non-empty"},
      {DataType::float64(), "e5", "error: remaining bytes non-empty"},
      {DataType::float64(), "1,5", "error: remaining bytes non-empty"},
      {DataType::float64(), "+-5", "error: remaining bytes non-empty"},
      {DataType::float64(), "nan(1)", "error: remaining bytes non-empty"},
      {DataType::float64(), "0x10", "error: remaining bytes non-empty"},
      {DataType::float32(), "0.1", "0.1"},
      {DataType::string(), "\"a\"\"b\"\"\"", "a\"b\""},
      {DataType::string(), "\"\"", ""},
      {DataType::string(), "\"ab", "error: invalid csv file\n\nField `\"ab` is not properly escaped."},
      {DataType::string(), "\"", "error: invalid csv file\n\nField `\"` is not properly escaped."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dtype.display() + " " + c.field);
    EXPECT_EQ(push_one(c.dtype, c.field), c.want);
  }
  EXPECT_EQ(push_one(DataType::boolean(), "yes", true), "null");
  EXPECT_EQ(push_one(DataType::int32(), "x", true), "null");
  EXPECT_EQ(push_one(DataType::float64(), "1,5", false, true), "1.5");
  EXPECT_EQ(push_one(DataType::float64(), "1.234,5", false, true), "error: remaining bytes non-empty");
  EXPECT_EQ(push_one(DataType::string(), "a\xFF", false, false, CsvTextEncoding::LossyUtf8),
            "a\xEF\xBF\xBD");
  EXPECT_EQ(push_one(DataType::string(), "a\xFF", true), "null");
  // A badly quoted String field fails even when errors are ignored.
  EXPECT_NE(push_one(DataType::string(), "\"ab", true).find("not properly escaped"), std::string::npos);
}

// Date and Datetime fields: the pattern is inferred from the first field that converts and then
// fixed; a text naming no calendar day is never a wrong date.
TEST(CsvFieldBufferTest, DateAndDatetimeFields) {
  const DataType ms = DataType::datetime(TimeUnit::Milliseconds);
  const DataType us_utc = DataType::datetime(TimeUnit::Microseconds, NameStr("UTC"));
  struct Case {
    DataType dtype;
    std::string field;
    bool ignore_errors;
    std::string want;
  };
  const Case cases[] = {
      {DataType::date(), "2024-01-15", false, "19737"},
      {DataType::date(), "\"1969-12-31\"", false, "-1"},
      {DataType::date(), "15.01.2024", false, "19737"},
      {DataType::date(), "", false, "null"},
      {DataType::date(), "\"\"", false, "null"},
      {DataType::date(), "2023-02-29", false,
       "error: could not find a 'date/datetime' pattern for '2023-02-29'"},
      {DataType::date(), "2024-13-01", true, "null"},
      {DataType::date(), "2024-01-15 10:00", false, "error: could not convert pattern"},
      {DataType::date(), "2024-01-15 10:00", true, "null"},
      {DataType::date(), "x\xFF", false, "error: invalid utf-8 sequence"},
      {ms, "2024-01-15T12:30:45", false, "1705321845000"},
      {ms, "2024-01-15", false, "1705276800000"},
      {ms, "2024-01-15 12:30:45.123456789", false, "1705321845123"},
      {ms, "1969-12-31 23:59:59.999", false, "-1"},
      {us_utc, "2024-01-15T12:30:45+01:00", false, "1705318245000000"},
      {ms, "2023-02-29 10:00", true, "null"},
      // A time of day is no datetime, and a datetime no time of day.
      {ms, "10:15:00", false, "error: could not parse '10:15:00' with pattern 'Time'"},
      {DataType::time(), "10:15:00", false, "36900000000000"},
      {DataType::time(), "\"23:59:59.999999999\"", false, "86399999999999"},
      {DataType::time(), "00:00:00.250", false, "250000000"},
      {DataType::time(), "24:00:00", false, "error: could not find a 'date/datetime' pattern for '24:00:00'"},
      {DataType::time(), "2024-01-15", false, "error: could not convert pattern"},
      {DataType::time(), "10:15", true, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(push_one(c.dtype, c.field, c.ignore_errors), c.want);
  }

  // Once a field converted, the pattern stays: a text of another shape or no calendar day is an
  // error (or a null), and the error appends nothing.
  auto b = CsvFieldBuffer::make(NameStr("d"), DataType::date(), 4, '"', CsvTextEncoding::Utf8, false);
  ASSERT_TRUE(b.has_value());
  auto push = [&](std::string_view text, bool ignore) {
    CsvField f{reinterpret_cast<const uint8_t*>(text.data()), text.size(), false};
    return b->push(f, CsvPushFlags{ignore, true, false});
  };
  ASSERT_OK(push("2020-01-01", false));
  ASSERT_OK(push("2020/01/02", false));
  EXPECT_ENGINE_ERROR(ComputeError, "could not parse '2023-02-29' with pattern 'DateYMD'",
                      push("2023-02-29", false));
  EXPECT_ENGINE_ERROR(ComputeError, "could not parse '01-02-2020' with pattern 'DateYMD'",
                      push("01-02-2020", false));
  ASSERT_OK(push("2024-13-01", true));
  ASSERT_OK(push("1900-03-01", false));
  CsvColumnData col = std::move(*b).finish();
  std::vector<std::string> got;
  for (size_t i = 0; i < col.array->len(); ++i) got.push_back(cell(col, i));
  EXPECT_EQ(got, (std::vector<std::string>{"18262", "18263", "null", "-25508"}));
}

TEST(CsvFieldBufferTest, NullsAcrossManyRowsAndStrings) {
  auto b = CsvFieldBuffer::make(NameStr("s"), DataType::string(), 2, '"', CsvTextEncoding::Utf8, false);
  ASSERT_TRUE(b.has_value());
  CsvPushFlags flags{false, true, false};
  std::vector<std::string> want;
  for (int i = 0; i < 300; ++i) {
    if (i % 7 == 3) {
      b->push_null(false);
      want.push_back("null");
    } else {
      std::string v = i % 2 ? "a long value beyond twelve bytes " + std::to_string(i) : std::to_string(i);
      ASSERT_OK(b->push(CsvField{reinterpret_cast<const uint8_t*>(v.data()), v.size(), false}, flags));
      want.push_back(v);
    }
  }
  CsvColumnData c = std::move(*b).finish();
  ASSERT_EQ(c.array->len(), 300u);
  EXPECT_EQ(c.array->null_count(), 43u);
  for (size_t i = 0; i < 300; ++i) ASSERT_EQ(cell(c, i), want[i]) << i;
}

// Text pushes of every length from 0 to 80 bytes, quoted or not, with runs of inner quotes: the
// inline fast paths must give exactly what the full parser gives (forced by the UTF-8 check flag).
TEST(CsvFieldBufferTest, TextFastPathsMatchTheFullParser) {
  std::mt19937 rng(3);
  CsvPushFlags fast{false, true, false};
  CsvPushFlags full{false, true, true};
  for (int iter = 0; iter < 600; ++iter) {
    const size_t n = static_cast<size_t>(iter % 81);
    std::string v;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t r = rng() % 10;
      v += r == 0 ? '"' : r == 1 ? ',' : static_cast<char>('a' + rng() % 26);
    }
    const bool quoted = iter % 3 != 0;
    std::string field = quoted ? "\"" + v + "\"" : v;
    if (!quoted) std::erase(field, '"');
    SCOPED_TRACE(field);
    std::vector<std::string> got;
    for (const CsvPushFlags* flags : {&fast, &full}) {
      auto b = CsvFieldBuffer::make(NameStr("s"), DataType::string(), 1, '"', CsvTextEncoding::Utf8,
                                    false);
      ASSERT_TRUE(b.has_value());
      CsvField f{reinterpret_cast<const uint8_t*>(field.data()), field.size(), quoted};
      ASSERT_OK(b->push(f, *flags));
      CsvColumnData c = std::move(*b).finish();
      got.push_back(cell(c, 0));
    }
    EXPECT_EQ(got[0], got[1]);
    if (quoted) {
      // Reference unescape: a run of k quotes leaves k / 2.
      std::string want;
      for (size_t i = 0; i < v.size();) {
        if (v[i] != '"') {
          want += v[i++];
          continue;
        }
        size_t j = i;
        while (j < v.size() && v[j] == '"') ++j;
        want.append((j - i) / 2, '"');
        i = j;
      }
      EXPECT_EQ(got[0], want);
    } else if (!field.empty()) {
      EXPECT_EQ(got[0], field);
    }
  }
}

Result<CsvInferredSchema> infer(std::string_view text, CsvParseOptions parse = {},
                                CsvInferOptions o = {}) {
  std::optional<uint64_t> n_threads;
  return infer_csv_file_schema(as_bytes(text), parse, o, n_threads);
}

std::string schema_text(const Schema& s) {
  std::string out;
  for (const auto& [name, dtype] : s) out += std::string(name.view()) + ":" + dtype.display() + " ";
  return out;
}

TEST(CsvInferTest, NamesAndTypes) {
  struct Case {
    std::string text;
    bool has_header;
    std::string want;
  };
  const Case cases[] = {
      {"a,b,a,a\n1,2,3,4\n", true, "a:i64 b:i64 a_duplicated_0:i64 a_duplicated_1:i64 "},
      {"a,,b,\n", true, "a:str :str b:str _duplicated_0:str "},
      // A generated name the header already holds is skipped, so the names stay unique.
      {"a,a,a_duplicated_0\n1,2,3\n", true, "a:i64 a_duplicated_1:i64 a_duplicated_0:i64 "},
      {"a_duplicated_0,a,a,a\n1,2,3,4\n", true,
       "a_duplicated_0:i64 a:i64 a_duplicated_1:i64 a_duplicated_2:i64 "},
      {"\"a\"\"b\"\n1\n", true, "a\"\"b:i64 "},
      {"1,2,3\n", false, "column_1:i64 column_2:i64 column_3:i64 "},
      {"a,b,c,d\n1,1,1,\n2.5,true,,\n", true, "a:f64 b:str c:i64 d:str "},
      {"a,b,c,d,e,f,g,h,i\n+5,-5,+5.0,5.,.5,1e3,inf,NaN,Inf\n", true,
       "a:str b:i64 c:f64 d:f64 e:f64 f:f64 g:f64 h:f64 i:str "},
      {"a,b\nnan,TRUE\n", true, "a:str b:bool "},
      {"a,b", true, "a:str b:str "},
      {"\xEF\xBB\xBF\n\r\nx,y\r\n1,\"q\"\r\n", true, "x:i64 y:str "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CsvInferOptions o;
    o.has_header = c.has_header;
    ASSERT_OK_AND_ASSIGN(CsvInferredSchema r, infer(c.text, {}, o));
    EXPECT_EQ(schema_text(r.schema), c.want);
  }
}

TEST(CsvInferTest, OptionsAndErrors) {
  CsvParseOptions semi;
  semi.separator = ';';
  semi.decimal_comma = true;
  ASSERT_OK_AND_ASSIGN(auto r1, infer("a;b\n1,5;1.5\n", semi));
  EXPECT_EQ(schema_text(r1.schema), "a:f64 b:str ");

  CsvParseOptions na;
  na.null_values = CsvNullValues{CsvNullValues::AllColumnsSingle{"NA"}};
  ASSERT_OK_AND_ASSIGN(auto r2, infer("a\nNA\n3\n", na));
  EXPECT_EQ(schema_text(r2.schema), "a:i64 ");

  CsvInferOptions zero;
  zero.infer_schema_length = 0;
  ASSERT_OK_AND_ASSIGN(auto r3, infer("a,b\n1,2\n", {}, zero));
  EXPECT_EQ(schema_text(r3.schema), "a:str b:str ");

  EXPECT_ENGINE_ERROR(NoData, "empty CSV", infer("\n\n\n"));
  EXPECT_ENGINE_ERROR(NoData, "empty CSV", infer(""));
  CsvInferOptions lax;
  lax.raise_if_empty = false;
  ASSERT_OK_AND_ASSIGN(auto r4, infer("\n\n", {}, lax));
  EXPECT_EQ(r4.schema.len(), 0u);

  CsvParseOptions comma;
  comma.decimal_comma = true;
  EXPECT_ENGINE_ERROR(InvalidOperation, "'decimal_comma' argument cannot be combined with ',' separator",
                      infer("a\n1\n", comma));
  CsvInferOptions both;
  both.skip_lines = 1;
  both.skip_rows = 1;
  EXPECT_ENGINE_ERROR(InvalidOperation, "only one of 'skip_rows'/'skip_lines' may be set",
                      infer("a\n1\n", {}, both));

  Schema ow;
  ow.insert(NameStr("b"), DataType::string());
  CsvInferOptions over;
  over.schema_overwrite = &ow;
  ASSERT_OK_AND_ASSIGN(auto r5, infer("a,b\n1,2\n", {}, over));
  EXPECT_EQ(schema_text(r5.schema), "a:i64 b:str ");
  Schema all;
  all.insert(NameStr("x"), DataType::int32());
  all.insert(NameStr("y"), DataType::float64());
  over.schema_overwrite = &all;
  ASSERT_OK_AND_ASSIGN(auto r6, infer("a,b\n1,2\n", {}, over));
  EXPECT_EQ(schema_text(r6.schema), "x:i32 y:f64 ");
}

TEST(CsvInferTest, ManyQuotedLineBreaksLowerThreads) {
  for (int breaks : {8, 9}) {
    std::string text = "a\n\"" + std::string(static_cast<size_t>(breaks), '\n') + "x\"\n";
    std::optional<uint64_t> n_threads;
    ASSERT_OK(infer_csv_file_schema(as_bytes(text), {}, {}, n_threads));
    EXPECT_EQ(n_threads.has_value(), breaks == 9);
  }
}

Result<CsvReadChunks> read(std::string text, CsvReadOptions o = {}) {
  VEXIL_ASSIGN_OR_RETURN(PreparedCsvReader r,
                         csv_reader_setup(SharedBytes::from_vector({text.begin(), text.end()}), o));
  return read_csv_parallel_chunks(std::move(r));
}

TEST(CsvReadTest, InputShapes) {
  struct Case {
    std::string text;
    std::vector<std::vector<std::string>> want;  // per column
  };
  const Case cases[] = {
      {"a,b\n1,x\n2,y", {{"1", "2"}, {"x", "y"}}},
      {"a,b\r\n1,x\r\n2,y\r\n", {{"1", "2"}, {"x", "y"}}},
      {"\xEF\xBB\xBF" "a,b\n1,x\n", {{"1"}, {"x"}}},
      {"a,b\n1,\"x,\"\"y\"\"\nz\"\n2,\n", {{"1", "2"}, {"x,\"y\"\nz", "null"}}},
      {"a,b\n1\n", {{"1"}, {"null"}}},
      {"a,b\n", {{}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_OK_AND_ASSIGN(CsvReadChunks r, read(c.text));
    ASSERT_EQ(r.fields.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(column_texts(r, i), c.want[i]);
  }
}

// The header line is held to the data rows' rules, and a quote still open at the end of the input
// is malformed wherever it opens; files with LF or CRLF line ends read as before.
TEST(CsvReadTest, HeaderAndLastLineFollowTheRowRules) {
  struct Case {
    std::string text;
    std::string want;  // a part of the error, or the columns' texts (name=[v]...; per column)
  };
  const std::string escaped = "error: invalid csv file\n\nField `";
  const Case cases[] = {
      {"\xFF" "a,b\n1,2\n", "error: invalid utf-8 sequence"},
      {"a,\"b\xE9\"\n1,2\n", "error: invalid utf-8 sequence"},
      {"\"a\",\"b\"x\n1,2\n",
       escaped + "\"b\"x` is not properly escaped.\n\nThe field starts at byte 4 of the file."},
      {"\"a,b\n1,x\n",
       escaped + "\"a,b\n1,x\n` is not properly escaped.\n\nIts quote is still open at the end of the "
                 "input. The field starts at byte 0 of the file."},
      {"a,\"b\"\"", escaped + "\"b\"\"` is not properly escaped.\n\nIts quote is still open"},
      {"a,b\n1,x\n\"\n",
       escaped + "\"\n` is not properly escaped.\n\nIts quote is still open at the end of the input. "
                 "The field starts at byte 8 of the file."},
      {"a,b\n1,x\n2,\"y\"\"", escaped + "\"y\"\"` is not properly escaped.\n\nIts quote is still open"},
      {"a,b,c\n1,2,\"x\n", "The field starts at byte 10 of the file."},
      {"a,b\r1,2\r3,4\r", "error: invalid csv file\n\nThe lines end in a lone carriage return"},
      {"\"a\",\"b\"\r\"1\",\"2\"\r", "The lines end in a lone carriage return"},
      // Kept: CRLF and LF files, a carriage return inside quotes or ending the only line, doubled
      // quotes of a name, lossy names only where asked.
      {"a,b\r\n1,2\r\n", "a=[1];b=[2];"},
      {"\"a\rb\",c\n1,2\n", "a\rb=[1];c=[2];"},
      {"\"a\rb\",c", "a\rb=;c=;"},
      {"a,b\r", "a=;b=;"},
      {"\"a\"\"b\",c\n1,\"x\"\"y\"\n", "a\"\"b=[1];c=[x\"y];"},
      {"a,b\n1,\"x\"\"\"\n", "a=[1];b=[x\"];"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (uint64_t threads : {1, 4}) {
      SCOPED_TRACE(threads);
      CsvReadOptions o;
      o.n_threads = threads;
      const Result<CsvReadChunks> r = read(c.text, o);
      std::string got;
      if (!r) {
        got = "error: " + std::string(r.error().message());
      } else {
        for (size_t i = 0; i < r->fields.size(); ++i) {
          got += std::string(r->fields[i].name.view()) + "=";
          for (const auto& v : column_texts(*r, i)) got += "[" + v + "]";
          got += ";";
        }
      }
      if (c.want.starts_with("error: ") || c.want.starts_with("The ")) {
        EXPECT_NE(got.find(c.want), std::string::npos) << got;
      } else {
        EXPECT_EQ(got, c.want);
      }
    }
  }
  // Names of invalid UTF-8 are repaired when the text is read leniently, as the rows are.
  auto lossy = std::make_shared<CsvParseOptions>();
  lossy->encoding = CsvTextEncoding::LossyUtf8;
  CsvReadOptions o;
  o.parse_options = lossy;
  ASSERT_OK_AND_ASSIGN(CsvReadChunks r, read("\xFF" "a,b\n1,2\n", o));
  EXPECT_EQ(r.fields[0].name.view(), "\xEF\xBF\xBD" "a");
}

TEST(CsvReadTest, Errors) {
  EXPECT_ENGINE_ERROR(NoData, "empty CSV", read(""));
  EXPECT_ENGINE_ERROR(ComputeError, "found more fields than defined in 'Schema'",
                      read("a,b\n1,2\n1,2,3\n"));
  CsvReadOptions short_infer;
  short_infer.infer_schema_length = 2;
  EXPECT_ENGINE_ERROR(ComputeError,
                      "could not parse `x` as dtype `i64` at column 'a' (column number 1)\n\n"
                      "The current offset in the file is 14 bytes.",
                      read("a\n1\n2\n3\n4\n5\n6\nx\n", short_infer));
  EXPECT_ENGINE_ERROR(ComputeError, "invalid utf-8 sequence", read("a,b\n1,\xFF\n"));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot read compressed CSV file", read("\x1F\x8B\x08\x01"));
  CsvReadOptions cols;
  cols.columns = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"z"});
  EXPECT_ENGINE_ERROR(ColumnNotFound, "unable to find column \"z\"; valid columns: [\"a\"]",
                      read("a\n1\n", cols));
  CsvReadOptions proj;
  proj.projection = std::make_shared<std::vector<uint64_t>>(std::vector<uint64_t>{3});
  EXPECT_ENGINE_ERROR(OutOfBounds, "projection index: 3 is out of bounds for csv schema with length: 1",
                      read("a\n1\n", proj));
  CsvReadOptions ri;
  ri.row_index = RowIndex{"a", 0};
  EXPECT_ENGINE_ERROR(Duplicate, "column with name \"a\" is already present", read("a\n1\n", ri));
}

// A stopped call reads no further chunk, by either thread count, from a buffer or a file; the next
// call reads the same input whole.
TEST(CsvReadTest, StoppedCallEndsInTheInterruptedError) {
  std::string text = "i,s\n";
  for (int i = 0; i < 50000; ++i) text += std::to_string(i) + ",\"t," + std::to_string(i) + "\"\n";
  char name[] = "/tmp/vexil-csv-stop-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  for (uint64_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    CsvReadOptions o;
    o.n_threads = threads;
    {
      InterruptScope call;
      request_interrupt();
      Result<CsvReadChunks> r = read(text, o);
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(is_interrupted_error(r.error())) << r.error().display();
      Result<SharedBytes> file = read_path_bytes(name);
      ASSERT_FALSE(file.has_value());
      EXPECT_NE(file.error().display().find("interrupted by the user"), std::string::npos);
    }
    InterruptScope next;
    ASSERT_OK_AND_ASSIGN(CsvReadChunks r, read(text, o));
    EXPECT_EQ(r.height, 50000u);
    ASSERT_OK(read_path_bytes(name));
  }
  std::remove(name);
}

// A file large enough for many chunks, read with one thread and with several: same values, row
// numbers by file position, and an exact row limit.
TEST(CsvReadTest, ChunkedReadMatchesAcrossThreadCounts) {
  std::string text = "i,f,s,b\n";
  for (int i = 0; i < 20000; ++i) {
    text += std::to_string(i) + "," + std::to_string(i) + ".5,";
    text += i % 3 ? "\"q,\n" + std::to_string(i) + "\"" : std::string();
    text += i % 2 ? ",true\n" : ",false\n";
  }
  std::vector<std::vector<std::string>> first;
  for (uint64_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    CsvReadOptions o;
    o.n_threads = threads;
    o.row_index = RowIndex{"rn", 10};
    ASSERT_OK_AND_ASSIGN(CsvReadChunks r, read(text, o));
    EXPECT_GT(r.chunks.size(), 1u);
    ASSERT_EQ(r.height, 20000u);
    std::vector<std::vector<std::string>> cols;
    for (size_t c = 0; c < 5; ++c) cols.push_back(column_texts(r, c));
    EXPECT_EQ(cols[0][0], "10");
    EXPECT_EQ(cols[0][19999], "20009");
    EXPECT_EQ(cols[1][12345], "12345");
    EXPECT_EQ(cols[3][1], "q,\n1");
    EXPECT_EQ(cols[3][3], "null");
    if (first.empty()) {
      first = cols;
    } else {
      EXPECT_EQ(cols, first);
    }
    o.n_rows = 5;
    ASSERT_OK_AND_ASSIGN(CsvReadChunks limited, read(text, o));
    EXPECT_EQ(limited.height, 5u);
    EXPECT_EQ(column_texts(limited, 1), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  }
}

// With try_parse_dates the schema gets Date and Datetime columns and their fields are parsed;
// without it the same texts stay text.
TEST(CsvReadTest, TryParseDatesGivesTemporalColumns) {
  const std::string text =
      "d,t,z,h,s\n2024-01-15,2024-01-15 12:30:45,2024-01-15T12:30:45Z,12:30:45,x\n"
      "\"1969-12-31\",2024-01-15 00:00,2024-01-15T12:30:45+01:00,01:00:00,y\n";
  auto with_dates = std::make_shared<CsvParseOptions>();
  with_dates->try_parse_dates = true;
  CsvReadOptions o;
  o.parse_options = with_dates;
  ASSERT_OK_AND_ASSIGN(CsvReadChunks r, read(text, o));
  ASSERT_EQ(r.fields.size(), 5u);
  EXPECT_TRUE(datatype_eq(r.fields[0].dtype, DataType::date()));
  EXPECT_TRUE(datatype_eq(r.fields[1].dtype, DataType::datetime(TimeUnit::Microseconds)));
  EXPECT_TRUE(datatype_eq(r.fields[2].dtype, DataType::datetime(TimeUnit::Microseconds, NameStr("UTC"))));
  EXPECT_TRUE(r.fields[3].dtype.is(DTag::Time));
  EXPECT_EQ(column_texts(r, 0), (std::vector<std::string>{"19737", "-1"}));
  EXPECT_EQ(column_texts(r, 1), (std::vector<std::string>{"1705321845000000", "1705276800000000"}));
  EXPECT_EQ(column_texts(r, 2), (std::vector<std::string>{"1705321845000000", "1705318245000000"}));
  EXPECT_EQ(column_texts(r, 3), (std::vector<std::string>{"45045000000000", "3600000000000"}));

  // Mixed kinds in one column are text; an invalid date after the inferred rows is the field's error.
  ASSERT_OK_AND_ASSIGN(CsvReadChunks mixed, read("a\n2024-01-15\n2024-01-15 10:00\n", o));
  EXPECT_TRUE(mixed.fields[0].dtype.is(DTag::String));
  CsvReadOptions short_infer = o;
  short_infer.infer_schema_length = 1;
  EXPECT_ENGINE_ERROR(ComputeError,
                      "could not parse `2023-02-29` as dtype `date` at column 'a' (column number 1)",
                      read("a\n2024-01-15\n2023-02-29\n", short_infer));

  ASSERT_OK_AND_ASSIGN(CsvReadChunks plain, read(text));
  EXPECT_TRUE(plain.fields[0].dtype.is(DTag::String));
  EXPECT_EQ(column_texts(plain, 0), (std::vector<std::string>{"2024-01-15", "1969-12-31"}));
}

// Date buffers of many chunks agree at one and four threads, invalid dates null in both.
TEST(CsvReadTest, DateColumnsMatchAcrossThreadCounts) {
  std::string text = "d,t\n";
  for (int i = 0; i < 20000; ++i) {
    const int day = i % 28 + 1;
    const bool bad = i % 997 == 5;
    const std::string d = bad ? "2023-02-29" : fmt::format("2023-{:02}-{:02}", i % 12 + 1, day);
    text += d + "," + fmt::format("2023-03-{:02}T{:02}:{:02}:00.250", day, i % 24, i % 60) + "\n";
  }
  auto with_dates = std::make_shared<CsvParseOptions>();
  with_dates->try_parse_dates = true;
  std::vector<std::vector<std::string>> first;
  for (uint64_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    CsvReadOptions o;
    o.parse_options = with_dates;
    o.n_threads = threads;
    o.ignore_errors = true;
    o.schema_overwrite = std::make_shared<Schema>(
        schema_from_fields({Field(NameStr("d"), DataType::date()),
                            Field(NameStr("t"), DataType::datetime(TimeUnit::Milliseconds))}));
    ASSERT_OK_AND_ASSIGN(CsvReadChunks r, read(text, o));
    EXPECT_GT(r.chunks.size(), 1u);
    ASSERT_EQ(r.height, 20000u);
    std::vector<std::vector<std::string>> cols{column_texts(r, 0), column_texts(r, 1)};
    EXPECT_EQ(cols[0][0], "19358");     // 2023-01-01
    EXPECT_EQ(cols[0][5], "null");      // 2023-02-29
    EXPECT_EQ(cols[1][1], "1677718860250");  // 2023-03-02T01:01:00.250
    if (first.empty()) {
      first = cols;
    } else {
      EXPECT_EQ(cols, first);
    }
  }
}

// One thread finds its chunk ends while parsing, from windows of a fixed byte length: text is
// validated on both sides of a window end, so a character cut there is no error, and a bad byte
// in the line that runs past it is still found.
TEST(CsvReadTest, OneThreadChunkEndsKeepTextChecks) {
  std::string text = "i,s\n";
  for (int i = 0; i < 1500; ++i) text += std::to_string(10000 + i) + ",\u20ac\u00e9xxxxxx\n";
  const size_t header = 4;
  CsvReadOptions one;
  one.n_threads = 1;
  CsvReadOptions four;
  four.n_threads = 4;
  ASSERT_OK_AND_ASSIGN(CsvReadChunks got, read(text, one));
  ASSERT_OK_AND_ASSIGN(CsvReadChunks want, read(text, four));
  EXPECT_GT(got.chunks.size(), 2u);
  ASSERT_EQ(got.height, 1500u);
  EXPECT_EQ(column_texts(got, 1), column_texts(want, 1));
  EXPECT_EQ(column_texts(got, 1)[1499], "\u20ac\u00e9xxxxxx");
  // The window is 4096 bytes for data this short; lines of 18 bytes put its end inside a
  // character. A bad byte just before or after that end:
  for (size_t at = header + 4096 - 24; at < header + 4096 + 40; ++at) {
    if (text[at] != 'x') continue;
    std::string bad = text;
    bad[at] = '\xFF';
    SCOPED_TRACE(at);
    EXPECT_ENGINE_ERROR(ComputeError, "invalid utf-8 sequence", read(bad, one));
  }
}

// A file read by the reader itself gives its parsed pages back chunk by chunk: the values must be
// those of the same text read from a caller's buffer (which is never released), on any thread count.
TEST(CsvReadTest, FileReadWithReleasedPagesMatchesBufferRead) {
  std::string text = "i,s,t\n";
  for (int i = 0; i < 120000; ++i) {
    text += std::to_string(i) + ",";
    text += i % 4 ? "\"long quoted \"\"text\"\" with,\n" + std::to_string(i) + "\"" : "short";
    text += ",t" + std::to_string(i % 1000) + "\n";
  }
  char name[] = "/tmp/vexil-csv-release-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  for (uint64_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    CsvReadOptions o;
    o.n_threads = threads;
    ASSERT_OK_AND_ASSIGN(CsvReadChunks want, read(text, o));
    ASSERT_OK_AND_ASSIGN(SharedBytes file, read_path_bytes(name));
    ASSERT_NE(file.discardable, nullptr);
    ASSERT_OK_AND_ASSIGN(PreparedCsvReader reader, csv_reader_setup(std::move(file), o));
    ASSERT_OK_AND_ASSIGN(CsvReadChunks got, read_csv_parallel_chunks(std::move(reader)));
    ASSERT_EQ(got.height, 120000u);
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(column_texts(got, c), column_texts(want, c)) << c;
  }
  std::remove(name);
}

// Typed columns of known random values (integers at the range ends, floats of many digit counts,
// booleans in any case, texts with quotes, nulls) read back exactly, with 1 and 4 threads.
TEST(CsvReadTest, GeneratedTypedValuesReadBackExactly) {
  std::mt19937_64 rng(21);
  SCOPED_TRACE("seed 21");
  std::string text = "i,f,b,s\n";
  std::vector<std::vector<std::string>> want(4);
  for (int row = 0; row < 30000; ++row) {
    // Integers: mostly short, sometimes at the Int64 ends or with leading zeros or a plus sign.
    int64_t iv = static_cast<int64_t>(rng() % 2000001) - 1000000;
    std::string it = std::to_string(iv);
    switch (rng() % 50) {
      case 0: iv = INT64_MIN, it = std::to_string(iv); break;
      case 1: iv = INT64_MAX, it = "+" + std::to_string(iv); break;
      case 2: iv = iv < 0 ? -iv : iv, it = "000" + std::to_string(iv); break;
      default: break;
    }
    // Floats: 1..20 digits with a point somewhere, sometimes an exponent; the expected value is the
    // correctly rounded one.
    std::string ft = rng() % 4 == 0 ? "-" : "";
    const int digits = 1 + static_cast<int>(rng() % 20);
    const int point = static_cast<int>(rng() % static_cast<uint64_t>(digits));
    for (int d = 0; d < digits; ++d) {
      if (d == point && d > 0) ft += '.';
      ft += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 10 == 0) ft += "e" + std::to_string(static_cast<int>(rng() % 40) - 20);
    double fv = 0;
    std::from_chars(ft.data() + (ft[0] == '-'), ft.data() + ft.size(), fv);
    if (ft[0] == '-') fv = -fv;
    const char* spellings[] = {"true", "TRUE", "false", "False"};
    const std::string bt = spellings[rng() % 4];
    std::string sv = "v" + std::to_string(rng() % 100000);
    if (rng() % 5 == 0) sv += std::string(static_cast<size_t>(rng() % 30), 'y') + "\"\n,";
    const bool null_row = rng() % 7 == 0;
    if (null_row) {
      text += ",,,\n";
      for (auto& w : want) w.push_back("null");
      continue;
    }
    std::string quoted = "\"";
    for (char ch : sv) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    quoted += '"';
    const bool plain = sv.find_first_of("\",\n") == std::string::npos && rng() % 2 == 0;
    text += it + "," + ft + "," + bt + "," + (plain ? sv : quoted) + "\n";
    want[0].push_back(std::to_string(iv));
    want[1].push_back(fmt::format("{}", fv));
    want[2].push_back(bt[0] == 't' || bt[0] == 'T' ? "true" : "false");
    want[3].push_back(sv);
  }
  auto schema = std::make_shared<Schema>();
  schema->insert(NameStr("i"), DataType::int64());
  schema->insert(NameStr("f"), DataType::float64());
  schema->insert(NameStr("b"), DataType::boolean());
  schema->insert(NameStr("s"), DataType::string());
  for (uint64_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    CsvReadOptions o;
    o.n_threads = threads;
    o.schema = schema;
    ASSERT_OK_AND_ASSIGN(CsvReadChunks r, read(text, o));
    ASSERT_EQ(r.height, want[0].size());
    for (size_t c = 0; c < 4; ++c) EXPECT_EQ(column_texts(r, c), want[c]) << "column " << c;
  }
}

CsvReadOptions with_columns(CsvReadOptions o, std::vector<std::string> names) {
  o.columns = std::make_shared<std::vector<std::string>>(std::move(names));
  return o;
}

CsvReadOptions with_threads(CsvReadOptions o, uint64_t threads) {
  o.n_threads = threads;
  return o;
}

// The whole outcome of a read as text: the error's message, or every column's name, type and
// values.
std::string outcome(const Result<CsvReadChunks>& r) {
  if (!r) return "error: " + std::string(r.error().message());
  std::string out;
  for (size_t c = 0; c < r->fields.size(); ++c) {
    out += std::string(r->fields[c].name.view()) + ":" + r->fields[c].dtype.display() + "=";
    for (const auto& v : column_texts(*r, c)) out += "[" + v + "]";
    out += "\n";
  }
  return out;
}

// A quote opens a quoted field only at a field's start: the whole read, a column selection and
// schema inference agree on where lines end.
TEST(CsvReadTest, QuotesInsideUnquotedFieldsArePlainBytes) {
  const std::string text = "a,b,c\n1,2,x\"y\n3,4,\"s\n5,6\"\n7,8,u\n";
  ASSERT_OK_AND_ASSIGN(CsvReadChunks whole, read(text));
  EXPECT_EQ(column_texts(whole, 0), (std::vector<std::string>{"1", "3", "7"}));
  EXPECT_EQ(column_texts(whole, 2), (std::vector<std::string>{"x\"y", "s\n5,6", "u"}));
  ASSERT_OK_AND_ASSIGN(CsvReadChunks a, read(text, with_columns({}, {"a"})));
  EXPECT_EQ(column_texts(a, 0), (std::vector<std::string>{"1", "3", "7"}));
  ASSERT_OK_AND_ASSIGN(CsvReadChunks b, read(text, with_columns({}, {"b"})));
  EXPECT_EQ(column_texts(b, 0), (std::vector<std::string>{"2", "4", "8"}));

  ASSERT_OK_AND_ASSIGN(CsvReadChunks rows, read("a,b\n1,x\"y\n2,z\n3,w\n", with_columns({}, {"a"})));
  EXPECT_EQ(column_texts(rows, 0), (std::vector<std::string>{"1", "2", "3"}));

  std::optional<uint64_t> n_threads;
  ASSERT_OK_AND_ASSIGN(CsvInferredSchema inferred,
                       infer_csv_file_schema(as_bytes("a,b\n1,x\"y\n2,\"p\nq\"\n3,s\n"), {}, {},
                                             n_threads));
  EXPECT_EQ(schema_text(inferred.schema), "a:i64 b:str ");

  // Quoted line ends in every row and one stray quote: the parallel cut must not take parity.
  std::string many = "a,b,c\n";
  for (int i = 1; i <= 320; ++i) {
    many += i == 2 ? "2,x\"y,2\n" : fmt::format("{},\"s\nx\",{}\n", i, i);
  }
  const std::string one = outcome(read(many, with_threads({}, 1)));
  EXPECT_EQ(one.substr(0, 12), "a:i64=[1][2]");
  for (uint64_t threads : {2, 4, 15}) EXPECT_EQ(outcome(read(many, with_threads({}, threads))), one);
}

// Mutated files: stray and unclosed quotes, quoted line ends, ragged rows, blank lines, text after
// a closing quote, a decimal deep in an integer column.
std::string mutated_csv(std::mt19937& rng) {
  const size_t n_cols = 2 + rng() % 4;
  const size_t n_rows = 150 + rng() % 700;
  enum Kind { Int, Float, Bool, Text, Quoted };
  std::vector<Kind> kinds{Int};
  for (size_t c = 1; c < n_cols; ++c) kinds.push_back(static_cast<Kind>(rng() % 5));
  const bool line_end_in_every_row = rng() % 4 == 0;
  std::vector<std::vector<std::string>> rows(n_rows);
  for (auto& row : rows) {
    for (size_t c = 0; c < n_cols; ++c) {
      const uint32_t v = rng();
      switch (kinds[c]) {
        case Int: row.push_back(std::to_string(static_cast<int>(v % 2000) - 1000)); break;
        case Float: row.push_back(fmt::format("{}.{}", v % 100, v % 7)); break;
        case Bool: row.push_back(v % 2 ? "true" : "false"); break;
        case Text: row.push_back("w" + std::to_string(v % 97)); break;
        case Quoted: {
          const char* texts[] = {"\"q,r\"", "\"a\"\"b\"", "\"l\nm\"", "\"\"", "\"plain\""};
          row.push_back(texts[v % 5]);
          break;
        }
      }
    }
    if (line_end_in_every_row) row[n_cols - 1] = "\"s\nx\"";
  }
  const size_t n_mutations = 1 + rng() % 3;
  for (size_t m = 0; m < n_mutations; ++m) {
    auto& row = rows[rng() % n_rows];
    std::string& cell = row[rng() % row.size()];
    switch (rng() % 8) {
      case 0: cell += "\"y"; break;                      // a quote inside an unquoted field
      case 1: cell = "x" + cell + "\"" + cell; break;    // the same, after the field's first byte
      case 2: cell = "\"" + cell; break;                 // a quote that may never close
      case 3: cell = "\"s\nx\""; break;                  // a quoted line end
      case 4: cell = "\"ab\"cd\"e,f\""; break;           // text after a closing quote
      case 5:
        if (rng() % 2) {
          row.push_back("extra");
        } else if (row.size() > 1) {
          row.pop_back();
        }
        break;
      case 6: rows.insert(rows.begin() + static_cast<ptrdiff_t>(rng() % n_rows), std::vector<std::string>{""}); break;
      default: rows[100 + rng() % (n_rows - 100)][0] = "1.5"; break;  // past the inferred rows
    }
  }
  std::string text;
  for (size_t c = 0; c < n_cols; ++c) text += (c ? "," : "") + std::string(1, static_cast<char>('a' + c));
  text += "\n";
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) text += (c ? "," : "") + row[c];
    text += "\n";
  }
  if (rng() % 3 == 0) text.pop_back();
  return text;
}

// Every mutated file reads to the same outcome at every thread count, and each column read alone
// gives the column of the whole read. Where the whole read fails, a column read alone fails on its
// own values or gives the column of the lenient whole read (errors ignored, ragged lines cut).
TEST(CsvReadTest, MutatedFilesReadAlikeByColumnAndThreadCount) {
  constexpr std::string_view kNeverClosed = "still open at the end of the input";
  std::mt19937 rng(14);
  SCOPED_TRACE("seed 14");
  CsvReadOptions lenient;
  lenient.ignore_errors = true;
  auto lenient_parse = std::make_shared<CsvParseOptions>();
  lenient_parse->truncate_ragged_lines = true;
  lenient.parse_options = lenient_parse;
  for (int iter = 0; iter < 300; ++iter) {
    SCOPED_TRACE(iter);
    const std::string text = mutated_csv(rng);
    SCOPED_TRACE(text.substr(0, 200));
    const Result<CsvReadChunks> whole = read(text, with_threads({}, 1));
    const std::string whole_text = outcome(whole);
    const std::vector<uint64_t> more = iter % 5 == 0 ? std::vector<uint64_t>{4, 13}
                                                      : std::vector<uint64_t>{4};
    for (uint64_t threads : more) {
      ASSERT_EQ(outcome(read(text, with_threads({}, threads))), whole_text) << threads << " threads";
    }
    if (whole) {
      // Row counts follow the same line rule.
      CsvCountOptions count;
      EXPECT_EQ(count_csv_rows_in_bytes(as_bytes(text), count, TaskRunner{4, nullptr}), whole->height);
    }
    std::optional<uint64_t> inferred_threads;
    ASSERT_OK_AND_ASSIGN(CsvInferredSchema inferred,
                         infer_csv_file_schema(as_bytes(text), {}, {}, inferred_threads));
    if (!whole && whole_text.find(kNeverClosed) != std::string::npos) {
      // A quote that never closes refuses the file, whatever is read of it and however leniently.
      EXPECT_EQ(outcome(read(text, with_threads(lenient, 1))), whole_text);
      for (const auto& [column_name, column_type] : inferred.schema) {
        const std::string name(column_name.view());
        for (uint64_t threads : more) {
          ASSERT_EQ(outcome(read(text, with_threads(with_columns({}, {name}), threads))), whole_text)
              << name << ", " << threads << " threads";
        }
      }
      continue;
    }
    // The lenient read leaves out the columns whose values fail even so (a quoted text that does
    // not end with its quote).
    std::vector<std::string> kept;
    for (const auto& [n, t] : inferred.schema) kept.emplace_back(n.view());
    Result<CsvReadChunks> loose = EngineError::compute("no column left");
    while (!kept.empty()) {
      loose = read(text, with_threads(with_columns(lenient, kept), 1));
      if (loose) break;
      const std::string msg(loose.error().message());
      // Past an earlier failing value, a quote that never closes: every read fails by then.
      if (msg.find(kNeverClosed) != std::string::npos) break;
      const size_t at = msg.find("at column '");
      ASSERT_NE(at, std::string::npos) << msg;
      const std::string failed = msg.substr(at + 11, msg.find('\'', at + 11) - at - 11);
      ASSERT_NE(std::find(kept.begin(), kept.end(), failed), kept.end()) << msg;
      kept.erase(std::find(kept.begin(), kept.end(), failed));
    }
    for (const auto& [column_name, column_type] : inferred.schema) {
      const std::string name(column_name.view());
      SCOPED_TRACE(name);
      const Result<CsvReadChunks> one = read(text, with_threads(with_columns({}, {name}), 1));
      for (uint64_t threads : more) {
        ASSERT_EQ(outcome(read(text, with_threads(with_columns({}, {name}), threads))), outcome(one))
            << threads << " threads";
      }
      if (whole) {
        ASSERT_OK(one);
        size_t c = 0;
        while (c < whole->fields.size() && whole->fields[c].name.view() != name) ++c;
        EXPECT_EQ(column_texts(*one, 0), column_texts(*whole, c));
      } else if (one) {
        if (!loose) continue;
        size_t c = 0;
        while (c < loose->fields.size() && loose->fields[c].name.view() != name) ++c;
        if (c < loose->fields.size()) {
          EXPECT_EQ(column_texts(*one, 0), column_texts(*loose, c));
        }
      } else {
        const std::string msg(one.error().message());
        // The quote that never closes is the file's: the lenient read of every column meets it.
        const bool never_closed = msg.find(kNeverClosed) != std::string::npos &&
                                  outcome(read(text, with_threads(lenient, 1))) == "error: " + msg;
        EXPECT_TRUE(never_closed || msg.find("at column '" + name + "'") != std::string::npos) << msg;
      }
    }
  }
}

// A file the test writes and removes.
struct BatchFile {
  explicit BatchFile(const std::string& text) {
    char name[] = "/tmp/vexil_batch_XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    path = name;
  }
  ~BatchFile() { std::remove(path.c_str()); }
  std::string path;
};

// A batched reader over `text`: from a file read window by window, or from a buffer in memory.
Result<CsvBatchReader> batch_reader(const std::string& text, const CsvReadOptions& o, const BatchFile* file) {
  ScanSourceRef ref;
  SharedBytes buffer = SharedBytes::from_vector({text.begin(), text.end()});
  if (file != nullptr) {
    ref.v = ScanSourceRef::PathEntry{file->path};
  } else {
    ref.v = ScanSourceRef::BufferEntry{&buffer};
  }
  VEXIL_ASSIGN_OR_RETURN(ScanSource source, ScanSource::open(ref, false));
  VEXIL_TRY(source.read_to(64));
  VEXIL_ASSIGN_OR_RETURN(PreparedCsvReader p, csv_reader_setup(SharedBytes::borrowed(source.bytes()), o));
  VEXIL_ASSIGN_OR_RETURN(ScanWindows windows, ScanWindows::from_source(std::move(source)));
  return CsvBatchReader::make(std::move(p), std::move(windows));
}

// Every cell of column `col` over all calls of `n` chunks.
std::vector<std::string> batched_column(CsvBatchReader& b, size_t col, uint64_t n) {
  std::vector<std::string> out;
  while (true) {
    auto got = b.read_next_tables(n);
    EXPECT_OK(got);
    if (!got || !*got) break;
    for (const auto& t : **got) {
      for (size_t i = 0; i < t.height; ++i) out.push_back(cell(t.columns[col], i));
    }
  }
  return out;
}

// Numbers continue across calls, the row limit cuts exactly, and the end is reported as nullopt,
// whether the input is a buffer or a file read by windows.
TEST(CsvBatchReaderTest, CallsContinueAndStop) {
  std::string text = "a,s\n";
  for (int i = 0; i < 3000; ++i) text += std::to_string(i) + ",\"x\ny\"\n";
  BatchFile file(text);
  for (const BatchFile* f : std::vector<const BatchFile*>{nullptr, &file}) {
    SCOPED_TRACE(f ? "file" : "buffer");
    CsvReadOptions o;
    o.row_index = RowIndex{"rn", 10};
    o.n_rows = 2500;
    o.n_threads = 4;
    ASSERT_OK_AND_ASSIGN(CsvBatchReader b, batch_reader(text, o, f));
    ASSERT_OK_AND_ASSIGN(auto none, b.read_next_tables(0));
    EXPECT_FALSE(none.has_value());
    uint64_t next = 10;
    size_t rows = 0;
    while (true) {
      ASSERT_OK_AND_ASSIGN(auto got, b.read_next_tables(2));
      if (!got) break;
      for (const auto& t : *got) {
        for (size_t i = 0; i < t.height; ++i) {
          ASSERT_EQ(cell(t.columns[0], i), std::to_string(next++));
          ASSERT_EQ(cell(t.columns[1], i), std::to_string(rows++));
          ASSERT_EQ(cell(t.columns[2], i), "x\ny");
        }
      }
    }
    EXPECT_EQ(rows, 2500u);
  }
}

// Windows cut anywhere (inside quoted line ends, inside lines longer than the window, a last line
// without its end) and still give the rows of the whole-input read, in order.
TEST(CsvBatchReaderTest, WindowedReadsEqualTheWholeRead) {
  std::mt19937 rng(7);
  SCOPED_TRACE("seed 7");
  std::string text = "id,text\n";
  for (int i = 0; i < 4000; ++i) {
    text += std::to_string(i) + ",";
    switch (rng() % 4) {
      case 0: text += "\"quoted,\nwith a line end\""; break;
      case 1: text += std::string(i % 500 == 1 ? 200000 : rng() % 9000, 'w'); break;
      case 2: text += "\"\"\"\""; break;
      default: text += "plain"; break;
    }
    text += "\n";
  }
  text += "4000,last line without its end";
  BatchFile file(text);
  CsvReadOptions o;
  o.n_threads = 8;
  ASSERT_OK_AND_ASSIGN(PreparedCsvReader whole, csv_reader_setup(SharedBytes::from_vector({text.begin(), text.end()}), o));
  ASSERT_OK_AND_ASSIGN(CsvReadChunks all, read_csv_parallel_chunks(std::move(whole)));
  for (uint64_t n : {1u, 3u}) {
    SCOPED_TRACE(n);
    ASSERT_OK_AND_ASSIGN(CsvBatchReader b, batch_reader(text, o, &file));
    const uint64_t window = b.chunk_bytes();
    ASSERT_LT(window, 200000u);
    ASSERT_OK_AND_ASSIGN(CsvBatchReader b2, batch_reader(text, o, &file));
    EXPECT_EQ(batched_column(b, 0, n), column_texts(all, 0));
    EXPECT_EQ(batched_column(b2, 1, n), column_texts(all, 1));
    // The window doubled for the lines longer than it.
    EXPECT_GT(b.chunk_bytes(), window);
  }
}

// With several chunks a call, the first call cuts where the in-memory read cuts, quoted line ends
// included, and every call's cuts leave the rows of the whole read.
TEST(CsvBatchReaderTest, CutsOfACallEqualTheInMemoryCuts) {
  std::string text = "id,text\n";
  for (int i = 0; i < 40000; ++i) {
    text += std::to_string(i) + (i % 3 == 0 ? ",\"two\nlines, quoted\"\n" : ",plain text\n");
  }
  BatchFile file(text);
  CsvReadOptions o;
  o.n_threads = 4;
  ASSERT_OK_AND_ASSIGN(PreparedCsvReader whole,
                       csv_reader_setup(SharedBytes::from_vector({text.begin(), text.end()}), o));
  ASSERT_OK_AND_ASSIGN(CsvReadChunks all, read_csv_parallel_chunks(std::move(whole)));
  ASSERT_GT(all.chunks.size(), 8u);
  ASSERT_OK_AND_ASSIGN(CsvBatchReader b, batch_reader(text, o, &file));
  ASSERT_OK_AND_ASSIGN(auto first, b.read_next_tables(4));
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ((*first)[i].height, all.chunks[i].height) << i;
  ASSERT_OK_AND_ASSIGN(CsvBatchReader again, batch_reader(text, o, &file));
  EXPECT_EQ(batched_column(again, 1, 4), column_texts(all, 1));
}

TEST(CsvBatchReaderTest, HeaderOnlyAndEmptyData) {
  for (std::string text : {"a,b\n"s, "a,b"s}) {
    SCOPED_TRACE(text);
    BatchFile file(text);
    ASSERT_OK_AND_ASSIGN(CsvBatchReader b, batch_reader(text, CsvReadOptions{}, &file));
    ASSERT_OK_AND_ASSIGN(auto got, b.read_next_frames(4));
    EXPECT_FALSE(got.has_value());
    EXPECT_EQ(b.fields().size(), 2u);
  }
}

// A file cut short while it is read ends the input there; no byte past the cut is invented.
TEST(CsvBatchReaderTest, FileTruncatedWhileReadEndsEarly) {
  std::string text = "a,b\n";
  for (int i = 0; i < 300000; ++i) text += std::to_string(i) + ",x\n";
  BatchFile file(text);
  CsvReadOptions o;
  o.n_threads = 16;
  ASSERT_OK_AND_ASSIGN(CsvBatchReader b, batch_reader(text, o, &file));
  ASSERT_OK_AND_ASSIGN(auto first, b.read_next_tables(1));
  ASSERT_TRUE(first.has_value());
  size_t rows = (*first)[0].height;
  ASSERT_EQ(::truncate(file.path.c_str(), static_cast<off_t>(text.size() / 2)), 0);
  while (true) {
    ASSERT_OK_AND_ASSIGN(auto got, b.read_next_tables(2));
    if (!got) break;
    for (const auto& t : *got) rows += t.height;
  }
  EXPECT_LT(rows, 300000u);
  EXPECT_GT(rows, 0u);
}

}  // namespace
}  // namespace vexil::io
