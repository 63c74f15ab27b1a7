/// Tests of the scan-source utilities.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vexil-plan/dsl/scan_paths.h"

namespace vexil::plan {
namespace {

TEST(ScanSourcesTest, CloudPaths) {
  for (const char* yes : {"s3://b/k", "s3a://b", "gs://x", "gcs://x", "abfss://c", "hf://d/e",
                          "file:///tmp/x", "https://h/p", "az://c"}) {
    EXPECT_TRUE(is_cloud_path(yes)) << yes;
  }
  // The scheme must stand at the very start, in lower case and with both slashes. One that is not
  // recognised, such as ftp, does not make a cloud path.
  for (const char* no : {"S3://b", "s3:/x", "./s3://b", "C:\\data\\x.csv", "/tmp/a.csv", "s3",
                         "ftp://h"}) {
    EXPECT_FALSE(is_cloud_path(no)) << no;
  }
  // The scheme is right, but the sixth byte cannot occur in UTF-8, and the path is refused.
  EXPECT_FALSE(is_cloud_path(std::string_view("s3://\xff", 6)));
}

TEST(ScanSourcesTest, SingleDirectoryInput) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "vexil_optimizer_sdi_test";
  fs::create_directories(dir);
  const fs::path file = dir / "a.csv";
  std::ofstream(file) << "x\n1\n";
  const std::string d = dir.string(), f = file.string();
  using V = std::vector<std::string_view>;
  EXPECT_TRUE(single_directory_input(V{d}, V{f}));
  EXPECT_FALSE(single_directory_input(V{f}, V{f}));
  // One input that expanded to nothing counts as a directory input, even when it names a file.
  EXPECT_TRUE(single_directory_input(V{f}, V{}));
  EXPECT_FALSE(single_directory_input(V{d, f}, V{f}));
  EXPECT_FALSE(single_directory_input(V{d + "/*.csv"}, V{f}));
  EXPECT_TRUE(single_directory_input(V{"s3://b/dir"}, V{"s3://b/dir/a.parquet"}));
  EXPECT_FALSE(single_directory_input(V{"s3://b/f.parquet"}, V{"s3://b/f.parquet"}));
  // The doubled slash differs as text but leads to the same file, so the input did not expand.
  EXPECT_FALSE(single_directory_input(V{f}, V{dir.string() + "//a.csv"}));
  EXPECT_FALSE(single_directory_input(V{std::string_view("d\xff", 2)}, V{}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vexil::plan
