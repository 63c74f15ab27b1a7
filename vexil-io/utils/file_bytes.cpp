/// Whole-file reads with path-naming I/O errors.
#include "vexil-io/utils/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "vexil-error/env.h"
#include "vexil-io/utils/lossy_utf8.h"

namespace vexil::io {

EngineError io_error_with_path(std::string_view path, int errno_value) {
  IoError base = IoError::from_errno(errno_value);
  std::string text = utf8_lossy(path);
  std::string msg;
  if (text.size() <= 88 || env_is_one("VEXIL_VERBOSE")) {
    msg = base.text + ": " + text;
  } else {
    msg = base.text + ": ..." + text.substr(text.size() - 88);
  }
  return EngineError::io(IoError{errno_value, std::move(msg)});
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
