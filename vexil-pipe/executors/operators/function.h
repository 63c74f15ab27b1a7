/// FunctionPipeOp: a plan function (rename, fast count, explode, ...) applied to every chunk;
/// explode runs on row slices whose size adapts to how much it expands.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "vexil-pipe/operators/operator.h"
#include "vexil-plan/plans/functions/plan_function.h"

namespace vexil::pipe {

/// One row range of a chunk: (offset, length).
using RowRange = std::pair<size_t, size_t>;

/// Merges adjacent ranges two by two from the front ((o1, l1), (o2, l2) give (o1, l1 + l2)); an
/// odd last range stays.
std::vector<RowRange> merge_slice_pairs(std::span<const RowRange> ranges);

/// Non-expanding functions run on the whole chunk. Explode cuts a chunk of h rows into h /
/// `chunk_size` slices (whole when that is at most 1) and hands out one output per call, all with
/// the input's number; the slice size doubles while outputs stay small and halves (to 5 at least)
/// while they grow large.
class FunctionPipeOp final : public PipeOperator {
 public:
  explicit FunctionPipeOp(std::shared_ptr<const plan::PlanFunction> function);

  Result<OperatorOutcome> process_chunk(const PipeContext& context,
                                        const ChunkBatch& chunk) override;
  PipeOperatorPtr fork(size_t) const override { return std::make_unique<FunctionPipeOp>(*this); }
  std::string_view kind_name() const override { return "function"; }

  size_t chunk_size() const { return chunk_size_; }
  size_t pending() const { return pending_.size(); }

 private:
  Result<DataFrame> apply(DataFrame frame) const;

  std::shared_ptr<const plan::PlanFunction> function_;
  std::deque<RowRange> pending_;
  size_t n_threads_;
  size_t chunk_size_ = 128;
};

}  // namespace vexil::pipe
