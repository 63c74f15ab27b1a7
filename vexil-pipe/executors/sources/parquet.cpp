/// The streaming Parquet source and the scan predicate adapter.
#include "vexil-pipe/executors/sources/parquet.h"

#include <algorithm>

#include <fmt/format.h>

#include "vexil-error/macros.h"
#include "vexil-io/parquet/read/file_reader.h"
#include "vexil-mem-engine/executors/scan/multi_file.h"
#include "vexil-pipe/pipeline/chunk_size.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/file.h"
#include "vexil-utils/io_runtime.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {

namespace {

// Streams the rows of several Parquet files in path order and adapts a pipe expression to the
// readers' predicate. The factory checks the inputs and the projection without opening a file.
// Each pull first tops up a queue of opened readers, then takes frames from the front one until it
// runs dry. Opening a file turns the scan-wide slice and row index into file-local ones, using a
// running total of the rows in the files opened before it, so files must be opened strictly in
// order.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

EngineError in_memory_inputs() {
  return EngineError::compute("not yet implemented: Streaming scanning of in-memory buffers");
}

}  // namespace

// Collects into a set first, then appends only names the caller's list lacks, so entries already
// there keep their positions.
void ScanPredicate::add_live_columns(std::vector<NameStr>& names) const {
  expr::NameSet set;
  expr_->add_live_columns(set);
  for (const NameStr& n : set) {
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  }
}

Result<PipeSourcePtr> ParquetPipeSource::make(
    plan::ScanInputs inputs, plan::ParquetOptions options,
    std::shared_ptr<const parquet::FileMetadata> first_footer, plan::FileScanOptions file_options,
    const plan::FileInfo& file_info,
    std::shared_ptr<const std::vector<plan::HivePartitions>> hive_parts, bool verbose,
    io::PushedPredicateRef predicate) {
  if (!inputs.is_paths()) return in_memory_inputs();
  std::unique_ptr<ParquetPipeSource> s(new ParquetPipeSource());
  s->thread_count_ = thread_count();
  VEXIL_ASSIGN_OR_RETURN(uint64_t prefetch, prefetch_size());
  if (verbose) write_diagnostic(fmt::format("VEXIL PREFETCH_SIZE: {}\n", prefetch));
  // 0 would open no file and end the scan at once without a row or an error.
  s->prefetch_size_ = std::max<uint64_t>(prefetch, 1);
  const auto& paths = *inputs.path_list();
  // Only recorded here: construction still succeeds, and the error for this mode comes from the
  // first pull.
  s->async_mode_ = (!paths.empty() && inputs.is_cloud_address()) || is_force_async_enabled();
  VEXIL_ASSERT(file_info.reader_schema.has_value(), "a Parquet scan carries its files' schema");
  const auto* arrow_schema =
      std::get_if<std::shared_ptr<const ArrowSchema>>(&*file_info.reader_schema);
  VEXIL_ASSERT(arrow_schema != nullptr && *arrow_schema != nullptr,
               "a Parquet scan's reader schema is Arrow's");
  s->reference_schema_ = *arrow_schema;
  if (file_options.with_columns) {
    // Every name is checked before projecting, so a missing column is reported by name as a
    // column-not-found error.
    for (const NameStr& n : *file_options.with_columns) {
      if (!s->reference_schema_->contains(n.view()))
        return EngineError::column_not_found("{} not found", n.view());
    }
    VEXIL_ASSIGN_OR_RETURN(ArrowSchema projected,
                           s->reference_schema_->project_names(*file_options.with_columns));
    s->selected_schema_ = std::make_shared<const ArrowSchema>(std::move(projected));
  }
  // Counted before the inputs are moved, because the path list is a reference into them.
  s->path_count_ = paths.size();
  s->inputs_ = std::move(inputs);
  s->options_ = std::move(options);
  s->file_options_ = std::move(file_options);
  s->first_footer_ = std::move(first_footer);
  s->hive_parts_ = std::move(hive_parts);
  s->predicate_ = std::move(predicate);
  s->verbose_ = verbose;
  return PipeSourcePtr(std::move(s));
}

Status ParquetPipeSource::open_next_input() {
  if (next_path_index_ == path_count_) return ok();
  // The index advances before anything can fail or return early, so a path is never tried twice
  // and the refill loop of next_batches comes to an end.
  const size_t index = next_path_index_++;
  std::optional<std::pair<uint64_t, uint64_t>> window;
  if (file_options_.slice) {
    const uint64_t offset = static_cast<uint64_t>(std::max<int64_t>(file_options_.slice->first, 0));
    // The window is half-open and counts rows over all files: offset 100 with length 50 gives 100
    // to 150. Saturation keeps a huge length from wrapping to a small end.
    window.emplace(offset, saturating_add(offset, file_options_.slice->second));
    if (rows_opened_ >= window->second) return ok();
  }
  if (!inputs_.is_paths()) return in_memory_inputs();
  const std::string& path = (*inputs_.path_list())[index];

  std::optional<std::vector<Series>> hive;
  if (hive_parts_) {
    VEXIL_ASSERT(index < hive_parts_->size(), "one hive entry per path");
    VEXIL_ASSIGN_OR_RETURN(std::vector<Series> columns,
                           plan::hive_partition_columns((*hive_parts_)[index]));
    hive = std::move(columns);
  }
  // The chunk size follows the number of columns selected from the file, or the full schema's when
  // there is no projection.
  const size_t width = selected_schema_ ? selected_schema_->len() : reference_schema_->len();
  VEXIL_ASSIGN_OR_RETURN(uint64_t chunk_size, streaming_chunk_size(width, thread_count_));
  if (verbose_) write_diagnostic(fmt::format("STREAMING CHUNK SIZE: {} rows\n", chunk_size));

  // The numbers continue across files; one past 32 bits would repeat earlier files' numbers.
  const uint64_t first_row_index = file_options_.row_index ? uint64_t(file_options_.row_index->offset) + rows_opened_ : 0;
  if (first_row_index > UINT32_MAX) return mem::row_index_overflow(first_row_index);
  VEXIL_ASSIGN_OR_RETURN(File file, open_file(path));
  io::ParquetFileReader reader(std::make_shared<const File>(std::move(file)));
  // The footer passed in belongs to the first path, so no other file may be given it.
  if (index == 0 && first_footer_) reader.set_file_metadata(first_footer_);
  if (Status selected = reader.select_by_schema(reference_schema_, selected_schema_.get(),
                                                file_options_.allow_missing_columns);
      !selected) {
    // A file that does not match the first one is named, in an error of the same kind.
    EngineError e = std::move(selected).error();
    if (e.kind() == ErrorKind::Context || e.kind() == ErrorKind::IO) return e;
    return EngineError::make(e.kind(), fmt::format("reading '{}': {}", path, e.message()));
  }
  if (file_options_.row_index) {
    reader.set_row_index(io::ParquetRowIndex{file_options_.row_index->name, static_cast<uint32_t>(first_row_index)});
  }
  reader.set_predicate(predicate_);
  reader.set_use_statistics(options_.use_statistics);
  if (hive) reader.set_hive_columns(std::move(hive));
  if (file_options_.include_file_paths)
    reader.set_file_path_column(std::pair{*file_options_.include_file_paths, path});
  VEXIL_ASSIGN_OR_RETURN(uint64_t n, reader.file_row_count());
  const uint64_t start = rows_opened_;
  // Adds the file's full row count, not the sliced one, since both the window and the next file's
  // first row number are measured in unsliced rows.
  rows_opened_ = saturating_add(rows_opened_, n);
  io::RowSlice local{0, UINT64_MAX};
  if (window) {
    const auto [offset, end] = *window;
    // A file that ends before the offset still had to be opened for its row count; it gets an
    // empty slice.
    if (saturating_add(start, n) <= offset || start >= end) {
      local = {0, 0};
    } else {
      // With window 100 to 150, an 80-row file is skipped whole. A following file of 100 rows
      // starts at 80, so it skips 20, has 30 rows past the end and yields 50. The branch above
      // guarantees an overlap, so the subtraction cannot go below zero.
      const uint64_t local_offset = offset > start ? offset - start : 0;
      const uint64_t over = saturating_add(start, n) > end ? saturating_add(start, n) - end : 0;
      local = {local_offset, n - local_offset - over};
    }
  }
  reader.set_slice(local);
  VEXIL_ASSIGN_OR_RETURN(std::unique_ptr<io::ParquetBatchReader> batches,
                         reader.into_batch_reader(std::max<uint64_t>(chunk_size, 1)));
  readers_.push_back(std::move(batches));
  return ok();
}

Result<SourcePoll> ParquetPipeSource::next_batches(const PipeContext&) {
  if (async_mode_) return EngineError::compute("activate 'async' feature");
  while (true) {
    // Opening may add no reader once the slice is satisfied; the path index still moves on, so the
    // loop runs through the remaining paths without opening them.
    while (readers_.size() < prefetch_size_ && next_path_index_ < path_count_)
      VEXIL_TRY(open_next_input());
    if (readers_.empty()) return SourcePoll::exhausted();
    // The reader leaves the queue while it is read and returns only after delivering frames, so a
    // finished or failed one is dropped.
    std::unique_ptr<io::ParquetBatchReader> reader = std::move(readers_.front());
    readers_.pop_front();
    VEXIL_ASSIGN_OR_RETURN(std::optional<std::vector<DataFrame>> frames, io_runtime_block_on([&] {
                             return reader->pull_batches(thread_count_);
                           }));
    // The front file is drained: go round again to refill the queue and read the next one.
    if (!frames) continue;
    const uint32_t base = chunk_counter_load();
    std::vector<ChunkBatch> out;
    out.reserve(frames->size());
    for (size_t i = 0; i < frames->size(); ++i) {
      out.push_back(ChunkBatch{std::move((*frames)[i]), static_cast<uint32_t>(base + i)});
    }
    chunk_counter_add(static_cast<uint32_t>(out.size()));
    // Back to the front, not the end, so this file is finished before the next one starts and rows
    // keep path order.
    readers_.push_front(std::move(reader));
    return SourcePoll::batches(std::move(out));
  }
}

}  // namespace vexil::pipe
