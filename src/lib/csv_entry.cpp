/// The CSV query entry points: read, filter, group-and-aggregate and sort.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/lib/arguments.h"
#include "src/lib/call_boundary.h"
#include "src/lib/engine_entry.h"
#include "src/lib/entry_points.h"
#include "src/lib/failure_messages.h"
#include "src/lib/frame_to_r.h"
#include "src/lib/thread_limit.h"
#include "vexil-core/frame/frame.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/panic.h"
#include "vexil-lazy/frame.h"
#include "vexil-plan/dsl/builders.h"

namespace rdovani {

vexil::io::CsvNullValues null_markers() {
  return {vexil::io::CsvNullValues::AllColumns{{"NA", ""}}};
}

vexil::EngineError name_missing_column(vexil::EngineError error, const std::string& path,
                                       uint8_t separator, std::span<const std::string> requested) {
  const vexil::EngineError* base = &error;
  while (base->kind() == vexil::ErrorKind::Context && base->inner() != nullptr) base = base->inner();
  if (base->kind() != vexil::ErrorKind::ColumnNotFound) return error;
  // Only a file or a directory is read again: a pipe's bytes are gone, and a second open of it
  // could wait for a writer.
  struct stat st {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 ||
      !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    return error;
  }
  vexil::io::CsvReadOptions options;
  options.n_rows = 0;
  vexil::Result<vexil::lazy::LazyFrame> header = vexil::lazy::CsvScanBuilder(path)
                                                     .with_separator(separator)
                                                     .with_options(std::move(options))
                                                     .finish();
  if (!header) return error;
  const vexil::Result<vexil::DataFrame> frame = std::move(*header).collect();
  if (!frame) return error;
  const std::vector<std::string_view> names = vexil::frame_column_names(*frame);
  for (const std::string& want : requested) {
    if (std::find(names.begin(), names.end(), want) != names.end()) continue;
    return vexil::EngineError::column_not_found("unable to find column {}; valid columns: {}",
                                                vexil::debug_str(want), vexil::debug_str_list(names));
  }
  return error;
}

namespace {

// The query of each routine runs after argument conversion, the one-time thread limit and the
// start of the timer.

SEXP run_read_csv(const ReadCsvArgs& args, const Stopwatch& timer) {
  const uint8_t separator =
      args.separator.empty() ? uint8_t{','} : static_cast<uint8_t>(args.separator[0]);
  vexil::lazy::CsvScanBuilder scan = vexil::lazy::CsvScanBuilder(args.path)
                                         .with_separator(separator)
                                         .with_null_values(null_markers());
  // A negative count limits nothing: it reaches the engine as no limit at all, which also leaves
  // predicates free to move into the scan.
  if (args.n_rows && *args.n_rows >= 0) {
    vexil::io::CsvReadOptions options = scan.options();
    options.n_rows = static_cast<uint64_t>(*args.n_rows);
    scan = std::move(scan).with_options(std::move(options));
  }
  vexil::Result<vexil::lazy::LazyFrame> lazy = std::move(scan).finish();
  if (!lazy) vexil::panic(failure::parse_csv(args.path, lazy.error()));
  vexil::lazy::LazyFrame query = std::move(*lazy);
  if (args.columns && !args.columns->empty()) {
    std::vector<vexil::plan::Expr> exprs;
    exprs.reserve(args.columns->size());
    for (const std::string& name : *args.columns) exprs.push_back(vexil::plan::col(name));
    query = std::move(query).select(std::move(exprs), vexil::plan::ProjectionOptions{
                                                          .run_parallel = true,
                                                          .duplicate_check = true,
                                                          .should_broadcast = true,
                                                      });
  }
  vexil::Result<vexil::DataFrame> frame = std::move(query).collect();
  if (!frame) {
    const std::vector<std::string> asked = args.columns.value_or(std::vector<std::string>{});
    vexil::panic(failure::collect_csv(
        "rust_read_csv", args.path,
        name_missing_column(std::move(frame).error(), args.path, separator, asked)));
  }
  const double elapsed = timer.elapsed_seconds();
  return frame_to_r_list(std::move(*frame), elapsed);
}

// Maps a filter operator text to the engine operator; absent for any other text (case matters).
std::optional<vexil::plan::Operator> filter_operator(std::string_view op) {
  using vexil::plan::Operator;
  if (op == "eq") return Operator::Eq;
  if (op == "neq") return Operator::NotEq;
  if (op == "lt") return Operator::Lt;
  if (op == "lte") return Operator::LtEq;
  if (op == "gt") return Operator::Gt;
  if (op == "gte") return Operator::GtEq;
  return std::nullopt;
}

SEXP run_filter(const FilterArgs& args, const Stopwatch& timer) {
  vexil::Result<vexil::lazy::LazyFrame> lazy =
      vexil::lazy::CsvScanBuilder(args.path).with_null_values(null_markers()).finish();
  if (!lazy) vexil::panic(failure::read_csv("rust_filter", args.path, lazy.error()));
  // The operator is checked only after the scan is finished, so a bad file is reported first.
  const std::optional<vexil::plan::Operator> op = filter_operator(args.op);
  if (!op) vexil::panic(failure::unknown_operator(args.op));
  // A dynamic float literal: the engine settles its type against the column.
  vexil::plan::Expr predicate = vexil::plan::binary_expr(
      vexil::plan::col(args.col_name), *op,
      vexil::plan::lit(vexil::plan::LitValue{vexil::plan::litv::DynFloat{args.value}}));
  vexil::Result<vexil::DataFrame> frame = std::move(*lazy).filter(std::move(predicate)).collect();
  if (!frame) {
    vexil::panic(failure::filter(
        args.path, args.col_name, args.op, args.value,
        name_missing_column(std::move(frame).error(), args.path, ',', {&args.col_name, 1})));
  }
  const double elapsed = timer.elapsed_seconds();
  return frame_to_r_list(std::move(*frame), elapsed);
}

// Maps an aggregation text to the aggregation of `input`; absent for any other text (case matters).
std::optional<vexil::plan::Expr> aggregation(std::string_view agg_fn, vexil::plan::Expr input) {
  namespace p = vexil::plan;
  if (agg_fn == "min") return p::min(std::move(input));
  if (agg_fn == "max") return p::max(std::move(input));
  if (agg_fn == "mean") return p::mean(std::move(input));
  if (agg_fn == "sum") return p::sum(std::move(input));
  if (agg_fn == "count") return p::count(std::move(input), false);
  if (agg_fn == "std") return p::std_dev(std::move(input), 1);
  return std::nullopt;
}

// The engine gives a null per group for the mean, sum or std of a text column; that would read as
// a result, so it is refused (count, min and max of text are answers).
void refuse_text_arithmetic(const GroupAggArgs& args, const vexil::DataFrame& frame) {
  if (args.agg_fn != "mean" && args.agg_fn != "sum" && args.agg_fn != "std") return;
  const vexil::Result<const vexil::Column*> column =
      vexil::frame_column(frame, args.agg_col + "_" + args.agg_fn);
  if (!column || !(*column)->dtype().is(vexil::DTag::String)) return;
  vexil::panic(failure::aggregate(
      args.path, args.agg_col, args.group_col,
      vexil::EngineError::invalid_operation("cannot take the {} of text column '{}'", args.agg_fn,
                                            vexil::escape_controls(args.agg_col))));
}

SEXP run_group_agg(const GroupAggArgs& args, const Stopwatch& timer) {
  vexil::Result<vexil::lazy::LazyFrame> lazy =
      vexil::lazy::CsvScanBuilder(args.path).with_null_values(null_markers()).finish();
  if (!lazy) vexil::panic(failure::read_csv("rust_group_agg", args.path, lazy.error()));
  // The aggregation is checked only after the scan is finished, so a bad file is reported first.
  std::optional<vexil::plan::Expr> agg = aggregation(args.agg_fn, vexil::plan::col(args.agg_col));
  if (!agg) vexil::panic(failure::unknown_aggregation(args.agg_fn));
  vexil::plan::Expr named = vexil::plan::alias(std::move(*agg), vexil::NameStr(args.agg_col + "_" + args.agg_fn));
  std::vector<vexil::plan::Expr> keys;
  keys.push_back(vexil::plan::col(args.group_col));
  vexil::Result<vexil::DataFrame> frame =
      std::move(*lazy).group_by_agg(std::move(keys), std::move(named), false).collect();
  if (!frame) {
    const std::string asked[] = {args.group_col, args.agg_col};
    vexil::panic(
        failure::aggregate(args.path, args.agg_col, args.group_col,
                           name_missing_column(std::move(frame).error(), args.path, ',', asked)));
  }
  refuse_text_arithmetic(args, *frame);
  const double elapsed = timer.elapsed_seconds();
  return frame_to_r_list(std::move(*frame), elapsed);
}

SEXP run_sort(const SortArgs& args, const Stopwatch& timer) {
  vexil::Result<vexil::lazy::LazyFrame> lazy =
      vexil::lazy::CsvScanBuilder(args.path).with_null_values(null_markers()).finish();
  if (!lazy) vexil::panic(failure::read_csv("rust_sort", args.path, lazy.error()));
  // The engine defaults with the caller's direction: nulls first either way, on the pool.
  vexil::SortMultipleOptions options;
  options.descending = {args.descending};
  std::vector<vexil::plan::Expr> by;
  by.push_back(vexil::plan::col(args.by));
  vexil::Result<vexil::DataFrame> frame = std::move(*lazy).sort(std::move(by), std::move(options)).collect();
  if (!frame) {
    vexil::panic(failure::sort_by(
        args.path, args.by,
        name_missing_column(std::move(frame).error(), args.path, ',', {&args.by, 1})));
  }
  const double elapsed = timer.elapsed_seconds();
  return frame_to_r_list(std::move(*frame), elapsed);
}

}  // namespace

}  // namespace rdovani

using namespace rdovani;

extern "C" SEXP wrap__rust_read_csv(SEXP path, SEXP n_rows, SEXP separator, SEXP columns) {
  return call_routine("rust_read_csv", [=] {
    ReadCsvArgs args{path_argument(path), nullable_integer(n_rows),
                     character_scalar(separator), nullable_character_vector(columns)};
    set_default_thread_limit();
    const Stopwatch timer;
    return run_read_csv(args, timer);
  });
}

extern "C" SEXP wrap__rust_filter(SEXP path, SEXP col_name, SEXP op, SEXP value) {
  return call_routine("rust_filter", [=] {
    FilterArgs args{path_argument(path), character_scalar(col_name), character_scalar(op),
                    double_scalar(value)};
    set_default_thread_limit();
    const Stopwatch timer;
    return run_filter(args, timer);
  });
}

extern "C" SEXP wrap__rust_group_agg(SEXP path, SEXP group_col, SEXP agg_col, SEXP agg_fn) {
  return call_routine("rust_group_agg", [=] {
    GroupAggArgs args{path_argument(path), character_scalar(group_col),
                      character_scalar(agg_col), character_scalar(agg_fn)};
    set_default_thread_limit();
    const Stopwatch timer;
    return run_group_agg(args, timer);
  });
}

extern "C" SEXP wrap__rust_sort(SEXP path, SEXP by, SEXP descending) {
  return call_routine("rust_sort", [=] {
    SortArgs args{path_argument(path), character_scalar(by), logical_scalar(descending)};
    set_default_thread_limit();
    const Stopwatch timer;
    return run_sort(args, timer);
  });
}
