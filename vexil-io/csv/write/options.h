/// Options of the CSV writer: how values are written, and what the CSV file sink is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vexil::io {

/// When a written field is enclosed in the quote character.
enum class CsvQuoteRule : uint8_t {
  /// Text only where it is needed (the separator, a quote, CR or LF inside; an empty text).
  Necessary = 0,
  /// Every field, the null text included.
  Always = 1,
  /// Every non-null field that is not a number.
  NonNumeric = 2,
  /// Nothing is quoted or escaped.
  Never = 3,
};

/// How values are written.
struct SerializeOptions {
  /// Pattern of Date columns; absent: 2024-01-31.
  std::optional<std::string> date_format;
  /// Pattern of Time columns; carried along (Time columns cannot be written).
  std::optional<std::string> time_format;
  /// Pattern of Datetime columns; absent: one per time unit (see `csv_datetime_formats`).
  std::optional<std::string> datetime_format;
  /// true: exponent notation; false: positional; absent: automatic.
  std::optional<bool> float_scientific;
  /// Digits after the decimal point of floats.
  std::optional<size_t> float_precision;
  char separator = ',';
  char quote_char = '"';
  /// Written for a null value.
  std::string null;
  /// Written after every row.
  std::string line_terminator = "\n";
  CsvQuoteRule quote_style = CsvQuoteRule::Necessary;
};

/// Returns the default options: comma, double quote, empty null text, LF, quoting where needed.
SerializeOptions serialize_options_default();

/// What the CSV file sink is given.
struct CsvWriterOptions {
  /// Write the UTF-8 byte-order mark first.
  bool include_bom = false;
  /// Write the header line of the column names first.
  bool include_header = true;
  /// Rows per serialised slice (at least 1).
  size_t batch_size = 1024;
  /// Write the rows in chunk order.
  bool maintain_order = true;
  SerializeOptions serialize_options;
};

}  // namespace vexil::io
