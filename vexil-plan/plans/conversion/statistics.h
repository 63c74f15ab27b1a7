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

namespace vexil::plan {

/// One statistic computed for every column of a frame. `ddof` is read by Var and Std, `quantile`
/// and `method` by Quantile only.
struct Statistic {
  enum class Kind : uint8_t { Var, Std, Quantile, Median, Mean, Sum, Min, Max };
  Kind kind = Kind::Max;
  uint8_t ddof = 1;
  std::optional<Expr> quantile;
  QuantileRule method = QuantileRule::Nearest;

  /// Returns the statistic `kind` without a quantile; `ddof` is kept for Var and Std.
  static Statistic of(Kind kind, uint8_t ddof = 1) {
    Statistic s;
    s.kind = kind;
    s.ddof = ddof;
    return s;
  }
  static Statistic max() { return of(Kind::Max); }
  static Statistic min() { return of(Kind::Min); }
  static Statistic sum() { return of(Kind::Sum); }
  static Statistic mean() { return of(Kind::Mean); }
  static Statistic median() { return of(Kind::Median); }
  static Statistic var(uint8_t ddof) { return of(Kind::Var, ddof); }
  static Statistic std_dev(uint8_t ddof) { return of(Kind::Std, ddof); }
  static Statistic quantile_of(Expr q, QuantileRule method) {
    Statistic s = of(Kind::Quantile);
    s.quantile = std::move(q);
    s.method = method;
    return s;
  }
};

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
