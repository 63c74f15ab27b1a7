/// Tests of files, path-bearing errors, memory maps, the memory reader and machine facts.
#include "vexil-utils/file.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "vexil-error/debug_text.h"
#include "vexil-error/utf8.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/mmap.h"
#include "vexil-utils/sys.h"
#include "vexil-utils/utf8_lossy.h"

namespace vexil {
namespace {

std::string temp_path(const char* name) {
  return fmt::format("{}/vexil_utils_{}_{}", ::testing::TempDir(), ::getpid(), name);
}

void write_text(const std::string& path, std::string_view text) {
  auto f = create_file(path);
  ASSERT_OK(f);
  ASSERT_OK(f->write_all({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
}

TEST(FileTest, MissingFileNamesThePath) {
  auto r = open_file("/nonexistent-dir/x.csv");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::IO);
  ASSERT_NE(r.error().io_error(), nullptr);
  EXPECT_EQ(r.error().io_error()->code, ENOENT);
  EXPECT_EQ(r.error().display(), IoError::from_errno(ENOENT).text + ": /nonexistent-dir/x.csv");
}

TEST(FileTest, LongPathsAreCutUnlessVerbose) {
  IoError base{ENOENT, "gone"};
  std::string p88 = "/" + std::string(87, 'a'), p89 = "/" + std::string(88, 'b');
  ::unsetenv("VEXIL_VERBOSE");
  EXPECT_EQ(io_error_with_path(p88, base).display(), "gone: " + p88);
  EXPECT_EQ(io_error_with_path(p89, base).display(), "gone: ..." + p89.substr(1));
  // The cut never splits a character: the tail shrinks to whole characters.
  std::string wide = "/x";
  for (int i = 0; i < 50; ++i) wide += "\xC3\xA9";
  std::string shown = io_error_with_path(wide, base).display();
  EXPECT_TRUE(is_valid_utf8(shown));
  EXPECT_EQ(shown, "gone: ..." + wide.substr(wide.size() - 88));
  ::setenv("VEXIL_VERBOSE", "1", 1);
  EXPECT_EQ(io_error_with_path(p89, base).display(), "gone: " + p89);
  ::setenv("VEXIL_VERBOSE", "1 ", 1);
  EXPECT_EQ(io_error_with_path(p89, base).display(), "gone: ..." + p89.substr(1));
  ::unsetenv("VEXIL_VERBOSE");
  // Bytes that are not UTF-8 are escaped, so the text is valid and still shows them.
  EXPECT_EQ(io_error_with_path("/caf\xE9/a\xFF", base).display(), "gone: /caf\\xe9/a\\xff");
}

TEST(FileTest, Utf8Lossy) {
  struct Case { std::string in, out; } cases[] = {
      {"abc", "abc"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                      // truncated sequence: one replacement
      {"\xE2\x82" "a", "\xEF\xBF\xBD" "a"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong lead
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << debug_str(c.in);
}

TEST(FileTest, Utf8Escaped) {
  struct Case { std::string in, out; } cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9", "caf\\xe9"},
      {"\xE2\x82" "a", "\\xe2\\x82a"},  // a truncated sequence: each of its bytes
      {"\xC0\xAF", "\\xc0\\xaf"},        // overlong
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"a\xFF\xF0\x9F\x98\x80", "a\\xff\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_escaped(c.in), c.out) << debug_str(c.in);
    EXPECT_TRUE(is_valid_utf8(utf8_escaped(c.in)));
  }
}

TEST(FileTest, EnvironmentSwitches) {
  struct Case { std::optional<std::string> value; bool on; } cases[] = {
      {std::nullopt, false}, {"0", false}, {"1 ", false}, {"true", false}, {"11", false}, {"1", true}};
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv("VEXIL_VERBOSE", c.value->c_str(), 1);
      ::setenv("VEXIL_FORCE_ASYNC", c.value->c_str(), 1);
    } else {
      ::unsetenv("VEXIL_VERBOSE");
      ::unsetenv("VEXIL_FORCE_ASYNC");
    }
    EXPECT_EQ(is_verbose_enabled(), c.on) << c.value.value_or("<unset>");
    EXPECT_EQ(is_force_async_enabled(), c.on) << c.value.value_or("<unset>");
  }
  ::unsetenv("VEXIL_VERBOSE");
  ::unsetenv("VEXIL_FORCE_ASYNC");
  ::setenv("VEXIL_PREFETCH_SIZE", "+32", 1);
  EXPECT_EQ(prefetch_size().value(), 32u);
  ::setenv("VEXIL_PREFETCH_SIZE", "0", 1);
  EXPECT_EQ(prefetch_size().value(), 0u);
  for (const char* bad : {"", "-1", "+", "3x"}) {
    ::setenv("VEXIL_PREFETCH_SIZE", bad, 1);
    EXPECT_ENGINE_ERROR(ComputeError, "integer: ParseIntError { kind: ", prefetch_size());
  }
  ::unsetenv("VEXIL_PREFETCH_SIZE");
}

TEST(FileTest, CreateTruncatesAndMapReads) {
  std::string path = temp_path("map");
  write_text(path, "0123456789");
  write_text(path, "abcd");  // an existing file is emptied first
  ASSERT_OK_AND_ASSIGN(File f, open_file(path));
  ASSERT_OK_AND_ASSIGN(MemoryMap whole, map_file(f));
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(whole.data()), whole.size()), "abcd");
  ASSERT_OK_AND_ASSIGN(MemoryMap tail, map_file(f, 1));
  EXPECT_EQ(tail.size(), 3u);
  EXPECT_EQ(tail.data()[0], 'b');
  ASSERT_OK_AND_ASSIGN(MemoryMap to_end, map_file(f, 4));
  EXPECT_EQ(to_end.size(), 0u);
  EXPECT_ENGINE_ERROR(IO, "memory map offset is larger than length", map_file(f, 10));
  EXPECT_ENGINE_ERROR(IO, "memory map length overflows isize", map_file(f, 0, uint64_t{1} << 63));
  EXPECT_ENGINE_ERROR(IO, "beyond the end of the file", map_file(f, 2, 3));
  // A map outlives the file and the value it came from.
  MemoryReader reader(whole);
  f.close();
  whole = MemoryMap();
  uint8_t buf[8];
  EXPECT_EQ(reader.read(buf), 4u);
  EXPECT_EQ(buf[3], 'd');
  write_text(path, "");
  ASSERT_OK_AND_ASSIGN(File empty, open_file(path));
  ASSERT_OK_AND_ASSIGN(MemoryMap nothing, map_file(empty));
  EXPECT_EQ(nothing.size(), 0u);
  ::unlink(path.c_str());
}

// A FIFO without a writer neither blocks the open nor the read for ever: the read waits in slices
// and gives up once the host reports an interrupt; after a writer has come and gone it ends.
TEST(FileTest, SilentFifoStopsOnInterrupt) {
  const std::string path = temp_path("fifo");
  ::unlink(path.c_str());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  static int asked = 0;
  asked = 0;
  set_interrupt_check([] { return ++asked >= 3; });
  {
    InterruptScope call;
    auto f = open_file(path);
    ASSERT_OK(f);
    uint8_t buf[16];
    Result<size_t> n = f->read(buf);
    ASSERT_FALSE(n.has_value());
    EXPECT_TRUE(is_interrupted_error(n.error()));
    EXPECT_EQ(n.error().io_error()->text, "interrupted by the user");
    EXPECT_GE(asked, 3);
  }

  // The same wait reads what a writer sends, then the end once the writer is gone.
  set_interrupt_check([] { return false; });
  InterruptScope call;
  auto g = open_file(path);
  ASSERT_OK(g);
  {
    auto w = open_file_for_writing(path);
    ASSERT_OK(w);
    ASSERT_OK(w->write_all({reinterpret_cast<const uint8_t*>("ab"), 2}));
  }
  uint8_t buf[16];
  Result<size_t> n = g->read(buf);
  ASSERT_OK(n);
  EXPECT_EQ(*n, 2u);
  n = g->read(buf);
  ASSERT_OK(n);
  EXPECT_EQ(*n, 0u);
  set_interrupt_check(nullptr);
  ::unlink(path.c_str());
}

TEST(FileTest, MemoryReaderSeeks) {
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  MemoryReader r(bytes, *bytes);
  EXPECT_EQ(r.seek_start(25), 10u);
  ASSERT_OK_AND_ASSIGN(uint64_t at, r.seek(SeekOrigin::End, -3));
  EXPECT_EQ(at, 7u);
  uint8_t buf[5];
  EXPECT_EQ(r.read(buf), 3u);
  EXPECT_EQ(buf[0], 7);
  EXPECT_ENGINE_ERROR(IO, "Seek before to before buffer", r.seek(SeekOrigin::Current, -20));
  EXPECT_EQ(r.position(), 10u);
  ASSERT_OK(r.seek(SeekOrigin::End, 5));  // past the end: reads return nothing
  EXPECT_EQ(r.read(buf), 0u);
  ASSERT_OK(r.seek(SeekOrigin::Current, INT64_MAX));  // fits an unsigned word
  EXPECT_ENGINE_ERROR(IO, "Seek before to before buffer", r.seek(SeekOrigin::End, INT64_MIN));
}

TEST(FileTest, HomeDirAndMachineFacts) {
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(resolve_homedir("~"), "/home/u");
  EXPECT_EQ(resolve_homedir("~/a.csv"), "/home/u/a.csv");
  EXPECT_EQ(resolve_homedir("~x/a"), "~x/a");
  EXPECT_EQ(resolve_homedir("/a/~"), "/a/~");
  // As R's path.expand: a named user's directory, HOME taken as it is, and the account's directory
  // when HOME is unset.
  struct Case {
    const char* home;  // null: unset
    const char* path;
    std::string want;
  };
  passwd* root = ::getpwnam("root");
  ASSERT_NE(root, nullptr);
  const std::string root_dir = root->pw_dir;
  passwd* me = ::getpwuid(::getuid());
  ASSERT_NE(me, nullptr);
  const std::string my_dir = me->pw_dir;
  const Case cases[] = {
      {"/home/u", "~root/x.csv", root_dir + "/x.csv"},
      {"/home/u", "~root", root_dir},
      {"/home/u", "~no_such_user_x/a", "~no_such_user_x/a"},
      {"/home/u/", "~/a", "/home/u//a"},
      {"/home/u", "~/", "/home/u/"},
      {"/home/u", "", ""},
      {"/home/u", "~~", "~~"},
      {nullptr, "~/a", my_dir + "/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.home) ::setenv("HOME", c.home, 1); else ::unsetenv("HOME");
    EXPECT_EQ(resolve_homedir(c.path), c.want);
  }
  // A NUL inside the user name never names another user.
  EXPECT_EQ(resolve_homedir(std::string_view("~root\0/a", 8)), std::string_view("~root\0/a", 8));
  ::setenv("HOME", "/home/u", 1);
  EXPECT_GE(processor_count(), 1u);
  EXPECT_GT(available_memory(), 0u);
  EXPECT_EQ(parse_mem_available("MemTotal: 100 kB\nMemAvailable:    2048 kB\n"), 2048u * 1024);
  EXPECT_EQ(parse_mem_available("MemTotal: 100 kB\n"), std::nullopt);
}

}  // namespace
}  // namespace vexil
