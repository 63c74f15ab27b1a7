/// Statistics lookups of a batch, and the null-count checker of the null tests on a column.
#include "vexil-expr/expressions/stats_checker.h"

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/error.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-plan/plans/conversion/expr_names.h"

namespace vexil::expr {

Result<const ColumnStats*> batch_stats_column(const BatchStats& stats, std::string_view name) {
  std::optional<size_t> i = stats.schema ? stats.schema->index_of(name) : std::nullopt;
  if (!i || *i >= stats.stats.size()) {
    std::vector<std::string_view> names = stats.schema ? stats.schema->names() : std::vector<std::string_view>{};
    return EngineError::column_not_found("unable to find column {}; valid columns: {}", debug_str(name),
                                         debug_str_list(names));
  }
  return &stats.stats[*i];
}

namespace {

template <class T>
std::optional<uint64_t> sum_counts(const arrow::Array& a, bool& typed) {
  const auto* p = dynamic_cast<const arrow::PrimitiveArray<T>*>(&a);
  if (p == nullptr) return std::nullopt;
  typed = true;
  uint64_t total = 0;
  bool any = false;
  for (size_t i = 0; i < p->len(); ++i) {
    if (!p->is_valid(i)) continue;
    any = true;
    total += static_cast<uint64_t>(p->value(i));
  }
  if (!any) return std::nullopt;
  return total;
}

}  // namespace

std::optional<uint64_t> column_stats_null_count(const ColumnStats& stats) {
  if (!stats.null_count) return std::nullopt;
  const arrow::Array& a = *stats.null_count;
  bool typed = false;
  if (auto n = sum_counts<uint64_t>(a, typed); typed) return n;
  if (auto n = sum_counts<int64_t>(a, typed); typed) return n;
  if (auto n = sum_counts<uint32_t>(a, typed); typed) return n;
  if (auto n = sum_counts<int32_t>(a, typed); typed) return n;
  return std::nullopt;
}

namespace {

class NullCountChecker final : public StatsChecker {
 public:
  NullCountChecker(plan::Expr expr, bool is_null) : expr_(std::move(expr)), is_null_(is_null) {}

  Result<bool> may_match(const BatchStats& stats) const override {
    Result<NameStr> name = plan::expr_leaf_column_name(expr_);
    if (!name.has_value()) return std::move(name).error();
    Result<const ColumnStats*> cs = batch_stats_column(stats, name->view());
    // A column the statistics do not describe: read the batch (the comparison checker reports it instead).
    if (!cs.has_value()) return true;
    std::optional<uint64_t> n = column_stats_null_count(**cs);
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
