/// A collected scan of several CSV files with a Categorical column: every file's codes come from
/// one string cache, so their frames stack, and the cache is let go afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/series/downcast.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

// Writes six CSV files of 3000 rows whose text column takes 50 values, then collects them through
// one glob scan that reads this column as Categorical. The collect runs in a child process, once
// with one thread and once with four. There the column is cast back to strings and compared row by
// row with the texts in the order they were written, so a code that pointed at another file's text
// would show up as a wrong string.
TEST(CsvScanCategoricalTest, FilesOfAGlobShareOneCodeSpace) {
  const std::filesystem::path dir =
      std::filesystem::path(testing::TempDir()) / ("csv_scan_categorical_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> want;
  for (int f = 0; f < 6; ++f) {
    std::ofstream out(dir / ("part" + std::to_string(f) + ".csv"));
    out << "i,c\n";
    for (int i = 0; i < 3000; ++i) {
      // Each file meets the texts in another order, so its own codes would differ.
      const std::string c = "text " + std::to_string((i * 7 + f * 13) % 50);
      // File 0 starts with texts 0, 7, 14 and file 1 with texts 13, 20, 27.
      out << i << "," << c << "\n";
      // The expected rows run file by file; with single-digit part numbers, name order and number
      // order are the same.
      want.push_back(c);
    }
  }
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    // The checks in the child return false instead of asserting, and the parent judges the run by
    // its exit code.
    EXPECT_EQ(test::run_in_child({{"VEXIL_MAX_THREADS", threads}},
                                 [&] {
                                   io::CsvReadOptions options = io::csv_read_options_default();
                                   options.schema_overwrite = std::make_shared<Schema>(schema_from_fields(
                                       {Field(NameStr("c"), DataType::categorical())}));
                                   Result<LazyFrame> lf =
                                       CsvScanBuilder((dir / "*.csv").string()).with_options(std::move(options)).finish();
                                   if (!lf) return false;
                                   Result<DataFrame> df = collect_lazy(std::move(*lf));
                                   if (!df || string_cache_enabled()) return false;
                                   const Series c = df->columns()[1].materialized_series();
                                   if (!c.dtype().is(DTag::Categorical)) return false;
                                   Result<Series> text = series_cast(c, DataType::string(), CastMode::Strict);
                                   // The lengths are compared first so that the loop below stays
                                   // inside the column.
                                   if (!text || text->len() != want.size()) return false;
                                   const StringColumn& s = downcast_series<StringType>(*text);
                                   for (size_t i = 0; i < want.size(); ++i) {
                                     if (s.get(i) != std::optional<std::string_view>(want[i])) return false;
                                   }
                                   return true;
                                 }),
              0);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vexil::lazy
