/// The package's own failure messages, each starting "DOVANI: ".
#pragma once

#include <string>
#include <string_view>

namespace vexil {
class EngineError;
}

namespace rdovani::failure {

// Engine errors fill their place with their text in the package's terms (engine_error_text, given
// the path the routine reads); system errors with the strerror text. `routine` names the routine
// that failed where several raise the message.

std::string parse_csv(std::string_view path, const vexil::EngineError& error);
std::string collect_csv(std::string_view routine, std::string_view path,
                        const vexil::EngineError& error);
std::string read_csv(std::string_view routine, std::string_view path,
                        const vexil::EngineError& error);
std::string unknown_operator(std::string_view op);
/// `value` is written as its shortest round-trip decimal (see number_text.h).
std::string filter(std::string_view path, std::string_view col_name, std::string_view op,
                   double value, const vexil::EngineError& error);
std::string unknown_aggregation(std::string_view agg_fn);
std::string aggregate(std::string_view path, std::string_view agg_col, std::string_view group_col,
                      const vexil::EngineError& error);
std::string sort_by(std::string_view path, std::string_view by, const vexil::EngineError& error);
std::string read_parquet(std::string_view path, const vexil::EngineError& error);
std::string collect_parquet(std::string_view path, const vexil::EngineError& error);
std::string scan_csv(std::string_view path, const vexil::EngineError& error);
/// `path` is the CSV input, `out` the file written.
std::string sink_parquet(std::string_view path, std::string_view out,
                         const vexil::EngineError& error);
std::string cannot_open(std::string_view path, std::string_view reason);
std::string cannot_create(std::string_view out, std::string_view reason);
std::string read_error(std::string_view path, std::string_view reason);
std::string write_error(std::string_view out, std::string_view reason);

}  // namespace rdovani::failure
