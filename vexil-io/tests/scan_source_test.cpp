/// Tests of scan sources (prefix, whole and parked reads, sources held for a later scan) and of CSV
/// reads over them that stop at a row limit.
#include "vexil-io/utils/scan_source.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "vexil-core/datatypes/any_value.h"
#include "vexil-io/csv/read/source_read.h"
#include "vexil-io/utils/scan_windows.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

// A temporary file holding `text`, removed at scope end.
class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    static int counter = 0;
    path_ = ::testing::TempDir() + "scan_source_" + std::to_string(::getpid()) + "_" +
            std::to_string(counter++) + ".csv";
    write(text);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  void write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string text_of(std::span<const uint8_t> b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Bytes this process has read through system calls so far, when the system tells.
std::optional<uint64_t> bytes_read_by_process() {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") return value;
  }
  return std::nullopt;
}

Result<ScanSource> open_path(const std::string& path) {
  return ScanSource::open({ScanSourceRef::PathEntry{path}}, false);
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
  return s;
}

TEST(ScanSourceTest, PrefixesGrowAndTheWholeReadContinuesThem) {
  const std::string text = pattern((size_t{3} << 20) + 17);
  TempFile f(text);
  ASSERT_OK_AND_ASSIGN(ScanSource s, open_path(f.path()));
  EXPECT_EQ(s.stated_size(), std::optional<uint64_t>(text.size()));
  ASSERT_OK(s.read_to(1000));
  EXPECT_EQ(text_of(s.bytes()), text.substr(0, 1000));
  EXPECT_FALSE(s.complete());
  ASSERT_OK(s.read_to(500));  // never shrinks
  ASSERT_OK(s.read_to(size_t{1} << 20));
  EXPECT_EQ(text_of(s.bytes()), text.substr(0, size_t{1} << 20));
  ASSERT_OK_AND_ASSIGN(SharedBytes all, std::move(s).read_all());
  EXPECT_EQ(text_of(all.bytes), text);
  EXPECT_NE(all.discardable, nullptr);

  // A prefix asked past the end ends at the end.
  ASSERT_OK_AND_ASSIGN(ScanSource t, open_path(f.path()));
  ASSERT_OK(t.read_to(text.size() + 100));
  EXPECT_TRUE(t.complete());
  EXPECT_EQ(t.bytes().size(), text.size());

  EXPECT_ENGINE_ERROR(IO, "no_such_file.csv", open_path(::testing::TempDir() + "no_such_file.csv"));
  EXPECT_ENGINE_ERROR(ComputeError, "activate 'cloud, ' feature", open_path("s3://bucket/x.csv"));
}

TEST(ScanSourceTest, EveryByteIsReadOnce) {
  if (!bytes_read_by_process()) GTEST_SKIP() << "no per-process read counter";
  const std::string text = pattern(size_t{20} << 20);
  TempFile f(text);
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(test::run_in_child({{"VEXIL_MAX_THREADS", threads}},
                                 [&] {
                                   const uint64_t before = *bytes_read_by_process();
                                   Result<ScanSource> s = open_path(f.path());
                                   if (!s || !s->read_to(size_t{256} << 10)) return false;
                                   if (!s->read_to(size_t{2} << 20)) return false;
                                   Result<SharedBytes> all = std::move(*s).read_all();
                                   const uint64_t read = *bytes_read_by_process() - before;
                                   return all && text_of(all->bytes) == text &&
                                          read <= text.size() + (size_t{64} << 10);
                                 }),
              0);
  }
}

TEST(ScanSourceTest, AParkedSourceStartsOverWhenItsFileChanged) {
  TempFile f(pattern(size_t{1} << 20));
  ASSERT_OK_AND_ASSIGN(ScanSource kept, open_path(f.path()));
  ASSERT_OK(kept.read_to(4096));
  kept.park();
  ASSERT_OK_AND_ASSIGN(SharedBytes same, std::move(kept).read_all());
  EXPECT_EQ(text_of(same.bytes), pattern(size_t{1} << 20));

  ASSERT_OK_AND_ASSIGN(ScanSource changed, open_path(f.path()));
  ASSERT_OK(changed.read_to(4096));
  changed.park();
  const std::string other = "x" + pattern(5000);
  f.write(other);  // another size: the held prefix is stale
  ASSERT_OK_AND_ASSIGN(SharedBytes fresh, std::move(changed).read_all());
  EXPECT_EQ(text_of(fresh.bytes), other);
}

TEST(ScanSourceTest, HeldSourcesAreTakenOnceAndBuffersNotKept) {
  TempFile f("a,b\n1,2\n");
  HeldScanSources held(3);
  ASSERT_OK_AND_ASSIGN(ScanSource s, open_path(f.path()));
  ASSERT_OK(s.read_to_end());
  held.hold(0, std::move(s));
  const SharedBytes buffer = SharedBytes::from_vector({1, 2, 3});
  ASSERT_OK_AND_ASSIGN(ScanSource b, ScanSource::open({ScanSourceRef::BufferEntry{&buffer}}, false));
  held.hold(1, std::move(b));
  EXPECT_FALSE(held.take(1).has_value());
  EXPECT_FALSE(held.take(2).has_value());
  std::optional<ScanSource> taken = held.take(0);
  ASSERT_TRUE(taken.has_value());
  EXPECT_TRUE(taken->complete());
  EXPECT_EQ(text_of(taken->bytes()), "a,b\n1,2\n");
  EXPECT_FALSE(held.take(0).has_value());
}

// Past the budget a file is dropped and read again by the scan, but a pipe is kept: its bytes
// cannot be read again, so dropping them would lose rows.
TEST(ScanSourceTest, TheBudgetOfHeldSourcesNeverDropsAPipe) {
  TempFile large(std::string((size_t{65} << 20), 'x'));
  TempFile small("a\n1\n");
  HeldScanSources held(3);
  ASSERT_OK_AND_ASSIGN(ScanSource first, open_path(large.path()));
  ASSERT_OK(first.read_to_end());
  held.hold(0, std::move(first));
  ASSERT_OK_AND_ASSIGN(ScanSource file, open_path(small.path()));
  ASSERT_OK(file.read_to_end());
  held.hold(1, std::move(file));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "a\n2\n", 4), 4);
  ::close(fds[1]);
  Result<ScanSource> pipe = open_path("/proc/self/fd/" + std::to_string(fds[0]));
  ::close(fds[0]);
  ASSERT_OK(pipe);
  ASSERT_OK(pipe->read_to(2));
  held.hold(2, std::move(*pipe));
  EXPECT_FALSE(held.take(1).has_value());
  std::optional<ScanSource> kept = held.take(2);
  ASSERT_TRUE(kept.has_value());
  ASSERT_OK(kept->read_to_end());
  EXPECT_EQ(text_of(kept->bytes()), "a\n2\n");
}

// --- CSV reads that stop at a row limit ---

// Each row of `frame` as "v1|v2|..." in debug form, for whole-frame comparisons.
std::vector<std::string> rows_of(const DataFrame& frame) {
  std::vector<std::string> rows(frame.height());
  for (const auto& column : frame.columns()) {
    const Series& s = column.materialized_series();
    for (size_t i = 0; i < rows.size(); ++i) rows[i] += any_value_debug(s.get_value_unchecked(i)) + "|";
  }
  return rows;
}

CsvReadOptions with_schema(const std::string& text, CsvReadOptions o) {
  // The schema a scan would hand its reader: the one inferred from the whole input.
  Result<CsvScanSchema> s = infer_schema_for_scan(
      {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, o);
  EXPECT_TRUE(s.has_value());
  if (s) o.schema = s->schema;
  return o;
}

Result<DataFrame> read_limited(const std::string& path, CsvReadOptions o, uint64_t n_rows) {
  o.n_rows = n_rows;
  VEXIL_ASSIGN_OR_RETURN(ScanSource s, open_path(path));
  return read_csv_source(std::move(s), o);
}

// The first `n` rows of the whole input, read from memory.
Result<DataFrame> read_expected(const std::string& text, CsvReadOptions o, uint64_t n) {
  o.n_rows = n;
  const SharedBytes bytes = SharedBytes::from_vector(std::vector<uint8_t>(text.begin(), text.end()));
  VEXIL_ASSIGN_OR_RETURN(ScanSource s, ScanSource::open({ScanSourceRef::BufferEntry{&bytes}}, false));
  return read_csv_source(std::move(s), o);
}

std::string long_rows(size_t n, size_t width) {
  std::string t = "a,b\n";
  for (size_t i = 0; i < n; ++i) t += std::to_string(i) + "," + std::string(width, 'x') + "\n";
  return t;
}

std::string quoted_line_ends(size_t n) {
  std::string t = "a,b\n";
  for (size_t i = 0; i < n; ++i) t += std::to_string(i) + ",\"one\ntwo \"\"q\"\"\nthree\"\n";
  return t;
}

TEST(ScanSourceTest, StreamsOfUnknownLengthAreBoundedOrRefused) {
  // /dev/zero never ends and holds no line end: reading it whole would grow until memory ran out.
  // A small bound stands for the largest text a column holds.
  for (size_t bound : {size_t{1} << 20, size_t{40} << 20}) {
    SCOPED_TRACE(bound);
    ASSERT_OK_AND_ASSIGN(ScanSource zero, open_path("/dev/zero"));
    EXPECT_FALSE(zero.stated_size().has_value());
    ASSERT_OK(zero.bound_lines('\n', bound));
    EXPECT_ENGINE_ERROR(ComputeError,
                        fmt::format("no line end within {} bytes (the largest text a column holds): /dev/zero", bound),
                        zero.read_to_end());
    EXPECT_LE(zero.bytes().size(), bound + (size_t{16} << 20));
    // The streaming windows keep the bound.
    ASSERT_OK_AND_ASSIGN(ScanSource again, open_path("/dev/zero"));
    ASSERT_OK(again.bound_lines('\n', bound));
    ASSERT_OK_AND_ASSIGN(ScanWindows windows, ScanWindows::from_source(std::move(again)));
    EXPECT_ENGINE_ERROR(ComputeError, "no line end within", windows.fill(bound + (size_t{20} << 20)));
  }
  // Line ends keep a stream going, however long it is; a regular file is never bounded.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
  ASSERT_OK_AND_ASSIGN(ScanSource lines, open_path(path));
  ::close(fds[0]);
  ASSERT_OK(lines.bound_lines('\n', 8));
  ASSERT_EQ(::write(fds[1], "1234567\n1234567\n", 16), 16);
  ::close(fds[1]);
  ASSERT_OK(lines.read_to_end());
  EXPECT_EQ(lines.bytes().size(), 16u);
  TempFile file(std::string(100, 'x'));
  ASSERT_OK_AND_ASSIGN(ScanSource regular, open_path(file.path()));
  ASSERT_OK(regular.bound_lines('\n', 8));
  ASSERT_OK(regular.read_to_end());
  // A format read by position refuses anything but a regular file or a buffer.
  EXPECT_OK(regular.require_random_access("Parquet"));
  ASSERT_OK_AND_ASSIGN(ScanSource zero, open_path("/dev/zero"));
  EXPECT_ENGINE_ERROR(ComputeError, "'/dev/zero' is not a regular file: a Parquet file is read by position",
                      zero.require_random_access("Parquet"));
}

// A pipe is inferred from a prefix, as a file is: read whole, all of it would be held until the
// scan after it had parsed it. The read after inference continues the prefix and sees every row.
TEST(CsvSourceReadTest, APipeIsInferredFromAPrefixAndReadOnce) {
  constexpr size_t kRows = 400000;
  std::string text = "a,b\n";
  for (size_t i = 0; i < kRows; ++i) text += std::to_string(i) + ",x" + std::to_string(i % 13) + "\n";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(fds[1], text.data() + at, std::min<size_t>(text.size() - at, 1 << 16));
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::close(fds[1]);
  });
  const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
  Result<ScanSource> source = open_path(path);
  ::close(fds[0]);
  ASSERT_OK(source);
  const CsvReadOptions options = csv_read_options_default();
  Result<CsvScanSchema> inferred = infer_csv_source_schema(*source, options);
  const size_t held = source->bytes().size();
  const bool complete = source->complete();
  // Read before the writer is joined: it waits until the pipe is drained.
  Result<DataFrame> frame = inferred ? read_csv_source(std::move(*source), options)
                                     : Result<DataFrame>(std::unexpected(inferred.error()));
  writer.join();
  ASSERT_OK(inferred);
  EXPECT_EQ(inferred->schema->len(), 2u);
  EXPECT_FALSE(complete);
  EXPECT_LT(held, text.size() / 2);
  ASSERT_OK(frame);
  EXPECT_EQ(frame->height(), kRows);
}

TEST(CsvSourceReadTest, LimitedReadsGiveTheRowsOfTheWholeInput) {
  CsvReadOptions plain = csv_read_options_default();
  CsvReadOptions skipped = plain;
  skipped.skip_lines = 2;
  CsvReadOptions commented = plain;
  CsvParseOptions hash;
  hash.comment_prefix = CsvCommentPrefix::single('#');
  commented.parse_options = std::make_shared<const CsvParseOptions>(hash);
  std::string with_comments = "# c\na,b\n";
  for (int i = 0; i < 200000; ++i) with_comments += i % 5 == 0 ? "# note\n" : "1,2\n";
  struct Case {
    const char* name;
    std::string text;
    CsvReadOptions options;
    uint64_t n_rows;
  } cases[] = {
      {"short rows", long_rows(300000, 3), plain, 1000},
      {"rows longer than the first prefix", long_rows(40, 300000), plain, 7},
      {"limit past the first prefix", long_rows(300000, 3), plain, 120000},
      {"quoted line ends", quoted_line_ends(100000), plain, 5000},
      {"skipped lines", "x\ny\n" + long_rows(100000, 10), skipped, 3000},
      {"comment lines", with_comments, commented, 50000},
      {"more rows than the file", long_rows(100, 3), plain, 1000},
      {"no rows", long_rows(100000, 3), plain, 0},
  };
  for (const char* threads : {"1", "4"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} with {} threads", c.name, threads));
      TempFile f(c.text);
      const CsvReadOptions o = with_schema(c.text, c.options);
      EXPECT_EQ(test::run_in_child({{"VEXIL_MAX_THREADS", threads}},
                                   [&] {
                                     Result<DataFrame> got = read_limited(f.path(), o, c.n_rows);
                                     Result<DataFrame> want = read_expected(c.text, o, c.n_rows);
                                     return got && want && got->width() == want->width() &&
                                            rows_of(*got) == rows_of(*want);
                                   }),
                0);
    }
  }
}

TEST(CsvSourceReadTest, ALimitReadsOnlyTheHeadOfAFileWithACorruptTail) {
  // Ragged, badly quoted and invalid UTF-8 lines after the first 100000 rows.
  std::string text = long_rows(100000, 20);
  text += "1,2,3,4\n\xFF\xFE,\"unterminated\nnot a number,x\n";
  for (int i = 0; i < 100000; ++i) text += "oops,\xC3\n";
  TempFile f(text);
  const CsvReadOptions o = with_schema(long_rows(10, 20), csv_read_options_default());
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(test::run_in_child({{"VEXIL_MAX_THREADS", threads}},
                                 [&] {
                                   const std::optional<uint64_t> before = bytes_read_by_process();
                                   Result<DataFrame> head = read_limited(f.path(), o, 1000);
                                   if (!head || head->height() != 1000) return false;
                                   // The rows need about 28 KB of a 3.5 MB file.
                                   if (before && *bytes_read_by_process() - *before > (size_t{1} << 20)) {
                                     return false;
                                   }
                                   // Rows reaching into the damaged part still fail.
                                   return !read_limited(f.path(), o, 100005).has_value();
                                 }),
              0);
  }
}

// A read of a file too large to hold whole (through a window on one thread, in positioned passes
// on several) gives the outcome of the read of the same bytes in memory: values across the
// windows' edges, a stray quote that only a walk reads right, and an error late in the file.
TEST(CsvSourceReadTest, LargeFilesReadAsTheirBytesInMemory) {
  // Rows of about 520 bytes, a quoted text with doubled quotes and line ends in each, 52 MB.
  auto rows = [](size_t n) {
    std::string t = "a,b,c,d\n";
    const std::string pad(480, 'p');
    for (size_t i = 0; i < n; ++i) {
      t += std::to_string(i) + ",\"w " + std::to_string(i % 97) + " \"\"q\"\"\n" + pad + "\"," +
           (i % 11 == 0 ? "NA" : std::to_string(i) + ".25") + "," + (i % 2 ? "true" : "") + "\n";
    }
    return t;
  };
  const std::string clean = rows(100000);
  const size_t late = clean.size() - clean.size() / 20;
  const size_t line = clean.find('\n', clean.find("\n9", late) + 1) + 1;
  std::string stray = clean;
  stray.insert(line, "1,x\"y,2.5,true\n");
  std::string invalid = clean;
  invalid.insert(line, "1,\"\xC3\x28\",2.5,true\n");
  const struct {
    const char* name;
    const std::string& text;
    size_t outcome_rows;  // 1 for an error
  } cases[] = {{"clean", clean, 100000}, {"stray quote", stray, 1}, {"invalid text", invalid, 1}};
  auto outcome = [](Result<DataFrame> r) {
    return r ? rows_of(*r) : std::vector<std::string>{"error: " + std::string(r.error().message())};
  };
  for (const auto& c : cases) {
    TempFile f(c.text);
    const CsvReadOptions o = with_schema(clean.substr(0, 100000), csv_read_options_default());
    const SharedBytes bytes =
        SharedBytes::from_vector(std::vector<uint8_t>(c.text.begin(), c.text.end()));
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(fmt::format("{} with {} threads", c.name, threads));
      EXPECT_EQ(test::run_in_child({{"VEXIL_MAX_THREADS", threads}},
                                   [&] {
                                     Result<ScanSource> file = open_path(f.path());
                                     Result<ScanSource> buffer = ScanSource::open(
                                         {ScanSourceRef::BufferEntry{&bytes}}, false);
                                     if (!file || !buffer) return false;
                                     const auto got = outcome(read_csv_source(std::move(*file), o));
                                     const auto want = outcome(read_csv_source(std::move(*buffer), o));
                                     return got == want && got.size() == c.outcome_rows;
                                   }),
                0);
    }
  }
}

}  // namespace
}  // namespace vexil::io
