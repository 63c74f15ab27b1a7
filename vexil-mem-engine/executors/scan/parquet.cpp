/// The Parquet scan executor: per-file readers in parallel batches, the slice spread over files.
#include "vexil-mem-engine/executors/scan/parquet.h"

#include <limits>

#include <fmt/format.h>

#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/stack.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"
#include "vexil-io/parquet/read/file_reader.h"
#include "vexil-io/predicates.h"
#include "vexil-io/utils/scan_source.h"
#include "vexil-mem-engine/executors/scan/multi_file.h"
#include "vexil-mem-engine/executors/scan/scan_filter.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::mem {

namespace {

constexpr size_t kMaxBatch = 128;
constexpr size_t kCountChunk = 8;
constexpr uint64_t kNoEnd = std::numeric_limits<uint64_t>::max();

uint64_t saturating_add(uint64_t a, uint64_t b) { return b > kNoEnd - a ? kNoEnd : a + b; }

// The per-file slice: (offset within the file, length) of the scan slice [start, end) for a file of
// `n` rows after `before` rows.
io::RowSlice split_slice_at_file(uint64_t n, uint64_t before, uint64_t start, uint64_t end) {
  if (before >= end || saturating_add(before, n) <= start) return {0, 0};
  const uint64_t offset = start > before ? start - before : 0;
  const uint64_t over = saturating_add(before, n) > end ? saturating_add(before, n) - end : 0;
  return {offset, n - offset - over};
}

// Runs `f(i)` for every i in [0, n) on the WorkerPool; the first error in index order wins.
template <class T, class F>
Result<std::vector<T>> run_parallel(size_t n, F&& f) {
  std::vector<std::optional<Result<T>>> slots(n);
  if (n == 1) {
    slots[0].emplace(f(0));
  } else {
    worker_pool().install([&] { worker_pool().parallel_for_each(n, [&](size_t i) { slots[i].emplace(f(i)); }); });
  }
  std::vector<T> out;
  out.reserve(n);
  for (auto& s : slots) {
    if (!*s) return std::move(*s).error();
    out.push_back(std::move(**s));
  }
  return out;
}

// Whether the scan's output holds a Categorical or Enum column (List inner types included): its
// files then share one string cache, or their maps could not be stacked.
bool output_has_categoricals(const SchemaRef& schema, const std::shared_ptr<const std::vector<NameStr>>& columns) {
  if (!schema) return false;
  if (!columns) {
    for (const auto& [name, dtype] : *schema) {
      if (contains_categoricals(dtype)) return true;
    }
    return false;
  }
  for (const NameStr& name : *columns) {
    const DataType* dtype = schema->get(name.view());
    if (dtype != nullptr && contains_categoricals(*dtype)) return true;
  }
  return false;
}

std::string input_label(const plan::ScanInputs& sources, size_t i) {
  if (sources.is_paths()) return (*sources.path_list())[i];
  return sources.display().starts_with("files") ? "open-file" : "in-mem";
}

// A failure of file `i`'s footer, with the file named in front when the sources are paths: in a
// folder, the argument alone does not say which file is damaged.
EngineError named_footer_error(const plan::ScanInputs& sources, size_t i, EngineError error) {
  if (!sources.is_paths() || error.kind() == ErrorKind::Context || error.kind() == ErrorKind::IO ||
      is_interrupted_error(error)) {
    return error;
  }
  return EngineError::make(
      error.kind(),
      fmt::format("reading '{}': {}", escape_controls((*sources.path_list())[i]), error.message()));
}

}  // namespace

struct ParquetScanExecNode::FileEntry {
  std::unique_ptr<io::ParquetFileReader> reader;
  uint64_t rows = 0;
};

Result<::vexil::SharedBytes> ParquetScanExecNode::input_bytes(size_t i) const {
  // The bytes planning read of this input (its footer) are taken over, not read again.
  std::optional<io::ScanSource> source;
  if (file_info_.held_sources) source = file_info_.held_sources->take(i);
  if (!source) {
    VEXIL_ASSIGN_OR_RETURN(io::ScanSource opened, io::ScanSource::open(sources_.entry_at(i), false));
    source.emplace(std::move(opened));
  }
  VEXIL_TRY(source->require_random_access("Parquet"));
  VEXIL_ASSIGN_OR_RETURN(io::SharedBytes bytes, std::move(*source).read_all());
  return ::vexil::SharedBytes(std::move(bytes.owner), bytes.bytes);
}

Result<std::shared_ptr<const parquet::FileMetadata>> ParquetScanExecNode::first_file_metadata() {
  if (metadata_) return metadata_;
  VEXIL_ASSERT(!sources_.empty());
  VEXIL_ASSIGN_OR_RETURN(::vexil::SharedBytes bytes, input_bytes(0));
  io::ParquetFileReader reader(std::move(bytes));
  VEXIL_ASSIGN_OR_RETURN(metadata_, reader.file_metadata());
  return metadata_;
}

Result<ParquetScanExecNode::FileEntry> ParquetScanExecNode::open_file_reader(size_t i, io::ParquetParallelMode mode) {
  VEXIL_ASSERT(i < sources_.len());
  VEXIL_ASSIGN_OR_RETURN(::vexil::SharedBytes bytes, input_bytes(i));
  auto reader = std::make_unique<io::ParquetFileReader>(std::move(bytes));
  if (i == 0 && metadata_) reader->set_file_metadata(metadata_);
  reader->set_rechunk(false);
  reader->set_low_memory(options_.low_memory);
  reader->set_use_statistics(options_.use_statistics);
  reader->set_parallel(mode);
  if (hive_parts_) {
    VEXIL_ASSERT(i < hive_parts_->size());
    VEXIL_ASSIGN_OR_RETURN(std::vector<Series> hive, plan::hive_partition_columns((*hive_parts_)[i]));
    reader->set_hive_columns(std::move(hive));
  }
  if (file_options_.include_file_paths) {
    reader->set_file_path_column(std::pair{*file_options_.include_file_paths, input_label(sources_, i)});
  }
  Result<uint64_t> rows = reader->file_row_count();
  if (!rows) return named_footer_error(sources_, i, std::move(rows).error());
  return FileEntry{std::move(reader), *rows};
}

Result<uint64_t> ParquetScanExecNode::count_file_rows(size_t i) {
  if (i == 0 && metadata_) return metadata_->num_rows;
  VEXIL_ASSIGN_OR_RETURN(::vexil::SharedBytes bytes, input_bytes(i));
  io::ParquetFileReader reader(std::move(bytes));
  Result<uint64_t> rows = reader.file_row_count();
  if (!rows) return named_footer_error(sources_, i, std::move(rows).error());
  return rows;
}

Result<DataFrame> ParquetScanExecNode::parquet_scan_read() {
  // 1. With a row index the rows are numbered before the filter runs on the concatenated frame;
  // otherwise every file's reader takes the predicate (statistics, prefiltering, filtered groups).
  EvalExprRef predicate = std::move(predicate_);
  std::shared_ptr<const io::PushedPredicate> post_predicate;
  std::shared_ptr<const io::PushedPredicate> file_predicate;
  if (predicate && file_options_.row_index) {
    post_predicate = to_scan_predicate(predicate);
  } else {
    file_predicate = to_scan_predicate(predicate);
  }
  // One code space for the categorical columns of every file; each file's own hold nests inside.
  std::optional<StringCacheHolder> hold;
  if (output_has_categoricals(file_info_.schema, file_options_.with_columns)) hold.emplace();
  // 2. Remote reads are not part of this build.
  if (sources_.is_paths() && !sources_.empty() && (sources_.is_cloud_address() || is_force_async_enabled())) {
    return EngineError::compute("activate 'cloud, ' feature");
  }
  const size_t threads = worker_pool().thread_count();
  io::ParquetParallelMode mode = options_.parallel;
  if (mode == io::ParquetParallelMode::Auto && sources_.len() > threads) mode = io::ParquetParallelMode::RowGroups;
  const size_t batch = std::min(threads, kMaxBatch);
  // 5. and 6. The first schema and the projected one.
  VEXIL_ASSERT(file_info_.reader_schema.has_value());
  const auto* first_ptr = std::get_if<std::shared_ptr<const ArrowSchema>>(&*file_info_.reader_schema);
  VEXIL_ASSERT(first_ptr != nullptr && *first_ptr != nullptr);
  const std::shared_ptr<const ArrowSchema> first_schema = *first_ptr;
  std::optional<ArrowSchema> projected;
  if (file_options_.with_columns) {
    VEXIL_ASSIGN_OR_RETURN(ArrowSchema p, first_schema->project_names(*file_options_.with_columns));
    projected = std::move(p);
  }
  std::optional<plan::RowIndex> row_index = std::move(file_options_.row_index);
  file_options_.row_index.reset();
  // 9. The scan slice.
  uint64_t start = 0;
  uint64_t end = kNoEnd;
  size_t first_source = 0;
  if (file_options_.slice) {
    const auto [offset, length] = *file_options_.slice;
    if (offset >= 0) {
      start = static_cast<uint64_t>(offset);
      end = saturating_add(start, length);
    } else {
      // Counted from the end: find the first file whose rows reach back k rows.
      const uint64_t k = static_cast<uint64_t>(-(offset + 1)) + 1;
      uint64_t counted = 0;
      uint64_t before_first = 0;
      bool found = false;
      const size_t n = sources_.len();
      for (size_t hi = n; hi > 0;) {
        const size_t lo = hi > kCountChunk ? hi - kCountChunk : 0;
        VEXIL_ASSIGN_OR_RETURN(std::vector<uint64_t> counts,
                               run_parallel<uint64_t>(hi - lo, [&](size_t j) { return count_file_rows(hi - 1 - j); }));
        for (size_t j = 0; j < counts.size(); ++j) {
          if (!found) {
            counted += counts[j];
            if (counted >= k) {
              found = true;
              first_source = hi - 1 - j;
            }
          } else {
            before_first += counts[j];
          }
        }
        hi = lo;
      }
      uint64_t len = length;
      if (counted < k) {
        start = 0;
        len = length > k - counted ? length - (k - counted) : 0;
      } else {
        start = counted - k;
      }
      end = saturating_add(start, len);
      if (row_index) row_index->offset = static_cast<uint32_t>(row_index->offset + before_first);
    }
  }
  // 10. Batches of files.
  std::vector<DataFrame> frames;
  uint64_t position = 0;
  const size_t n = sources_.len();
  for (size_t i = first_source; i < n; i += batch) {
    if (position >= end && !frames.empty()) break;
    const size_t stop = std::min(i + batch, n);
    VEXIL_ASSIGN_OR_RETURN(std::vector<FileEntry> entries,
                           run_parallel<FileEntry>(stop - i, [&](size_t j) { return open_file_reader(i + j, mode); }));
    std::vector<std::pair<uint64_t, io::RowSlice>> slices;
    for (const FileEntry& e : entries) {
      // The numbers continue across files; one past 32 bits would repeat earlier files' numbers.
      if (row_index && uint64_t(row_index->offset) + position > UINT32_MAX) {
        return row_index_overflow(uint64_t(row_index->offset) + position);
      }
      slices.emplace_back(position, split_slice_at_file(e.rows, position, start, end));
      position = saturating_add(position, e.rows);
    }
    VEXIL_ASSIGN_OR_RETURN(std::vector<DataFrame> batch_frames, run_parallel<DataFrame>(entries.size(), [&](size_t j) -> Result<DataFrame> {
      io::ParquetFileReader& reader = *entries[j].reader;
      if (row_index) {
        reader.set_row_index(io::ParquetRowIndex{row_index->name,
                                                 static_cast<uint32_t>(row_index->offset + slices[j].first)});
      }
      reader.set_slice(slices[j].second);
      reader.set_predicate(file_predicate);
      Status selected = reader.select_by_schema(first_schema, projected ? &*projected : nullptr,
                                                file_options_.allow_missing_columns);
      if (!selected) {
        // A file that does not match the first one is named, in an error of the same kind.
        EngineError e = std::move(selected).error();
        if (!sources_.is_paths() || e.kind() == ErrorKind::Context || e.kind() == ErrorKind::IO) {
          return e;
        }
        return EngineError::make(
            e.kind(), fmt::format("reading '{}': {}", (*sources_.path_list())[i + j], e.message()));
      }
      return reader.read_to_frame();
    }));
    for (DataFrame& f : batch_frames) frames.push_back(std::move(f));
  }
  // 11. to 13.
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, accumulate_frames_vertical(std::move(frames)));
  file_info_.row_estimation = {frame.height(), frame.height()};
  if (post_predicate) VEXIL_TRY(io::apply_predicate(frame, post_predicate.get(), true));
  if (file_options_.rechunk) frame_rechunk_parallel(frame);
  return frame;
}

Result<DataFrame> ParquetScanExecNode::execute(expr::RunState&) { return parquet_scan_read(); }

Result<DataFrame> ParquetScanExecNode::read_frame(std::shared_ptr<const std::vector<NameStr>> with_columns,
                                                  std::optional<std::pair<int64_t, uint64_t>> slice,
                                                  EvalExprRef predicate, std::optional<plan::RowIndex> row_index) {
  file_options_.with_columns = std::move(with_columns);
  file_options_.slice = slice;
  predicate_ = std::move(predicate);
  file_options_.row_index = std::move(row_index);
  if (!file_info_.reader_schema) VEXIL_TRY(file_schema());
  return parquet_scan_read();
}

Result<SchemaRef> ParquetScanExecNode::file_schema() {
  if (!file_info_.reader_schema) {
    VEXIL_ASSIGN_OR_RETURN(auto md, first_file_metadata());
    VEXIL_ASSIGN_OR_RETURN(ArrowSchema arrow, parquet::arrow_schema_of_file(*md));
    VEXIL_ASSIGN_OR_RETURN(Schema schema, schema_from_arrow_schema(arrow));
    file_info_.schema = std::make_shared<const Schema>(std::move(schema));
    file_info_.reader_schema = std::make_shared<const ArrowSchema>(std::move(arrow));
  }
  return file_info_.schema;
}

Result<uint32_t> ParquetScanExecNode::file_row_count() {
  VEXIL_ASSIGN_OR_RETURN(auto md, first_file_metadata());
  if (md->num_rows > std::numeric_limits<uint32_t>::max()) return io::row_count_overflow_error();
  return static_cast<uint32_t>(md->num_rows);
}

}  // namespace vexil::mem
