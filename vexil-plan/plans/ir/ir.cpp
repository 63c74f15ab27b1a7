/// IR input lists and output schemas.
#include "vexil-plan/plans/ir/ir.h"

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {

// Appends to `out` without clearing it, so one vector can collect the inputs of several nodes.
void IR::inputs(std::vector<Node>& out) const {
  std::visit(
      [&]<class P>(const P& p) {
        if constexpr (std::is_same_v<P, ir::Join>) {
          out.push_back(p.input_left);
          out.push_back(p.input_right);
        } else if constexpr (std::is_same_v<P, ir::Union> || std::is_same_v<P, ir::HConcat>) {
          out.insert(out.end(), p.inputs.begin(), p.inputs.end());
        } else if constexpr (std::is_same_v<P, ir::ExtContext>) {
          // Here the input comes before the contexts, the reverse of copy_inputs, so this list
          // does not fit with_exprs_and_input.
          out.push_back(p.input);
          out.insert(out.end(), p.contexts.begin(), p.contexts.end());
        } else if constexpr (requires { p.input; }) {
          // Catches every remaining payload with a single `input` member; payloads without one add
          // nothing.
          out.push_back(p.input);
        }
      },
      v);
}


Result<SchemaRef> ir_output_schema(Node node, const NodeArena<IR>& arena) {
  // Walks down iteratively: nodes that keep their input's schema pass the question on.
  while (true) {
    const IR& n = arena.get(node);
    switch (n.kind()) {
      // `continue` applies to the enclosing loop, not the switch. A Slice over a Filter over a
      // Scan takes three rounds and no recursion.
      case IRKind::Slice: node = std::get<ir::Slice>(n.v).input; continue;
      case IRKind::Filter: node = std::get<ir::Filter>(n.v).input; continue;
      case IRKind::Sort: node = std::get<ir::Sort>(n.v).input; continue;
      case IRKind::Cache: node = std::get<ir::Cache>(n.v).input; continue;
      case IRKind::Distinct: node = std::get<ir::Distinct>(n.v).input; continue;
      case IRKind::Sink: node = std::get<ir::Sink>(n.v).input; continue;
      case IRKind::Union: {
        const auto& u = std::get<ir::Union>(n.v);
        VEXIL_ASSERT(!u.inputs.empty());
        // The first input's schema stands for the whole union; the others are not compared here.
        node = u.inputs.front();
        continue;
      }
      case IRKind::Scan: {
        const auto& s = std::get<ir::Scan>(n.v);
        // An explicit output schema wins; otherwise the scan yields its full file schema.
        return s.output_schema ? s.output_schema : s.file_info.schema;
      }
      case IRKind::DataFrameScan: {
        const auto& s = std::get<ir::DataFrameScan>(n.v);
        return s.output_schema ? s.output_schema : s.schema;
      }
      case IRKind::SimpleProjection: return std::get<ir::SimpleProjection>(n.v).columns;
      case IRKind::Select: return std::get<ir::Select>(n.v).schema;
      case IRKind::GroupBy: return std::get<ir::GroupBy>(n.v).schema;
      case IRKind::Join: return std::get<ir::Join>(n.v).schema;
      case IRKind::HStack: return std::get<ir::HStack>(n.v).schema;
      case IRKind::HConcat: return std::get<ir::HConcat>(n.v).schema;
      case IRKind::ExtContext: return std::get<ir::ExtContext>(n.v).schema;
      case IRKind::MapFunction: {
        const auto& m = std::get<ir::MapFunction>(n.v);
        // A schema the function has cached answers without walking its input (a chain of
        // functions would otherwise be walked once per node above it).
        if (SchemaRef cached = plan_function_cached_schema(*m.function)) return cached;
        // This step must recurse, because the function has to transform the input's schema after
        // it is known. stack_guard wraps the recursion since long chains of functions nest one
        // call per node.
        VEXIL_ASSIGN_OR_RETURN(SchemaRef input, stack_guard([&] { return ir_output_schema(m.input, arena); }));
        return plan_function_output_schema(*m.function, input);
      }
      case IRKind::Invalid: VEXIL_UNREACHABLE();
    }
    // Every case above returns, continues or panics, so only a kind outside the enum could get
    // here.
    VEXIL_UNREACHABLE();
  }
}

}  // namespace vexil::plan
