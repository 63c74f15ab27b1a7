/// Lowering-time checks on user queries: filter predicates, with-columns names, group-by keys.
#include "vexil-plan/plans/conversion/lowering_checks.h"

#include <absl/container/flat_hash_set.h>

#include "vexil-error/macros.h"
#include "vexil-plan/plans/aexpr/output_names.h"
#include "vexil-plan/plans/aexpr/schema.h"
#include "vexil-plan/plans/conversion/expr_expansion.h"
#include "vexil-plan/plans/conversion/expr_names.h"
#include "vexil-plan/plans/conversion/expr_schema.h"
#include "vexil-plan/plans/conversion/expr_traversal.h"
#include "vexil-plan/plans/conversion/lower_expr.h"

namespace vexil::plan {

namespace {

// True if a node at any depth needs the input schema to know which columns it stands for. A
// predicate with none of these skips expansion.
bool needs_expansion(const Expr& e) {
  return expr_any(e, [](const Expr& n) {
    switch (n.kind()) {
      case ExprKind::Columns:
      case ExprKind::DtypeColumns:
      case ExprKind::IndexColumns:
      case ExprKind::Wildcard:
      case ExprKind::Nth:
      case ExprKind::RenameAlias:
      case ExprKind::Selector: return true;
      case ExprKind::Column: {
        std::string_view name = n.get_if<ex::Column>()->name;
        // A name wrapped in ^ and $ is a pattern: "^a.*$" counts, "a$" does not. The length test
        // comes first because front() and back() must not be called on an empty name.
        return name.size() >= 2 && name.front() == '^' && name.back() == '$';
      }
      default: return false;
    }
  });
}

// Shows at most five expressions. `exprs` must not be empty, because the trailing newline is
// popped unconditionally; the caller passes at least two.
EngineError multiple_predicates(const std::vector<Expr>& exprs) {
  std::string list;
  for (size_t i = 0; i < exprs.size() && i < 5; ++i) {
    list += '\t';
    list += exprs[i].display();
    list += ",\n";
  }
  list.pop_back();
  if (exprs.size() > 5) list += "\t...\n";
  return EngineError::compute(
      "The predicate passed to 'LazyFrame.filter' expanded to multiple expressions: \n\n{}\nThis is "
      "ambiguous. Try to combine the predicates with the 'all_horizontal' or `any_horizontal' "
      "expression.",
      list);
}

}  // namespace

Result<Expr> expand_filter_predicate(Expr predicate, const Schema& input_schema) {
  const Schema* schema = &input_schema;
  if (needs_expansion(predicate)) {
    std::vector<Expr> one;
    one.push_back(std::move(predicate));
    VEXIL_ASSIGN_OR_RETURN(std::vector<Expr> expanded, expand_expressions(std::move(one), *schema, {}));
    if (expanded.empty())
      return EngineError::compute(
          "The predicate expanded to zero expressions. This may for example be caused by a regex "
          "not matching column names or a column dtype match not hitting any dtypes in the "
          "DataFrame");
    if (expanded.size() > 1) return multiple_predicates(expanded);
    predicate = std::move(expanded.front());
  }
  // Runs for expanded and unexpanded predicates alike. It is the only column check here for a
  // predicate that skipped expansion: a > b on a schema holding just a fails at b.
  ExprWalk walk(predicate);
  while (const Expr* n = walk.next()) {
    if (const auto* c = n->get_if<ex::Column>()) VEXIL_TRY(schema->try_index_of(c->name));
  }
  return predicate;
}

Result<std::vector<ExprIR>> expand_and_lower_exprs(const Schema& input_schema,
                                                   std::vector<Expr> exprs,
                                                   NodeArena<ExprNode>& expr_arena) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<Expr> expanded,
                         expand_expressions(std::move(exprs), input_schema, {}));
  return lower_expr_list(std::move(expanded), expr_arena);
}

Result<std::pair<std::vector<ExprIR>, SchemaRef>> resolve_with_columns(
    std::vector<Expr> exprs, const SchemaRef& in, NodeArena<ExprNode>& expr_arena) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<Expr> expanded, expand_expressions(std::move(exprs), *in, {}));
  // Every output field resolves before any name is compared, so a type error wins over a clash.
  std::vector<Field> fields;
  fields.reserve(expanded.size());
  for (const Expr& e : expanded) {
    // Each field resolves against the input schema, not the growing output, so one expression
    // cannot see a column that another one in the same step creates or retypes.
    VEXIL_ASSIGN_OR_RETURN(Field f, expr_to_field(e, *in, FieldContext::Default));
    fields.push_back(std::move(f));
  }
  Schema out = *in;
  // Holds output names only, so replacing an input column is no duplicate. With input columns a
  // and b, outputs a and c give a, b, c with a retyped, while two outputs named a fail.
  absl::flat_hash_set<NameStr> seen;
  for (Field& f : fields) {
    if (!seen.insert(f.name).second)
      return EngineError::compute(
          "the name '{}' passed to `LazyFrame.with_columns` is duplicate\n\nIt's possible that "
          "multiple expressions are returning the same default column name. If this is the case, "
          "try renaming the columns with `.alias(\"new_name\")` to avoid duplicate column names.",
          f.name);
    out.insert(std::move(f.name), materialize_unknown(f.dtype));
  }
  // Lowering comes last, so a type error or a name clash returns before this function adds nodes
  // to the expression arena.
  VEXIL_ASSIGN_OR_RETURN(std::vector<ExprIR> irs, lower_expr_list(std::move(expanded), expr_arena));
  return std::pair{std::move(irs), std::make_shared<const Schema>(std::move(out))};
}

Result<std::tuple<std::vector<ExprIR>, std::vector<ExprIR>, SchemaRef>> resolve_group_by(
    const SchemaRef& in, std::vector<Expr> keys, std::vector<Expr> aggs,
    NodeArena<ExprNode>& expr_arena) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<Expr> key_exprs, expand_expressions(std::move(keys), *in, {}));
  VEXIL_ASSIGN_OR_RETURN(Schema out, expressions_to_schema(key_exprs, *in, FieldContext::Default));
  // Taken before the aggregations are merged in, as the baseline for the clash test below.
  const size_t key_width = out.len();
  // The expanded keys are an input to the expansion of the aggregations, so keys have to be
  // expanded first.
  VEXIL_ASSIGN_OR_RETURN(std::vector<Expr> agg_exprs,
                         expand_expressions(std::move(aggs), *in, key_exprs));
  VEXIL_ASSIGN_OR_RETURN(Schema agg_schema,
                         expressions_to_schema(agg_exprs, *in, FieldContext::Aggregation));
  for (const auto& [name, dtype] : agg_schema) out.insert(name, dtype);
  // Merging by name collapses clashes, which leaves the schema too short. Keys a and b with two
  // aggregations, one named c and one named a, give 3 columns where 2 + 2 = 4 are needed. The name
  // walk below runs only in that case, to find the name to report.
  if (out.len() < key_width + agg_exprs.size()) {
    // Aggregations first: their clashes are the ones a user most likely wrote.
    absl::flat_hash_set<NameStr> names;
    for (const auto* list : {&agg_exprs, &key_exprs}) {
      for (const Expr& e : *list) {
        VEXIL_ASSIGN_OR_RETURN(NameStr n, expr_output_name(e));
        if (!names.insert(n).second)
          return EngineError::duplicate("column with name '{}' has more than one occurrence", n);
      }
    }
  }
  // Moves the key expressions away. The aggregation expansion, the schema and the clash walk all
  // read them, so this must stay after those steps.
  VEXIL_ASSIGN_OR_RETURN(std::vector<ExprIR> key_irs, lower_expr_list(std::move(key_exprs), expr_arena));
  VEXIL_ASSIGN_OR_RETURN(std::vector<ExprIR> agg_irs, lower_expr_list(std::move(agg_exprs), expr_arena));
  // The check reads lowered nodes through the arena, so it can only follow lowering. Keys come
  // first, so a missing key column is reported before a missing aggregation column.
  VEXIL_TRY(validate_group_by_columns(key_irs, expr_arena, *in));
  VEXIL_TRY(validate_group_by_columns(agg_irs, expr_arena, *in));
  return std::tuple{std::move(key_irs), std::move(agg_irs),
                    std::make_shared<const Schema>(std::move(out))};
}

// Stops at the first expression that fails; an empty span passes.
Status validate_group_by_columns(std::span<const ExprIR> exprs,
                                 const NodeArena<ExprNode>& expr_arena, const Schema& schema) {
  for (const ExprIR& e : exprs)
    VEXIL_TRY(check_expr_columns_in_schema(e.node(), expr_arena, schema, "group by"));
  return {};
}

}  // namespace vexil::plan
