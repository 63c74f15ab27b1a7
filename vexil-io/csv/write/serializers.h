/// CsvValueSerializer: one column's values as CSV fields, one value per call, chosen once per column
/// from its type and the options so the per-value path does no type dispatch.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vexil-arrow/array/array.h"
#include "vexil-core/datatypes/dtype.h"
#include "vexil-error/result.h"
#include "vexil-io/csv/write/options.h"

namespace vexil::io {

/// Writes the fields of one bound array in row order into a row buffer.
class CsvValueSerializer {
 public:
  virtual ~CsvValueSerializer() = default;
  /// Appends the field of the next value. Fails only for a date or datetime the calendar cannot
  /// show (ComputeError "out-of-range date" or "invalid or out-of-range datetime").
  virtual Status serialize_next(std::string& out, const SerializeOptions& options) = 0;
  /// Points the serializer at `array` (of the concrete kind it was built for) and restarts at its
  /// first value. The array must outlive the calls that read it.
  virtual void bind_array(const arrow::Array& array) = 0;
};

using CsvValueSerializerPtr = std::unique_ptr<CsvValueSerializer>;

/// Builds the serializer of a column of `dtype` over `array` (its first chunk). `datetime_pattern`
/// is the pattern of a Datetime column (see `csv_datetime_formats`), empty for other columns; it
/// is copied. Errors (ComputeError): "datatype {} cannot be written to CSV\n\nConsider using JSON
/// or a binary format." for Binary, Duration, Time, List and Unknown; "cannot format {} with format
/// '{}'" for a date or datetime pattern that cannot write every calendar value; "float_precision {}
/// is above the largest supported 65535".
Result<CsvValueSerializerPtr> serializer_for_column(const arrow::Array& array, const SerializeOptions& options,
                                                    const DataType& dtype, std::string_view datetime_pattern);

/// Checks what `serializer_for_column` checks, without an array: the same errors for the same
/// column type, options and pattern, so a writer can refuse a schema before it writes anything.
Status csv_check_column(const DataType& dtype, const SerializeOptions& options, std::string_view datetime_pattern);

/// Appends `text` with every `quote` byte doubled; unless `already_quoted`, a text that holds the
/// quote is also enclosed in it. The one escaping routine of text values and names.
void csv_write_escaped(std::string& out, std::string_view text, char quote, bool already_quoted);

/// Appends `text` as a text field under the options' quote style (a null is the caller's).
void csv_write_text(std::string& out, std::string_view text, const SerializeOptions& options);

/// A serializer over a fixed list of names (the header line), quoted as text values are; after the
/// last name it writes the null text (quoted under Always only). `bind_array` restarts it at the
/// first name; the array is ignored. `names` must outlive the serializer.
CsvValueSerializerPtr csv_name_serializer_new(const SerializeOptions& options, std::span<const std::string_view> names);

}  // namespace vexil::io
