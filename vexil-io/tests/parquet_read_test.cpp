/// The Parquet read core over a small file of an independent writer (three row groups): every
/// strategy gives the same frame, slices and row indexes cross row groups, the strategy rule, the
/// row-group range of a slice and hive columns.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "vexil-core/frame/stack.h"
#include "vexil-io/parquet/read/file_reader.h"
#include "vexil-io/parquet/read/row_group.h"
#include "vexil-io/tests/support/nested_parquet.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

::vexil::SharedBytes fixture_bytes() {
  // VEXIL_IO_TEST_DATA must be defined when the test is compiled. Binary mode keeps the bytes
  // exactly as stored, since the footer locates data by byte offset.
  std::ifstream in(std::string(VEXIL_IO_TEST_DATA) + "/three_groups.parquet", std::ios::binary);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a vector.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing file leaves the vector empty. gtest's ASSERT macros need a void function, so this
  // check records the failure and the caller goes on with no bytes.
  EXPECT_FALSE(bytes.empty());
  return ::vexil::SharedBytes::from_vector(std::move(bytes));
}

// Flattens a frame to text so that one string comparison covers shape, column names, order and
// values. Types show only through the text of the values, so two empty columns of different types
// look the same here.
std::string frame_text(const DataFrame& f) {
  std::string out = fmt::format("{}x{}\n", f.height(), f.width());
  for (const Column& c : f.columns()) {
    const Series s = c.materialized_series();
    out += std::string(c.name()) + ":";
    for (size_t i = 0; i < s.len(); ++i) out += any_value_debug(s.get_value_unchecked(i)) + ",";
    out += "\n";
  }
  return out;
}

// The default slice, offset 0 with the largest length, means the whole file. A projection of
// nullopt reads all columns, while an empty vector reads none of them; the row index tests rely on
// that difference.
Result<DataFrame> read_with(ParquetParallelMode mode, RowSlice slice = {0, UINT64_MAX},
                            std::optional<std::vector<size_t>> projection = std::nullopt,
                            std::optional<ParquetRowIndex> row_index = std::nullopt) {
  // This reader only supplies the metadata and schema. The read itself goes through
  // read_parquet_file, so each test sets the strategy and the options directly.
  ParquetFileReader reader(fixture_bytes());
  VEXIL_ASSIGN_OR_RETURN(auto md, reader.file_metadata());
  VEXIL_ASSIGN_OR_RETURN(auto schema, reader.file_schema());
  ParquetFileRead read;
  read.bytes = fixture_bytes();
  read.slice = slice;
  read.projection = std::move(projection);
  read.schema = schema;
  read.metadata = md;
  read.parallel = mode;
  read.row_index = std::move(row_index);
  return read_parquet_file(read);
}

TEST(ParquetReadTest, EveryStrategyGivesTheSameFrame) {
  ASSERT_OK_AND_ASSIGN(DataFrame whole, read_with(ParquetParallelMode::None));
  EXPECT_EQ(whole.height(), 5000u);
  EXPECT_EQ(whole.width(), 5u);
  // The frame read without parallelism is the reference that the other strategies must match.
  const std::string want = frame_text(whole);
  for (ParquetParallelMode mode : {ParquetParallelMode::Columns, ParquetParallelMode::RowGroups,
                                   ParquetParallelMode::Auto}) {
    SCOPED_TRACE(std::string(parallel_mode_name(mode)));
    ASSERT_OK_AND_ASSIGN(DataFrame f, read_with(mode));
    EXPECT_EQ(frame_text(f), want);
  }
}

TEST(ParquetReadTest, SlicesAndRowIndexesCrossRowGroups) {
  ASSERT_OK_AND_ASSIGN(DataFrame whole, read_with(ParquetParallelMode::None));
  for (ParquetParallelMode mode : {ParquetParallelMode::None, ParquetParallelMode::RowGroups}) {
    SCOPED_TRACE(std::string(parallel_mode_name(mode)));
    // Rows 2040..2070 straddle the first two row groups; the index counts file rows from 10.
    ASSERT_OK_AND_ASSIGN(DataFrame f, read_with(mode, {2040, 30}, std::vector<size_t>{1, 3},
                                                ParquetRowIndex{"idx", 10}));
    // These fatal checks guard the unchecked accesses below: row 29 and column 1 must exist before
    // they are touched.
    ASSERT_EQ(f.height(), 30u);
    ASSERT_EQ(f.width(), 3u);
    const Series idx = f.columns()[0].materialized_series();
    // The index is the offset plus the file row, not the row within the slice: 10 + 2040 = 2050
    // for the first row and 10 + 2069 = 2079 for the last.
    EXPECT_EQ(any_value_debug(idx.get_value_unchecked(0)), "UInt32(2050)");
    EXPECT_EQ(any_value_debug(idx.get_value_unchecked(29)), "UInt32(2079)");
    // The index column takes position 0, so the first projected column, file column 1, lands at
    // position 1 in both frames.
    const Series got = f.columns()[1].materialized_series();
    const Series all = whole.columns()[1].materialized_series();
    for (size_t i = 0; i < 30; ++i) EXPECT_EQ(any_value_debug(got.get_value_unchecked(i)), any_value_debug(all.get_value_unchecked(2040 + i))) << i;
  }
  // A slice of no rows must still give the full shape: the five file columns plus the index in
  // front make six.
  ASSERT_OK_AND_ASSIGN(DataFrame none, read_with(ParquetParallelMode::None, {0, 0}, std::nullopt,
                                                 ParquetRowIndex{"idx", 0}));
  EXPECT_EQ(none.height(), 0u);
  EXPECT_EQ(none.width(), 6u);
  EXPECT_EQ(none.columns()[0].name(), "idx");
  // With no file column selected, the height can come only from the slice and the row counts: rows
  // 5 to 7 counted from 100 give 105 to 107.
  ASSERT_OK_AND_ASSIGN(DataFrame index_only, read_with(ParquetParallelMode::None, {5, 3}, std::vector<size_t>{},
                                                       ParquetRowIndex{"idx", 100}));
  EXPECT_EQ(frame_text(index_only), "3x1\nidx:UInt32(105),UInt32(106),UInt32(107),\n");
  // Without a slice, and with one reaching past the end, the index covers the file's rows only.
  ASSERT_OK_AND_ASSIGN(DataFrame all_rows, read_with(ParquetParallelMode::None, {0, UINT64_MAX}, std::vector<size_t>{},
                                                     ParquetRowIndex{"idx", 0}));
  EXPECT_EQ(all_rows.height(), 5000u);
  // Ten rows are asked for from 4998, but the file ends at 5000, so two remain.
  ASSERT_OK_AND_ASSIGN(DataFrame tail, read_with(ParquetParallelMode::None, {4998, 10}, std::vector<size_t>{},
                                                 ParquetRowIndex{"idx", 0}));
  EXPECT_EQ(frame_text(tail), "2x1\nidx:UInt32(4998),UInt32(4999),\n");
  // A row index whose last value would pass 2^32 - 1 is refused before anything is allocated.
  EXPECT_ENGINE_ERROR(ComputeError, "Parquet file produces more than pow(2, 32) rows",
                      read_with(ParquetParallelMode::None, {0, UINT64_MAX}, std::vector<size_t>{},
                                ParquetRowIndex{"idx", UINT32_MAX - 10}));
}

TEST(ParquetReadTest, ReaderChecksTheFileAgainstTheScanSchema) {
  ParquetFileReader reader(fixture_bytes());
  ASSERT_OK_AND_ASSIGN(auto schema, reader.file_schema());
  // The expected schema keeps two of the file's five columns. With no selection passed, the other
  // three count as extra and the call fails.
  auto narrower = std::make_shared<const parquet::ArrowFieldSchema>(schema->project_positions(std::vector<size_t>{0, 1}).value());
  EXPECT_ENGINE_ERROR(SchemaMismatch, "parquet file contained extra columns and no selection was given",
                      reader.select_by_schema(narrower, nullptr, false));
  parquet::ArrowFieldSchema missing;
  missing.insert("nope", arrow::Field("nope", arrow::ArrowDataType::int32(), true));
  EXPECT_ENGINE_ERROR(ColumnNotFound,
                      "error with column selection, consider enabling `allow_missing_columns`: did not find column "
                      "in file: nope",
                      reader.select_by_schema(schema, &missing, false));
  // The column exists under this name but with another type, so the lookup succeeds and the type
  // comparison is what fails.
  parquet::ArrowFieldSchema wrong;
  wrong.insert("int32", arrow::Field("int32", arrow::ArrowDataType::float64(), true));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "data type mismatch for column int32: expected: f64, found: i32",
                      reader.select_by_schema(schema, &wrong, false));
  parquet::ArrowFieldSchema two;
  two.insert("text", *schema->get("text"));
  two.insert("flag", *schema->get("flag"));
  // This runs on the reader that has just refused three selections, so the frame below also shows
  // that a failed call leaves nothing behind that spoils a later one.
  ASSERT_OK(reader.select_by_schema(schema, &two, false));
  reader.set_row_index(ParquetRowIndex{"i", 0});
  // The row index goes in front and the path column at the end, around the two selected columns in
  // the order of their selection: 1 + 2 + 1 = 4.
  reader.set_file_path_column(std::pair{NameStr("path"), std::string("a.parquet")});
  ASSERT_OK_AND_ASSIGN(DataFrame f, reader.read_to_frame());
  ASSERT_EQ(f.width(), 4u);
  EXPECT_EQ(f.columns()[1].name(), "text");
  EXPECT_EQ(f.columns()[2].name(), "flag");
  EXPECT_EQ(f.columns()[3].name(), "path");
  EXPECT_EQ(f.height(), 5000u);
}

// Unsigned 8- and 16-bit integers have no engine column: the refusal names the column, with rows
// and without.
TEST(ParquetReadTest, AColumnOfATypeWithoutAnEngineColumnIsNamed) {
  using arrow::ArrowDataType;
  using testing::prim;
  // When `rows` is false the file is written with no batches, so `values` stays null and is not
  // touched.
  struct Case {
    const char* what;
    ArrowDataType dtype;
    arrow::ArrayRef values;
    bool rows;
    const char* want;
  };
  // Not const, because the loop moves each case's array into its batch.
  Case cases[] = {
      {"UInt8", ArrowDataType::uint8(), prim<uint8_t>({1, std::nullopt}, ArrowDataType::uint8()),
       true, "cannot create series from UInt8: reading column 'u'"},
      {"UInt16", ArrowDataType::uint16(), prim<uint16_t>({300, 2}, ArrowDataType::uint16()), true,
       "cannot create series from UInt16: reading column 'u'"},
      {"UInt8 without rows", ArrowDataType::uint8(), nullptr, false,
       "cannot create series from UInt8: reading column 'u'"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<arrow::ArrayRef>> batches;
    if (c.rows) {
      // A batch holds one array per field in field order, so `n` comes before `u`. The readable
      // column `n` is there so that the message has to pick out the right one.
      batches.emplace_back();
      batches[0].push_back(prim<int32_t>({7, 8}, ArrowDataType::int32()));
      batches[0].push_back(std::move(c.values));
    }
    ASSERT_OK_AND_ASSIGN(std::vector<uint8_t> file,
                         testing::write_arrays({arrow::Field("n", ArrowDataType::int32(), true),
                                                arrow::Field("u", c.dtype, true)},
                                               batches, parquet::PageWriteOptions{}));
    ParquetFileReader reader(::vexil::SharedBytes::from_vector(std::move(file)));
    EXPECT_ENGINE_ERROR(Context, c.want, reader.read_to_frame());
  }
}

TEST(ParquetReadTest, CorruptBytesAreErrors) {
  const ::vexil::SharedBytes good = fixture_bytes();
  // Copied into a vector because the loops below need iterator ranges to cut and bytes they can
  // change.
  const std::vector<uint8_t> bytes(good.bytes().begin(), good.bytes().end());
  // Every truncation and a stripe of damaged bytes in each quarter: an error or a frame, never a crash.
  for (size_t cut = 0; cut < bytes.size(); cut += 97) {
    ParquetFileReader reader(::vexil::SharedBytes::from_vector({bytes.begin(), bytes.begin() + cut}));
    EXPECT_FALSE(reader.read_to_frame().has_value()) << cut;
  }
  // The bound keeps the 64-byte stripe inside the file. It also keeps the step above zero, since
  // the body runs only for files longer than 64 bytes.
  for (size_t at = 0; at + 64 < bytes.size(); at += bytes.size() / 37) {
    // A fresh copy each time, so the stripes do not add up.
    std::vector<uint8_t> damaged = bytes;
    for (size_t i = at; i < at + 64; ++i) damaged[i] ^= 0x5A;
    // No result is checked because damage may hit bytes that still decode; the test asks only that
    // the call returns.
    ParquetFileReader reader(::vexil::SharedBytes::from_vector(std::move(damaged)));
    (void)reader.read_to_frame();
  }
}

TEST(ParquetReadTest, StrategyRuleAndSliceRange) {
  using M = ParquetParallelMode;
  struct Case {
    M requested;
    size_t groups, width, threads;
    M want;
  };
  // With eight threads and eight columns, Auto changes from columns to row groups between 8 and 9
  // groups. On one thread, 3 groups are enough although there are 6 columns. A single column turns
  // Columns into None, while an explicit RowGroups is kept even for one group.
  const Case cases[] = {
      {M::Auto, 8, 8, 8, M::Columns}, {M::Auto, 9, 8, 8, M::RowGroups}, {M::Auto, 1, 3, 8, M::Columns},
      {M::Auto, 1, 1, 8, M::None},    {M::Columns, 5, 1, 2, M::None},   {M::RowGroups, 1, 1, 1, M::RowGroups},
      {M::Auto, 3, 6, 1, M::RowGroups},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_parallel_mode(c.requested, c.groups, c.width, c.threads, nullptr), c.want)
        << c.groups << " " << c.width << " " << c.threads;
  }
  ParquetFileReader reader(fixture_bytes());
  ASSERT_OK_AND_ASSIGN(auto md, reader.file_metadata());
  ASSERT_EQ(md->row_groups.size(), 3u);
  // The result is a half-open range of row groups, first included and last excluded, so {0, 1}
  // means the first group only.
  EXPECT_EQ(row_group_range_for_slice(0, 3, {0, 10}, md->row_groups), (std::pair<size_t, size_t>{0, 1}));
  EXPECT_EQ(row_group_range_for_slice(0, 3, {2040, 30}, md->row_groups), (std::pair<size_t, size_t>{0, 2}));
  EXPECT_EQ(row_group_range_for_slice(0, 3, {4500, 50}, md->row_groups), (std::pair<size_t, size_t>{2, 3}));
  // One row lies in one group, yet the range spans two: it may include a neighbouring group that
  // adds no rows, so callers must still apply the slice itself.
  EXPECT_EQ(row_group_range_for_slice(0, 3, {2048, 1}, md->row_groups), (std::pair<size_t, size_t>{0, 2}));
}

TEST(ParquetReadTest, HiveColumnsArePlacedByTheReaderSchema) {
  ParquetFileReader reader(fixture_bytes());
  ASSERT_OK_AND_ASSIGN(auto schema, reader.file_schema());
  // Each hive series holds a single value that stands for all rows. This one deliberately shares
  // its name with a file column.
  auto year = series_from_values("int64", std::vector<AnyValue>{AnyValue(int64_t{7})}, DataType::int64(), true);
  ASSERT_TRUE(year.has_value());
  auto month = series_from_values("month", std::vector<AnyValue>{AnyValue::string_owned("may")}, DataType::string(), true);
  ASSERT_TRUE(month.has_value());
  // "int64" is a reader column that the projection leaves out: the constant takes its place;
  // "month" is not a reader column and goes last.
  reader.set_columns(std::vector<std::string>{"flag", "int32", "text", "float64"});
  reader.set_hive_columns(std::vector<Series>{*year, *month});
  reader.set_slice({0, 4});
  ASSERT_OK_AND_ASSIGN(DataFrame f, reader.read_to_frame());
  std::vector<std::string> names;
  for (const Column& c : f.columns()) names.emplace_back(c.name());
  // The projected columns keep their requested order, and "int64" is inserted between "int32" and
  // "text" rather than appended.
  EXPECT_EQ(names, (std::vector<std::string>{"flag", "int32", "int64", "text", "float64", "month"}));
  EXPECT_EQ(f.height(), 4u);
  // The one-value series has been extended to the four rows of the slice.
  EXPECT_EQ(f.columns()[2].len(), 4u);
}

}  // namespace
}  // namespace vexil::io
