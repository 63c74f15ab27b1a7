// Spill directories, their sweep, and the SpillWriter's files and failures.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vexil-pipe/executors/sinks/io/spill.h"
#include "vexil-pipe/tests/frame_rows.h"
#include "vexil-pipe/tests/pipe_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil::pipe {
namespace {

namespace fs = std::filesystem;

// mkdtemp writes the unique name into the string's own buffer, so the template that is returned
// already holds the real path.
std::string make_temp_dir() {
  std::string tmpl = testing::TempDir() + "vexil_spill_XXXXXX";
  char* d = ::mkdtemp(tmpl.data());
  EXPECT_NE(d, nullptr);
  return tmpl;
}

// Collects all entries below the directory, subdirectories included, as paths relative to it. A
// directory that cannot be opened gives an empty set instead of an exception.
std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) out.insert(fs::relative(e.path(), dir).string());
  return out;
}

// Splits nanoseconds into whole seconds and a rest, for access and modification time alike. Links
// are not followed, so a link's own time is set and its target keeps its time. A failed ASSERT
// leaves only this helper, not the calling test.
void set_mtime(const std::string& path, int64_t ns) {
  timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = ns / 1'000'000'000;
  ts[0].tv_nsec = ts[1].tv_nsec = ns % 1'000'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(SpillDirTest, LayoutIsPrivateLockedAndNamedByUuid) {
  const std::string base = make_temp_dir();
  for (std::string_view op : {"group_by", "sort"}) {
    ASSERT_OK_AND_ASSIGN(SpillWriterRef w, SpillWriter::open(test::int_frame(1).schema(), op, base));
    const std::string prefix = fmt::format("{}/vexil-{}/{}/", base, ::getuid(), op);
    ASSERT_TRUE(w->dir().starts_with(prefix)) << w->dir();
    const std::string id = w->dir().substr(prefix.size());
    // The pattern is that of a random (version 4) UUID: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    struct stat st {};
    ASSERT_EQ(::stat(w->dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The per-user directory above the operation must be closed to others too, not just the
    // writer's own directory.
    ASSERT_EQ(::stat(fmt::format("{}/vexil-{}", base, ::getuid()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(spill_lock_path(w->dir()).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
  }
  fs::remove_all(base);
}

TEST(SpillDirTest, RefusesBasesItCannotUse) {
  const std::string base = make_temp_dir();
  const std::string file = base + "/plain";
  ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  // No directory can be made below a plain file, even by root, so this case does not depend on who
  // runs the test.
  EXPECT_ENGINE_ERROR(ComputeError, "Failed to create spill directory: ", create_spill_dir(file, "group_by"));
  // A per-user directory that is a link (somebody else's planting) is never written through.
  const std::string other = make_temp_dir();
  fs::create_directory_symlink(other, fmt::format("{}/vexil-{}", base, ::getuid()));
  EXPECT_ENGINE_ERROR(ComputeError, "Failed to create spill directory: ", create_spill_dir(base, "group_by"));
  // Nothing may have been created at the link's target before the error was returned.
  EXPECT_TRUE(listing(other).empty());
  fs::remove_all(base);
  fs::remove_all(other);
}

TEST(SpillDirTest, SweepRemovesOnlyStaleDirectoriesOfThisUser) {
  const std::string base = make_temp_dir();
  const std::string ops = spill_operation_dir(base, "group_by");
  const std::string sort_ops = spill_operation_dir(base, "sort");
  fs::create_directories(ops);
  fs::create_directories(sort_ops);
  // A fixed time is handed to the sweep, so ages are exact and the limits can be tested to the
  // second whatever the clock says.
  const int64_t now = int64_t(1'800'000'000) * 1'000'000'000;
  const int64_t s = 1'000'000'000;
  const int64_t day30 = int64_t(kLockedSpillDirSecs) * s;
  struct Case {
    std::string name;
    bool locked;
    int64_t age_ns;  // of the lock file when locked, else of the directory
    bool survives;
  };
  // Ages count in whole seconds and must exceed the limit: 15.5 s counts as 15 and survives, 16 s
  // does not. A locked directory at exactly its limit survives and goes one second later. Times in
  // the future count as fresh.
  const std::vector<Case> cases = {
      {"unlocked_16s", false, 16 * s, false},
      {"unlocked_15s", false, 15 * s, true},
      {"unlocked_15s_and_a_half", false, 15 * s + s / 2, true},  // whole seconds only
      {"unlocked_future", false, -100 * s, true},
      {"locked_30d", true, day30, true},
      {"locked_30d_1s", true, day30 + s, false},
      {"locked_future", true, -s, true},
      {"locked_dir_old_lock_fresh", true, 10 * s, true},
  };
  for (const Case& c : cases) {
    const std::string d = ops + "/" + c.name;
    // A nested file makes the sweep remove a whole tree, not just an empty directory.
    fs::create_directories(d + "/7");
    ::close(::open((d + "/7/0.ipc").c_str(), O_CREAT | O_WRONLY, 0600));
    if (c.locked) {
      ::close(::open(spill_lock_path(d).c_str(), O_CREAT | O_WRONLY, 0600));
      set_mtime(spill_lock_path(d), now - c.age_ns);
      // Set last, because creating the lock file in the directory renews the directory's time. It
      // is made far older than any limit, so a locked case that survives shows that the lock
      // file's age decides.
      set_mtime(d, now - 100 * day30);
    } else {
      set_mtime(d, now - c.age_ns);
    }
  }
  // Left alone whatever their age: a plain file, a link to a stale directory, another user's
  // directory, and the other operation's stale directory.
  const std::string file = ops + "/plain_file";
  ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  set_mtime(file, now - 100 * day30);
  const std::string target = base + "/target";
  fs::create_directories(target + "/inner");
  set_mtime(target, now - 100 * day30);
  fs::create_directory_symlink(target, ops + "/link");
  set_mtime(ops + "/link", now - 100 * day30);
  const std::string others = ops + "/others";
  fs::create_directories(others);
  // Only root can give a directory away. For other users it stays their own stale directory and is
  // swept, which is why the check below expects it to survive only under root.
  if (::getuid() == 0) {
    ASSERT_EQ(::chown(others.c_str(), 4242, 4242), 0);
  }
  set_mtime(others, now - 100 * day30);
  const std::string sort_dir = sort_ops + "/stale";
  fs::create_directories(sort_dir);
  set_mtime(sort_dir, now - 100 * day30);

  sweep_spill_dirs(ops, now);

  for (const Case& c : cases) EXPECT_EQ(fs::exists(ops + "/" + c.name), c.survives) << c.name;
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::is_symlink(ops + "/link"));
  EXPECT_TRUE(fs::exists(target + "/inner"));
  EXPECT_EQ(fs::exists(others), ::getuid() == 0);
  EXPECT_TRUE(fs::exists(sort_dir));
  // A missing parent is no error.
  sweep_spill_dirs(base + "/nothing_here", now);
  fs::remove_all(base);
}

TEST(SpillWriterTest, FilesAreNamedByCounterAndReadBack) {
  const std::string base = make_temp_dir();
  ASSERT_OK_AND_ASSIGN(SpillWriterRef w, SpillWriter::open(test::int_frame(1).schema(), "group_by", base));
  EXPECT_OK(w->wait_written());  // nothing queued
  for (int i = 0; i < 3; ++i) EXPECT_OK(w->spill_partition(5, test::int_frame(4, i * 10)));
  // Drained first, so the frame goes through the queue (a full queue would write it in place).
  EXPECT_OK(w->wait_written());
  EXPECT_OK(w->spill_frame(test::int_frame(0)));  // zero rows still make a file
  EXPECT_OK(w->wait_written());
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    // Files written in place have their own count and a leading underscore. Either thread may get
    // 0, so the names are compared as a set and the contents are not tied to a name.
    threads.emplace_back([&, t] { EXPECT_OK(w->spill_partition_here(9, test::int_frame(2, 100 * t))); });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> files = listing(w->dir());
  // The listing also holds the partition directories themselves; they are dropped to leave just
  // the files.
  files.erase("5");
  files.erase("9");
  const std::set<std::string> want = {".lock", "5/0.ipc", "5/1.ipc", "5/2.ipc", "3_0_pass.ipc", "9/_0.ipc", "9/_1.ipc"};
  EXPECT_EQ(files, want);
  // The second frame sent to partition 5 holds 10 to 13; finding it in file 1 shows that the files
  // follow the order of sending.
  ASSERT_OK_AND_ASSIGN(DataFrame back, read_spill_file(w->dir() + "/5/1.ipc"));
  EXPECT_EQ(test::frame_rows(back), test::frame_rows(test::int_frame(4, 10)));
  EXPECT_GT(w->bytes_written(), 0u);
  // The last holder's release removes the directory, and the lock with it.
  const std::string dir = w->dir();
  w.reset();
  EXPECT_FALSE(fs::exists(dir));
  fs::remove_all(base);
}

TEST(SpillWriterTest, AFullDiskIsAnErrorNamingTheFile) {
  const std::string base = make_temp_dir();
  // Runs in a child because the file size limit and the ignored signal apply to the whole process
  // and would disturb the other tests. The child reports through its return value, so each failed
  // check returns false.
  const int rc = vexil::test::run_in_child({}, [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past 8192 bytes fails with an error instead of killing the
    // process. One frame of 100,000 int64 values is about 800,000 bytes, far over the limit.
    rlimit rl{8192, 8192};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return false;
    auto w = SpillWriter::open(test::int_frame(1).schema(), "group_by", base);
    if (!w) return false;
    const std::string dir = (*w)->dir();
    Status first;
    // Sends are queued, so the failure may show at a later send or only in the wait. The loop
    // stops at the first failed send, and the next line takes whichever error came.
    for (int i = 0; i < 20 && first; ++i) first = (*w)->spill_partition(1, test::int_frame(100'000));
    Status waited = first ? (*w)->wait_written() : first;
    if (waited) return false;
    const std::string text = waited.error().display();
    if (text.find(dir + "/1/") == std::string::npos || waited.error().kind() != ErrorKind::IO) return false;
    // The same error again for a later send, the written direct file fails too.
    if ((*w)->spill_partition(1, test::int_frame(1))) return false;
    if ((*w)->spill_partition_here(2, test::int_frame(100'000))) return false;
    // Failed writes must not keep the directory alive: releasing the writer still removes it with
    // the partial files.
    w->reset();
    return !fs::exists(dir);
  });
  EXPECT_EQ(rc, 0);
  fs::remove_all(base);
}

}  // namespace
}  // namespace vexil::pipe
