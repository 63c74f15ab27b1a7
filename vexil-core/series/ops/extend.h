/// Extending a Series by copies of one value.
#pragma once

#include "vexil-core/series/series.h"

namespace vexil {

/// Returns `s` followed by `n` copies of `value` (taken as a value of `s`'s type, strictly). A null value
/// adds nulls. `s` itself is unchanged.
Result<Series> series_extend_constant(const Series& s, const AnyValue& value, size_t n);

}  // namespace vexil
