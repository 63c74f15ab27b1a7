/// The join executor: runs both inputs, evaluates the keys of each side and hands both frames to the frame join.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "vexil-mem-engine/executors/executor.h"
#include "vexil-ops/frame/join/join.h"

namespace vexil::mem {

/// The compiled options of a cross join with a predicate: the rows of a joined frame where it holds.
struct CrossJoinFilter final : ops::JoinTypeOptions {
  using Fn = std::function<Result<DataFrame>(const DataFrame&)>;
  explicit CrossJoinFilter(Fn f) : join_filter(std::move(f)) {}
  Fn join_filter;
};

/// The join filter of `predicate` (planned against the join's output schema), evaluated with its own RunState;
/// a predicate that is not Boolean is SchemaMismatch.
CrossJoinFilter::Fn compile_join_filter(EvalExprRef predicate);

/// Runs its two inputs (side by side on the pool when `parallel`), evaluates `left_on` on the left frame and
/// `right_on` on the right frame and joins through `join_data_frames`. A cross join pairs every left row with
/// every right row, left-major, keeps the pairs the filter of `options` accepts, then applies the slice.
class JoinExecNode final : public ExecNode {
 public:
  JoinExecNode(ExecNodePtr input_left, ExecNodePtr input_right, std::vector<EvalExprRef> left_on,
               std::vector<EvalExprRef> right_on, bool parallel, ops::JoinArgs args,
               std::shared_ptr<const ops::JoinTypeOptions> options)
      : input_left_(std::move(input_left)),
        input_right_(std::move(input_right)),
        left_on_(std::move(left_on)),
        right_on_(std::move(right_on)),
        parallel_(parallel),
        args_(std::move(args)),
        options_(std::move(options)) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "JoinExecNode"; }

 private:
  ExecNodePtr input_left_;
  ExecNodePtr input_right_;
  std::vector<EvalExprRef> left_on_;
  std::vector<EvalExprRef> right_on_;
  bool parallel_;
  ops::JoinArgs args_;
  std::shared_ptr<const ops::JoinTypeOptions> options_;
};

/// Every left row with every right row, left-major, then `filter` (when set) and the slice of `args`. More than
/// 4294967294 pairs, or a validation other than "m:m", fail before anything is allocated.
Result<DataFrame> cross_join_frames(const DataFrame& left, const DataFrame& right, const ops::JoinArgs& args,
                                    const CrossJoinFilter* filter);

}  // namespace vexil::mem
