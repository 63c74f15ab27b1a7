/// PlanFunction: display, evaluation, output schema and pushdown permission of each variant.
#include "vexil-plan/plans/functions/plan_function.h"

#include <fmt/format.h>

#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/frame/layout.h"
#include "vexil-error/panic.h"
#include "vexil-plan/plans/ir/tree_format.h"

namespace vexil::plan {

namespace {

std::string_view variant_name(PlanFunctionKind k) {
  switch (k) {
    case PlanFunctionKind::RowIndex: return "row index";
    case PlanFunctionKind::FastCount: return "fast count";
    case PlanFunctionKind::Unnest: return "unnest";
    case PlanFunctionKind::Rechunk: return "rechunk";
    case PlanFunctionKind::Rename: return "rename";
    case PlanFunctionKind::Explode: return "explode";
    case PlanFunctionKind::Opaque: return "opaque";
    case PlanFunctionKind::Pipeline: return "pipeline";
  }
  VEXIL_UNREACHABLE();
}

// The evaluation and schema rules of these variants come with the frame operations they use.
EngineError not_built(PlanFunctionKind k, std::string_view what) {
  return EngineError::invalid_operation("not built yet: the {} of the {} plan function", what, variant_name(k));
}

bool write_names(TextSink& sink, const std::vector<NameStr>& names) {
  if (!sink.write("[")) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0 && !sink.write(", ")) return false;
    if (!sink.write(names[i].view())) return false;
  }
  return sink.write("]");
}

}  // namespace

bool PlanFunction::display(TextSink& sink) const {
  return std::visit(
      [&]<class P>(const P& p) -> bool {
        if constexpr (std::is_same_v<P, pf::RowIndex>) {
          return sink.write("ROW_INDEX");
        } else if constexpr (std::is_same_v<P, pf::FastCount>) {
          if (!sink.write(fmt::format("FAST COUNT ({}) ", p.scan_type.name()))) return false;
          if (!format_scan_sources(p.sources, sink)) return false;
          return sink.write(fmt::format(" as \"{}\"", p.alias ? p.alias->view() : std::string_view("len")));
        } else if constexpr (std::is_same_v<P, pf::Unnest>) {
          return sink.write("UNNEST by:") && write_names(sink, *p.columns);
        } else if constexpr (std::is_same_v<P, pf::Rechunk>) {
          return sink.write("RECHUNK");
        } else if constexpr (std::is_same_v<P, pf::Rename>) {
          return sink.write("RENAME");
        } else if constexpr (std::is_same_v<P, pf::Explode>) {
          return sink.write("EXPLODE");
        } else if constexpr (std::is_same_v<P, pf::Opaque>) {
          return sink.write(p.label.view());
        } else {
          const StreamedPlan* plan = streamed_plan_of(*this);
          if (plan == nullptr) return sink.write("STREAMING");
          return sink.write("--- STREAMING\n") &&
                 format_ir_tree(plan->ir_arena, plan->expr_arena, plan->root, false, sink, 0) &&
                 sink.write("  --- END STREAMING");
        }
      },
      v);
}

Result<DataFrame> PlanFunction::evaluate(DataFrame frame) const {
  switch (kind()) {
    case PlanFunctionKind::Unnest:
      // No column type of this engine can be unnested, so no builder makes this variant.
      return EngineError::invalid_operation("activate 'dtype-struct, ' feature");
    case PlanFunctionKind::Rechunk:
      frame_rechunk_parallel(frame);
      return frame;
    case PlanFunctionKind::Opaque: return std::get<pf::Opaque>(v).function->call(std::move(frame));
    case PlanFunctionKind::Pipeline: {
      // The string cache is held for the whole run, so categorical codes of all chunks agree; one
      // pipeline object runs one frame at a time.
      StringCacheHolder hold;
      const pf::Pipeline& p = std::get<pf::Pipeline>(v);
      std::lock_guard lock(p.function->mutex);
      return p.function->function->call(std::move(frame));
    }
    default: return not_built(kind(), "evaluation");
  }
}

Result<SchemaRef> PlanFunction::schema(const SchemaRef& input) const {
  switch (kind()) {
    case PlanFunctionKind::FastCount: {
      const auto& p = std::get<pf::FastCount>(v);
      Schema out;
      out.insert(p.alias ? *p.alias : NameStr("len"), DataType::uint32());
      return std::make_shared<const Schema>(std::move(out));
    }
    case PlanFunctionKind::Unnest: return EngineError::invalid_operation("activate feature 'dtype-struct'");
    case PlanFunctionKind::Rechunk: return input;
    case PlanFunctionKind::Opaque: {
      const auto& p = std::get<pf::Opaque>(v);
      if (p.schema_fn) return p.schema_fn->call(input);
      return input;
    }
    case PlanFunctionKind::Pipeline: return std::get<pf::Pipeline>(v).schema;
    default: return not_built(kind(), "output schema");
  }
}

void PlanFunction::clear_cached_schema() const {
  if (const auto* p = get_if<pf::RowIndex>()) p->schema.set(nullptr);
  if (const auto* p = get_if<pf::Rename>()) p->schema.set(nullptr);
  if (const auto* p = get_if<pf::Explode>()) p->schema.set(nullptr);
}

bool PlanFunction::allows_predicate_pushdown() const {
  switch (kind()) {
    case PlanFunctionKind::RowIndex:
    case PlanFunctionKind::FastCount: return false;
    case PlanFunctionKind::Opaque: return std::get<pf::Opaque>(v).predicate_pushdown;
    case PlanFunctionKind::Pipeline: panic("not implemented");
    default: return true;
  }
}

const StreamedPlan* streamed_plan_of(const PlanFunction& f) {
  const auto* p = f.get_if<pf::Pipeline>();
  if (p == nullptr || !p->streamed_plan) return nullptr;
  const StreamedPlan* plan = p->streamed_plan.get();
  // A pipeline placed over an earlier pipeline node shows the plan that one replaced.
  if (const auto* m = plan->ir_arena.get(plan->root).get_if<ir::MapFunction>(); m && m->function) {
    if (const auto* inner = m->function->get_if<pf::Pipeline>(); inner && inner->streamed_plan) {
      return inner->streamed_plan.get();
    }
  }
  return plan;
}

// ---- Services the plan layer below declares -------------------------------------------------------

std::optional<PlanRef> plan_function_streaming_original(const PlanFunction& f) {
  const StreamedPlan* plan = streamed_plan_of(f);
  if (plan == nullptr) return std::nullopt;
  return PlanRef{plan->root, plan->ir_arena, plan->expr_arena};
}

bool format_plan_function(const PlanFunction& f, TextSink& sink) { return f.display(sink); }

Result<SchemaRef> plan_function_output_schema(const PlanFunction& f, const SchemaRef& input) {
  return f.schema(input);
}

}  // namespace vexil::plan
