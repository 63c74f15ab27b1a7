/// PipeSink: the stage that collects a pipeline's chunks, and what it hands on when finished.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <variant>

#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"
#include "vexil-pipe/operators/chunks.h"
#include "vexil-pipe/operators/source.h"
#include "vexil-plan/utils/arena.h"

namespace vexil::pipe {

/// A sink's answer to a push.
enum class SinkProgress : uint8_t {
  /// The sink wants no more input; the driver stops pulling from the current source.
  Finished,
  CanHaveMoreInput,
};

/// What a finished sink hands on: the result rows, a source to pull the result from, or nothing
/// (`Operator`: the sink became an operator of a later pipeline and has placed it there already).
struct SinkOutput {
  struct Operator {};
  std::variant<DataFrame, Operator, PipeSourcePtr> v;

  static SinkOutput frame(DataFrame f) { return SinkOutput{std::move(f)}; }
};

/// A pipeline sink. The driver pushes into forks, one per WorkerPool thread slot, each used by its
/// slot's tasks alone; state that forks share lives in shared storage under a lock.
class PipeSink {
 public:
  virtual ~PipeSink() = default;
  /// Takes `chunk`.
  virtual Result<SinkProgress> push_chunk(const PipeContext& context, ChunkBatch chunk) = 0;
  /// Absorbs the collected data of `other`, a fork of the same sink; the caller releases `other`
  /// afterwards. Kinds whose forks share one store do nothing.
  virtual void merge_from(PipeSink& other) = 0;
  /// Returns a new sink for WorkerPool thread slot `thread_no` with the same configuration and none
  /// of this fork's collected data.
  virtual std::unique_ptr<PipeSink> fork(size_t thread_no) const = 0;
  /// Finishes the one sink left after merging; called once.
  virtual Result<SinkOutput> finish(const PipeContext& context) = 0;
  /// Returns the static name of the sink's kind ("parquet_sink", "ordered_sink", ...).
  virtual std::string_view kind_name() const = 0;
  /// Whether the sink builds a join's hash table. Default: false.
  virtual bool builds_join_table() const { return false; }
  /// Returns the plan node of the join whose table the sink builds. The default stops with "not
  /// implemented"; only sinks that build a join table answer it.
  virtual plan::Node join_node_id() const;
};

using PipeSinkPtr = std::unique_ptr<PipeSink>;

}  // namespace vexil::pipe
