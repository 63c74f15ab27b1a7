/// PipeSource: where a streaming pipeline's chunks come from.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-pipe/operators/chunks.h"

namespace vexil::pipe {

/// A source's answer: no more data (`Exhausted`), or the next chunks (`Batches`).
class SourcePoll {
 public:
  static SourcePoll exhausted() { return SourcePoll(); }
  static SourcePoll batches(std::vector<ChunkBatch> chunks) { return SourcePoll(std::move(chunks)); }

  bool is_exhausted() const { return !chunks_.has_value(); }
  /// The chunks of a `Batches` answer; asking an `Exhausted` answer is a broken invariant.
  std::vector<ChunkBatch>& chunks();

 private:
  SourcePoll() = default;
  explicit SourcePoll(std::vector<ChunkBatch> c) : chunks_(std::move(c)) {}
  std::optional<std::vector<ChunkBatch>> chunks_;
};

/// The first stage of a pipeline. The driver asks `next_batches` again and again until it answers
/// `Exhausted`, fails or the sink wants no more, and then never again. Moved between WorkerPool
/// threads; used by one thread at a time.
class PipeSource {
 public:
  virtual ~PipeSource() = default;
  /// Returns at most as many chunks as the WorkerPool has threads (the driver hands chunk i to
  /// thread slot i), or `Exhausted`.
  virtual Result<SourcePoll> next_batches(const PipeContext& context) = 0;
  /// Returns the static name of the source's kind ("csv", "parquet", "df", "union", ...).
  virtual std::string_view kind_name() const = 0;
};

using PipeSourcePtr = std::unique_ptr<PipeSource>;

}  // namespace vexil::pipe
