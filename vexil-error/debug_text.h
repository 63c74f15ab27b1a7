/// Debug text of values inside messages: quoted, escaped strings and bracketed lists.
#pragma once

#include <string>
#include <string_view>

namespace vexil {

/// Appends `s` quoted and escaped (\" \\ \n \r \t \0, other controls as \u{..}) to `out`.
void append_debug_str(std::string& out, std::string_view s);
/// Returns `s` quoted and escaped.
std::string debug_str(std::string_view s);
/// Returns `s` with its control bytes escaped as `debug_str` escapes them, unquoted: outside texts
/// (names, paths) placed in messages stay visible and never cut the message at a NUL.
std::string escape_controls(std::string_view s);

/// Returns `["a", "b"]` for a range of texts.
template <class Range>
std::string debug_str_list(const Range& items) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    append_debug_str(out, std::string_view(item));
  }
  out += "]";
  return out;
}

}  // namespace vexil
