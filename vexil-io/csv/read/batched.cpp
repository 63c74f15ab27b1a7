/// The batched CSV reader over a windowed input.
#include "vexil-io/csv/read/batched.h"

#include <algorithm>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-io/csv/read/chunks.h"
#include "vexil-io/csv/read/data_start.h"
#include "vexil-io/csv/read/read_frame.h"
#include "vexil-io/csv/read/read_impl.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::io {

namespace {

// The first prefix read to find where the data rows begin; it doubles until it holds them.
constexpr size_t kFirstWindowBytes = size_t{1} << 20;

}  // namespace

Result<CsvBatchReader> CsvBatchReader::make(PreparedCsvReader r, ScanWindows input) {
  r.input.reset();
  // 1. The data start, in a prefix that holds it (or the whole input).
  size_t want = kFirstWindowBytes;
  size_t start = 0;
  while (true) {
    VEXIL_TRY(input.fill(want));
    VEXIL_ASSIGN_OR_RETURN(start, prepared_data_start(r, input.bytes()));
    if (start < input.bytes().size() || input.at_end()) break;
    want = want > SIZE_MAX / 2 ? SIZE_MAX : want * 2;
  }
  input.consume(start);

  // 2. The window: the data length over threads x 16 parts, as the in-memory read starts with;
  // an input of unknown size starts with the largest window.
  const uint64_t threads = r.n_threads.value_or(worker_pool().thread_count());
  const std::optional<uint64_t> size = input.stated_size();
  const uint64_t data_len = input.at_end() ? input.bytes().size()
                            : size && *size > start ? *size - start
                                                    : kMaxChunkBytes * 16 * std::max<uint64_t>(threads, 1);
  VEXIL_ASSIGN_OR_RETURN(std::vector<uint64_t> projection,
                         resolve_projection(std::move(r.projection), r.schema->len()));

  CsvBatchReader b(std::move(input), std::move(r.parse_options));
  b.chunk_bytes_ = initial_chunk_bytes(data_len, threads);
  // Calls of several chunks cut them as the in-memory read does, floor included.
  if (threads > 1) b.chunk_bytes_ = std::max(b.chunk_bytes_, min_parallel_chunk_bytes(projection.size()));
  for (uint64_t i : projection) {
    auto e = r.schema->get_at_index(i);
    b.fields_.push_back(Field{e->name, e->value});
  }
  b.check_utf8_ = csv_needs_chunk_utf8_check(b.parse_options_, *r.schema);
  b.null_values_ = std::move(r.null_values);
  b.schema_ = std::move(r.schema);
  b.projection_ = std::move(projection);
  b.fields_to_cast_ = std::move(r.fields_to_cast);
  b.row_index_ = std::move(r.row_index);
  b.remaining_ = r.n_rows.value_or(UINT64_MAX);
  b.ignore_errors_ = r.ignore_errors;
  if (r.has_categorical) b.string_cache_ = std::make_shared<StringCacheHolder>();
  // The first call's ranges take their row capacity from the line density of the held prefix, not
  // from the chunk size: with many threads those reservations would add up to far more than the
  // ranges hold.
  const std::span<const uint8_t> held = b.input_.bytes();
  const std::span<const uint8_t> sample = held.first(std::min<size_t>(held.size(), kFirstWindowBytes));
  const uint64_t lines = uint64_t(std::count(sample.begin(), sample.end(), b.parse_options_.eol_char));
  if (lines > 0 && !b.input_.at_end()) {
    b.counted_lines_ = lines;
    b.counted_bytes_ = sample.size();
  }
  return b;
}

void CsvBatchReader::limit_chunk_rows(uint64_t rows) {
  if (rows == 0) return;
  const std::span<const uint8_t> held = input_.bytes();
  const std::span<const uint8_t> sample = held.first(std::min<size_t>(held.size(), kFirstWindowBytes));
  const uint64_t lines = uint64_t(std::count(sample.begin(), sample.end(), parse_options_.eol_char));
  if (lines == 0) return;
  const uint64_t per_line = (sample.size() + lines - 1) / lines;
  const uint64_t want = rows > UINT64_MAX / per_line ? UINT64_MAX : rows * per_line;
  // The rows asked for rule the window, not the in-memory read's window: with many threads that
  // one is a small slice of the input, and chunks that small make column buffers that each cost
  // fresh mappings and page faults, which serialise the threads on the address space.
  chunk_bytes_ = std::clamp(want, kMinChunkBytes, kMaxChunkBytes);
}

Status CsvBatchReader::find_ranges(uint64_t n, std::vector<Range>& ranges) {
  const CsvParseOptions& p = parse_options_;
  const LineCounter counter(p.separator, p.quote_char, p.eol_char, p.comment());
  size_t pos = 0;
  // One read for the whole call where the window allows it; later reads top it up.
  const uint64_t call_bytes = chunk_bytes_ > SIZE_MAX / (n + 1) ? SIZE_MAX : chunk_bytes_ * n + 1;
  VEXIL_TRY(input_.fill(static_cast<size_t>(call_bytes)));
  {
    // The cuts of the whole call at once, from block parities taken in parallel, as the in-memory
    // read cuts its data; the last chunk of a held prefix may end inside a line and waits.
    const std::span<const uint8_t> held = input_.bytes();
    if (n > 1 && held.size() > chunk_bytes_) {
      std::vector<CsvChunk> chunks = parallel_csv_chunks(
          worker_pool(), held, chunk_bytes_, p.separator, p.quote_char, p.eol_char, p.comment());
      if (!input_.at_end() && !chunks.empty()) chunks.pop_back();
      for (const CsvChunk& c : chunks) {
        if (ranges.size() == n) break;
        ranges.push_back(Range{c.start, c.end, std::nullopt});
      }
      if (!ranges.empty()) return ok();
      // No whole line in the held bytes: the search below doubles the window.
    }
  }
  while (ranges.size() < n) {
    const size_t want = chunk_bytes_ >= SIZE_MAX - pos ? SIZE_MAX : pos + static_cast<size_t>(chunk_bytes_) + 1;
    VEXIL_TRY(input_.fill(want));
    const std::span<const uint8_t> held = input_.bytes();
    const size_t avail = held.size() - pos;
    if (avail == 0) break;
    if (input_.at_end() && avail <= chunk_bytes_) {
      ranges.push_back(Range{pos, held.size(), std::nullopt});
      break;
    }
    // `avail` exceeds the window here: the window lies inside the held bytes.
    const auto [count, last] = counter.count(held.subspan(pos, static_cast<size_t>(chunk_bytes_)));
    if (count > 0) {
      ranges.push_back(Range{pos, pos + last + 1, count});
      counted_lines_ += count;
      counted_bytes_ += last + 1;
      pos += last + 1;
      continue;
    }
    // A line longer than the window: the window doubles for the rest of the input.
    chunk_bytes_ = chunk_bytes_ > UINT64_MAX / 2 ? UINT64_MAX : chunk_bytes_ * 2;
  }
  return ok();
}

uint64_t CsvBatchReader::range_capacity(const Range& r, std::span<const uint8_t> held) const {
  // A line takes two bytes but for a lone line end, so no range holds more lines than this.
  const uint64_t most = (r.end - r.start) / 2 + 1;
  if (r.lines) return *r.lines + 1;
  if (counted_bytes_ == 0) {
    // No line length known yet: the range's line ends bound its rows (quoted ones only add to
    // them). A bound from the bytes alone would give every column a row per two bytes, which over
    // wide lines is columns x bytes.
    const std::span<const uint8_t> range = held.subspan(r.start, r.end - r.start);
    const uint64_t ends = uint64_t(std::count(range.begin(), range.end(), parse_options_.eol_char));
    return std::min<uint64_t>(ends + 1, most);
  }
  const double expect = static_cast<double>(r.end - r.start) * static_cast<double>(counted_lines_) /
                        static_cast<double>(counted_bytes_);
  return std::min<uint64_t>(static_cast<uint64_t>(expect * 1.03) + 16, most);
}

Result<std::optional<std::vector<CsvChunkTable>>> CsvBatchReader::read_next_tables(uint64_t n) {
  using Out = std::optional<std::vector<CsvChunkTable>>;
  if (n == 0 || remaining_ == 0 || projection_.empty()) return Out{};
  VEXIL_TRY(check_interrupt());
  std::vector<Range> ranges;
  VEXIL_TRY(find_ranges(n, ranges));
  if (ranges.empty()) return Out{};

  // The held bytes start at the first range; offsets in messages are file offsets.
  const std::span<const uint8_t> data = input_.bytes();
  const uint64_t offset_base = input_.offset();
  const CompiledNullValues* nulls = null_values_ ? &*null_values_ : nullptr;
  std::vector<std::optional<Result<CsvChunkTable>>> results(ranges.size());
  worker_pool().install([&] {
    worker_pool().parallel_for_each(ranges.size(), [&](size_t i) {
      const Range& r = ranges[i];
      if (check_utf8_ && !csv_chunk_is_valid_utf8(data.subspan(r.start, r.end - r.start))) {
        results[i].emplace(EngineError::compute("invalid utf-8 sequence"));
        return;
      }
      // Buffers sized to the range's rows: a reservation of the full chunk size per range costs
      // fresh pages (and their release) far beyond what a small range fills.
      results[i].emplace(parse_chunk_to_table(data, parse_options_, *schema_, ignore_errors_, projection_, r.start,
                                              range_capacity(r, data), nulls, r.end, offset_base));
    });
  });
  std::vector<CsvChunkTable> tables;
  tables.reserve(results.size());
  for (size_t i = 0; i < results.size(); ++i) {
    auto& r = results[i];
    if (!*r) return std::move(*r).error();
    // Ranges cut without a count teach the rows per byte from what they held.
    if (!ranges[i].lines) {
      counted_lines_ += (**r).height;
      counted_bytes_ += ranges[i].end - ranges[i].start;
    }
    tables.push_back(std::move(**r));
  }
  // The tables own their values: the parsed bytes are dropped before the next call reads more.
  input_.consume(ranges.back().end);

  // Row numbers continue from the rows of earlier calls, counted before any cut.
  if (row_index_) {
    VEXIL_TRY(add_row_index_columns(tables, NameStr(row_index_->name),
                                    uint64_t{row_index_->offset} + rows_read_));
  }
  for (auto& t : tables) {
    const uint64_t h = t.height;
    if (remaining_ < h) {
      std::vector<CsvChunkTable> one;
      one.push_back(std::move(t));
      cut_chunks_to_rows(one, remaining_);
      t = std::move(one[0]);
    }
    remaining_ = remaining_ > h ? remaining_ - h : 0;
    rows_read_ += h;
  }
  return Out{std::move(tables)};
}

Result<std::optional<std::vector<DataFrame>>> CsvBatchReader::read_next_frames(uint64_t n) {
  using Out = std::optional<std::vector<DataFrame>>;
  VEXIL_ASSIGN_OR_RETURN(std::optional<std::vector<CsvChunkTable>> tables, read_next_tables(n));
  if (!tables) return Out{};
  VEXIL_ASSIGN_OR_RETURN(std::vector<DataFrame> frames,
                         csv_tables_to_frames(std::move(*tables), fields_to_cast_, fields_,
                                              row_index_.has_value(), ignore_errors_));
  return Out{std::move(frames)};
}

}  // namespace vexil::io
