/// Small builders of lowered plans for the optimizer tests.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/builder_ops.h"
#include "vexil-plan/plans/ir/ir.h"
#include "vexil-plan/plans/ir/tree_format.h"
#include "vexil-plan/utils/text_sink.h"

namespace vexil::plan::test {

struct Arenas {
  NodeArena<IR> ir;
  NodeArena<ExprNode> ex;

  Node col(std::string_view name) { return ex.add(ExprNode{an::Column{NameStr(name)}}); }
  Node lit_int(int64_t v) { return ex.add(ExprNode{an::Literal{LitValue{litv::DynInt{v}}}}); }
  Node lit_i32(int32_t v) { return ex.add(ExprNode{an::Literal{LitValue{litv::Int32{v}}}}); }
  Node bin(Node l, Operator op, Node r) { return ex.add(ExprNode{an::BinaryOp{l, op, r}}); }
  Node alias(Node in, std::string_view name) {
    return ex.add(ExprNode{an::Alias{in, NameStr(name)}});
  }
  Node agg(AggregationKind kind, Node in) {
    return ex.add(ExprNode{an::Agg{Aggregation{kind, in, false, 0, Node{}, QuantileRule::Nearest}}});
  }
  Node len() { return ex.add(ExprNode{an::Len{}}); }

  Node sorted_by(Node in, std::string_view column, bool maintain_order = false) {
    SortMultipleOptions o;
    o.maintain_order = maintain_order;
    return ir.add(IR{ir::Sort{in, {ExprIR(col(column), ExprOutputName::column_lhs(NameStr(column)))}, std::nullopt, o}});
  }
  /// An HStack over `in` adding `exprs` (schema from the builder).
  Node with_columns(Node in, std::vector<ExprIR> exprs, ProjectionOptions o = {}) {
    return push_hstack(IrNodeBuilder{ex, ir, in}, std::move(exprs), o).root;
  }
  Node select(Node in, std::vector<ExprIR> exprs) {
    return builder_select(IrNodeBuilder{ex, ir, in}, std::move(exprs), ProjectionOptions{}).root;
  }
  Node group_by(Node in, std::vector<ExprIR> keys, std::vector<ExprIR> aggs, bool maintain_order = false) {
    return builder_group_by(IrNodeBuilder{ex, ir, in}, std::move(keys), std::move(aggs), nullptr,
                            maintain_order, std::make_shared<const GroupbyOptions>())
        .root;
  }
  Node slice(Node in, int64_t offset, uint32_t len) { return ir.add(IR{ir::Slice{in, offset, len}}); }
  Node union_of(std::vector<Node> inputs) { return ir.add(IR{ir::Union{std::move(inputs), UnionOptions{}}}); }
  /// The tree display of the plan under `root`.
  std::string text(Node root) const {
    StringSink sink;
    format_ir_tree(ir, ex, root, false, sink);
    return sink.str();
  }

  /// A CSV scan of `schema` (also its reader schema) over one path.
  Node csv_scan(SchemaRef schema) { return ir.add(IR{scan_of(std::move(schema), false)}); }
  Node parquet_scan(SchemaRef schema) { return ir.add(IR{scan_of(std::move(schema), true)}); }
  static ir::Scan scan_of(SchemaRef schema, bool parquet) {
    FileInfo info;
    info.schema = schema;
    info.reader_schema = schema;
    ScanKind kind = parquet ? ScanKind{ScanKind::Parquet{}} : ScanKind{ScanKind::Csv{}};
    return ir::Scan{ScanInputs::paths({"data.file"}), info, nullptr, std::nullopt, nullptr,
                    std::move(kind), FileScanOptions{}};
  }
};

/// Builds a schema of (name, type) pairs in order.
inline SchemaRef schema_of(std::initializer_list<std::pair<const char*, DataType>> fields) {
  auto s = std::make_shared<Schema>();
  for (const auto& [n, t] : fields) s->insert(NameStr(n), t);
  return s;
}

/// An ExprIR named after a column.
inline ExprIR col_ir(Node n, std::string_view name) {
  return ExprIR(n, ExprOutputName::column_lhs(NameStr(name)));
}
/// An ExprIR named by an alias.
inline ExprIR alias_ir(Node n, std::string_view name) {
  return ExprIR(n, ExprOutputName::alias(NameStr(name)));
}

/// Returns the names of a schema in order, joined by ",".
inline std::string names_of(const Schema& s) {
  std::string out;
  for (const auto& [n, t] : s) {
    if (!out.empty()) out += ",";
    out += n.view();
  }
  return out;
}

}  // namespace vexil::plan::test
