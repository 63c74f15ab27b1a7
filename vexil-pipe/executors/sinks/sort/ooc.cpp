/// The out-of-core sort's partitioning of the spill files and its read-back source.
#include "vexil-pipe/executors/sinks/sort/ooc.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "vexil-core/frame/group_by/into_groups.h"
#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/frame/split.h"
#include "vexil-core/frame/stack.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/ops/estimated_size.h"
#include "vexil-core/series/ops/search_sorted.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-io/ipc/file_reader.h"
#include "vexil-pipe/executors/sinks/group_by/group_by_sink.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/file.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/sys.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {

namespace {

using Clock = std::chrono::steady_clock;

struct DirEntry {
  std::string path;
  std::string name;
  bool is_dir = false;
  uint64_t size = 0;
};

// Every entry of `dir` but "." and "..", in the order the system lists them; entries gone by the
// time they are looked at are left out.
Result<std::vector<DirEntry>> list_dir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return io_error_with_path(dir, IoError::from_errno(errno));
  std::vector<DirEntry> out;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry{dir + "/" + std::string(name), std::string(name), false};
    struct stat st {};
    if (::lstat(entry.path.c_str(), &st) != 0) {
      const int code = errno;
      // A spill file the clean-up thread deleted after it was listed.
      if (code == ENOENT) {
        errno = 0;
        continue;
      }
      ::closedir(d);
      return io_error_with_path(entry.path, IoError::from_errno(code));
    }
    entry.is_dir = S_ISDIR(st.st_mode);
    entry.size = uint64_t(st.st_size);
    out.push_back(std::move(entry));
    errno = 0;
  }
  const int code = errno;
  ::closedir(d);
  if (code != 0) return io_error_with_path(dir, IoError::from_errno(code));
  return out;
}

// Gives every column the type of its schema entry where the kind differs: the file format gives an
// Enum back as a Categorical of its texts and drops a Categorical's lexical order, and gathered
// BinaryOffset rows come back as Binary.
Status conform_to_schema(DataFrame& frame, const Schema& schema) {
  if (frame.width() != schema.len()) return {};
  std::vector<Column>* columns = nullptr;
  for (size_t i = 0; i < frame.width(); ++i) {
    const DataType& want = schema.get_at_index(i)->value;
    const DataType& got = frame.columns()[i].dtype();
    if (got.tag() == want.tag() && (!want.is_categorical_kind() || got.category_order() == want.category_order())) {
      continue;
    }
    if (columns == nullptr) columns = &frame.columns_mut();
    VEXIL_ASSIGN_OR_RETURN(Series cast, series_cast_strict((*columns)[i].materialized_series(), want));
    (*columns)[i] = column_from_series(std::move(cast));
  }
  return {};
}

// Reads a spill file whole into memory (rows of it are still held when it is deleted) with the
// column types it was written with.
Result<DataFrame> read_sort_spill(const std::string& path, const Schema& schema) {
  VEXIL_ASSIGN_OR_RETURN(File file, open_file(path));
  io::IpcReader reader;
  reader.file = std::move(file);
  reader.memory_map = false;
  reader.no_outside_writer = true;
  Result<DataFrame> read = io::ipc_reader_finish(std::move(reader));
  if (!read) {
    if (const IoError* io = read.error().io_error()) return io_error_with_path(path, *io);
    return std::move(read.error()).add_context(fmt::format("reading spill file '{}'", path));
  }
  VEXIL_TRY(conform_to_schema(*read, schema));
  return std::move(*read);
}

// What a small stored frame takes beyond its rows, per column: the column's objects and the
// minimum blocks of its buffers. A file's rows spread over every partition, so the stores hold
// thousands of frames of a few hundred rows each, where this outweighs the rows themselves.
constexpr uint64_t kStoredColumnOverhead = 2048;

// The size of a frame as the partition stores count it.
uint64_t frame_bytes(const DataFrame& frame) {
  return sort_frame_bytes(frame) + kStoredColumnOverhead * frame.width();
}

// The summed sizes of the files; a file gone meanwhile counts nothing.
uint64_t files_on_disk_bytes(const std::vector<std::string>& paths) {
  uint64_t total = 0;
  for (const std::string& p : paths) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) total += uint64_t(st.st_size);
  }
  return total;
}

// Pops up to `n` frames of `store` (oldest first) and stacks them; nothing when none was queued.
std::optional<DataFrame> pop_stacked(PartitionStore& store, size_t n, size_t expected) {
  std::vector<DataFrame> frames;
  frames.reserve(std::min(n, expected));
  DataFrame f;
  while (frames.size() < n && store.queue.try_dequeue(f)) frames.push_back(std::move(f));
  if (frames.empty()) return std::nullopt;
  return accumulate_frames_vertical_unchecked(std::move(frames));
}

struct PartitionContext {
  size_t key_index;
  const Series* pivots;
  bool descending;
  bool nulls_last;
  bool parallel_grouping;
  PartitionStores* stores;
  uint64_t spill_size;
  SpillWriter* writer;
};

// Stacks frames taken from a partition's store and writes them as one file of its directory.
Status write_partition_frames(const PartitionContext& ctx, uint32_t partition, std::vector<DataFrame> frames) {
  if (frames.empty()) return {};
  DataFrame out = accumulate_frames_vertical_unchecked(std::move(frames));
  VEXIL_TRY(conform_to_schema(out, *ctx.writer->schema()));
  return ctx.writer->spill_partition_here(partition, std::move(out));
}

// Files one group's rows into its partition; a partition whose pending bytes already passed the
// spill size before this push is written out with what it holds but the frame just pushed. The
// counters go down by what was taken, so the frames left behind stay counted: cleared counters
// would leave one more uncounted frame behind at every write, and memory would grow with the input.
Status push_to_partition(const PartitionContext& ctx, uint32_t partition, DataFrame sub) {
  VEXIL_ASSERT(partition < ctx.stores->size(), "partition number within the stores");
  // The rows of a slice or gather point into the spill file's whole value buffers: a partition
  // that fills slowly would keep every file it took rows from alive, uncounted.
  own_view_buffers(sub);
  PartitionStore& store = *(*ctx.stores)[partition];
  const uint64_t size = frame_bytes(sub);
  const uint64_t previous_bytes = store.pending_bytes.fetch_add(size);
  const uint32_t previous_frames = store.pending_frames.fetch_add(1);
  store.queue.enqueue(std::move(sub));
  if (previous_bytes <= ctx.spill_size) return {};
  std::vector<DataFrame> frames;
  frames.reserve(previous_frames);
  uint64_t taken_bytes = 0;
  DataFrame f;
  while (frames.size() < previous_frames && store.queue.try_dequeue(f)) {
    taken_bytes += frame_bytes(f);
    frames.push_back(std::move(f));
  }
  store.pending_bytes.fetch_sub(taken_bytes);
  store.pending_frames.fetch_sub(uint32_t(frames.size()));
  return write_partition_frames(ctx, partition, std::move(frames));
}

// Writes every frame of a partition's store to the partition's directory.
Status flush_partition(const PartitionContext& ctx, uint32_t partition) {
  PartitionStore& store = *(*ctx.stores)[partition];
  std::vector<DataFrame> frames;
  DataFrame f;
  while (store.queue.try_dequeue(f)) frames.push_back(std::move(f));
  store.pending_bytes.store(0);
  store.pending_frames.store(0);
  return write_partition_frames(ctx, partition, std::move(frames));
}

Status partition_spill_file(const PartitionContext& ctx, const DirEntry& entry) {
  VEXIL_TRY(check_interrupt());
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, read_sort_spill(entry.path, *ctx.writer->schema()));
  VEXIL_ASSERT(ctx.key_index < frame.width(), "sort key index within the spilled frame");
  const Series keys = series_to_physical(frame.columns()[ctx.key_index].materialized_series());
  VEXIL_ASSIGN_OR_RETURN(std::vector<uint32_t> numbers,
                         sort_partition_numbers(keys, *ctx.pivots, ctx.descending, ctx.nulls_last));
  const bool ascending = std::is_sorted(numbers.begin(), numbers.end());
  const bool descending = !ascending && std::is_sorted(numbers.rbegin(), numbers.rend());
  UInt32Column column = UInt32Column::from_vec(NameStr(), arrow::Vec<uint32_t>::from_span(numbers));
  if (ascending || descending) column.set_sorted_flag(ascending ? Sortedness::Ascending : Sortedness::Descending);
  VEXIL_ASSIGN_OR_RETURN(GroupIndex groups,
                         build_numeric_groups(column, ctx.parallel_grouping, false));
  if (const GroupSlices* slices = groups.slices()) {
    for (const GroupSlice& s : slices->slices) {
      VEXIL_TRY(push_to_partition(ctx, numbers[s[0]], frame_slice(frame, s[0], s[1])));
    }
  } else {
    GroupFrameIter iter(frame, std::move(std::get<GroupRowLists>(groups.v)), ctx.parallel_grouping);
    while (iter.size_hint() > 0) {
      const uint32_t partition = numbers[iter.next_first_row()];
      std::optional<DataFrame> sub = iter.next();
      VEXIL_TRY(push_to_partition(ctx, partition, std::move(*sub)));
    }
  }
  ctx.writer->discard_path(entry.path);
  return {};
}

}  // namespace

void partition_spill_buffers(PartitionStores& stores, size_t n) {
  if (stores.size() > n) {
    stores.resize(n);
    return;
  }
  stores.reserve(n);
  while (stores.size() < n) stores.push_back(std::make_unique<PartitionStore>());
}

GroupFrameIter::GroupFrameIter(DataFrame frame, GroupRowLists groups, bool parallel)
    : frame_(std::move(frame)), groups_(std::move(groups)), parallel_(parallel) {}

size_t GroupFrameIter::size_hint() const {
  return std::min(groups_.first_rows.size(), groups_.row_lists.size()) - pos_;
}

std::optional<DataFrame> GroupFrameIter::next() {
  if (size_hint() == 0) return std::nullopt;
  UnitVec<uint32_t> rows = std::move(groups_.row_lists[pos_]);
  ++pos_;
  return frame_gather_rows(frame_, std::span<const uint32_t>(rows.data(), rows.size()), parallel_,
                           Sortedness::Ascending);
}

size_t GroupFrameIter::advance_by(size_t n) {
  while (n > 0) {
    if (!next()) return n;
    --n;
  }
  return 0;
}

Result<std::vector<uint32_t>> sort_partition_numbers(const Series& keys, const Series& pivots, bool descending,
                                                     bool nulls_last) {
  const uint32_t last = static_cast<uint32_t>(pivots.len());
  std::vector<uint32_t> out(keys.len(), 0);
  if (pivots.len() > 0 && !keys.is_empty()) {
    VEXIL_ASSIGN_OR_RETURN(Series at, series_search_sorted(pivots, keys, SearchSide::Any, descending));
    const Series one = at.rechunk();
    VEXIL_ASSIGN_OR_RETURN(const UInt32Column* typed, series_as_uint32(one));
    size_t i = 0;
    for (size_t c = 0; c < typed->chunks().size(); ++c) {
      for (uint32_t v : typed->chunk(c).values_span()) out[i++] = v;
    }
  }
  if (keys.has_nulls()) {
    // Nulls are not among the pivots: they take the end the sort puts them at.
    const uint32_t null_partition = nulls_last ? last : 0;
    size_t i = 0;
    for (const auto& chunk : keys.chunks()) {
      for (size_t r = 0; r < chunk->len(); ++r, ++i) {
        if (!chunk->is_valid(r)) out[i] = null_partition;
      }
    }
  }
  return out;
}

Result<SinkOutput> sort_ooc(OocSortInput input) {
  const Clock::time_point started = Clock::now();
  VEXIL_ASSIGN_OR_RETURN(uint64_t setting, ooc_sort_spill_size_setting());
  const bool parallel_grouping = ooc_sort_par_partition();
  const uint64_t free_memory = input.memory.available_bytes_now();
  const uint64_t n_pivots = input.pivots.len();
  const uint64_t spill_size = std::min(setting, free_memory / (3 * n_pivots + 1));
  const std::string dir = input.writer->dir();
  VEXIL_ASSIGN_OR_RETURN(std::vector<DirEntry> entries, list_dir(dir));
  std::erase_if(entries, [](const DirEntry& e) { return e.name == ".lock" || e.is_dir; });
  if (input.verbose) {
    write_diagnostic(fmt::format("spill size: {} mb\n", spill_size / 1'048'576));
    write_diagnostic(fmt::format("processing {} files\n", entries.size()));
  }
  PartitionStores stores;
  partition_spill_buffers(stores, n_pivots + 1);
  const PartitionContext ctx{input.key_index,    &input.pivots, input.descending, input.nulls_last,
                             parallel_grouping, &stores,       spill_size,       input.writer.get()};
  // A file is read whole, grouped and gathered into sub-frames while its frame lives: about
  // kFileCopies times its size at once. Files go in waves whose summed cost fits a quarter of the
  // free memory (the stores take about a third); a larger file goes alone. Each wave is one
  // parallel loop, so no worker waits on another's file.
  constexpr uint64_t kFileCopies = 3;
  const uint64_t wave_budget = free_memory / 4;
  std::vector<Status> results(entries.size());
  for (size_t begin = 0; begin < entries.size();) {
    size_t end = begin + 1;
    uint64_t cost = kFileCopies * entries[begin].size;
    while (end < entries.size() && cost + kFileCopies * entries[end].size <= wave_budget) {
      cost += kFileCopies * entries[end].size;
      ++end;
    }
    install([&] {
      worker_pool().parallel_for_each(end - begin, [&](size_t i) {
        results[begin + i] = partition_spill_file(ctx, entries[begin + i]);
      });
    });
    for (size_t i = begin; i < end; ++i) VEXIL_TRY(std::move(results[i]));
    begin = end;
  }
  // The stores hold thousands of small frames that the read-back takes late: under memory pressure
  // they go to disk, and the heap they leave in pieces goes back to the system, so that the
  // read-back's batches have it.
  uint64_t stored = 0;
  for (const auto& st : stores) stored += st->pending_bytes.load();
  if (stored > input.memory.available_bytes_now() / 4) {
    std::vector<Status> flushed(stores.size());
    install([&] {
      worker_pool().parallel_for_each(stores.size(), [&](size_t p) { flushed[p] = flush_partition(ctx, uint32_t(p)); });
    });
    for (Status& s : flushed) VEXIL_TRY(std::move(s));
    trim_allocator();
    if (input.verbose) write_diagnostic(fmt::format("wrote {} mb of partition stores\n", stored >> 20));
  }
  if (input.verbose) write_diagnostic(fmt::format("partitioning sort took: {}\n", duration_text(Clock::now() - started)));

  VEXIL_ASSIGN_OR_RETURN(std::vector<DirEntry> after, list_dir(dir));
  SortPipeSource::Parts parts;
  for (const DirEntry& e : after) {
    if (!e.is_dir) continue;
    // Only directories named by a partition number are partitions; anything else found there is passed by.
    auto number = parse_u64_decimal(e.name);
    if (!number || *number >= stores.size()) continue;
    parts.dirs.emplace_back(static_cast<uint32_t>(*number), e.path);
  }
  std::sort(parts.dirs.begin(), parts.dirs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (input.verbose) write_diagnostic("started sort source phase\n");
  parts.stores = std::move(stores);
  parts.spill_size = spill_size;
  return SinkOutput{PipeSourcePtr(std::make_unique<SortPipeSource>(std::move(input), std::move(parts)))};
}

SortPipeSource::SortPipeSource(OocSortInput input, Parts parts)
    : slice_(input.slice),
      writer_(std::move(input.writer)),
      parts_(std::move(parts)),
      source_started_at_(Clock::now()),
      spill_started_at_(input.spill_started_at),
      memory_(std::move(input.memory)),
      thread_count_(thread_count()),
      key_index_(input.key_index),
      next_chunk_no_(chunk_counter_load()),
      descending_(input.descending),
      nulls_last_(input.nulls_last) {
  chunk_counter_add(1);
}

std::optional<DataFrame> SortPipeSource::take_partition_frames(size_t p) {
  VEXIL_ASSERT(p < parts_.stores.size(), "partition number within the stores");
  PartitionStore& store = *parts_.stores[p];
  return pop_stacked(store, SIZE_MAX, size_t(store.pending_frames.load()) + 1);
}

void SortPipeSource::gather_partition_leftovers(size_t up_to, bool count, std::vector<DataFrame>& frames,
                                                uint64_t& bytes) {
  for (size_t p = next_partition_; p < up_to; ++p) {
    std::optional<DataFrame> f = take_partition_frames(p);
    if (!f) continue;
    if (count) bytes += frame_bytes(*f);
    frames.push_back(std::move(*f));
  }
  next_partition_ = up_to + 1;
}

Result<SourcePoll> SortPipeSource::end(const PipeContext& context) {
  if (context.verbose) {
    write_diagnostic(fmt::format("sort source phase took: {}\n", duration_text(Clock::now() - source_started_at_)));
    write_diagnostic(fmt::format("full ooc sort took: {}\n", duration_text(Clock::now() - spill_started_at_)));
  }
  // Nothing is left to read: the spill directory goes now, not when the pipeline drops the source.
  finished_ = true;
  parts_.stores.clear();
  writer_.reset();
  return SourcePoll::exhausted();
}

Result<SourcePoll> SortPipeSource::next_batches(const PipeContext& context) {
  const size_t n_parts = parts_.stores.size();
  if (finished_ || next_partition_ >= n_parts) return end(context);
  VEXIL_TRY(check_interrupt());
  std::vector<DataFrame> frames;
  uint64_t bytes = 0;
  if (next_dir_ >= parts_.dirs.size()) {
    gather_partition_leftovers(n_parts, false, frames, bytes);
    if (frames.empty()) return end(context);
    finished_ = true;
    VEXIL_ASSIGN_OR_RETURN(std::vector<ChunkBatch> out,
                           emit_sorted_batch(accumulate_frames_vertical_unchecked(std::move(frames))));
    return SourcePoll::batches(std::move(out));
  }
  auto [d, path] = parts_.dirs[next_dir_++];
  gather_partition_leftovers(d, true, frames, bytes);
  // The batch is stacked, rechunked, sorted and gathered, and the next pipeline still holds rows
  // of the one before: an eighth of the free memory keeps every copy within it. A partition joins
  // the batch only when its files and stored frames fit what is left of that, so only a partition
  // larger than the whole share makes a batch pass it.
  const uint64_t budget = memory_.available_bytes() / 8;
  std::vector<std::string> read_dirs;
  VEXIL_ASSIGN_OR_RETURN(std::vector<std::string> files, list_spill_partition(writer_->dir(), d));
  for (;;) {
    if (std::optional<DataFrame> f = take_partition_frames(d)) {
      bytes += frame_bytes(*f);
      frames.push_back(std::move(*f));
    }
    std::vector<std::optional<Result<DataFrame>>> read(files.size());
    install([&] {
      worker_pool().parallel_for_each(files.size(), [&](size_t i) { read[i].emplace(read_sort_spill(files[i], *writer_->schema())); });
    });
    std::vector<DataFrame> from_disk;
    from_disk.reserve(files.size());
    for (auto& r : read) {
      if (!*r) return std::move(*r).error();
      from_disk.push_back(std::move(**r));
    }
    read.clear();
    if (!from_disk.empty()) {
      DataFrame stacked = accumulate_frames_vertical_unchecked(std::move(from_disk));
      bytes += frame_bytes(stacked);
      frames.push_back(std::move(stacked));
    }
    read_dirs.push_back(path);
    if (next_dir_ >= parts_.dirs.size()) break;
    const uint32_t next = parts_.dirs[next_dir_].first;
    VEXIL_ASSIGN_OR_RETURN(std::vector<std::string> next_files, list_spill_partition(writer_->dir(), next));
    uint64_t next_bytes = files_on_disk_bytes(next_files);
    for (size_t p = next_partition_; p <= next; ++p) next_bytes += parts_.stores[p]->pending_bytes.load();
    if (bytes + next_bytes > budget) break;
    std::tie(d, path) = parts_.dirs[next_dir_++];
    files = std::move(next_files);
    gather_partition_leftovers(d, true, frames, bytes);
  }
  Result<std::vector<ChunkBatch>> out =
      frames.empty() ? Result<std::vector<ChunkBatch>>(std::vector<ChunkBatch>{})
                     : emit_sorted_batch(accumulate_frames_vertical_unchecked(std::move(frames)));
  for (std::string& p : read_dirs) writer_->discard_path(std::move(p));
  VEXIL_ASSIGN_OR_RETURN(std::vector<ChunkBatch> batches, std::move(out));
  return SourcePoll::batches(std::move(batches));
}

Result<std::vector<ChunkBatch>> SortPipeSource::emit_sorted_batch(DataFrame frame) {
  const SingleSortOptions options{.descending = descending_, .nulls_last = nulls_last_, .multithreaded = true,
                                  .maintain_order = false, .limit = std::nullopt};
  const uint64_t h = frame.height();
  DataFrame sorted;
  if (slice_) {
    auto& [offset, remaining] = *slice_;
    if (uint64_t(offset) >= h) {
      offset -= int64_t(h);
      sorted = frame_slice(frame, 0, 0);
      if (remaining == 0) finished_ = true;
    } else {
      const uint64_t taken = std::min<uint64_t>(remaining, h - uint64_t(offset));
      VEXIL_ASSIGN_OR_RETURN(sorted, sort_by_key_column(std::move(frame), key_index_,
                                                        std::make_pair(offset, remaining), options));
      remaining -= taken;
      offset = 0;
      if (remaining == 0) finished_ = true;
    }
  } else {
    VEXIL_ASSIGN_OR_RETURN(sorted, sort_by_key_column(std::move(frame), key_index_, std::nullopt, options));
  }
  std::vector<DataFrame> pieces = frame_split_into_parts(sorted, thread_count_, true);
  std::vector<ChunkBatch> out;
  out.reserve(pieces.size());
  for (DataFrame& p : pieces) out.push_back(ChunkBatch{std::move(p), next_chunk_no_++});
  return out;
}

}  // namespace vexil::pipe
