/// The one-key sort sink: holding, the memory check, spilling and both finishes.
#include "vexil-pipe/executors/sinks/sort/sink.h"

#include <algorithm>
#include <thread>

#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/split.h"
#include "vexil-core/frame/stack.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-pipe/executors/sinks/sort/ooc.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {

namespace {
using Clock = std::chrono::steady_clock;
// Keys sampled from each spilled part for the choice of pivots.
constexpr size_t kPivotSamplesPerPart = 8;
}  // namespace

SortPipeSink::SortPipeSink(size_t key_index, SortSlice slice, SortMultipleOptions options, SchemaRef input_schema)
    : key_index_(key_index),
      slice_(slice),
      options_(std::move(options)),
      input_schema_(std::move(input_schema)),
      memory_(thread_count()),
      shared_(std::make_shared<SortSinkShared>()),
      spilling_(force_ooc_enabled()) {}

SortPipeSink::SortPipeSink(const SortPipeSink& o, int)
    : key_index_(o.key_index_),
      slice_(o.slice_),
      options_(o.options_),
      input_schema_(o.input_schema_),
      memory_(o.memory_),
      shared_(o.shared_),
      spill_started_at_(o.spill_started_at_),
      spill_batch_bytes_(o.spill_batch_bytes_),
      spill_share_bytes_(o.spill_share_bytes_),
      spilling_(o.spilling_) {}

Result<std::unique_ptr<SortPipeSink>> new_sort_sink(size_t key_index, SortSlice slice, SortMultipleOptions options,
                                                    SchemaRef input_schema) {
  auto sink = std::make_unique<SortPipeSink>(key_index, slice, std::move(options), std::move(input_schema));
  if (sink->spilling()) {
    if (is_verbose_enabled()) write_diagnostic("OOC sort forced\n");
    VEXIL_TRY(sink->start_spilling());
  }
  return sink;
}

Status SortPipeSink::start_spilling() {
  if (is_verbose_enabled()) write_diagnostic("OOC sort started\n");
  spill_started_at_ = Clock::now();
  spilling_ = true;
  // Spill batches never exceed a partition's spill size, so a small setting gives many small
  // files, many pivots and fine partitions; nor their share of half the free memory: each of the
  // n forks holds a batch while it writes a part of it on its own thread, the part copied once
  // for its chunks and once more as the file's body, and the pipeline carries the next chunks.
  VEXIL_ASSIGN_OR_RETURN(uint64_t spill_size, ooc_sort_spill_size_setting());
  const uint64_t n = std::max<uint64_t>(thread_count(), 1);
  const uint64_t share = memory_.available_bytes_now() / (2 * (3 * n + 2));
  spill_batch_bytes_ = std::min(kSortSpillBatchBytes, spill_size);
  spill_share_bytes_ = std::max<uint64_t>(share, 256 << 10);
  std::lock_guard lock(shared_->mu);
  if (shared_->writer) return {};
  VEXIL_ASSIGN_OR_RETURN(shared_->writer, SpillWriter::open(input_schema_, "sort"));
  return {};
}

Status SortPipeSink::spill_collected(bool force) {
  if (!force && held_bytes_ <= spill_batch_bytes_ && held_bytes_ + held_view_bytes_ <= spill_share_bytes_) return {};
  if (frames_.empty()) return {};
  DataFrame stacked = accumulate_frames_vertical_unchecked(std::move(frames_));
  frames_.clear();
  held_bytes_ = 0;
  held_view_bytes_ = 0;
  if (stacked.height() == 0) return {};
  SpillWriterRef writer;
  {
    std::lock_guard lock(shared_->mu);
    writer = shared_->writer;
  }
  VEXIL_ASSERT(writer != nullptr, "a spilling sort sink has a spill writer");
  // What was held before spilling began goes out in batches of the spill batch size: the writer
  // copies a batch whole while it encodes it, and each batch adds a pivot.
  // The 32 MiB cap was chosen in estimated bytes (smaller real batches would make more files and
  // pivots); the memory share counts the views as well.
  const uint64_t bytes = frame_estimated_size(stacked);
  const uint64_t with_views = bytes + frame_view_bytes(stacked);
  const uint64_t wanted = std::max(bytes / std::max<uint64_t>(spill_batch_bytes_, 1), with_views / spill_share_bytes_);
  const size_t parts = size_t(std::clamp<uint64_t>(wanted, 1, stacked.height()));
  for (DataFrame& part : frame_split_even(std::move(stacked), parts, false)) {
    if (part.height() == 0) continue;
    const Column key = column_to_physical(part.columns()[key_index_]);
    // A few keys spread over the part, among which `finish` picks the pivots: one key per part
    // makes partitions whose sizes vary several-fold, and a read-back batch takes at least one.
    // Gathered and made to own their values: a slice would keep the part's whole key buffers
    // alive with the samples.
    const size_t h = part.height();
    const size_t n_samples = std::min(kPivotSamplesPerPart, h);
    std::vector<uint32_t> rows(n_samples);
    for (size_t i = 0; i < n_samples; ++i) rows[i] = uint32_t(i * h / n_samples);
    Series pivot = key.materialized_series().gather_by_slice_unchecked(rows);
    own_view_buffers(pivot);
    pivot_samples_.push_back(std::move(pivot));
    // Text views of a chunk share the reader's whole buffers: written as they are, every file
    // would carry them all.
    own_view_buffers(part);
    // Written here: a queue in front of one writer thread would hold parts of every fork.
    VEXIL_TRY(writer->spill_frame_here(std::move(part)));
  }
  return {};
}

Result<SinkProgress> SortPipeSink::push_chunk(const PipeContext&, ChunkBatch chunk) {
  if (error_) return *error_;
  DataFrame& frame = chunk.frame;
  const uint64_t size = frame_estimated_size(frame);
  const uint64_t view_size = frame_view_bytes(frame);
  if (!spilling_) {
    const uint64_t before = memory_.add_used(size + view_size);
    const uint64_t free_memory = memory_.available_bytes();
    if (3 * before > free_memory) {
      VEXIL_TRY(start_spilling());
      VEXIL_TRY(spill_collected(true));
    }
  }
  if (frame.height() == 0 && !frames_.empty()) return SinkProgress::CanHaveMoreInput;
  held_bytes_ += size;
  held_view_bytes_ += view_size;
  frames_.push_back(std::move(frame));
  if (spilling_) VEXIL_TRY(spill_collected(false));
  return SinkProgress::CanHaveMoreInput;
}

void SortPipeSink::merge_from(PipeSink& other_sink) {
  auto* other = dynamic_cast<SortPipeSink*>(&other_sink);
  VEXIL_ASSERT(other != nullptr, "a sort sink merges only its own forks");
  if (!error_ && other->error_) error_ = std::move(other->error_);
  if (other->spill_started_at_) spill_started_at_ = other->spill_started_at_;
  for (DataFrame& f : other->frames_) frames_.push_back(std::move(f));
  other->frames_.clear();
  if (other->spilling_ && !spilling_) {
    spilling_ = true;
    spill_batch_bytes_ = other->spill_batch_bytes_;
    spill_share_bytes_ = other->spill_share_bytes_;
  }
  for (Series& s : other->pivot_samples_) pivot_samples_.push_back(std::move(s));
  other->pivot_samples_.clear();
  if (spilling_ && !error_) {
    if (Status s = spill_collected(false); !s) error_ = std::move(s).error();
  }
}

std::unique_ptr<PipeSink> SortPipeSink::fork(size_t) const {
  return std::unique_ptr<PipeSink>(new SortPipeSink(*this, 0));
}

Result<SinkOutput> SortPipeSink::finish(const PipeContext& context) {
  if (error_) return *error_;
  const SingleSortOptions options = single_sort_options_from(options_);
  if (!spilling_) {
    if (frames_.empty()) return SinkOutput::frame(frame_empty_from_schema(*input_schema_));
    DataFrame all = accumulate_frames_vertical_unchecked(std::move(frames_));
    frames_.clear();
    VEXIL_ASSIGN_OR_RETURN(DataFrame sorted, sort_by_key_column(std::move(all), key_index_, slice_, options));
    return SinkOutput::frame(std::move(sorted));
  }
  VEXIL_TRY(spill_collected(true));
  SpillWriterRef writer;
  {
    std::lock_guard lock(shared_->mu);
    writer = std::move(shared_->writer);
    shared_->writer.reset();
  }
  VEXIL_ASSERT(writer != nullptr, "a spilling sort sink has a spill writer");
  // Nothing was spilled (every frame pushed had no rows): the sorted result is empty.
  if (pivot_samples_.empty()) {
    DataFrame empty = frame_empty_from_schema(*input_schema_);
    return SinkOutput::frame(std::move(empty));
  }
  Series pivots = std::move(pivot_samples_[0]);
  for (size_t i = 1; i < pivot_samples_.size(); ++i) VEXIL_TRY(series_append(pivots, pivot_samples_[i]));
  pivot_samples_.clear();
  pivots = pivots.drop_nulls();
  // The sort's own order; nulls are partitioned apart from the pivots.
  VEXIL_ASSIGN_OR_RETURN(pivots, pivots.sort(SingleSortOptions{.descending = options.descending,
                                                               .nulls_last = options.nulls_last,
                                                               .multithreaded = false,
                                                               .maintain_order = false,
                                                               .limit = std::nullopt}));
  // Every so many samples in sort order, about one pivot per spilled part, each partition
  // spanning as many samples.
  if (pivots.len() >= 2 * kPivotSamplesPerPart) {
    std::vector<uint32_t> picks;
    for (size_t i = kPivotSamplesPerPart / 2; i < pivots.len(); i += kPivotSamplesPerPart) picks.push_back(uint32_t(i));
    pivots = pivots.gather_by_slice_unchecked(picks);
    own_view_buffers(pivots);
  }
  const Clock::time_point started = spill_started_at_.value_or(Clock::now());
  if (context.verbose) {
    write_diagnostic(fmt::format("finished sinking into OOC sort in {}\n", duration_text(Clock::now() - started)));
  }
  VEXIL_TRY(writer->wait_written());
  if (context.verbose) {
    write_diagnostic(fmt::format("full file dump of OOC sort took {}\n", duration_text(Clock::now() - started)));
  }
  OocSortInput input{.writer = std::move(writer),
                     .pivots = std::move(pivots),
                     .key_index = key_index_,
                     .descending = options.descending,
                     .nulls_last = options.nulls_last,
                     .slice = slice_,
                     .verbose = context.verbose,
                     .memory = memory_,
                     .spill_started_at = started};
  return sort_ooc(std::move(input));
}

}  // namespace vexil::pipe
