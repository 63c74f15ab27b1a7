/// Tests of the replacing output file: unnamed while written, kept permission bits, refusals and
/// what a killed writer leaves.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vexil-io/utils/writeable.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

namespace fs = std::filesystem;

class ReplacingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("vexil_replacing_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  // The names in the directory, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write(const std::string& path, std::string_view text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
  }
  static mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

  fs::path dir_;
};

Status write_all(File& f, std::string_view text) {
  return f.write_all({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

TEST_F(ReplacingFileTest, WrittenUnnamedAndMovedOverTheOutputWithItsMode) {
  const std::string out = at("out.parquet");
  write(out, "previous", 0640);
  {
    ASSERT_OK_AND_ASSIGN(ReplacingFile target, create_replacing_file(out));
    File f = target.take_file();
    ASSERT_OK(write_all(f, "new bytes"));
    // Nothing but the output has a name while the new file is written (where unnamed files exist).
    if (target.is_unnamed()) {
      EXPECT_EQ(names(), std::vector<std::string>{"out.parquet"});
    }
    EXPECT_EQ(read(out), "previous");
    ASSERT_OK(f.close_checked());
    ASSERT_OK(target.commit());
  }
  EXPECT_EQ(read(out), "new bytes");
  EXPECT_EQ(mode_of(out), mode_t{0640});
  EXPECT_EQ(names(), std::vector<std::string>{"out.parquet"});
  // A new output takes the usual mode of new files.
  const std::string fresh = at("fresh.parquet");
  const mode_t mask = ::umask(022);
  ::umask(mask);
  {
    ASSERT_OK_AND_ASSIGN(ReplacingFile target, create_replacing_file(fresh));
    File f = target.take_file();
    ASSERT_OK(write_all(f, "x"));
    ASSERT_OK(f.close_checked());
    ASSERT_OK(target.commit());
  }
  EXPECT_EQ(mode_of(fresh), mode_t(0666 & ~mask));
}

TEST_F(ReplacingFileTest, RefusalsLeaveTheOutputAsItWas) {
  // Write-protected: refused whoever runs (a super-user passes the system's own check).
  const std::string locked = at("locked.parquet");
  write(locked, "keep", 0444);
  EXPECT_ENGINE_ERROR(IO, "Permission denied (os error 13): " + locked, create_replacing_file(locked));
  EXPECT_EQ(read(locked), "keep");
  EXPECT_EQ(mode_of(locked), mode_t{0444});
  EXPECT_ENGINE_ERROR(ComputeError, "output is not a regular file", create_replacing_file(dir_.string()));
  EXPECT_ENGINE_ERROR(IO, "No such file or directory (os error 2): " + at("none/out.parquet"),
                      create_replacing_file(at("none/out.parquet")));
  // Dropped uncommitted: nothing new stays, the output is untouched.
  const std::string out = at("out.parquet");
  write(out, "previous", 0644);
  {
    ASSERT_OK_AND_ASSIGN(ReplacingFile target, create_replacing_file(out));
    File f = target.take_file();
    ASSERT_OK(write_all(f, "half"));
  }
  EXPECT_EQ(read(out), "previous");
  EXPECT_EQ(names(), (std::vector<std::string>{"locked.parquet", "out.parquet"}));
}

TEST_F(ReplacingFileTest, AKilledWriterLeavesNothingBehind) {
  const std::string out = at("out.parquet");
  write(out, "previous", 0644);
  bool unnamed = false;
  {
    ASSERT_OK_AND_ASSIGN(ReplacingFile probe, create_replacing_file(out));
    unnamed = probe.is_unnamed();
  }
  if (!unnamed) GTEST_SKIP() << "this file system offers no unnamed files";
  const pid_t pid = ::fork();
  if (pid == 0) {
    Result<ReplacingFile> target = create_replacing_file(out);
    if (!target) ::_exit(1);
    File f = target->take_file();
    const std::string block(1 << 20, 'z');
    for (int i = 0; i < 8; ++i) (void)write_all(f, block);
    ::raise(SIGKILL);
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(read(out), "previous");
  EXPECT_EQ(names(), std::vector<std::string>{"out.parquet"});
}

}  // namespace
}  // namespace vexil::io
