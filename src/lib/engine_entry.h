/// What the engine entry points share: their arguments as C++ values and the start of their work.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/lib/r_value.h"
#include "src/lib/stopwatch.h"
#include "vexil-error/error.h"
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

/// Returns a missing-column `error` of a query over the CSV file (or directory) `path` as the first
/// of the `requested` names its header lacks, with the names it has (the engine's text of a
/// failed lookup); any other error, or one the header does not explain, is returned as it is.
vexil::EngineError name_missing_column(vexil::EngineError error, const std::string& path,
                                       uint8_t separator, std::span<const std::string> requested);

}  // namespace rdovani
