/// Test sources, operators and sinks for the pipeline driver tests.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/series.h"
#include "vexil-pipe/operators/operator.h"
#include "vexil-pipe/operators/sink.h"
#include "vexil-pipe/operators/source.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe::test {

/// The chunk number of what HoldOp drains: one the process-wide counter does not reach in a test
/// run, whatever other tests drew before.
inline constexpr uint32_t kDrainedChunkNo = 0xFFFFFFFF;

/// A one-column Int64 frame "x" of `height` rows counting from `first`.
inline DataFrame int_frame(size_t height, int64_t first = 0) {
  std::vector<std::optional<int64_t>> v(height);
  for (size_t i = 0; i < height; ++i) v[i] = first + static_cast<int64_t>(i);
  Series s = wrap_column_as_series(Int64Column::from_options("x", v));
  return frame_new_unchecked(height, {Column(std::move(s))});
}

/// Hands out the given frame heights, at most one chunk per thread slot per call, numbered from the
/// process-wide counter. Counts its calls in `calls` (shared: the driver releases the source);
/// fails on call `fail_at` when set.
class VecSource final : public PipeSource {
 public:
  explicit VecSource(std::vector<size_t> heights, std::optional<size_t> fail_at = std::nullopt)
      : heights_(std::move(heights)), fail_at_(fail_at) {}
  Result<SourcePoll> next_batches(const PipeContext&) override {
    const size_t call = (*calls)++;
    if (fail_at_ && call == *fail_at_) return EngineError::compute("source failed");
    if (next_ == heights_.size()) return SourcePoll::exhausted();
    const size_t n = std::min(thread_count(), heights_.size() - next_);
    const uint32_t base = chunk_counter_load();
    std::vector<ChunkBatch> out;
    for (size_t i = 0; i < n; ++i) out.push_back({int_frame(heights_[next_ + i]), base + uint32_t(i)});
    next_ += n;
    chunk_counter_add(uint32_t(n));
    return SourcePoll::batches(std::move(out));
  }
  std::string_view kind_name() const override { return "vec"; }
  std::shared_ptr<std::atomic<size_t>> calls = std::make_shared<std::atomic<size_t>>(0);

 private:
  std::vector<size_t> heights_;
  std::optional<size_t> fail_at_;
  size_t next_ = 0;
};

/// What a CollectSink's forks saw, shared by all of them.
struct Collected {
  std::mutex mu;
  std::vector<std::pair<uint32_t, size_t>> chunks;  // (chunk_no, height) in push order
  size_t merges = 0;
  size_t finishes = 0;
};

/// Records every pushed chunk; answers Finished once `limit` rows arrived, fails on a chunk of
/// height `fail_height`.
class CollectSink final : public PipeSink {
 public:
  explicit CollectSink(std::shared_ptr<Collected> c, std::optional<size_t> limit = std::nullopt,
                       std::optional<size_t> fail_height = std::nullopt)
      : c_(std::move(c)), limit_(limit), fail_height_(fail_height) {}
  Result<SinkProgress> push_chunk(const PipeContext&, ChunkBatch chunk) override {
    if (fail_height_ && chunk.frame.height() == *fail_height_) {
      return EngineError::compute("sink failed at height {}", *fail_height_);
    }
    std::lock_guard lock(c_->mu);
    c_->chunks.emplace_back(chunk.chunk_no, chunk.frame.height());
    size_t rows = 0;
    for (auto& [no, h] : c_->chunks) rows += h;
    return limit_ && rows >= *limit_ ? SinkProgress::Finished : SinkProgress::CanHaveMoreInput;
  }
  void merge_from(PipeSink&) override {
    std::lock_guard lock(c_->mu);
    ++c_->merges;
  }
  PipeSinkPtr fork(size_t) const override { return std::make_unique<CollectSink>(c_, limit_, fail_height_); }
  Result<SinkOutput> finish(const PipeContext&) override {
    std::lock_guard lock(c_->mu);
    ++c_->finishes;
    size_t rows = 0;
    for (auto& [no, h] : c_->chunks) rows += h;
    return SinkOutput::frame(int_frame(rows));
  }
  std::string_view kind_name() const override { return "collect_sink"; }

 private:
  std::shared_ptr<Collected> c_;
  std::optional<size_t> limit_;
  std::optional<size_t> fail_height_;
};

/// Cuts each input into `pieces` outputs of equal height (the last takes the rest), one per call.
class SplitOp final : public PipeOperator {
 public:
  explicit SplitOp(size_t pieces) : pieces_(pieces) {}
  Result<OperatorOutcome> process_chunk(const PipeContext&, const ChunkBatch& chunk) override {
    const size_t h = chunk.frame.height();
    const size_t step = h / pieces_;
    const size_t len = done_ + 1 == pieces_ ? h - step * done_ : step;
    ChunkBatch out{int_frame(len), chunk.chunk_no};
    if (++done_ == pieces_) {
      done_ = 0;
      return OperatorOutcome::finished(std::move(out));
    }
    return OperatorOutcome::have_more_output(std::move(out));
  }
  PipeOperatorPtr fork(size_t) const override { return std::make_unique<SplitOp>(pieces_); }
  std::string_view kind_name() const override { return "split"; }

 private:
  size_t pieces_;
  size_t done_ = 0;
};

/// Holds back every input's rows (handing on an empty chunk) and hands out one chunk of all rows
/// it saw when drained.
class HoldOp final : public PipeOperator {
 public:
  Result<OperatorOutcome> process_chunk(const PipeContext&, const ChunkBatch& chunk) override {
    held_ += chunk.frame.height();
    return OperatorOutcome::finished(ChunkBatch{int_frame(0), chunk.chunk_no});
  }
  Result<OperatorOutcome> drain() override { return OperatorOutcome::finished(ChunkBatch{int_frame(held_), kDrainedChunkNo}); }
  bool needs_drain() const override { return true; }
  PipeOperatorPtr fork(size_t) const override { return std::make_unique<HoldOp>(); }
  std::string_view kind_name() const override { return "hold"; }

 private:
  size_t held_ = 0;
};

}  // namespace vexil::pipe::test
