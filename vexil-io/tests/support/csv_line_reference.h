/// A byte-by-byte walk of CSV text by the field rule, the reference that the block scans, line
/// splitters and chunk cutters are checked against.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vexil-io/csv/read/options.h"

namespace vexil::io::testing {

/// Returns the offsets of the line-end bytes that end lines of `text` (which begins at a line
/// start). A field whose first byte is the quote is quoted: inside it every quote toggles, and a
/// quote byte equal to the separator or line end closes it as that byte; other fields end at the
/// next separator or line end, their quotes plain bytes. A line end wins over an equal separator.
/// Comment lines end at their first line-end byte.
inline std::vector<size_t> reference_line_ends(std::string_view text, uint8_t sep,
                                               std::optional<uint8_t> quote, uint8_t eol,
                                               const CsvCommentPrefix* comment = nullptr) {
  enum class State { FieldStart, Unquoted, InQuotes, AfterQuote };
  std::vector<size_t> ends;
  State st = State::FieldStart;
  bool line_start = true;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size(); ++i) {
    if (line_start && comment != nullptr && comment->matches(bytes + i, text.size() - i)) {
      size_t j = i;
      while (j < text.size() && bytes[j] != eol) ++j;
      if (j == text.size()) break;
      ends.push_back(j);
      i = j;
      continue;
    }
    line_start = false;
    const uint8_t c = bytes[i];
    bool line_end = false;
    switch (st) {
      case State::FieldStart:
        if (quote && c == *quote) {
          st = State::InQuotes;
        } else if (c == eol) {
          line_end = true;
        } else if (c != sep) {
          st = State::Unquoted;
        }
        break;
      case State::Unquoted:
        if (c == eol) {
          line_end = true;
        } else if (c == sep) {
          st = State::FieldStart;
        }
        break;
      case State::InQuotes:
        if (c == *quote) {
          if (c == eol) {
            line_end = true;
          } else if (c == sep) {
            st = State::FieldStart;
          } else {
            st = State::AfterQuote;
          }
        }
        break;
      case State::AfterQuote:
        if (c == *quote) {
          st = State::InQuotes;
        } else if (c == eol) {
          line_end = true;
        } else if (c == sep) {
          st = State::FieldStart;
        }
        break;
    }
    if (line_end) {
      ends.push_back(i);
      st = State::FieldStart;
      line_start = true;
    }
  }
  return ends;
}

}  // namespace vexil::io::testing
