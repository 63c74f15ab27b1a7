/// Matchers of the CSV field type patterns and the field classification order.
#include "vexil-io/utils/type_patterns.h"

#include <cstddef>

namespace vexil::io {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t count_digits(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && is_digit(s[j])) ++j;
  return j - i;
}

bool ascii_ieq(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Matches [eE][-+]?\d+ exactly up to the end of `s` from position i.
bool exponent_to_end(std::string_view s, size_t i) {
  if (i >= s.size() || (s[i] != 'e' && s[i] != 'E')) return false;
  ++i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t d = count_digits(s, i);
  return d > 0 && i + d == s.size();
}

}  // namespace

bool matches_boolean_pattern(std::string_view text) {
  return ascii_ieq(text, "true") || ascii_ieq(text, "false");
}

bool matches_float_pattern(std::string_view s, char decimal) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::string_view rest = s.substr(i);
  if (rest == "inf" || rest == "NaN") return true;
  size_t d1 = count_digits(s, i);
  size_t j = i + d1;
  if (j < s.size() && s[j] == decimal) {
    size_t d2 = count_digits(s, j + 1);
    size_t k = j + 1 + d2;
    if (d2 > 0) return k == s.size() || exponent_to_end(s, k);  // \d*\.\d+ with optional exponent
    return d1 > 0 && k == s.size();                             // \d+\. with nothing after
  }
  return d1 > 0 && exponent_to_end(s, j);  // \d+ with a mandatory exponent
}

bool matches_integer_pattern(std::string_view s) {
  size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  size_t d = count_digits(s, i);
  return d > 0 && i + d == s.size();
}

CsvFieldGuess classify_csv_field(std::string_view text, bool try_parse_dates, bool decimal_comma) {
  if (!text.empty() && text[0] == '"') {
    if (!try_parse_dates || text.size() < 2) return {CsvFieldKind::String, {}};
    // Drop the first byte and the whole last character, so a multi-byte character is never split.
    size_t last = text.size() - 1;
    while (last > 1 && (static_cast<uint8_t>(text[last]) & 0xC0) == 0x80) --last;
    return {CsvFieldKind::DateCandidate, text.substr(1, last - 1)};
  }
  if (matches_boolean_pattern(text)) return {CsvFieldKind::Boolean, {}};
  if (matches_float_pattern(text, decimal_comma ? ',' : '.')) return {CsvFieldKind::Float64, {}};
  if (matches_integer_pattern(text)) return {CsvFieldKind::Int64, {}};
  if (try_parse_dates) return {CsvFieldKind::DateCandidate, text};
  return {CsvFieldKind::String, {}};
}

}  // namespace vexil::io
