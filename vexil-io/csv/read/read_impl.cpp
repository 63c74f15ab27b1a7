/// CSV reader setup and the chunked parallel read.
#include "vexil-io/csv/read/read_impl.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-error/utf8.h"
#include "vexil-io/csv/read/byte_search.h"
#include "vexil-io/csv/read/chunks.h"
#include "vexil-io/csv/read/column_pass.h"
#include "vexil-io/csv/read/data_start.h"
#include "vexil-io/csv/read/infer.h"
#include "vexil-io/csv/read/parser.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::io {

// ---- Setup -----------------------------------------------------------------------------------------

bool schema_has_categorical(const Schema& schema) {
  bool has_categorical = false;
  for (const auto& [name, dtype] : schema) has_categorical |= contains_categoricals(dtype) && !dtype.is(DTag::Enum);
  return has_categorical;
}

Result<PreparedCsvReader> csv_reader_setup(SharedBytes input, const CsvReadOptions& options,
                                           std::shared_ptr<const PushedPredicate> predicate) {
  const CsvParseOptions& parse = *options.parse_options;
  // 1-2. Options judged before any byte is parsed (decimal comma, compressed input, threads).
  VEXIL_TRY(check_csv_read_options(parse, options.n_threads, input.bytes));

  // 3. The schema: given, or inferred from the first rows (which may lower the thread count).
  std::optional<uint64_t> n_threads = options.n_threads;
  std::shared_ptr<const Schema> schema = options.schema;
  if (!schema) {
    VEXIL_ASSIGN_OR_RETURN(
        CsvInferredSchema inferred,
        infer_csv_file_schema(input.bytes, parse, csv_infer_options(options), n_threads));
    schema = std::make_shared<const Schema>(std::move(inferred.schema));
  }

  // 4. Per-position type overrides.
  if (options.dtype_overwrite) {
    const auto& types = *options.dtype_overwrite;
    VEXIL_TRY(check_dtype_overwrite_len(types.size(), schema->len()));
    if (!types.empty()) {
      Schema copy = *schema;
      for (size_t i = 0; i < types.size(); ++i) copy.set_at_index(i, types[i]);
      schema = std::make_shared<const Schema>(std::move(copy));
    }
  }

  // 5. The parse form of the schema.
  std::vector<Field> fields_to_cast = options.fields_to_cast;
  const bool has_categorical = schema_has_categorical(*schema);

  // 6. Null markers bound to the schema.
  std::optional<CompiledNullValues> null_values;
  const std::vector<std::string_view> names = schema->names();
  if (parse.null_values) {
    VEXIL_ASSIGN_OR_RETURN(CompiledNullValues c, CompiledNullValues::compile(*parse.null_values, names));
    null_values.emplace(std::move(c));
  }

  // 7. Column selection by name replaces the projection.
  std::optional<std::vector<uint64_t>> projection;
  if (options.projection) projection = *options.projection;
  if (options.columns) {
    std::vector<uint64_t> p;
    p.reserve(options.columns->size());
    for (const auto& name : *options.columns) {
      VEXIL_ASSIGN_OR_RETURN(size_t i, schema->try_index_of(name));
      p.push_back(i);
    }
    projection = std::move(p);
  }

  // A row-number column must not share its name with a parsed column: the frame would hold two
  // columns of one name.
  if (options.row_index) {
    const std::string& rn = options.row_index->name;
    bool clash = false;
    if (projection) {
      for (uint64_t i : *projection) clash |= i < names.size() && names[i] == rn;
    } else {
      clash = schema->contains(rn);
    }
    if (clash) {
      return EngineError::duplicate("column with name {} is already present in the DataFrame",
                                    debug_str(rn));
    }
  }

  PreparedCsvReader r;
  r.input = std::move(input);
  r.parse_options = parse;
  r.parse_options.null_values.reset();
  r.null_values = std::move(null_values);
  r.schema = std::move(schema);
  r.projection = std::move(projection);
  r.fields_to_cast = std::move(fields_to_cast);
  r.row_index = options.row_index;
  r.n_rows = options.n_rows;
  r.n_threads = n_threads;
  r.skip_rows = options.skip_rows;
  r.skip_lines = options.skip_lines;
  r.skip_rows_after_header = options.skip_rows_after_header;
  r.chunk_size = options.chunk_size;
  r.predicate = std::move(predicate);
  r.ignore_errors = options.ignore_errors;
  r.has_header = options.has_header;
  r.has_categorical = has_categorical;
  return r;
}

Result<size_t> prepared_data_start(const PreparedCsvReader& reader, std::span<const uint8_t> input) {
  CsvDataStartOptions o;
  o.separator = reader.parse_options.separator;
  o.quote_char = reader.parse_options.quote_char;
  o.eol_char = reader.parse_options.eol_char;
  o.schema_len = reader.schema->len();
  o.skip_lines = reader.skip_lines;
  o.skip_rows = reader.skip_rows;
  o.skip_rows_after_header = reader.skip_rows_after_header;
  o.comment_prefix = reader.parse_options.comment_prefix ? &*reader.parse_options.comment_prefix
                                                         : nullptr;
  o.has_header = reader.has_header;
  return find_data_start(input, o);
}

bool csv_needs_chunk_utf8_check(const CsvParseOptions& parse, const Schema& schema) {
  if (parse.encoding != CsvTextEncoding::Utf8) return false;
  for (const auto& [name, dtype] : schema) {
    if (dtype.is(DTag::String)) return true;
    if (dtype.is(DTag::Unknown) && dtype.unknown_kind().tag == UnknownTag::Str) return true;
  }
  return false;
}

// ---- Chunk parsing ---------------------------------------------------------------------------------

bool csv_chunk_is_valid_utf8(std::span<const uint8_t> bytes) {
  const uint8_t* const p = bytes.data();
  const size_t n = bytes.size();
  size_t i = 0;
  // A block with a high byte is validated up to the next ASCII byte: an ASCII byte is always a
  // character boundary of valid text, and a sequence cut there is invalid in the whole text too.
  while (n - i >= 64) {
    if (!detail::any_high_bit64(p + i)) {
      i += 64;
      continue;
    }
    size_t j = i + 64;
    while (j < n && p[j] >= 0x80) ++j;
    if (!is_valid_utf8(p + i, j - i)) return false;
    i = j;
  }
  return is_valid_utf8(p + i, n - i);
}


namespace {

// Parses `range` into fresh buffers with room for `capacity` + 1 rows: by columns where the
// options allow it, by lines otherwise, and by lines again from fresh buffers when a field failed in
// a column pass (so the error is the first one in line order). Returns the position reached.
Result<size_t> parse_range(std::vector<CsvFieldBuffer>& buffers, const CsvLineRange& range,
                           const CsvParseOptions& parse, const Schema& schema, bool ignore_errors,
                           std::span<const uint64_t> projection, size_t capacity,
                           const CompiledNullValues* null_values) {
  auto fresh = [&]() -> Status {
    VEXIL_ASSIGN_OR_RETURN(buffers, init_csv_field_buffers(projection, capacity + 1, schema,
                                                           parse.quote_char, parse.encoding,
                                                           parse.decimal_comma));
    return ok();
  };
  VEXIL_TRY(fresh());
  if (csv_column_pass_applies(parse)) {
    VEXIL_ASSIGN_OR_RETURN(std::optional<size_t> end,
                           parse_range_by_columns(buffers, range, parse, ignore_errors, projection,
                                                  null_values));
    if (end) return *end;
    VEXIL_TRY(fresh());
  }
  return parse_range_by_lines(buffers, range, parse, ignore_errors, projection, null_values);
}

CsvChunkTable freeze_buffers(std::vector<CsvFieldBuffer>& buffers) {
  CsvChunkTable table;
  table.height = buffers.empty() ? 0 : buffers[0].len();
  table.columns.reserve(buffers.size());
  for (auto& b : buffers) table.columns.push_back(std::move(b).finish());
  return table;
}

}  // namespace

Result<CsvChunkTable> parse_chunk_to_table(std::span<const uint8_t> bytes, const CsvParseOptions& parse,
                                           const Schema& schema, bool ignore_errors,
                                           std::span<const uint64_t> projection, size_t start,
                                           size_t capacity, const CompiledNullValues* null_values,
                                           size_t stop, uint64_t offset_base) {
  const std::vector<std::string_view> names = schema.names();
  const CsvLineRange range{bytes, start, stop, SIZE_MAX, UINT64_MAX, offset_base, names};
  std::vector<CsvFieldBuffer> buffers;
  VEXIL_TRY(parse_range(buffers, range, parse, schema, ignore_errors, projection, capacity,
                        null_values));
  return freeze_buffers(buffers);
}

Result<CsvChunkParse> parse_chunk_until(std::span<const uint8_t> bytes, const CsvParseOptions& parse,
                                        const Schema& schema, bool ignore_errors,
                                        std::span<const uint64_t> projection, size_t start,
                                        size_t soft_stop, size_t capacity,
                                        const CompiledNullValues* null_values,
                                        uint64_t offset_base, uint64_t max_rows, bool input_ends) {
  const std::vector<std::string_view> names = schema.names();
  const CsvLineRange range{bytes,       start, bytes.size(), soft_stop, max_rows,
                           offset_base, names, input_ends};
  std::vector<CsvFieldBuffer> buffers;
  VEXIL_ASSIGN_OR_RETURN(size_t end, parse_range(buffers, range, parse, schema, ignore_errors,
                                                 projection, capacity, null_values));
  return CsvChunkParse{freeze_buffers(buffers), end};
}

// ---- Row numbers and the row limit -----------------------------------------------------------------

Status add_row_index_columns(std::vector<CsvChunkTable>& chunks, const NameStr& name,
                             uint64_t offset) {
  uint64_t next = offset;
  for (auto& c : chunks) {
    if (next + c.height > uint64_t{UINT32_MAX} + 1) {
      return EngineError::out_of_bounds("row index {} does not fit the UInt32 row-number column",
                                        next + c.height - 1);
    }
    arrow::Vec<uint32_t> values = arrow::Vec<uint32_t>::with_capacity(c.height);
    for (size_t i = 0; i < c.height; ++i) values.push_back_unchecked(static_cast<uint32_t>(next + i));
    next += c.height;
    arrow::ArrayRef a = std::make_unique<arrow::PrimitiveArray<uint32_t>>(
        arrow::PrimitiveArray<uint32_t>::new_unchecked(arrow::ArrowDataType::uint32(),
                                                       arrow::Buffer<uint32_t>(std::move(values)),
                                                       std::nullopt));
    c.columns.insert(c.columns.begin(), CsvColumnData{name, DataType::uint32(), std::move(a)});
  }
  return ok();
}

void cut_chunks_to_rows(std::vector<CsvChunkTable>& chunks, uint64_t n_rows) {
  uint64_t remaining = n_rows;
  for (auto& c : chunks) {
    if (c.height > remaining) {
      for (auto& col : c.columns) col.array->slice_no_check(0, static_cast<size_t>(remaining));
      c.height = static_cast<size_t>(remaining);
    }
    remaining -= c.height;
  }
}

// ---- Parallel read ---------------------------------------------------------------------------------

namespace {

struct ChunkResult {
  size_t start;
  Result<CsvChunkTable> table;
};

// Returns a position at or before `pos` (and after `lo`) where no UTF-8 sequence of valid text is
// cut, so both sides can be validated on their own.
size_t utf8_cut(std::span<const uint8_t> data, size_t lo, size_t pos) {
  while (pos > lo && pos < data.size() && (data[pos] & 0xC0) == 0x80) --pos;
  return pos;
}

// One thread: the parse itself finds each chunk's last line (a window of `chunk_bytes`, extended to
// the next line end), so the input is walked once; the buffers are sized from the rows per byte
// seen so far (a sample of the first lines at the start) and grow when a chunk holds more. The
// row limit stops the scan after the chunk that reaches it. Unless `input_ends`, the data is the
// start of more input and a last line without its line end is left for later. Returns the
// position reached.
size_t run_single_thread(const PreparedCsvReader& r, const SharedBytes& input,
                         std::span<const uint8_t> data, uint64_t data_offset,
                         std::span<const uint64_t> projection, bool check_utf8,
                         uint64_t chunk_bytes, uint64_t min_chunk_bytes, bool input_ends,
                         std::vector<ChunkResult>& results) {
  const CompiledNullValues* nulls = r.null_values ? &*r.null_values : nullptr;
  const CsvParseOptions& parse = r.parse_options;
  constexpr size_t kSampleBytes = size_t{64} << 10;
  const size_t sample = std::min(data.size(), kSampleBytes);
  const uint64_t sample_lines =
      LineCounter(parse.separator, parse.quote_char, parse.eol_char, parse.comment())
          .count(data.first(sample))
          .first;
  double rows_per_byte = static_cast<double>(std::max<uint64_t>(sample_lines, 1)) /
                         static_cast<double>(sample);
  // Chunks of a few MiB: each one's column blocks are then large enough to be page mappings, which
  // the page recycler hands on whole (to the R vectors they become, or to the next read), while the
  // column pass keeps its working set in cache by scanning small slices of them.
  constexpr uint64_t kWindowBytes = uint64_t{8} << 20;
  const size_t window = static_cast<size_t>(
      std::max(std::clamp<uint64_t>(chunk_bytes, 1, kWindowBytes), min_chunk_bytes));
  uint64_t rows = 0;
  size_t offset = 0;
  // With a row limit nothing past the rows it takes is parsed or checked, so a damaged part of
  // the input beyond them cannot fail the read.
  const bool limited = r.n_rows.has_value();
  while (offset < data.size() && !(limited && rows >= *r.n_rows)) {
    size_t span = window;
    if (limited) {
      // The window a limit's remaining rows need at the rows per byte seen, with some slack.
      const double need = static_cast<double>(*r.n_rows - rows) / rows_per_byte * 1.1 + 4096.0;
      span = std::min(span, need < static_cast<double>(span) ? static_cast<size_t>(need) : span);
    }
    const size_t soft_stop = data.size() - offset <= span ? data.size() : offset + span;
    // A few percent of slack: a chunk a little denser than the average would otherwise double
    // its buffers near the end.
    const double expect = static_cast<double>(soft_stop - offset) * rows_per_byte;
    const size_t capacity = static_cast<size_t>(expect * 1.03) + 16;
    const uint64_t max_rows = limited ? *r.n_rows - rows : UINT64_MAX;
    size_t checked = utf8_cut(data, offset, soft_stop);
    auto window_is_valid = [&] {
      return csv_chunk_is_valid_utf8(data.subspan(offset, checked - offset));
    };
    Result<CsvChunkParse> chunk = [&]() -> Result<CsvChunkParse> {
      // A stop is asked for between windows of a few MiB: well inside a second apart.
      VEXIL_TRY(check_interrupt());
      if (check_utf8 && !limited && !window_is_valid()) {
        return EngineError::compute("invalid utf-8 sequence");
      }
      Result<CsvChunkParse> c = parse_chunk_until(data, parse, *r.schema, r.ignore_errors,
                                                  projection, offset, soft_stop, capacity, nulls,
                                                  data_offset, max_rows, input_ends);
      if (!c) {
        // Invalid text is reported before what the parse made of it.
        if (check_utf8 && limited && !window_is_valid()) {
          return EngineError::compute("invalid utf-8 sequence");
        }
        return c;
      }
      // The last line may run past the checked window; a limited parse checks what it took.
      const size_t from = limited ? offset : checked;
      if (check_utf8 && c->end > from &&
          !csv_chunk_is_valid_utf8(data.subspan(from, c->end - from))) {
        return EngineError::compute("invalid utf-8 sequence");
      }
      return c;
    }();
    if (!chunk) {
      results.push_back({offset, std::move(chunk).error()});
      return offset;
    }
    const size_t start = offset;
    // Only a line that more input must finish stops a parse short.
    if (chunk->end == start && !input_ends) break;
    VEXIL_ASSERT(chunk->end > start, "a CSV chunk parse made no progress");
    offset = chunk->end;
    rows += chunk->table.height;
    rows_per_byte = static_cast<double>(std::max<uint64_t>(rows, 1)) / static_cast<double>(offset);
    results.push_back({start, std::move(chunk->table)});
    // Nothing reads a parsed chunk's bytes again: a file the reader holds alone gives them back.
    input.release_consumed(data.subspan(start, offset - start));
  }
  return offset;
}

// Parses one chunk of whole lines (whose first byte is at `file_offset` of the input) into a table
// sized for `line_count` lines; invalid text is reported before what the parse would make of it.
Result<CsvChunkTable> parse_chunk_job(const PreparedCsvReader& r, std::span<const uint8_t> bytes,
                                      uint64_t line_count, std::span<const uint64_t> projection,
                                      bool check_utf8, uint64_t file_offset) {
  if (check_utf8 && !csv_chunk_is_valid_utf8(bytes)) {
    return EngineError::compute("invalid utf-8 sequence");
  }
  const CompiledNullValues* nulls = r.null_values ? &*r.null_values : nullptr;
  return parse_chunk_to_table(bytes, r.parse_options, *r.schema, r.ignore_errors, projection, 0,
                              line_count, nulls, bytes.size(), file_offset);
}

// Every chunk costs each column a buffer, an array and a frame column (about a microsecond in
// all): chunks hold at least this many lines, so the cost stays small beside the parse of each
// column's values even when lines are wide.
constexpr uint64_t kMinChunkLines = 256;

// Returns the chunk length that holds about kMinChunkLines lines of the mean length of a sample.
uint64_t min_chunk_bytes(std::span<const uint8_t> data, const LineCounter& counter) {
  constexpr size_t kSampleBytes = size_t{256} << 10;
  const size_t sample = std::min(data.size(), kSampleBytes);
  const uint64_t lines = std::max<uint64_t>(counter.count(data.first(sample)).first, 1);
  const uint64_t line_bytes = std::max<uint64_t>(sample / lines, 1);
  return line_bytes > UINT64_MAX / kMinChunkLines ? UINT64_MAX : line_bytes * kMinChunkLines;
}

// A chunk parsed on another thread costs each of its columns about 10 us beyond the parse (the
// hand-over, fresh blocks whose page faults and unmaps stall every thread of the process, and one
// more piece in every later walk over the column), against some 4 ns a byte of parse on one
// thread: from this many bytes a column the cost stays under a tenth of the chunk's parse.
constexpr uint64_t kParallelChunkBytesPerColumn = uint64_t{24} << 10;

}  // namespace

uint64_t min_parallel_chunk_bytes(size_t columns) {
  return std::max<uint64_t>(columns, 1) * kParallelChunkBytesPerColumn;
}

namespace {

// Cuts the data into chunks and parses each as a job of `pool`; the results come back unordered.
// Chunks are sized for `sizing_len` bytes of input in all (the data is a window of it when more
// input follows). Unless `input_ends`, the last chunk, which may end in a cut line, is left for
// later. Returns the position reached.
size_t run_chunk_jobs(WorkerPool& pool, const PreparedCsvReader& r, const SharedBytes& input,
                      std::span<const uint8_t> data, uint64_t data_offset,
                      std::span<const uint64_t> projection, bool check_utf8, uint64_t sizing_len,
                      bool input_ends, std::vector<ChunkResult>& results) {
  std::mutex mu;
  std::atomic<uint64_t> parsed{0};
  const CsvParseOptions& parse = r.parse_options;
  const LineCounter counter(parse.separator, parse.quote_char, parse.eol_char, parse.comment());
  auto job = [&](CsvChunk c) {
    // A stopped read parses no further chunk; the first stopped one's error ends the read.
    if (interrupt_requested()) {
      std::lock_guard<std::mutex> lock(mu);
      results.push_back({c.start, interrupted_error()});
      return;
    }
    std::span<const uint8_t> bytes = data.subspan(c.start, c.end - c.start);
    // Chunks cut in parallel come without their line count: it sizes the buffers, so count here.
    if (c.line_count == 0) c.line_count = std::max<uint64_t>(counter.count(bytes).first, 1);
    Result<CsvChunkTable> t =
        parse_chunk_job(r, bytes, c.line_count, projection, check_utf8, data_offset + c.start);
    if (t && r.n_rows) parsed.fetch_add(t->height, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mu);
    results.push_back({c.start, std::move(t)});
  };
  uint64_t chunk_bytes = initial_chunk_bytes(sizing_len, pool.thread_count());
  const uint64_t min_bytes = min_chunk_bytes(data, counter);
  auto enough = [&] {
    return r.n_rows && parsed.load(std::memory_order_relaxed) >= *r.n_rows;
  };
  if (pool.thread_count() == 1) {
    return run_single_thread(r, input, data, data_offset, projection, check_utf8, chunk_bytes,
                             min_bytes, input_ends, results);
  }
  chunk_bytes = std::max({chunk_bytes, min_bytes, min_parallel_chunk_bytes(projection.size())});
  // Many threads: the boundaries are found in parallel, so the spawning thread never walks the
  // whole input before the last chunk can start.
  std::vector<CsvChunk> chunks =
      parallel_csv_chunks(pool, data, chunk_bytes, parse.separator, parse.quote_char,
                          parse.eol_char, parse.comment());
  size_t reached = data.size();
  if (!input_ends) {
    // The last chunk runs to the data end, maybe through a cut line: it waits for more input.
    reached = chunks.empty() ? 0 : chunks.back().start;
    if (!chunks.empty()) chunks.pop_back();
  }
  // The chunks are taken in input order by one loop per thread, and each one's bytes go back as
  // soon as it is parsed (a file the reader holds alone hands its pages to the page recycler, which
  // is bookkeeping, not a system call), so the next chunks' columns take them over.
  std::atomic<size_t> next{0};
  auto finish = [&](size_t k) {
    input.release_consumed(data.subspan(chunks[k].start, chunks[k].end - chunks[k].start));
  };
  pool.install([&] {
    pool.scope([&](Scope& scope) {
      for (size_t t = 0; t < pool.thread_count(); ++t) {
        scope.spawn([&] {
          while (!enough()) {
            const size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= chunks.size()) break;
            job(chunks[k]);
            finish(k);
          }
        });
      }
    });
  });
  return reached;
}

}  // namespace

namespace {

// Rows of a limit from which the input is cut into parallel chunks: below it the rows are
// expected to span less than this many bytes at the line density of the input's head.
constexpr double kSmallLimitBytes = double(size_t{4} << 20);

// Whether the reader's row limit is small enough to parse on one thread.
bool is_small_row_limit(const PreparedCsvReader& r, std::span<const uint8_t> data) {
  if (!r.n_rows) return false;
  const std::span<const uint8_t> head = data.first(std::min(data.size(), size_t{64} << 10));
  const CsvParseOptions& parse = r.parse_options;
  const uint64_t lines =
      LineCounter(parse.separator, parse.quote_char, parse.eol_char, parse.comment())
          .count(head)
          .first;
  const double bytes_per_row =
      static_cast<double>(head.size()) / static_cast<double>(std::max<uint64_t>(lines, 1));
  return static_cast<double>(*r.n_rows) * bytes_per_row <= kSmallLimitBytes;
}

// The pool a read parses on: the WorkerPool, or a private pool when the reader asks for another
// thread count.
struct ReadPool {
  std::unique_ptr<WorkerPool> own;
  WorkerPool* pool = nullptr;
};

Result<ReadPool> read_pool(const PreparedCsvReader& r) {
  ReadPool p;
  WorkerPool& shared = worker_pool();
  const uint64_t threads = r.n_threads.value_or(shared.thread_count());
  if (threads != shared.thread_count()) {
    try {
      p.own = std::make_unique<WorkerPool>(static_cast<size_t>(threads), "vexil-csv");
    } catch (const Panic&) {
      return EngineError::compute("could not spawn threads");
    }
  }
  p.pool = p.own ? p.own.get() : &shared;
  return p;
}

// Puts the chunk results in input order (the first error in that order wins), cuts them to the
// row limit and numbers their rows.
Result<CsvReadChunks> finish_chunks(const PreparedCsvReader& r, std::vector<ChunkResult> results,
                                    CsvReadChunks out) {
  std::sort(results.begin(), results.end(),
            [](const ChunkResult& a, const ChunkResult& b) { return a.start < b.start; });
  out.chunks.reserve(results.size());
  for (auto& res : results) {
    if (!res.table) return std::move(res.table).error();
    out.chunks.push_back(std::move(*res.table));
  }
  if (r.n_rows) cut_chunks_to_rows(out.chunks, *r.n_rows);
  if (r.row_index) {
    VEXIL_TRY(add_row_index_columns(out.chunks, NameStr(r.row_index->name), r.row_index->offset));
  }
  for (const auto& c : out.chunks) out.height += c.height;
  return out;
}

}  // namespace

namespace {

// The read's result before any chunk: the parsed columns' fields and what the frame step applies.
CsvReadChunks read_skeleton(const PreparedCsvReader& r, std::span<const uint64_t> projection) {
  CsvReadChunks out;
  for (uint64_t i : projection) {
    auto e = r.schema->get_at_index(i);
    out.fields.push_back(Field{e->name, e->value});
  }
  out.row_index = r.row_index;
  out.fields_to_cast = r.fields_to_cast;
  out.predicate = r.predicate;
  out.ignore_errors = r.ignore_errors;
  return out;
}

}  // namespace

Result<CsvReadChunks> read_csv_parallel_chunks(PreparedCsvReader r) {
  VEXIL_ASSERT(r.input.has_value(), "the CSV input was already taken");
  const SharedBytes input = std::move(*r.input);
  r.input.reset();

  // Data start and the columns to parse.
  VEXIL_ASSIGN_OR_RETURN(size_t start, prepared_data_start(r, input.bytes));
  VEXIL_ASSIGN_OR_RETURN(std::vector<uint64_t> projection,
                         resolve_projection(std::move(r.projection), r.schema->len()));
  std::span<const uint8_t> data = input.bytes.subspan(start);

  CsvReadChunks out = read_skeleton(r, projection);
  if (data.empty() || projection.empty() || (r.n_rows && *r.n_rows == 0)) return out;

  const bool check_utf8 = csv_needs_chunk_utf8_check(r.parse_options, *r.schema);
  std::vector<ChunkResult> results;
  if (is_small_row_limit(r, data)) {
    // A few rows are parsed on this thread: cutting the input into parallel chunks would walk
    // far more of it than the rows need.
    const CsvParseOptions& parse = r.parse_options;
    const LineCounter counter(parse.separator, parse.quote_char, parse.eol_char, parse.comment());
    run_single_thread(r, input, data, start, projection, check_utf8,
                      initial_chunk_bytes(data.size(), 1), min_chunk_bytes(data, counter), true,
                      results);
  } else {
    VEXIL_ASSIGN_OR_RETURN(ReadPool p, read_pool(r));
    run_chunk_jobs(*p.pool, r, input, data, start, projection, check_utf8, data.size(), true,
                   results);
  }
  return finish_chunks(r, std::move(results), std::move(out));
}

Result<CsvReadChunks> read_csv_windowed_chunks(PreparedCsvReader r, ScanWindows& input,
                                               size_t window_bytes) {
  VEXIL_ASSERT(!r.n_rows.has_value(), "a windowed CSV read takes no row limit");
  r.input.reset();
  VEXIL_ASSIGN_OR_RETURN(std::vector<uint64_t> projection,
                         resolve_projection(std::move(r.projection), r.schema->len()));
  CsvReadChunks out = read_skeleton(r, projection);
  if (projection.empty()) return out;
  VEXIL_ASSIGN_OR_RETURN(ReadPool p, read_pool(r));
  const bool check_utf8 = csv_needs_chunk_utf8_check(r.parse_options, *r.schema);
  const std::optional<uint64_t> input_len = input.stated_size();
  const uint64_t data_len =
      input_len && *input_len > input.offset() ? *input_len - input.offset() : 0;

  // 1. The window is filled from the input; its lines are parsed, all but a last one that the
  //    window cuts.
  // 2. The parsed bytes are consumed, which moves that line to the window's front, and 1 repeats
  //    until the input ends or a chunk fails. A window that holds no whole line (or chunk) doubles.
  size_t window = std::max<size_t>(window_bytes, 1);
  std::vector<ChunkResult> results;
  while (true) {
    VEXIL_TRY(input.fill(window));
    const std::span<const uint8_t> data = input.bytes();
    if (data.empty()) break;
    const bool input_ends = input.at_end();
    const uint64_t file_pos = input.offset();
    const size_t first_new = results.size();
    // Chunks are sized for the whole input, as a whole read sizes them.
    const size_t used =
        run_chunk_jobs(*p.pool, r, SharedBytes::borrowed(data), data, file_pos, projection,
                       check_utf8, data_len, input_ends, results);
    bool failed = false;
    for (size_t k = first_new; k < results.size(); ++k) {
      results[k].start += file_pos;
      failed |= !results[k].table.has_value();
    }
    if (failed || input_ends) break;
    if (used == 0) {
      window = window > SIZE_MAX / 2 ? SIZE_MAX : std::max(window, data.size()) * 2;
      continue;
    }
    input.consume(used);
  }
  return finish_chunks(r, std::move(results), std::move(out));
}

namespace {

// Reads [offset, offset + n) of the input into `into` (its contents replaced), or through the
// input's end when `to_end`; returns the bytes read.
Result<size_t> read_range(const CsvReadAt& read_at, uint64_t offset, size_t n, bool to_end,
                          arrow::Vec<uint8_t>& into) {
  into.clear();
  into.reserve(n + 1);
  while (into.size() < n || to_end) {
    if (into.size() == into.capacity()) into.reserve(into.capacity());
    const size_t room = to_end ? into.capacity() - into.size() : n - into.size();
    VEXIL_ASSIGN_OR_RETURN(size_t got, read_at(offset + into.size(), {into.spare(), room}));
    if (got == 0) break;
    into.set_len(into.size() + got);
  }
  return into.size();
}

}  // namespace

Result<std::optional<CsvReadChunks>> read_csv_positioned_chunks(PreparedCsvReader r,
                                                                size_t data_start,
                                                                uint64_t input_len,
                                                                const CsvReadAt& read_at) {
  VEXIL_ASSERT(r.input.has_value(), "the CSV input was already taken");
  VEXIL_ASSERT(!r.n_rows.has_value(), "a positioned CSV read takes no row limit");
  const SharedBytes head = std::move(*r.input);
  r.input.reset();
  const CsvParseOptions& parse = r.parse_options;
  const uint8_t sep = parse.separator;
  const uint8_t eol = parse.eol_char;
  // Cuts come from quote parity alone: without quoting, with comment lines or with a quote byte
  // that also ends fields they need a walk over held bytes.
  if (!parse.quote_char || parse.comment_prefix || *parse.quote_char == sep ||
      *parse.quote_char == eol || sep == eol || input_len <= data_start ||
      head.size() <= data_start) {
    return std::nullopt;
  }
  const uint8_t quote = *parse.quote_char;
  VEXIL_ASSIGN_OR_RETURN(std::vector<uint64_t> projection,
                         resolve_projection(std::move(r.projection), r.schema->len()));
  CsvReadChunks out = read_skeleton(r, projection);
  if (projection.empty()) return std::optional<CsvReadChunks>(std::move(out));
  VEXIL_ASSIGN_OR_RETURN(ReadPool p, read_pool(r));
  WorkerPool& pool = *p.pool;
  const bool check_utf8 = csv_needs_chunk_utf8_check(parse, *r.schema);
  const size_t data_len = static_cast<size_t>(input_len - data_start);
  const LineCounter counter(sep, parse.quote_char, eol, nullptr);
  // Chunks four times the in-memory read's. The in-memory read hands its parsed input pages on to
  // the next chunks' columns; here each thread reuses one read buffer, so the columns take fresh
  // blocks, and at the in-memory size many of them fall below what the page recycler keeps: each
  // is then mapped and unmapped by the system, which at many threads more than doubles the read.
  // Each thread holds one chunk's bytes at a time, a few MiB.
  const size_t step = static_cast<size_t>(std::max<uint64_t>(
      initial_chunk_bytes(data_len, pool.thread_count()) * 4,
      min_chunk_bytes(head.bytes.subspan(data_start), counter)));
  const size_t n_blocks = (data_len + step - 1) / step;

  // 1. Each block is read with the byte before it and its quote parity taken, which fixes the
  //    chunk cuts as a whole read finds them.
  // 2. Each chunk is read and parsed, in input order, one loop per thread.
  // A block read short or a chunk no longer ending at a line end means the file changed in
  // between: the caller then reads it whole, as it would have from the start.
  std::vector<CsvBlockParity> blocks(n_blocks);
  std::vector<std::optional<Status>> block_status(n_blocks);
  std::atomic<bool> changed{false};
  pool.install([&] {
    pool.parallel_for_each(n_blocks, [&](size_t b) {
      if (interrupt_requested()) {
        block_status[b].emplace(std::unexpected(interrupted_error()));
        return;
      }
      arrow::Vec<uint8_t> buffer;
      const size_t lo = b * step;
      const size_t hi = std::min(data_len, lo + step);
      const size_t from = lo == 0 ? lo : lo - 1;
      Result<size_t> got = read_range(read_at, data_start + from, hi - from, false, buffer);
      if (!got) {
        block_status[b].emplace(std::move(got).error());
        return;
      }
      if (*got < hi - from) {
        changed.store(true, std::memory_order_relaxed);
        return;
      }
      const std::span<const uint8_t> bytes(buffer.data(), buffer.size());
      blocks[b] = csv_block_parity(bytes.subspan(lo - from),
                                   lo == 0 ? std::nullopt : std::optional<uint8_t>(bytes[0]), sep,
                                   quote, eol);
    });
  });
  for (auto& st : block_status) {
    if (st && !*st) return std::move(*st).error();
  }
  if (changed.load()) return std::nullopt;
  std::optional<std::vector<CsvChunk>> chunks = csv_chunks_from_parities(blocks, step, data_len);
  if (!chunks) return std::nullopt;
  blocks = {};

  std::vector<ChunkResult> results;
  std::mutex mu;
  std::atomic<size_t> next{0};
  pool.install([&] {
    pool.scope([&](Scope& scope) {
      for (size_t t = 0; t < pool.thread_count(); ++t) {
        scope.spawn([&] {
          arrow::Vec<uint8_t> buffer;
          while (!changed.load(std::memory_order_relaxed)) {
            const size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= chunks->size()) break;
            const CsvChunk& c = (*chunks)[k];
            // A stopped read takes no further chunk; its error ends the read.
            if (interrupt_requested()) {
              std::lock_guard<std::mutex> lock(mu);
              results.push_back({c.start, interrupted_error()});
              break;
            }
            const bool last = k + 1 == chunks->size();
            // The last chunk takes what the input holds by now, as a whole read would.
            Result<size_t> got =
                read_range(read_at, data_start + c.start, c.end - c.start, last, buffer);
            Result<CsvChunkTable> t = EngineError::compute("unset");
            if (!got) {
              t = std::move(got).error();
            } else if (*got < c.end - c.start || (!last && buffer[*got - 1] != eol)) {
              changed.store(true, std::memory_order_relaxed);
              break;
            } else {
              t = parse_chunk_job(r, {buffer.data(), *got}, c.line_count, projection, check_utf8,
                                  data_start + c.start);
            }
            std::lock_guard<std::mutex> lock(mu);
            results.push_back({c.start, std::move(t)});
          }
        });
      }
    });
  });
  if (changed.load()) return std::nullopt;
  VEXIL_ASSIGN_OR_RETURN(CsvReadChunks done, finish_chunks(r, std::move(results), std::move(out)));
  return std::optional<CsvReadChunks>(std::move(done));
}

}  // namespace vexil::io
