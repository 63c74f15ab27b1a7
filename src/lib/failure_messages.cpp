/// Formatting of the package's failure messages.
#include "src/lib/failure_messages.h"

#include <fmt/format.h>

#include "src/lib/number_text.h"
#include "vexil-error/error.h"

namespace rdovani::failure {

std::string parse_csv(std::string_view path, const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to parse CSV '{}': {}", path, error.display());
}
std::string collect_csv(std::string_view path, const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to collect CSV '{}': {}", path, error.display());
}
std::string read_csv(std::string_view path, const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to read CSV '{}': {}", path, error.display());
}
std::string unknown_operator(std::string_view op) {
  return fmt::format("DOVANI: Unknown operator '{}'. Use: gt, lt, gte, lte, eq, neq", op);
}
std::string filter(std::string_view col_name, std::string_view op, double value,
                   const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to filter '{}' {} {}: {}", col_name, op,
                     shortest_decimal(value), error.display());
}
std::string unknown_aggregation(std::string_view agg_fn) {
  return fmt::format("DOVANI: Unknown aggregation '{}'. Use: mean, sum, count, min, max, std",
                     agg_fn);
}
std::string aggregate(std::string_view agg_col, std::string_view group_col,
                      const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to aggregate '{}' by '{}': {}", agg_col, group_col,
                     error.display());
}
std::string sort_by(std::string_view by, const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to sort by '{}': {}", by, error.display());
}
std::string read_parquet(std::string_view path, const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to read Parquet '{}': {}", path, error.display());
}
std::string collect_parquet(std::string_view path, const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to collect Parquet '{}': {}", path, error.display());
}
std::string scan_csv(std::string_view path, const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to scan CSV '{}': {}", path, error.display());
}
std::string sink_parquet(std::string_view out, const vexil::EngineError& error) {
  return fmt::format("DOVANI: Failed to sink Parquet '{}': {}", out, error.display());
}
std::string cannot_open(std::string_view path, std::string_view reason) {
  return fmt::format("DOVANI: cannot open '{}': {}", path, reason);
}
std::string cannot_create(std::string_view out, std::string_view reason) {
  return fmt::format("DOVANI: cannot create '{}': {}", out, reason);
}
std::string read_error(std::string_view path, std::string_view reason) {
  return fmt::format("DOVANI: read error on '{}': {}", path, reason);
}
std::string write_error(std::string_view out, std::string_view reason) {
  return fmt::format("DOVANI: write error on '{}': {}", out, reason);
}
std::string not_built(std::string_view routine) {
  return fmt::format("DOVANI: {} is not built yet", routine);
}

}  // namespace rdovani::failure
