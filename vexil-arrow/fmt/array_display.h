/// The display text of any array: a head naming its kind, then its elements in brackets, nulls as None.
#pragma once

#include <string>

#include "vexil-arrow/array/array.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Appends the display text of `array` to `out`. Not built yet: fails with InvalidOperation "the display of
/// {} arrays is not built yet".
Status array_debug(const Array& array, std::string& out);

}  // namespace vexil::arrow
