/// The statistics checkers: the null-count checker of the null tests, and the min-max checker of comparisons of a
/// column with a constant (and of their And and Or combinations).
#include "vexil-expr/expressions/stats_checker.h"

#include <cstdio>

#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-plan/plans/conversion/expr_names.h"
#include "vexil-utils/diagnostics.h"

namespace vexil::expr {

namespace {

class NullCountChecker final : public StatsChecker {
 public:
  NullCountChecker(plan::Expr expr, bool is_null) : expr_(std::move(expr)), is_null_(is_null) {}

  Result<bool> may_match(const io::BatchStats& stats) const override {
    Result<NameStr> name = plan::expr_leaf_column_name(expr_);
    if (!name.has_value()) return std::move(name).error();
    Result<const io::ColumnStats*> cs = io::batch_stats_column(stats, name->view());
    // A column the statistics do not describe: read the batch (the comparison checker reports it instead).
    if (!cs.has_value()) return true;
    std::optional<uint64_t> n = io::column_stats_null_count(**cs);
    if (is_null_) return !(n && *n == 0);
    return !(n && stats.num_rows && *n == *stats.num_rows);
  }

 private:
  plan::Expr expr_;
  bool is_null_;
};

}  // namespace

std::shared_ptr<const StatsChecker> make_null_count_checker(const plan::Expr& expr) {
  const auto* f = expr.get_if<plan::ex::Function>();
  if (f == nullptr || f->input.empty() || f->input[0].kind() != plan::ExprKind::Column) return nullptr;
  if (f->function.tag != plan::FunctionKind::kBooleanTag) return nullptr;
  using B = plan::FunctionKind::Boolean;
  const auto sub = static_cast<B>(f->function.sub);
  if (sub != B::IsNull && sub != B::IsNotNull) return nullptr;
  return std::make_shared<NullCountChecker>(expr, sub == B::IsNull);
}

namespace {

// Reads a comparison result: absent when the comparison failed or gave no Boolean column.
std::optional<BooleanColumn> comparison_bits(const Column& a, const Column& b, BinaryOperator op) {
  Result<Column> r = apply_binary_operator(a, b, op);
  if (!r) return std::nullopt;
  const Series s = r->materialized_series();
  Result<const BooleanColumn*> bits = series_as_boolean(s);
  if (!bits) return std::nullopt;
  return **bits;
}

// True when every non-null value is true (an empty column counts as all true).
bool all_true(const BooleanColumn& c) {
  for (const std::optional<bool>& v : c.to_options()) {
    if (v && !*v) return false;
  }
  return true;
}

// True when some non-null value is true.
bool any_true(const BooleanColumn& c) {
  for (const std::optional<bool>& v : c.to_options()) {
    if (v && *v) return true;
  }
  return false;
}

// The decision on the min-max column `m` and the constant `lit`; `lit_left` when the constant is the left
// operand. A comparison that fails proves nothing, so the batch is read.
bool decide_min_max(const Column& m, const Column& lit, BinaryOperator op, bool lit_left) {
  auto holds = [&](BinaryOperator o) -> std::optional<BooleanColumn> {
    return lit_left ? comparison_bits(lit, m, o) : comparison_bits(m, lit, o);
  };
  switch (op) {
    case BinaryOperator::Equal: {
      // The constant above the maximum or below the minimum.
      std::optional<BooleanColumn> above = comparison_bits(lit, m, BinaryOperator::Greater);
      if (above && all_true(*above)) return false;
      std::optional<BooleanColumn> below = comparison_bits(lit, m, BinaryOperator::Less);
      if (below && all_true(*below)) return false;
      return true;
    }
    case BinaryOperator::NotEqual: {
      // Only a constant column equal to the constant has no differing row.
      const Series ms = m.materialized_series();
      if (ms.len() < 2 || ms.has_nulls()) return true;
      std::optional<BooleanColumn> first_two =
          comparison_bits(column_from_series(ms.slice(0, 1)), column_from_series(ms.slice(1, 1)),
                          BinaryOperator::Equal);
      if (!first_two || !all_true(*first_two) || first_two->null_count() != 0) return true;
      std::optional<BooleanColumn> same = comparison_bits(lit, m, BinaryOperator::Equal);
      return !(same && all_true(*same));
    }
    case BinaryOperator::Less:
    case BinaryOperator::LessEqual:
    case BinaryOperator::Greater:
    case BinaryOperator::GreaterEqual: {
      std::optional<BooleanColumn> bits = holds(op);
      return !bits || any_true(*bits);
    }
    default: return true;
  }
}

bool is_plain_column(const plan::ExprRef& e) { return e && e->kind() == plan::ExprKind::Column; }

}  // namespace

Result<bool> binary_stats_may_match(const EvalExpr& left, const EvalExpr& right, BinaryOperator op,
                                    const plan::Expr& expr, const io::BatchStats& stats) {
  // 1-2. Two checkable sides combine by And and Or; any other operator between them proves nothing.
  const StatsChecker* lc = left.as_stats_checker();
  const StatsChecker* rc = right.as_stats_checker();
  if (lc != nullptr && rc != nullptr) {
    if (op == BinaryOperator::BitAnd || op == BinaryOperator::BoolAnd) {
      VEXIL_ASSIGN_OR_RETURN(bool l, lc->may_match(stats));
      if (!l) return false;
      return rc->may_match(stats);
    }
    if (op == BinaryOperator::BitOr || op == BinaryOperator::BoolOr) {
      VEXIL_ASSIGN_OR_RETURN(bool l, lc->may_match(stats));
      if (l) return true;
      return rc->may_match(stats);
    }
    return true;
  }
  // 3. Arithmetic never prunes.
  switch (op) {
    case BinaryOperator::Multiply:
    case BinaryOperator::Divide:
    case BinaryOperator::FloatDivide:
    case BinaryOperator::FloorDivide:
    case BinaryOperator::Remainder: return true;
    default: break;
  }
  // 4. Only a comparison with a plain column on one side.
  const auto* b = expr.get_if<plan::ex::BinaryOp>();
  if (b == nullptr) panic("internal error: entered unreachable code");
  if (!is_plain_column(b->left) && !is_plain_column(b->right)) return true;
  // 5. Both sides must resolve against the statistics' schema.
  if (!stats.schema) return true;
  Result<Field> lf = left.output_field(*stats.schema);
  Result<Field> rf = right.output_field(*stats.schema);
  if (!lf || !rf) return true;
  // 6-7. One side a constant, the other the column whose statistics decide.
  const RunState state;
  std::optional<Column> lconst = left.fold_constant();
  std::optional<Column> rconst = right.fold_constant();
  if (lconst.has_value() == rconst.has_value()) return true;
  const bool lit_left = lconst.has_value();
  const Field& column_field = lit_left ? *rf : *lf;
  VEXIL_ASSIGN_OR_RETURN(const io::ColumnStats* cs, io::batch_stats_column(stats, column_field.name.view()));
  std::optional<Series> min_max = cs->to_min_max();
  if (!min_max) return true;
  const bool answer = decide_min_max(column_from_series(*min_max), lit_left ? *lconst : *rconst, op, lit_left);
  // 8. The verbose report of the answer.
  if (state.verbose()) {
    write_diagnostic(answer ? "parquet file must be read, statistics not sufficient for predicate.\n"
                            : "parquet file can be skipped, the statistics were sufficient to apply the predicate.\n");
  }
  return answer;
}

}  // namespace vexil::expr
