/// The error of a checked typed view that does not match the Series' DataType.
#include "vexil-core/series/downcast.h"

namespace vexil::detail {

EngineError series_view_mismatch(std::string_view expected, const Series& s) {
  return EngineError::schema_mismatch("invalid series dtype: expected `{}`, got `{}` for series with name `{}`",
                                      expected, s.dtype(), s.name());
}

}  // namespace vexil::detail
