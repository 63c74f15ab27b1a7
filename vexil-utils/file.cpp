/// Files named by paths and the path-bearing I/O errors.
#include "vexil-utils/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vexil-error/env.h"
#include "vexil-utils/env_switches.h"

namespace vexil {

namespace {

constexpr size_t kPathShownBytes = 88;

// Length of the well-formed prefix of a sequence starting at p[0] (1..4), and its full length.
size_t valid_prefix(const uint8_t* p, size_t avail, size_t& need) {
  uint8_t c = p[0];
  uint8_t lo = 0x80, hi = 0xBF;
  if (c < 0x80) return need = 1, 1;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return need = 1, 0;
  }
  size_t k = 1;
  for (; k < need && k < avail; ++k) {
    uint8_t b = p[k];
    uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
  }
  return k;
}

}  // namespace

std::string text_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size(), i = 0;
  while (i < n) {
    size_t need = 0;
    size_t k = valid_prefix(p + i, n - i, need);
    if (k == need) {
      out.append(bytes.substr(i, k));
      i += k;
    } else {
      out += "\xEF\xBF\xBD";
      i += k == 0 ? 1 : k;
    }
  }
  return out;
}

EngineError io_error_with_path(std::string_view path, IoError error) {
  std::string text = text_lossy(path);
  std::string msg;
  if (text.size() <= kPathShownBytes || is_verbose_enabled()) {
    msg = error.text + ": " + text;
  } else {
    size_t cut = text.size() - kPathShownBytes;
    while (cut < text.size() && (uint8_t(text[cut]) & 0xC0) == 0x80) ++cut;
    msg = error.text + ": ..." + text.substr(cut);
  }
  return EngineError::io(IoError{error.code, std::move(msg)});
}

EngineError last_os_error() { return EngineError::io(IoError::from_errno(errno)); }

std::string resolve_homedir(std::string_view path) {
  if (path == "~" || path.starts_with("~/")) {
    if (auto home = env_bytes("HOME")) return *home + std::string(path.substr(1));
  }
  return std::string(path);
}

namespace {

Result<File> open_path(std::string_view path, int flags) {
  std::string p(path);
  if (p.find('\0') != std::string::npos) {
    return io_error_with_path(path, IoError{EINVAL, "file name contained an unexpected NUL byte"});
  }
  int fd;
  do {
    fd = ::open(p.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return io_error_with_path(path, IoError::from_errno(errno));
  return File(fd);
}

}  // namespace

Result<File> open_file(std::string_view path) { return open_path(path, O_RDONLY); }

Result<File> create_file(std::string_view path) { return open_path(path, O_WRONLY | O_CREAT | O_TRUNC); }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void File::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<uint64_t> File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return last_os_error();
  return uint64_t(st.st_size);
}

Result<uint64_t> File::position() const {
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return last_os_error();
  return uint64_t(at);
}

Result<size_t> File::read(std::span<uint8_t> buf) {
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return size_t(n);
    if (errno != EINTR) return last_os_error();
  }
}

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
    bytes = bytes.subspan(size_t(n));
  }
  return ok();
}

}  // namespace vexil
