/// Single-byte to UTF-8 transcoding: a per-byte table and a bounded-memory file loop.
#include "src/lib/transcoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "src/lib/failure_messages.h"

namespace rdovani {

namespace {

constexpr size_t kBufferSize = 1 << 20;

// The characters Windows-1252 puts at 0x80..0x9F; the five unassigned bytes map to the C1
// control of the same number.
constexpr std::array<uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

/// The UTF-8 bytes of one input byte; `len` 0 drops the byte.
struct Utf8Seq {
  uint8_t len;
  uint8_t bytes[3];
};

using ByteTable = std::array<Utf8Seq, 256>;

constexpr Utf8Seq encode(uint32_t cp) {
  if (cp < 0x80) return {1, {static_cast<uint8_t>(cp), 0, 0}};
  if (cp < 0x800) {
    return {2, {static_cast<uint8_t>(0xC0 | (cp >> 6)), static_cast<uint8_t>(0x80 | (cp & 0x3F)), 0}};
  }
  return {3,
          {static_cast<uint8_t>(0xE0 | (cp >> 12)), static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<uint8_t>(0x80 | (cp & 0x3F))}};
}

constexpr ByteTable make_table(SingleByteEncoding encoding) {
  ByteTable t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t cp = b;
    if (encoding == SingleByteEncoding::Windows1252 && b >= 0x80 && b <= 0x9F) {
      cp = kWindows1252High[b - 0x80];
    }
    t[b] = encode(cp);
  }
  t[0] = Utf8Seq{0, {0, 0, 0}};
  return t;
}

constexpr ByteTable kLatin1Table = make_table(SingleByteEncoding::Latin1);
constexpr ByteTable kWindows1252Table = make_table(SingleByteEncoding::Windows1252);

// Eight ASCII bytes without a NUL copy through unchanged.
bool is_plain_ascii_word(uint64_t w) {
  constexpr uint64_t kLow = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const bool has_zero = ((w - kLow) & ~w & kHigh) != 0;
  return (w & kHigh) == 0 && !has_zero;
}

std::string system_error_text(int err) { return std::strerror(err); }

/// Closes its descriptor on destruction.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  /// Closes now and returns the close error (0 on success).
  int close_now() {
    const int fd = fd_;
    fd_ = -1;
    // On Linux the descriptor is released even when close reports EINTR.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

// Returns 0 or the errno of the failed write.
int write_all(int fd, const uint8_t* data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

/// Collects small writes into one 1 MiB buffer; writes of a whole buffer or more go straight out.
class BufferedWriter {
 public:
  explicit BufferedWriter(int fd) : fd_(fd), buf_(new uint8_t[kBufferSize]) {}

  int write(const uint8_t* data, size_t len) {
    if (used_ + len > kBufferSize) {
      if (int err = flush()) return err;
    }
    if (len >= kBufferSize) return write_all(fd_, data, len);
    std::memcpy(buf_.get() + used_, data, len);
    used_ += len;
    return 0;
  }

  int flush() {
    const int err = write_all(fd_, buf_.get(), used_);
    used_ = 0;
    return err;
  }

 private:
  int fd_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t used_ = 0;
};

}  // namespace

SingleByteEncoding encoding_from_name(std::string_view from) {
  std::string lower(from);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const bool latin1 = lower.find("8859-1") != std::string::npos || lower == "l1" ||
                      lower == "latin1" || lower.find("iso88591") != std::string::npos;
  return latin1 ? SingleByteEncoding::Latin1 : SingleByteEncoding::Windows1252;
}

size_t transcode_chunk(const uint8_t* in, size_t n, uint8_t* out, SingleByteEncoding encoding) {
  const ByteTable& table =
      encoding == SingleByteEncoding::Latin1 ? kLatin1Table : kWindows1252Table;
  uint8_t* const start = out;
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, in + i, 8);
      if (is_plain_ascii_word(w)) {
        std::memcpy(out, in + i, 8);
        out += 8;
        i += 8;
        continue;
      }
    }
    const Utf8Seq& s = table[in[i]];
    // Copying all three bytes keeps the loop branch-free; the capacity rule leaves room for them.
    std::memcpy(out, s.bytes, 3);
    out += s.len;
    ++i;
  }
  return static_cast<size_t>(out - start);
}

std::expected<void, std::string> transcode_file(const std::string& path, const std::string& out,
                                                SingleByteEncoding encoding) {
  // 1. Open the input first: a missing input must not create or empty the output.
  Fd in_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in_fd.get() < 0) return std::unexpected(failure::cannot_open(path, system_error_text(errno)));
  struct stat in_stat{};
  if (::fstat(in_fd.get(), &in_stat) != 0) {
    return std::unexpected(failure::cannot_open(path, system_error_text(errno)));
  }

  // 2. Open the output without truncating, refuse the input file itself, then empty it.
  Fd out_fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (out_fd.get() < 0) {
    return std::unexpected(failure::cannot_create(out, system_error_text(errno)));
  }
  struct stat out_stat{};
  if (::fstat(out_fd.get(), &out_stat) != 0) {
    return std::unexpected(failure::cannot_create(out, system_error_text(errno)));
  }
  if (out_stat.st_dev == in_stat.st_dev && out_stat.st_ino == in_stat.st_ino) {
    return std::unexpected(failure::cannot_create(out, "output is the same file as the input"));
  }
  // Devices and pipes cannot be truncated (and need not be).
  if (S_ISREG(out_stat.st_mode) && ::ftruncate(out_fd.get(), 0) != 0) {
    return std::unexpected(failure::cannot_create(out, system_error_text(errno)));
  }

  // 3. Read 1 MiB chunks, convert each whole, write it.
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[kBufferSize]());
  const size_t out_capacity = encoding == SingleByteEncoding::Latin1 ? 2 * kBufferSize + 1
                                                                     : 3 * kBufferSize;
  // Left uninitialised: only the pages a chunk's text reaches are ever touched.
  std::unique_ptr<uint8_t[]> converted(new uint8_t[out_capacity]);
  BufferedWriter writer(out_fd.get());
  for (;;) {
    const ssize_t n = ::read(in_fd.get(), chunk.get(), kBufferSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(failure::read_error(path, system_error_text(errno)));
    }
    if (n == 0) break;
    const size_t len =
        transcode_chunk(chunk.get(), static_cast<size_t>(n), converted.get(), encoding);
    if (int err = writer.write(converted.get(), len)) {
      return std::unexpected(failure::write_error(out, system_error_text(err)));
    }
  }

  // 4. Flush and close the output; a failed close can be the first sign of a lost write.
  if (int err = writer.flush()) {
    return std::unexpected(failure::write_error(out, system_error_text(err)));
  }
  if (int err = out_fd.close_now()) {
    return std::unexpected(failure::write_error(out, system_error_text(err)));
  }
  return {};
}

}  // namespace rdovani
