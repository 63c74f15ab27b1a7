/// Predicate pushdown into file scans and in-memory frame scans.
#include <string_view>
#include <variant>

#include "vexil-plan/dsl/anonymous_scan.h"
#include "vexil-plan/plans/optimizer/predicate_pushdown/scan_rules_internal.h"

namespace vexil::plan::detail {
namespace {

// Whether the reader of `scan` applies a predicate itself. A CSV reader with a slice (which also
// carries a row limit) counts rows before filtering, so a predicate pushed into it would filter
// rows beyond the limit: it stays in a Filter above. A caller's scan function says whether it
// takes predicates; the scan applies them after the function when it does not.
bool reader_takes_predicate(const ir::Scan& scan) {
  if (std::holds_alternative<ScanKind::Csv>(scan.scan_type.v)) return !scan.file_options.slice;
  if (const auto* anon = std::get_if<ScanKind::Anonymous>(&scan.scan_type.v))
    return anon->function != nullptr && anon->function->allows_predicate_pushdown();
  return std::holds_alternative<ScanKind::Parquet>(scan.scan_type.v);
}

}  // namespace

// Steps: 1. predicates on columns the scan adds itself stay above; 2. the rest and the scan's own
// predicate are ANDed; 3. the reader takes the result, or a Filter above the scan applies it.
// Hive-partition skipping needs the statistics checks of the expression planner, which are not
// built yet; without them every file is kept, which is always correct.
Result<IR> push_predicates_into_scan(PredicatePass& pass, ir::Scan scan, PredicateMap map,
                                     NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena) {
  (void)pass;
  std::vector<std::string_view> blocked;
  blocked.reserve(2);
  if (scan.file_options.include_file_paths) blocked.push_back(scan.file_options.include_file_paths->view());
  if (!std::holds_alternative<ScanKind::Parquet>(scan.scan_type.v) && scan.file_options.row_index) {
    blocked.push_back(scan.file_options.row_index->name.view());
  }
  std::vector<ExprIR> kept;
  if (!blocked.empty()) {
    kept = move_predicates_by_name(expr_arena, map, [&](const NameStr& n) {
      for (std::string_view b : blocked) {
        if (n.view() == b) return true;
      }
      return false;
    });
  }
  std::optional<ExprIR> combined = merge_scan_predicate(std::move(map), scan.predicate, expr_arena);
  IR result;
  if (combined && reader_takes_predicate(scan)) {
    scan.predicate = std::move(combined);
    result = IR{std::move(scan)};
  } else {
    scan.predicate.reset();
    if (combined) {
      const Node at = ir_arena.add(IR{std::move(scan)});
      result = IR{ir::Filter{at, std::move(*combined)}};
    } else {
      result = IR{std::move(scan)};
    }
  }
  return apply_local_predicates(std::move(result), std::move(kept), ir_arena, expr_arena);
}

IR push_predicates_into_df_scan(ir::DataFrameScan scan, PredicateMap map, NodeArena<IR>& ir_arena,
                                NodeArena<ExprNode>& expr_arena) {
  std::optional<ExprIR> combined = merge_scan_predicate(std::move(map), std::nullopt, expr_arena);
  if (!combined) return IR{std::move(scan)};
  const Node at = ir_arena.add(IR{std::move(scan)});
  return IR{ir::Filter{at, std::move(*combined)}};
}

}  // namespace vexil::plan::detail
