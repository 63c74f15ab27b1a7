/// EvalExpr: the executable form of one expression, evaluated on whole frames or per group; its defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <tsl/ordered_set.h>

#include "vexil-core/datatypes/dtype.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-core/frame/column/column.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-error/result.h"
#include "vexil-expr/expressions/group_context.h"
#include "vexil-expr/expressions/stats_checker.h"
#include "vexil-expr/state/run_state.h"
#include "vexil-plan/dsl/expr.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::expr {

class PartitionedAggExpr;

/// An insertion-ordered set of column names.
using NameSet = tsl::ordered_set<NameStr>;

/// The depth a plain `fold_constant` request starts with.
inline constexpr uint8_t kFoldDepth = 4;

/// One expression, planned once and then evaluated any number of times from any number of threads. Objects
/// are immutable after planning (bar once-filled caches); everything a run needs lives in the RunState.
class EvalExpr {
 public:
  virtual ~EvalExpr() = default;

  /// Returns the query-language expression the object was planned from (none for the aggregation kinds).
  virtual const plan::Expr* source_expr() const = 0;
  /// Evaluates on the whole frame: a column of the frame's height, or one row for a single value.
  virtual Result<Column> eval_on_frame(const DataFrame& frame, const RunState& state) const = 0;
  /// Returns the column the expression yields without input, when computable now (`fold_constant_depth(4)`).
  std::optional<Column> fold_constant() const { return fold_constant_depth(kFoldDepth); }
  /// As `fold_constant`, looking at most `depth` levels down. Default: none.
  virtual std::optional<Column> fold_constant_depth(uint8_t depth) const;
  /// Evaluates once per group of `groups`.
  virtual Result<GroupEvalContext> eval_on_groups(const DataFrame& frame, const GroupIndexView& groups,
                                                  const RunState& state) const = 0;
  /// Returns the name and DataType of the result for an input of `schema`.
  virtual Result<Field> output_field(const Schema& schema) const = 0;
  /// Returns the object as a PartitionedAggExpr when it can run under the partitioned group-by. Default: none.
  virtual const PartitionedAggExpr* as_partitioned() const;
  /// Adds the names of the input columns the expression reads, in input order.
  virtual void collect_input_columns(NameSet& names) const = 0;
  /// Returns the object as a StatsChecker when it can prune by statistics. Default: none.
  virtual const StatsChecker* as_stats_checker() const;
  /// True only for a literal.
  virtual bool is_literal_value() const;
  /// True when the result is one value per frame or per group.
  virtual bool returns_scalar() const;
};

/// A shared, immutable EvalExpr.
using EvalExprRef = std::shared_ptr<const EvalExpr>;

/// An EvalExpr the partitioned group-by can run: partial results per partition, then one finishing step.
class PartitionedAggExpr : public EvalExpr {
 public:
  const PartitionedAggExpr* as_partitioned() const override { return this; }
  /// Returns the partial result of one partition, one row per group of that partition.
  virtual Result<Column> aggregate_partition(const DataFrame& frame, const GroupIndexView& groups,
                                             const RunState& state) const = 0;
  /// Combines the partial results of all partitions (addressed by the final `groups`) into one row per final
  /// group. Default: `partitioned` unchanged.
  virtual Result<Column> finish_partitions(Column partitioned, const GroupIndexView& groups,
                                           const RunState& state) const;
};

/// Returns `e`'s partitioned form; its absence is a broken precondition of the partitioned group-by (panic).
const PartitionedAggExpr& expect_partitioned(const EvalExpr& e);

/// Returns the display text of an expression, for messages (empty for none).
std::string expr_display(const plan::Expr* e);
/// Returns "\n\nError originated in expression: '{}'" for `e`.
std::string origin_suffix(const plan::Expr* e);

}  // namespace vexil::expr
