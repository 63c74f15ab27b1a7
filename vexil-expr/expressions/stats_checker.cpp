/// The null-count checker of the null tests on a column.
#include "vexil-expr/expressions/stats_checker.h"

#include "vexil-expr/expressions/kinds.h"
#include "vexil-plan/plans/conversion/expr_names.h"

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

}  // namespace vexil::expr
