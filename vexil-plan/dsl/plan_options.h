/// Option records of projection, union, concatenation, distinct and group-by plan nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vexil-utils/vx_str/name_str.h"

namespace vexil::plan {

/// (offset, length) of a slice; a negative offset counts from the end.
using SliceArgs = std::pair<int64_t, uint64_t>;

struct ProjectionOptions {
  bool run_parallel = true;
  bool duplicate_check = true;
  bool should_broadcast = true;
  bool operator==(const ProjectionOptions&) const = default;
};

/// The six switches of a query-language union.
struct UnionArgs {
  bool parallel = true;
  bool rechunk = false;
  bool to_supertypes = false;
  bool diagonal = false;
  bool from_partitioned_ds = false;
  bool maintain_order = true;
};

/// Options of a lowered union.
struct UnionOptions {
  std::optional<SliceArgs> slice;
  /// (known row count, estimated row count).
  std::pair<std::optional<uint64_t>, uint64_t> rows{std::nullopt, 0};
  bool parallel = true;
  bool from_partitioned_ds = false;
  bool flattened_by_opt = false;
  bool rechunk = false;
  bool maintain_order = true;
};

struct HConcatOptions {
  bool parallel = true;
};

/// Which row of a group of equal rows a distinct keeps.
enum class KeepRule : uint8_t { First, Last, None, Any };
/// Returns "First", "Last", "None" or "Any".
std::string_view keep_rule_name(KeepRule rule);

/// Options of a lowered distinct.
struct DistinctOptionsIR {
  std::shared_ptr<const std::vector<NameStr>> subset;
  bool maintain_order = false;
  KeepRule keep_strategy = KeepRule::First;
  std::optional<SliceArgs> slice;
};

struct GroupbyOptions {
  std::optional<SliceArgs> slice;
};

}  // namespace vexil::plan
