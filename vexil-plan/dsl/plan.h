/// QueryPlan: the query-language plan tree that lazy operations build and collect lowers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-plan/dsl/expr.h"
#include "vexil-plan/dsl/plan_options.h"
#include "vexil-plan/dsl/scan_options.h"
#include "vexil-plan/dsl/scan_sources.h"
#include "vexil-plan/utils/arena.h"

namespace vexil {
class DataFrame;
}  // namespace vexil

namespace vexil::plan {

struct IR;
/// Plan-level join options; defined with the join layer.
struct JoinOptions;
/// A function applied to the frame of each group; defined with the executors.
class DataFrameUdf;
/// The payload of a query-language map-function node; defined with the plan functions.
class QueryFunction;

using QueryPlanRef = std::shared_ptr<const QueryPlan>;

/// The lowering of a scan kept for a later collect of the same plan, guarded by its own lock.
class CachedIr {
 public:
  CachedIr();
  ~CachedIr();
  CachedIr(const CachedIr&) = delete;
  CachedIr& operator=(const CachedIr&) = delete;

  /// Guards `ir`.
  std::mutex mutex;
  /// The cached lowered node, or null. Shared, so that its deleter comes from the lowering and this
  /// layer never needs the IR definition.
  std::shared_ptr<const IR> ir;
};

/// Options of a query-language distinct.
struct DistinctOptionsDsl {
  std::optional<std::vector<SelectorTree>> subset;
  bool maintain_order = false;
  KeepRule keep_strategy = KeepRule::First;
};

/// Payloads of the QueryPlan variants (tag order below).
namespace qp {
struct Filter { QueryPlanRef input; Expr predicate; };
struct Cache { QueryPlanRef input; uint64_t id; };
struct Scan {
  ScanInputs sources;
  std::optional<FileInfo> file_info;
  FileScanOptions file_options;
  ScanKind scan_type;
  std::shared_ptr<CachedIr> cached_ir;
};
struct DataFrameScan { std::shared_ptr<const DataFrame> df; SchemaRef schema; };
struct Select { std::vector<Expr> expr; QueryPlanRef input; ProjectionOptions options; };
struct GroupBy {
  QueryPlanRef input;
  std::vector<Expr> keys;
  std::vector<Expr> aggs;
  std::optional<std::pair<std::shared_ptr<const DataFrameUdf>, SchemaRef>> apply;
  bool maintain_order = false;
  std::shared_ptr<const GroupbyOptions> options;
};
struct Join {
  QueryPlanRef input_left;
  QueryPlanRef input_right;
  std::vector<Expr> left_on;
  std::vector<Expr> right_on;
  std::vector<Expr> predicates;
  std::shared_ptr<const JoinOptions> options;
};
struct HStack { std::vector<Expr> exprs; QueryPlanRef input; ProjectionOptions options; };
struct Distinct { QueryPlanRef input; DistinctOptionsDsl options; };
struct Sort {
  QueryPlanRef input;
  std::vector<Expr> by_column;
  std::optional<SliceArgs> slice;
  SortMultipleOptions sort_options;
};
struct Slice { QueryPlanRef input; int64_t offset; uint32_t len; };
struct MapFunction { QueryPlanRef input; std::shared_ptr<const QueryFunction> function; };
struct Union { std::vector<QueryPlan> inputs; UnionArgs args; };
struct HConcat { std::vector<QueryPlan> inputs; HConcatOptions options; };
struct ExtContext { QueryPlanRef input; std::vector<QueryPlan> contexts; };
struct Sink { QueryPlanRef input; SinkTarget payload; };
/// A plan already lowered into an IR arena of the given version.
struct Lowered { std::optional<Node> node; QueryPlanRef plan; uint32_t version; };
}  // namespace qp

/// The 17 QueryPlan variants in their fixed order.
enum class PlanKind : uint8_t {
  Filter, Cache, Scan, DataFrameScan, Select, GroupBy, Join, HStack, Distinct, Sort, Slice,
  MapFunction, Union, HConcat, ExtContext, Sink, Lowered,
};

/// A query-language plan node. Inputs are shared immutable plans (the input lists of Union, HConcat
/// and ExtContext hold plans by value). Destruction and copying survive arbitrarily deep plans.
struct QueryPlan {
  using Storage =
      std::variant<qp::Filter, qp::Cache, qp::Scan, qp::DataFrameScan, qp::Select, qp::GroupBy,
                   qp::Join, qp::HStack, qp::Distinct, qp::Sort, qp::Slice, qp::MapFunction,
                   qp::Union, qp::HConcat, qp::ExtContext, qp::Sink, qp::Lowered>;

  template <class P>
    requires std::is_constructible_v<Storage, P&&> && (!std::is_same_v<std::decay_t<P>, QueryPlan>)
  QueryPlan(P&& payload) : v(std::forward<P>(payload)) {}  // NOLINT: implicit by design
  QueryPlan(const QueryPlan& other);
  QueryPlan(QueryPlan&& other) noexcept;
  QueryPlan& operator=(const QueryPlan& other);
  QueryPlan& operator=(QueryPlan&& other) noexcept;
  ~QueryPlan();

  PlanKind kind() const { return static_cast<PlanKind>(v.index()); }
  template <class P>
  const P* get_if() const { return std::get_if<P>(&v); }

  /// Calls `f` for each direct input plan, in field order.
  template <class F>
  void for_each_input(F&& f) const;

  Storage v;
};

/// Moves `p` into a new shared block.
inline QueryPlanRef share(QueryPlan p) { return std::make_shared<const QueryPlan>(std::move(p)); }
/// Returns the plan of `ref`: moved out when `ref` is its only holder, else copied.
QueryPlan take_or_clone(QueryPlanRef&& ref);

template <class F>
void QueryPlan::for_each_input(F&& f) const {
  std::visit(
      [&]<class P>(const P& p) {
        if constexpr (std::is_same_v<P, qp::Join>) {
          f(*p.input_left);
          f(*p.input_right);
        } else if constexpr (std::is_same_v<P, qp::Union> || std::is_same_v<P, qp::HConcat>) {
          for (const auto& i : p.inputs) f(i);
        } else if constexpr (std::is_same_v<P, qp::ExtContext>) {
          f(*p.input);
          for (const auto& c : p.contexts) f(c);
        } else if constexpr (std::is_same_v<P, qp::Lowered>) {
          f(*p.plan);
        } else if constexpr (requires { p.input; }) {
          f(*p.input);
        }
      },
      v);
}

}  // namespace vexil::plan
