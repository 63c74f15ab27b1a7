/// The float value tests of a Series: NaN, not NaN, finite, infinite.
#pragma once

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil {

/// A Boolean column of the Series' length and name; a null row stays null. Float columns are tested
/// chunk by chunk (an all-null one answers without reading a chunk); integers are never NaN nor
/// infinite, so they answer one constant chunk with the Series' validity. Other types:
/// InvalidOperation "`is_nan` operation not supported for dtype `{}`" (is_not_nan, is_finite,
/// is_infinite), the type's display text.
Result<BooleanColumn> series_is_nan(const Series& s);
Result<BooleanColumn> series_is_not_nan(const Series& s);
Result<BooleanColumn> series_is_finite(const Series& s);
Result<BooleanColumn> series_is_infinite(const Series& s);

/// The Series without its NaN rows (nulls kept); a Series of another type is returned as it is.
Result<Series> series_drop_nans(const Series& s);

}  // namespace vexil
