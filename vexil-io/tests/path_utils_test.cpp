/// Tests of scan path expansion, the home prefix and the cloud-URL test.
#include "vexil-io/path_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "vexil-error/utf8.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

namespace fs = std::filesystem;

// Parent folders are created first, so a test can name a nested path directly. An empty text
// leaves a zero-size file, which the walk and pattern tests use.
void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

class PathUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    root_ = fs::path(::testing::TempDir()) / ("vexil_paths_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, since stray files would
    // change the listings.
    fs::remove_all(root_);
    fs::create_directories(root_);
    // The tests pass relative paths and compare the returned strings exactly, so the working
    // directory must be this root. It is process-wide state, set again before each test of the
    // fixture.
    fs::current_path(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// Dereferences the result unchecked, so callers assert success first.
std::vector<std::string> list(const Result<ScanPaths>& r) { return *r->paths; }

TEST_F(PathUtilsTest, DirectoryWalkIsBreadthFirstSortedAndSkipsEmptyFiles) {
  write("data/c.csv", "1");
  write("data/a.csv", "1");
  write("data/b/x.csv", "1");
  write("data/empty.csv", "");
  // The link target is relative to data/b, so it resolves to data. The walk must still end and
  // must not list the same files again through the link.
  fs::create_directory_symlink("..", "data/b/loop");  // a cycle back to data
  auto r = expand_scan_paths(std::vector<std::string>{"data/"}, true, false);
  ASSERT_OK(r);
  // Files directly in data come before those of its subfolder, although b sorts between a.csv and
  // c.csv.
  EXPECT_EQ(list(r), (std::vector<std::string>{"data/a.csv", "data/c.csv", "data/b/x.csv"}));
  // The value 5 is the length of "data/", the offset just past the directory that was given.
  EXPECT_EQ(r->hive_start_idx, 5u);
  // A zero-size file named directly is kept; a missing path is returned unchanged.
  auto named = expand_scan_paths(std::vector<std::string>{"data/empty.csv", "nope"}, true, false);
  ASSERT_OK(named);
  EXPECT_EQ(list(named), (std::vector<std::string>{"data/empty.csv", "nope"}));
}

TEST_F(PathUtilsTest, MixedExtensionsInOneDirectory) {
  write("d/part1.csv", "1");
  // Extensions are compared with case, so csv and CSV count as different.
  write("d/part2.CSV", "1");
  write("h/data.csv", "1");
  write("h/.hidden", "1");
  EXPECT_ENGINE_ERROR(InvalidOperation, "directory contained paths with different file extensions",
                      expand_scan_paths(std::vector<std::string>{"d"}, true, false));
  // The name .hidden has an empty extension, which differs from csv. It is reported first because
  // '.' sorts before 'd'.
  EXPECT_ENGINE_ERROR(InvalidOperation, "first path: h/.hidden, second path: h/data.csv",
                      expand_scan_paths(std::vector<std::string>{"h"}, true, false));
  // A pattern or several inputs are never checked.
  auto g = expand_scan_paths(std::vector<std::string>{"d/*.csv"}, true, false);
  ASSERT_OK(g);
  // Matching respects case too, so part2.CSV is left out.
  EXPECT_EQ(list(g), (std::vector<std::string>{"d/part1.csv"}));
  EXPECT_OK(expand_scan_paths(std::vector<std::string>{"d", "h"}, true, false));
}

TEST_F(PathUtilsTest, GlobPatterns) {
  write("g/a.csv", "1");
  write("g/.h.csv", "1");
  write("g/s/t/b.csv", "1");
  write("g/s/c.txt", "1");
  write("g/z.csv", "");
  auto all = glob_files("g/**/*.csv");
  ASSERT_OK(all);
  // The ** part matches zero or more folders: none for g/a.csv, two for g/s/t/b.csv. A leading dot
  // is matched by *, and the zero-size z.csv is dropped.
  EXPECT_EQ(*all, (std::vector<std::string>{"g/.h.csv", "g/a.csv", "g/s/t/b.csv"}));
  auto q = glob_files("g/[a-b].c?v");
  ASSERT_OK(q);
  EXPECT_EQ(*q, (std::vector<std::string>{"g/a.csv"}));
  auto tail = glob_files("g/s/**");
  ASSERT_OK(tail);
  // A trailing ** yields the files at every depth below g/s, but not the folder g/s/t itself.
  EXPECT_EQ(*tail, (std::vector<std::string>{"g/s/c.txt", "g/s/t/b.csv"}));
  // Here ** is only part of a path component, which is refused; the next pattern fails for its
  // unclosed bracket.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid glob pattern given", glob_files("g/a**"));
  EXPECT_ENGINE_ERROR(ComputeError, "invalid glob pattern given", glob_files("g/[ab"));
  // With glob off a pattern is an ordinary path.
  auto off = expand_scan_paths(std::vector<std::string>{"g/*.csv"}, false, false);
  ASSERT_OK(off);
  EXPECT_EQ(list(off), (std::vector<std::string>{"g/*.csv"}));
}

TEST_F(PathUtilsTest, AnExistingFileIsReadAsItselfWhateverItsCharacters) {
  write("l/x[1].csv", "1");
  // A decoy: read as a pattern, x[1].csv would match this file instead of the one literally named
  // so. The whatA and whatB files play the same part for what?.csv.
  write("l/x1.csv", "1");
  write("l/what?.csv", "1");
  write("l/whatA.csv", "1");
  write("l/whatB.csv", "1");
  for (const std::string name : {"l/x[1].csv", "l/what?.csv"}) {
    auto r = expand_scan_paths(std::vector<std::string>{name}, true, false);
    ASSERT_OK(r);
    EXPECT_EQ(list(r), std::vector<std::string>{name});
  }
  // Names that name nothing stay patterns.
  auto pattern = expand_scan_paths(std::vector<std::string>{"l/x[0-9].csv", "l/what[AB].csv"}, true, false);
  ASSERT_OK(pattern);
  // The class takes one character, so x[0-9].csv finds x1.csv but not x[1].csv. Results follow the
  // order of the inputs.
  EXPECT_EQ(list(pattern), (std::vector<std::string>{"l/x1.csv", "l/whatA.csv", "l/whatB.csv"}));
  // A directory whose name holds pattern characters is walked as that directory.
  write("d[1]/a.csv", "1");
  write("d[1]/b.txt", "1");
  // As a pattern, d[1] would mean a folder d1, which does not exist. Getting the extension error
  // shows that the literal folder was walked.
  EXPECT_ENGINE_ERROR(InvalidOperation, "directory contained paths with different file extensions",
                      expand_scan_paths(std::vector<std::string>{"d[1]"}, true, false));
}

TEST_F(PathUtilsTest, AFailedEntryOfAWalkIsNamed) {
  write("dir/a.parquet", "1");
  // The link's target does not exist, so the entry is listed but cannot be examined. The error
  // names the link, not its target.
  fs::create_symlink("gone.parquet", "dir/b.parquet");
  auto r = expand_scan_paths(std::vector<std::string>{"dir"}, true, false);
  EXPECT_ENGINE_ERROR(IO, "No such file or directory (os error 2): dir/b.parquet", r);
}

TEST_F(PathUtilsTest, HiveLevelsAndInvalidNames) {
  write("x/a=1/f.csv", "1");
  write("y/z/a=2/f.csv", "1");
  write("t/a=1/f.csv", "1");
  write("t/a=10/f.csv", "1");
  // The first folder lies one level down and the second two, which the directory level check (the
  // last argument) refuses.
  EXPECT_ENGINE_ERROR(InvalidOperation, "different directory levels",
                      expand_scan_paths(std::vector<std::string>{"x/a=1", "y/z/a=2"}, false, true));
  auto ok2 = expand_scan_paths(std::vector<std::string>{"t/a=1", "t/a=10"}, false, true);
  ASSERT_OK(ok2);
  // Both inputs share the parent t, so their levels agree although they are 5 and 6 characters
  // long. The shorter length, that of "t/a=1", is the one reported.
  EXPECT_EQ(ok2->hive_start_idx, 5u);
  EXPECT_ENGINE_ERROR(ComputeError, "Feature `cloud` must be enabled",
                      expand_scan_paths(std::vector<std::string>{"file:///x"}, false, false));
}

// Paths are bytes: a name that is not UTF-8 never stops a walk or a pattern, a matching one is
// found by its bytes, and a message naming one is valid text showing those bytes.
TEST_F(PathUtilsTest, NamesThatAreNotUtf8AreMatchedByTheirBytes) {
  write("d/a.csv", "1");
  // The byte E9 opens a multi-byte UTF-8 sequence, but a plain '.' follows, so the name is invalid
  // UTF-8.
  write("d/b\xE9.csv", "1");
  write("d/caf\xE9.txt", "1");
  write("d/sub/c\xFF\xFE.csv", "1");
  const struct {
    const char* pattern;
    std::vector<std::string> files;
  } cases[] = {
      {"d/*.csv", {"d/a.csv", "d/b\xE9.csv"}},
      {"d/b?.csv", {"d/b\xE9.csv"}},
      {"d/b\xE9*", {"d/b\xE9.csv"}},
      {"d/[!a]*.csv", {"d/b\xE9.csv"}},
      {"d/[a-z].csv", {"d/a.csv"}},
      {"d/*.txt", {"d/caf\xE9.txt"}},
      {"d/**/*.csv", {"d/a.csv", "d/b\xE9.csv", "d/sub/c\xFF\xFE.csv"}},
      {"d/*/c\xFF*", {"d/sub/c\xFF\xFE.csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    ASSERT_OK_AND_ASSIGN(std::vector<std::string> files, glob_files(c.pattern));
    EXPECT_EQ(files, c.files);
    // Expansion with patterns enabled must give the same list as the direct call.
    ASSERT_OK_AND_ASSIGN(ScanPaths expanded, expand_scan_paths(std::vector<std::string>{c.pattern}, true, false));
    EXPECT_EQ(*expanded.paths, c.files);
  }
  // A folder walk lists every name; a file named directly is that file.
  write("w/a.csv", "1");
  write("w/b\xE9.csv", "1");
  auto walked = expand_scan_paths(std::vector<std::string>{"w"}, true, false);
  ASSERT_OK(walked);
  EXPECT_EQ(list(walked), (std::vector<std::string>{"w/a.csv", "w/b\xE9.csv"}));
  auto named = expand_scan_paths(std::vector<std::string>{"w/b\xE9.csv"}, true, false);
  ASSERT_OK(named);
  EXPECT_EQ(list(named), (std::vector<std::string>{"w/b\xE9.csv"}));
  // The folder of several extensions is refused naming the name with its byte escaped.
  auto mixed = expand_scan_paths(std::vector<std::string>{"d"}, true, false);
  // The names a.csv and b\xE9.csv share an extension, so the first mismatch in sorted order is the
  // txt file. The doubled backslash means the message shows the escape as four plain characters.
  EXPECT_ENGINE_ERROR(InvalidOperation, "first path: d/a.csv, second path: d/caf\\xe9.txt.", mixed);
  ASSERT_FALSE(mixed);
  EXPECT_TRUE(is_valid_utf8(mixed.error().display()));
}

TEST(PathTextTest, HomePrefixCloudUrlsAndExtensions) {
  // HOME belongs to the whole process, so it is set in a child and the other tests keep their
  // environment. Only a ~ that forms the whole first component is replaced.
  int rc = vexil::test::run_in_child({{"HOME", "/home/u"}}, [] {
    return expand_home_prefix("~/data.csv") == "/home/u/data.csv" &&
           expand_home_prefix("~data.csv") == "~data.csv" &&
           expand_home_prefix("data/~/x.csv") == "data/~/x.csv";
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(looks_like_cloud_url("s3a://b/k"));
  EXPECT_TRUE(looks_like_cloud_url("hf://x"));
  EXPECT_FALSE(looks_like_cloud_url("s4://x"));
  // The scheme counts only at the start of the text.
  EXPECT_FALSE(looks_like_cloud_url("data/s3://x"));
  EXPECT_EQ(path_extension("a/b.tar.gz"), "gz");
  EXPECT_EQ(path_extension("a/.hidden"), "");
  EXPECT_EQ(path_extension(".."), "");
  // By bytes "a-c" would come first, as '-' (0x2D) is below '/' (0x2F). By component, "a" is a
  // prefix of "a-c" and so sorts before it.
  EXPECT_TRUE(path_less("a/b", "a-c"));  // by component, not by byte
}

}  // namespace
}  // namespace vexil::io
