/// The report of a failed lowering: the innermost error with the plan built up to the failure.
#include "vexil-plan/plans/conversion/plan_report.h"

#include <fmt/format.h>

#include "vexil-error/debug_text.h"
#include "vexil-plan/plans/aexpr/format.h"

namespace vexil::plan {

namespace {

std::string_view kind_label(IRKind k) {
  switch (k) {
    case IRKind::Slice: return "SLICE";
    case IRKind::Filter: return "FILTER";
    case IRKind::Scan: return "SCAN";
    case IRKind::DataFrameScan: return "DF";
    case IRKind::SimpleProjection: return "SIMPLE_PROJECTION";
    case IRKind::Select: return "SELECT";
    case IRKind::Sort: return "SORT";
    case IRKind::Cache: return "CACHE";
    case IRKind::GroupBy: return "AGGREGATE";
    case IRKind::Join: return "JOIN";
    case IRKind::HStack: return "WITH_COLUMNS";
    case IRKind::Distinct: return "UNIQUE";
    case IRKind::MapFunction: return "MAP";
    case IRKind::Union: return "UNION";
    case IRKind::HConcat: return "HCONCAT";
    case IRKind::ExtContext: return "EXTERNAL_CONTEXT";
    case IRKind::Sink: return "SINK";
    case IRKind::Invalid: return "INVALID";
  }
  return "INVALID";
}

}  // namespace

std::string lowered_plan_text(PlanRef plan) {
  // An explicit stack of (node, depth): plans of any depth are written without recursion.
  std::string out;
  std::vector<std::pair<Node, size_t>> stack{{plan.root, 0}};
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    const IR& node = plan.ir_arena.get(n);
    if (!out.empty()) out += '\n';
    out.append(2 * depth, ' ');
    out += kind_label(node.kind());
    if (const auto* f = node.get_if<ir::Filter>()) {
      StringSink text;
      (void)format_expr_ir(f->predicate, plan.expr_arena, text);
      out += fmt::format(" {}", text.str());
    } else if (const auto* s = node.get_if<ir::Select>()) {
      StringSink text;
      (void)format_expr_list(s->expr, plan.expr_arena, text);
      out += fmt::format(" {}", text.str());
    } else if (const auto* d = node.get_if<ir::DataFrameScan>()) {
      const Schema& sch = d->output_schema ? *d->output_schema : *d->schema;
      out += fmt::format(" {}", debug_str_list(sch.names()));
    }
    if (node.kind() == IRKind::Invalid) continue;
    std::vector<Node> inputs = get_inputs(node);
    for (auto it = inputs.rbegin(); it != inputs.rend(); ++it) stack.emplace_back(*it, depth + 1);
  }
  return out;
}

EngineError failure_report(EngineError err, std::string_view label, PlanRef plan) {
  const EngineError* inner = &err;
  while (inner->kind() == ErrorKind::Context && inner->inner() != nullptr) inner = inner->inner();
  std::string msg = fmt::format(
      "{}\n\nResolved plan until failure:\n\n\t---> FAILED HERE RESOLVING {} <---\n{}",
      inner->message(), label, lowered_plan_text(plan));
  if (inner->kind() == ErrorKind::IO && inner->io_error() != nullptr)
    return EngineError::io(*inner->io_error(), err_string_from(std::move(msg)));
  return EngineError::make(inner->kind(), std::move(msg));
}

}  // namespace vexil::plan
