/// FilterPipeOp: the rows of every chunk for which a predicate is true.
#pragma once

#include "vexil-pipe/expressions/pipe_expr.h"
#include "vexil-pipe/operators/operator.h"

namespace vexil::pipe {

/// Returns the rows of `frame` where `predicate` is true (nulls drop the row; a one-value result
/// keeps all or none), filtered on the calling thread. A result of another type is ComputeError
/// "filter predicate must be of type `Boolean`, got `{}`".
Result<DataFrame> filter_chunk(const PipeExpr& predicate, const DataFrame& frame,
                               const PipeContext& context);

/// One chunk in, one chunk out with the same number (height 0 when no row passes). Forks share
/// the predicate.
class FilterPipeOp final : public PipeOperator {
 public:
  explicit FilterPipeOp(PipeExprRef predicate) : predicate_(std::move(predicate)) {}

  Result<OperatorOutcome> process_chunk(const PipeContext& context,
                                        const ChunkBatch& chunk) override;
  PipeOperatorPtr fork(size_t) const override { return std::make_unique<FilterPipeOp>(predicate_); }
  std::string_view kind_name() const override { return "filter"; }

 private:
  PipeExprRef predicate_;
};

}  // namespace vexil::pipe
