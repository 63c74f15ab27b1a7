/// Tests of scan file information: CSV schemas merged over sources, row estimates, row index, and
/// inference from file prefixes.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "vexil-io/csv/read/input_error.h"
#include "vexil-plan/plans/conversion/lower_scan.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/file.h"

namespace vexil::plan {
namespace {

// Copies the text, so the buffer does not depend on the string staying alive.
io::SharedBytes bytes_of(const std::string& text) {
  return io::SharedBytes::from_vector(std::vector<uint8_t>(text.begin(), text.end()));
}

ScanInputs buffers(const std::vector<std::string>& texts) {
  std::vector<io::SharedBytes> b;
  for (const auto& t : texts) b.push_back(bytes_of(t));
  return ScanInputs::buffers(std::move(b));
}

// Runs the file information step on CSV sources with default options unless a test overrides them.
// The result is returned unopened, so that callers can check for errors as well as values.
Result<FileInfo> info_of(const ScanInputs& sources, io::CsvReadOptions options = {},
                         FileScanOptions file_options = {}) {
  ScanKind::Csv csv{std::move(options), std::nullopt};
  return csv_file_info(sources, file_options, csv);
}

// Header "a,b" and `n` rows of equal width.
std::string uniform_rows(size_t n, const std::string& row = "1234,5678") {
  // With the default row each line takes 10 bytes after a 4-byte header, so `n` rows make 10 * n +
  // 4 bytes. The estimates expected below rest on this.
  std::string text = "a,b\n";
  for (size_t i = 0; i < n; ++i) text += row + "\n";
  return text;
}

// Copies the names into strings, so the result can outlive the schema.
std::vector<std::string> names_of(const Schema& s) {
  std::vector<std::string> out;
  for (auto n : s.names()) out.emplace_back(n);
  return out;
}

TEST(CsvFileInfoTest, RowEstimateExtrapolatesTheInferredHead) {
  io::CsvReadOptions o;
  o.infer_schema_length = 10;
  ASSERT_OK_AND_ASSIGN(FileInfo info, info_of(buffers({uniform_rows(1000)}), o));
  // The first part stays unset because the rows were only estimated, not counted.
  EXPECT_FALSE(info.row_estimation.first.has_value());
  // 10 rows over the first 104 bytes (header included), extrapolated to 10004 bytes.
  EXPECT_EQ(info.row_estimation.second, 961u);
  ASSERT_EQ(info.schema->len(), 2u);
  EXPECT_EQ(*info.schema->get(std::string_view("a")), DataType::int64());
}

TEST(CsvFileInfoTest, SourcesMergeToSupertypesWithCountsOfTheFirst) {
  // The second, much longer source changes the type of `b` but not the estimate.
  io::CsvReadOptions o;
  // The first source has 20 rows and the second 5000, so an estimate that took in the second would
  // go far beyond the bound of 25.
  ASSERT_OK_AND_ASSIGN(FileInfo info,
                       info_of(buffers({uniform_rows(20), uniform_rows(5000, "1,2.5")}), o));
  EXPECT_EQ(*info.schema->get(std::string_view("a")), DataType::int64());
  // Int64 from the first source and Float64 from the second merge to Float64.
  EXPECT_EQ(*info.schema->get(std::string_view("b")), DataType::float64());
  EXPECT_LE(info.row_estimation.second, 25u);
  EXPECT_FALSE(info.row_estimation.first.has_value());
}

TEST(CsvFileInfoTest, MergeAndSourceErrors) {
  io::CsvReadOptions o;
  EXPECT_ENGINE_ERROR(ComputeError, "expected at least 1 source", info_of(buffers({}), o));
  // Both sources hold the same names in another order, so this shows that columns are matched by
  // position.
  EXPECT_ENGINE_ERROR(ComputeError, "schema names differ: got a, expected b",
                      info_of(buffers({"a,b\n1,2\n", "b,a\n1,2\n"}), o));
  EXPECT_ENGINE_ERROR(ComputeError, "schema lengths differ",
                      info_of(buffers({"a,b\n1,2\n", "a\n1\n"}), o));
  // The first source is fine here; an error in a later one must still fail the whole call.
  EXPECT_ENGINE_ERROR(NoData, "empty CSV", info_of(buffers({"a\n1\n", "x"}), o));
  EXPECT_ENGINE_ERROR(ComputeError, "activate 'cloud, ' feature",
                      info_of(ScanInputs::paths({"s3://bucket/x.csv"}), o));
}

TEST(CsvFileInfoTest, GivenSchemaWinsOverTheSources) {
  auto schema = std::make_shared<Schema>();
  schema->insert(NameStr("x"), DataType::string());
  io::CsvReadOptions o;
  o.schema = schema;
  // These two sources have different column counts and would fail to merge, so success shows that
  // the given schema replaces inference.
  ASSERT_OK_AND_ASSIGN(FileInfo info, info_of(buffers({"a,b\n1,2\n", "b\n1\n"}), o));
  EXPECT_EQ(names_of(*info.schema), (std::vector<std::string>{"x"}));
}

TEST(CsvFileInfoTest, RowIndexLeadsTheSchemaButNotTheReaderSchema) {
  FileScanOptions fo;
  // The index deliberately takes the name of a file column, to show how the clash is settled.
  fo.row_index = RowIndex{NameStr("b"), 0};
  ASSERT_OK_AND_ASSIGN(FileInfo info, info_of(buffers({"a,b\n1,2\n"}), {}, fo));
  // The index column comes first and the file's own `b` gives way to it, while the reader schema
  // still lists both columns as they are in the file.
  EXPECT_EQ(names_of(*info.schema), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(*info.schema->get(std::string_view("b")), DataType::uint32());
  ASSERT_TRUE(info.reader_schema.has_value());
  const SchemaRef& reader = std::get<SchemaRef>(*info.reader_schema);
  EXPECT_EQ(names_of(*reader), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*reader->get(std::string_view("b")), DataType::int64());
}

// --- Inference from file prefixes ---

constexpr size_t kFirstPrefix = size_t{256} << 10;

/// A file in the temporary directory, removed at the end of the test.
class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    static int counter = 0;
    // The process id keeps parallel test processes apart, and the counter keeps files within one
    // process apart.
    path_ = ::testing::TempDir() + "file_info_" + std::to_string(::getpid()) + "_" +
            std::to_string(counter++) + ".csv";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before a test reads it.
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Header "a,b" and `n` rows "1234,5678", row `changed` (1-based) holding "1234,5.5" instead.
std::string rows_with_change(size_t n, size_t changed) {
  std::string text = "a,b\n";
  // Rows count from 1, so passing 0 for `changed` leaves every row alike.
  for (size_t i = 1; i <= n; ++i) text += i == changed ? "1234,5.5\n" : "1234,5678\n";
  return text;
}

// `head`, then three rows "1,2,xxx.." padded so that `row` starts `keep` bytes before the first
// prefix ends (the prefix then holds only its first `keep` bytes), then `row` and `filler` rows.
std::string row_cut_by_first_prefix(std::string head, const std::string& row, size_t keep,
                                    size_t filler) {
  // For `keep` = 6 the row starts at byte 262144 - 6 = 262138.
  const size_t row_at = kFirstPrefix - keep;
  // A padding row costs 5 bytes besides its x's, and the last one takes exactly what is left. From
  // the 6-byte header "a,b,c" the head grows to 100011, 200016 and then 262138 bytes, which makes
  // three rows.
  while (head.size() + 5 < row_at) {
    head += "1,2," + std::string(std::min<size_t>(row_at - head.size() - 5, 100000), 'x') + "\n";
  }
  // A gap of 1 to 5 bytes cannot be filled by a padding row; the loop then stops short, and the
  // failure is reported here.
  if (head.size() != row_at) ADD_FAILURE() << "the padding cannot place the row";
  std::string text = head + row;
  for (size_t i = 0; i < filler; ++i) text += "1,2,y\n";
  return text;
}

std::string quoted_field_crossing_first_prefix() {
  // Fifty plain rows come first, then one quoted field whose line breaks run past the first
  // prefix. A reader that took those breaks for row ends would count rows wrongly. The rows with
  // 5.5 after it are still within the first 100, so `b` must become Float64.
  std::string text = "a,b\n";
  for (int i = 0; i < 50; ++i) text += "1,2\n";
  text += "\"";
  while (text.size() < kFirstPrefix + 1000) text += "x\n";
  text += "\",3\n";
  for (int i = 0; i < 10; ++i) text += "4,5.5\n";
  for (int i = 0; i < 600000; ++i) text += "1,2\n";  // past the second prefix
  return text;
}

// "name: type" per column, so that failures show readable schemas.
std::string schema_text(const Schema& s) {
  std::string out;
  for (size_t i = 0; i < s.len(); ++i) {
    auto e = s.get_at_index(i);
    out += fmt::format("{}{}: {}", i ? ", " : "", e->name.view(), e->value.display());
  }
  return out;
}

// Compares the inference of a file as path and as open file with that of its bytes in memory,
// which are always inferred whole.
void expect_file_matches_buffer(const std::string& text, const io::CsvReadOptions& o) {
  // Must live until the end of the function, because the path case opens the file again in the
  // loop.
  TempFile file(text);
  Result<FileInfo> want = info_of(buffers({text}), o);
  ASSERT_OK_AND_ASSIGN(File open, open_file(file.path()));
  std::vector<File> files;
  files.push_back(std::move(open));
  const ScanInputs as_file = ScanInputs::files(std::move(files));
  for (const ScanInputs& inputs : {ScanInputs::paths({file.path()}), as_file}) {
    SCOPED_TRACE(inputs.display());
    Result<FileInfo> got = info_of(inputs, o);
    // Exactly one of the two holds an error when this fails, and the message picks that one.
    ASSERT_EQ(got.has_value(), want.has_value()) << (got ? want.error() : got.error()).display();
    if (!want) {
      // A path's error also names the file.
      const EngineError told = io::csv_input_error(inputs.entry_at(0), EngineError(want.error()));
      EXPECT_EQ(got.error().kind(), told.kind());
      EXPECT_EQ(got.error().display(), told.display());
      continue;
    }
    EXPECT_EQ(schema_text(*got->schema), schema_text(*want->schema));
    // The estimate must match as well, so it has to use the size of the whole file even when only
    // a prefix was read.
    EXPECT_EQ(got->row_estimation, want->row_estimation);
  }
}

TEST(CsvPrefixInferenceTest, FilesInferAsTheirWholeBytes) {
  // The default infers from 100 rows, which is why a change at row 90 must be seen and one at row
  // 110 must not.
  io::CsvReadOptions plain;
  io::CsvReadOptions all_rows;
  // No length means that all rows are inferred, so even a change at row 90000 counts.
  all_rows.infer_schema_length = std::nullopt;
  io::CsvReadOptions four_rows;
  // Four rows are the three padding rows plus the row cut by the prefix end. The prefix holds only
  // "7,1234" of that row, which would pass for an integer, while the full value 1234.5 makes the
  // column Float64.
  four_rows.infer_schema_length = 4;
  io::CsvReadOptions four_after_a_line = four_rows;
  four_after_a_line.skip_lines = 1;
  io::CsvReadOptions skipped_and_comments;
  // Skips the three "skip" lines, so that the header is found after the comment line that follows
  // them.
  skipped_and_comments.skip_rows = 3;
  io::CsvParseOptions hash_comments;
  hash_comments.comment_prefix = io::CsvCommentPrefix::single('#');
  skipped_and_comments.parse_options = std::make_shared<const io::CsvParseOptions>(hash_comments);

  std::string long_rows = "a,b\n";
  for (int i = 1; i <= 1000; ++i) {
    // Each usual row takes 3003 bytes, so the 94 rows before the 1.5 already fill about 282 KB,
    // more than the first prefix of 256 KiB. Inference has to read further to see it.
    long_rows += (i == 95 ? "1.5," : "1,") + std::string(3000, 'x') + "\n";
  }
  std::string commented = "skip\nskip\nskip\n# note\na,b\n";
  for (int i = 1; i <= 100000; ++i) commented += i % 7 == 0 ? "# note\n" : i == 99 ? "1,x\n" : "1,2\n";

  struct Case {
    const char* name;
    std::string text;
    io::CsvReadOptions options;
    // Expected types of columns "a" and "b", when the case pins them.
    std::optional<std::pair<DataType, DataType>> types;
  } cases[] = {
      {"header only", "a,b\n", plain, std::pair{DataType::string(), DataType::string()}},
      {"one line without line end", "a,b", plain, std::nullopt},
      {"empty", "", plain, std::nullopt},
      {"shorter than the prefix", "a,b\n1,2\n3,4.5\n", plain, std::pair{DataType::int64(), DataType::float64()}},
      {"change at row 90 seen", rows_with_change(100000, 90), plain,
       std::pair{DataType::int64(), DataType::float64()}},
      {"change at row 110 unseen", rows_with_change(100000, 110), plain,
       std::pair{DataType::int64(), DataType::int64()}},
      {"all rows inferred", rows_with_change(100000, 90000), all_rows,
       std::pair{DataType::int64(), DataType::float64()}},
      {"rows beyond the first prefix", long_rows, plain, std::pair{DataType::float64(), DataType::string()}},
      {"quoted line ends across the prefix end", quoted_field_crossing_first_prefix(), plain,
       std::pair{DataType::string(), DataType::float64()}},
      {"last row cut by the prefix end",
       row_cut_by_first_prefix("a,b,c\n", "7,1234.5,x\n", 6, 100000), four_rows,
       std::pair{DataType::int64(), DataType::float64()}},
      {"last row cut by the prefix end after skipped lines",
       row_cut_by_first_prefix("skipped line\na,b,c\n", "7,1234.5,x\n", 6, 100000), four_after_a_line,
       std::pair{DataType::int64(), DataType::float64()}},
      {"skipped rows and comments", commented, skipped_and_comments,
       std::pair{DataType::int64(), DataType::string()}},
      {"compressed", "\x1f\x8b" + std::string(300000, '\n'), plain, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_file_matches_buffer(c.text, c.options);
    // Comparing file and buffer alone would miss a mistake made in both, so these cases also pin
    // the types themselves.
    if (c.types) {
      TempFile file(c.text);
      ASSERT_OK_AND_ASSIGN(FileInfo info, info_of(ScanInputs::paths({file.path()}), c.options));
      EXPECT_EQ(info.schema->get(std::string_view("a"))->display(), c.types->first.display());
      EXPECT_EQ(info.schema->get(std::string_view("b"))->display(), c.types->second.display());
    }
  }
}

// Bytes this process has read through system calls so far, when the system tells.
std::optional<uint64_t> bytes_read_by_process() {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  // The file holds pairs of a key with its colon and a number. If it cannot be opened, the loop
  // does not run and the result is empty.
  while (in >> key >> value) {
    if (key == "rchar:") return value;
  }
  return std::nullopt;
}

TEST(CsvPrefixInferenceTest, LargeFileIsReadOnlyAsFarAsNeeded) {
  if (!bytes_read_by_process()) GTEST_SKIP() << "no per-process read counter";
  const std::string text = rows_with_change(2000000, 0);  // 20 MB
  TempFile file(text);
  // Taken after the file is written, so that only the reads of the inference, and the small ones
  // of the counter itself, fall in between.
  const uint64_t before = *bytes_read_by_process();
  ASSERT_OK_AND_ASSIGN(FileInfo info, info_of(ScanInputs::paths({file.path()})));
  const uint64_t read = *bytes_read_by_process() - before;
  // Allows 512 KiB of the 20 MB, enough for the first prefix and some overhead but far from a full
  // read.
  EXPECT_LE(read, 2 * kFirstPrefix);
  // The estimate still extrapolates to the whole file: 100 rows in 1004 bytes of 20000004.
  EXPECT_EQ(info.row_estimation.second, 1992032u);
}

}  // namespace
}  // namespace vexil::plan
