/// Tests of scan file information: CSV schemas merged over sources, row estimates, row index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-plan/plans/conversion/lower_scan.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

io::SharedBytes bytes_of(const std::string& text) {
  return io::SharedBytes::from_vector(std::vector<uint8_t>(text.begin(), text.end()));
}

ScanInputs buffers(const std::vector<std::string>& texts) {
  std::vector<io::SharedBytes> b;
  for (const auto& t : texts) b.push_back(bytes_of(t));
  return ScanInputs::buffers(std::move(b));
}

Result<FileInfo> info_of(const ScanInputs& sources, io::CsvReadOptions options = {},
                         FileScanOptions file_options = {}) {
  ScanKind::Csv csv{std::move(options), std::nullopt};
  return csv_file_info(sources, file_options, csv);
}

// Header "a,b" and `n` rows of equal width.
std::string uniform_rows(size_t n, const std::string& row = "1234,5678") {
  std::string text = "a,b\n";
  for (size_t i = 0; i < n; ++i) text += row + "\n";
  return text;
}

std::vector<std::string> names_of(const Schema& s) {
  std::vector<std::string> out;
  for (auto n : s.names()) out.emplace_back(n);
  return out;
}

TEST(CsvFileInfoTest, RowEstimateExtrapolatesTheInferredHead) {
  io::CsvReadOptions o;
  o.infer_schema_length = 10;
  ASSERT_OK_AND_ASSIGN(FileInfo info, info_of(buffers({uniform_rows(1000)}), o));
  EXPECT_FALSE(info.row_estimation.first.has_value());
  // 10 rows over the first 104 bytes (header included), extrapolated to 10004 bytes.
  EXPECT_EQ(info.row_estimation.second, 961u);
  ASSERT_EQ(info.schema->len(), 2u);
  EXPECT_EQ(*info.schema->get(std::string_view("a")), DataType::int64());
}

TEST(CsvFileInfoTest, SourcesMergeToSupertypesWithCountsOfTheFirst) {
  // The second, much longer source changes the type of `b` but not the estimate.
  io::CsvReadOptions o;
  ASSERT_OK_AND_ASSIGN(FileInfo info,
                       info_of(buffers({uniform_rows(20), uniform_rows(5000, "1,2.5")}), o));
  EXPECT_EQ(*info.schema->get(std::string_view("a")), DataType::int64());
  EXPECT_EQ(*info.schema->get(std::string_view("b")), DataType::float64());
  EXPECT_LE(info.row_estimation.second, 25u);
  EXPECT_FALSE(info.row_estimation.first.has_value());
}

TEST(CsvFileInfoTest, MergeAndSourceErrors) {
  io::CsvReadOptions o;
  EXPECT_ENGINE_ERROR(ComputeError, "expected at least 1 source", info_of(buffers({}), o));
  EXPECT_ENGINE_ERROR(ComputeError, "schema names differ: got a, expected b",
                      info_of(buffers({"a,b\n1,2\n", "b,a\n1,2\n"}), o));
  EXPECT_ENGINE_ERROR(ComputeError, "schema lengths differ",
                      info_of(buffers({"a,b\n1,2\n", "a\n1\n"}), o));
  EXPECT_ENGINE_ERROR(NoData, "empty CSV", info_of(buffers({"a\n1\n", "x"}), o));
  EXPECT_ENGINE_ERROR(ComputeError, "activate 'cloud, ' feature",
                      info_of(ScanInputs::paths({"s3://bucket/x.csv"}), o));
}

TEST(CsvFileInfoTest, GivenSchemaWinsOverTheSources) {
  auto schema = std::make_shared<Schema>();
  schema->insert(NameStr("x"), DataType::string());
  io::CsvReadOptions o;
  o.schema = schema;
  ASSERT_OK_AND_ASSIGN(FileInfo info, info_of(buffers({"a,b\n1,2\n", "b\n1\n"}), o));
  EXPECT_EQ(names_of(*info.schema), (std::vector<std::string>{"x"}));
}

TEST(CsvFileInfoTest, RowIndexLeadsTheSchemaButNotTheReaderSchema) {
  FileScanOptions fo;
  fo.row_index = RowIndex{NameStr("b"), 0};
  ASSERT_OK_AND_ASSIGN(FileInfo info, info_of(buffers({"a,b\n1,2\n"}), {}, fo));
  EXPECT_EQ(names_of(*info.schema), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(*info.schema->get(std::string_view("b")), DataType::uint32());
  ASSERT_TRUE(info.reader_schema.has_value());
  const SchemaRef& reader = std::get<SchemaRef>(*info.reader_schema);
  EXPECT_EQ(names_of(*reader), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*reader->get(std::string_view("b")), DataType::int64());
}

}  // namespace
}  // namespace vexil::plan
