/// The Parquet batch reader: runs of row groups fetched by positioned reads, decoded by the read
/// core, cut near the target size and handed out from a queue.
#include "vexil-io/parquet/read/batch_reader.h"

#include <limits>

#include "vexil-core/frame/rows.h"
#include "vexil-error/macros.h"
#include "vexil-io/parquet/read/file_reader.h"
#include "vexil-parquet/parquet/error.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::io {

namespace {

// Doubles as "no end" and as the ceiling at which the row sums below stop instead of wrapping.
constexpr uint64_t kNoEnd = std::numeric_limits<uint64_t>::max();

// Adds offset and length without overflow: a slice of offset 5 and the largest possible length
// ends at kNoEnd, where plain addition would wrap to 4 and end the read at once.
uint64_t slice_end(RowSlice slice) {
  return slice.second > kNoEnd - slice.first ? kNoEnd : slice.first + slice.second;
}

// Gives the file position of the first row of group `end`, counting every row of the groups before
// it whether or not the slice or predicate keeps them. An `end` past the last group gives the
// file's total.
uint64_t rows_before(const std::vector<parquet::RowGroupMetadata>& groups, size_t end) {
  uint64_t pos = 0;
  for (size_t i = 0; i < end && i < groups.size(); ++i) {
    pos = groups[i].num_rows() > kNoEnd - pos ? kNoEnd : pos + groups[i].num_rows();
  }
  return pos;
}

Result<::vexil::SharedBytes> read_range(const ParquetFileBytes& file, uint64_t start,
                                        uint64_t end) {
  // For bytes already in memory the range is checked and a subslice returned; no read is needed.
  if (const auto* bytes = std::get_if<::vexil::SharedBytes>(&file)) {
    if (start > end || end > bytes->size()) {
      return parquet::parquet_error_to_engine_error(parquet::ParquetFormatError::out_of_spec(
          fmt::format("Column chunk byte range {}..{} lies outside the file of {} bytes", start,
                      end, bytes->size())));
    }
    return bytes->subslice(size_t(start), size_t(end));
  }
  const File& f = *std::get<std::shared_ptr<const File>>(file);
  std::vector<uint8_t> out(size_t(end - start));
  size_t got = 0;
  while (got < out.size()) {
    VEXIL_ASSIGN_OR_RETURN(
        size_t k, f.read_at(start + got, std::span<uint8_t>(out.data() + got, out.size() - got)));
    // A read of 0 bytes before the range is complete means the file ended early. It must be an
    // error, since the loop would otherwise never finish.
    if (k == 0) {
      return parquet::parquet_error_to_engine_error(parquet::ParquetFormatError::out_of_spec(
          fmt::format("Column chunk byte range {}..{} ends past the end of the file (it changed "
                      "while it was read)",
                      start, end)));
    }
    got += k;
  }
  return ::vexil::SharedBytes::from_vector(std::move(out));
}

// Cuts a frame of k >= 2 times the target into k parts, the last taking the rest.
void queue_frame(std::deque<DataFrame>& queue, DataFrame frame, size_t target) {
  // Whole division means only frames of at least twice the target are cut. With a target of 300,
  // 599 rows stay whole, while 1000 rows give k = 3 and parts of 333, 333 and 334, so no part
  // falls below the target. The target must not be 0, which the constructor ensures.
  const size_t k = frame.height() / target;
  if (k < 2) {
    queue.push_back(std::move(frame));
    return;
  }
  const size_t part = frame.height() / k;
  for (size_t i = 0; i < k; ++i) {
    const size_t len = i + 1 < k ? part : frame.height() - part * (k - 1);
    queue.push_back(frame_slice(frame, int64_t(i * part), len));
  }
}

}  // namespace

ParquetBatchReader::ParquetBatchReader(ParquetBatchInputs inputs) : in_(std::move(inputs)) {
  // Without a projection every schema column is listed in order, so the later code needs no
  // separate case for it.
  if (in_.projection) {
    projection_ = *in_.projection;
  } else {
    projection_.resize(in_.schema->len());
    for (size_t i = 0; i < projection_.size(); ++i) projection_[i] = i;
  }
  // queue_frame divides by this value, so 0 is raised to 1.
  if (in_.chunk_size == 0) in_.chunk_size = 1;
  // The batch rule has no predicate step: Prefiltered only when asked for.
  in_.parallel = resolve_parallel_mode(in_.parallel, in_.metadata->row_groups.size(),
                                       projection_.size(), worker_pool().thread_count(), nullptr);
}

std::unique_ptr<ParquetBatchReader> ParquetBatchReader::batch_reader_new(
    ParquetBatchInputs inputs) {
  return std::unique_ptr<ParquetBatchReader>(new ParquetBatchReader(std::move(inputs)));
}

// `position_` is the file row at which the next undecoded group starts, so reading ends once that
// reaches the slice's end, even if groups remain. An empty slice at offset 0 is finished before
// anything is decoded.
bool ParquetBatchReader::finished() const {
  return position_ >= slice_end(in_.slice) || next_row_group_ >= in_.metadata->row_groups.size();
}

// Reads the column chunks of groups `first` up to but not including `last` for the projected
// columns, keyed by their start offset in the file. A failed read discards the whole run.
Result<ColumnStore> ParquetBatchReader::fetch_run(size_t first, size_t last) const {
  ColumnStore::Chunks chunks;
  for (size_t g = first; g < last; ++g) {
    const parquet::RowGroupMetadata& md = in_.metadata->row_groups[g];
    for (size_t i : projection_) {
      const auto& [name, field] = *(in_.schema->begin() + static_cast<ptrdiff_t>(i));
      auto cols = md.columns_under_root(name.view());
      // A root column this group does not have contributes no bytes and is left to the decoder.
      if (!cols) continue;
      for (const parquet::ColumnChunkMetadata* c : *cols) {
        if (c->column_chunk().file_path) continue;  // refused when the chunk is read
        // The start offset is the key, so a chunk reached twice, as with a repeated projection
        // position, is fetched once.
        const auto [start, end] = c->byte_range();
        // A chunk of no bytes is never fetched: it would stand for another starting there.
        if (start == end || chunks.contains(start)) continue;
        VEXIL_ASSIGN_OR_RETURN(::vexil::SharedBytes bytes, read_range(in_.file, start, end));
        chunks.emplace(start, std::move(bytes));
      }
    }
  }
  return ColumnStore::prefetched(std::move(chunks));
}

// Decodes the next run of groups into the queue and returns false when none is left in the slice.
// True does not promise a new frame, because a predicate may have dropped every row.
Result<bool> ParquetBatchReader::decode_next_run(size_t n) {
  const auto& groups = in_.metadata->row_groups;
  // Groups before the slice are passed over; the run holds up to n groups from the first in it.
  const auto [first, slice_last] =
      row_group_range_for_slice(next_row_group_, groups.size(), in_.slice, groups);
  // The run is bounded by the groups left before it is added to `first`, so a huge `n` cannot
  // overflow. With 10 groups, `first` 8 and `n` 4, the run ends at 10, or sooner if the slice
  // does.
  const size_t last = std::min(slice_last, first + std::min(n, groups.size() - first));
  if (first >= last) {
    // Moving to the end makes finished() true, so later pulls do not search for groups again.
    next_row_group_ = groups.size();
    return false;
  }
  VEXIL_ASSIGN_OR_RETURN(ColumnStore store, fetch_run(first, last));
  ParquetReadInputs core;
  // The core input only points at the store, which therefore has to stay alive until the read
  // below has returned its frames.
  core.store = &store;
  core.metadata = in_.metadata.get();
  core.schema = in_.schema.get();
  core.predicate = in_.predicate;
  core.row_index = in_.row_index;
  core.mode = in_.parallel;
  core.projection = projection_;
  core.use_statistics = in_.use_statistics;
  core.hive_columns = in_.hive_columns;
  // Every strategy numbers rows from the counter as the file position of the run's first group.
  const uint64_t before = rows_before(groups, first);
  if (before > std::numeric_limits<uint32_t>::max() && in_.row_index)
    return row_count_overflow_error();
  // Without a row index, a position beyond 32 bits is no error; it is clamped so that the
  // conversion cannot wrap to a small number.
  uint32_t counter =
      static_cast<uint32_t>(std::min<uint64_t>(before, std::numeric_limits<uint32_t>::max()));
  VEXIL_ASSIGN_OR_RETURN(std::vector<DataFrame> frames, worker_pool().install([&] {
    return read_parquet_core(core, counter, first, last, in_.slice);
  }));
  // Progress is recorded only after the decode succeeded, so an error leaves both members at the
  // start of the same run.
  next_row_group_ = last;
  position_ = rows_before(groups, last);
  for (DataFrame& f : frames) {
    // Empty frames are not queued, so pull_batches can take an empty output to mean that no rows
    // were found.
    if (f.height() == 0) continue;
    // The path column goes on before the frame is cut, so that each part carries it.
    if (in_.file_path) {
      Scalar label(DataType::string(), AnyValue::string_owned(in_.file_path->second));
      const size_t height = f.height();
      frame_push_column_unchecked(
          f, Column(ScalarColumn(in_.file_path->first, std::move(label), height)));
    }
    queue_frame(queue_, std::move(f), in_.chunk_size);
  }
  return true;
}

// Builds the frame for a read without rows, including the hive, row index and path columns, so its
// columns correspond to those of a decoded batch. The path column has height 0, so its null value
// appears in no row.
Result<DataFrame> ParquetBatchReader::empty_frame() const {
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, materialize_empty_frame(projection_, *in_.schema,
                                                                  in_.hive_columns, in_.row_index));
  if (in_.file_path) {
    frame_push_column_unchecked(
        frame, Column(ScalarColumn(in_.file_path->first,
                                   Scalar(DataType::string(), AnyValue::null()), 0)));
  }
  return frame;
}

// Here `n` limits both the frames handed out and the groups decoded per run. Frames beyond it stay
// queued: with 5 queued and `n` 2, two are returned and the next call serves two more without
// decoding.
Result<std::optional<std::vector<DataFrame>>> ParquetBatchReader::pull_batches(size_t n) {
  // With 0 the loops below would do nothing, and the call would look like the end of the data.
  if (n == 0) n = 1;
  // One run may yield too few frames when rows are filtered away, so runs are decoded until `n`
  // frames are queued or the groups end.
  while (queue_.size() < n && !finished()) {
    VEXIL_ASSIGN_OR_RETURN(bool decoded, decode_next_run(n));
    if (!decoded) break;
  }
  std::vector<DataFrame> out;
  while (!queue_.empty() && out.size() < n) {
    out.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  if (!out.empty()) {
    delivered_ = true;
    return std::optional<std::vector<DataFrame>>(std::move(out));
  }
  // The empty optional marks the end and comes only after something was delivered, so a caller
  // sees at least one frame, if only an empty one, unless an error occurs.
  if (delivered_) return std::optional<std::vector<DataFrame>>();
  // Nothing to hand out at all: one empty frame of the projected columns, then the end.
  delivered_ = true;
  VEXIL_ASSIGN_OR_RETURN(DataFrame empty, empty_frame());
  out.push_back(std::move(empty));
  return std::optional<std::vector<DataFrame>>(std::move(out));
}

}  // namespace vexil::io
