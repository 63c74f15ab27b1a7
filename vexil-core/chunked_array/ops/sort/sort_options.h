/// Sort option records of the column sorts, also carried by sort expressions and sort plan nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexil {

/// Options of a sort by one key.
struct SingleSortOptions {
  bool descending = false;
  bool nulls_last = false;
  bool multithreaded = true;
  bool maintain_order = false;
  std::optional<uint32_t> limit;

  bool operator==(const SingleSortOptions&) const = default;
};

/// Options of a sort by one or more keys; `descending` and `nulls_last` hold one entry per key or
/// one for all keys.
struct SortMultipleOptions {
  std::vector<bool> descending{false};
  std::vector<bool> nulls_last{false};
  bool multithreaded = true;
  bool maintain_order = false;
  std::optional<uint32_t> limit;

  bool operator==(const SortMultipleOptions&) const = default;
  /// Returns "SortMultipleOptions { descending: [false], nulls_last: [false], multithreaded: true,
  /// maintain_order: false, limit: None }".
  std::string debug() const;
};

/// Returns the default options: one ascending key with nulls first, multithreaded, no order kept, no limit.
inline SortMultipleOptions sort_multiple_options_default() { return SortMultipleOptions{}; }

/// Returns the options of a sort by the one key of `options`, every field taken over as it is.
inline SortMultipleOptions sort_multiple_options_from_single(const SingleSortOptions& options) {
  return SortMultipleOptions{.descending = {options.descending},
                             .nulls_last = {options.nulls_last},
                             .multithreaded = options.multithreaded,
                             .maintain_order = options.maintain_order,
                             .limit = options.limit};
}

}  // namespace vexil
