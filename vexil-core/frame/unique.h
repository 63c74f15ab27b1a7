/// Distinct rows of a DataFrame: one row per combination of key values, or only the rows whose combination
/// occurs once.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vexil-core/frame/frame.h"

namespace vexil {

/// Which row of a set of equal key rows is kept: the first, the last, none of them, or any (as First).
enum class UniqueKeepStrategy : uint8_t { First, Last, None, Any };

/// Returns the rows of `frame` whose values over `subset` (every column when absent) are distinct, keeping
/// the row `keep` names; with `maintain_order` the rows come in input order, otherwise in any order. With
/// `slice` (offset from the end when negative) only that range of the distinct rows (for None: of the input
/// rows) is returned. A missing key gives ColumnNotFound; a repeated key under None gives Duplicate.
Result<DataFrame> frame_unique_rows(const DataFrame& frame, bool maintain_order,
                                    std::optional<std::vector<NameStr>> subset, UniqueKeepStrategy keep,
                                    std::optional<std::pair<int64_t, uint64_t>> slice);

/// Returns, per row, whether its combination of values over all columns occurs in no other row.
Result<BooleanColumn> frame_is_unique(const DataFrame& frame);

}  // namespace vexil
