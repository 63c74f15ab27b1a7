/// Whole-file reads with path-naming I/O errors.
#include "vexil-io/utils/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "vexil-utils/file.h"
#include "vexil-utils/sys.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::io {

EngineError io_error_with_path(std::string_view path, int errno_value) {
  return vexil::io_error_with_path(path, IoError::from_errno(errno_value));
}

namespace {

// Blocks from this size on are mappings: below it the page rounding and the system calls cost more
// than the memory they could give back.
constexpr size_t kMapThreshold = size_t{1} << 20;
// Mapped blocks from this size on are advised to use huge pages of kHugePage bytes.
constexpr size_t kHugeBlock = size_t{8} << 20;
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

size_t page_size() {
  static const size_t size = [] {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<size_t>(p) : size_t{4096};
  }();
  return size;
}

// Opens `path` for reading, retrying on EINTR; -1 with errno set on failure.
int open_for_read(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Returns the first buffer size of a read: the file size and one byte (so a regular file ends in
// one pass), or 64 KiB when the size is unknown. Sets errno and returns 0 when fstat fails.
size_t initial_read_capacity(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  return S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1
                                               : size_t{1} << 16;
}

}  // namespace

FileBlock::~FileBlock() {
  if (data_ == nullptr) return;
  if (mapped_) {
    ::munmap(data_, capacity_);
  } else {
    ::operator delete[](data_);
  }
}

std::optional<FileBlock> FileBlock::allocate(size_t capacity, bool prefault) {
  FileBlock b;
  capacity = capacity == 0 ? 1 : capacity;
  if (capacity >= kMapThreshold) {
    const size_t page = page_size();
    if (capacity > SIZE_MAX - page) return std::nullopt;
    const size_t rounded = (capacity + page - 1) / page * page;
    // Huge pages, where the system grants them, make the first touch of a large block far
    // cheaper than populating it 4 KiB at a time; smaller blocks are populated at once.
    const bool huge = rounded >= kHugeBlock;
    void* p = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | (prefault && !huge ? MAP_POPULATE : 0), -1, 0);
    if (p == MAP_FAILED) return std::nullopt;
    if (huge) advise_huge_pages(p, rounded);
    b.data_ = static_cast<uint8_t*>(p);
    b.capacity_ = rounded;
    b.mapped_ = true;
    return b;
  }
  b.data_ = static_cast<uint8_t*>(::operator new[](capacity, std::nothrow));
  if (b.data_ == nullptr) return std::nullopt;
  b.capacity_ = capacity;
  return b;
}

void FileBlock::release_pages(const uint8_t* p, size_t n) const {
  if (!mapped_ || n == 0) return;
  const size_t page = page_size();
  const uintptr_t base = reinterpret_cast<uintptr_t>(data_);
  const uintptr_t lo = reinterpret_cast<uintptr_t>(p);
  const uintptr_t hi = lo + n;
  if (lo < base || hi > base + capacity_) return;
  // Whole huge pages only in blocks that may hold them: a partial one would be split.
  const uintptr_t unit = capacity_ >= kHugeBlock ? kHugePage : page;
  const uintptr_t first = (lo + unit - 1) / unit * unit;
  const uintptr_t last = hi / unit * unit;
  if (first >= last) return;
  // Advice only: a refusal leaves the pages in place, which is merely memory not given back.
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

namespace {

// Files from this size on are read by several threads at once (each slice faults in its own pages
// and copies its own part), when the WorkerPool has more than one.
constexpr size_t kParallelReadThreshold = size_t{16} << 20;
constexpr size_t kReadSlice = size_t{4} << 20;

// Reads [offset, offset + n) of `fd` into `dst`; returns the bytes read (short only at the end of
// the file) or -1 with errno set.
ssize_t pread_fully(int fd, uint8_t* dst, size_t n, size_t offset) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, dst + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

// Reads the first `want` bytes of `fd` into `block` in parallel slices. Returns the length read:
// the bytes up to the first short slice (the file shrank meanwhile), or -1 with `err` set.
ssize_t parallel_read(int fd, FileBlock& block, size_t want, int& err) {
  const size_t n_slices = (want + kReadSlice - 1) / kReadSlice;
  std::vector<ssize_t> got(n_slices, 0);
  std::vector<int> errs(n_slices, 0);
  WorkerPool& pool = worker_pool();
  pool.install([&] {
    pool.parallel_for_each(n_slices, [&](size_t i) {
      const size_t lo = i * kReadSlice;
      const size_t n = std::min(kReadSlice, want - lo);
      got[i] = pread_fully(fd, block.data() + lo, n, lo);
      if (got[i] < 0) errs[i] = errno;
    });
  });
  size_t len = 0;
  for (size_t i = 0; i < n_slices; ++i) {
    if (got[i] < 0) {
      err = errs[i];
      return -1;
    }
    len += static_cast<size_t>(got[i]);
    if (static_cast<size_t>(got[i]) < std::min(kReadSlice, want - i * kReadSlice)) break;
  }
  return static_cast<ssize_t>(len);
}

}  // namespace

Result<FileBlockRead> read_file_block(std::string_view path) {
  std::string p(path);
  const int fd = open_for_read(p);
  if (fd < 0) return io_error_with_path(path, errno);
  const size_t first = initial_read_capacity(fd);
  if (first == 0) {
    const int e = errno;
    ::close(fd);
    return io_error_with_path(path, e);
  }
  const bool parallel = first - 1 >= kParallelReadThreshold && worker_pool().thread_count() > 1;
  std::optional<FileBlock> block = FileBlock::allocate(first, !parallel);
  size_t len = 0;
  if (block && parallel) {
    // The stated size in slices; a file that shrank ends at its first short slice, one that grew
    // goes on with the plain reads below, which start after the stated size.
    int err = 0;
    const ssize_t n = parallel_read(fd, *block, first - 1, err);
    if (n < 0) {
      ::close(fd);
      return io_error_with_path(path, err);
    }
    len = static_cast<size_t>(n);
    if (len < first - 1) {
      ::close(fd);
      return FileBlockRead{std::move(*block), len};
    }
    if (::lseek(fd, static_cast<off_t>(len), SEEK_SET) < 0) {
      const int e = errno;
      ::close(fd);
      return io_error_with_path(path, e);
    }
  }
  while (block) {
    if (len == block->capacity()) {
      // The file grew past its stated size (or has none): continue in a block twice as large.
      std::optional<FileBlock> bigger =
          len > SIZE_MAX / 2 ? std::nullopt : FileBlock::allocate(len * 2, true);
      if (!bigger) {
        block.reset();
        break;
      }
      std::memcpy(bigger->data(), block->data(), len);
      block = std::move(bigger);
    }
    const ssize_t n = ::read(fd, block->data() + len, block->capacity() - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return io_error_with_path(path, e);
    }
    if (n == 0) break;
    len += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!block) return io_error_with_path(path, ENOMEM);
  return FileBlockRead{std::move(*block), len};
}

Result<std::vector<uint8_t>> read_file_bytes(std::string_view path) {
  std::string p(path);
  int fd;
  do {
    fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return io_error_with_path(path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return io_error_with_path(path, e);
  }
  // Read straight into the result; one extra byte of room lets a regular file end in one pass.
  std::vector<uint8_t> out(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1
                                                                  : size_t{1} << 16);
  size_t len = 0;
  while (true) {
    if (len == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd, out.data() + len, out.size() - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return io_error_with_path(path, e);
    }
    if (n == 0) break;
    len += static_cast<size_t>(n);
  }
  out.resize(len);
  ::close(fd);
  return out;
}

}  // namespace vexil::io
