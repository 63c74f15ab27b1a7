/// PipeOperator: a step that turns each chunk of a pipeline into zero or more chunks.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "vexil-error/result.h"
#include "vexil-pipe/operators/chunks.h"

namespace vexil::pipe {

/// What an operator answers for one input (or one drain request).
struct OperatorOutcome {
  enum class Kind : uint8_t {
    /// The input is consumed and nothing goes on.
    NeedsNewData,
    /// `chunk` goes on, and the operator is asked again with the same input.
    HaveMoreOutput,
    /// `chunk` goes on; the input is done.
    Finished,
  };

  static OperatorOutcome needs_new_data() { return {Kind::NeedsNewData, std::nullopt}; }
  static OperatorOutcome have_more_output(ChunkBatch c) { return {Kind::HaveMoreOutput, std::move(c)}; }
  static OperatorOutcome finished(ChunkBatch c) { return {Kind::Finished, std::move(c)}; }

  Kind kind;
  std::optional<ChunkBatch> chunk;
};

/// A pipeline operator. The driver runs only forks, one per WorkerPool thread slot, each used by
/// its slot's tasks alone, so per-fork state needs no lock. Objects are immutable configuration
/// plus that per-fork state.
class PipeOperator {
 public:
  virtual ~PipeOperator() = default;
  /// Processes `chunk` (lent for reading); every chunk made from it carries its `chunk_no`.
  virtual Result<OperatorOutcome> process_chunk(const PipeContext& context, const ChunkBatch& chunk) = 0;
  /// Hands out what the operator still holds once all input was seen: `HaveMoreOutput` while more
  /// follows, `Finished` with the last chunk. The default stops with "not implemented"; only
  /// operators whose `needs_drain` answers true are drained.
  virtual Result<OperatorOutcome> drain();
  /// Whether `drain` must be called at the end of the input. Default: false.
  virtual bool needs_drain() const { return false; }
  /// Returns a new operator with the same configuration for WorkerPool thread slot `thread_no`.
  virtual std::unique_ptr<PipeOperator> fork(size_t thread_no) const = 0;
  /// Returns the static name of the operator's kind ("filter", "fast_projection", ...).
  virtual std::string_view kind_name() const = 0;
};

using PipeOperatorPtr = std::unique_ptr<PipeOperator>;

/// Hands every chunk on unchanged (same `chunk_no`, a frame sharing the input's columns); stands at
/// the place of a union whose inputs run as separate branches. Its kind name is given at
/// construction.
class PassPipeOp final : public PipeOperator {
 public:
  explicit PassPipeOp(std::string_view name) : name_(name) {}
  Result<OperatorOutcome> process_chunk(const PipeContext& context, const ChunkBatch& chunk) override;
  std::unique_ptr<PipeOperator> fork(size_t) const override { return std::make_unique<PassPipeOp>(name_); }
  std::string_view kind_name() const override { return name_; }

 private:
  std::string_view name_;
};

}  // namespace vexil::pipe
