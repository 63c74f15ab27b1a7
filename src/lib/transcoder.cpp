/// Single-byte to UTF-8 transcoding: a per-byte table and a bounded-memory file loop.
#include "src/lib/transcoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "src/lib/failure_messages.h"
#include "vexil-error/macros.h"
#include "vexil-utils/file.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/replacing_file.h"

namespace rdovani {

namespace {

constexpr size_t kBufferSize = 1 << 20;
// Bytes converted through the table after each run of plain bytes.
constexpr size_t kTableBlock = 16;

// The characters Windows-1252 puts at 0x80..0x9F; the five unassigned bytes map to the C1
// control of the same number.
constexpr std::array<uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

/// The UTF-8 bytes of one input byte; `len` 0 drops the byte. Stored whole (four bytes, one
/// store), the entry puts its bytes first; the byte after them is overwritten by what follows.
struct Utf8Seq {
  uint8_t bytes[3];
  uint8_t len;
};
static_assert(sizeof(Utf8Seq) == 4);

using ByteTable = std::array<Utf8Seq, 256>;

constexpr Utf8Seq encode(uint32_t cp) {
  if (cp < 0x80) return {{static_cast<uint8_t>(cp), 0, 0}, 1};
  if (cp < 0x800) {
    return {{static_cast<uint8_t>(0xC0 | (cp >> 6)), static_cast<uint8_t>(0x80 | (cp & 0x3F)), 0},
            2};
  }
  return {{static_cast<uint8_t>(0xE0 | (cp >> 12)), static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<uint8_t>(0x80 | (cp & 0x3F))},
          3};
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
  t[0] = Utf8Seq{{0, 0, 0}, 0};
  return t;
}

constexpr ByteTable kLatin1Table = make_table(SingleByteEncoding::Latin1);
constexpr ByteTable kWindows1252Table = make_table(SingleByteEncoding::Windows1252);

// Bytes 0x01..0x7F are their own UTF-8; NUL (dropped) and bytes from 0x80 take the table.
bool is_plain(uint8_t b) { return static_cast<uint8_t>(b - 1) < 0x7F; }

// Copies the leading run of plain bytes of `in[0, n)` to `out` and returns its length. Whole
// vectors are stored before their bytes are known to be plain, so up to 15 bytes past the run may
// be written too, never past `out + n`: the caller's next output overwrites them.
size_t copy_plain_run(const uint8_t* in, size_t n, uint8_t* out) {
  size_t k = 0;
#if defined(__SSE2__)
  // As signed bytes, exactly the plain ones are greater than zero.
  const __m128i zero = _mm_setzero_si128();
  for (; k + 64 <= n; k += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 48));
    const __m128i plain =
        _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi8(a, zero), _mm_cmpgt_epi8(b, zero)),
                      _mm_and_si128(_mm_cmpgt_epi8(c, zero), _mm_cmpgt_epi8(d, zero)));
    if (_mm_movemask_epi8(plain) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 48), d);
  }
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
    const unsigned stop =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, zero))) & 0xFFFF;
    if (stop != 0) return k + static_cast<size_t>(std::countr_zero(stop));
  }
#else
  constexpr uint64_t kLow = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, in + k, 8);
    if (((w | ((w - kLow) & ~w)) & kHigh) != 0) break;
    std::memcpy(out + k, &w, 8);
  }
#endif
  while (k < n && is_plain(in[k])) {
    out[k] = in[k];
    ++k;
  }
  return k;
}

// The system's text of a failed file operation, without the error number the engine adds.
std::string reason_of(const vexil::EngineError& error) {
  const vexil::IoError* io = error.io_error();
  if (io == nullptr) return std::string(error.message());
  // A stop the user asked for carries its own text; the system's EINTR text would hide it.
  if (vexil::is_interrupted_error(error)) return io->text;
  return std::strerror(io->code);
}

/// Collects small writes into one 1 MiB buffer; writes of a whole buffer or more go straight out.
class BufferedWriter {
 public:
  explicit BufferedWriter(vexil::File& file) : file_(file), buf_(new uint8_t[kBufferSize]) {}

  vexil::Status write(const uint8_t* data, size_t len) {
    if (used_ + len > kBufferSize) VEXIL_TRY(flush());
    if (len >= kBufferSize) return file_.write_all({data, len});
    std::memcpy(buf_.get() + used_, data, len);
    used_ += len;
    return vexil::ok();
  }

  vexil::Status flush() {
    const size_t n = used_;
    used_ = 0;
    return file_.write_all({buf_.get(), n});
  }

 private:
  vexil::File& file_;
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
    const size_t run = copy_plain_run(in + i, n - i, out);
    out += run;
    i += run;
    // A run ends at a byte the table must take; the next few bytes go through the table whatever
    // they are (it maps plain bytes to themselves), so text dense in such bytes does not switch
    // between the two loops at every byte.
    const size_t block_end = std::min(n, i + kTableBlock);
    for (; i < block_end; ++i) {
      const Utf8Seq& s = table[in[i]];
      // Storing the whole entry keeps the loop branch-free; the capacity rule leaves room for it.
      std::memcpy(out, &s, sizeof s);
      out += s.len;
    }
  }
  return static_cast<size_t>(out - start);
}

namespace {

// Where the converted text goes: a regular file is written into a temporary file beside it that
// replaces it only once complete (an interrupted or failed run leaves the old file whole and no
// new one); a device or pipe is written in place, as it holds nothing to keep.
struct Output {
  std::optional<vexil::ReplacingFile> replacing;
  vexil::File file;
};

std::expected<Output, std::string> open_output(const std::string& out, const vexil::FileStat& in_stat) {
  vexil::Result<std::optional<vexil::FileStat>> out_stat = vexil::stat_path(out);
  if (!out_stat) return std::unexpected(failure::cannot_create(out, reason_of(out_stat.error())));
  if (*out_stat && (*out_stat)->same_file(in_stat)) {
    return std::unexpected(failure::cannot_create(out, "output is the same file as the input"));
  }
  Output o;
  if (*out_stat && !(*out_stat)->is_regular) {
    vexil::Result<vexil::File> direct = vexil::open_file_for_writing(out);
    if (!direct) return std::unexpected(failure::cannot_create(out, reason_of(direct.error())));
    o.file = std::move(*direct);
    return o;
  }
  vexil::Result<vexil::ReplacingFile> replacing = vexil::ReplacingFile::open(out);
  if (!replacing) return std::unexpected(failure::cannot_create(out, reason_of(replacing.error())));
  o.file = replacing->take_file();
  o.replacing.emplace(std::move(*replacing));
  return o;
}

}  // namespace

std::expected<void, std::string> transcode_file(const std::string& path, const std::string& out,
                                                SingleByteEncoding encoding) {
  // 1. Open the input first: a missing input must not create or touch the output.
  vexil::Result<vexil::File> input = vexil::open_file(path);
  if (!input) return std::unexpected(failure::cannot_open(path, reason_of(input.error())));
  vexil::Result<vexil::FileStat> in_stat = input->stat();
  if (!in_stat) return std::unexpected(failure::cannot_open(path, reason_of(in_stat.error())));

  // 2. Open the output, refusing the input file itself.
  std::expected<Output, std::string> output = open_output(out, *in_stat);
  if (!output) return std::unexpected(std::move(output).error());

  // 3. Read 1 MiB chunks, convert each whole, write it.
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[kBufferSize]());
  const size_t out_capacity =
      encoding == SingleByteEncoding::Latin1 ? 2 * kBufferSize + 2 : 3 * kBufferSize + 1;
  // Left uninitialised: only the pages a chunk's text reaches are ever touched.
  std::unique_ptr<uint8_t[]> converted(new uint8_t[out_capacity]);
  BufferedWriter writer(output->file);
  for (;;) {
    // Large regular files are stopped between buffers too, not only inputs that wait.
    if (vexil::interrupt_requested()) {
      return std::unexpected(
          failure::read_error(path, vexil::interrupted_error().io_error()->text));
    }
    vexil::Result<size_t> n = input->read({chunk.get(), kBufferSize});
    if (!n) return std::unexpected(failure::read_error(path, reason_of(n.error())));
    if (*n == 0) break;
    const size_t len = transcode_chunk(chunk.get(), *n, converted.get(), encoding);
    if (vexil::Status st = writer.write(converted.get(), len); !st) {
      return std::unexpected(failure::write_error(out, reason_of(st.error())));
    }
  }

  // 4. Flush and close the output (a failed close can be the first sign of a lost write), then
  // move it over the destination.
  if (vexil::Status st = writer.flush(); !st) {
    return std::unexpected(failure::write_error(out, reason_of(st.error())));
  }
  if (vexil::Status st = output->file.close_checked(); !st) {
    return std::unexpected(failure::write_error(out, reason_of(st.error())));
  }
  if (output->replacing) {
    if (vexil::Status st = output->replacing->commit(); !st) {
      return std::unexpected(failure::write_error(out, reason_of(st.error())));
    }
  }
  return {};
}

}  // namespace rdovani
