/// Small builders of Series, Columns and frames for the frame-layer tests.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "vexil-core/frame/column/column.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/series.h"
#include "vexil-error/panic.h"

namespace vexil::test {

/// Builds an Int64 Series of one chunk per entry of `chunks` (an empty list gives one empty chunk).
inline Series int_series(std::string_view name, std::vector<std::vector<std::optional<int64_t>>> chunks) {
  if (chunks.empty()) chunks.emplace_back();
  Series out = wrap_column_as_series(Int64Column::from_options(NameStr(name), chunks[0]));
  for (size_t i = 1; i < chunks.size(); ++i) {
    auto st = series_append(out, wrap_column_as_series(Int64Column::from_options(NameStr(name), chunks[i])));
    if (!st) panic(st.error().display());
  }
  return out;
}

/// Builds a one-chunk Int64 Series.
inline Series ints(std::string_view name, std::vector<std::optional<int64_t>> values) {
  return int_series(name, {std::move(values)});
}

/// Reads every row of an Int64 Series.
inline std::vector<std::optional<int64_t>> int_values(const Series& s) { return downcast_series<Int64Type>(s).to_options(); }

/// Returns the chunk lengths of a Series.
inline std::vector<size_t> chunk_lengths(const Series& s) {
  std::vector<size_t> out;
  for (const auto& c : s.chunks()) out.push_back(c->len());
  return out;
}

/// Builds a Boolean mask column of one chunk.
inline BooleanColumn mask(std::vector<std::optional<bool>> values) {
  return BooleanColumn::from_options(NameStr("mask"), values);
}

/// Builds a frame, failing the test run on an error.
inline DataFrame frame_of(std::vector<Column> columns) {
  auto f = frame_new(std::move(columns));
  if (!f) panic(f.error().display());
  return std::move(*f);
}

}  // namespace vexil::test
