#include "vexil-io/csv/read/input_error.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexil-error/utf8.h"
#include "vexil-io/csv/read/parser.h"
#include "vexil-io/utils/compression.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/utf8_lossy.h"

namespace vexil::io {

namespace {

// An open regular file, closed on scope exit; sniffing never touches pipes or devices, whose
// bytes a second open would consume.
class RegularFile {
 public:
  explicit RegularFile(const std::string& path) {
    struct stat st {};
    // Even an open of a pipe matters to its writer, so only a regular file is opened.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) close();
    if (fd_ >= 0) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~RegularFile() { close(); }
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  uint64_t size() const { return size_; }
  // Reads up to dst.size() bytes at `offset`; returns how many.
  size_t read_at(uint64_t offset, std::span<uint8_t> dst) const {
    size_t got = 0;
    while (got < dst.size()) {
      const ssize_t r =
          ::pread(fd_, dst.data() + got, dst.size() - got, static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    return got;
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  uint64_t size_ = 0;
};

bool starts_with(std::span<const uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()), magic.size()) == magic;
}

// The format of an input the CSV reader cannot take, by its leading magic bytes (and, for
// Parquet, by the trailing ones when `tail` holds them, else by the binary byte after the magic).
// Compressed text is one of them: the reader does not decompress.
std::optional<std::string_view> foreign_format(std::span<const uint8_t> head,
                                               std::optional<std::span<const uint8_t>> tail) {
  if (starts_with(head, "PAR1")) {
    const bool parquet =
        tail ? starts_with(*tail, "PAR1")
             : head.size() > 4 && (head[4] >= 0x80 || (head[4] < 0x20 && head[4] != '\t' &&
                                                       head[4] != '\n' && head[4] != '\r'));
    if (parquet) return "a Parquet file";
  }
  if (starts_with(head, std::string_view("ARROW1\0\0", 8))) return "an Arrow IPC file";
  if (starts_with(head, "PK\x03\x04")) return "a zip archive";
  if (starts_with(head, std::string_view("\xFD"
                                         "7zXZ\0",
                                         6)))
    return "an xz-compressed file";
  if (head.size() >= 10 && head[0] == 'B' && head[1] == 'Z' && head[2] == 'h' && head[3] >= '1' &&
      head[3] <= '9' && starts_with(head.subspan(4), "1AY&SY")) {
    return "a bzip2-compressed file";
  }
  if (const std::optional<CompressionKind> kind = detect_compression(head)) {
    switch (*kind) {
      case CompressionKind::Gzip: return "a gzip-compressed file";
      case CompressionKind::Zstd: return "a zstd-compressed file";
      case CompressionKind::Zlib: return "a zlib-compressed file";
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> foreign_format(const RegularFile& file) {
  std::array<uint8_t, 16> head{};
  std::array<uint8_t, 4> tail{};
  const size_t n = file.read_at(0, head);
  const size_t t = file.size() >= 8 ? file.read_at(file.size() - 4, tail) : 0;
  return foreign_format(std::span<const uint8_t>(head.data(), n),
                        std::span<const uint8_t>(tail.data(), t));
}

EngineError not_csv_text(std::string_view path, std::string_view what) {
  return EngineError::compute("'{}' is {}, not CSV text", utf8_escaped(path), what);
}

struct Utf8Fault {
  uint64_t offset;
  uint64_t line;
};

// The first invalid UTF-8 sequence of the file with its line (1-based), read in 1 MiB slices; only
// a failed read pays for it.
std::optional<Utf8Fault> first_utf8_fault(const RegularFile& file) {
  constexpr size_t kSlice = size_t{1} << 20;
  std::vector<uint8_t> buf(kSlice + 4);
  uint64_t base = 0;  // file offset of buf[0]
  uint64_t line = 1;
  size_t carried = 0;
  while (base + carried < file.size()) {
    const size_t got =
        file.read_at(base + carried, std::span<uint8_t>(buf.data() + carried, kSlice));
    if (got == 0) break;
    const size_t len = carried + got;
    const bool at_end = base + len >= file.size();
    const Utf8Check check = utf8_first_error(buf.data(), len);
    const size_t good = check.valid ? len : check.valid_up_to;
    for (size_t i = 0; i < good; ++i) line += buf[i] == '\n';
    if (!check.valid && (check.error_len > 0 || at_end)) return Utf8Fault{base + good, line};
    // A sequence cut by the slice's end continues in the next slice.
    carried = len - good;
    std::copy(buf.begin() + static_cast<std::ptrdiff_t>(good),
              buf.begin() + static_cast<std::ptrdiff_t>(len), buf.begin());
    base += good;
  }
  return std::nullopt;
}

// The line (1-based) holding byte `offset` of the file, read in 1 MiB slices; only a failed read
// pays for it.
std::optional<uint64_t> line_at(const RegularFile& file, uint64_t offset) {
  if (offset > file.size()) return std::nullopt;
  constexpr size_t kSlice = size_t{1} << 20;
  std::vector<uint8_t> buf(kSlice);
  uint64_t line = 1;
  for (uint64_t at = 0; at < offset;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kSlice, offset - at));
    const size_t got = file.read_at(at, std::span<uint8_t>(buf.data(), want));
    if (got == 0) return std::nullopt;
    const auto end = buf.begin() + static_cast<std::ptrdiff_t>(got);
    line += static_cast<uint64_t>(std::count(buf.begin(), end, '\n'));
    at += got;
  }
  return line;
}

constexpr std::string_view kOffsetHead = "The current offset in the file is ";
constexpr std::string_view kOffsetTail = " bytes.";

// A reader error that gives the byte offset of the failing field or line gets its line as well:
// "The current offset in the file is N bytes (line L).".
EngineError with_line(const RegularFile& file, EngineError error) {
  const std::string_view msg = error.message();
  const size_t head = msg.find(kOffsetHead);
  if (error.kind() != ErrorKind::ComputeError || head == std::string_view::npos) return error;
  const size_t digits = head + kOffsetHead.size();
  const size_t tail = msg.find(kOffsetTail, digits);
  if (tail == std::string_view::npos || tail == digits) return error;
  uint64_t offset = 0;
  for (size_t i = digits; i < tail; ++i) {
    if (msg[i] < '0' || msg[i] > '9' || offset > UINT64_MAX / 10) return error;
    offset = offset * 10 + static_cast<uint64_t>(msg[i] - '0');
  }
  const std::optional<uint64_t> line = line_at(file, offset);
  if (!line) return error;
  std::string text(msg.substr(0, tail));
  text += fmt::format(" bytes (line {}).", *line);
  text += msg.substr(tail + kOffsetTail.size());
  return EngineError::make(error.kind(), std::move(text));
}

// Whether `e` is about the input's bytes (what cannot be read or parsed), not about the query
// run over them: only those are told with the file, so that a query's own error (a comparison of
// a text column with a number, evaluated while the scan reads) reads the same whatever the plan.
bool is_input_error(const EngineError& e) {
  if (e.kind() == ErrorKind::IO || e.kind() == ErrorKind::NoData) return true;
  if (e.kind() != ErrorKind::ComputeError) return false;
  static constexpr std::string_view kReaderTexts[] = {
      "could not parse",  "invalid csv file",          "invalid utf-8",
      "incomplete utf-8", "error while parsing value", "string field of",
      "found more fields than defined"};
  return std::any_of(std::begin(kReaderTexts), std::end(kReaderTexts),
                     [&](std::string_view t) { return e.message().starts_with(t); });
}

// Adds the line to a malformed-quote refusal, after the offset its text gives.
std::optional<EngineError> with_quote_line(const RegularFile& file, const EngineError& e) {
  const std::string_view msg = e.message();
  const size_t at = msg.find(kCsvQuotedFieldStartsAt);
  if (e.kind() != ErrorKind::ComputeError || at == std::string_view::npos) return std::nullopt;
  const char* digits = msg.data() + at + kCsvQuotedFieldStartsAt.size();
  uint64_t offset = 0;
  const auto [end, ec] = std::from_chars(digits, msg.data() + msg.size(), offset);
  if (ec != std::errc()) return std::nullopt;
  const std::optional<uint64_t> line = line_at(file, offset);
  if (!line) return std::nullopt;
  const size_t cut = static_cast<size_t>(end - msg.data());
  return EngineError::compute("{} (line {}){}", msg.substr(0, cut), *line, msg.substr(cut));
}

bool is_utf8_error(const EngineError& e) {
  return e.kind() == ErrorKind::ComputeError && e.message().starts_with("invalid utf-8 sequence");
}

}  // namespace

EngineError csv_input_error(const ScanSourceRef& input, EngineError error) {
  const auto* entry = std::get_if<ScanSourceRef::PathEntry>(&input.v);
  if (entry == nullptr || is_interrupted_error(error)) return error;
  const std::string path(entry->path);
  // The path as messages show it: valid text whatever bytes the name holds.
  const std::string shown = utf8_escaped(path);
  const RegularFile file(path);
  if (file.ok()) {
    if (std::optional<std::string_view> what = foreign_format(file)) {
      return not_csv_text(path, *what);
    }
    if (std::optional<EngineError> quote = with_quote_line(file, error)) error = std::move(*quote);
    if (is_utf8_error(error)) {
      if (std::optional<Utf8Fault> fault = first_utf8_fault(file)) {
        return EngineError::compute(
            "'{}' is not UTF-8 text: invalid utf-8 sequence at byte {} (line {})", shown,
            fault->offset, fault->line);
      }
    }
    error = with_line(file, std::move(error));
  }
  if (!is_input_error(error) || error.display().find(shown) != std::string::npos) return error;
  // The file goes in front, where a long parse message cannot bury it.
  if (error.kind() == ErrorKind::IO || error.kind() == ErrorKind::Context) {
    return std::move(error).add_context(fmt::format("reading '{}'", shown));
  }
  return EngineError::make(error.kind(), fmt::format("reading '{}': {}", shown, error.message()));
}

Status check_csv_input(const ScanSourceRef& input, std::span<const uint8_t> head) {
  const auto* entry = std::get_if<ScanSourceRef::PathEntry>(&input.v);
  if (entry == nullptr) return ok();
  const std::string path(entry->path);
  // A regular file also shows its last bytes; a pipe or device is judged by the bytes held alone.
  const RegularFile file(path);
  const std::optional<std::string_view> what =
      file.ok() ? foreign_format(file)
                : foreign_format(head.first(std::min<size_t>(head.size(), 16)), std::nullopt);
  if (what) return not_csv_text(path, *what);
  return ok();
}

}  // namespace vexil::io
