/// Formatting of the package's failure messages.
#include "src/lib/failure_messages.h"

#include <fmt/format.h>

#include "src/lib/message_text.h"
#include "src/lib/number_text.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/error.h"

namespace rdovani::failure {

namespace {

// Outside texts keep their control bytes visible (and a NUL never cuts the message); a very long
// one is shortened so that the cause after it still fits R's message length.
std::string shown(std::string_view text) { return shorten_name(vexil::escape_controls(text)); }

}  // namespace

// The routine name is fixed here, so this message suits only failures of rust_read_csv;
// collect_csv and read_csv take the name from their caller instead.
std::string parse_csv(std::string_view path, const vexil::EngineError& error) {
  // The path goes in twice: escaped and shortened for the reader, and unaltered to
  // engine_error_text, which gets the very path the routine was given.
  return fmt::format("DOVANI: Failed to parse CSV '{}': {}", shown(path),
                     engine_error_text(error, "rust_read_csv", {.path = path}));
}
std::string collect_csv(std::string_view routine, std::string_view path,
                        const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to collect CSV '{}': {}", shown(path),
                     engine_error_text(error, routine, {.path = path}));
}
// In run_describe this reports a scan that could not be set up (`finish()` failed), while
// collect_csv reports the later `collect()` of the same scan.
std::string read_csv(std::string_view routine, std::string_view path, const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to read CSV '{}': {}", shown(path),
                     engine_error_text(error, routine, {.path = path}));
}
std::string unknown_operator(std::string_view op) {
  // The accepted names are literal text, so a change to the set of operators has to be repeated
  // here.
  return fmt::format("DOVANI: Unknown operator '{}'. Use: gt, lt, gte, lte, eq, neq", shown(op));
}
std::string filter(std::string_view path, std::string_view col_name, std::string_view op,
                   double value, const vexil::EngineError& error) {
  // Column "x", operator "gt" and value 1.5 give "DOVANI: Failed to filter 'x' gt 1.5: " and then
  // the engine's text. The path is not in this prefix; it reaches only engine_error_text, together
  // with the column and value.
  return fmt::format(
      "DOVANI: Failed to filter '{}' {} {}: {}", shown(col_name), shown(op),
      shortest_decimal(value),
      engine_error_text(error, "rust_filter", {.path = path, .column = col_name, .value = value}));
}
std::string unknown_aggregation(std::string_view agg_fn) {
  return fmt::format("DOVANI: Unknown aggregation '{}'. Use: mean, sum, count, min, max, std",
                     shown(agg_fn));
}
// The aggregated column comes before the grouping column, the reverse of GroupAggArgs. Both are
// string views, so swapped arguments would compile and only the message would be wrong.
std::string aggregate(std::string_view path, std::string_view agg_col, std::string_view group_col,
                      const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to aggregate '{}' by '{}': {}", shown(agg_col),
                     shown(group_col), engine_error_text(error, "rust_group_agg", {.path = path}));
}
std::string sort_by(std::string_view path, std::string_view by, const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to sort by '{}': {}", shown(by),
                     engine_error_text(error, "rust_sort", {.path = path}));
}
std::string read_parquet(std::string_view path, const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to read Parquet '{}': {}", shown(path),
                     engine_error_text(error, "rust_read_parquet", {.path = path}));
}
std::string collect_parquet(std::string_view path, const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to collect Parquet '{}': {}", shown(path),
                     engine_error_text(error, "rust_read_parquet", {.path = path}));
}
// Reports under rust_sink_parquet, as sink_parquet does: this one names the CSV input, that one
// the output.
std::string scan_csv(std::string_view path, const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to scan CSV '{}': {}", shown(path),
                     engine_error_text(error, "rust_sink_parquet", {.path = path}));
}
std::string sink_parquet(std::string_view path, std::string_view out,
                         const vexil::EngineError& error) {
  // The quoted file is `out`, yet the engine's text is still built with the CSV input's path.
  return fmt::format("DOVANI: Failed to sink Parquet '{}': {}", shown(out),
                     engine_error_text(error, "rust_sink_parquet", {.path = path}));
}
std::string cannot_open(std::string_view path, std::string_view reason) {
  // `reason` is inserted as it comes, without the escaping and shortening given to the path.
  // Braces in either are printed literally, since fmt parses only the format string.
  return fmt::format("DOVANI: cannot open '{}': {}", shown(path), reason);
}
std::string cannot_create(std::string_view out, std::string_view reason) {
  return fmt::format("DOVANI: cannot create '{}': {}", shown(out), reason);
}
std::string read_error(std::string_view path, std::string_view reason) {
  return fmt::format("DOVANI: read error on '{}': {}", shown(path), reason);
}
std::string write_error(std::string_view out, std::string_view reason) {
  return fmt::format("DOVANI: write error on '{}': {}", shown(out), reason);
}

}  // namespace rdovani::failure
