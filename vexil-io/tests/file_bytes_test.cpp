/// Tests of whole-file reads into file blocks and of handing parsed input pages back.
#include "vexil-io/utils/file_bytes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "vexil-io/utils/scan_source.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/page_recycler.h"

namespace vexil::io {
namespace {

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// A temporary file holding `data`, removed at scope end.
struct TempFile {
  std::string path;
  explicit TempFile(const std::vector<uint8_t>& data) {
    char name[] = "/tmp/vexil-file-bytes-XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    path = name;
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }
  ~TempFile() { std::remove(path.c_str()); }
};

bool reads_back(const std::vector<uint8_t>& data) {
  TempFile f(data);
  auto r = read_path_bytes(f.path);
  return r.has_value() && std::equal(r->bytes.begin(), r->bytes.end(), data.begin(), data.end());
}

// Sizes around the heap/mapping switch, the slice size of parallel reads and a final short slice;
// the large ones are read once with one thread and once with several.
TEST(FileBytesTest, ReadsEveryByteAtAnySize) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{4095}, size_t{1} << 20, (size_t{3} << 20) + 5}) {
    EXPECT_TRUE(reads_back(random_bytes(n, static_cast<uint32_t>(n)))) << n;
  }
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(test::run_in_child({{"VEXIL_MAX_THREADS", threads}},
                                 [] {
                                   return reads_back(random_bytes((size_t{17} << 20) + 123, 9)) &&
                                          reads_back(random_bytes(size_t{16} << 20, 10));
                                 }),
              0);
  }
}

TEST(FileBytesTest, FilesWithoutAStatedSizeAndMissingFiles) {
  // Files of the proc tree state no size: they are read through the growing block.
  auto r = read_path_bytes("/proc/self/status");
  ASSERT_TRUE(r.has_value());
  EXPECT_GT(r->size(), 0u);
  EXPECT_ENGINE_ERROR(IO, "/no/such/dir/file.csv", read_path_bytes("/no/such/dir/file.csv"));
}

TEST(FileBytesTest, ReleaseOnlyForTheSoleOwnerOfAReadFile) {
  // Pages kept by earlier tests of the process would make the block below out of several pieces,
  // whose small ones go back to the system instead of being kept.
  release_recycled_pages();
  const std::vector<uint8_t> data(size_t{4} << 20, 'x');
  TempFile f(data);
  auto page_is_x = [](const SharedBytes& b, size_t at) { return b.bytes[at] == 'x'; };
  const size_t mid = size_t{2} << 20;
  {
    ASSERT_OK_AND_ASSIGN(SharedBytes b, read_path_bytes(f.path));
    SharedBytes copy = b;
    b.release_consumed(b.bytes);  // another holder: nothing released
    EXPECT_TRUE(page_is_x(b, mid));
  }
  {
    ASSERT_OK_AND_ASSIGN(SharedBytes b, read_path_bytes(f.path));
    // Only whole pages inside the range go (to the page recycler, for the next buffers): the
    // bytes just outside it stay.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t kept = recycled_bytes();
    b.release_consumed(b.bytes.subspan(1, mid));
    EXPECT_TRUE(page_is_x(b, 0));
    EXPECT_TRUE(page_is_x(b, mid + 1));
    EXPECT_EQ(recycled_bytes() - kept, mid - page);
  }
  {
    SharedBytes owned = SharedBytes::from_vector(data);
    owned.release_consumed(owned.bytes);
    EXPECT_TRUE(page_is_x(owned, mid));
    SharedBytes borrowed = SharedBytes::borrowed(data);
    borrowed.release_consumed(borrowed.bytes);
    EXPECT_TRUE(page_is_x(borrowed, mid));
  }
}

}  // namespace
}  // namespace vexil::io
