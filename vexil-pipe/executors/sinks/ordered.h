/// OrderedPipeSink: a pipeline's chunks collected in memory and handed back in source order.
#pragma once

#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-pipe/operators/sink.h"

namespace vexil::pipe {

/// Collects chunks per fork; merging and finishing sort them by chunk number, stably, so the
/// outputs an operator made from one input chunk keep their order. Never asks to stop.
class OrderedPipeSink final : public PipeSink {
 public:
  explicit OrderedPipeSink(SchemaRef schema, std::vector<ChunkBatch> batches = {})
      : schema_(std::move(schema)), batches_(std::move(batches)) {}

  /// Keeps a chunk with rows, or the first chunk of the fork even when empty (so an all-empty input
  /// still gives its columns).
  Result<SinkProgress> push_chunk(const PipeContext& context, ChunkBatch chunk) override;
  void merge_from(PipeSink& other) override;
  PipeSinkPtr fork(size_t) const override {
    return std::make_unique<OrderedPipeSink>(schema_, batches_);
  }
  /// The chunks stacked in chunk order; none gives an empty frame of the schema's columns.
  Result<SinkOutput> finish(const PipeContext& context) override;
  std::string_view kind_name() const override { return "ordered_sink"; }

 private:
  SchemaRef schema_;
  std::vector<ChunkBatch> batches_;
};

/// Sorts `chunks` by chunk number, keeping arrival order within one number.
void sort_by_chunk_no(std::vector<ChunkBatch>& chunks);

/// Stacks the frames of `chunks` in order (frames of one pipeline share their columns).
Result<DataFrame> stack_chunk_frames(std::vector<ChunkBatch> chunks);

}  // namespace vexil::pipe
