/// Indented tree text of a lowered plan: the explain text and the plan part of lowering reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexil-plan/dsl/scan_sources.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/inputs.h"
#include "vexil-plan/plans/ir/ir.h"
#include "vexil-plan/utils/text_sink.h"

namespace vexil::plan {

/// Widest indentation the tree display writes; deeper levels stay at this column.
inline constexpr uint16_t kMaxTreeIndent = UINT16_MAX;

/// Writes the subtree under `root` as indented text: one or more lines per node, each child two
/// columns right of its parent. The first line starts without a line break when `indent` is 0 and
/// the text never ends with one. With `streaming` set the subtree is written as a streaming
/// section ("STREAMING:" then the subtree two columns further right). Returns false as soon as the
/// sink refuses a write; what was written stays written. A Node outside `ir_arena` panics. Deep
/// plans recurse through the stack guard. The arenas must not change during the call.
bool format_ir_tree(const NodeArena<IR>& ir_arena, const NodeArena<ExprNode>& expr_arena, Node root,
                    bool streaming, TextSink& sink, uint16_t indent = 0);

/// Writes the display of a plan: the plan a streaming pipeline at the root replaced (as a streaming
/// section) when it keeps one, else the plan itself; from indentation 0.
bool format_plan(PlanRef plan, TextSink& sink);

/// Returns the display of `plan` as one string.
std::string plan_text(PlanRef plan);

/// Writes the short text of scan sources: "[]", "[a]", "[a, b]" or "[a, ... n other sources]"
/// with n the count minus one; a source is its path, "open-file" or "<n> in-mem bytes".
bool format_scan_sources(const ScanInputs& sources, TextSink& sink);

/// Writes the names of `schema` in double quotes (unescaped) joined by ", ", cutting the list with
/// ", ... k other column(s)" once the running width (each name's bytes + 4) would pass 32. The first
/// name is always written.
bool format_projected_columns(const Schema& schema, TextSink& sink);

// ---- Displays of types defined by later layers --------------------------------------------
// The plan-function bodies live with the plan functions.

/// What the display reads of a join's options: the JoinKind's display text ("INNER", "LEFT",
/// "RIGHT", "FULL", "CROSS") and the predicate of a cross join carrying one (else null).
struct JoinDisplay {
  std::string_view how;
  const ExprIR* cross_predicate = nullptr;
};
/// Returns the display parts of `options`.
JoinDisplay join_display(const JoinOptions& options);

/// Returns the plan a streaming-pipeline plan function replaced, when `f` is one and keeps it.
std::optional<PlanRef> plan_function_streaming_original(const PlanFunction& f);
/// Writes the display text of a plan function.
bool format_plan_function(const PlanFunction& f, TextSink& sink);

}  // namespace vexil::plan
