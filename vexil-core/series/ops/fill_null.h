/// Filling the nulls of a Series by a strategy.
#pragma once

#include <cstdint>
#include <optional>

#include "vexil-core/series/series.h"

namespace vexil {

/// How nulls are filled. `Backward` and `Forward` take an optional row limit (none: no limit).
struct NullFillStrategy {
  enum class Kind : uint32_t { Backward, Forward, Mean, Min, Max, Zero, One, MaxBound, MinBound };
  Kind kind = Kind::Forward;
  std::optional<uint32_t> limit;

  static NullFillStrategy backward(std::optional<uint32_t> limit = std::nullopt) {
    return {Kind::Backward, limit};
  }
  static NullFillStrategy forward(std::optional<uint32_t> limit = std::nullopt) { return {Kind::Forward, limit}; }
  static NullFillStrategy of(Kind kind) { return {kind, std::nullopt}; }

  bool operator==(const NullFillStrategy&) const = default;
};

/// Returns `s` with its nulls filled by `strategy`. A Series without nulls, and an all-null Series under every
/// strategy but `Zero` and `One`, come back as the same Series.
Result<Series> series_fill_null(const Series& s, const NullFillStrategy& strategy);

}  // namespace vexil
