/// Per-column statistic expressions of a frame and the removal of hive columns from a reader
/// schema.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-plan/dsl/expr.h"
#include "vexil-plan/dsl/statistic.h"

namespace vexil::plan {

/// Returns true when a column of `dtype` takes part in `kind` (the others yield a typed null).
bool statistic_accepts(Statistic::Kind kind, const DataType& dtype);

/// Returns one expression per column of `schema`, in schema order: the statistic's aggregation of
/// the column where its type qualifies (a column named "*" is read through the wildcard), else a
/// null cast to the column's type and named after it. Min and max do not propagate NaN.
std::vector<Expr> stats_exprs(const Statistic& statistic, const Schema& schema);

/// The files' own schema of a scan, in Arrow or engine form.
using ReaderSchema = std::variant<std::shared_ptr<const ArrowSchema>, SchemaRef>;

/// Returns the reader schema's column names, in order, without the hive columns of
/// `hive_schema` (the schema of the scan's first hive partition; null when the scan has none).
/// Returns null when there is no hive schema or when none of its names is a reader column, so the
/// reader keeps its full column list.
std::shared_ptr<const std::vector<NameStr>> remove_hive_columns(const ReaderSchema& reader_schema,
                                                                const Schema* hive_schema);

}  // namespace vexil::plan
