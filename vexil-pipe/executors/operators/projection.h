/// ProjectionPipeOp and HStackPipeOp: the columns a Select computes from each chunk, and columns a
/// with-columns adds to each chunk.
#pragma once

#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-pipe/expressions/pipe_expr.h"
#include "vexil-pipe/operators/operator.h"
#include "vexil-plan/plans/ir/ir.h"

namespace vexil::pipe {

/// Replaces each chunk by the columns its expressions compute, checked and broadcast as the
/// in-memory projection does: results of unequal length are ShapeMismatch "Series length {}
/// doesn't match the DataFrame height of {}" (a one-value result is repeated only with
/// `should_broadcast`), a repeated name the projection's Duplicate error.
class ProjectionPipeOp final : public PipeOperator {
 public:
  ProjectionPipeOp(std::vector<PipeExprRef> exprs, plan::ProjectionOptions options);

  Result<OperatorOutcome> process_chunk(const PipeContext& context,
                                        const ChunkBatch& chunk) override;
  PipeOperatorPtr fork(size_t) const override {
    return std::make_unique<ProjectionPipeOp>(exprs_, options_);
  }
  std::string_view kind_name() const override { return "projection"; }

 private:
  std::vector<PipeExprRef> exprs_;
  std::vector<expr::EvalExprRef> planned_;
  plan::ProjectionOptions options_;
};

/// Adds the computed columns to each chunk. With `should_broadcast` a column of an input name
/// replaces it in place, a one-value column is repeated to the height (emptied on a chunk without
/// rows), and any other length is ShapeMismatch "unable to add a column of length {} to a
/// DataFrame of height {}"; without it every column must have the height and a new name (the
/// frame's Duplicate error otherwise).
class HStackPipeOp final : public PipeOperator {
 public:
  HStackPipeOp(std::vector<PipeExprRef> exprs, SchemaRef input_schema,
               plan::ProjectionOptions options)
      : exprs_(std::move(exprs)), input_schema_(std::move(input_schema)), options_(options) {}

  Result<OperatorOutcome> process_chunk(const PipeContext& context,
                                        const ChunkBatch& chunk) override;
  PipeOperatorPtr fork(size_t) const override {
    return std::make_unique<HStackPipeOp>(exprs_, input_schema_, options_);
  }
  std::string_view kind_name() const override { return "hstack"; }

 private:
  std::vector<PipeExprRef> exprs_;
  SchemaRef input_schema_;
  plan::ProjectionOptions options_;
};

}  // namespace vexil::pipe
