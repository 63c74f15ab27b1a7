/// CSV schema inference: column names from the header line, column types from the first rows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-io/csv/read/options.h"

namespace vexil::io {

/// The outcome of an inference: the schema, the lines taken by the type loop (empty and comment
/// lines included) and the bytes from the input's start to the end of the last such line.
struct CsvInferredSchema {
  Schema schema;
  uint64_t rows_examined = 0;
  uint64_t bytes_examined = 0;
};

/// The settings of one inference.
struct CsvInferOptions {
  std::optional<uint64_t> infer_schema_length = 100;
  bool has_header = true;
  /// Per-name type overrides; with as many entries as columns they also rename by position.
  const Schema* schema_overwrite = nullptr;
  uint64_t skip_rows = 0;
  uint64_t skip_lines = 0;
  uint64_t skip_rows_after_header = 0;
  bool raise_if_empty = true;
};

/// Returns the inference settings of a read's options.
CsvInferOptions csv_infer_options(const CsvReadOptions& options);

/// Classifies one field text: Boolean, Float64 (the decimal-comma form when `decimal_comma`),
/// Int64; with `try_parse_dates` a date text is Date, a datetime Datetime(Microseconds) and one with
/// an offset Datetime(Microseconds, "UTC"); else String (times of day included).
DataType infer_field_dtype(std::string_view text, bool try_parse_dates, bool decimal_comma);

/// Kinds of types seen in one column during inference, as a small set.
struct CsvSeenTypes {
  uint8_t bits = 0;
  void add(const DataType& t);
};

/// Returns the column type of the types seen: one type is that type, Int64 with Float64 is
/// Float64, anything else (also nothing) is String.
DataType merge_field_dtypes(const CsvSeenTypes& seen);

/// Infers the schema of `input` after checking the options (decimal comma against ',', then
/// `skip_lines` against `skip_rows`). May lower `n_threads` to 1 when a quoted field holds many
/// line breaks, so that chunked reading never cuts such fields.
Result<CsvInferredSchema> infer_csv_file_schema(std::span<const uint8_t> input,
                                                const CsvParseOptions& parse,
                                                const CsvInferOptions& options,
                                                std::optional<uint64_t>& n_threads);

/// What the lowering of a lazy CSV scan needs: thread count after inference, schema, counts of
/// rows and bytes examined and the input length.
struct CsvScanSchema {
  std::optional<uint64_t> n_threads;
  std::shared_ptr<const Schema> schema;
  uint64_t rows_examined = 0;
  uint64_t bytes_examined = 0;
  uint64_t input_len = 0;
};

/// Runs `infer_csv_file_schema` with the read options' settings and a copy of `n_threads`.
Result<CsvScanSchema> infer_schema_for_scan(std::span<const uint8_t> input,
                                            const CsvReadOptions& options);

}  // namespace vexil::io
