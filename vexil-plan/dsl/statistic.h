/// The statistic a frame-wide statistics query computes for every column.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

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

}  // namespace vexil::plan
