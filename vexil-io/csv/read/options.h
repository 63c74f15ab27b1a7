/// CSV reading options: parse settings, read settings, their defaults and the byte-level option checks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-io/csv/read/null_values.h"
#include "vexil-io/utils/compression.h"

namespace vexil::io {

/// Text encoding of String fields: strict UTF-8 or UTF-8 with invalid sequences repaired.
enum class CsvTextEncoding : uint8_t { Utf8, LossyUtf8 };

/// Prefix of comment lines: one byte, or a text of several bytes.
struct CsvCommentPrefix {
  /// Holds one byte (`Single`) or a text (`Multi`).
  std::variant<uint8_t, std::string> value;

  static CsvCommentPrefix single(uint8_t byte) { return {byte}; }
  static CsvCommentPrefix multi(std::string text) { return {std::move(text)}; }
  bool is_single() const { return value.index() == 0; }

  /// Returns true when `line` (the rest of the input from a line start) begins a comment line.
  bool matches(const uint8_t* line, size_t len) const;
};

/// Settings of the byte-level parse, shared between a read's options and all their copies.
struct CsvParseOptions {
  uint8_t separator = ',';
  std::optional<uint8_t> quote_char = '"';
  uint8_t eol_char = '\n';
  CsvTextEncoding encoding = CsvTextEncoding::Utf8;
  std::optional<CsvNullValues> null_values;
  bool missing_is_null = true;
  bool truncate_ragged_lines = false;
  std::optional<CsvCommentPrefix> comment_prefix;
  bool try_parse_dates = false;
  bool decimal_comma = false;

  /// Returns true when String fields must each be checked as UTF-8: a separator, quote or line-end byte
  /// of 0x80 or above can cut a multi-byte character, so a valid chunk no longer implies valid fields.
  bool fields_need_utf8_check() const;
  /// Returns the comment prefix, or null when there is none.
  const CsvCommentPrefix* comment() const { return comment_prefix ? &*comment_prefix : nullptr; }
};

/// Returns a new shared block holding the default parse options.
std::shared_ptr<const CsvParseOptions> csv_parse_options_default_shared();

/// Names the row-number column and its first value.
struct RowIndex {
  std::string name;
  uint32_t offset = 0;
};

/// Every setting of one CSV read (the row predicate is supplied by the calling scan).
struct CsvReadOptions {
  std::optional<std::string> path;
  bool rechunk = false;
  std::optional<uint64_t> n_threads;
  bool low_memory = false;
  std::optional<uint64_t> n_rows;
  std::optional<RowIndex> row_index;
  std::shared_ptr<const std::vector<std::string>> columns;
  std::shared_ptr<const std::vector<uint64_t>> projection;
  std::shared_ptr<const CsvParseOptions> parse_options = csv_parse_options_default_shared();
  bool has_header = true;
  uint64_t chunk_size = uint64_t{1} << 18;
  uint64_t skip_rows = 0;
  uint64_t skip_lines = 0;
  uint64_t skip_rows_after_header = 0;
  std::optional<uint64_t> infer_schema_length = 100;
  bool raise_if_empty = true;
  bool ignore_errors = false;
  /// The file schema; when present inference is skipped.
  std::shared_ptr<const Schema> schema;
  /// Per-name type overrides applied during inference.
  std::shared_ptr<const Schema> schema_overwrite;
  /// Per-position type overrides applied to the file schema.
  std::shared_ptr<const std::vector<DataType>> dtype_overwrite;
  /// Columns parsed in one type and cast to the Field's type after parsing.
  std::vector<Field> fields_to_cast;

  /// Returns a copy with `columns` replaced.
  CsvReadOptions with_columns(std::shared_ptr<const std::vector<std::string>> c) &&;
  /// Returns a copy with `row_index` replaced.
  CsvReadOptions with_row_index(std::optional<RowIndex> r) &&;
  /// Returns a copy whose parse options (copied from the shared block) have `null_values` replaced.
  CsvReadOptions with_null_values(std::optional<CsvNullValues> n) &&;
};

/// Returns a new CsvReadOptions record with the defaults.
CsvReadOptions csv_read_options_default();

/// Checks the options that can be judged before any byte is parsed, in the reader's order: decimal
/// comma against a ',' separator, then compressed input. `n_threads` of 0 is refused as well, since
/// chunk sizing divides by it.
Status check_csv_read_options(const CsvParseOptions& parse, std::optional<uint64_t> n_threads,
                              std::span<const uint8_t> input);

/// Checks that `overrides` per-position type overrides fit a schema of `n_fields` columns.
Status check_dtype_overwrite_len(size_t overrides, size_t n_fields);

}  // namespace vexil::io
