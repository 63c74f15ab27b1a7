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
#include "vexil-plan/dsl/query_function.h"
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
  /// Returns a frame scanning `df` with the default flags.
  static LazyFrame from_frame(DataFrame df);
  /// Adds or replaces columns; keeps the flags.
  LazyFrame with_columns(std::vector<plan::Expr> exprs, plan::ProjectionOptions options = {}) &&;
  /// Keeps `len` rows from `offset` (negative: from the end).
  LazyFrame slice(int64_t offset, uint32_t len) &&;
  /// Keeps one row of each group of equal rows (of the `subset` columns when given).
  LazyFrame unique(std::optional<std::vector<NameStr>> subset, plan::KeepRule keep, bool maintain_order) &&;
  /// Runs the plan once however many branches of a query read it.
  LazyFrame cache() &&;
  /// Adds a UInt32 row-index column first.
  LazyFrame with_row_index(NameStr name, std::optional<uint32_t> offset = std::nullopt) &&;
  /// Renames `existing` to `new_names` pairwise; with `strict` every existing name must be a column.
  LazyFrame rename(std::vector<NameStr> existing, std::vector<NameStr> new_names, bool strict = true) &&;
  /// Explodes the named list columns together.
  LazyFrame explode(std::vector<NameStr> columns) &&;
  /// Drops the named columns; with `strict` every name must be a column.
  LazyFrame drop(std::vector<NameStr> columns, bool strict = true) &&;
  /// Replaces NaN values of the float columns by `value`.
  LazyFrame fill_nan(plan::Expr value) &&;
  /// Computes `statistic` of every column (one row).
  LazyFrame stats(plan::Statistic statistic) &&;
  /// Stacks `inputs` vertically; the flags of the first input are kept.
  static LazyFrame concat(std::vector<LazyFrame> inputs, plan::UnionArgs args = {});
  /// Places `inputs` side by side; the flags of the first input are kept.
  static LazyFrame concat_horizontal(std::vector<LazyFrame> inputs, bool parallel = true);
  /// Makes the columns of `contexts` visible to the expressions that follow.
  LazyFrame with_context(std::vector<LazyFrame> contexts) &&;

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
