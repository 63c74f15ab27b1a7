/// Extending a Series by copies of one value.
#include "vexil-core/series/ops/extend.h"

#include "vexil-core/series/from_any_values.h"
#include "vexil-error/macros.h"

namespace vexil {

Result<Series> series_extend_constant(const Series& s, const AnyValue& value, size_t n) {
  Series out = s;
  // Returns before `value` is converted, so with `n` of 0 a value of the wrong type raises no
  // error.
  if (n == 0) return out;
  Series tail = series_full_null(s.name(), n, s.dtype());
  if (!value.is_null()) {
    VEXIL_ASSIGN_OR_RETURN(Series one, series_from_any_values_and_dtype(s.name(), std::span(&value, 1), s.dtype(), true));
    // The value is converted once, as a one-row Series, and that row is then repeated.
    tail = one.repeat_value_at(0, n);
  }
  VEXIL_TRY(series_append_owned(out, std::move(tail)));
  return out;
}

}  // namespace vexil
