/// Predicate pushdown into file scans and in-memory frame scans.
#include <string_view>
#include <variant>

#include "vexil-core/frame/frame.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-plan/dsl/anonymous_scan.h"
#include "vexil-plan/dsl/hive_partitions.h"
#include "vexil-plan/plans/optimizer/predicate_pushdown/scan_rules_internal.h"
#include "vexil-utils/diagnostics.h"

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

// Drops the files whose partition values cannot satisfy `predicate`; none when every file is
// dropped (the scan then yields no row).
Result<bool> skip_hive_files(PredicatePass& pass, ir::Scan& scan, const ExprIR& predicate,
                             NodeArena<ExprNode>& expr_arena) {
  VEXIL_ASSERT(pass.io_predicate_hook != nullptr, "a hive-partitioned scan has an I/O predicate hook");
  std::shared_ptr<const IoPredicate> io = pass.io_predicate_hook(predicate, expr_arena, *scan.file_info.schema);
  const io::StatsChecker* checker = io ? io->as_stats_checker() : nullptr;
  if (checker == nullptr) return true;
  if (!scan.sources.is_paths()) {
    return EngineError::compute("not yet implemented: Hive partitioning of in-memory buffers");
  }
  const std::vector<std::string>& paths = *scan.sources.path_list();
  std::vector<std::string> kept_paths;
  std::vector<HivePartitions> kept_parts;
  kept_paths.reserve(paths.size());
  kept_parts.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    VEXIL_ASSERT(i < scan.hive_parts->size(), "a hive part per path");
    VEXIL_ASSIGN_OR_RETURN(bool may_match, checker->may_match((*scan.hive_parts)[i].stats));
    if (!may_match) continue;
    kept_paths.push_back(paths[i]);
    kept_parts.push_back((*scan.hive_parts)[i]);
  }
  if (kept_paths.size() == paths.size()) return true;
  if (pass.verbose) {
    write_diagnostic(fmt::format("hive partitioning: skipped {} files, first file : {}\n",
                                 paths.size() - kept_paths.size(), paths.empty() ? "" : paths.front()));
  }
  // What planning read or counted of the old list no longer lines up with the kept files.
  if (auto* parquet = std::get_if<ScanKind::Parquet>(&scan.scan_type.v)) parquet->metadata = nullptr;
  scan.file_info.held_sources = nullptr;
  scan.file_info.row_estimation.first.reset();
  if (kept_paths.empty()) return false;
  scan.sources = ScanInputs::paths(std::move(kept_paths));
  scan.hive_parts = std::make_shared<const std::vector<HivePartitions>>(std::move(kept_parts));
  return true;
}

}  // namespace

// Steps: 1. predicates on columns the scan adds itself stay above; 2. the rest and the scan's own
// predicate are ANDed; 3. the reader takes the result, or a Filter above the scan applies it.
// Hive-partitioned files whose partition values cannot satisfy the predicate are dropped first.
Result<IR> push_predicates_into_scan(PredicatePass& pass, ir::Scan scan, PredicateMap map,
                                     NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena) {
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
  if (combined && scan.hive_parts) {
    VEXIL_ASSIGN_OR_RETURN(bool any_file, skip_hive_files(pass, scan, *combined, expr_arena));
    if (!any_file) {
      // No file can hold a matching row: an empty frame of the scan's columns answers.
      const SchemaRef schema = scan.output_schema ? scan.output_schema : scan.file_info.schema;
      auto df = std::make_shared<const DataFrame>(frame_new_unchecked(0, empty_columns_from_schema(*schema)));
      return IR{ir::DataFrameScan{std::move(df), schema, nullptr}};
    }
  }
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
