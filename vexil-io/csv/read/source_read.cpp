/// CSV inference and reads over scan sources, reading no more of a file than they need.
#include "vexil-io/csv/read/source_read.h"

#include <algorithm>
#include <vector>

#include "vexil-error/macros.h"
#include "vexil-io/csv/read/byte_search.h"
#include "vexil-io/csv/read/chunks.h"
#include "vexil-io/csv/read/data_start.h"
#include "vexil-io/csv/read/read_frame.h"
#include "vexil-io/utils/compression.h"
#include "vexil-io/utils/scan_windows.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::io {

namespace {

// The first prefix read for a source, and its growth per step of inference.
constexpr size_t kFirstPrefixBytes = size_t{256} << 10;
constexpr size_t kPrefixGrowth = 8;

// Inference over all bytes of a source, decompressed when they are compressed.
Result<CsvScanSchema> infer_whole(std::span<const uint8_t> raw, const CsvReadOptions& options) {
  std::vector<uint8_t> scratch;
  VEXIL_ASSIGN_OR_RETURN(std::span<const uint8_t> data, maybe_decompress_bytes(raw, scratch));
  if (data.size() < 2 && options.raise_if_empty) return EngineError::no_data("empty CSV");
  return infer_schema_for_scan(data, options);
}

size_t saturating_mul(size_t a, size_t b) { return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b; }

// The next prefix of a limited read that found `rows` of `n_rows` rows in its first `lines_end`
// bytes: what the rows seen say the limit needs, with a quarter more against longer rows further
// on, and at least twice the prefix (a file's stated size caps it). A few rows say little of the
// rest, so their estimate may at most multiply the prefix by eight; a parse starts over on each
// prefix, so an estimate that falls short costs a whole further parse.
size_t next_prefix_size(size_t want, size_t lines_end, uint64_t rows, uint64_t n_rows,
                        bool sized) {
  constexpr uint64_t kTrustedRows = 1000;
  const size_t lo = saturating_mul(want, 2);
  // An input without a stated size grows by steps alone: its end is found only by reading.
  const size_t hi =
      rows >= kTrustedRows && sized ? SIZE_MAX : saturating_mul(want, kPrefixGrowth);
  if (rows == 0) return hi;
  const double per_row = static_cast<double>(lines_end) / static_cast<double>(rows);
  const double need = per_row * static_cast<double>(n_rows) * 1.25 + 65536.0;
  if (need <= static_cast<double>(lo)) return lo;
  if (need >= static_cast<double>(hi)) return hi;
  return static_cast<size_t>(need);
}

// The bytes held at the start of a windowed read, to find the data start in.
constexpr size_t kWindowedHeadBytes = size_t{64} << 10;

// The window of a one-thread read: the file is read into it some MiB at a time, so its pages are
// the same ones (never cleared again by the system) for the whole read; it holds a few of the
// one-thread parse's chunks.
constexpr size_t kWindowBytes = size_t{24} << 20;

// Reads a large file without holding it whole: through a reused window on one thread (which takes
// the source over), in two positioned passes on several. nullopt when the read must take the whole input instead (small or
// compressed input, a head that does not settle where the data starts, or a positioned read that
// cannot stand in for a whole one).
Result<std::optional<DataFrame>> read_streamed(ScanSource& source, const CsvReadOptions& options,
                                               const std::shared_ptr<const PushedPredicate>& predicate,
                                               uint64_t threads) {
  const std::optional<uint64_t> size = source.stated_size();
  if (!size || *size < 2 * static_cast<uint64_t>(kWindowBytes)) return std::nullopt;
  // At least one byte more than held: the read also reopens a source that planning left parked.
  VEXIL_TRY(source.read_to(std::max(kWindowedHeadBytes, source.bytes().size() + 1)));
  if (source.complete() || detect_compression(source.bytes())) return std::nullopt;
  // The data start found in the head is the whole input's when the walk ended at a line start with
  // a line end after it: every line it passed ended inside the head. A head that ends with a line
  // end is cut before it, since a walk treats a line end as the last byte specially.
  const uint8_t eol = options.parse_options->eol_char;
  std::span<const uint8_t> head = source.bytes();
  while (!head.empty() && head.back() == eol) head = head.first(head.size() - 1);
  VEXIL_ASSIGN_OR_RETURN(PreparedCsvReader reader,
                         csv_reader_setup(SharedBytes::borrowed(head), options, predicate));
  const Result<size_t> start = prepared_data_start(reader, head);
  if (!start || *start >= head.size() ||
      detail::find_byte(head.data() + *start, head.data() + head.size(), eol) ==
          head.data() + head.size()) {
    return std::nullopt;
  }
  std::optional<CsvReadChunks> chunks;
  if (threads == 1) {
    // The reader's input views the source's bytes, which the window takes over.
    reader.input.reset();
    VEXIL_ASSIGN_OR_RETURN(ScanWindows windows, ScanWindows::from_source(std::move(source)));
    windows.consume(*start);
    VEXIL_ASSIGN_OR_RETURN(chunks, read_csv_windowed_chunks(std::move(reader), windows,
                                                            kWindowBytes));
  } else {
    const ScanSource& from = source;
    const CsvReadAt read_at = [&from](uint64_t offset, std::span<uint8_t> dst) {
      return from.read_at(offset, dst);
    };
    VEXIL_ASSIGN_OR_RETURN(chunks,
                           read_csv_positioned_chunks(std::move(reader), *start, *size, read_at));
    if (!chunks) return std::nullopt;
  }
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, csv_chunks_to_frame(std::move(*chunks)));
  return std::optional<DataFrame>(std::move(frame));
}

Result<DataFrame> read_whole(ScanSource source, const CsvReadOptions& options,
                             std::shared_ptr<const PushedPredicate> predicate) {
  // A large file is read without holding it whole; the whole bytes are held only when the read
  // must see them all (no schema yet, compressed, or a stray quote that only a walk reads right).
  if (options.schema && !options.n_rows && !source.is_buffer()) {
    const uint64_t threads = options.n_threads.value_or(worker_pool().thread_count());
    VEXIL_ASSIGN_OR_RETURN(std::optional<DataFrame> frame,
                           read_streamed(source, options, predicate, threads));
    if (frame) return std::move(*frame);
  }
  VEXIL_ASSIGN_OR_RETURN(SharedBytes raw, std::move(source).read_all());
  VEXIL_ASSIGN_OR_RETURN(SharedBytes input, csv_bytes_to_parse(std::move(raw)));
  VEXIL_ASSIGN_OR_RETURN(PreparedCsvReader reader,
                         csv_reader_setup(std::move(input), options, std::move(predicate)));
  return read_csv_parallel(std::move(reader));
}

}  // namespace

bool csv_prefix_inference_settled(std::span<const uint8_t> prefix, const CsvScanSchema& inferred,
                                  const CsvReadOptions& options) {
  if (!options.infer_schema_length || inferred.rows_examined != *options.infer_schema_length) {
    return false;
  }
  // With `skip_lines` inference counts its bytes after the skipped lines: add them back.
  size_t examined_from = 0;
  if (options.skip_lines > 0) {
    const uint8_t eol = options.parse_options->eol_char;
    examined_from = prefix.size() - skip_lines_plain(prefix, eol, options.skip_lines).size();
  }
  return examined_from + inferred.bytes_examined < prefix.size();
}

Result<CsvScanSchema> infer_csv_source_schema(ScanSource& source, const CsvReadOptions& options) {
  VEXIL_TRY(source.bound_lines(options.parse_options->eol_char));
  const std::optional<uint64_t> size = source.stated_size();
  // A bounded row budget is what lets a prefix stand for the whole input. A pipe or device is
  // inferred from prefixes too: read whole, all its bytes would be held until the scan that
  // follows has parsed them, however little of them inference needs.
  if (!source.is_buffer() && options.infer_schema_length && *options.infer_schema_length > 0) {
    for (size_t want = kFirstPrefixBytes; !size || want < *size; want = saturating_mul(want, kPrefixGrowth)) {
      VEXIL_TRY(source.read_to(want));
      // Compressed bytes can only be inferred whole, after decompression.
      if (source.complete() || detect_compression(source.bytes())) break;
      // Errors of a prefix may be cleared by a longer one; the whole input reports its own.
      Result<CsvScanSchema> r = infer_schema_for_scan(source.bytes(), options);
      if (r && csv_prefix_inference_settled(source.bytes(), *r, options)) {
        // An input without a stated size is known only as far as it was read.
        r->input_len = size ? *size : source.bytes().size();
        return r;
      }
      if (want == SIZE_MAX) break;
    }
  }
  VEXIL_TRY(source.read_to_end());
  return infer_whole(source.bytes(), options);
}

Result<DataFrame> read_csv_source(ScanSource source, const CsvReadOptions& options,
                                  std::shared_ptr<const PushedPredicate> predicate) {
  VEXIL_TRY(source.bound_lines(options.parse_options->eol_char));
  // Without a schema the read infers one, which a prefix cannot stand in for; buffers are held
  // whole already.
  if (!options.n_rows || !options.schema || source.is_buffer()) {
    return read_whole(std::move(source), options, std::move(predicate));
  }
  // A prefix read in steps: its whole lines parse exactly as in the whole file, so once they hold
  // the limit's rows the result is the whole file's. Until then the prefix grows to what the rows
  // seen so far say the limit needs.
  const uint64_t n_rows = *options.n_rows;
  const CsvParseOptions& parse = *options.parse_options;
  size_t want = std::max(source.bytes().size(), kFirstPrefixBytes);
  while (true) {
    if (const std::optional<uint64_t> size = source.stated_size(); size && want > *size) {
      want = static_cast<size_t>(*size) + 1;
    }
    VEXIL_TRY(source.read_to(want));
    const std::span<const uint8_t> held = source.bytes();
    if (source.complete() || detect_compression(held)) {
      return read_whole(std::move(source), options, std::move(predicate));
    }
    const size_t lines_end = csv_complete_lines_end(held, parse.separator, parse.quote_char, parse.eol_char,
                                                    parse.comment());
    VEXIL_TRY(check_interrupt());
    uint64_t rows = 0;
    if (lines_end > 0) {
      VEXIL_ASSIGN_OR_RETURN(PreparedCsvReader reader,
                             csv_reader_setup(SharedBytes::borrowed(held.first(lines_end)), options,
                                              predicate));
      Result<CsvReadChunks> chunks = read_csv_parallel_chunks(std::move(reader));
      // Lines to skip past the prefix's end only say that the prefix is too short.
      if (!chunks && chunks.error().kind() != ErrorKind::NoData) return std::move(chunks).error();
      if (chunks && chunks->height >= n_rows) return csv_chunks_to_frame(std::move(*chunks));
      if (chunks) rows = chunks->height;
    }
    want = next_prefix_size(want, lines_end, rows, n_rows, source.stated_size().has_value());
  }
}

Result<SharedBytes> csv_bytes_to_parse(SharedBytes raw) {
  std::vector<uint8_t> scratch;
  VEXIL_ASSIGN_OR_RETURN(std::span<const uint8_t> data, maybe_decompress_bytes(raw.bytes, scratch));
  // Untouched scratch means `data` views the input; else it views the scratch, whose buffer the
  // moves into the result keep in place.
  if (scratch.empty()) {
    raw.bytes = data;
    return raw;
  }
  SharedBytes out = SharedBytes::from_vector(std::move(scratch));
  out.bytes = data;
  return out;
}

}  // namespace vexil::io
