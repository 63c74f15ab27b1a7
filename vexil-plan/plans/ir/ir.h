/// IR: the lowered plan node, held in a NodeArena and linked to its inputs by Node.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "vexil-core/chunked_array/ops/sort/sort_options.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-plan/dsl/join_options.h"
#include "vexil-plan/dsl/plan.h"
#include "vexil-plan/dsl/plan_options.h"
#include "vexil-plan/dsl/scan_options.h"
#include "vexil-plan/dsl/scan_sources.h"
#include "vexil-plan/plans/aexpr/expr_ir.h"
#include "vexil-plan/utils/arena.h"

namespace vexil::plan {

/// Partition values of one file of a hive-partitioned scan; defined with the hive layer.
struct HivePartitions;
/// The payload of a lowered map-function node; defined with the plan functions.
class PlanFunction;

/// The join-type options of a cross join that keeps only the pairs satisfying `predicate`.
struct CrossJoinOptions final : ops::JoinTypeOptions {
  explicit CrossJoinOptions(ExprIR p) : predicate(std::move(p)) {}
  ExprIR predicate;
};

/// Payloads of the IR kinds (tag order below).
namespace ir {
struct Slice { Node input; int64_t offset; uint32_t len; };
struct Filter { Node input; ExprIR predicate; };
struct Scan {
  ScanInputs sources;
  FileInfo file_info;
  std::shared_ptr<const std::vector<HivePartitions>> hive_parts;
  std::optional<ExprIR> predicate;
  SchemaRef output_schema;
  ScanKind scan_type;
  FileScanOptions file_options;
};
struct DataFrameScan { std::shared_ptr<const DataFrame> df; SchemaRef schema; SchemaRef output_schema; };
struct SimpleProjection { Node input; SchemaRef columns; };
struct Select { Node input; std::vector<ExprIR> expr; SchemaRef schema; ProjectionOptions options; };
struct Sort {
  Node input;
  std::vector<ExprIR> by_column;
  std::optional<SliceArgs> slice;
  SortMultipleOptions sort_options;
};
struct Cache { Node input; uint64_t id; uint32_t cache_hits; };
struct GroupBy {
  Node input;
  std::vector<ExprIR> keys;
  std::vector<ExprIR> aggs;
  SchemaRef schema;
  bool maintain_order;
  std::shared_ptr<const GroupbyOptions> options;
  std::shared_ptr<const DataFrameUdf> apply;
};
struct Join {
  Node input_left;
  Node input_right;
  SchemaRef schema;
  std::vector<ExprIR> left_on;
  std::vector<ExprIR> right_on;
  std::shared_ptr<const JoinOptions> options;
};
struct HStack { Node input; std::vector<ExprIR> exprs; SchemaRef schema; ProjectionOptions options; };
struct Distinct { Node input; DistinctOptionsIR options; };
struct MapFunction { Node input; std::shared_ptr<const PlanFunction> function; };
struct Union { std::vector<Node> inputs; UnionOptions options; };
struct HConcat { std::vector<Node> inputs; SchemaRef schema; HConcatOptions options; };
struct ExtContext { Node input; std::vector<Node> contexts; SchemaRef schema; };
struct Sink { Node input; SinkTarget payload; };
struct Invalid {};
}  // namespace ir

/// The 18 IR kinds in their fixed order.
enum class IRKind : uint8_t {
  Slice, Filter, Scan, DataFrameScan, SimpleProjection, Select, Sort, Cache, GroupBy, Join, HStack,
  Distinct, MapFunction, Union, HConcat, ExtContext, Sink, Invalid,
};

/// A lowered plan node. Releasing it never touches the nodes its Nodes name.
struct IR {
  using Storage = std::variant<ir::Slice, ir::Filter, ir::Scan, ir::DataFrameScan, ir::SimpleProjection,
                               ir::Select, ir::Sort, ir::Cache, ir::GroupBy, ir::Join, ir::HStack,
                               ir::Distinct, ir::MapFunction, ir::Union, ir::HConcat, ir::ExtContext,
                               ir::Sink, ir::Invalid>;
  Storage v;

  IRKind kind() const { return static_cast<IRKind>(v.index()); }
  template <class P>
  const P* get_if() const { return std::get_if<P>(&v); }
  template <class P>
  P* get_if() { return std::get_if<P>(&v); }

  /// The value `take` leaves in a slot: `Invalid`.
  static IR placeholder() { return {ir::Invalid{}}; }
  /// Appends the input Nodes in field order.
  void inputs(std::vector<Node>& out) const;
};

/// Returns the output schema of the node `node` (walking down through nodes that keep their input's
/// schema; a MapFunction asks its plan function). `Invalid` panics.
Result<SchemaRef> ir_output_schema(Node node, const NodeArena<IR>& arena);

/// Returns the output schema of plan function `f` for an input of `input` (defined with the plan
/// functions).
Result<SchemaRef> plan_function_output_schema(const PlanFunction& f, const SchemaRef& input);

/// The output schema plan function `f` has already cached, or null (defined with the plan
/// functions): it answers without walking the function's input.
SchemaRef plan_function_cached_schema(const PlanFunction& f);

/// A plan function exploding `columns` (defined with the plan functions).
std::shared_ptr<const PlanFunction> explode_plan_function(std::shared_ptr<const std::vector<NameStr>> columns);

}  // namespace vexil::plan
