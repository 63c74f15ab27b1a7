/// Builders of QueryPlan nodes.
#include "vexil-plan/dsl/plan_builders.h"

#include <atomic>

#include "vexil-core/frame/frame.h"
#include "vexil-plan/dsl/anonymous_scan.h"

namespace vexil::plan {

namespace {
// Wraps inputs and arguments into the nodes of a lazy query plan; nothing is executed or validated
// here. A single input plan is moved into a shared immutable block, lists of inputs stay by value,
// and the payload converts implicitly to a QueryPlan. Scans are leaves that start with an empty
// lowering cache, and the CSV and Parquet ones turn a row limit into a slice from offset 0. No
// limit gives no slice, whereas a limit of 0 gives a slice of length 0.
std::optional<SliceArgs> row_limit(std::optional<uint64_t> n_rows) {
  if (!n_rows) return std::nullopt;
  return SliceArgs{0, *n_rows};
}
}  // namespace

// The schema is fetched before `df` is moved into the node. `df` must not be null, as it is
// dereferenced at once.
QueryPlan plan_frame_scan(std::shared_ptr<const DataFrame> df) {
  SchemaRef schema = df->schema();
  return qp::DataFrameScan{std::move(df), std::move(schema)};
}

QueryPlan plan_with_columns(QueryPlan input, std::vector<Expr> exprs, ProjectionOptions options) {
  return qp::HStack{std::move(exprs), share(std::move(input)), options};
}

QueryPlan plan_slice(QueryPlan input, int64_t offset, uint32_t len) {
  return qp::Slice{share(std::move(input)), offset, len};
}

QueryPlan plan_distinct(QueryPlan input, DistinctOptionsDsl options) {
  return qp::Distinct{share(std::move(input)), std::move(options)};
}

// Each call takes a fresh id, even for equal inputs: the first two calls of a process get 1 and 2.
// Relaxed ordering is enough because only the uniqueness of the number matters, not its order
// relative to other memory.
QueryPlan plan_cache(QueryPlan input) {
  static std::atomic<uint64_t> next_id{1};
  return qp::Cache{share(std::move(input)), next_id.fetch_add(1, std::memory_order_relaxed)};
}

QueryPlan plan_map_function(QueryPlan input, std::shared_ptr<const QueryFunction> function) {
  return qp::MapFunction{share(std::move(input)), std::move(function)};
}

// The inputs remain plans held by value, so copying the node copies the list plan by plan.
QueryPlan plan_union(std::vector<QueryPlan> inputs, UnionArgs args) { return qp::Union{std::move(inputs), args}; }

QueryPlan plan_hconcat(std::vector<QueryPlan> inputs, HConcatOptions options) {
  return qp::HConcat{std::move(inputs), options};
}

QueryPlan plan_with_context(QueryPlan input, std::vector<QueryPlan> contexts) {
  return qp::ExtContext{share(std::move(input)), std::move(contexts)};
}

// Unlike the file scans below, the schema is known up front, so the file info is filled at once,
// with the same schema for output and reader. There are no paths, and hive parsing is switched
// off.
QueryPlan plan_scan_anonymous(std::shared_ptr<const AnonymousScan> function, SchemaRef schema) {
  FileInfo info;
  info.schema = schema;
  info.reader_schema = schema;
  FileScanOptions fo;
  fo.hive_options.enabled = false;
  // `schema` may be moved only here, after both copies into `info` were made.
  auto options = std::make_shared<const AnonymousScanOptions>(AnonymousScanOptions{std::move(schema)});
  return qp::Scan{ScanInputs::paths({}), std::move(info), std::move(fo),
                  ScanKind{ScanKind::Anonymous{std::move(options), std::move(function)}},
                  std::make_shared<CachedIr>()};
}

QueryPlan plan_filter(QueryPlan input, Expr predicate) {
  return qp::Filter{share(std::move(input)), std::move(predicate)};
}

// The extra predicate list starts empty. The options are shared and read-only; to change them
// later, take a private copy through make_join_options_unique.
QueryPlan plan_join(QueryPlan left, QueryPlan right, std::vector<Expr> left_on, std::vector<Expr> right_on,
                    std::shared_ptr<const JoinOptions> options) {
  return qp::Join{share(std::move(left)), share(std::move(right)), std::move(left_on), std::move(right_on), {},
                  std::move(options)};
}

QueryPlan plan_select(QueryPlan input, std::vector<Expr> exprs, ProjectionOptions options) {
  return qp::Select{std::move(exprs), share(std::move(input)), options};
}

// The node starts without a slice, so it describes a full sort.
QueryPlan plan_sort(QueryPlan input, std::vector<Expr> by_column, SortMultipleOptions options) {
  return qp::Sort{share(std::move(input)), std::move(by_column), std::nullopt, std::move(options)};
}

QueryPlan plan_sink(QueryPlan input, SinkTarget target) {
  return qp::Sink{share(std::move(input)), std::move(target)};
}

// Takes one aggregation expression and stores it as a list of one, with default group-by options.
QueryPlan plan_group_by(QueryPlan input, std::vector<Expr> keys, Expr agg,
                        std::optional<std::pair<std::shared_ptr<const DataFrameUdf>, SchemaRef>> apply,
                        bool maintain_order) {
  std::vector<Expr> aggs;
  aggs.push_back(std::move(agg));
  return qp::GroupBy{share(std::move(input)), std::move(keys), std::move(aggs), std::move(apply),
                     maintain_order, std::make_shared<const GroupbyOptions>()};
}

// Settings common to all file scans move out of the CSV options into the scan options. They must
// be read before `options` is moved into the scan kind near the end.
QueryPlan plan_scan_csv(ScanInputs sources, io::CsvReadOptions options, bool cache,
                        std::optional<CloudOptions> cloud_options, bool glob,
                        std::optional<NameStr> include_file_paths) {
  FileScanOptions fo;
  // The row limit becomes the scan's slice, its one carrier from here on: the reader gets its
  // count back from the slice when the scan runs.
  fo.slice = row_limit(options.n_rows);
  // Clearing the count keeps the limit from being stored twice, where the two copies could come to
  // differ.
  options.n_rows.reset();
  fo.cache = cache;
  if (options.row_index) fo.row_index = RowIndex{NameStr(options.row_index->name), options.row_index->offset};
  fo.rechunk = options.rechunk;
  fo.file_counter = 0;
  fo.hive_options = HiveOptions{false, 0, nullptr, true};
  fo.glob = glob;
  fo.include_file_paths = std::move(include_file_paths);
  fo.allow_missing_columns = false;
  ScanKind kind{ScanKind::Csv{std::move(options), std::move(cloud_options)}};
  // The file info is left unset, since no source has been opened and the schema is not known yet.
  return qp::Scan{std::move(sources), std::nullopt, std::move(fo), std::move(kind),
                  std::make_shared<CachedIr>()};
}

// Distributes the members of `args` between the general scan options and the Parquet options, each
// moved at most once. Hive options and tolerance for missing columns come from the caller, while
// the CSV builder fixes both.
QueryPlan plan_scan_parquet(ScanInputs sources, ParquetScanArgs args) {
  FileScanOptions fo;
  // ParquetOptions below receives no row count, so the slice alone carries the limit.
  fo.slice = row_limit(args.n_rows);
  fo.cache = args.cache;
  fo.row_index = std::move(args.row_index);
  fo.rechunk = args.rechunk;
  fo.file_counter = 0;
  fo.hive_options = std::move(args.hive_options);
  fo.glob = args.glob;
  fo.include_file_paths = std::move(args.include_file_paths);
  fo.allow_missing_columns = args.allow_missing_columns;
  ParquetOptions po{std::move(args.schema), args.parallel, args.low_memory, args.use_statistics};
  ScanKind kind{ScanKind::Parquet{std::move(po), std::move(args.cloud_options), nullptr}};
  return qp::Scan{std::move(sources), std::nullopt, std::move(fo), std::move(kind),
                  std::make_shared<CachedIr>()};
}

}  // namespace vexil::plan
