/// PlanFunction: display, evaluation, output schema and pushdown permission of each variant.
#include "vexil-plan/plans/functions/plan_function.h"

#include <fmt/format.h>

#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/frame/edit.h"
#include "vexil-core/frame/explode.h"
#include "vexil-core/frame/layout.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-plan/plans/functions/count.h"
#include "vexil-plan/plans/ir/tree_format.h"

namespace vexil::plan {

namespace {

// Rename looks names up through the schema's hash index only for several names in a wide frame.
constexpr size_t kRenameIndexMinWidth = 11;

// Positions are all found before any column is renamed, so names can be swapped: existing [a, b]
// with new [b, a] resolves to positions 0 and 1, then renames them to b and a. Renaming while
// searching would find the new b at position 0 instead.
Result<DataFrame> rename_columns(const pf::Rename& p, DataFrame frame) {
  const std::vector<NameStr>& existing = *p.existing;
  const std::vector<NameStr>& new_names = *p.new_names;
  // Names are paired up to the shorter list; what is left over in the longer one is ignored.
  const size_t n = std::min(existing.size(), new_names.size());
  std::vector<std::optional<size_t>> positions(n);
  if (existing.size() > 1 && frame.width() >= kRenameIndexMinWidth) {
    const Schema& schema = *frame.schema();
    for (size_t i = 0; i < n; ++i) positions[i] = schema.index_of(existing[i]);
  } else {
    for (size_t i = 0; i < n; ++i) positions[i] = frame_column_index(frame, existing[i]);
  }
  // The columns are moved out of the frame here, so the lookups by name must be finished by this
  // point.
  std::vector<Column> columns = std::move(frame).take_columns();
  // An existing name that the frame lacks has no position and is skipped without an error, as in
  // rename_output_schema.
  for (size_t i = 0; i < n; ++i)
    if (positions[i]) columns[*positions[i]].rename(new_names[i]);
  return frame_new(std::move(columns));
}

EngineError duplicate_name(std::string_view name) {
  return EngineError::duplicate("column with name '{}' has more than one occurrence", name);
}

// Predicts the schema of rename_columns and must be changed together with it. Names are looked up
// in the untouched `input`, not in the edited fields, so swaps work here too. For columns a, b, c,
// renaming a to b and b to a gives b, a, c, while renaming a to c alone gives c, b, c and fails as
// a duplicate.
Result<SchemaRef> rename_output_schema(const pf::Rename& p, const Schema& input) {
  std::vector<Field> fields = schema_fields(input);
  const size_t n = std::min(p.existing->size(), p.new_names->size());
  for (size_t i = 0; i < n; ++i)
    if (auto at = input.index_of((*p.existing)[i])) fields[*at].name = (*p.new_names)[i];
  Schema out(fields.size());
  for (Field& f : fields) {
    // A rename onto a column that keeps its name fails as the evaluation does.
    if (out.contains(f.name)) return duplicate_name(f.name);
    out.insert(std::move(f.name), std::move(f.dtype));
  }
  return std::make_shared<const Schema>(std::move(out));
}

// Takes one list level off each named column: List(Int64) becomes Int64, and List(List(Int64))
// becomes List(Int64). A named column that is not a List keeps its type, but a name missing from
// the schema is an error, unlike in a rename.
Result<SchemaRef> explode_output_schema(const pf::Explode& p, const Schema& input) {
  Schema out = input;
  for (const NameStr& name : *p.columns) {
    DataType* dtype = out.get_mut(name);
    if (dtype == nullptr) return EngineError::schema_field_not_found("{}", name.view());
    if (dtype->tag() == DTag::List) {
      // The inner type is put in a local first, so the assignment does not read from the value it
      // is replacing.
      DataType inner = dtype->inner();
      *dtype = std::move(inner);
    }
  }
  return std::make_shared<const Schema>(std::move(out));
}

// The index column goes in front, so every input column moves one place to the right: a, b with
// the index name i becomes i, a, b.
SchemaRef row_index_output_schema(const pf::RowIndex& p, const Schema& input) {
  Schema out = input;
  // Cannot fail: position 0 is always valid.
  (void)out.insert_at_index(0, p.name, DataType::uint32());
  return std::make_shared<const Schema>(std::move(out));
}

// Writes names as "[a, b]", or "[]" for none. It stops at the first write the sink refuses, so
// part of the text may already be written when it returns false.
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
          // The "len" shown here must match the default name in row_count_frame and in
          // PlanFunction::schema.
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
          // The last branch is the Pipeline variant. The plan shown may belong to an inner
          // pipeline, and without a kept plan the single word is all there is to show.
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
  // kind() is the variant index cast to the enum, so PlanFunctionKind and Storage must list their
  // variants in the same order; otherwise the std::get calls below would throw.
  switch (kind()) {
    case PlanFunctionKind::RowIndex: {
      const auto& p = std::get<pf::RowIndex>(v);
      return frame_with_row_index(frame, p.name, p.offset);
    }
    case PlanFunctionKind::FastCount: {
      const auto& p = std::get<pf::FastCount>(v);
      // The input frame is ignored: the result is built from the sources held in the payload.
      return count_scan_rows(p.sources, p.scan_type, p.alias);
    }
    case PlanFunctionKind::Rename: return rename_columns(std::get<pf::Rename>(v), std::move(frame));
    case PlanFunctionKind::Explode: {
      const auto& names = *std::get<pf::Explode>(v).columns;
      return frame_explode(frame, names);
    }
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
      // The string cache is taken before waiting for this lock. As locals are destroyed in reverse
      // order, the lock is released first and the cache hold ends after it.
      std::lock_guard lock(p.function->mutex);
      return p.function->function->call(std::move(frame));
    }
  }
  VEXIL_UNREACHABLE();
}

// RowIndex, Rename and Explode answer from their cache once it is filled, without comparing
// `input` with the schema it was computed from. After the input of a node changes,
// clear_cached_schema must run first, or the old output schema is returned.
Result<SchemaRef> PlanFunction::schema(const SchemaRef& input) const {
  switch (kind()) {
    case PlanFunctionKind::RowIndex: {
      const auto& p = std::get<pf::RowIndex>(v);
      // The computation runs while the cache's lock is held, and that mutex is not recursive, so
      // nothing called from here may touch p.schema. The same goes for Rename and Explode below.
      return p.schema.get_or_compute([&]() -> Result<SchemaRef> { return row_index_output_schema(p, *input); });
    }
    case PlanFunctionKind::Rename: {
      const auto& p = std::get<pf::Rename>(v);
      return p.schema.get_or_compute([&] { return rename_output_schema(p, *input); });
    }
    case PlanFunctionKind::Explode: {
      const auto& p = std::get<pf::Explode>(v);
      return p.schema.get_or_compute([&] { return explode_output_schema(p, *input); });
    }
    case PlanFunctionKind::FastCount: {
      const auto& p = std::get<pf::FastCount>(v);
      Schema out;
      // Name and type must agree with the frame that row_count_frame builds, or the plan would
      // promise a column that evaluation does not deliver.
      out.insert(p.alias ? *p.alias : NameStr("len"), DataType::uint32());
      return std::make_shared<const Schema>(std::move(out));
    }
    case PlanFunctionKind::Unnest: return EngineError::invalid_operation("activate feature 'dtype-struct'");
    case PlanFunctionKind::Rechunk: return input;
    case PlanFunctionKind::Opaque: {
      const auto& p = std::get<pf::Opaque>(v);
      // The schema function is optional; without one the user function is taken to keep its input
      // schema.
      if (p.schema_fn) return p.schema_fn->call(input);
      return input;
    }
    // This schema was fixed when the pipeline was made, so `input` plays no part.
    case PlanFunctionKind::Pipeline: return std::get<pf::Pipeline>(v).schema;
  }
  VEXIL_UNREACHABLE();
}

// Works on a const object because the cache's members are mutable. Holders of the same shared
// PlanFunction all see the emptied cache; a copied PlanFunction has a cache of its own and keeps
// it.
void PlanFunction::clear_cached_schema() const {
  if (const auto* p = get_if<pf::RowIndex>()) p->schema.set(nullptr);
  if (const auto* p = get_if<pf::Rename>()) p->schema.set(nullptr);
  if (const auto* p = get_if<pf::Explode>()) p->schema.set(nullptr);
}

bool PlanFunction::allows_predicate_pushdown() const {
  switch (kind()) {
    // Filtering first would change the result. If a filter keeps just the third of three rows, its
    // index is 2, but with the filter below RowIndex that row would be numbered 0. A FastCount
    // takes no rows from its input that could be filtered.
    case PlanFunctionKind::RowIndex:
    case PlanFunctionKind::FastCount: return false;
    case PlanFunctionKind::Opaque: return std::get<pf::Opaque>(v).predicate_pushdown;
    case PlanFunctionKind::Pipeline: panic("not implemented");
    // Covers Unnest, Rechunk, Rename and Explode. A newly added variant would also land here and
    // be allowed, so decide its case explicitly.
    default: return true;
  }
}

// The pointer refers to a plan owned through `f` and is valid while that plan is kept alive. Null
// means that `f` is not a pipeline or kept no plan.
const StreamedPlan* streamed_plan_of(const PlanFunction& f) {
  const auto* p = f.get_if<pf::Pipeline>();
  if (p == nullptr || !p->streamed_plan) return nullptr;
  const StreamedPlan* plan = p->streamed_plan.get();
  // A pipeline placed over an earlier pipeline node shows the plan that one replaced.
  if (const auto* m = plan->ir_arena.get(plan->root).get_if<ir::MapFunction>(); m && m->function) {
    // Looks one level down and no further; an inner pipeline that kept no plan leaves the outer
    // plan as the answer.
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

// Reads the cache without computing anything. Null means either that nothing is cached yet or that
// the variant has no cache, as with a Pipeline, whose stored schema is not reported here.
SchemaRef plan_function_cached_schema(const PlanFunction& f) {
  if (const auto* p = f.get_if<pf::RowIndex>()) return p->schema.get();
  if (const auto* p = f.get_if<pf::Rename>()) return p->schema.get();
  if (const auto* p = f.get_if<pf::Explode>()) return p->schema.get();
  return nullptr;
}

// The name list is shared, not copied, and the cache starts empty, to be filled by the first
// successful schema call.
std::shared_ptr<const PlanFunction> explode_plan_function(std::shared_ptr<const std::vector<NameStr>> columns) {
  return std::make_shared<const PlanFunction>(pf::Explode{std::move(columns), {}});
}

Result<SchemaRef> plan_function_output_schema(const PlanFunction& f, const SchemaRef& input) {
  return f.schema(input);
}

}  // namespace vexil::plan
