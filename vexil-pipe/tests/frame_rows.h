/// Frames rendered row by row, for comparing sink results.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/frame/frame.h"

namespace vexil::pipe::test {

/// Each row as one text, in frame order.
inline std::vector<std::string> frame_rows(const DataFrame& df) {
  std::vector<std::string> rows(df.height());
  for (const Column& c : df.columns()) {
    const Series& s = c.materialized_series();
    for (size_t i = 0; i < df.height(); ++i) rows[i] += any_value_debug(s.get_value_unchecked(i)) + "|";
  }
  return rows;
}

/// The rows as a multiset.
inline std::vector<std::string> sorted_frame_rows(const DataFrame& df) {
  std::vector<std::string> rows = frame_rows(df);
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace vexil::pipe::test
