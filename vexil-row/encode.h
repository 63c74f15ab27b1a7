/// The row encoder: sizes every row first, allocates the rows once, then writes the columns one after the other
/// at per-row cursors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-error/result.h"
#include "vexil-row/row.h"
#include "vexil-row/widths.h"

namespace vexil::row {

struct RowEncoder;

/// A List or LargeList column: the widths of its child elements and their encoder.
struct ListEncoderState {
  RowWidths child_widths{0};
  std::unique_ptr<RowEncoder> child;
};

/// A FixedSizeList column: the widths of its elements, their encoder and the elements per row.
struct FixedSizeListEncoderState {
  RowWidths child_widths{0};
  std::unique_ptr<RowEncoder> child;
  uint64_t width = 0;
};

/// A Struct column: one encoder per encoded field, in field order.
struct StructEncoderState {
  std::vector<RowEncoder> fields;
};

/// One column prepared for encoding: its array (borrowed for the encoding run, or the normalised copy of a
/// list column held in `owned`) and, for the nested kinds, their children. Move-only; released after the run.
struct RowEncoder {
  const arrow::Array* array = nullptr;
  arrow::ArrayRef owned;
  std::variant<std::monostate, ListEncoderState, FixedSizeListEncoderState, StructEncoderState> state;
};

/// Encodes `columns` (each of `num_rows` rows) into new rows, column i with `flags[i]` and `contexts[i]` (an
/// empty entry is no context), for as many columns as all three lists cover. Arrays are physical: temporal,
/// decimal and categorical columns come as their Int32, Int64, Int128 or UInt32 values. Fails with ComputeError
/// "row encoding: a value of {} bytes cannot be encoded" for an unordered value of 2^32 bytes or more, before
/// anything is written. Panics before writing on a column of another length (equality assertion), an unsupported
/// kind or a context of the wrong variant ("internal error: entered unreachable code").
Result<EncodedRows> encode_columns(size_t num_rows, std::span<const arrow::Array* const> columns,
                                   std::span<const RowEncodeFlags> flags,
                                   std::span<const std::optional<RowEncodeContext>> contexts);

/// As `encode_columns` with (flags, context) pairs, replacing the contents of `out` (its old vectors released).
Status encode_columns_into(size_t num_rows, std::span<const arrow::Array* const> columns,
                           std::span<const std::pair<RowEncodeFlags, std::optional<RowEncodeContext>>> options,
                           EncodedRows& out);

/// As `encode_columns_into` with flags 0 (ascending, nulls first, ordered forms) for every column.
Status encode_columns_default_into(size_t num_rows, std::span<const arrow::Array* const> columns,
                                   std::span<const std::optional<RowEncodeContext>> contexts, EncodedRows& out);
/// As `encode_columns_default_into` into a new container.
Result<EncodedRows> encode_columns_default(size_t num_rows, std::span<const arrow::Array* const> columns,
                                           std::span<const std::optional<RowEncodeContext>> contexts);

/// Returns the row width of a kind whose width does not depend on its values (validity included), or nothing.
std::optional<uint64_t> fixed_encoded_width(const arrow::ArrowDataType& dtype, const RowEncodeContext* context);

/// Prepares `array` for encoding: checks its length against `num_rows` and adds its widths to `widths` (and, for
/// nested kinds, the widest element under a null list to `masked_out_max_width`). Fails as `encode_columns`.
Result<RowEncoder> build_row_encoder(const arrow::Array& array, RowEncodeFlags flags, const RowEncodeContext* context,
                                     uint64_t num_rows, RowWidths& widths, uint64_t& masked_out_max_width);

/// Writes the column of `encoder` for every row at the row's cursor and advances each cursor past it.
/// `masked_out_offset` is where elements of null lists are written over each other.
void encode_column(std::span<uint8_t> values, const RowEncoder& encoder, RowEncodeFlags flags,
                   const RowEncodeContext* context, std::span<uint64_t> cursors, uint64_t masked_out_offset);

/// `encode_column` for an encoder without nested state: dispatches by kind.
void encode_flat_column(std::span<uint8_t> values, const RowEncoder& encoder, RowEncodeFlags flags,
                        const RowEncodeContext* context, std::span<uint64_t> cursors);

/// Writes one byte per row: 0x01 for a valid row, the null sentinel for a null one (0x01 everywhere without a
/// validity). The byte in front of the fields of a nested value.
void encode_validity_bytes(std::span<uint8_t> values, const arrow::Bitmap* validity, RowEncodeFlags flags,
                           std::span<uint64_t> cursors);

}  // namespace vexil::row
