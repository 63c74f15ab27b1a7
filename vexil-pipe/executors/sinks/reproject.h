/// ReprojectPipeSink: another sink whose result is given the columns of a target schema, in order.
#pragma once

#include "vexil-core/datatypes/schema.h"
#include "vexil-pipe/operators/sink.h"

namespace vexil::pipe {

/// Hands everything but `finish` to the wrapped sink. A frame result is narrowed to the target's
/// names; a source result is wrapped so that every chunk is narrowed as it is read.
class ReprojectPipeSink final : public PipeSink {
 public:
  ReprojectPipeSink(SchemaRef target_schema, PipeSinkPtr inner)
      : target_schema_(std::move(target_schema)), inner_(std::move(inner)) {}

  Result<SinkProgress> push_chunk(const PipeContext& context, ChunkBatch chunk) override {
    return inner_->push_chunk(context, std::move(chunk));
  }
  void merge_from(PipeSink& other) override;
  PipeSinkPtr fork(size_t thread_no) const override {
    return std::make_unique<ReprojectPipeSink>(target_schema_, inner_->fork(thread_no));
  }
  Result<SinkOutput> finish(const PipeContext& context) override;
  std::string_view kind_name() const override { return "re-project-sink"; }

 private:
  SchemaRef target_schema_;
  PipeSinkPtr inner_;
};

}  // namespace vexil::pipe
