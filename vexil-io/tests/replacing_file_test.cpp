/// Tests of the replacing output file: unnamed while written, kept permission bits, refusals and
/// what a killed writer leaves.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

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

// Replaces `out` with `text` as a sink does.
Status replace_with(const std::string& out, std::string_view text) {
  VEXIL_ASSIGN_OR_RETURN(ReplacingFile target, create_replacing_file(out));
  File f = target.take_file();
  VEXIL_TRY(write_all(f, text));
  VEXIL_TRY(f.close_checked());
  return target.commit();
}

// A pid no process has: a child's that ended and was reaped.
pid_t dead_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Above the largest pid_max (2^22) yet a pid a temporary file's name can carry.
constexpr pid_t kUnseenPid = 2147483647;

// `path` opened and locked shared, as a writer holds its temporary file.
File locked_shared(const std::string& path) {
  File f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(f.is_open());
  EXPECT_EQ(::flock(f.fd(), LOCK_SH | LOCK_NB), 0);
  return f;
}

size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(ReplacingFileTest, WrittenUnnamedAndMovedOverTheOutputWithItsMode) {
  const std::string out = at("out.parquet");
  write(out, "previous", 0640);
  const size_t descriptors = open_descriptors();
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
  EXPECT_EQ(open_descriptors(), descriptors);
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

TEST_F(ReplacingFileTest, AWriterKilledWhileItsFileIsNamedLeavesWhatTheNextWriteRemoves) {
  const std::string out = at("out.parquet");
  write(out, "previous", 0644);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Stopped where a commit names its file before the rename (a named temporary file is
    // named from the start), until killed.
    Result<ReplacingFile> target = create_replacing_file(out);
    if (!target) ::_exit(1);
    File f = target->take_file();
    if (!write_all(f, "half")) ::_exit(1);
    if (target->is_unnamed()) {
      const std::string proc = fmt::format("/proc/self/fd/{}", f.fd());
      const std::string name = fmt::format("{}/.out.parquet.{}-{:016x}.tmp", dir_.string(), ::getpid(), 0x5eedu);
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) ::_exit(1);
    }
    for (;;) ::pause();
  }
  // Killed on cue: once the name appears.
  for (int i = 0; i < 1000 && names().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const std::vector<std::string> left = names();
  ASSERT_EQ(left.size(), 2u) << "the child never named its file";
  ASSERT_OK(replace_with(out, "new bytes"));
  EXPECT_EQ(read(out), "new bytes");
  EXPECT_EQ(names(), std::vector<std::string>{"out.parquet"});
}

TEST_F(ReplacingFileTest, AWriterWhosePidIsNotSeenHereKeepsItsFileUntilItsRename) {
  // A writer of another pid namespace names its file with a pid no process has here; the name
  // is given to this writer's file as its commit would give one.
  const std::string out = at("out.parquet");
  write(out, "previous", 0644);
  const std::string name = at(fmt::format(".out.parquet.{}-{:016x}.tmp", kUnseenPid, 0xabcdu));
  {
    ASSERT_OK_AND_ASSIGN(ReplacingFile target, create_replacing_file(out));
    File f = target.take_file();
    ASSERT_OK(write_all(f, "first"));
    const std::string proc = fmt::format("/proc/self/fd/{}", f.fd());
    ASSERT_EQ(::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW), 0);
    ASSERT_OK(f.close_checked());
    // Another write of the same output sweeps while this one is between open and rename.
    ASSERT_OK(replace_with(out, "second"));
    EXPECT_EQ(read(name), "first");
    ASSERT_OK(target.commit());
  }
  EXPECT_EQ(read(out), "first");
  // Committed, the writer holds no lock: the name left is swept as a dead writer's.
  ASSERT_OK(replace_with(out, "third"));
  EXPECT_EQ(names(), std::vector<std::string>{"out.parquet"});
}

TEST_F(ReplacingFileTest, AWriteRemovesOnlyTheDeadWritersOwnLeftovers) {
  const std::string out = at("out.parquet");
  write(out, "previous", 0644);
  write(at("elsewhere"), "kept", 0644);
  const std::string dead = std::to_string(dead_pid());
  const std::string live = std::to_string(::getpid());
  // A pid above any pid_max: how a writer in another pid namespace looks from here.
  const std::string unseen = std::to_string(kUnseenPid);
  enum Kind { kFile, kLink, kDirectory, kOtherUsers, kLockedFile };
  struct Case {
    std::string name;
    Kind kind;
    bool removed;
  };
  const Case cases[] = {
      {".out.parquet." + dead + "-00000000000000a1.tmp", kFile, true},
      {".out.parquet." + live + "-00000000000000a2.tmp", kFile, false},  // its writer runs
      {".out.parquet." + dead + "-00000000000000a3.tmp", kLink, false},
      {".out.parquet." + dead + "-00000000000000a4.tmp", kDirectory, false},
      {".out.parquet." + dead + "-00000000000000a5.tmp", kOtherUsers, false},
      {".out.parquet." + dead + "-0000000000000a6.tmp", kFile, false},  // 15 digits
      {".out.parquet." + dead + "-00000000000000A7.tmp", kFile, false},
      {".out.parquet.0" + dead + "-00000000000000a8.tmp", kFile, false},
      {".out.parquet.0-00000000000000a9.tmp", kFile, false},  // no process has pid 0
      {".out.parquet.4294967296-00000000000000aa.tmp", kFile, false},
      {".out.parquet." + dead + "-00000000000000ab.tmp.x", kFile, false},
      {"out.parquet." + dead + "-00000000000000ac.tmp", kFile, false},
      {".other.parquet." + dead + "-00000000000000ad.tmp", kFile, false},
      {".out." + dead + "-00000000000000ae.tmp", kFile, false},
      {".out.parquet." + unseen + "-00000000000000af.tmp", kLockedFile, false},  // its writer runs
      {".out.parquet." + unseen + "-00000000000000b0.tmp", kFile, true},
      {".out.parquet." + unseen + "-00000000000000b1.tmp", kLink, false},
  };
  std::vector<File> locks;
  const bool other_users = ::geteuid() == 0;
  for (const Case& c : cases) {
    const std::string path = at(c.name);
    switch (c.kind) {
      case kFile:
        write(path, "left", 0644);
        break;
      case kLink:
        fs::create_symlink(at("elsewhere"), path);
        break;
      case kDirectory:
        fs::create_directory(path);
        break;
      case kOtherUsers:
        // Only a super-user makes a file someone else owns.
        if (other_users) {
          write(path, "left", 0644);
          ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        break;
      case kLockedFile:
        write(path, "left", 0644);
        locks.push_back(locked_shared(path));
        break;
    }
  }
  ASSERT_OK(replace_with(out, "new bytes"));
  EXPECT_EQ(read(out), "new bytes");
  for (const Case& c : cases) {
    if (c.kind == kOtherUsers && !other_users) continue;
    SCOPED_TRACE(c.name);
    struct stat st {};
    EXPECT_EQ(::lstat(at(c.name).c_str(), &st) != 0, c.removed);
  }
  EXPECT_EQ(read(at("elsewhere")), "kept");
}

}  // namespace
}  // namespace vexil::io
