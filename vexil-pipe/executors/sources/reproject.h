/// Chunk re-projection to a target schema, and the source that re-projects another source's chunks.
#pragma once

#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-pipe/operators/source.h"

namespace vexil::pipe {

/// Gives `frame` the columns of `target`, in target order. With `positions` empty the columns are
/// found by name (a missing one is SchemaFieldNotFound; nothing changes) and their positions kept;
/// later chunks are taken by those positions alone, without comparing names. A remembered
/// position past a later chunk's columns is a ComputeError, never a read past the list.
Status reproject_chunk(DataFrame& frame, std::vector<size_t>& positions, const Schema& target);

/// Re-projects every chunk of the wrapped source to the target schema; a failing chunk drops its
/// whole batch and the error is returned.
class ReprojectPipeSource final : public PipeSource {
 public:
  ReprojectPipeSource(SchemaRef target_schema, PipeSourcePtr inner)
      : target_schema_(std::move(target_schema)), inner_(std::move(inner)) {}

  Result<SourcePoll> next_batches(const PipeContext& context) override;
  std::string_view kind_name() const override { return "re-project-source"; }

 private:
  std::vector<size_t> positions_;
  SchemaRef target_schema_;
  PipeSourcePtr inner_;
};

}  // namespace vexil::pipe
