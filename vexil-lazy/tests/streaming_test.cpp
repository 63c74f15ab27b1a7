/// Tests of the streaming collect into a Parquet file: what the file holds, the pipeline's text,
/// the destination rules and the failures that must end the call with an error.
#include "vexil-lazy/collect.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vexil-lazy/frame.h"
#include "vexil-parquet/parquet/read/metadata.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-lazy/tests/temp_dir.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

using test_files::read_text;
using test_files::TempDir;
using test_files::write_text;

// Header "a,b,c" and `n` rows of an integer, a text and a float.
std::string rows(size_t n) {
  std::string text = "a,b,c\n";
  for (size_t i = 0; i < n; ++i) text += std::to_string(i) + ",name" + std::to_string(i % 97) + ",1.5\n";
  return text;
}

Status sink_csv(const std::string& csv, const std::string& out, std::vector<std::string> columns = {}) {
  VEXIL_ASSIGN_OR_RETURN(LazyFrame lf, CsvScanBuilder(csv).finish());
  if (!columns.empty()) {
    std::vector<plan::Expr> exprs;
    for (const std::string& c : columns) exprs.push_back(plan::col(c));
    lf = std::move(lf).select(std::move(exprs));
  }
  return sink_parquet(std::move(lf), out, io::ParquetWriteOptions{});
}

std::vector<std::string> leaf_names(const parquet::FileMetadata& m) {
  std::vector<std::string> out;
  for (const auto& c : m.schema_descr.columns()) out.emplace_back(c->path_in_schema.back().view());
  return out;
}

TEST(StreamingTest, SinkWritesEveryRowOfTheSelection) {
  TempDir dir;
  write_text(dir.file("in.csv"), rows(200000));
  ASSERT_OK(sink_csv(dir.file("in.csv"), dir.file("out.parquet"), {"c", "a"}));
  ASSERT_OK_AND_ASSIGN(parquet::FileMetadata m, parquet::read_file_metadata_at(dir.file("out.parquet")));
  EXPECT_EQ(m.num_rows, 200000u);
  EXPECT_EQ(leaf_names(m), (std::vector<std::string>{"c", "a"}));
  EXPECT_GE(m.row_groups.size(), 1u);
  // Only the input and the output remain: the temporary file became the output.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.csv", "out.parquet"}));

  ASSERT_OK(sink_csv(dir.file("in.csv"), dir.file("all.parquet")));
  ASSERT_OK_AND_ASSIGN(parquet::FileMetadata all, parquet::read_file_metadata_at(dir.file("all.parquet")));
  EXPECT_EQ(leaf_names(all), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(all.num_rows, 200000u);
}

TEST(StreamingTest, HeaderOnlyInputGivesAFileWithoutRows) {
  TempDir dir;
  write_text(dir.file("in.csv"), "a,b\n");
  ASSERT_OK(sink_csv(dir.file("in.csv"), dir.file("out.parquet")));
  ASSERT_OK_AND_ASSIGN(parquet::FileMetadata m, parquet::read_file_metadata_at(dir.file("out.parquet")));
  EXPECT_EQ(m.num_rows, 0u);
  EXPECT_TRUE(m.row_groups.empty());
  EXPECT_EQ(leaf_names(m).size(), 2u);
}

TEST(StreamingTest, VerboseRunPrintsThePipeline) {
  TempDir dir;
  write_text(dir.file("in.csv"), rows(10));
  ::setenv("VEXIL_VERBOSE", "1", 1);
  testing::internal::CaptureStderr();
  Status st = sink_csv(dir.file("in.csv"), dir.file("out.parquet"), {"c", "a"});
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("VEXIL_VERBOSE");
  ASSERT_OK(st);
  EXPECT_NE(err.find("RUN STREAMING PIPELINE\n[csv -> fast_projection -> parquet_sink]\n"), std::string::npos) << err;
  EXPECT_NE(err.find("STREAMING CHUNK SIZE: "), std::string::npos) << err;
}

// Failures end the call with an error, and a previous output stays as it was.
TEST(StreamingTest, FailuresLeaveThePreviousOutput) {
  TempDir dir;
  // An integer column that turns into text far past the rows inference looks at.
  std::string late = rows(50000);
  late += "oops,x,1.5\n";
  write_text(dir.file("late.csv"), late);
  write_text(dir.file("good.csv"), rows(10));
  write_text(dir.file("out.parquet"), "previous");
  ::mkdir(dir.file("a_dir").c_str(), 0700);
  struct Case {
    const char* label;
    std::string csv;
    std::string out;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {"a type error late in the input", dir.file("late.csv"), dir.file("out.parquet"), ErrorKind::ComputeError,
       "could not parse"},
      {"a missing directory", dir.file("good.csv"), dir.file("no/such/dir/out.parquet"), ErrorKind::IO,
       "no/such/dir/out.parquet"},
      {"a directory as output", dir.file("good.csv"), dir.file("a_dir"), ErrorKind::ComputeError,
       "output is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Status st = sink_csv(c.csv, c.out);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind(), c.kind);
    EXPECT_NE(st.error().display().find(c.message), std::string::npos) << st.error().display();
  }
  EXPECT_EQ(read_text(dir.file("out.parquet")), "previous");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a_dir", "good.csv", "late.csv", "out.parquet"}));
}

// A link is replaced through its target (the link stays and shows the new file); outputs that are
// no regular file are refused before anything is written.
TEST(StreamingTest, LinksAreFollowedAndOtherFilesRefused) {
  TempDir dir;
  write_text(dir.file("in.csv"), rows(10));
  write_text(dir.file("target.parquet"), "previous");
  ASSERT_EQ(::symlink(dir.file("target.parquet").c_str(), dir.file("link.parquet").c_str()), 0);
  ASSERT_OK(sink_csv(dir.file("in.csv"), dir.file("link.parquet")));
  struct stat st {};
  ASSERT_EQ(::lstat(dir.file("link.parquet").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_OK_AND_ASSIGN(parquet::FileMetadata m, parquet::read_file_metadata_at(dir.file("target.parquet")));
  EXPECT_EQ(m.num_rows, 10u);

  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(dir.file("fifo").c_str(), dir.file("fifo_link").c_str()), 0);
  for (const char* out : {"fifo", "fifo_link"}) {
    SCOPED_TRACE(out);
    EXPECT_ENGINE_ERROR(ComputeError, "output is not a regular file", sink_csv(dir.file("in.csv"), dir.file(out)));
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo", "fifo_link", "in.csv", "link.parquet", "target.parquet"}));
}

TEST(StreamingTest, AFilteredQueryStreamsIntoTheFile) {
  TempDir dir;
  write_text(dir.file("in.csv"), rows(10));
  ASSERT_OK_AND_ASSIGN(LazyFrame lf, CsvScanBuilder(dir.file("in.csv")).finish());
  lf = std::move(lf).filter(plan::binary_expr(plan::col("a"), plan::Operator::Gt, plan::lit(plan::LitValue{plan::litv::DynInt{3}})));
  ASSERT_OK(sink_parquet(std::move(lf), dir.file("out.parquet"), io::ParquetWriteOptions{}));
  ASSERT_OK_AND_ASSIGN(parquet::FileMetadata m,
                       parquet::read_file_metadata_at(dir.file("out.parquet")));
  EXPECT_EQ(m.num_rows, 6u);
}

// A full disk, as the writer thread meets it: the file-size limit refuses the writes (with the
// signal ignored, a write fails with EFBIG instead).
TEST(StreamingTest, WriterThreadFailureIsTheCallsError) {
  TempDir dir;
  write_text(dir.file("in.csv"), rows(300000));
  write_text(dir.file("out.parquet"), "previous");
  const std::string csv = dir.file("in.csv");
  const std::string out = dir.file("out.parquet");
  const int code = test::run_in_child({}, [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Status st = sink_csv(csv, out);
    if (st) return false;
    const std::string text = st.error().display();
    // The system's IO error naming the output, not a format fault, and never the temporary file.
    const bool found = st.error().kind() == ErrorKind::IO && text == "File too large (os error 27): " + out;
    if (!found) std::fprintf(stderr, "unexpected error: %s\n", text.c_str());
    return found;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_text(out), "previous");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.csv", "out.parquet"}));
}

}  // namespace
}  // namespace vexil::lazy
