/// Plan-level options of a join: the hash-join arguments, the join-type options and the parallel flags.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "vexil-ops/frame/join/args.h"
#include "vexil-ops/frame/join/join.h"

namespace vexil::plan {

/// An exact row count (when known) and an estimate.
using RowCountEstimate = std::pair<std::optional<uint64_t>, uint64_t>;

struct JoinOptions {
  /// Run both inputs side by side unless they read a common file.
  bool allow_parallel = true;
  /// Run both inputs side by side always.
  bool force_parallel = false;
  ops::JoinArgs args;
  /// Options of the join type; a cross join carries its predicate here (CrossJoinOptions of the IR).
  std::shared_ptr<const ops::JoinTypeOptions> options;
  RowCountEstimate rows_left{std::nullopt, static_cast<uint64_t>(-1)};
  RowCountEstimate rows_right{std::nullopt, static_cast<uint64_t>(-1)};
};

/// Points `options` at a fresh copy and returns it for writing, so other holders never see the change.
inline std::shared_ptr<JoinOptions> make_join_options_unique(std::shared_ptr<const JoinOptions>& options) {
  auto copy = std::make_shared<JoinOptions>(*options);
  options = copy;
  return copy;
}

}  // namespace vexil::plan
