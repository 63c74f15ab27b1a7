/// Projection pushdown into file scans and in-memory frame scans.
#include <optional>
#include <string_view>
#include <variant>

#include "vexil-error/macros.h"
#include "vexil-plan/dsl/anonymous_scan.h"
#include "vexil-plan/plans/ir/builder_ops.h"
#include "vexil-plan/plans/optimizer/projection_pushdown/rules_internal.h"

namespace vexil::plan::detail {
namespace {

bool is_csv(const ScanKind& k) { return std::holds_alternative<ScanKind::Csv>(k.v); }
bool is_parquet(const ScanKind& k) { return std::holds_alternative<ScanKind::Parquet>(k.v); }

// Returns the needed column names without the row-index and file-path columns, which the scan
// adds itself; absent when every column is needed.
std::optional<std::vector<NameStr>> scan_column_names(const ProjectionState& st,
                                                      const FileScanOptions& opts,
                                                      const NodeArena<ExprNode>& ex) {
  if (st.needed_columns.empty()) return std::nullopt;
  std::vector<NameStr> out;
  out.reserve(st.needed_columns.size());
  for (Node n : st.needed_columns) {
    const NameStr& name = column_node_name(n, ex);
    if (opts.row_index && opts.row_index->name == name) continue;
    if (opts.include_file_paths && *opts.include_file_paths == name) continue;
    out.push_back(name);
  }
  return out;
}

std::optional<NameStr> first_reader_column(const FileInfo& info) {
  if (!info.reader_schema) return std::nullopt;
  return std::visit(
      [](const auto& s) -> std::optional<NameStr> {
        if (!s || s->empty()) return std::nullopt;
        return NameStr(s->get_at_index(0)->name);
      },
      *info.reader_schema);
}

SchemaRef without_column(const Schema& s, std::string_view name) {
  auto out = std::make_shared<Schema>(s.len());
  for (const auto& [n, dt] : s) {
    if (n != name) out->insert(n, dt);
  }
  return out;
}

}  // namespace

// Steps: 1. decide whether the reader takes a column list; 2. the needed names become
// `with_columns`; 3. the output schema follows the needed columns; 4. the row-index and file-path
// columns nobody needs are culled; 5. a projection above fixes the column order.
Result<IR> push_projections_through_scan(bool count_only, ir::Scan scan, ProjectionState st,
                                         NodeArena<IR>& ir_arena, NodeArena<ExprNode>& ex) {
  // A caller's scan function says whether it narrows its columns, and hive narrowing needs the
  // partition records: scans that do not narrow keep their columns, and the projection above
  // still narrows the result.
  const auto* anon = std::get_if<ScanKind::Anonymous>(&scan.scan_type.v);
  const bool narrows = anon == nullptr || (anon->function != nullptr && anon->function->allows_projection_pushdown());
  const bool pushdown = narrows && !scan.hive_parts;
  if (pushdown) {
    FileScanOptions& opts = scan.file_options;
    std::optional<std::vector<NameStr>> with = scan_column_names(st, opts, ex);
    if (with) {
      if (with->empty() && !is_parquet(scan.scan_type)) {
        // A query that only asks for the row index or file paths still reads one real column.
        if (std::optional<NameStr> first = first_reader_column(scan.file_info)) {
          with->push_back(*first);
          st.needed_columns.push_back(ex.add(ExprNode{an::Column{*first}}));
        }
      }
      VEXIL_ASSIGN_OR_RETURN(SchemaRef out, scan_schema_for_wanted(st.needed_columns, ex,
                                                                   *scan.file_info.schema,
                                                                   is_csv(scan.scan_type)));
      if (opts.include_file_paths) {
        const NameStr& fp = *opts.include_file_paths;
        if (const DataType* dt = out->get(fp.view())) {
          DataType keep = *dt;
          auto moved = std::make_shared<Schema>(*without_column(*out, fp.view()));
          moved->insert(fp, std::move(keep));
          out = std::move(moved);
        }
      }
      scan.output_schema = std::move(out);
      opts.with_columns = std::make_shared<const std::vector<NameStr>>(std::move(*with));
    } else {
      scan.output_schema = nullptr;
      opts.with_columns = nullptr;
    }
    // Columns the scan would add but nobody needs are dropped from the options and the schema.
    if (scan.output_schema) {
      if (opts.row_index && !scan.output_schema->contains(opts.row_index->name.view())) {
        scan.file_info.schema = without_column(*scan.file_info.schema, opts.row_index->name.view());
        opts.row_index.reset();
      }
      if (opts.include_file_paths &&
          !scan.output_schema->contains(opts.include_file_paths->view())) {
        scan.file_info.schema =
            without_column(*scan.file_info.schema, opts.include_file_paths->view());
        opts.include_file_paths.reset();
      }
    }
  }
  if (count_only || st.needed_columns.empty()) return IR{std::move(scan)};
  const Node at = ir_arena.add(IR{std::move(scan)});
  VEXIL_ASSIGN_OR_RETURN(IrNodeBuilder proj,
                         builder_project_columns(IrNodeBuilder{ex, ir_arena, at},
                                                 std::span<const Node>(st.needed_columns)));
  return ir_arena.take(proj.root);
}

Result<IR> push_projections_through_df_scan(ir::DataFrameScan scan, ProjectionState st,
                                            const NodeArena<ExprNode>& ex) {
  if (st.needed_columns.empty()) return IR{std::move(scan)};
  VEXIL_ASSIGN_OR_RETURN(scan.output_schema,
                         scan_schema_for_wanted(st.needed_columns, ex, *scan.schema, false));
  return IR{std::move(scan)};
}

}  // namespace vexil::plan::detail
