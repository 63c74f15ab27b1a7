/// LazyFrame: a deferred query (plan, optimisation flags, cached arenas) and the CSV scan builder.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-plan/dsl/plan.h"
#include "vexil-plan/dsl/plan_builders.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"
#include "vexil-plan/plans/optimizer/optimization_flags.h"

namespace vexil {
class DataFrame;
}  // namespace vexil

namespace vexil::lazy {

/// The word of optimisation switches (bits of plan::OptimizationFlags).
struct OptFlags : plan::OptimizationFlags {
  uint32_t bits = kDefault;

  bool contains(uint32_t flag) const { return (bits & flag) == flag; }
  OptFlags with(uint32_t flag, bool on = true) const {
    OptFlags out;
    out.bits = on ? bits | flag : bits & ~flag;
    return out;
  }
  bool operator==(const OptFlags& o) const { return bits == o.bits; }
};

/// The plan and expression arenas of one collect.
using Arenas = std::pair<plan::NodeArena<plan::IR>, plan::NodeArena<plan::ExprNode>>;

/// A lock-guarded optional pair of arenas that collects copy from; nothing fills it yet.
struct CachedArenas {
  std::mutex mutex;
  std::optional<Arenas> arenas;
};

/// A deferred query. Builders consume the frame and return a new one; each new frame gets a new
/// arena cache record. Used by one thread.
class LazyFrame {
 public:
  /// Returns a frame over `plan` with the default flags.
  static LazyFrame from_plan(plan::QueryPlan plan) { return from_plan_with_flags(std::move(plan), {}); }
  static LazyFrame from_plan_with_flags(plan::QueryPlan plan, OptFlags flags);

  const plan::QueryPlan& plan() const { return plan_; }
  OptFlags flags() const { return flags_; }
  /// Returns the frame with `flags` replaced.
  LazyFrame with_flags(OptFlags flags) &&;
  /// Returns the plan; the cache handle is released.
  plan::QueryPlan into_plan() && { return std::move(plan_); }

  /// Adds a selection; keeps the flags.
  LazyFrame select(std::vector<plan::Expr> exprs, plan::ProjectionOptions options = {}) &&;
  /// Adds a filter; keeps the flags.
  LazyFrame filter(plan::Expr predicate) &&;
  /// Adds a sort; keeps the flags.
  LazyFrame sort(std::vector<plan::Expr> by, SortMultipleOptions options) &&;
  /// Adds a group-by with one aggregation; keeps the flags.
  LazyFrame group_by_agg(std::vector<plan::Expr> keys, plan::Expr agg, bool maintain_order) &&;
  /// Joins `right` (its plan; its flags are dropped) on the key expressions of each side; keeps the flags.
  LazyFrame join(LazyFrame right, std::vector<plan::Expr> left_on, std::vector<plan::Expr> right_on,
                 plan::JoinOptions options) &&;
  /// Adds a map-function node; keeps the flags.
  LazyFrame map_plan_function(std::shared_ptr<const plan::QueryFunction> function) &&;

  /// Returns fresh arenas (room for 16 nodes, new versions), or copies of the cached ones.
  Arenas get_arenas() const;

  /// Lowers, optimises and runs the query in memory (see collect_lazy).
  Result<DataFrame> collect() &&;

 private:
  LazyFrame(plan::QueryPlan plan, OptFlags flags);

  plan::QueryPlan plan_;
  std::shared_ptr<CachedArenas> cached_arenas_;
  OptFlags flags_;
};

/// The description of a lazy CSV scan before it becomes a LazyFrame.
class CsvScanBuilder {
 public:
  /// Scans the one file `path` with default options, cache and glob on.
  explicit CsvScanBuilder(std::string_view path);

  /// Sets the separator byte (copy-on-write of the shared parse options).
  CsvScanBuilder with_separator(uint8_t separator) &&;
  /// Replaces the null markers (copy-on-write of the shared parse options).
  CsvScanBuilder with_null_values(std::optional<io::CsvNullValues> null_values) &&;
  CsvScanBuilder with_options(io::CsvReadOptions options) &&;

  const io::CsvReadOptions& options() const { return options_; }
  /// Returns a LazyFrame with a CSV scan plan and the default flags.
  Result<LazyFrame> finish() &&;

 private:
  plan::ScanInputs sources_;
  io::CsvReadOptions options_;
  bool cache_ = true;
  bool glob_ = true;
  std::optional<plan::CloudOptions> cloud_options_;
  std::optional<NameStr> include_file_paths_;
};

/// Returns a LazyFrame over a Parquet scan of `sources` with the default flags. A row index asked
/// for sets the file-caching bit.
LazyFrame scan_parquet(plan::ScanInputs sources, plan::ParquetScanArgs args);

}  // namespace vexil::lazy
