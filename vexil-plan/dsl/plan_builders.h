/// Builders of QueryPlan nodes: filters, selections, sorts, group-bys, sinks and file scans.
#pragma once

#include <optional>
#include <vector>

#include "vexil-plan/dsl/join_options.h"
#include "vexil-plan/dsl/plan.h"

namespace vexil::plan {

/// Returns a Filter of `input` by `predicate`.
QueryPlan plan_filter(QueryPlan input, Expr predicate);
/// Returns a Select of `exprs` over `input`.
QueryPlan plan_select(QueryPlan input, std::vector<Expr> exprs, ProjectionOptions options);
/// Returns a Sort of `input` by `by_column`, without a slice.
QueryPlan plan_sort(QueryPlan input, std::vector<Expr> by_column, SortMultipleOptions options);
/// Returns a Sink of `input` into `target`.
QueryPlan plan_sink(QueryPlan input, SinkTarget target);
/// Returns a GroupBy of `input` by `keys` with the one aggregation `agg` and default options.
QueryPlan plan_group_by(QueryPlan input, std::vector<Expr> keys, Expr agg,
                        std::optional<std::pair<std::shared_ptr<const DataFrameUdf>, SchemaRef>> apply,
                        bool maintain_order);

/// Returns a Join of `left` and `right` on the key expressions of each side, without predicates.
QueryPlan plan_join(QueryPlan left, QueryPlan right, std::vector<Expr> left_on, std::vector<Expr> right_on,
                    std::shared_ptr<const JoinOptions> options);

/// Returns a scan of the in-memory frame `df`.
QueryPlan plan_frame_scan(std::shared_ptr<const DataFrame> df);
/// Returns an HStack adding or replacing the columns of `exprs` over `input`.
QueryPlan plan_with_columns(QueryPlan input, std::vector<Expr> exprs, ProjectionOptions options);
/// Returns a Slice of `len` rows from `offset` (negative: from the end).
QueryPlan plan_slice(QueryPlan input, int64_t offset, uint32_t len);
/// Returns a Distinct of `input`.
QueryPlan plan_distinct(QueryPlan input, DistinctOptionsDsl options);
/// Returns a Cache of `input` under a fresh id: plans holding copies of the result share one run.
QueryPlan plan_cache(QueryPlan input);
/// Returns a MapFunction applying `function` to `input`.
QueryPlan plan_map_function(QueryPlan input, std::shared_ptr<const QueryFunction> function);
/// Returns a vertical concatenation of `inputs`.
QueryPlan plan_union(std::vector<QueryPlan> inputs, UnionArgs args);
/// Returns a horizontal concatenation of `inputs`.
QueryPlan plan_hconcat(std::vector<QueryPlan> inputs, HConcatOptions options);
/// Returns `input` with the columns of `contexts` visible to the expressions above it.
QueryPlan plan_with_context(QueryPlan input, std::vector<QueryPlan> contexts);

/// Returns a Scan over a caller's scan function yielding rows of `schema`.
QueryPlan plan_scan_anonymous(std::shared_ptr<const AnonymousScan> function, SchemaRef schema);

/// Returns a delimited-text Scan; hive partitioning is never enabled for it.
QueryPlan plan_scan_csv(ScanInputs sources, io::CsvReadOptions options, bool cache,
                        std::optional<CloudOptions> cloud_options, bool glob,
                        std::optional<NameStr> include_file_paths);

/// Arguments of a Parquet scan.
struct ParquetScanArgs {
  std::optional<uint64_t> n_rows;
  bool cache = true;
  ParallelStrategy parallel = ParallelStrategy::Auto;
  std::optional<RowIndex> row_index;
  bool rechunk = false;
  bool low_memory = false;
  std::optional<CloudOptions> cloud_options;
  bool use_statistics = true;
  SchemaRef schema;
  HiveOptions hive_options;
  bool glob = true;
  std::optional<NameStr> include_file_paths;
  bool allow_missing_columns = false;
};
/// Returns a Parquet Scan.
QueryPlan plan_scan_parquet(ScanInputs sources, ParquetScanArgs args);

}  // namespace vexil::plan
