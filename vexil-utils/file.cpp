/// Files named by paths and the path-bearing I/O errors.
#include "vexil-utils/file.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/utf8_lossy.h"

namespace vexil {

namespace {

// Counts bytes of the escaped text, which can be longer than the raw path.
constexpr size_t kPathShownBytes = 88;

}  // namespace

EngineError io_error_with_path(std::string_view path, IoError error) {
  std::string text = utf8_escaped(path);
  std::string msg;
  if (text.size() <= kPathShownBytes || is_verbose_enabled()) {
    msg = error.text + ": " + text;
  } else {
    // Keeps the tail, where the file name is. For 100 bytes of text the cut starts at 12 and moves
    // forward past UTF-8 continuation bytes (10xxxxxx), so slightly fewer than 88 bytes may show.
    size_t cut = text.size() - kPathShownBytes;
    while (cut < text.size() && (uint8_t(text[cut]) & 0xC0) == 0x80) ++cut;
    msg = error.text + ": ..." + text.substr(cut);
  }
  return EngineError::io(IoError{error.code, std::move(msg)});
}

// Call it directly after the failed call, before anything else can overwrite errno.
EngineError last_os_error() { return EngineError::io(IoError::from_errno(errno)); }

std::string resolve_homedir(std::string_view path) {
  if (path.empty() || path[0] != '~') return std::string(path);
  // A path without "/" clamps to its full length, so the remainder is empty. "~user/x" gives slash
  // 5, user "user" and remainder "/x".
  const size_t slash = std::min(path.find('/'), path.size());
  const std::string user(path.substr(1, slash - 1));
  // The lookup takes a C string, so a NUL would shorten the name to that of a different account.
  if (user.find('\0') != std::string::npos) return std::string(path);
  std::optional<std::string> home;
  if (user.empty()) {
    home = env_bytes("HOME");
  }
  if (!home) {
    // The account's directory: the caller's for "~", the named user's for "~user".
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it knows no limit, hence the fallback size. The strings in `pw`
    // point into this buffer, so the directory is copied out before it goes.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    const int rc = user.empty() ? ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found)
                                : ::getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found);
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::string(path);
    home = std::string(found->pw_dir);
  }
  return *home + std::string(path.substr(slash));
}

namespace {

Result<File> open_path(std::string_view path, int flags) {
  std::string p(path);
  // `open` would stop at the NUL and act on a different, shorter path.
  if (p.find('\0') != std::string::npos) {
    return io_error_with_path(path, IoError{EINVAL, "file name contained an unexpected NUL byte"});
  }
  int fd;
  do {
    // The mode matters only when O_CREAT makes a new file, and the process's umask still narrows
    // it.
    fd = ::open(p.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return io_error_with_path(path, IoError::from_errno(errno));
  return File(fd);
}

}  // namespace

Result<File> open_file(std::string_view path) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once. It has to be given here
  // because the file's kind is known only after opening.
  VEXIL_ASSIGN_OR_RETURN(File f, open_path(path, O_RDONLY | O_NONBLOCK));
  struct stat st {};
  if (::fstat(f.fd(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // Such a descriptor stays non-blocking, and `File::read` relies on this flag to choose its
    // polling loop.
    f.waits_for_input_ = true;
  } else {
    // Regular files never block; later reads need not poll.
    const int flags = ::fcntl(f.fd(), F_GETFL);
    if (flags >= 0) (void)::fcntl(f.fd(), F_SETFL, flags & ~O_NONBLOCK);
  }
  return f;
}

Result<File> create_file(std::string_view path) { return open_path(path, O_WRONLY | O_CREAT | O_TRUNC); }

Result<File> open_file_for_writing(std::string_view path) { return open_path(path, O_WRONLY | O_CREAT); }

File& File::operator=(File&& o) noexcept {
  // Self-assignment would otherwise close the descriptor that is being kept.
  if (this != &o) {
    close();
    fd_ = o.fd_;
    waits_for_input_ = o.waits_for_input_;
    // Leaves the source empty, so its destructor does not close the descriptor now owned here.
    o.fd_ = -1;
  }
  return *this;
}

void File::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  // Makes a repeated close, such as the destructor's, do nothing.
  fd_ = -1;
}

Result<uint64_t> File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return last_os_error();
  return uint64_t(st.st_size);
}

namespace {
FileStat file_stat_of(const struct stat& st) {
  FileStat out;
  out.is_regular = S_ISREG(st.st_mode);
  out.size = uint64_t(st.st_size);
  out.device = uint64_t(st.st_dev);
  out.inode = uint64_t(st.st_ino);
  // Seconds and nanoseconds join in one integer: 2 s and 5 ns become 2000000005, so
  // `same_contents` sees changes within a second.
  out.modified_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
  return out;
}
}  // namespace

Result<FileStat> File::stat() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return last_os_error();
  return file_stat_of(st);
}

Result<std::optional<FileStat>> stat_path(std::string_view path) {
  const std::string p(path);
  if (p.find('\0') != std::string::npos) {
    return io_error_with_path(path, IoError{EINVAL, "file name contained an unexpected NUL byte"});
  }
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    // Only a missing entry counts as absent. Other failures, such as a denied directory search,
    // are returned as errors so that callers don't take them for a free name.
    if (errno == ENOENT) return std::optional<FileStat>();
    return io_error_with_path(path, IoError::from_errno(errno));
  }
  return std::optional<FileStat>(file_stat_of(st));
}

Result<uint64_t> File::position() const {
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return last_os_error();
  return uint64_t(at);
}

Result<size_t> File::read(std::span<uint8_t> buf) {
  // Blocking descriptors take this short path, which retries EINTR without asking about
  // interrupts.
  if (!waits_for_input_) {
    for (;;) {
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n >= 0) return size_t(n);
      if (errno != EINTR) return last_os_error();
    }
  }
  // A pipe or device may hold input back for ever (a FIFO without a writer) or never end
  // (/dev/zero): wait in slices, and let the user stop between them and between reads.
  constexpr int kWaitSliceMs = 100;
  for (;;) {
    if (interrupt_requested()) return interrupted_error();
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, kWaitSliceMs);
    if (ready < 0 && errno != EINTR) return last_os_error();
    // Covers both a timed-out slice (0) and a poll cut short by a signal; either way the interrupt
    // check runs again.
    if (ready <= 0) continue;
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return size_t(n);
    // EAGAIN can follow a successful poll, for instance when another reader took the data first,
    // so it means wait again rather than fail.
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return last_os_error();
  }
}

// May return fewer bytes than asked for, and 0 at or past the end; callers that need a full buffer
// must loop.
Result<size_t> File::read_at(uint64_t offset, std::span<uint8_t> buf) const {
  for (;;) {
    ssize_t n = ::pread(fd_, buf.data(), buf.size(), off_t(offset));
    if (n >= 0) return size_t(n);
    if (errno != EINTR) return last_os_error();
  }
}

Status File::write_all(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    // A write that takes nothing would otherwise spin here for ever.
    if (n == 0) return EngineError::io(IoError{EIO, "failed to write whole buffer"});
    // After 3 of 10 bytes are written, the next pass starts at the fourth.
    bytes = bytes.subspan(size_t(n));
  }
  return ok();
}

// Leaves the descriptor's offset where it was, so a later write continues from there and not from
// the new end.
Status File::truncate(uint64_t length) {
  while (::ftruncate(fd_, off_t(length)) != 0) {
    if (errno != EINTR) return last_os_error();
  }
  return ok();
}

Status File::close_checked() {
  const int fd = fd_;
  // Cleared before closing, so the destructor cannot close the same number again after the system
  // has given it to another file.
  fd_ = -1;
  // On Linux the descriptor is released even when close reports EINTR.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return last_os_error();
  return ok();
}

}  // namespace vexil
