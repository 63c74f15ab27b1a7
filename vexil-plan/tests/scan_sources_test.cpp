/*
 * Tests scan inputs, which hold a list of paths, open files or memory buffers behind one
 * interface. Entries are taken out by index, opened as a scan source and read to the end, so the
 * kinds can be compared by the bytes they yield. The last test expands directories and checks what
 * that does to the hive setting in the caller's options. Tests that touch the disk share one
 * directory per process and remove it at their end.
 */
#include "vexil-plan/dsl/scan_sources.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "vexil-plan/dsl/scan_options.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

namespace fs = std::filesystem;

// The process id keeps parallel runs apart. Within one process the path is the same, so a test
// must clean up before the next one uses it.
fs::path temp_dir() {
  fs::path d = fs::temp_directory_path() / ("vexil_scan_sources_" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next statement reads it.
void write_file(const fs::path& p, std::string_view text) { std::ofstream(p) << text; }

TEST(ScanInputsTest, NamesAndDisplays) {
  // The id is the first path, or a fixed label where there is no path to show.
  EXPECT_EQ(ScanInputs::paths({}).inputs_id(), "EMPTY");
  EXPECT_EQ(ScanInputs::paths({"a.csv", "b.csv"}).inputs_id(), "a.csv");
  EXPECT_EQ(ScanInputs::buffers({io::SharedBytes::from_vector({1})}).inputs_id(), "IN_MEMORY");
  std::vector<File> files;
  files.emplace_back();
  files.emplace_back();
  ScanInputs f = ScanInputs::files(std::move(files));
  EXPECT_EQ(f.inputs_id(), "OPEN_FILES");
  EXPECT_EQ(f.display(), "files: 2 files");
  EXPECT_EQ(f.entry_at(0).input_label(), "open-file");
  ScanInputs b = ScanInputs::buffers({io::SharedBytes::from_vector(std::vector<uint8_t>(10)),
                                      io::SharedBytes::from_vector({})});
  EXPECT_EQ(b.display(), "buffers: 2 in-memory-buffers");
  EXPECT_EQ(b.entry_at(0).display(), "10 in-mem bytes");
  EXPECT_EQ(b.entry_at(0).input_label(), "in-mem");
  EXPECT_EQ(ScanInputs::paths({"a", "b\"c"}).display(), "paths: [\"a\", \"b\\\"c\"]");
  EXPECT_TRUE(ScanInputs::paths({"s3://bucket/x"}).is_cloud_address());
  EXPECT_FALSE(b.is_cloud_address());
  // Two buffers were given, so index 2 is just past the end.
  EXPECT_PANIC("None", (void)b.entry_at(2));
  EXPECT_FALSE(ScanInputs::paths({}).first_entry().has_value());
}

// The whole bytes of an entry, as a scan reads them.
Result<io::SharedBytes> read_entry(const ScanInputRef& entry, bool run_async = false) {
  VEXIL_ASSIGN_OR_RETURN(io::ScanSource source, io::ScanSource::open(entry, run_async));
  return std::move(source).read_all();
}

TEST(ScanInputsTest, OpenScanSource) {
  fs::path dir = temp_dir();
  write_file(dir / "data.csv", "a,b\n1,2\n");
  write_file(dir / "empty.csv", "");
  ScanInputs paths = ScanInputs::paths({(dir / "data.csv").string(), (dir / "empty.csv").string(),
                                        (dir / "missing.csv").string()});
  ASSERT_OK_AND_ASSIGN(io::SharedBytes bytes, read_entry(paths.entry_at(0)));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.bytes.data()), bytes.size()), "a,b\n1,2\n");
  ASSERT_OK_AND_ASSIGN(io::SharedBytes empty, read_entry(paths.entry_at(1)));
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_ENGINE_ERROR(IO, "missing.csv", read_entry(paths.entry_at(2)));
  // The same entry was read without trouble above; asking for the asynchronous route turns it into
  // an error about a missing feature.
  EXPECT_ENGINE_ERROR(ComputeError, "activate 'cloud, ' feature", read_entry(paths.entry_at(0), true));

  std::vector<File> files;
  files.emplace_back(::open((dir / "data.csv").c_str(), O_RDONLY));
  ScanInputs opened = ScanInputs::files(std::move(files));
  ASSERT_OK_AND_ASSIGN(io::SharedBytes from_file, read_entry(opened.entry_at(0)));
  // Eight bytes: two lines of three characters and a line break each.
  EXPECT_EQ(from_file.size(), 8u);

  ScanInputs buffers = ScanInputs::buffers({io::SharedBytes::from_vector({1, 2, 3})});
  ASSERT_OK_AND_ASSIGN(io::SharedBytes b1, read_entry(buffers.entry_at(0)));
  ASSERT_OK_AND_ASSIGN(io::SharedBytes b2, read_entry(buffers.entry_at(0)));
  EXPECT_EQ(b1.bytes.data(), b2.bytes.data());  // shared, not copied
  fs::remove_all(dir);
}

TEST(ScanInputsTest, HiveDecisionOnExpansion) {
  fs::path dir = temp_dir();
  fs::create_directories(dir / "year=2024");
  write_file(dir / "year=2024" / "part.parquet", "x");
  FileScanOptions from_dir;
  ASSERT_OK_AND_ASSIGN(ScanInputs e1,
                       ScanInputs::paths({dir.string()}).expand_inputs_with_hive(from_dir, std::nullopt));
  EXPECT_EQ(e1.len(), 1u);
  EXPECT_EQ(from_dir.hive_options.enabled, std::optional<bool>(true));
  EXPECT_GT(from_dir.hive_options.hive_start_idx, 0u);

  // Naming the file directly leaves the option unset, although its path contains `year=2024`.
  FileScanOptions from_file;
  ASSERT_OK(ScanInputs::paths({(dir / "year=2024" / "part.parquet").string()})
                .expand_inputs_with_hive(from_file, std::nullopt));
  EXPECT_FALSE(from_file.hive_options.enabled.has_value());

  // An explicit false is kept, even though the input is a directory that switched the setting on
  // above.
  FileScanOptions csv;
  csv.hive_options.enabled = false;
  ASSERT_OK(ScanInputs::paths({dir.string()}).expand_inputs(csv));
  EXPECT_EQ(csv.hive_options.enabled, std::optional<bool>(false));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vexil::plan
