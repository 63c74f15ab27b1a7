/// Tests of the CSV reader's frame step: columns from field buffers, chunk frames stacked in input
/// order, row numbers, the row limit, the row filter and the empty input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-core/datatypes/any_value.h"
#include "vexil-io/csv/read/buffer.h"
#include "vexil-io/csv/read/read_frame.h"
#include "vexil-io/csv/read/read_impl.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

std::string cell(const Series& s, size_t i) {
  AnyValue v = s.get_value_unchecked(i);
  if (v.is_null()) return "null";
  if (auto t = value_as_str(v)) return std::string(*t);
  if (v.is(AvTag::Boolean)) return *v.get_if<bool>() ? "true" : "false";
  if (auto n = any_value_extract<int64_t>(v)) return std::to_string(*n);
  return any_value_debug(v);
}

std::vector<std::string> texts(const DataFrame& df, size_t col) {
  const Series& s = df.columns()[col].materialized_series();
  std::vector<std::string> out;
  for (size_t i = 0; i < s.len(); ++i) out.push_back(cell(s, i));
  return out;
}

Result<DataFrame> read_text(const std::string& text, CsvReadOptions o,
                            std::shared_ptr<const PushedPredicate> predicate = {}) {
  VEXIL_ASSIGN_OR_RETURN(
      PreparedCsvReader r,
      csv_reader_setup(SharedBytes::from_vector({text.begin(), text.end()}), o, std::move(predicate)));
  return read_csv_parallel(std::move(r));
}

// "a,b" then rows i,"s<i>" for i in [0, n): big enough for several chunks with two threads.
std::string numbered_rows(size_t n) {
  std::string text = "a,b\n";
  for (size_t i = 0; i < n; ++i) text += std::to_string(i) + ",s" + std::to_string(i) + "\n";
  return text;
}

// Keeps the rows whose Int64 column `a` is divisible by `k`; or yields a mask of the wrong type.
class DivisiblePredicate final : public PushedPredicate {
 public:
  explicit DivisiblePredicate(int64_t k, bool wrong_type = false) : k_(k), wrong_type_(wrong_type) {}
  void add_live_columns(std::vector<NameStr>&) const override {}
  Result<Series> evaluate(const DataFrame& frame) const override {
    VEXIL_ASSIGN_OR_RETURN(const Column* c, frame_column(frame, "a"));
    const Series& a = c->materialized_series();
    std::vector<AnyValue> mask;
    for (size_t i = 0; i < a.len(); ++i) {
      const int64_t v = *any_value_extract<int64_t>(a.get_value_unchecked(i));
      if (wrong_type_) {
        mask.emplace_back(v);
      } else {
        mask.emplace_back(v % k_ == 0);
      }
    }
    return series_from_values(NameStr("mask"), mask,
                              wrong_type_ ? DataType::int64() : DataType::boolean(), true);
  }

 private:
  int64_t k_;
  bool wrong_type_;
};

TEST(CsvFrameTest, ChunksStackInInputOrderWithExactRowLimit) {
  const std::string text = numbered_rows(5000);
  struct Case {
    std::optional<uint64_t> n_rows;
    size_t expected;
  };
  for (const Case& c : {Case{std::nullopt, 5000}, Case{1234, 1234}, Case{1, 1}, Case{99999, 5000}}) {
    SCOPED_TRACE(c.expected);
    CsvReadOptions o;
    o.n_threads = 2;
    o.n_rows = c.n_rows;
    ASSERT_OK_AND_ASSIGN(DataFrame df, read_text(text, o));
    ASSERT_EQ(df.height(), c.expected);
    ASSERT_EQ(df.width(), 2u);
    EXPECT_EQ(df.columns()[0].dtype(), DataType::int64());
    EXPECT_EQ(df.columns()[1].dtype(), DataType::string());
    const auto a = texts(df, 0);
    const auto b = texts(df, 1);
    for (size_t i = 0; i < c.expected; ++i) {
      ASSERT_EQ(a[i], std::to_string(i)) << i;
      ASSERT_EQ(b[i], "s" + std::to_string(i)) << i;
    }
  }
}

TEST(CsvFrameTest, FullReadKeepsOneChunkPerParsedChunk) {
  // The chunk arrays are carried over, not concatenated; with the row limit the emptied chunks go.
  CsvReadOptions o;
  o.n_threads = 2;
  ASSERT_OK_AND_ASSIGN(DataFrame df, read_text(numbered_rows(5000), o));
  EXPECT_GT(df.columns()[0].materialized_series().n_chunks(), 1u);
  o.n_rows = 3;
  ASSERT_OK_AND_ASSIGN(DataFrame cut, read_text(numbered_rows(5000), o));
  EXPECT_EQ(cut.columns()[0].materialized_series().n_chunks(), 1u);
}

TEST(CsvFrameTest, RowIndexCountsAcrossChunksAndIsSorted) {
  CsvReadOptions o;
  o.n_threads = 2;
  o.row_index = RowIndex{"idx", 10};
  ASSERT_OK_AND_ASSIGN(DataFrame df, read_text(numbered_rows(3000), o));
  ASSERT_EQ(df.width(), 3u);
  const Series& idx = df.columns()[0].materialized_series();
  EXPECT_EQ(idx.name().view(), "idx");
  EXPECT_EQ(idx.dtype(), DataType::uint32());
  EXPECT_EQ(series_sortedness(idx), Sortedness::Ascending);
  const auto v = texts(df, 0);
  ASSERT_EQ(v.size(), 3000u);
  for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], std::to_string(10 + i)) << i;
}

TEST(CsvFrameTest, HeaderOnlyGivesEmptyFrameOfTheColumns) {
  struct Case {
    std::optional<RowIndex> row_index;
    std::shared_ptr<const std::vector<std::string>> columns;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {std::nullopt, nullptr, {"a", "b", "c"}},
      {RowIndex{"rn", 0}, nullptr, {"rn", "a", "b", "c"}},
        // A selection keeps the file's column order, as a read with rows does.
      {std::nullopt, std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"c", "a"}),
       {"a", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.size());
    CsvReadOptions o;
    o.row_index = c.row_index;
    o.columns = c.columns;
    ASSERT_OK_AND_ASSIGN(DataFrame df, read_text("a,b,c\n", o));
    EXPECT_EQ(df.height(), 0u);
    ASSERT_EQ(df.width(), c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(df.columns()[i].name(), c.names[i]);
      EXPECT_EQ(df.columns()[i].len(), 0u);
    }
    if (c.row_index) {
      EXPECT_EQ(df.columns()[0].dtype(), DataType::uint32());
    }
  }
}

TEST(CsvFrameTest, HeaderOnlyKeepsTheGivenTypes) {
  auto schema = std::make_shared<Schema>();
  schema->insert(NameStr("x"), DataType::float64());
  schema->insert(NameStr("y"), DataType::boolean());
  CsvReadOptions o;
  o.schema = schema;
  ASSERT_OK_AND_ASSIGN(DataFrame df, read_text("x,y\n", o));
  ASSERT_EQ(df.width(), 2u);
  EXPECT_EQ(df.columns()[0].dtype(), DataType::float64());
  EXPECT_EQ(df.columns()[1].dtype(), DataType::boolean());
}

TEST(CsvFrameTest, PredicateFiltersEveryChunk) {
  CsvReadOptions o;
  o.n_threads = 2;
  o.row_index = RowIndex{"idx", 0};
  ASSERT_OK_AND_ASSIGN(DataFrame df,
                       read_text(numbered_rows(4000), o, std::make_shared<DivisiblePredicate>(7)));
  const auto idx = texts(df, 0);
  const auto a = texts(df, 1);
  ASSERT_EQ(df.height(), (4000u + 6) / 7);
  for (size_t i = 0; i < a.size(); ++i) {
    // Row numbers are file positions, taken before the filter.
    ASSERT_EQ(a[i], std::to_string(7 * i));
    ASSERT_EQ(idx[i], std::to_string(7 * i));
  }
}

TEST(CsvFrameTest, PredicateMustYieldBoolean) {
  CsvReadOptions o;
  EXPECT_ENGINE_ERROR(
      SchemaMismatch, "invalid series dtype: expected `Boolean`, got `i64` for series with name `mask`",
      read_text("a\n1\n2\n", o, std::make_shared<DivisiblePredicate>(2, true)));
}

TEST(CsvFrameTest, TimeColumnsParseTheirTexts) {
  // A Time column of the schema, or one inferred from times of day, holds the nanoseconds since midnight;
  // a text of no time of day is the field's error, or null when errors are ignored.
  auto schema = std::make_shared<Schema>();
  schema->insert(NameStr("t"), DataType::time());
  CsvReadOptions o;
  o.schema = schema;
  ASSERT_OK_AND_ASSIGN(DataFrame df, read_text("t\n10:00:00\n\n23:59:59.500\n", o));
  EXPECT_EQ(df.columns()[0].dtype(), DataType::time());
  EXPECT_EQ(texts(df, 0), (std::vector<std::string>{"36000000000000", "null", "86399500000000"}));
  ASSERT_OK_AND_ASSIGN(DataFrame empty, read_text("t\n", o));
  EXPECT_EQ(empty.columns()[0].dtype(), DataType::time());
  EXPECT_ENGINE_ERROR(ComputeError, "could not parse `25:00:00` as dtype `time` at column 't' (column number 1)",
                      read_text("t\n10:00:00\n25:00:00\n", o));
  o.ignore_errors = true;
  ASSERT_OK_AND_ASSIGN(DataFrame lenient, read_text("t\n10:00:00\n25:00:00\n", o));
  EXPECT_EQ(texts(lenient, 0), (std::vector<std::string>{"36000000000000", "null"}));

  CsvReadOptions inferred;
  auto with_dates = std::make_shared<CsvParseOptions>();
  with_dates->try_parse_dates = true;
  inferred.parse_options = with_dates;
  ASSERT_OK_AND_ASSIGN(DataFrame times, read_text("h,d\n12:30:45,2024-02-29\n01:00:00.001,\n", inferred));
  EXPECT_EQ(times.columns()[0].dtype(), DataType::time());
  EXPECT_EQ(texts(times, 0), (std::vector<std::string>{"45045000000000", "3600001000000"}));
  EXPECT_EQ(times.columns()[1].dtype(), DataType::date());
}

TEST(CsvFrameTest, FieldsToCastNeverTargetTheRowIndex) {
  // The cast field `b` names an unselected file column that the row-number column shares its name
  // with: the row numbers must stay UInt32, and `a`, already of its cast type, stays as parsed.
  auto schema = std::make_shared<Schema>();
  schema->insert(NameStr("a"), DataType::int64());
  schema->insert(NameStr("b"), DataType::string());
  CsvReadOptions o;
  o.schema = schema;
  o.fields_to_cast = {Field{NameStr("a"), DataType::int64()}, Field{NameStr("b"), DataType::string()}};
  o.columns = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a"});
  o.row_index = RowIndex{"b", 0};
  for (const std::string text : {"a,b\n1,x\n2,y\n", "a,b\n"}) {
    SCOPED_TRACE(text);
    ASSERT_OK_AND_ASSIGN(DataFrame df, read_text(text, o));
    ASSERT_EQ(df.width(), 2u);
    EXPECT_EQ(df.columns()[0].dtype(), DataType::uint32());
    EXPECT_EQ(df.columns()[1].dtype(), DataType::int64());
  }
}

TEST(CsvFrameTest, ATypeTheReaderDoesNotReadIsRefusedWithOrWithoutRows) {
  for (const DataType& dtype : {DataType::list(DataType::int64()), DataType::uint8(), DataType::binary()}) {
    SCOPED_TRACE(dtype.display());
    auto schema = std::make_shared<Schema>();
    schema->insert(NameStr("a"), dtype);
    CsvReadOptions o;
    o.schema = schema;
    const std::string want = "unsupported data type when reading CSV: " + dtype.display() + " when reading CSV";
    for (const std::string text : {"a\n1\n", "a\n"}) {
      SCOPED_TRACE(text);
      Result<DataFrame> df = read_text(text, o);
      ASSERT_FALSE(df.has_value());
      EXPECT_EQ(df.error().kind(), ErrorKind::ComputeError);
      EXPECT_NE(df.error().display().find(want), std::string::npos) << df.error().display();
    }
  }
}

TEST(CsvFrameTest, LossyCastFailsUnlessErrorsAreIgnored) {
  auto schema = std::make_shared<Schema>();
  schema->insert(NameStr("a"), DataType::string());
  CsvReadOptions o;
  o.schema = schema;
  o.fields_to_cast = {Field{NameStr("a"), DataType::int64()}};
  o.ignore_errors = true;
  auto df = read_text("a\n1\nx\n", o);
  ASSERT_OK(df);
  EXPECT_EQ(df->columns()[0].dtype(), DataType::int64());
  EXPECT_EQ(texts(*df, 0), (std::vector<std::string>{"1", "null"}));
  o.ignore_errors = false;
  EXPECT_ENGINE_ERROR(InvalidOperation, "conversion from `str` to `i64` failed in column 'a' for 1 out of 2 values: [\"x\"]",
                      read_text("a\n1\nx\n", o));
}

TEST(CsvFrameTest, StringArrayBecomesTheSeriesChunk) {
  auto b = CsvFieldBuffer::make(NameStr("s"), DataType::string(), 2, '"', CsvTextEncoding::Utf8, false);
  ASSERT_TRUE(b.has_value());
  const std::string long_text = "a text longer than the inline view limit";
  CsvField f{reinterpret_cast<const uint8_t*>(long_text.data()), long_text.size(), false};
  ASSERT_OK(b->push(f, CsvPushFlags{false, true, false}));
  b->push_null(false);
  CsvColumnData data = std::move(*b).finish();
  const arrow::Array* array = data.array.get();
  ASSERT_OK_AND_ASSIGN(Series s, csv_column_to_series(std::move(data)));
  EXPECT_EQ(s.name().view(), "s");
  EXPECT_EQ(s.dtype(), DataType::string());
  ASSERT_EQ(s.n_chunks(), 1u);
  EXPECT_EQ(s.chunks()[0].get(), array);
  EXPECT_EQ(cell(s, 0), long_text);
  EXPECT_EQ(cell(s, 1), "null");
}

}  // namespace
}  // namespace vexil::io
