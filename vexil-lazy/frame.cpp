/// LazyFrame builders, the arena cache and the CSV scan builder.
#include "vexil-lazy/frame.h"

#include "vexil-core/frame/frame.h"

namespace vexil::lazy {

namespace {
// Takes the parse options out of their shared block (copying when others hold it) for a change.
io::CsvParseOptions take_parse_options(std::shared_ptr<const io::CsvParseOptions>& shared) {
  // Moving the handle out leaves `shared` null, so a caller must store a new block afterwards, as
  // both users below do.
  std::shared_ptr<const io::CsvParseOptions> s = std::move(shared);
  // The block is const and may be shared, so the change is made on a copy; a null handle starts
  // from the default options.
  return s ? *s : io::CsvParseOptions{};
}
}  // namespace

// The cache record is made here and not passed on from the frame a builder consumed, so arenas
// held for an earlier plan are not found through the new frame.
LazyFrame::LazyFrame(plan::QueryPlan plan, OptFlags flags)
    : plan_(std::move(plan)), cached_arenas_(std::make_shared<CachedArenas>()), flags_(flags) {}

LazyFrame LazyFrame::from_plan_with_flags(plan::QueryPlan plan, OptFlags flags) {
  return LazyFrame(std::move(plan), flags);
}

// The whole word is replaced, not merged: passing `OptFlags{}` goes back to the default bits. To
// change one bit, start from `flags().with(...)`, as `sink` does.
LazyFrame LazyFrame::with_flags(OptFlags flags) && { return LazyFrame(std::move(plan_), flags); }

LazyFrame LazyFrame::select(std::vector<plan::Expr> exprs, plan::ProjectionOptions options) && {
  return LazyFrame(plan::plan_select(std::move(plan_), std::move(exprs), options), flags_);
}

LazyFrame LazyFrame::filter(plan::Expr predicate) && {
  return LazyFrame(plan::plan_filter(std::move(plan_), std::move(predicate)), flags_);
}

// Only the plan of `right` survives `into_plan`. The options are frozen in a shared const block
// before they enter the plan.
LazyFrame LazyFrame::join(LazyFrame right, std::vector<plan::Expr> left_on, std::vector<plan::Expr> right_on,
                          plan::JoinOptions options) && {
  return LazyFrame(plan::plan_join(std::move(plan_), std::move(right).into_plan(), std::move(left_on),
                                   std::move(right_on), std::make_shared<const plan::JoinOptions>(std::move(options))),
                   flags_);
}

LazyFrame LazyFrame::sort(std::vector<plan::Expr> by, SortMultipleOptions options) && {
  return LazyFrame(plan::plan_sort(std::move(plan_), std::move(by), std::move(options)), flags_);
}

LazyFrame LazyFrame::group_by_agg(std::vector<plan::Expr> keys, plan::Expr agg, bool maintain_order) && {
  return LazyFrame(
      plan::plan_group_by(std::move(plan_), std::move(keys), std::move(agg), std::nullopt, maintain_order),
      flags_);
}

// The common end of the builders from `with_row_index` to `stats`. It builds the MapFunction node
// directly, with the old plan behind a shared handle as its input; column names are not checked
// here.
LazyFrame LazyFrame::map_plan_function(std::shared_ptr<const plan::QueryFunction> function) && {
  return LazyFrame(plan::qp::MapFunction{plan::share(std::move(plan_)), std::move(function)}, flags_);
}

LazyFrame LazyFrame::from_frame(DataFrame df) {
  return from_plan(plan::plan_frame_scan(std::make_shared<const DataFrame>(std::move(df))));
}

LazyFrame LazyFrame::with_columns(std::vector<plan::Expr> exprs, plan::ProjectionOptions options) && {
  return LazyFrame(plan::plan_with_columns(std::move(plan_), std::move(exprs), options), flags_);
}

// Both numbers go into the plan unchanged. With ten rows, offset -5 and length 3 keep the rows at
// positions 5, 6 and 7.
LazyFrame LazyFrame::slice(int64_t offset, uint32_t len) && {
  return LazyFrame(plan::plan_slice(std::move(plan_), offset, len), flags_);
}

// An absent `subset` leaves the option at its default, while a list that is present but empty is
// still turned into selectors; the two are different requests.
LazyFrame LazyFrame::unique(std::optional<std::vector<NameStr>> subset, plan::KeepRule keep, bool maintain_order) && {
  plan::DistinctOptionsDsl options;
  if (subset) options.subset = plan::selectors_of_names(*subset);
  options.keep_strategy = keep;
  options.maintain_order = maintain_order;
  return LazyFrame(plan::plan_distinct(std::move(plan_), std::move(options)), flags_);
}

LazyFrame LazyFrame::cache() && { return LazyFrame(plan::plan_cache(std::move(plan_)), flags_); }

namespace {
std::shared_ptr<const plan::QueryFunction> query_function(plan::QueryFunction f) {
  return std::make_shared<const plan::QueryFunction>(std::move(f));
}
std::shared_ptr<const std::vector<NameStr>> shared_names(std::vector<NameStr> names) {
  return std::make_shared<const std::vector<NameStr>>(std::move(names));
}
}  // namespace

LazyFrame LazyFrame::with_row_index(NameStr name, std::optional<uint32_t> offset) && {
  return std::move(*this).map_plan_function(query_function(plan::qf::RowIndex{std::move(name), offset}));
}

// Names are paired by position: {a, b} with {x, y} turns a into x and b into y, so the two lists
// need equal lengths and matching order.
LazyFrame LazyFrame::rename(std::vector<NameStr> existing, std::vector<NameStr> new_names, bool strict) && {
  return std::move(*this).map_plan_function(query_function(
      plan::qf::Rename{shared_names(std::move(existing)), shared_names(std::move(new_names)), strict}));
}

LazyFrame LazyFrame::explode(std::vector<NameStr> columns) && {
  return std::move(*this).map_plan_function(query_function(plan::qf::Explode{plan::selectors_of_names(columns), false}));
}

LazyFrame LazyFrame::drop(std::vector<NameStr> columns, bool strict) && {
  return std::move(*this).map_plan_function(query_function(plan::qf::Drop{plan::selectors_of_names(columns), strict}));
}

LazyFrame LazyFrame::fill_nan(plan::Expr value) && {
  return std::move(*this).map_plan_function(query_function(plan::qf::FillNan{std::move(value)}));
}

LazyFrame LazyFrame::stats(plan::Statistic statistic) && {
  return std::move(*this).map_plan_function(query_function(plan::qf::Stats{std::move(statistic)}));
}

// The flags of later inputs are dropped: if only the second input asks for streaming, the result
// does not ask for it. An empty list gets the default flags and still reaches `plan_union`, with
// no plans.
LazyFrame LazyFrame::concat(std::vector<LazyFrame> inputs, plan::UnionArgs args) {
  const OptFlags flags = inputs.empty() ? OptFlags{} : inputs.front().flags_;
  std::vector<plan::QueryPlan> plans;
  plans.reserve(inputs.size());
  // The loop binds by reference so that each plan is moved out of its frame, and input order
  // becomes the order of the union.
  for (LazyFrame& f : inputs) plans.push_back(std::move(f).into_plan());
  return LazyFrame(plan::plan_union(std::move(plans), args), flags);
}

// Flags and plans are gathered as in `concat`, including the default flags for an empty list;
// `parallel` travels in the node's options.
LazyFrame LazyFrame::concat_horizontal(std::vector<LazyFrame> inputs, bool parallel) {
  const OptFlags flags = inputs.empty() ? OptFlags{} : inputs.front().flags_;
  std::vector<plan::QueryPlan> plans;
  plans.reserve(inputs.size());
  for (LazyFrame& f : inputs) plans.push_back(std::move(f).into_plan());
  return LazyFrame(plan::plan_hconcat(std::move(plans), plan::HConcatOptions{parallel}), flags);
}

// The contexts give up their plans only; the result runs under this frame's flags.
LazyFrame LazyFrame::with_context(std::vector<LazyFrame> contexts) && {
  std::vector<plan::QueryPlan> plans;
  plans.reserve(contexts.size());
  for (LazyFrame& f : contexts) plans.push_back(std::move(f).into_plan());
  return LazyFrame(plan::plan_with_context(std::move(plan_), std::move(plans)), flags_);
}

// The returned pair is built while the lock is held, and it is the caller's own. Nodes added while
// lowering or optimising go into that copy and leave the cached pair as it was, so one record can
// serve several collects.
Arenas LazyFrame::get_arenas() const {
  std::lock_guard<std::mutex> lock(cached_arenas_->mutex);
  if (cached_arenas_->arenas) return *cached_arenas_->arenas;
  return Arenas{plan::NodeArena<plan::IR>(16), plan::NodeArena<plan::ExprNode>(16)};
}

// The path is copied into an owned string, so the caller's text need not outlive the builder.
CsvScanBuilder::CsvScanBuilder(std::string_view path)
    : sources_(plan::ScanInputs::paths({std::string(path)})), options_(io::csv_read_options_default()) {}

// A fresh block replaces the old one, so other holders of the old block keep their separator.
// Every other parse option is carried over from the copy.
CsvScanBuilder CsvScanBuilder::with_separator(uint8_t separator) && {
  io::CsvParseOptions parse = take_parse_options(options_.parse_options);
  parse.separator = separator;
  options_.parse_options = std::make_shared<const io::CsvParseOptions>(std::move(parse));
  return std::move(*this);
}

// Passing nullopt clears markers set earlier; the separator and the other parse options stay.
CsvScanBuilder CsvScanBuilder::with_null_values(std::optional<io::CsvNullValues> null_values) && {
  io::CsvParseOptions parse = take_parse_options(options_.parse_options);
  parse.null_values = std::move(null_values);
  options_.parse_options = std::make_shared<const io::CsvParseOptions>(std::move(parse));
  return std::move(*this);
}

// This replaces the parse options too, so a separator or null markers set earlier are lost. Call
// it before `with_separator` and `with_null_values`.
CsvScanBuilder CsvScanBuilder::with_options(io::CsvReadOptions options) && {
  options_ = std::move(options);
  return std::move(*this);
}

// The sources and options are moved into the plan, so the builder is spent afterwards. No step
// here returns an error itself.
Result<LazyFrame> CsvScanBuilder::finish() && {
  return LazyFrame::from_plan(plan::plan_scan_csv(std::move(sources_), std::move(options_), cache_,
                                                  std::move(cloud_options_), glob_,
                                                  std::move(include_file_paths_)));
}

LazyFrame scan_parquet(plan::ScanInputs sources, plan::ParquetScanArgs args) {
  // Read before `args` is moved into the plan builder below; afterwards its content could no
  // longer be relied on.
  bool row_index = args.row_index.has_value();
  OptFlags flags;
  // `with` returns a changed copy, so the result must be assigned back.
  if (row_index) flags = flags.with(OptFlags::kFileCaching);
  // The row index of a bare scan goes into the scan's own options (the plan is a scan here).
  return LazyFrame::from_plan_with_flags(plan::plan_scan_parquet(std::move(sources), std::move(args)), flags);
}

}  // namespace vexil::lazy
