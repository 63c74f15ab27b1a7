/// The streaming CSV source: lazy opening, per-call frames, schema check, chunk numbers, slices.
#include "vexil-pipe/executors/sources/csv.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/series/series.h"
#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-io/csv/read/input_error.h"
#include "vexil-io/path_utils.h"
#include "vexil-io/utils/scan_source.h"
#include "vexil-io/utils/scan_windows.h"
#include "vexil-mem-engine/executors/scan/multi_file.h"
#include "vexil-pipe/pipeline/chunk_size.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/sys.h"
#include "vexil-utils/utf8_lossy.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {

namespace {

// 8-byte columns of this many rows fill the smallest buffer the page recycler keeps (256 KiB).
constexpr uint64_t kMinCsvChunkRows = uint64_t{32} << 10;

// The prefix the reader set-up looks at (compression signature, options checks).
constexpr size_t kSetupPrefixBytes = size_t{64} << 10;

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

CsvPipeSource::CsvPipeSource(plan::ScanInputs inputs, SchemaRef output_schema, io::CsvReadOptions read_options,
                             plan::FileScanOptions scan_options, std::shared_ptr<io::HeldScanSources> held,
                             bool verbose)
    : inputs_(std::move(inputs)),
      output_schema_(std::move(output_schema)),
      read_options_(std::move(read_options)),
      scan_options_(std::move(scan_options)),
      held_(std::move(held)),
      verbose_(verbose),
      frames_per_call_(thread_count()),
      reference_schema_(std::make_shared<const Schema>()) {}

PipeSourcePtr new_csv_pipe_source(plan::ScanInputs sources, SchemaRef reader_schema, io::CsvReadOptions options,
                                  plan::FileScanOptions file_options, std::shared_ptr<io::HeldScanSources> held,
                                  bool verbose) {
  return std::make_unique<CsvPipeSource>(std::move(sources), std::move(reader_schema), std::move(options),
                                         std::move(file_options), std::move(held), verbose);
}

Status CsvPipeSource::open_next_input() {
  reader_.reset();
  if (!inputs_.is_paths()) {
    return EngineError::compute("not yet implemented: Streaming scanning of in-memory buffers");
  }
  const auto& paths = *inputs_.path_list();
  // The slice's rows: its offset and length, counted over the rows read from the files.
  const std::optional<uint64_t> row_end =
      scan_options_.slice ? std::optional<uint64_t>(saturating_add(
                                static_cast<uint64_t>(std::max<int64_t>(scan_options_.slice->first, 0)),
                                scan_options_.slice->second))
                          : std::nullopt;
  if (next_path_index_ == paths.size() || (row_end && rows_read_ >= *row_end)) return ok();

  const size_t input_index = next_path_index_;
  const std::string& path = paths[input_index];
  const bool force_async = is_force_async_enabled();
  if (force_async && next_path_index_ == 0 && verbose_) write_diagnostic("ASYNC READING FORCED\n");
  ++next_path_index_;

  io::CsvReadOptions options = read_options_;
  std::shared_ptr<const std::vector<std::string>> projection;
  size_t n_columns = output_schema_->len();
  if (scan_options_.with_columns && !scan_options_.with_columns->empty()) {
    auto names = std::make_shared<std::vector<std::string>>();
    for (const NameStr& n : *scan_options_.with_columns) names->emplace_back(n.view());
    n_columns = names->size();
    projection = std::move(names);
  }
  VEXIL_ASSIGN_OR_RETURN(uint64_t chunk_rows, streaming_chunk_size(n_columns, thread_count()));

  options.schema = output_schema_;
  options.n_rows = row_end ? std::optional<uint64_t>(*row_end - rows_read_) : std::nullopt;
  options.columns = std::move(projection);
  options.rechunk = false;
  if (scan_options_.row_index) {
    // The numbers continue across files; one past 32 bits would repeat earlier files' numbers.
    const uint64_t first = uint64_t(scan_options_.row_index->offset) + rows_read_;
    if (first > UINT32_MAX) return mem::row_index_overflow(first);
    options.row_index = io::RowIndex{std::string(scan_options_.row_index->name.view()), static_cast<uint32_t>(first)};
  } else {
    options.row_index.reset();
  }
  if (force_async || io::looks_like_cloud_url(path)) return EngineError::compute("activate 'cloud, ' feature");
  options.path = path;

  // The bytes inference read are continued, not read again: a pipe is opened once.
  std::optional<io::ScanSource> held;
  if (held_) held = held_->take(input_index);
  if (!held) {
    VEXIL_ASSIGN_OR_RETURN(io::ScanSource opened, io::ScanSource::open({io::ScanSourceRef::PathEntry{path}}, false));
    held.emplace(std::move(opened));
  }
  io::ScanSource source = std::move(*held);
  VEXIL_TRY(source.bound_lines(options.parse_options->eol_char));
  VEXIL_TRY(source.read_to(kSetupPrefixBytes));
  VEXIL_ASSIGN_OR_RETURN(io::PreparedCsvReader prepared,
                         io::csv_reader_setup(io::SharedBytes::borrowed(source.bytes()), options));
  VEXIL_ASSIGN_OR_RETURN(io::ScanWindows windows, io::ScanWindows::from_source(std::move(source)));
  VEXIL_ASSIGN_OR_RETURN(io::CsvBatchReader reader, io::CsvBatchReader::make(std::move(prepared), std::move(windows)));
  // Chunks hold at least a floor of rows (a setting is taken as given): below it a chunk's 8-byte
  // columns are buffers the page recycler does not keep, so every chunk maps, faults in and unmaps
  // its buffers, and the threads queue on the address space instead of scaling. The floor gives way
  // where a call's chunks would take more than a 16th of the memory available (a tight budget).
  if (!env_text("VEXIL_STREAMING_CHUNK_SIZE") && chunk_rows < kMinCsvChunkRows) {
    reader.limit_chunk_rows(kMinCsvChunkRows);
    const uint64_t call_bytes = reader.chunk_bytes() * std::max<uint64_t>(frames_per_call_, 1);
    if (call_bytes <= available_memory() / 16) chunk_rows = kMinCsvChunkRows;
  }
  reader.limit_chunk_rows(chunk_rows);
  if (verbose_) write_diagnostic(fmt::format("STREAMING CHUNK SIZE: {} rows\n", chunk_rows));
  reader_.emplace(std::move(reader));
  first_list_of_file_ = true;
  if (scan_options_.include_file_paths) file_path_ = utf8_lossy(path);
  return ok();
}

EngineError CsvPipeSource::current_input_error(EngineError error) const {
  if (!inputs_.is_paths() || next_path_index_ == 0) return error;
  const std::string& path = (*inputs_.path_list())[next_path_index_ - 1];
  return io::csv_input_error({io::ScanSourceRef::PathEntry{path}}, std::move(error));
}

void CsvPipeSource::skip_leading_rows(std::vector<DataFrame>& frames) {
  if (!scan_options_.slice) return;
  const uint64_t offset = static_cast<uint64_t>(std::max<int64_t>(scan_options_.slice->first, 0));
  uint64_t seen = rows_read_;
  for (DataFrame& f : frames) {
    const uint64_t h = f.height();
    if (seen < offset) {
      const uint64_t skip = std::min(offset - seen, h);
      f = frame_slice(f, static_cast<int64_t>(skip), h - skip);
    }
    seen += h;
  }
}

Result<SourcePoll> CsvPipeSource::next_batches(const PipeContext&) {
  std::vector<DataFrame> frames;
  while (true) {
    if (!reader_) {
      if (Status opened = open_next_input(); !opened) return current_input_error(std::move(opened).error());
      if (!reader_) return SourcePoll::exhausted();
    }
    Result<std::optional<std::vector<DataFrame>>> read = reader_->read_next_frames(frames_per_call_);
    if (!read) return current_input_error(std::move(read).error());
    std::optional<std::vector<DataFrame>> got = std::move(*read);
    if (got && !got->empty()) {
      frames = std::move(*got);
      break;
    }
    reader_.reset();
  }

  // The first list of every file is checked against the first file's schema.
  if (first_list_of_file_) {
    first_list_of_file_ = false;
    if (reference_schema_->empty()) reference_schema_ = frames.front().schema();
    VEXIL_TRY(schema_ensure_exact_match(*reference_schema_, *frames.front().schema()));
  }

  uint64_t read_here = 0;
  for (const DataFrame& f : frames) read_here += f.height();
  skip_leading_rows(frames);
  rows_read_ = saturating_add(rows_read_, read_here);

  const uint32_t base = chunk_counter_load();
  std::vector<ChunkBatch> out;
  out.reserve(frames.size());
  size_t max_height = 0;
  for (const DataFrame& f : frames) max_height = std::max(max_height, f.height());
  std::optional<Series> path_column;
  if (file_path_) {
    std::vector<std::optional<std::string_view>> values(max_height, std::string_view(*file_path_));
    path_column = wrap_column_as_series(StringColumn::from_options(*scan_options_.include_file_paths, values));
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    DataFrame& f = frames[i];
    if (path_column) {
      frame_push_column_unchecked(f, Column(path_column->slice(0, f.height())));
      f.clear_schema();
    }
    rows_emitted_ = saturating_add(rows_emitted_, f.height());
    out.push_back(ChunkBatch{std::move(f), base + static_cast<uint32_t>(i)});
  }
  chunk_counter_add(static_cast<uint32_t>(out.size()));
  return SourcePoll::batches(std::move(out));
}

}  // namespace vexil::pipe
