/// Debug text of strings.
#include "vexil-error/debug_text.h"

#include <fmt/format.h>

namespace vexil {

namespace {

// Appends the escape of a control byte (\n \r \t \0, others as \u{..}); false for other bytes.
bool append_control_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '\t': out += "\\t"; return true;
    case '\0': out += "\\0"; return true;
    default:
      if (c < 0x20 || c == 0x7F) {
        out += fmt::format("\\u{{{:x}}}", c);
        return true;
      }
      return false;
  }
}

}  // namespace

void append_debug_str(std::string& out, std::string_view s) {
  out.push_back('"');
  for (unsigned char c : s) {
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (!append_control_escape(out, c)) {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

std::string escape_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (!append_control_escape(out, c)) out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string debug_str(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_debug_str(out, s);
  return out;
}

}  // namespace vexil
