/// FastProjectionPipeOp: keeps the named columns of every chunk, in the order given.
#pragma once

#include <memory>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-pipe/operators/operator.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::pipe {

/// Selects columns by their positions in the input schema, without evaluating anything; a name
/// may repeat (no duplicate check). Immutable: forks share the name list and the schema.
class FastProjectionPipeOp final : public PipeOperator {
 public:
  FastProjectionPipeOp(std::shared_ptr<const std::vector<NameStr>> names, SchemaRef input_schema)
      : names_(std::move(names)), input_schema_(std::move(input_schema)) {}

  /// Answers `Finished` with the selected frame (same height, same `chunk_no`); a name the input
  /// schema lacks is the selection's SchemaFieldNotFound.
  Result<OperatorOutcome> process_chunk(const PipeContext& context, const ChunkBatch& chunk) override;
  PipeOperatorPtr fork(size_t) const override { return std::make_unique<FastProjectionPipeOp>(names_, input_schema_); }
  std::string_view kind_name() const override { return "fast_projection"; }

 private:
  std::shared_ptr<const std::vector<NameStr>> names_;
  SchemaRef input_schema_;
};

}  // namespace vexil::pipe
