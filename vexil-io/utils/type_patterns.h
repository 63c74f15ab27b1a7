/// The text shapes schema inference recognises in CSV fields (boolean, float, integer) and the
/// order in which a field is classified. Hand-written matchers with ASCII digit classes.
#pragma once

#include <cstdint>
#include <string_view>

namespace vexil::io {

/// Returns true for "true" or "false" in any mix of ASCII letter case.
bool matches_boolean_pattern(std::string_view text);
/// Returns true for an optionally signed float: digits with a fraction ("1.5", ".5", "2."), an
/// exponent after digits or a fraction ("1e10", "1.5E-3"), or the exact words "inf" and "NaN".
/// Plain digit strings are not floats. `decimal` is the fraction separator ('.' or ',').
bool matches_float_pattern(std::string_view text, char decimal = '.');
/// Returns true for an optional minus sign followed by one or more ASCII digits.
bool matches_integer_pattern(std::string_view text);

/// The type a single field suggests.
enum class CsvFieldKind : uint8_t { Boolean, Float64, Int64, String, DateCandidate };

/// Result of classifying one field. For DateCandidate, `date_text` is the text the date-pattern
/// inference must examine (no date pattern found then means String). It borrows from the input.
struct CsvFieldGuess {
  CsvFieldKind kind;
  std::string_view date_text;
};

/// Classifies one field text (first match wins): a text starting with a double quote is String (or
/// a date candidate on its inner text when `try_parse_dates`); then boolean, float (the decimal-
/// comma form when `decimal_comma`), integer; then a date candidate when `try_parse_dates`; else
/// String.
CsvFieldGuess classify_csv_field(std::string_view text, bool try_parse_dates, bool decimal_comma);

}  // namespace vexil::io
