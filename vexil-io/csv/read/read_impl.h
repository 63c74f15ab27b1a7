/// The CSV reader: setup of a prepared reader (option checks, schema, overrides, null markers,
/// column selection) and the chunked parallel read of its whole input.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-io/csv/read/buffer.h"
#include "vexil-io/predicates.h"
#include "vexil-io/csv/read/null_values.h"
#include "vexil-io/csv/read/options.h"
#include "vexil-io/utils/scan_windows.h"
#include "vexil-io/utils/shared_bytes.h"

namespace vexil {
class DataFrame;
class Series;
}  // namespace vexil

namespace vexil::io {

/// The configured reader that the setup makes and exactly one reader consumes.
struct PreparedCsvReader {
  /// The whole input; taken out by the consuming reader.
  std::optional<SharedBytes> input;
  CsvParseOptions parse_options;
  std::optional<CompiledNullValues> null_values;
  /// The parse schema: given or inferred, overrides applied, Time columns read as String.
  std::shared_ptr<const Schema> schema;
  std::optional<std::vector<uint64_t>> projection;
  std::vector<Field> fields_to_cast;
  std::optional<RowIndex> row_index;
  std::optional<uint64_t> n_rows;
  std::optional<uint64_t> n_threads;
  uint64_t skip_rows = 0;
  uint64_t skip_lines = 0;
  uint64_t skip_rows_after_header = 0;
  uint64_t chunk_size = uint64_t{1} << 18;
  std::shared_ptr<const PushedPredicate> predicate;
  bool ignore_errors = false;
  bool has_header = true;
  bool has_categorical = false;
};

/// Checks the options and prepares a reader over `input`: decimal comma, compressed input, schema
/// (given, or inferred from the first rows), `dtype_overwrite`, the parse form of the schema, null
/// markers compiled against it, and `columns` turned into a projection.
Result<PreparedCsvReader> csv_reader_setup(SharedBytes input, const CsvReadOptions& options,
                                           std::shared_ptr<const PushedPredicate> predicate = {});

/// Returns whether `schema` holds a Categorical column (whose codes the read takes from the string
/// cache, held for the read; Enum columns code by their declared categories). Every other column type is parsed into its own
/// buffer, Time columns included (their texts read by the time-of-day formats while parsing).
bool schema_has_categorical(const Schema& schema);

/// Returns where the data rows of the reader's input begin.
Result<size_t> prepared_data_start(const PreparedCsvReader& reader, std::span<const uint8_t> input);

/// Returns true when every chunk must be checked as UTF-8 before parsing: strict encoding and a
/// String column anywhere in the parse schema.
bool csv_needs_chunk_utf8_check(const CsvParseOptions& parse, const Schema& schema);

/// Returns true when `bytes` is well-formed UTF-8; ASCII runs are skipped 64 bytes at a time.
bool csv_chunk_is_valid_utf8(std::span<const uint8_t> bytes);

/// The parsed columns of one chunk of whole lines, before they become a frame.
struct CsvChunkTable {
  std::vector<CsvColumnData> columns;
  size_t height = 0;
};

/// Parses the lines of bytes[start, stop) into one buffer per projected column (room for
/// `capacity` + 1 rows) and freezes them. `offset_base` + position is the file offset in messages.
Result<CsvChunkTable> parse_chunk_to_table(std::span<const uint8_t> bytes, const CsvParseOptions& parse,
                                           const Schema& schema, bool ignore_errors,
                                           std::span<const uint64_t> projection, size_t start,
                                           size_t capacity, const CompiledNullValues* null_values,
                                           size_t stop, uint64_t offset_base);

/// A chunk parsed up to a soft end: its table and the position just past its last line.
struct CsvChunkParse {
  CsvChunkTable table;
  size_t end = 0;
};

/// Parses the lines of `bytes` from `start` on through the first line that ends at or past
/// `soft_stop` (or through the data end, or through line `max_rows`), with room for `capacity` + 1
/// rows at first; buffers grow past it. The line ends are found by the parse itself, so the range
/// is read once. Unless `input_ends`, more input follows `bytes` and a last line without its line
/// end is left unparsed.
Result<CsvChunkParse> parse_chunk_until(std::span<const uint8_t> bytes, const CsvParseOptions& parse,
                                        const Schema& schema, bool ignore_errors,
                                        std::span<const uint64_t> projection, size_t start,
                                        size_t soft_stop, size_t capacity,
                                        const CompiledNullValues* null_values,
                                        uint64_t offset_base, uint64_t max_rows = UINT64_MAX,
                                        bool input_ends = true);

/// The whole read before it becomes a frame: the chunk tables in input order (row-index column
/// first when requested, numbered by file position; cut to `n_rows`), the fields of the parsed
/// columns (for an empty result), and what the frame step still applies.
struct CsvReadChunks {
  std::vector<CsvChunkTable> chunks;
  std::vector<Field> fields;
  std::optional<RowIndex> row_index;
  std::vector<Field> fields_to_cast;
  std::shared_ptr<const PushedPredicate> predicate;
  bool ignore_errors = false;
  size_t height = 0;
};

/// Reads the data part of the reader's input in chunks of whole lines parsed in parallel (on the
/// WorkerPool, or on a private pool of `n_threads` when that count differs). A row limit whose rows
/// span a few MiB at most is parsed on the calling thread instead, and nothing past its rows is
/// parsed. The reader's input is consumed. The first error in input order is returned after every
/// job has finished.
Result<CsvReadChunks> read_csv_parallel_chunks(PreparedCsvReader reader);

/// The smallest chunk of `columns` parsed columns that pays for being parsed on another thread:
/// chunks cut for parallel parsing are at least this long, so an input too small to gain from
/// every thread is cut into fewer chunks.
uint64_t min_parallel_chunk_bytes(size_t columns);

/// Reads input bytes at an offset into `dst`; returns how many, short only at the input's end
/// (0 there).
using CsvReadAt = std::function<Result<size_t>(uint64_t offset, std::span<uint8_t> dst)>;

/// Reads the rest of `input` (which stands at the data start) without holding it whole: window by
/// window of at least `window_bytes`, each parsed as `read_csv_parallel_chunks` parses a whole
/// input except a last line it cuts, which stays held for the next window. A window that holds no
/// whole line doubles. The input's stated size sizes the chunks. Gives the chunks of a whole read;
/// the reader (whose own input is released unread) takes no row limit.
Result<CsvReadChunks> read_csv_windowed_chunks(PreparedCsvReader reader, ScanWindows& input,
                                               size_t window_bytes);

/// Reads the data part of an input too large to hold whole on several threads, in two positioned
/// passes with `read_at` (called from many threads at once): the quote parity of each block of the
/// data fixes the chunk cuts a whole read finds, then each chunk is read and parsed on its own, so
/// only the chunks being parsed are held. The reader's input (the input's first bytes, through the
/// data start `data_start`) sizes the chunks. Gives the chunks of a whole read; nullopt when this
/// read cannot stand in for one: parity may disagree with the field rule (a quote inside an
/// unquoted field), the options need a walk over the bytes (no quoting, comment lines, a quote byte
/// that ends fields), or the file changed between the passes. The reader takes no row limit.
Result<std::optional<CsvReadChunks>> read_csv_positioned_chunks(PreparedCsvReader reader,
                                                                size_t data_start,
                                                                uint64_t input_len,
                                                                const CsvReadAt& read_at);

/// Adds a UInt32 row-number column named `name` as the first column of every chunk, numbered from
/// `offset` on in chunk order; OutOfBounds when the numbers pass the UInt32 range.
Status add_row_index_columns(std::vector<CsvChunkTable>& chunks, const NameStr& name,
                             uint64_t offset);

/// Cuts the chunks to their first `n_rows` rows in total (chunks after the cut become empty).
void cut_chunks_to_rows(std::vector<CsvChunkTable>& chunks, uint64_t n_rows);

/// Reads the whole input into one DataFrame: chunk tables joined in input order, with the casts of
/// `fields_to_cast` and the row predicate applied.
Result<DataFrame> read_csv_parallel(PreparedCsvReader reader);

}  // namespace vexil::io
