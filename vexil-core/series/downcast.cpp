/// The error of a checked typed view that does not match the Series' DataType, and the categorical view.
#include "vexil-core/series/downcast.h"

#include "vexil-core/chunked_array/logical/categorical/categorical.h"

namespace vexil {

namespace detail {

EngineError series_view_mismatch(std::string_view expected, const Series& s) {
  return EngineError::schema_mismatch("invalid series dtype: expected `{}`, got `{}` for series with name `{}`",
                                      expected, s.dtype(), s.name());
}

}  // namespace detail

Result<const CategoricalColumn*> series_as_categorical(const Series& s) {
  if (!s.dtype().is_categorical_kind()) return detail::series_view_mismatch("Enum | Categorical", s);
  return &downcast_series<CategoricalColumn>(s.impl(), s.dtype());
}

}  // namespace vexil
