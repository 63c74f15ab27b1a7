/// The hash group-by sinks, their out-of-core road and the spill read-back source.
#include "vexil-pipe/executors/sinks/group_by/group_by_sink.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>

#include "vexil-core/frame/rows.h"
#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/file.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {

// Runs the hash group-by: each fork folds its chunks into its own table, forks are merged through
// partial-state frames, and the last one yields the result. The generic sink also watches memory
// through state shared by its forks; once one fork sees pressure, each fork dumps its table by
// hash partition whenever it holds too many groups. If a spill writer was opened, finishing dumps
// the remaining groups and returns a source that rebuilds one partition at a time from the same
// partial-state frames. Otherwise the result comes straight from the table.
Result<uint64_t> group_by_spill_size() {
  static std::mutex mu;
  static std::optional<uint64_t> cached;
  std::lock_guard lock(mu);
  if (cached) return *cached;
  uint64_t v = 10'000;
  if (std::optional<std::string> text = env_text("VEXIL_STREAMING_GROUPBY_SPILL_SIZE")) {
    auto parsed = parse_u64_decimal(*text);
    if (!parsed) return EngineError::compute("could not parse 'VEXIL_STREAMING_GROUPBY_SPILL_SIZE' env var");
    v = *parsed;
  }
  cached = v;
  return v;
}

// The spec is copied into its member, not moved, because the table is built from the same
// parameter afterwards.
GroupByPipeSink::GroupByPipeSink(std::shared_ptr<const GroupBySpec> spec, std::string_view kind, bool may_spill,
                                 uint64_t spill_size, std::shared_ptr<GroupByOocState> ooc)
    : spec_(spec), kind_(kind), may_spill_(may_spill), spill_size_(spill_size), ooc_(std::move(ooc)), table_(spec) {}

// Takes the shared mutex itself, so a caller must not hold it. The first fork to arrive opens the
// writer with the schema of an empty table's partial frame; later forks find it open and return.
Status GroupByPipeSink::open_writer() {
  std::lock_guard lock(ooc_->mu);
  if (ooc_->writer) return {};
  VEXIL_ASSIGN_OR_RETURN(DataFrame empty, GroupTable(spec_).partial_frame(nullptr));
  VEXIL_ASSIGN_OR_RETURN(ooc_->writer, SpillWriter::open(empty.schema(), "group_by"));
  return {};
}

Status GroupByPipeSink::dump_to_spill(bool here) {
  if (table_.n_groups() == 0) return {};
  VEXIL_TRY(open_writer());
  SpillWriterRef writer;
  {
    // Only the reference is taken under the lock, so forks build and write their frames without
    // blocking each other.
    std::lock_guard lock(ooc_->mu);
    writer = ooc_->writer;
  }
  const auto parts = table_.groups_by_partition();
  for (uint32_t p = 0; p < kGroupByPartitions; ++p) {
    if (parts[p].empty()) continue;
    VEXIL_ASSIGN_OR_RETURN(DataFrame frame, table_.partial_frame(&parts[p]));
    if (here) {
      VEXIL_TRY(writer->spill_partition_here(p, std::move(frame)));
    } else {
      VEXIL_TRY(writer->spill_partition(p, std::move(frame)));
    }
  }
  table_ = GroupTable(spec_);
  return {};
}

Result<SinkProgress> GroupByPipeSink::push_chunk(const PipeContext& context, ChunkBatch chunk) {
  if (error_) return *error_;
  const DataFrame& frame = chunk.frame;
  if (frame.height() == 0) return SinkProgress::CanHaveMoreInput;
  VEXIL_ASSIGN_OR_RETURN(std::vector<Series> keys, evaluate_group_keys(*spec_, frame, context));
  std::vector<std::optional<Series>> values(spec_->agg_inputs.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (spec_->agg_inputs[i] == nullptr) continue;
    VEXIL_ASSIGN_OR_RETURN(Series v, evaluate_broadcast(*spec_->agg_inputs[i], frame, context));
    // The type is noted before the physical conversion, which would lose the logical type.
    // Aggregations follow the keys: with 2 keys, aggregation 1 is slot 3.
    if (spec_->resolved) spec_->resolved->note(spec_->keys.size() + i, v.dtype());
    values[i] = series_to_physical(v);
  }
  VEXIL_TRY(table_.push(keys, values, chunk.chunk_no, frame.height()));
  if (!may_spill_) return SinkProgress::CanHaveMoreInput;
  // Once spilling has begun it stays on, and forks skip the mutex and the gauge from then on.
  if (!ooc_->spilling.load(std::memory_order_relaxed)) {
    bool start = false;
    {
      std::lock_guard lock(ooc_->mu);
      if (!ooc_->pressure) ooc_->pressure = std::make_unique<PressureCheck>(thread_count());
      const uint64_t bytes = table_.approx_bytes();
      // The gauge is told only of growth past this fork's highest size so far. Going from 1000 to
      // 1500 bytes adds 500, and with 8 threads the check looks 4000 bytes ahead.
      const uint64_t grown = bytes > declared_bytes_ ? bytes - declared_bytes_ : 0;
      if (grown != 0) (void)ooc_->pressure->gauge().add_used(grown);
      declared_bytes_ = std::max(declared_bytes_, bytes);
      // Every fork may grow as much again before the next check.
      if (ooc_->pressure->check_pressure_ahead(grown * thread_count())) {
        ooc_->pressure->set_spilling();
        // The exchange returns the old value, so just one fork reports the start.
        start = !ooc_->spilling.exchange(true);
      }
    }
    if (start && context.verbose) write_diagnostic("OOC group_by started\n");
  }
  // The flag is read again so that the fork that has just set it can dump in the same call. With a
  // limit of 10000, a table of 10000 groups stays and one of 10001 is dumped.
  if (ooc_->spilling.load(std::memory_order_relaxed) && table_.n_groups() > spill_size_) {
    VEXIL_TRY(dump_to_spill(true));
  }
  return SinkProgress::CanHaveMoreInput;
}

// The other sink must be of this same type. There is no status to return, so a failure is kept in
// error_ and comes out of the next push_chunk or finish; an error already held here wins over the
// other fork's.
void GroupByPipeSink::merge_from(PipeSink& other_sink) {
  auto& other = static_cast<GroupByPipeSink&>(other_sink);
  if (error_) return;
  if (other.error_) {
    error_ = std::move(other.error_);
    return;
  }
  auto partial = other.table_.partial_frame(nullptr);
  Status s = partial ? table_.absorb_frame(*partial) : Status(partial.error());
  if (!s) error_ = std::move(s).error();
}

std::unique_ptr<PipeSink> GroupByPipeSink::fork(size_t) const {
  return std::make_unique<GroupByPipeSink>(spec_, kind_, may_spill_, spill_size_, ooc_);
}

Result<SinkOutput> GroupByPipeSink::finish(const PipeContext&) {
  if (error_) return *error_;
  SpillWriterRef writer;
  {
    std::lock_guard lock(ooc_->mu);
    writer = ooc_->writer;
  }
  if (writer == nullptr) {
    VEXIL_ASSIGN_OR_RETURN(DataFrame out, table_.finish_frame());
    if (spec_->slice) {
      auto [start, span] = slice_window(out.height(), spec_->slice->first, spec_->slice->second);
      out = frame_slice(out, int64_t(start), span);
    }
    return SinkOutput::frame(std::move(out));
  }
  // Out of core: what this fork still holds joins its partitions on disk.
  VEXIL_TRY(dump_to_spill(true));
  {
    std::lock_guard lock(ooc_->mu);
    ooc_->writer.reset();
  }
  // The source skips rows forward from partition 0 and does not know the total height in advance,
  // which an offset from the end would need.
  if (spec_->slice && spec_->slice->first < 0) {
    return EngineError::compute("negative slice not supported with out-of-core group_by");
  }
  // The source finds its input by listing directories, so pending writes must be done before it
  // starts.
  VEXIL_TRY(writer->wait_written());
  return SinkOutput{PipeSourcePtr(std::make_unique<GroupBySpillSource>(spec_, std::move(writer)))};
}

Result<PipeSinkPtr> new_generic_group_by_sink(std::shared_ptr<const GroupBySpec> spec) {
  VEXIL_ASSIGN_OR_RETURN(uint64_t spill_size, group_by_spill_size());
  // The gauge's first reading is taken before any fork's table grows.
  auto ooc = std::make_shared<GroupByOocState>();
  ooc->pressure = std::make_unique<PressureCheck>(thread_count());
  return PipeSinkPtr(
      std::make_unique<GroupByPipeSink>(std::move(spec), "generic-group_by", true, spill_size, std::move(ooc)));
}

// With spilling off, push_chunk returns before it looks at the spill size, so 0 has no effect. The
// shared state is still required, because finish locks it to look for a writer.
PipeSinkPtr new_string_group_by_sink(std::shared_ptr<const GroupBySpec> spec) {
  return std::make_unique<GroupByPipeSink>(std::move(spec), "string_group_by", false, 0,
                                           std::make_shared<GroupByOocState>());
}

PipeSinkPtr new_primitive_group_by_sink(std::shared_ptr<const GroupBySpec> spec) {
  return std::make_unique<GroupByPipeSink>(std::move(spec), "primitive_group_by", false, 0,
                                           std::make_shared<GroupByOocState>());
}

Result<std::vector<std::string>> list_spill_partition(const std::string& dir, uint32_t partition) {
  const std::string path = fmt::format("{}/{}", dir, partition);
  std::vector<std::string> files;
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) {
    // Dumps skip empty partitions, so a partition that received no groups may have no directory.
    if (errno == ENOENT) return files;
    return io_error_with_path(path, IoError::from_errno(errno));
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    files.push_back(path + "/" + std::string(name));
  }
  ::closedir(d);
  // Directory order is arbitrary, and the source absorbs files in the order given here. Names
  // compare as text, so "10" comes before "9".
  std::sort(files.begin(), files.end());
  return files;
}

GroupBySpillSource::GroupBySpillSource(std::shared_ptr<const GroupBySpec> spec, SpillWriterRef writer)
    : spec_(std::move(spec)), writer_(std::move(writer)) {
  if (spec_->slice) {
    skip_ = uint64_t(std::max<int64_t>(spec_->slice->first, 0));
    take_ = spec_->slice->second;
  }
}

Result<SourcePoll> GroupBySpillSource::next_batches(const PipeContext& context) {
  while (next_partition_ < kGroupByPartitions) {
    if (take_ && *take_ == 0) break;
    // Advancing before the read lets the skips below move on to the next partition.
    const uint32_t p = next_partition_++;
    VEXIL_ASSIGN_OR_RETURN(std::vector<std::string> files, list_spill_partition(writer_->dir(), p));
    if (files.empty()) continue;
    GroupTable table(spec_);
    // Files are read a pool's width at a time in parallel, then absorbed in name order, so a
    // partition of many small dumps is not read one file after another.
    const size_t width = std::max<size_t>(thread_count(), 1);
    std::vector<std::optional<Result<DataFrame>>> parts;
    for (size_t at = 0; at < files.size(); at += width) {
      const size_t n = std::min(width, files.size() - at);
      parts.assign(n, std::nullopt);
      worker_pool().install([&] {
        // Each task fills its own slot, so no lock is needed. With 20 files and a width of 8, the
        // rounds read 8, 8 and 4.
        worker_pool().parallel_for_each(n, [&](size_t i) { parts[i].emplace(read_spill_file(files[at + i])); });
      });
      for (size_t i = 0; i < n; ++i) {
        if (!parts[i]->has_value()) return parts[i]->error();
        VEXIL_TRY(table.absorb_frame(**parts[i]));
        // The frame is released and its file discarded only after the table has absorbed it.
        parts[i].reset();
        writer_->discard_path(files[at + i]);
      }
    }
    VEXIL_ASSIGN_OR_RETURN(DataFrame out, table.finish_frame());
    // Skip and take carry over between partitions. With skip 5, take 10 and heights 3, 8 and 20,
    // the first is dropped whole (skip 2 left), the second gives 6 rows from row 2, and the third
    // gives 4. An empty result is also passed over here.
    if (skip_ >= out.height()) {
      skip_ -= out.height();
      continue;
    }
    uint64_t len = out.height() - skip_;
    if (take_) len = std::min(len, *take_);
    if (skip_ != 0 || len != out.height()) out = frame_slice(out, int64_t(skip_), len);
    skip_ = 0;
    if (take_) *take_ -= len;
    std::vector<ChunkBatch> batch;
    batch.push_back(ChunkBatch{std::move(out), p});
    return SourcePoll::batches(std::move(batch));
  }
  // The byte count must be read before the writer is released. A call after exhaustion finds no
  // writer and reports nothing.
  if (writer_ && context.verbose) {
    write_diagnostic(fmt::format("OOC group_by read back {} spilled bytes\n", writer_->bytes_written()));
  }
  writer_.reset();
  return SourcePoll::exhausted();
}

}  // namespace vexil::pipe
