/// The CSV writer: the byte-order mark, the header line, and the rows of a frame written in frame
/// order from one or several row buffers.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"
#include "vexil-io/csv/write/options.h"
#include "vexil-io/csv/write/serializers.h"
#include "vexil-utils/file.h"

namespace vexil::io {

/// Where the CSV writer puts its bytes.
class CsvOutput {
 public:
  virtual ~CsvOutput() = default;
  /// Writes every byte or fails (an IO error).
  virtual Status write_all(std::string_view bytes) = 0;
};

/// Writes into an open file; the file's errors pass unchanged.
class FileCsvOutput final : public CsvOutput {
 public:
  explicit FileCsvOutput(File& file) : file_(file) {}
  Status write_all(std::string_view bytes) override {
    return file_.write_all({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }

 private:
  File& file_;
};

/// Writes the UTF-8 byte-order mark EF BB BF.
Status write_csv_bom(CsvOutput& output);

/// Writes the column names, separated and quoted as text values are, and the line terminator, in
/// one write.
Status write_csv_header(CsvOutput& output, std::span<const std::string_view> names, const SerializeOptions& options);

/// Returns the pattern of a column of `dtype` (see `csv_datetime_formats`).
std::string_view csv_datetime_format(const DataType& dtype, const SerializeOptions& options);

/// Returns one pattern per column: for a Datetime column the options' `datetime_format`, else the
/// default of its unit ("%FT%H:%M:%S.%3f", ".%6f" or ".%9f"; the zone is not consulted); the empty
/// text for every other column. The views borrow the options or constant texts.
std::vector<std::string_view> csv_datetime_formats(const DataFrame& frame, const SerializeOptions& options);

/// Refuses what `write_csv_rows` refuses before it writes, for columns of `dtypes`: a List column
/// first, then the quote character, then each column's serializer check in column order.
Status csv_check_columns(std::span<const DataType> dtypes, const SerializeOptions& options);

/// Builds one serializer per column of `frame` (single-chunk columns, as a slice is made), each
/// over its column's first chunk with its entry of `datetime_formats`. The first failure ends it.
Result<std::vector<CsvValueSerializerPtr>> csv_serializers_for_frame(
    const DataFrame& frame, const SerializeOptions& options, std::span<const std::string_view> datetime_formats);

/// Writes the rows of `frame` in frame order: passes of `n_threads` slices of `chunk_size` rows,
/// each slice serialised into its own row buffer (in parallel on the WorkerPool for more than one
/// thread), the buffers then written in order. Refused before anything is written: a List column
/// (ComputeError "CSV format does not support nested data"), a quote_char of 0x80 or above
/// ("quote char results in invalid utf-8") and every serializer error of `serializer_for_column`.
/// Of several failing slices of one pass, the lowest's error is returned and nothing of that pass
/// is written.
Status write_csv_rows(CsvOutput& output, const DataFrame& frame, size_t chunk_size, const SerializeOptions& options,
                      size_t n_threads);

}  // namespace vexil::io
