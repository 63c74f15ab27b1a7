/// Small builders of Series for the series tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vexil-core/series/downcast.h"
#include "vexil-core/series/series.h"

namespace vexil::test {

/// Builds a one-chunk Series of tag T from optional values.
template <ColumnTag T>
Series make_series(std::string_view name, std::vector<std::optional<typename T::Value>> values) {
  return wrap_column_as_series(ChunkedColumn<T>::from_options(NameStr(name), values));
}

/// Reads every row of a ChunkedColumn-backed Series.
template <ColumnTag T>
std::vector<std::optional<typename T::Value>> values_of(const Series& s) {
  return downcast_series<T>(s).to_options();
}

}  // namespace vexil::test
