/// Tests of what a collected CSV scan reads of its file: every byte once, and with a row limit
/// only the head its rows need.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

class TempCsv {
 public:
  explicit TempCsv(const std::string& text) {
    path_ = testing::TempDir() + "csv_scan_reads_" + std::to_string(::getpid()) + ".csv";
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempCsv() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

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

// Header "a,b,c" and `n` rows of about 20 bytes.
std::string rows(size_t n) {
  std::string text = "a,b,c\n";
  for (size_t i = 0; i < n; ++i) text += std::to_string(i) + ",name" + std::to_string(i % 97) + ",1.5\n";
  return text;
}

// Collects the scan of `path` (with a row limit when given) and returns the rows and the bytes
// read meanwhile.
std::optional<std::pair<size_t, uint64_t>> collect_counting(const std::string& path,
                                                            std::optional<uint64_t> n_rows) {
  io::CsvReadOptions options = io::csv_read_options_default();
  options.n_rows = n_rows;
  const uint64_t before = *bytes_read_by_process();
  Result<LazyFrame> lf = CsvScanBuilder(path).with_options(std::move(options)).finish();
  if (!lf) return std::nullopt;
  Result<DataFrame> df = collect_lazy(std::move(*lf));
  if (!df) return std::nullopt;
  return std::pair{df->height(), *bytes_read_by_process() - before};
}

TEST(CsvScanReadsTest, ACollectReadsEachByteOnceAndALimitOnlyItsHead) {
  if (!bytes_read_by_process()) GTEST_SKIP() << "no per-process read counter";
  const std::string text = rows(1000000);  // about 24 MB
  TempCsv f(text);
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(test::run_in_child({{"VEXIL_MAX_THREADS", threads}},
                                 [&] {
                                   // Inference reads the head (256 KiB), the scan the rest; the
                                   // slack is for what the process reads besides (system files).
                                   auto all = collect_counting(f.path(), std::nullopt);
                                   if (!all || all->first != 1000000) return false;
                                   if (all->second > text.size() + (size_t{64} << 10)) return false;
                                   // The rows of a limit lie in the head inference read.
                                   auto head = collect_counting(f.path(), 1000);
                                   return head && head->first == 1000 && head->second <= (size_t{1} << 20);
                                 }),
              0);
  }
}

TEST(CsvScanReadsTest, ALimitReadsPastACorruptTail) {
  std::string text = rows(50000);
  text += "1,2,3,4,5\n\"never closed,\xFF\n";
  TempCsv f(text);
  io::CsvReadOptions options = io::csv_read_options_default();
  options.n_rows = 2000;
  ASSERT_OK_AND_ASSIGN(LazyFrame lf, CsvScanBuilder(f.path()).with_options(options).finish());
  ASSERT_OK_AND_ASSIGN(DataFrame df, collect_lazy(std::move(lf)));
  EXPECT_EQ(df.height(), 2000u);
  ASSERT_OK_AND_ASSIGN(LazyFrame whole, CsvScanBuilder(f.path()).finish());
  EXPECT_FALSE(collect_lazy(std::move(whole)).has_value());
}

}  // namespace
}  // namespace vexil::lazy
