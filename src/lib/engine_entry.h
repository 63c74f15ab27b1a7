/// What the engine entry points share: their arguments as C++ values and the start of their work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/lib/r_value.h"
#include "src/lib/stopwatch.h"
#include "vexil-io/csv/read/null_values.h"

namespace rdovani {

struct ReadCsvArgs {
  std::string path;
  std::optional<int32_t> n_rows;
  std::string separator;
  std::optional<std::vector<std::string>> columns;
};

struct SinkParquetArgs {
  std::string path;
  std::string out;
  std::string separator;
  std::optional<std::vector<std::string>> columns;
};

struct GroupAggArgs {
  std::string path;
  std::string group_col;
  std::string agg_col;
  std::string agg_fn;
};

struct FilterArgs {
  std::string path;
  std::string col_name;
  std::string op;
  double value = 0.0;
};

struct SortArgs {
  std::string path;
  std::string by;
  bool descending = false;
};

/// "NA" and the empty field: null in every column of every CSV scan of the entry points.
vexil::io::CsvNullValues null_markers();

/// Stops an entry point whose engine work is not built yet with "DOVANI: <routine> is not built
/// yet".
[[noreturn]] void engine_not_built(const char* routine);

}  // namespace rdovani
