/// The replacing output file: unnamed or hidden temporary files, kept modes, the commit.
#include "vexil-utils/replacing_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "vexil-error/macros.h"
#include "vexil-utils/os_random.h"

namespace vexil {

namespace {

// Splits `path` into its directory ("." for none) and its last component.
std::pair<std::string, std::string> split_dir(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A name no other writer picks: the destination's name, the process and 64 random bits.
Result<std::string> temporary_sibling(const std::string& final_path) {
  uint8_t random[8];
  if (int err = os_random_fill(random, sizeof random); err != 0) return EngineError::io(IoError::from_errno(err));
  uint64_t r = 0;
  std::memcpy(&r, random, sizeof r);
  auto [dir, base] = split_dir(final_path);
  return fmt::format("{}/.{}.{}-{:016x}.tmp", dir, base, ::getpid(), r);
}

// Opens an unnamed file in `dir` for writing; nothing (no error) where the file system or the
// kernel does not offer one, so the caller falls back to a named temporary.
Result<std::optional<File>> open_unnamed(const std::string& dir) {
#if defined(O_TMPFILE)
  int fd;
  do {
    fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return std::optional<File>(File(fd));
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::optional<File>();
  return EngineError::io(IoError::from_errno(errno));
#else
  (void)dir;
  return std::optional<File>();
#endif
}

// A path-only descriptor of the file at `fd`, which keeps an unnamed file to be named after `fd`
// is closed; nothing without /proc.
std::optional<File> path_handle(int fd) {
  const std::string proc = fmt::format("/proc/self/fd/{}", fd);
  const int handle = ::open(proc.c_str(), O_PATH | O_CLOEXEC);
  if (handle < 0) return std::nullopt;
  return File(handle);
}

// A read-only descriptor of the temporary file at `fd` holding a shared lock on it until the
// rename: a sweep by a writer that cannot see this process (one of another pid namespace sharing
// the directory) finds the file locked and leaves it. A description of its own, as the writer's
// is closed before the rename. Where it cannot be opened, the writer's description is locked
// instead; where locks are not offered the file goes unlocked.
File lock_temporary(int fd, const std::string& name) {
  int lock = ::open(fmt::format("/proc/self/fd/{}", fd).c_str(), O_RDONLY | O_CLOEXEC);
  if (lock < 0 && !name.empty()) lock = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (lock < 0) {
    (void)::flock(fd, LOCK_SH | LOCK_NB);
    return File();
  }
  File out(lock);
  if (::flock(out.fd(), LOCK_SH | LOCK_NB) != 0) out.close();
  return out;
}

// Gives the file at `fd` the name `name` (it has none yet).
Status link_unnamed(int fd, const std::string& name) {
  const std::string proc = fmt::format("/proc/self/fd/{}", fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return ok();
  const int first = errno;
#if defined(AT_EMPTY_PATH)
  // Without /proc the descriptor itself is linked (a right not every process holds).
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return ok();
#endif
  return EngineError::io(IoError::from_errno(first));
}

// The IO error of `error` naming `shown`; other errors unchanged.
EngineError named(std::string_view shown, EngineError error) {
  if (const IoError* io = error.io_error()) return io_error_with_path(shown, *io);
  return error;
}

// Whether `name` is exactly a temporary sibling of `base` (".<base>.<pid>-<16 hex digits>.tmp"), and
// then its writer's pid.
std::optional<pid_t> temporary_sibling_pid(std::string_view name, std::string_view base) {
  constexpr std::string_view kSuffix = ".tmp";
  constexpr size_t kHexDigits = 16;
  if (name.size() < base.size() + 2 + kSuffix.size() || name[0] != '.' || name.substr(1, base.size()) != base ||
      name[base.size() + 1] != '.' || !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  std::string_view rest = name.substr(base.size() + 2, name.size() - base.size() - 2 - kSuffix.size());
  const size_t dash = rest.find('-');
  if (dash == std::string_view::npos || rest.size() - dash - 1 != kHexDigits) return std::nullopt;
  for (char c : rest.substr(dash + 1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  const std::string_view digits = rest.substr(0, dash);
  if (digits.empty() || digits.size() > 10 || digits[0] == '0') return std::nullopt;
  int64_t pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid > INT_MAX) return std::nullopt;
  return pid_t(pid);
}

// Removes what a writer of `dir`/`base` killed while its file was named left behind: a regular
// file (never a link) of exactly the temporary sibling's name, owned by this user, whose writer
// is gone (no process has its pid, and no one holds a lock on it: a writer in another pid
// namespace has a pid unknown here). Anything else, and any failure, is left alone.
void remove_stale_siblings(const std::string& dir, std::string_view base) {
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* entries = ::fdopendir(dir_fd);
  if (entries == nullptr) {
    ::close(dir_fd);
    return;
  }
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(entries)) {
    const std::optional<pid_t> pid = temporary_sibling_pid(entry->d_name, base);
    if (!pid) continue;
    struct stat st {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != user) continue;
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
    // Opened without following a link or waiting (a FIFO, a lease), and only the file seen above;
    // for writing, as file systems that lock through byte-range locks (NFS) need for an exclusive
    // lock.
    File candidate(::openat(dir_fd, entry->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!candidate.is_open()) continue;
    struct stat opened {};
    if (::fstat(candidate.fd(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
      continue;
    }
    if (::flock(candidate.fd(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlinkat(dir_fd, entry->d_name, 0);
  }
  ::closedir(entries);
}

}  // namespace

Result<ReplacingFile> ReplacingFile::open(std::string_view path, std::string_view shown) {
  if (shown.empty()) shown = path;
  std::string target(path);
  struct stat lst {};
  if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char buf[PATH_MAX];
    if (::realpath(target.c_str(), buf) != nullptr) {
      target = buf;
    } else if (errno != ENOENT) {
      return io_error_with_path(shown, IoError::from_errno(errno));
    }
  }
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return io_error_with_path(shown, IoError::from_errno(errno));
  if (exists && !S_ISREG(existing.st_mode)) return EngineError::compute("output is not a regular file");
  // A file its owner protected from writing is not replaced behind their back, whoever runs.
  if (exists) {
    const int refused = ::access(target.c_str(), W_OK) != 0 ? errno : (existing.st_mode & 0222) == 0 ? EACCES : 0;
    if (refused != 0) return io_error_with_path(shown, IoError::from_errno(refused));
  }

  ReplacingFile out;
  out.path_ = std::string(shown);
  const auto [dir, base] = split_dir(target);
  Result<std::optional<File>> unnamed = open_unnamed(dir);
  if (!unnamed) return named(shown, std::move(unnamed).error());
  if (*unnamed) {
    out.file_ = std::move(**unnamed);
    out.unnamed_ = true;
  } else {
    Result<std::string> temp = temporary_sibling(target);
    if (!temp) return named(shown, std::move(temp).error());
    Result<File> f = create_file(*temp);
    // The caller's path, never the temporary one.
    if (!f) return named(shown, std::move(f).error());
    out.temp_path_ = std::move(*temp);
    out.file_ = std::move(*f);
  }
  // Before the mode of a replaced file, which may deny reading, is taken over.
  out.lock_ = lock_temporary(out.file_.fd(), out.temp_path_);
  // The replaced file's permission bits carry over to its successor.
  if (exists && ::fchmod(out.file_.fd(), existing.st_mode & 07777) != 0) {
    return io_error_with_path(shown, IoError::from_errno(errno));
  }
  const int kept = ::fcntl(out.file_.fd(), F_DUPFD_CLOEXEC, 0);
  if (kept < 0) return io_error_with_path(shown, IoError::from_errno(errno));
  out.keep_ = File(kept);
  // A writer killed between naming its file and the rename (which some file systems make slow by
  // flushing the file there) left it beside the output; this write clears it.
  remove_stale_siblings(dir, base);
  out.final_path_ = std::move(target);
  return out;
}

ReplacingFile::ReplacingFile(ReplacingFile&& o) noexcept
    : file_(std::move(o.file_)),
      keep_(std::move(o.keep_)),
      lock_(std::move(o.lock_)),
      unnamed_(o.unnamed_),
      temp_path_(std::move(o.temp_path_)),
      path_(std::move(o.path_)),
      final_path_(std::move(o.final_path_)),
      done_(o.done_) {
  o.done_ = true;
}

ReplacingFile::~ReplacingFile() {
  if (!done_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

Status ReplacingFile::commit() {
  if (unnamed_) {
    // The last close, which some file systems make slow, happens while the file has no name: a
    // path-only descriptor keeps it to be named. The name then stands only from the link to the
    // rename; a failed rename removes it again.
    std::optional<File> handle = path_handle(keep_.fd());
    if (handle) {
      if (Status st = keep_.close_checked(); !st) return named(path_, std::move(st).error());
    }
    Result<std::string> name = temporary_sibling(final_path_);
    if (!name) return named(path_, std::move(name).error());
    temp_path_ = std::move(*name);
    if (Status st = link_unnamed(handle ? handle->fd() : keep_.fd(), temp_path_); !st) {
      temp_path_.clear();
      return named(path_, std::move(st).error());
    }
  }
  if (keep_.is_open()) {
    if (Status st = keep_.close_checked(); !st) return named(path_, std::move(st).error());
  }
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    return io_error_with_path(path_, IoError::from_errno(errno));
  }
  done_ = true;
  lock_.close();
  return ok();
}

}  // namespace vexil
