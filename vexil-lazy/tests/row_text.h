/// Rows of a frame as plain texts ("1|null|2.5|"), for comparing collected frames with hand-written
/// ones.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "vexil-core/fmt/value_text.h"
#include "vexil-core/frame/frame.h"

namespace vexil::lazy::test_support {

// Builds one string per row by walking the columns in frame order and adding a cell at a time, and
// the sorted form drops row order, so frames compare as multisets in which repeated rows still
// count.
inline std::vector<std::string> row_texts(const DataFrame& df) {
  std::vector<std::string> rows(df.height());
  for (const Column& c : df.columns()) {
    const Series& s = c.materialized_series();
    for (size_t i = 0; i < df.height(); ++i) {
      const AnyValue v = s.get_value_unchecked(i);
      if (v.is_null()) {
        rows[i] += "null|";
        continue;
      }
      auto t = value_text(v, kNoCut);
      // A cell that has no text shows its error instead, so the mismatch appears in the
      // comparison.
      rows[i] += (t ? *t : t.error().display()) + "|";
    }
  }
  return rows;
}

inline std::vector<std::string> sorted_row_texts(const DataFrame& df) {
  std::vector<std::string> rows = row_texts(df);
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace vexil::lazy::test_support
