/// NameSet: the set of column names the optimiser passes carry.
#pragma once

#include <absl/container/flat_hash_set.h>

#include "vexil-utils/hash_seeds.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::plan {

/// A set of names with fresh per-process hash keys; its iteration order is not stable.
using NameSet = absl::flat_hash_set<NameStr, SeededHash, TextEq>;

}  // namespace vexil::plan
