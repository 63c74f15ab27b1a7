/// SlicePipeSink: a window of rows (offset, length) of a pipeline's output in source order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-pipe/operators/sink.h"

namespace vexil::pipe {

/// Every fork shares one chunk store under a lock; a push answers `Finished` once the rows that
/// arrived before it and precede it in chunk order pass the window's end. Finishing sorts the
/// chunks by number (stably), stacks them and cuts the window.
class SlicePipeSink final : public PipeSink {
 public:
  SlicePipeSink(int64_t offset, uint32_t length, SchemaRef schema);

  Result<SinkProgress> push_chunk(const PipeContext& context, ChunkBatch chunk) override;
  void merge_from(PipeSink&) override {}
  PipeSinkPtr fork(size_t) const override { return std::make_unique<SlicePipeSink>(*this); }
  Result<SinkOutput> finish(const PipeContext& context) override;
  std::string_view kind_name() const override { return "slice_sink"; }

 private:
  struct Store {
    std::mutex mu;
    std::vector<ChunkBatch> chunks;
    uint64_t rows_seen = 0;
  };
  uint64_t offset_;
  uint64_t length_;
  std::shared_ptr<Store> store_;
  SchemaRef schema_;
};

}  // namespace vexil::pipe
