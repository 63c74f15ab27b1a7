/// The operating system's cryptographic random source.
#include "vexil-utils/os_random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace vexil {

namespace {

int read_urandom(uint8_t* out, size_t len) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  size_t got = 0;
  while (got < len) {
    ssize_t n = ::read(fd, out + got, len - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      return err;
    }
    got += size_t(n);
  }
  ::close(fd);
  return 0;
}

}  // namespace

int os_random_fill(uint8_t* out, size_t len) {
  size_t got = 0;
  while (got < len) {
    ssize_t n = ::getrandom(out + got, len - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      int first = errno;
      // Kernels without getrandom, or seccomp filters that refuse it, still offer the device.
      int second = read_urandom(out, len);
      return second == 0 ? 0 : first;
    }
    got += size_t(n);
  }
  return 0;
}

}  // namespace vexil
